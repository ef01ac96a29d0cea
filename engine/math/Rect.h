// Rect: an axis-aligned rectangle, origin at its lower-left corner.
#pragma once
#include <algorithm>

#include "engine/math/Size.h"
#include "engine/math/Vec2.h"

namespace engine {

// Stores one corner and an extent; the far edges are computed on each call, and the point, overlap
// and union operations all work from those edges. Width and height are expected to be
// non-negative: a negative width puts getMaxX() below getMinX(), and containsPoint() then matches
// nothing.
struct Rect {
  Vec2 origin;
  Size size;
  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  constexpr Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}

  constexpr float getMinX() const { return origin.x; }
  constexpr float getMaxX() const { return origin.x + size.width; }
  constexpr float getMidX() const { return origin.x + size.width / 2; }
  constexpr float getMinY() const { return origin.y; }
  constexpr float getMaxY() const { return origin.y + size.height; }
  constexpr float getMidY() const { return origin.y + size.height / 2; }
  constexpr bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }

  // Edges included, as a touch on a node's border belongs to it.
  constexpr bool containsPoint(const Vec2& p) const {
    return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
  }
  constexpr bool intersectsRect(const Rect& r) const {
    // Strict comparisons make touching edges count as overlap: spans 0..10 and 10..20 intersect,
    // since 10 < 10 is false.
    return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
             r.getMaxY() < getMinY());
  }
  // The smallest rectangle holding both.
  Rect unionWithRect(const Rect& r) const {
    // A zero-size rectangle still counts as a point: (0,0,0,0) joined with (5,5,10,10) gives
    // (0,0,15,15).
    float x0 = std::min(getMinX(), r.getMinX()), y0 = std::min(getMinY(), r.getMinY());
    float x1 = std::max(getMaxX(), r.getMaxX()), y1 = std::max(getMaxY(), r.getMaxY());
    return {x0, y0, x1 - x0, y1 - y0};
  }
};

}  // namespace engine
