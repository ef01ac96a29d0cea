// Particle descriptions in the common property-list format of particle
// editors: emitter settings by key ("maxParticles", "angle", "speed",
// "startColorRed", ...), the texture by file name ("textureFileName") and/or
// embedded ("textureImageData": base64 of a gzip- or zlib-compressed PNG or
// JPEG).
//
// readParticleConfig checks what it keeps: counts and times bounded, every
// number finite, the embedded picture at most kMaxEmbeddedBytes once
// inflated. No GL: the fuzz target and tests use it alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct PlistValue;

struct ParticleConfig {
  static constexpr int kMaxParticles = 10000;
  static constexpr size_t kMaxEmbeddedBytes = 16 << 20;

  int maxParticles = 0;
  float duration = -1;  // -1: forever
  int emitterType = 0;  // 0 gravity, 1 radius
  float angle = 0, angleVar = 0, speed = 0, speedVar = 0;
  float gravityX = 0, gravityY = 0;
  float radialAccel = 0, radialAccelVar = 0, tangentialAccel = 0, tangentialAccelVar = 0;
  float sourceX = 0, sourceY = 0, sourceVarX = 0, sourceVarY = 0;
  float life = 0, lifeVar = 0;
  float startSize = 0, startSizeVar = 0, endSize = -1, endSizeVar = 0;  // -1: as at the start
  float startColor[4] = {1, 1, 1, 1}, startColorVar[4] = {0, 0, 0, 0};
  float endColor[4] = {1, 1, 1, 0}, endColorVar[4] = {0, 0, 0, 0};
  float startSpin = 0, startSpinVar = 0, endSpin = 0, endSpinVar = 0;
  float maxRadius = 0, maxRadiusVar = 0, minRadius = 0, minRadiusVar = 0;
  float rotatePerSecond = 0, rotatePerSecondVar = 0;
  uint32_t blendSrc = 1, blendDst = 0x0303;  // ONE, ONE_MINUS_SRC_ALPHA
  std::string textureFile;                   // as written in the file
  std::vector<unsigned char> textureData;    // the embedded picture, inflated
  float emissionRate() const { return life > 0 ? float(maxParticles) / life : 0; }
};

// From a parsed property list; false with `error` set when it is no usable
// description.
bool readParticleConfig(const PlistValue& dict, ParticleConfig& out, std::string& error);
// From the file's text; `source` names it in the property-list parser's own
// log line (the one line a file that is no property list gives: `error`
// stays empty then).
bool parseParticleFile(const std::string& xml, ParticleConfig& out, std::string& error,
                       const std::string& source = "particle file");

// Base64 (whitespace ignored); false on other characters.
bool decodeBase64(const std::string& text, std::vector<unsigned char>& out);

}  // namespace engine
