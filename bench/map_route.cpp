// Route search on 512 x 512 maps beside Boost Graph Library's astar_search,
// with the same step costs (1 straight, sqrt(2) diagonal), the same neighbour
// rules (8 ways, never into a blocked cell, never across a blocked corner) and
// the same straight-line heuristic, in the same run. The map's own search adds
// its wall penalty on top, which no edge weight can carry (W is a decaying
// sum along the path and enters only the order of pops, not g), so the peer
// solves the same grid without it and expands fewer cells on open maps; its
// per-call initialisation of every vertex is a few per cent of its route time.
// The map's search is measured three ways on the same pairs: as routes run it
// (the directed search, then the complete one where the directed one fails),
// the complete search alone, and split into the pairs the directed search
// reaches and the pairs that need the fallback.
// Reported: routes per second, cells expanded per route, the share of routes
// that needed the fallback, and the per-call set-up cost on a one-step route.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/map/AStarSearch.h"
#include "src/map/MyMapBlock.h"

using namespace rpgcore;

namespace {

constexpr int kSide = 512;
constexpr int kPairs = 32;

enum Kind { Random10, Random25, Random40, Rooms, Maze, KindCount };
const char* kKindNames[KindCount] = {"random10", "random25", "random40", "rooms", "maze"};

struct Scene {
  MyMapBlock grid;
  std::vector<std::pair<SIntPos, SIntPos>> pairs;  // reachable start/goal pairs
  // The same pairs split by whether the directed search reaches the goal.
  std::vector<std::pair<SIntPos, SIntPos>> directedPairs, fallbackPairs;
};

bool blocked(const GridData& g, int x, int y) {
  return x < 0 || y < 0 || x >= g.width || y >= g.height ||
         g.cells[static_cast<size_t>(x + y * g.width)] > 0;
}

GridData makeGrid(Kind kind, std::mt19937& r) {
  GridData g;
  g.width = g.height = kSide;
  g.cells.assign(static_cast<size_t>(kSide) * kSide, 0);
  auto at = [&](int x, int y) -> int8_t& { return g.cells[static_cast<size_t>(x + y * kSide)]; };
  if (kind <= Random40) {
    const uint32_t percent = kind == Random10 ? 10 : kind == Random25 ? 25 : 40;
    for (int8_t& c : g.cells) c = r() % 100 < percent ? 1 : 0;
  } else if (kind == Rooms) {
    const int step = 16;
    for (int i = step; i < kSide; i += step) {
      for (int j = 0; j < kSide; ++j) at(i, j) = at(j, i) = 1;
    }
    for (int i = step; i < kSide; i += step) {
      for (int j = 0; j < kSide; j += step) {
        if (r() % 4) at(i, std::min(kSide - 1, j + 1 + static_cast<int>(r() % (step - 1)))) = 0;
        if (r() % 4) at(std::min(kSide - 1, j + 1 + static_cast<int>(r() % (step - 1))), i) = 0;
      }
    }
  } else {
    std::fill(g.cells.begin(), g.cells.end(), int8_t{1});
    std::vector<std::pair<int, int>> stack{{1, 1}};
    at(1, 1) = 0;
    const int dx[4] = {2, -2, 0, 0}, dy[4] = {0, 0, 2, -2};
    while (!stack.empty()) {
      auto [x, y] = stack.back();
      int options[4], n = 0;
      for (int k = 0; k < 4; ++k) {
        int nx = x + dx[k], ny = y + dy[k];
        if (nx > 0 && ny > 0 && nx < kSide - 1 && ny < kSide - 1 && at(nx, ny)) options[n++] = k;
      }
      if (!n) {
        stack.pop_back();
        continue;
      }
      int k = options[r() % static_cast<uint32_t>(n)];
      at(x + dx[k] / 2, y + dy[k] / 2) = 0;
      at(x + dx[k], y + dy[k]) = 0;
      stack.push_back({x + dx[k], y + dy[k]});
    }
    // Knock out some walls so the maze has loops, as real maps do.
    for (int i = 0; i < kSide * 4; ++i)
      at(1 + static_cast<int>(r() % (kSide - 2)), 1 + static_cast<int>(r() % (kSide - 2))) = 0;
  }
  return g;
}

// Component labels with the shared step rules, to pick reachable pairs.
std::vector<int> components(const GridData& g) {
  std::vector<int> label(g.cells.size(), -1);
  std::vector<SIntPos> stack;
  int next = 0;
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      if (blocked(g, x, y) || label[static_cast<size_t>(x + y * g.width)] >= 0) continue;
      label[static_cast<size_t>(x + y * g.width)] = next;
      stack.push_back({x, y});
      while (!stack.empty()) {
        SIntPos c = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            int nx = c.x + dx, ny = c.y + dy;
            if ((!dx && !dy) || blocked(g, nx, ny)) continue;
            if (dx && dy && (blocked(g, c.x, ny) || blocked(g, nx, c.y))) continue;
            int& l = label[static_cast<size_t>(nx + ny * g.width)];
            if (l < 0) {
              l = next;
              stack.push_back({nx, ny});
            }
          }
        }
      }
      ++next;
    }
  }
  return label;
}

