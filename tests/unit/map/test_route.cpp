// Route finding: the documented edge cases, drawn grids, and a property test
// against an independent breadth-first search on thousands of seeded grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/map/AStarSearch.h"
#include "src/map/MapDirection.h"
#include "src/map/MyMap.h"
#include "tests/unit/map/AsciiGrid.h"

using namespace rpgcore;
using maptest::centre;
using maptest::loadBlocks;

namespace {

// --------------------------------------------------------- grid generators

struct Rng {
  explicit Rng(uint32_t seed) : g(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(g() % n); }
  std::mt19937 g;
};

GridData emptyGrid(int w, int h) {
  GridData g;
  g.width = w;
  g.height = h;
  g.cells.assign(static_cast<size_t>(w) * h, 0);
  return g;
}

int8_t& at(GridData& g, int x, int y) {
  return g.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * g.width];
}
bool blocked(const GridData& g, int x, int y) {
  return x < 0 || y < 0 || x >= g.width || y >= g.height ||
         g.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * g.width] > 0;
}

GridData randomGrid(Rng& r, int w, int h, int percent) {
  GridData g = emptyGrid(w, h);
  for (int8_t& c : g.cells) c = r.below(100) < static_cast<uint32_t>(percent) ? 1 : 0;
  return g;
}

// Rooms of random size separated by walls with a few doors, some shut.
GridData roomGrid(Rng& r, int w, int h) {
  GridData g = emptyGrid(w, h);
  int step = 4 + static_cast<int>(r.below(6));
  for (int x = step; x < w; x += step) {
    for (int y = 0; y < h; ++y) at(g, x, y) = 1;
  }
  for (int y = step; y < h; y += step) {
    for (int x = 0; x < w; ++x) at(g, x, y) = 1;
  }
  for (int x = step; x < w; x += step) {
    for (int y = 0; y < h; y += step) {
      if (r.below(4) != 0)
        at(g, x, std::min(h - 1, y + 1 + static_cast<int>(r.below(step - 1)))) = 0;
    }
  }
  for (int y = step; y < h; y += step) {
    for (int x = 0; x < w; x += step) {
      if (r.below(4) != 0)
        at(g, std::min(w - 1, x + 1 + static_cast<int>(r.below(step - 1))), y) = 0;
    }
  }
  return g;
}

// A perfect maze on odd cells (iterative backtracker), then a few extra
// walls or openings so some goals become unreachable and some loops appear.
GridData mazeGrid(Rng& r, int w, int h) {
  GridData g = emptyGrid(w, h);
  std::fill(g.cells.begin(), g.cells.end(), int8_t{1});
  std::vector<std::pair<int, int>> stack{{1, 1}};
  at(g, 1, 1) = 0;
  const int dx[4] = {2, -2, 0, 0}, dy[4] = {0, 0, 2, -2};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    int options[4], n = 0;
    for (int k = 0; k < 4; ++k) {
      int nx = x + dx[k], ny = y + dy[k];
      if (nx > 0 && ny > 0 && nx < w - 1 && ny < h - 1 && at(g, nx, ny) == 1) options[n++] = k;
    }
    if (!n) {
      stack.pop_back();
      continue;
    }
    int k = options[r.below(static_cast<uint32_t>(n))];
    at(g, x + dx[k] / 2, y + dy[k] / 2) = 0;
    at(g, x + dx[k], y + dy[k]) = 0;
    stack.push_back({x + dx[k], y + dy[k]});
  }
  for (int i = static_cast<int>(r.below(6)); i > 0; --i) {
    int x = static_cast<int>(r.below(static_cast<uint32_t>(w))),
        y = static_cast<int>(r.below(static_cast<uint32_t>(h)));
    at(g, x, y) = static_cast<int8_t>(r.below(2));
  }
  return g;
}

// Kind 0: random blocks (10 to 45 %), 1: rooms, 2: a maze.
GridData mixedGrid(Rng& r, int kind, int w, int h) {
  return kind == 0   ? randomGrid(r, w, h, 10 + static_cast<int>(r.below(36)))
         : kind == 1 ? roomGrid(r, w, h)
                     : mazeGrid(r, w | 1, h | 1);
}

// ---------------------------------------------------- independent reference

