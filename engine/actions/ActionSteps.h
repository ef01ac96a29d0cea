// The steps of the simple actions, shared by the actions' own updates and
// the action manager's lanes (ActionLane.h): both make the same node changes
// through the same setters, in the same order, with the same arithmetic.
#pragma once
#include <cstdint>

#include "engine/actions/ActionLane.h"
#include "engine/scene/Node.h"

namespace engine::steps {

// From a to b: the start and span of the bytes.
inline ByteSpan byteSpan(uint8_t a, uint8_t b) { return {float(a), float(b) - float(a)}; }
inline ColorSpan colorSpan(const Color3B& a, const Color3B& b) {
  return {byteSpan(a.r, b.r), byteSpan(a.g, b.g), byteSpan(a.b, b.b)};
}

// The byte at t, rounded; an ease that overshoots stays inside 0..255
// instead of wrapping round (and a t that is not a number gives 0).
inline uint8_t byteAt(const ByteSpan& s, float t) {
  float v = s.start + s.span * t;
  v = v > 0 ? v : 0.0f;
  v = v < 255 ? v : 255.0f;
  return uint8_t(v + 0.5f);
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

// The same where t does not overshoot (no ease): t lies in 0..1, or passes
// it by a rounding, which moves the byte by far less than the half that
// rounding to a whole byte takes, so there is nothing to clamp.
inline uint8_t byteNoEase(const ByteSpan& s, float t) {
  return uint8_t(s.start + s.span * t + 0.5f);
}

inline void fade(Node* n, const ByteSpan& s, float t) { n->setOpacity(byteAt(s, t)); }

inline void tint(Node* n, const ColorSpan& s, float t) {
  n->setColor(Color3B(byteAt(s.r, t), byteAt(s.g, t), byteAt(s.b, t)));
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