const Scene& scene(Kind kind) {
  static Scene scenes[KindCount];
  static bool made[KindCount] = {};
  Scene& s = scenes[kind];
  if (made[kind]) return s;
  made[kind] = true;
  std::mt19937 r(1234 + kind);
  GridData g = makeGrid(kind, r);
  std::vector<int> label = components(g);
  while (static_cast<int>(s.pairs.size()) < kPairs) {
    SIntPos a{static_cast<int>(r() % kSide), static_cast<int>(r() % kSide)};
    SIntPos b{static_cast<int>(r() % kSide), static_cast<int>(r() % kSide)};
    int la = label[static_cast<size_t>(a.x + a.y * kSide)],
        lb = label[static_cast<size_t>(b.x + b.y * kSide)];
    // Reachable and at least a quarter of the map apart.
    if (la < 0 || la != lb || std::abs(a.x - b.x) + std::abs(a.y - b.y) < kSide / 4) continue;
    s.pairs.push_back({a, b});
  }
  s.grid.assign(std::move(g), 20, 20);
  AStarSearch search;
  for (const auto& p : s.pairs) {
    (search.findDirected(s.grid, p.first, p.second, {0, 0, kSide, kSide}) ? s.directedPairs
                                                                          : s.fallbackPairs)
        .push_back(p);
  }
  return s;
}

// ------------------------------------------------------------------ BGL peer

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

std::unique_ptr<Graph> buildGraph(const MyMapBlock& grid) {
  const int w = grid.width(), h = grid.height();
  auto graph = std::make_unique<Graph>(static_cast<size_t>(w) * h);
  Graph& g = *graph;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (grid.isBlock(x, y)) continue;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx, ny = y + dy;
          if ((!dx && !dy) || grid.isBlock(nx, ny)) continue;
          if (dx && dy && (grid.isBlock(x, ny) || grid.isBlock(nx, y))) continue;
          boost::add_edge(static_cast<Vertex>(x + y * w), static_cast<Vertex>(nx + ny * w),
                          (dx && dy) ? 1.41421356f : 1.0f, g);
        }
      }
    }
  }
  return graph;
}

const Graph& graph(Kind kind) {
  static std::unique_ptr<Graph> graphs[KindCount];
  if (!graphs[kind]) graphs[kind] = buildGraph(scene(kind).grid);
  return *graphs[kind];
}

struct FoundGoal {};

class Heuristic : public boost::astar_heuristic<Graph, float> {
 public:
  Heuristic(SIntPos goal, int width) : goal_(goal), width_(width) {}
  float operator()(Vertex v) const {
    float dx = static_cast<float>(static_cast<int>(v) % width_ - goal_.x);
    float dy = static_cast<float>(static_cast<int>(v) / width_ - goal_.y);
    return std::sqrt(dx * dx + dy * dy);
  }

 private:
  SIntPos goal_;
  int width_;
};

class Visitor : public boost::default_astar_visitor {
 public:
  Visitor(Vertex goal, uint64_t* expanded) : goal_(goal), expanded_(expanded) {}
  void examine_vertex(Vertex u, const Graph&) {
    ++*expanded_;
    if (u == goal_) throw FoundGoal{};
  }

 private:
  Vertex goal_;
  uint64_t* expanded_;
};

