// The particle description reader.
#include "engine/particles/ParticleFile.h"

#include <zlib.h>

#include <cmath>

#include "engine/textures/PropertyList.h"

namespace engine {

namespace {

// Turns a property-list particle description into a ParticleConfig. parseParticleFile parses the
// XML and hands the root to readParticleConfig, which starts from defaults and reads the float
// settings through num(), with a fallback for each. An embedded picture goes through decodeBase64
// and inflateAll and ends as bytes in textureData, not yet decoded as an image. Failure is a false
// return, with the reason in error unless the parser has logged it.
float num(const PlistValue& d, const char* key, float fallback = 0) {
  double v = d[key].asNumber(fallback);
  // Values that are not finite or lie beyond 1e7 either way are replaced by the fallback, not
  // clamped: a "speed" of 2e7 reads as 0.
  if (!std::isfinite(v) || v > 1e7 || v < -1e7) return fallback;
  return float(v);
}

// Inflates gzip or zlib data into at most `limit` bytes.
bool inflateAll(const std::vector<unsigned char>& in, std::vector<unsigned char>& out,
                size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return false;  // either header
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  out.clear();
  unsigned char chunk[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    size_t got = sizeof chunk - z.avail_out;
    // Checked before the copy, so out never grows past limit however far a small input expands;
    // the excess is at most one chunk on the stack.
    if (out.size() + got > limit) {
      rc = Z_MEM_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + got);
    if (rc == Z_OK && got == 0 && z.avail_in == 0) break;  // truncated
  }
  // Every way out of the loop passes here, so zlib's state is freed on failure too. Only a stream
  // read to its end counts as success.
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

bool decodeBase64(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  out.reserve(text.size() * 3 / 4);
  // acc gathers 6 bits per character and bits counts those not yet written. For "TW", 19 and 22
  // make 1238 with 12 bits; 1238 >> 4 gives the byte 77 and leaves 4 bits pending. Older bits
  // shift out of the unsigned acc, and bits left at the end are dropped.
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '+')
      v = 62;
    else if (ch == '/')
      v = 63;
    else if (ch == '=' || ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t')
      continue;
    else
      return false;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

bool readParticleConfig(const PlistValue& d, ParticleConfig& c, std::string& error) {
  // Nothing survives from an earlier read. After a false return further down, the config may be
  // half filled and must not be used.
  c = ParticleConfig();
  if (d.type != PlistValue::Type::Dict) {
    error = "not a dictionary";
    return false;
  }
  double maxParticles = d["maxParticles"].asNumber(-1);
  // Written as a negation so that NaN fails too; the -1 default makes a missing key fail the same
  // way.
  if (!(maxParticles > 0) || maxParticles > ParticleConfig::kMaxParticles) {
    error = "maxParticles missing or outside 1 to 10000";
    return false;
  }
  c.maxParticles = int(maxParticles);
  c.duration = num(d, "duration", -1);
  // Any type other than 1 falls back to gravity mode.
  c.emitterType = d["emitterType"].asInt(0) == 1 ? 1 : 0;
  c.angle = num(d, "angle");
  c.angleVar = num(d, "angleVariance");
  c.speed = num(d, "speed");
  c.speedVar = num(d, "speedVariance");
  c.gravityX = num(d, "gravityx");
  c.gravityY = num(d, "gravityy");
  c.radialAccel = num(d, "radialAcceleration");
  c.radialAccelVar = num(d, "radialAccelVariance");
  c.tangentialAccel = num(d, "tangentialAcceleration");
  c.tangentialAccelVar = num(d, "tangentialAccelVariance");
  c.sourceX = num(d, "sourcePositionx");
  c.sourceY = num(d, "sourcePositiony");
  c.sourceVarX = num(d, "sourcePositionVariancex");
  c.sourceVarY = num(d, "sourcePositionVariancey");
  c.life = std::max(0.0f, num(d, "particleLifespan"));
  c.lifeVar = std::max(0.0f, num(d, "particleLifespanVariance"));
  c.startSize = std::max(0.0f, num(d, "startParticleSize"));
  c.startSizeVar = num(d, "startParticleSizeVariance");
  // Stays -1 when the key is absent; a negative end size tells ParticleSystem::emit() to keep the
  // start size.
  c.endSize = num(d, "finishParticleSize", -1);
  c.endSizeVar = num(d, "finishParticleSizeVariance");
  static const char* kParts[4] = {"Red", "Green", "Blue", "Alpha"};
  for (int i = 0; i < 4; ++i) {
    std::string p = kParts[i];
    c.startColor[i] = num(d, ("startColor" + p).c_str(), 1);
    c.startColorVar[i] = num(d, ("startColorVariance" + p).c_str(), 0);
    // Without end colour keys a particle turns white with alpha 0, so it fades out over its life.
    c.endColor[i] = num(d, ("finishColor" + p).c_str(), i == 3 ? 0 : 1);
    c.endColorVar[i] = num(d, ("finishColorVariance" + p).c_str(), 0);
  }
  c.startSpin = num(d, "rotationStart");
  c.startSpinVar = num(d, "rotationStartVariance");
  c.endSpin = num(d, "rotationEnd");
  c.endSpinVar = num(d, "rotationEndVariance");
  c.maxRadius = num(d, "maxRadius");
  c.maxRadiusVar = num(d, "maxRadiusVariance");
  c.minRadius = num(d, "minRadius");
  c.minRadiusVar = num(d, "minRadiusVariance");
  c.rotatePerSecond = num(d, "rotatePerSecond");
  c.rotatePerSecondVar = num(d, "rotatePerSecondVariance");
  c.blendSrc = uint32_t(d["blendFuncSource"].asInt(1));
  c.blendDst = uint32_t(d["blendFuncDestination"].asInt(0x0303));
  c.textureFile = d["textureFileName"].asString();
  const std::string& embedded = d["textureImageData"].asString();
  if (!embedded.empty()) {
    std::vector<unsigned char> packed;
    if (!decodeBase64(embedded, packed) || packed.empty()) {
      error = "textureImageData is no base64";
      return false;
    }
    if (!inflateAll(packed, c.textureData, ParticleConfig::kMaxEmbeddedBytes)) {
      // Some writers store the picture uncompressed.
      if (packed.size() > ParticleConfig::kMaxEmbeddedBytes) {
        error = "textureImageData too large";
        return false;
      }
      // Replaces whatever inflateAll had written before it failed; from here on the decoded bytes
      // themselves are the picture.
      c.textureData = std::move(packed);
    }
  }
  return true;
}

bool parseParticleFile(const std::string& xml, ParticleConfig& out, std::string& error,
                       const std::string& source) {
  PlistValue root;
  if (!parsePropertyList(xml, root, source)) {
    error.clear();  // the parser logged it, naming the file
    return false;
  }
  return readParticleConfig(root, out, error);
}

}  // namespace engine
