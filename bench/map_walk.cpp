// The hero walking across a 40 x 40-tile map (10,240 pixels a side) corner
// to corner while its ground streams in and out around the view, beside the
// same walk over a map whose tiles are all loaded before it starts, in the
// same run.
//
// Each walk runs headless on Mesa's GL ES 2.0 as the game runs it: the map
// scene entered through the scene manager, the first tiles loaded in stages,
// then the hero's walk played frame by frame at 60 frames a second of wall
// time (the loader thread decodes while the frame loop waits for the next
// tick, as on a phone). What is measured of a frame is the director's frame
// but its clear and swap (the map is not drawn): the walk's step and the
// map's scroll, the tiles coming into view requested and those leaving it
// dropped (and deleted at the frame's end), the finished textures made and
// placed. The figure is the frame thread's CPU time of the worst frame; the
// mean, the 99th percentile and the worst wall time of that part are beside
// it.
// The peer loads every tile the walk's view comes near (the view and one
// tile around it, all along the route) synchronously first, so its tile
// requests find their textures in the cache and no frame makes one.
//
// The map is written to a temporary folder: one generated 256 x 256 picture
// linked under each of the 1,600 tile names.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/base/Scheduler.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/image/Image.h"
#include "engine/scene/Scene.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/GLContext.h"
#include "host/desktop/HostProcess.h"
#include "src/map/MapRoleNode.h"
#include "src/map/MapTerrain.h"
#include "src/map/MapTilesManager.h"
#include "src/map/MyMap.h"
#include "src/map/MyMapScene.h"
#include "src/map/RoleDelegate.h"

using namespace rpgcore;
namespace fs = std::filesystem;

namespace {

constexpr int kTiles = 40, kTile = 256, kSide = kTiles * kTile, kUnit = 20;
constexpr int kViewW = 960, kViewH = 640;
constexpr float kSpeed = 4;  // 640 pixels a second
const MapVec2 kStart{300, 300}, kGoal{kSide - 300.f, kSide - 300.f};

std::string tileName(int row, int column) {
  char name[32];
  std::snprintf(name, sizeof name, "walk%02d%02d.png", row, column);
  return name;
}

// The scene "walk" in a folder of its own: the description, open grids of
// 512 x 512 cells and the tile pictures.
struct MapFolder {
  std::string dir;

  bool make() {
    dir = (fs::temp_directory_path() / ("rpgcore_bench_walk_" + std::to_string(getpid()))).string();
    std::error_code ec;
    fs::create_directories(dir + "/tiles", ec);
    if (ec) return false;
    std::ofstream map(dir + "/walk.map");
    map << kSide << " " << kSide << "\n";
    for (int r = 0; r < kTiles; ++r)
      for (int c = 0; c < kTiles; ++c)
        map << c * kTile + kTile / 2 << " " << kSide - r * kTile - kTile / 2 << " 0 "
            << tileName(r, c) << "\n";
    map.close();
    const int cells = kSide / kUnit;
    std::string grid(4 + static_cast<size_t>(cells) * cells, '\0');
    grid[0] = grid[2] = static_cast<char>(cells & 0xff);
    grid[1] = grid[3] = static_cast<char>(cells >> 8);
    for (const char* ext : {".mbk", ".mmk"}) std::ofstream(dir + "/walk" + ext) << grid;
    // Grass with a pattern, so the decoder has something to do.
    std::vector<unsigned char> px(static_cast<size_t>(kTile) * kTile * 4);
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        unsigned char* p = &px[(static_cast<size_t>(y) * kTile + x) * 4];
        const unsigned v =
            (static_cast<unsigned>(x * 7 + y * 13) ^ static_cast<unsigned>(x * y)) & 31;
        p[0] = static_cast<unsigned char>(80 + v);
        p[1] = static_cast<unsigned char>(140 + v);
        p[2] = static_cast<unsigned char>(60 + v / 2);
        p[3] = 255;
      }
    engine::Image image;
    const std::string first = dir + "/tiles/" + tileName(0, 0);
    if (!image.initWithRawData(px.data(), kTile, kTile) || !image.saveToPNG(first, false))
      return false;
    for (int r = 0; r < kTiles; ++r)
      for (int c = 0; c < kTiles; ++c) {
        if (r == 0 && c == 0) continue;
        const std::string to = dir + "/tiles/" + tileName(r, c);
        fs::create_hard_link(first, to, ec);
        if (ec) fs::copy_file(first, to, ec);
        if (ec) return false;
      }
    return true;
  }
  ~MapFolder() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// The frame thread's CPU time and the wall time, in seconds.
struct Stamp {
  double cpu = 0, wall = 0;
  static Stamp now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    const auto w = std::chrono::steady_clock::now().time_since_epoch();
    return {static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9,
            std::chrono::duration<double>(w).count()};
  }
};