bool bglRoute(const Graph& g, SIntPos s, SIntPos t, uint64_t& expanded, std::vector<Vertex>& pred,
              std::vector<float>& dist) {
  const size_t n = boost::num_vertices(g);
  pred.resize(n);
  dist.resize(n);
  const Vertex start = static_cast<Vertex>(s.x + s.y * kSide),
               goal = static_cast<Vertex>(t.x + t.y * kSide);
  try {
    boost::astar_search(
        g, start, Heuristic(t, kSide),
        boost::predecessor_map(
            boost::make_iterator_property_map(pred.begin(), boost::get(boost::vertex_index, g)))
            .distance_map(
                boost::make_iterator_property_map(dist.begin(), boost::get(boost::vertex_index, g)))
            .visitor(Visitor(goal, &expanded)));
  } catch (const FoundGoal&) {
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- benchmarks

// Which pairs and which search: as routes run, the complete search alone.
enum Subset { AllPairs, DirectedReaches, FallbackRuns };
const char* kSubsetNames[] = {"all pairs", "directed reaches", "fallback runs"};

void runMap(benchmark::State& state, bool completeOnly) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const Subset subset = static_cast<Subset>(state.range(1));
  const Scene& s = scene(kind);
  const auto& pairs = subset == AllPairs          ? s.pairs
                      : subset == DirectedReaches ? s.directedPairs
                                                  : s.fallbackPairs;
  std::string label = std::string(kKindNames[kind]) + ", " + kSubsetNames[subset];
  if (pairs.empty()) {
    const char* why = subset == FallbackRuns ? ": the directed search reaches every goal here"
                                             : ": every pair here needs the fallback";
    state.SkipWithError((label + why).c_str());
    return;
  }
  AStarSearch search;
  uint64_t expanded = 0, routes = 0, fallbacks = 0;
  // Every iteration runs all pairs, so each search sees the same routes.
  for (auto _ : state) {
    for (const auto& [a, b] : pairs) {
      const RouteBounds all{0, 0, kSide, kSide};
      if (!(completeOnly ? search.findComplete(s.grid, a, b, all) : search.find(s.grid, a, b, all)))
        state.SkipWithError("route not found");
      expanded += search.expanded();
      fallbacks += search.usedFallback();
      ++routes;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(routes));
  state.counters["expanded/route"] = static_cast<double>(expanded) / static_cast<double>(routes);
  if (!completeOnly)
    state.counters["fallback/route"] = static_cast<double>(fallbacks) / static_cast<double>(routes);
  state.SetLabel(label);
}

void BM_Route_Map(benchmark::State& state) { runMap(state, false); }
void BM_Route_MapCompleteOnly(benchmark::State& state) { runMap(state, true); }

void BM_Route_BGL(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const Scene& s = scene(kind);
  const Graph& g = graph(kind);
  std::vector<Vertex> pred;
  std::vector<float> dist;
  uint64_t expanded = 0, routes = 0;
  for (auto _ : state) {
    for (const auto& [a, b] : s.pairs) {
      if (!bglRoute(g, a, b, expanded, pred, dist)) state.SkipWithError("route not found");
      ++routes;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(routes));
  state.counters["expanded/route"] = static_cast<double>(expanded) / static_cast<double>(routes);
  state.SetLabel(kKindNames[kind]);
}

// Set-up cost: a one-step route, so the search itself costs next to nothing.
SIntPos neighbourOf(const Scene& s, SIntPos a) {
  for (int dx = -1; dx <= 1; dx += 2) {
    if (!s.grid.isBlock(a.x + dx, a.y)) return {a.x + dx, a.y};
  }
  return {a.x, s.grid.isBlock(a.x, a.y + 1) ? a.y - 1 : a.y + 1};
}

void BM_Setup_Map_ReusedWorkspace(benchmark::State& state) {
  const Scene& s = scene(Random25);
  AStarSearch search;
  const SIntPos a = s.pairs[0].first, b = neighbourOf(s, a);
  for (auto _ : state) benchmark::DoNotOptimize(search.find(s.grid, a, b, {0, 0, kSide, kSide}));
}

void BM_Setup_Map_FreshWorkspace(benchmark::State& state) {
  const Scene& s = scene(Random25);
  const SIntPos a = s.pairs[0].first, b = neighbourOf(s, a);
  for (auto _ : state) {
    AStarSearch search;
    benchmark::DoNotOptimize(search.find(s.grid, a, b, {0, 0, kSide, kSide}));
  }
}

void BM_Setup_BGL_Search(benchmark::State& state) {
  const Scene& s = scene(Random25);
  const Graph& g = graph(Random25);
  const SIntPos a = s.pairs[0].first, b = neighbourOf(s, a);
  std::vector<Vertex> pred;
  std::vector<float> dist;
  uint64_t expanded = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bglRoute(g, a, b, expanded, pred, dist));
}

void BM_Setup_BGL_GraphBuild(benchmark::State& state) {
  const Scene& s = scene(Random25);
  for (auto _ : state) {
    std::unique_ptr<Graph> g = buildGraph(s.grid);
    benchmark::DoNotOptimize(g.get());
  }
}

}  // namespace

BENCHMARK(BM_Route_Map)
    ->ArgsProduct({benchmark::CreateDenseRange(0, KindCount - 1, 1), {AllPairs}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Route_MapCompleteOnly)
    ->ArgsProduct({benchmark::CreateDenseRange(0, KindCount - 1, 1), {AllPairs}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Route_Map)
    ->ArgsProduct({benchmark::CreateDenseRange(0, KindCount - 1, 1),
                   {DirectedReaches, FallbackRuns}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Route_MapCompleteOnly)
    ->ArgsProduct({benchmark::CreateDenseRange(0, KindCount - 1, 1),
                   {DirectedReaches, FallbackRuns}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Route_BGL)->DenseRange(0, KindCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Setup_Map_ReusedWorkspace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Setup_Map_FreshWorkspace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Setup_BGL_Search)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Setup_BGL_GraphBuild)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