// Breadth-first reachability with the route finder's step rules: 8
// neighbours, never into a blocked cell, a diagonal only when both side
// cells are free, never outside the bounds.
bool bfsReachable(const GridData& g, SIntPos s, SIntPos t, RouteBounds b) {
  auto inside = [&](int x, int y) { return b.contains(x, y) && !blocked(g, x, y); };
  if (!inside(s.x, s.y) || !inside(t.x, t.y)) return false;
  std::vector<char> seen(g.cells.size(), 0);
  std::deque<SIntPos> q{s};
  seen[static_cast<size_t>(s.x) + static_cast<size_t>(s.y) * g.width] = 1;
  while (!q.empty()) {
    SIntPos c = q.front();
    q.pop_front();
    if (c == t) return true;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        int nx = c.x + dx, ny = c.y + dy;
        if (!inside(nx, ny)) continue;
        if (dx && dy && (blocked(g, c.x, ny) || blocked(g, nx, c.y))) continue;
        char& v = seen[static_cast<size_t>(nx) + static_cast<size_t>(ny) * g.width];
        if (!v) {
          v = 1;
          q.push_back({nx, ny});
        }
      }
    }
  }
  return false;
}

// Empty string when every step of the path is legal, else what is wrong.
std::string checkPath(const GridData& g, const std::vector<SIntPos>& path, SIntPos s, SIntPos t,
                      RouteBounds b) {
  if (path.empty()) return "empty path";
  if (path.front() != s) return "does not start at the start";
  if (path.back() != t) return "does not end at the goal";
  for (size_t i = 0; i < path.size(); ++i) {
    const SIntPos c = path[i];
    if (!b.contains(c.x, c.y)) return "leaves the bounds at step " + std::to_string(i);
    if (blocked(g, c.x, c.y)) return "enters a blocked cell at step " + std::to_string(i);
    if (i == 0) continue;
    const SIntPos p = path[i - 1];
    int dx = c.x - p.x, dy = c.y - p.y;
    if (std::abs(dx) > 1 || std::abs(dy) > 1 || (!dx && !dy))
      return "jumps at step " + std::to_string(i);
    if (dx && dy && (blocked(g, p.x, c.y) || blocked(g, c.x, p.y)))
      return "cuts a corner at step " + std::to_string(i);
  }
  return {};
}

// ------------------------------------------ the directed search, word for word

// The map's own search as its description reads, kept deliberately plain: a
// binary heap of items on F + W (equal keys in push order), an open and a
// closed grid of item pointers over the bounds, every item in one list.
// Closed cells reached at a lower F get a replacement item in the closed
// grid, never reopened. False when the heap runs empty.
bool describedSearch(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds b,
                     std::vector<SIntPos>& path) {
  struct Item {
    int x, y;
    float F, g, h, W, own;
    const Item* parent;
    size_t pushed;
  };
  static const int dx[8] = {1, 0, -1, -1, -1, 0, 1, 1}, dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  static const int table[8][6] = {
      {0, 7, 5, 1, 3, 4}, {1, 7, -1, 3, -1, 5}, {2, 1, 7, 3, 5, 6}, {3, 1, -1, 5, -1, 7},
      {4, 3, 1, 5, 7, 0}, {5, 3, -1, 7, -1, 1}, {6, 5, 3, 7, 1, 2}, {7, 5, -1, 1, -1, 3},
  };
  const int w = b.right - b.left, h = b.bottom - b.top;
  std::vector<const Item*> openGrid(static_cast<size_t>(w) * h), closedGrid(openGrid.size());
  auto cell = [&](int x, int y) {
    return static_cast<size_t>(x - b.left) + static_cast<size_t>(y - b.top) * w;
  };
  std::vector<std::unique_ptr<Item>> items;
  auto worse = [](const Item* a, const Item* c) {
    return a->F + a->W > c->F + c->W || (a->F + a->W == c->F + c->W && a->pushed > c->pushed);
  };
  std::vector<Item*> heap;
  size_t pushes = 0;
  auto make = [&](int x, int y, const Item* parent, float step) {
    auto it = std::make_unique<Item>();
    it->x = x;
    it->y = y;
    it->own = grid.getBlockWeight(x, y);
    it->g = parent ? parent->g + step : 0.0f;
    it->W = it->own + (parent ? 0.5f * parent->W : 0.0f);
    const float ddx = static_cast<float>(goal.x - x), ddy = static_cast<float>(goal.y - y);
    it->h = std::sqrt(ddx * ddx + ddy * ddy);
    it->F = it->g + it->h;
    it->parent = parent;
    items.push_back(std::move(it));
    return items.back().get();
  };
  Item* first = make(start.x, start.y, nullptr, 0);
  first->pushed = pushes++;
  openGrid[cell(start.x, start.y)] = first;
  heap.push_back(first);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), worse);
    Item* current = heap.back();
    heap.pop_back();
    openGrid[cell(current->x, current->y)] = nullptr;
    if (current->x == goal.x && current->y == goal.y) {
      path.clear();
      for (const Item* i = current; i; i = i->parent) path.insert(path.begin(), {i->x, i->y});
      return true;
    }
    const int K = RouteCalc2Dir(static_cast<float>(goal.x - current->x),
                                static_cast<float>(goal.y - current->y));
    closedGrid[cell(current->x, current->y)] = current;
    auto tryStep = [&](int d) {
      const int nx = current->x + dx[d], ny = current->y + dy[d];
      const float step = (dx[d] && dy[d]) ? std::sqrt(2.0f) : 1.0f;
      if (!b.contains(nx, ny)) return false;
      if (const Item* closed = closedGrid[cell(nx, ny)]) {
        Item* copy = make(nx, ny, current, step);
        if (copy->F < closed->F) {
          closedGrid[cell(nx, ny)] = copy;
          return true;
        }
        return false;
      }
      if (openGrid[cell(nx, ny)]) return false;
      if (grid.isBlock(nx, ny)) return false;
      if (dx[d] && dy[d] && (grid.isBlock(current->x, ny) || grid.isBlock(nx, current->y)))
        return false;
      Item* n = make(nx, ny, current, step);
      n->pushed = pushes++;
      openGrid[cell(nx, ny)] = n;
      heap.push_back(n);
      std::push_heap(heap.begin(), heap.end(), worse);
      return true;
    };
    const int* e = table[K];
    tryStep(e[0]);
    if (!tryStep(e[1]) && e[2] >= 0) tryStep(e[2]);
    if ((e[3] < 0 || !tryStep(e[3])) && e[4] >= 0) tryStep(e[4]);
    tryStep(e[5]);
  }
  return false;
}

