// Fuzzes every map file parser (grid, jump, description) on each input, and
// runs queries and a route search on any small grid that parses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "src/map/MapDescription.h"
#include "src/map/MapLog.h"
#include "src/map/MyMap.h"

using namespace rpgcore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    setMapLogSink([](int, const char*) {});
    return true;
  }();
  (void)quiet;
  // The map and jump markers are engine nodes; without frames their deletion
  // waits for the director, so each input ends with the deferred deletes.
  struct Purge {
    ~Purge() {
      if (engine::Director* d = engine::Director::peekInstance()) d->purgeDeferredDeletes();
    }
  } purge;
  std::string error;

  SMapFile description;
  if (parseMapDescription(data, size, description, error)) {
    for (const SMapTile& t : description.tiles) {
      if (description.index.at(t.name) < 0) __builtin_trap();
    }
  }

  std::vector<JumpEntry> jumps;
  MyMapJump layer;
  if (parseJumpFile(data, size, jumps, error)) layer.loadFromBuffer(data, size, "fuzz");

  MyMap map;
  if (!map.blockGrid().loadFromBuffer(data, size, 20, 20, "fuzz")) return 0;
  const MyMapBlock& g = map.blockGrid();
  // Bytes past the cells are ignored, never missing ones.
  if (static_cast<size_t>(g.width()) * g.height() + 4 > size) __builtin_trap();
  if (g.width() > 64 || g.height() > 64) return 0;
  // Corners to corners: the search must end, and any path must be legal.
  std::vector<MapVec2> route;
  const float w = static_cast<float>(g.width() * 20), h = static_cast<float>(g.height() * 20);
  map.getRoutePath({1, 1}, {w - 1, h - 1}, route);
  const std::vector<SIntPos>& path = map.lastRouteStats().cellPath;
  for (size_t i = 1; i < path.size(); ++i) {
    const SIntPos a = path[i - 1], b = path[i];
    if (g.isBlock(b.x, b.y)) __builtin_trap();
    if (a.x != b.x && a.y != b.y && (g.isBlock(a.x, b.y) || g.isBlock(b.x, a.y))) __builtin_trap();
  }
  map.findNonblock(g.width() / 2, g.height() / 2, 3, 64, 3);
  map.isBlockRect(0, 0, g.width(), g.height());
  MapVec2 target{w / 2, h / 2};
  map.getWalkEndPoint(target, 24, nullptr, {0, 0});
  return 0;
}
