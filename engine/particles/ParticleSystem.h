// ParticleSystem: a 2D emitter simulated on the CPU and drawn as one batch
// of textured quads. Gravity mode moves particles by speed, gravity, radial
// and tangential acceleration; radius mode turns them around the emitter
// while their radius goes from start to end.
//
// Position types: free (particles stay where they were emitted in the
// world when the emitter moves), relative (they stay in the parent's space),
// grouped (they move with the emitter).
//
// The random sequence is the emitter's own (seeded per system), so a run
// with a fixed time step draws the same frames every time.
//
// Indexed parameters (setParticleParam/getParticleParam; others: ignored, 0):
//   0 emission rate   1 life       2 life variance   3 angle    4 angle variance
//   5 speed           6 speed var  7 gravity x       8 gravity y
//   9 radial accel   10 tangential accel  11 start size  12 start size variance
//  13 end size       14 end size variance 15 start spin  16 end spin
//  17 source variance x  18 source variance y  19 start radius (max)
//  20 end radius (min)   21 rotation per second  22 total particles (1..10000)
//
// Ownership: retains its texture. Threads: frame-loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/particles/ParticleFile.h"
#include "engine/render/RenderCommand.h"
#include "engine/render/Types.h"
#include "engine/scene/Node.h"

namespace engine {

class Texture2D;

class ParticleSystem : public Node {
 public:
  enum class PositionType { FREE = 0, RELATIVE = 1, GROUPED = 2 };
  static constexpr int kParamCount = 23;

  // Null (one log line naming the file) when missing or broken.
  static ParticleSystem* create(const std::string& plistFile);
  static ParticleSystem* createWithConfig(const ParticleConfig& config, Texture2D* texture);
  ~ParticleSystem() override;

  void stopSystem();    // no more emission; living particles finish
  void resumeSystem();  // emission again
  void resetSystem();   // all particles gone, emission from the start
  bool isActive() const { return _active; }
  float getDuration() const { return _config.duration; }
  void setDuration(float d) { _config.duration = std::isfinite(d) ? d : -1; }
  PositionType getPositionType() const { return _positionType; }
  void setPositionType(PositionType t) { _positionType = t; }
  void setBlendAdditive(bool on);
  bool isBlendAdditive() const;
  void setBlendFunc(const BlendFunc& f) { _blendFunc = f; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  bool setParticleParam(int index, float value);
  float getParticleParam(int index) const;
  Texture2D* getTexture() const { return _texture; }
  size_t getParticleCount() const { return _particles.size(); }
  const ParticleConfig& getConfig() const { return _config; }

  void update(float dt) override;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  void onEnter() override;

 protected:
  ParticleSystem() = default;
  bool init(const ParticleConfig& config, Texture2D* texture);

 private:
  struct Particle {
    Vec2 pos, start, dir;
    float colour[4], deltaColour[4];
    float size, deltaSize, rotation, deltaRotation, life;
    float radialAccel, tangentialAccel;
    float angle, degreesPerSecond, radius, deltaRadius;
  };
  float random();  // -1..1
  void emit();
  Vec2 origin() const;
  ParticleConfig _config;
  Texture2D* _texture = nullptr;
  std::vector<Particle> _particles;
  std::vector<V3F_C4B_T2F_Quad> _quads;
  QuadCommand _command;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  PositionType _positionType = PositionType::FREE;
  bool _active = true;
  float _elapsed = 0, _emitCounter = 0, _emissionRate = 0;
  uint32_t _seed = 0x9E3779B9u;
};

bool loadParticles(const std::string& plistFile, ParticleConfig& config, Texture2D*& texture);

// The engine's quad particle system: the same system (scripts construct this one).
class ParticleSystemQuad : public ParticleSystem {
 public:
  static ParticleSystemQuad* create(const std::string& plistFile);
};

}  // namespace engine
