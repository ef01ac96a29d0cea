// ProgressTimer: shows part of a sprite's picture by percentage, as a
// radial sweep (clockwise from twelve o'clock around the midpoint, reversed:
// anticlockwise) or as a bar growing from the midpoint at the change rate
// (rate 1 on an axis: it grows along it; 0: always whole along it).
//
// The sprite is held, not a child; the shape is cut from its quad (its
// texture rectangle, flips and rotation apply) and drawn as triangles with
// its texture, program and blend function, in this node's colour and
// opacity. Threads: frame-loop thread only.
#pragma once

#include <vector>

#include "engine/render/RenderCommand.h"
#include "engine/scene/Node.h"

namespace engine {

class Sprite;

class ProgressTimer : public Node {
 public:
  enum class Type { RADIAL = 0, BAR = 1 };

  // Null (logged) without a sprite.
  static ProgressTimer* create(Sprite* sprite);
  ProgressTimer();
  ~ProgressTimer() override;

  bool initWithSprite(Sprite* sprite);
  Sprite* getSprite() const { return _sprite; }
  void setSprite(Sprite* sprite);
  Type getType() const { return _type; }
  void setType(Type t);
  float getPercentage() const { return _percentage; }
  // Clamped to 0..100.
  void setPercentage(float p);
  bool isReverseDirection() const { return _reverse; }
  void setReverseDirection(bool on);
  const Vec2& getMidpoint() const { return _midpoint; }
  void setMidpoint(const Vec2& m);  // clamped to 0..1
  const Vec2& getBarChangeRate() const { return _rate; }
  void setBarChangeRate(const Vec2& r);  // clamped to 0..1

  // The shape's triangles in node space (for drawing and tests).
  const std::vector<V3F_C4B_T2F_Quad>& getTriangles();

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  void updateDisplayedColor(const Color3B& parentColor) override;
  void updateDisplayedOpacity(uint8_t parentOpacity) override;

 private:
  void rebuild();
  Sprite* _sprite = nullptr;  // retained
  Type _type = Type::RADIAL;
  float _percentage = 0;
  bool _reverse = false;
  Vec2 _midpoint{0.5f, 0.5f};
  Vec2 _rate{1, 1};
  std::vector<V3F_C4B_T2F_Quad> _triangles;
  bool _dirty = true;
  QuadCommand _command;
};

}  // namespace engine
