// The steps of the simple actions, shared by the actions' own updates and
// the action manager's lanes (ActionLane.h): both make the same node changes
// through the same setters, in the same order, with the same arithmetic.
#pragma once
#include <cstdint>

#include "engine/actions/ActionLane.h"
#include "engine/scene/Node.h"

namespace engine::steps {

// A byte between a and b at t; an ease that overshoots stays inside 0..255
// instead of wrapping round.
inline uint8_t mixByte(uint8_t a, uint8_t b, float t) {
  float v = a + (float(b) - a) * t;
  return !(v > 0) ? 0 : v >= 255 ? 255 : uint8_t(v + 0.5f);
}

// A move is two halves around the node's setter, as the setter may run
// code (a position hook) that moves the move's state: the position to set,
// keeping moves others made since the last step (actions stack), ...
inline Vec2 moveTo(MoveState& m, const Vec2& now, float t) {
  m.startX += now.x - m.previousX;
  m.startY += now.y - m.previousY;
  return Vec2(m.startX + m.deltaX * t, m.startY + m.deltaY * t);
}
// ... and, after the setter, the position the node took.
inline void moved(MoveState& m, const Vec2& now) {
  m.previousX = now.x;
  m.previousY = now.y;
}

inline void fade(Node* n, uint8_t from, uint8_t to, float t) { n->setOpacity(mixByte(from, to, t)); }

inline void tint(Node* n, const Color3B& from, const Color3B& to, float t) {
  n->setColor(Color3B(mixByte(from.r, to.r, t), mixByte(from.g, to.g, t), mixByte(from.b, to.b, t)));
}

inline void scale(Node* n, const Vec3& start, const Vec3& delta, float t) {
  n->setScaleX(start.x + delta.x * t);
  n->setScaleY(start.y + delta.y * t);
  n->setScaleZ(start.z + delta.z * t);
}

inline void rotate(Node* n, const Vec3& start, const Vec3& delta, bool is3D, float t) {
  if (is3D)
    n->setRotation3D(start + delta * t);
  else
    n->setRotation(start.z + delta.z * t);
}

}  // namespace engine::steps
