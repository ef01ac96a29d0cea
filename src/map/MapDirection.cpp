// Direction arithmetic of the map.
#include "src/map/MapDirection.h"

#include <cmath>

namespace rpgcore {
namespace {

// Turns offsets into directions in two ways: CalcDir measures an angle that RouteCalc2Dir folds
// into eight, while Route2Dir looks at the signs alone. Both use the numbering that indexes this
// table.
constexpr SIntPos kDelta[kDirCount] = {{1, -1}, {0, -1}, {-1, -1}, {-1, 0},
                                       {-1, 1}, {0, 1},  {1, 1},   {1, 0}};

int normalise(int t) { return (t >= 0 && t < kDirCount) ? t : 0; }

}  // namespace

int CalcDir(float dx, float dy) {
  // Single precision on purpose: the facing boundaries depend on it.
  int v = static_cast<int>(std::atan2(dx, -dy) * 10000.0f);
  // r can be negative, and the final mask wraps it into 0..31. For (1, 0) v is 15707 and r is
  // -6876, which gives -3 and then 29, direction 7.
  int r = (8831 - v) % 62800;
  return static_cast<int>(static_cast<float>(r) / 1962.0f) & 31;
}

// Adding 2 centres each group of four on its direction: 30, 31, 0 and 1 all give 0.
int RouteCalc2Dir(int facing) { return ((facing + 2) & 31) / 4; }

int RouteCalc2Dir(float dx, float dy) { return RouteCalc2Dir(CalcDir(dx, dy)); }

int Route2Dir(int dx, int dy) {
  if (dx > 0) return dy < 0 ? 0 : (dy > 0 ? 6 : 7);
  if (dx < 0) return dy < 0 ? 2 : (dy > 0 ? 4 : 3);
  return dy < 0 ? 1 : (dy > 0 ? 5 : -1);
}

SIntPos GetRouteDelta(int dir) {
  if (dir < 0 || dir >= kDirCount) return {0, 0};
  return kDelta[dir];
}

std::array<int, kDirCount> Dir2RouteEnd(int t) {
  t = normalise(t);
  static constexpr int kOffsets[kDirCount] = {4, 3, 5, 2, 6, 1, 7, 0};
  std::array<int, kDirCount> out{};
  for (int i = 0; i < kDirCount; ++i) out[i] = (t + kOffsets[i]) % kDirCount;
  return out;
}

std::array<int, kDirCount> Dir2RouteScope(int t) {
  t = normalise(t);
  std::array<int, kDirCount> out{};
  for (int i = 0; i < kDirCount; ++i) out[i] = (t + i) % kDirCount;
  return out;
}

}  // namespace rpgcore