SIntPos randomFreeCell(Rng& r, const GridData& g) {
  for (int tries = 0; tries < 200; ++tries) {
    int x = static_cast<int>(r.below(static_cast<uint32_t>(g.width)));
    int y = static_cast<int>(r.below(static_cast<uint32_t>(g.height)));
    if (!blocked(g, x, y)) return {x, y};
  }
  return {-1, -1};
}

}  // namespace

// ------------------------------------------------------ documented cases

TEST(RoutePath, EndsOfTheSearch) {
  MyMap map;
  loadBlocks(map,
             {"..........", "...#......", "...#...###", "...#...#G#", "...#...###", ".........."});
  std::vector<MapVec2> route{{1, 1}};  // results are appended after this
  struct Case {
    const char* what;
    MapVec2 start, goal;
    bool ok;
    RouteStatus status;
  } cases[] = {
      {"same cell", {5, 5}, {15, 15}, false, RouteStatus::SameCell},
      {"goal blocked", centre({0, 0}), centre({3, 3}), false, RouteStatus::GoalBlocked},
      {"outside the grid", {-30, 5}, centre({1, 1}), false, RouteStatus::OutsideGrid},
      {"enclosed goal is unreachable", centre({0, 0}), centre({8, 2}), false,
       RouteStatus::Unreachable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.getRoutePath(c.start, c.goal, route), c.ok) << c.what;
    EXPECT_EQ(map.lastRouteStats().status, c.status) << c.what;
    EXPECT_EQ(route.size(), 1u) << c.what << ": the route is left as it was";
  }
  // A free straight line: exactly one way point, the goal cell's centre.
  ASSERT_TRUE(map.getRoutePath(centre({0, 0}), MapVec2{181, 3}, route));
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::Straight);
  ASSERT_EQ(route.size(), 2u);
  EXPECT_EQ(route[1], centre({9, 0}));
}

