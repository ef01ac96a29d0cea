// Small value types shared by the map model, route finding and the tools.
#pragma once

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

}  // namespace rpgcore
