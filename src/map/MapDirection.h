// Direction arithmetic of the map: 8-way directions, 32-way facings and the
// two search orders around a direction.
//
// 8-way direction numbers and their cell steps (dx, dy), y up:
//   0 (1,-1)  1 (0,-1)  2 (-1,-1)  3 (-1,0)  4 (-1,1)  5 (0,1)  6 (1,1)  7 (1,0)
// -1 means no movement.
#pragma once

#include <array>

#include "src/map/MapTypes.h"

namespace rpgcore {

inline constexpr int kDirCount = 8;

// 32-way facing of an offset: v = trunc(atan2f(dx, -dy) * 10000),
// r = (8831 - v) % 62800, result = trunc(r / 1962) & 31.
int CalcDir(float dx, float dy);

// 8-way direction of a 32-way facing: ((facing + 2) & 31) / 4.
int RouteCalc2Dir(int facing);
// 8-way direction of an offset, through CalcDir.
int RouteCalc2Dir(float dx, float dy);

// 8-way direction from the signs of an offset only; -1 for (0, 0).
int Route2Dir(int dx, int dy);

// Cell step of an 8-way direction; (0, 0) for anything outside 0..7.
SIntPos GetRouteDelta(int dir);

// End order around t: t+4, t+3, t+5, t+2, t+6, t+1, t+7, t (mod 8).
// Any t outside 0..7 acts as 0.
std::array<int, kDirCount> Dir2RouteEnd(int t);
// Scope order around t: t, t+1, ..., t+7 (mod 8). Any t outside 0..7 acts as 0.
std::array<int, kDirCount> Dir2RouteScope(int t);

}  // namespace rpgcore