// Small grids traced by hand through the map's own search (the directed
// one): where it reaches the goal its cells are the route's; where it runs
// out of open items the complete search finds the way; unreachable fails.
TEST(RoutePath, DirectedSearchShapesTheRouteAndTheCompleteOneIsTheFallback) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    bool ok;
    RouteStatus status;
    bool fallback;
    std::vector<SIntPos> cells;
    std::vector<MapVec2> wayPoints;
  } cases[] = {
      // The goal lies straight to the right, so only axis steps are tried from
      // the start (not the diagonal round the wall's foot that a search of all
      // eight neighbours takes: (0,1) (1,0) (2,0) (3,0) (4,1)). The two cells
      // below and above the start tie; the upper row wins on pushes, and the
      // closed start is never re-parented (its F of 4 is the lowest).
      {"goal straight right",
       {".....", "S.#.G", "....."},
       true,
       RouteStatus::Found,
       false,
       {{0, 1}, {1, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 1}},
       {{30, 30}, {30, 50}, {90, 30}}},
      // From (3,2) the goal lies up-left (K = 4): (2,2) is accepted as e1, so
      // e2, the step down to (3,1), is skipped, and nothing else ever reaches
      // (3,1): the directed search runs empty. The complete search goes round.
      {"dead end of the directed search",
       {"G#.S", ".#..", "..#.", "#..."},
       true,
       RouteStatus::Found,
       true,
       {{3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {0, 3}},
       {{70, 10}, {30, 10}, {10, 30}, {10, 70}}},
      {"wall across the map",
       {"S.#.G", "..#..", "..#.."},
       false,
       RouteStatus::Unreachable,
       true,
       {},
       {}},
      {"free line: no search", {"S...G"}, true, RouteStatus::Straight, false, {}, {{90, 10}}},
  };
  for (const Case& c : cases) {
    MyMap map;
    auto a = loadBlocks(map, c.rows);
    std::vector<MapVec2> route;
    EXPECT_EQ(map.getRoutePath(centre(a.start), centre(a.goal), route), c.ok) << c.what;
    const RouteStats& st = map.lastRouteStats();
    EXPECT_EQ(st.status, c.status) << c.what;
    EXPECT_EQ(st.fallback, c.fallback) << c.what;
    EXPECT_EQ(st.cellPath, c.cells) << c.what;
    EXPECT_EQ(route, c.wayPoints) << c.what;
    // The same cells as the search written out plainly from its description.
    std::vector<SIntPos> plain;
    const RouteBounds all{0, 0, a.grid.width, a.grid.height};
    const bool directed = describedSearch(map.blockGrid(), a.start, a.goal, all, plain);
    if (c.status == RouteStatus::Found) {
      EXPECT_EQ(directed, !c.fallback) << c.what;
      if (directed) {
        EXPECT_EQ(plain, c.cells) << c.what;
      }
    }
  }
}

TEST(RoutePath, BlockedStartStepsOffOrFails) {
  MyMap map;
  loadBlocks(map, {".....", ".###.", ".###.", ".###.", "....."});
  std::vector<MapVec2> route;
  // The centre cell's probes 5 pixels out all land in blocked cells.
  EXPECT_FALSE(map.getRoutePath(centre({2, 2}), centre({0, 0}), route));
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::StartEnclosed);
  // Near the edge of a blocked cell, a probe reaches the free ring.
  ASSERT_TRUE(map.getRoutePath({61, 23}, centre({4, 4}), route));
  EXPECT_EQ(map.lastRouteStats().startCell, (SIntPos{3, 0}));  // 5 pixels down-right
  EXPECT_FALSE(route.empty());
}

TEST(RoutePath, NoCornerCuttingAndDetours) {
  MyMap map;
  // S and G touch diagonally, but both side cells are blocked: the step
  // would cut a corner, so the route goes round.
  auto a = loadBlocks(map, {"....", "G#..", "#S.."});
  std::vector<MapVec2> route;
  ASSERT_TRUE(map.getRoutePath(centre(a.start), centre(a.goal), route));
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::Found);
  const auto& path = map.lastRouteStats().cellPath;
  EXPECT_EQ(checkPath(a.grid, path, a.start, a.goal, {0, 0, 4, 3}), "");
  EXPECT_EQ(path.size(), 7u);  // (1,0) (2,0) (2,1) (2,2) (1,2) (0,2) (0,1)
  // Shut the way round: now it is unreachable, and says so.
  map.addBlock(1, 2);
  route.clear();
  EXPECT_FALSE(map.getRoutePath(centre(a.start), centre(a.goal), route));
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::Unreachable);
}

