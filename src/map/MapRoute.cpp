// Route finding on the block grid: start relocation, line of sight, the cell
// search, turning points, shortening and loop removal.
#include <cmath>
#include <map>
#include <utility>

#include "src/map/MapDirection.h"
#include "src/map/MapLog.h"
#include "src/map/MyMap.h"

namespace rpgcore {
namespace {

constexpr const char* kStatusNames[] = {
    "found",       "straight",     "no grid",        "outside grid",
    "same cell",   "goal blocked", "start enclosed", "start outside bounds",
    "unreachable",
};
static_assert(std::size(kStatusNames) == static_cast<size_t>(RouteStatus::Count));

// 8-way direction of a unit cell step (dx, dy each in -1..1), as RouteCalc2Dir
// gives it; -1 for no step.
constexpr int8_t kStepDir[3][3] = {{2, 3, 4}, {1, -1, 5}, {0, 7, 6}};

int stepDir(SIntPos from, SIntPos to) { return kStepDir[to.x - from.x + 1][to.y - from.y + 1]; }

}  // namespace

const char* routeStatusName(RouteStatus status) {
  size_t i = static_cast<size_t>(status);
  return i < std::size(kStatusNames) ? kStatusNames[i] : "?";
}

bool MyMap::_canOptimizePath(MapVec2 a, MapVec2 b) const {
  const SIntPos ca = pixelToGrid(a, blockUnit_), cb = pixelToGrid(b, blockUnit_);
  if (ca == cb || !block_.isLoaded()) return true;  // nothing blocks without a grid
  if (isBlock(cb.x, cb.y)) return false;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float longer = std::max(std::fabs(dx), std::fabs(dy));
  if (!(longer < 1e7f)) return false;  // far outside any grid, or not a number
  // A sample at every pixel along the longer axis, on the line itself:
  // samples 2 pixels apart, or offsets cut to whole pixels, let a line clip
  // the corner of a blocked cell between them.
  const int d = static_cast<int>(std::ceil(longer));
  for (int i = 1; i <= d; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(d);
    if (isBlockAtPixel({a.x + dx * t, a.y + dy * t})) return false;
  }
  return true;
}

bool MyMap::_getRoutePath(MapVec2 start, MapVec2 goal, std::vector<MapVec2>& route,
                          const MapRect* pixelRect) {
  stats_ = RouteStats{};
  auto fail = [this](RouteStatus s) {
    stats_.status = s;
    return false;
  };
  if (!block_.isLoaded()) return fail(RouteStatus::NoGrid);
  SIntPos sc, gc;
  if (!block_.realPos2GridPos(start, sc) || !block_.realPos2GridPos(goal, gc))
    return fail(RouteStatus::OutsideGrid);
  stats_.startCell = sc;
  stats_.goalCell = gc;
  if (sc == gc) return fail(RouteStatus::SameCell);
  if (block_.isBlockUnsafe(gc.x, gc.y)) return fail(RouteStatus::GoalBlocked);

  if (block_.isBlockUnsafe(sc.x, sc.y)) {
    // Step off a blocked start: the first free probe 5 pixels out, trying the
    // direction towards the goal first.
    bool moved = false;
    for (int k : Dir2RouteEnd(RouteCalc2Dir(start.x - goal.x, start.y - goal.y))) {
      SIntPos s = GetRouteDelta(k);
      MapVec2 probe{std::trunc(start.x + 5.0f * static_cast<float>(s.x)),
                    std::trunc(start.y + 5.0f * static_cast<float>(s.y))};
      SIntPos c = pixelToGrid(probe, blockUnit_);
      if (isBlock(c.x, c.y)) continue;
      start = clampIntoCell(start, c, block_.unitX(), block_.unitY());
      sc = c;
      moved = true;
      break;
    }
    if (!moved) return fail(RouteStatus::StartEnclosed);
    stats_.startCell = sc;
  }

  // The walk goes to the goal cell's centre, so that line must be clear too.
  if (_canOptimizePath(start, goal) && _canOptimizePath(start, gridToPixel(gc, blockUnit_))) {
    route.push_back(gridToPixel(gc, blockUnit_));
    stats_.status = RouteStatus::Straight;
    return true;
  }

  RouteBounds bounds{0, 0, block_.width(), block_.height()};
  if (pixelRect) {
    SIntPos c;
    if (block_.realPos2GridPos({pixelRect->x, pixelRect->y}, c)) {
      bounds.left = c.x;
      bounds.top = c.y;
    }
    if (block_.realPos2GridPos({pixelRect->x + pixelRect->width, pixelRect->y + pixelRect->height},
                               c)) {
      bounds.right = c.x;
      bounds.bottom = c.y;
    }
  }
  if (!bounds.contains(sc.x, sc.y)) return fail(RouteStatus::StartOutsideBounds);

  const bool found = search_.find(block_, sc, gc, bounds);
  stats_.expanded = search_.expanded();
  stats_.created = search_.created();
  stats_.fallback = search_.usedFallback();
  if (!found) return fail(RouteStatus::Unreachable);
  const std::vector<SIntPos>& cells = search_.cellPath();
  stats_.cellPath = cells;
  stats_.status = RouteStatus::Found;

  // Turning points, goal first: a cell is recorded where the step into it
  // differs from the step out of it; the start cell never is.
  std::vector<MapVec2> P;
  int previous = -2;
  for (size_t i = cells.size() - 1; i > 0; --i) {
    int d = stepDir(cells[i - 1], cells[i]);
    if (d != previous) {
      P.push_back({(static_cast<float>(cells[i].x) + 0.5f) * static_cast<float>(block_.unitX()),
                   (static_cast<float>(cells[i].y) + 0.5f) * static_cast<float>(block_.unitY())});
      previous = d;
    }
  }
  // The shortened legs, each seen through (the last shortening step and the
  // look-ahead take some points without a test); a leg that is not is
  // walked through the turning points between its ends, which see each
  // other, and a start off its cell's centre that does not see the first
  // point goes through that centre first.
  std::vector<int> O;
  shortenRoute(P, O);
  MapVec2 from = start;
  int last = -1;
  for (int i : O) {
    const MapVec2& to = P[static_cast<size_t>(i)];
    if (!_canOptimizePath(from, to)) {
      if (last < 0) {
        // From the cell's centre the first turning point lies along a
        // straight run of free cells.
        route.push_back(gridToPixel(sc, blockUnit_));
      } else {
        for (int k = last - 1; k > i; --k) route.push_back(P[static_cast<size_t>(k)]);
      }
    }
    route.push_back(to);
    from = to;
    last = i;
  }
  return true;
}

void MyMap::shortenRoute(const std::vector<MapVec2>& P, std::vector<int>& O) const {
  const int n = static_cast<int>(P.size()) - 1;
  if (n < 0) return;
  if (n + 1 < 3) {
    for (int i = n; i >= 0; --i) O.push_back(i);
    return;
  }
  O.push_back(n);
  auto endsWith = [&O](int v) { return O.back() == v; };
  int L = n;
  // Every pass lowers L or appends L once before lowering it; the guard only
  // protects against a mistake here.
  for (int guard = 4 * (n + 2); guard > 0; --guard) {
    if (L < 0) break;
    if (L == 0) {
      O.push_back(0);
      break;
    }
    bool done = false;
    for (int c = L - 1;; --c) {
      const bool visible = _canOptimizePath(P[static_cast<size_t>(L)], P[static_cast<size_t>(c)]);
      if (visible && c == 0) {
        if (!endsWith(0)) O.push_back(0);
        done = true;
        break;
      }
      if (visible && c == L - 6) {
        if (!endsWith(L - 5)) O.push_back(L - 5);
        L -= 5;
        break;
      }
      if (visible) continue;
      if (c == 0) {
        if (!endsWith(1)) O.push_back(1);
        O.push_back(0);
        done = true;
        break;
      }
      const int M = c + 1;
      if (!endsWith(M)) {
        O.push_back(M);
        L = M;
      } else if (L != M) {
        L = M;
      } else {
        L = c;
      }
      break;
    }
    if (done) break;
  }
}

void MyMap::removeLoops(std::vector<MapVec2>& route, size_t from) {
  const size_t count = route.size() - from;
  if (count < 3) return;
  std::map<std::pair<int, int>, size_t> first;
  std::vector<char> keep(count, 1);
  std::vector<std::pair<int, int>> keys(count);
  for (size_t j = 0; j < count; ++j) {
    const MapVec2& p = route[from + j];
    keys[j] = {truncToInt(p.x * 10), truncToInt(p.y * 10)};
    auto [it, inserted] = first.try_emplace(keys[j], j);
    if (inserted) continue;
    const size_t r = it->second;
    keep[j] = 0;
    for (size_t k = r + 1; k < j; ++k) {
      if (!keep[k]) continue;
      keep[k] = 0;
      first.erase(keys[k]);
    }
  }
  size_t out = from;
  for (size_t j = 0; j < count; ++j) {
    if (keep[j]) route[out++] = route[from + j];
  }
  route.resize(out);
}

bool MyMap::getRoutePath(MapVec2 start, MapVec2 goal, std::vector<MapVec2>& route,
                         const MapRect* pixelRect) {
  const size_t before = route.size();
  if (!_getRoutePath(start, goal, route, pixelRect)) {
    route.resize(before);
    return false;
  }
  if (stats_.status == RouteStatus::Found && mapSettings().optimizeRoute)
    removeLoops(route, before);
  return true;
}

}  // namespace rpgcore