// The tiles within one tile of the view anywhere along the straight walk.
std::set<std::string> tilesNearTheWalk(const MyMap& map) {
  std::set<std::string> names;
  const float length = std::hypot(kGoal.x - kStart.x, kGoal.y - kStart.y);
  for (float d = 0; d <= length + 8; d += 8) {
    const float k = std::min(1.f, d / length);
    const MapVec2 hero{kStart.x + (kGoal.x - kStart.x) * k, kStart.y + (kGoal.y - kStart.y) * k};
    const MapVec2 at = map.calcCentredPosition(hero);
    const int left = static_cast<int>(-at.x) - kTile, bottom = static_cast<int>(-at.y) - kTile;
    const int right = left + kViewW + 2 * kTile, top = bottom + kViewH + 2 * kTile;
    for (int c = std::max(0, left / kTile); c <= std::min(kTiles - 1, right / kTile); ++c)
      for (int yRow = std::max(0, bottom / kTile); yRow <= std::min(kTiles - 1, top / kTile);
           ++yRow)
        names.insert(tileName(kTiles - 1 - yRow, c));
  }
  return names;
}

// Tiles the view shows a piece of (more than 0 pixels on both axes) that
// have no sprite.
int holesInView(const MapTerrain& terrain) {
  int n = 0;
  for (const MapTerrain::Tile& t : terrain.tiles()) {
    const bool shown = (t.horizontal & kTileOverlaps) && (t.horizontal & ~kTileOverlaps) > 0 &&
                       (t.vertical & kTileOverlaps) && (t.vertical & ~kTileOverlaps) > 0;
    n += shown && !(t.sprite && t.sprite->getParent() == &terrain);
  }
  return n;
}

struct Walk {
  std::vector<double> cpu, wall;  // seconds, one per frame
  // Of each frame: the CPU time of the texture cache's completions (the
  // texture made from the decoded picture, the tile placed) and their count.
  std::vector<double> completionCpu;
  std::vector<int> completions;
  uint64_t requests = 0;    // tile requests made during the walk
  size_t texturesMade = 0;  // textures the walk's frames added to the cache
  size_t preloaded = 0;
  int mostPlaced = 0;
  // Frames in which the view showed a piece of a tile that had no sprite
  // yet (bare ground), and those pieces summed over the walk.
  int framesWithHoles = 0, holes = 0;
  std::string error;
};

// The headless view, its swap timed so that it can be left out.
struct WalkView : engine::GLView {
  std::unique_ptr<host::HeadlessGLContext> ctx;
  Stamp swapped;
  bool isOpenGLReady() override { return ctx != nullptr; }
  void swapBuffers() override {
    if (ctx) ctx->swapBuffers();
    swapped = Stamp::now();
  }
  void end() override { ctx.reset(); }
};

