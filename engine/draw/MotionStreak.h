// MotionStreak: a ribbon left behind a moving node. Every frame the node's
// position (in its parent's space) is recorded when it moved at least the
// minimum segment; points fade out over the fade time; the ribbon is the
// stroke wide, textured across its width and drawn in the node's colour.
// MotionStreak3D turns the ribbon's width around a sweep axis: its width
// runs along the cross product of the movement and the axis.
//
// Ownership: retains its texture. Threads: frame-loop thread only.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "engine/math/Vec3.h"
#include "engine/render/RenderCommand.h"
#include "engine/scene/Node.h"

namespace engine {

class Texture2D;

class MotionStreak : public Node {
 public:
  static constexpr size_t kMaxPoints = 1024;

  static MotionStreak* create();
  ~MotionStreak() override;

  // fade seconds (> 0), minimum segment, stroke width, colour. False (logged)
  // for a missing picture or values that are no finite numbers.
  bool initWithFile(const std::string& file, float fade, float minSegment, float stroke,
                    const Color3B& colour);
  bool initWithTexture(Texture2D* texture, float fade, float minSegment, float stroke,
                       const Color3B& colour);
  void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return _texture; }
  void setBlendFunc(const BlendFunc& f) { _blendFunc = f; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  void setStroke(float w) { _stroke = std::isfinite(w) && w > 0 ? w : _stroke; }
  float getStroke() const { return _stroke; }
  // Forgets every point.
  void reset();
  size_t getPointCount() const { return _points.size(); }

  void update(float dt) override;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  // The ribbon's half-width direction at a point moving along `dir`.
  virtual Vec2 across(const Vec2& dir) const;

 private:
  struct Point {
    Vec2 pos;
    float age;
  };
  Texture2D* _texture = nullptr;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  float _fade = 1, _minSegment = 0, _stroke = 1;
  std::vector<Point> _points;
  std::vector<V3F_C4B_T2F_Quad> _quads;
  QuadCommand _command;
  bool _ready = false;
};

class MotionStreak3D : public MotionStreak {
 public:
  static MotionStreak3D* create();
  void setSweepAxis(const Vec3& axis);
  const Vec3& getSweepAxis() const { return _axis; }

 protected:
  Vec2 across(const Vec2& dir) const override;

 private:
  Vec3 _axis{0, 0, 1};
};

}  // namespace engine
