// Small value types shared by the map model, route finding and the tools.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

namespace rpgcore {

// A position in map pixels (origin at the map's lower-left corner, y up).
struct MapVec2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const MapVec2&, const MapVec2&) = default;
};

// A rectangle in map pixels or cells: origin plus size.
struct MapRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// Integer point of routes and grid cells.
struct SIntPos {
  int x = 0;
  int y = 0;
  friend bool operator==(const SIntPos&, const SIntPos&) = default;
};

// Cell key of the jump layer, ordered by x, then y.
struct SMapPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const SMapPoint&, const SMapPoint&) = default;
  friend bool operator<(const SMapPoint& a, const SMapPoint& b) {
    return a.x != b.x ? a.x < b.x : a.y < b.y;
  }
};

// Id of a tile layer request: the map id above kLayerIndexBits bits of the
// tile's index. Eleven bits hold every tile a map can have (40 x 40 = 1,600)
// and 64 bits every map id, so no id of one map reads as another's.
using LayerId = int64_t;
inline constexpr int kLayerIndexBits = 11;
inline constexpr LayerId kLayerIndexMask = (LayerId{1} << kLayerIndexBits) - 1;

// Truncation toward zero to int, saturating: coordinates from scripts may be
// huge or NaN, and a plain cast of those is undefined. NaN and values below
// the int range give INT_MIN, values above it INT_MAX; either is a cell
// outside every grid.
inline int truncToInt(float v) {
  if (!(v > -2147483648.0f)) return INT_MIN;
  if (!(v < 2147483648.0f)) return INT_MAX;
  return static_cast<int>(v);
}

}  // namespace rpgcore