TEST(RoutePath, BoundsLimitTheSearch) {
  MyMap map;
  auto a = loadBlocks(map, {"..........", "....#.....", "..S.#..G..", "....#.....", "....#....."});
  std::vector<MapVec2> route;
  // Inside the whole grid the wall is passed over the top.
  ASSERT_TRUE(map.getRoutePath(centre(a.start), centre(a.goal), route));
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::Found);
  // Bounds that cut off the top row leave no way round.
  MapRect rect{0, 0, 199, 80};
  route.clear();
  EXPECT_FALSE(map.getRoutePath(centre(a.start), centre(a.goal), route, &rect));
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::Unreachable);
  // A rectangle that leaves out the start.
  MapRect right{100, 0, 99, 99};
  EXPECT_FALSE(map.getRoutePath(centre(a.start), centre(a.goal), route, &right));
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::StartOutsideBounds);
  EXPECT_TRUE(route.empty());
}

TEST(RoutePath, LoopRemovalDropsRevisitedPoints) {
  std::vector<MapVec2> r{{0, 0}, {10, 10}, {20, 10}, {30, 10}, {10.04f, 10.02f}, {50, 50}};
  MyMap::removeLoops(r, 0);
  EXPECT_EQ(r, (std::vector<MapVec2>{{0, 0}, {10, 10}, {50, 50}}));
  std::vector<MapVec2> kept{{7, 7}, {1, 1}, {2, 2}};
  MyMap::removeLoops(kept, 1);  // fewer than 3 points after `from`: untouched
  EXPECT_EQ(kept.size(), 3u);
}

TEST(RoutePath, ConsecutiveWayPointsSeeEachOther) {
  MyMap map;
  auto a = loadBlocks(map, {"S.#.......#.........", "..#..###..#..####...", "..#....#..#.....#...",
                            "..####.#..#####.#...", ".......#........#..G"});
  std::vector<MapVec2> route;
  ASSERT_TRUE(map.getRoutePath(centre(a.start), centre(a.goal), route));
  ASSERT_GE(route.size(), 2u);
  EXPECT_EQ(route.back(), centre(a.goal));
  MapVec2 from = centre(a.start);
  for (const MapVec2& w : route) {
    EXPECT_TRUE(map._canOptimizePath(from, w)) << w.x << "," << w.y;
    from = w;
  }
}

// ------------------------------------------------------------- property

TEST(RouteProperty, FoundExactlyWhenReachableAndEveryStepLegal) {
  AStarSearch search;
  MyMapBlock block;
  int searches = 0, reachable = 0;
  uint64_t digest = 1469598103934665603ull;  // FNV-1a over every path found
  for (uint32_t seed = 1; seed <= 3000; ++seed) {
    Rng r(seed);
    const int kind = static_cast<int>(seed % 3);
    const int w = 6 + static_cast<int>(r.below(40)), h = 6 + static_cast<int>(r.below(40));
    GridData g = mixedGrid(r, kind, w, h);
    block.assign(g, 20, 20);
    for (int pair = 0; pair < 3; ++pair) {
      SIntPos s = randomFreeCell(r, g), t = randomFreeCell(r, g);
      if (s.x < 0 || t.x < 0) continue;
      RouteBounds b{0, 0, g.width, g.height};
      if (pair == 2) {  // a random sub-rectangle
        b.left = static_cast<int>(r.below(static_cast<uint32_t>(g.width / 2)));
        b.top = static_cast<int>(r.below(static_cast<uint32_t>(g.height / 2)));
        b.right = b.left + 1 + static_cast<int>(r.below(static_cast<uint32_t>(g.width - b.left)));
        b.bottom = b.top + 1 + static_cast<int>(r.below(static_cast<uint32_t>(g.height - b.top)));
      }
      const bool expect = bfsReachable(g, s, t, b);
      const bool got = search.find(block, s, t, b);
      ++searches;
      ASSERT_EQ(got, expect) << "seed " << seed << " pair " << pair << " kind " << kind << " from "
                             << s.x << "," << s.y << " to " << t.x << "," << t.y;
      if (!got) continue;
      ++reachable;
      ASSERT_EQ(checkPath(g, search.cellPath(), s, t, b), "")
          << "seed " << seed << " pair " << pair;
      for (const SIntPos& c : search.cellPath()) {
        digest = (digest ^ static_cast<uint64_t>(c.x * 131 + c.y)) * 1099511628211ull;
      }
    }
  }
  EXPECT_GT(searches, 8000);
  EXPECT_GT(reachable, searches / 4);
  EXPECT_LT(reachable, searches);
  // The same paths on every run and every standard library: ties are broken
  // by push order, never by the heap's own order.
  EXPECT_EQ(digest, 14123189344142615888ull);
}