Walk walkAcross(const std::string& dir, bool preload) {
  Walk out;
  auto ctx = host::HeadlessGLContext::create(kViewW, kViewH);
  if (!ctx) {
    out.error = "no headless GL ES 2.0";
    return out;
  }
  auto* view = new WalkView();
  view->ctx = std::move(ctx);
  view->setFrameSize(kViewW, kViewH);
  view->setDesignResolutionSize(kViewW, kViewH, engine::ResolutionPolicy::EXACT_FIT);
  engine::Director* director = engine::Director::getInstance();
  director->setOpenGLView(view);
  director->setFixedDeltaTime(1.0f / 60);
  engine::Scene* scene = engine::Scene::create();
  director->runWithScene(scene);
  engine::TextureCache* cache = engine::TextureCache::getInstance();
  // The completions reach the frame as they do by default, timed.
  double completionCpu = 0;
  int completions = 0;
  engine::Scheduler* scheduler = director->getScheduler();
  cache->setFramePoster([scheduler, &completionCpu, &completions](std::function<void()> fn) {
    scheduler->runOnFrameThread([fn = std::move(fn), &completionCpu, &completions] {
      const double c0 = Stamp::now().cpu;
      fn();
      completionCpu += Stamp::now().cpu - c0;
      ++completions;
    });
  });

  MyMapSceneManager* manager = MyMapSceneManager::sharedManager();
  manager->setMapResPath(dir + "/", dir + "/tiles/");
  MapRoleNode* hero = MapRoleNode::create();
  hero->setRolePosition(kStart);
  MyMap* map = nullptr;
  if (!manager->enterScene(scene, "walk", hero)) {
    out.error = "the map did not load";
  } else {
    map = manager->getCurrentMap();
    map->addChild(hero, 0);
    // The first tiles, in stages, on drawn frames as the game loads them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (map->loadStatus() != 3 && std::chrono::steady_clock::now() < end) {
      director->mainLoop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (map->loadStatus() != 3) out.error = "the first tiles did not load";
  }
  if (out.error.empty() && preload) {
    for (const std::string& name : tilesNearTheWalk(*map)) {
      if (!cache->addImage(dir + "/tiles/" + name)) {
        out.error = "tile " + name + " did not load";
        break;
      }
      ++out.preloaded;
    }
  }
  MapVec2 target = kGoal;
  if (out.error.empty() && !map->walkTo(hero, target, kSpeed, nullptr, 0, true, 0))
    out.error = "no walk";

  if (out.error.empty()) {
    scene->setVisible(false);  // the frames' work without drawing
    const uint64_t requests = MapTilesManager::sharedManager()->requestCount();
    const size_t textures = cache->getTextureCount();
    // The frame's own clear and swap are left out: from the frame's start to
    // the end of its update, and from its swap to its end (where the tiles
    // dropped are deleted).
    Stamp start, updated, end;
    engine::EventDispatcher* events = director->getEventDispatcher();
    auto* afterUpdate =
        events->addCustomEventListener(engine::Director::EVENT_AFTER_UPDATE,
                                       [&](engine::EventCustom*) { updated = Stamp::now(); });
    const auto tick = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    while (map->isWalking(hero) && out.cpu.size() < 60 * 60) {
      next += tick;
      std::this_thread::sleep_until(next);
      completionCpu = 0;
      completions = 0;
      start = Stamp::now();
      director->mainLoop();
      end = Stamp::now();
      const Stamp& drawn = view->swapped;
      out.cpu.push_back(updated.cpu - start.cpu + end.cpu - drawn.cpu);
      out.wall.push_back(updated.wall - start.wall + end.wall - drawn.wall);
      out.completionCpu.push_back(completionCpu);
      out.completions.push_back(completions);
      out.mostPlaced = std::max(out.mostPlaced, map->terrainNode()->placedCount());
      const int bare = holesInView(*map->terrainNode());
      out.framesWithHoles += bare > 0;
      out.holes += bare;
    }
    events->removeEventListener(afterUpdate);
    out.requests = MapTilesManager::sharedManager()->requestCount() - requests;
    out.texturesMade = cache->getTextureCount() - textures;
    if (map->isWalking(hero)) out.error = "the walk did not end";
    const MapVec2 at = hero->rolePosition();
    if (std::abs(at.x - target.x) > 1 || std::abs(at.y - target.y) > 1)
      out.error = "the hero did not arrive";
  }

  if (MyMapSceneManager::hasInstance()) MyMapSceneManager::purgeInstance();
  MapTilesManager::destroyInstance();
  engine::Director::destroyInstance();
  engine::TextureCache::destroyInstance();
  view->release();
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_MapWalk(benchmark::State& state) {
  const bool preload = state.range(0) != 0;
  MapFolder folder;
  if (!folder.make()) {
    state.SkipWithError("cannot write the map");
    return;
  }
  Walk w;
  for (auto _ : state) {
    w = walkAcross(folder.dir, preload);
    if (!w.error.empty()) {
      state.SkipWithError(w.error.c_str());
      return;
    }
    state.SetIterationTime(*std::max_element(w.cpu.begin(), w.cpu.end()));
  }
  double sum = 0;
  for (double c : w.cpu) sum += c;
  state.counters["frames"] = static_cast<double>(w.cpu.size());
  state.counters["mean_cpu_ms"] = 1e3 * sum / static_cast<double>(w.cpu.size());
  state.counters["p99_cpu_ms"] = 1e3 * percentile(w.cpu, 0.99);
  state.counters["worst_wall_ms"] = 1e3 * *std::max_element(w.wall.begin(), w.wall.end());
  const size_t worst =
      static_cast<size_t>(std::max_element(w.cpu.begin(), w.cpu.end()) - w.cpu.begin());
  state.counters["worst_completions"] = w.completions[worst];
  state.counters["worst_completion_ms"] = 1e3 * w.completionCpu[worst];
  state.counters["tile_requests"] = static_cast<double>(w.requests);
  state.counters["textures_made"] = static_cast<double>(w.texturesMade);
  state.counters["tiles_placed_max"] = w.mostPlaced;
  state.counters["frames_with_holes"] = w.framesWithHoles;
  state.counters["holes"] = w.holes;
  state.counters["preloaded"] = static_cast<double>(w.preloaded);
}
// One walk each (about 21 seconds of frames); the reported time is the
// worst frame's CPU time.
BENCHMARK(BM_MapWalk)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("all_loaded")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  host::keepFrameMemory();  // as the desktop host sets it up
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