TEST(RouteProperty, FullRoutesOnSeededGridsKeepLineOfSight) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Rng r(seed * 7919);
    GridData g = seed % 2 ? randomGrid(r, 30, 30, 25) : roomGrid(r, 30, 30);
    MyMap map;
    map.blockGrid().assign(g, 20, 20);
    SIntPos s = randomFreeCell(r, g), t = randomFreeCell(r, g);
    if (s.x < 0 || t.x < 0 || s == t) continue;
    std::vector<MapVec2> route;
    const bool ok = map.getRoutePath(centre(s), centre(t), route);
    ASSERT_EQ(ok, bfsReachable(g, s, t, {0, 0, 30, 30})) << "seed " << seed;
    if (!ok) continue;
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back(), centre(t)) << "seed " << seed;
    MapVec2 from = centre(s);
    for (const MapVec2& p : route) {
      ASSERT_TRUE(map._canOptimizePath(from, p)) << "seed " << seed;
      from = p;
    }
  }
}

// The directed search against its plain transcription on seeded grids of
// every kind: the same result and, where it reaches the goal, the same cells;
// find() keeps those cells and falls back only where the directed one fails.
TEST(RouteProperty, DirectedSearchFollowsItsDescriptionAndFallsBackOnlyWhenItFails) {
  AStarSearch search, directed;
  MyMapBlock block;
  int searches = 0, fallbacks = 0;
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    Rng r(seed * 31);
    const int w = 4 + static_cast<int>(r.below(30)), h = 4 + static_cast<int>(r.below(30));
    GridData g = mixedGrid(r, static_cast<int>(seed % 3), w, h);
    block.assign(g, 20, 20);
    for (int pair = 0; pair < 3; ++pair) {
      SIntPos s = randomFreeCell(r, g), t = randomFreeCell(r, g);
      if (s.x < 0 || t.x < 0) continue;
      const RouteBounds b{0, 0, g.width, g.height};
      std::vector<SIntPos> plain;
      const bool expect = describedSearch(block, s, t, b, plain);
      ASSERT_EQ(directed.findDirected(block, s, t, b), expect)
          << "seed " << seed << " pair " << pair;
      if (expect) {
        ASSERT_EQ(directed.cellPath(), plain) << "seed " << seed << " pair " << pair;
      }
      const bool found = search.find(block, s, t, b);
      ++searches;
      ASSERT_EQ(search.usedFallback(), !expect) << "seed " << seed << " pair " << pair;
      if (expect) {
        ASSERT_TRUE(found);
        ASSERT_EQ(search.cellPath(), plain) << "seed " << seed << " pair " << pair;
      } else {
        ++fallbacks;
      }
    }
  }
  EXPECT_GT(searches, 4000);
  EXPECT_GT(fallbacks, 0);
  EXPECT_LT(fallbacks, searches / 2);
}

// Larger sparse grids, where long searches keep many cells open at once and
// the open list holds items far apart in cost: the paths must stay the same
// whatever the open list's inner layout.
TEST(RouteProperty, LongSearchesOnLargeGridsKeepTheirPaths) {
  AStarSearch search;
  MyMapBlock block;
  uint64_t digest = 1469598103934665603ull;
  uint64_t expanded = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    Rng r(seed * 104729);
    const int kind = static_cast<int>(seed % 4);
    GridData g = kind == 0   ? randomGrid(r, 160, 160, 10)
                 : kind == 1 ? randomGrid(r, 160, 160, 25)
                 : kind == 2 ? roomGrid(r, 160, 160)
                             : mazeGrid(r, 161, 161);
    block.assign(g, 20, 20);
    for (int pair = 0; pair < 6; ++pair) {
      SIntPos s = randomFreeCell(r, g), t = randomFreeCell(r, g);
      if (s.x < 0 || t.x < 0) continue;
      const RouteBounds b{0, 0, g.width, g.height};
      const bool got = search.find(block, s, t, b);
      ASSERT_EQ(got, bfsReachable(g, s, t, b)) << "seed " << seed << " pair " << pair;
      if (!got) continue;
      expanded += search.expanded();
      ASSERT_EQ(checkPath(g, search.cellPath(), s, t, b), "")
          << "seed " << seed << " pair " << pair;
      for (const SIntPos& c : search.cellPath()) {
        digest = (digest ^ static_cast<uint64_t>(c.x * 1031 + c.y)) * 1099511628211ull;
      }
    }
  }
  EXPECT_GT(expanded, 20000u);  // long searches, not straight runs
  EXPECT_EQ(digest, 6133273590697899689ull);
}
