// Map files on disk: a whole scene, a broken one, building footprints, and
// the `rpgcore map` command over them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/files/FileUtils.h"
#include "engine/image/Image.h"
#include "src/map/MapInspect.h"
#include "src/map/MapLog.h"
#include "src/map/MyMap.h"
#include "tests/support/RunCommand.h"

using namespace rpgcore;

namespace {

// Loads fixture scenes through MyMap, from disk and from an in-memory file source, and checks
// grids, layer ids, routes, building footprints and inspection results. The command tests then run
// over the same fixtures and check exit status, printed text and image pixels. Process-wide state
// is shared throughout: SceneDir sets and restores the map settings and log sink, while the
// in-memory test puts the file source back itself. Library tests need a live SceneDir before they
// load by bare scene name; command tests pass full path prefixes instead.
const std::string kFixtures = std::string(RPGCORE_SOURCE_DIR) + "/tests/fixtures/map/";

// A function-local static, so the plain function pointer given to setMapLogSink can reach it.
// Lines outlive a test, which is why SceneDir clears them on entry.
std::vector<std::string>& logged() {
  static std::vector<std::string> l;
  return l;
}
void sink(int, const char* line) { logged().push_back(line); }

// Points the map settings at the fixtures and captures error lines.
struct SceneDir {
  SceneDir() {
    // Copied before the path changes, so the destructor puts back what the previous test left.
    saved = mapSettings();
    mapSettings().mapResPath = kFixtures;
    logged().clear();
    savedLevel = g_nLogLevel;
    // Errors are level 2, so logged() being empty means that a load reported no error.
    g_nLogLevel = 2;
    setMapLogSink(sink);
  }
  // Also runs when a failed ASSERT returns early, so later tests don't inherit the fixture path or
  // the sink.
  ~SceneDir() {
    mapSettings() = saved;
    g_nLogLevel = savedLevel;
    setMapLogSink(nullptr);
  }
  MapSettings saved;
  int savedLevel;
};

using CommandRun = testsupport::CommandResult;
CommandRun runCommand(const std::string& args) { return testsupport::runRpgcore(args); }

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

TEST(MapFiles, LoadsAWholeSceneFromDisk) {
  SceneDir dir;
  MyMap map;
  ASSERT_TRUE(map.loadConfig("town"));
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(map.sceneName(), "town");  // the layer prefix
  EXPECT_EQ(map.mapWidth(), 800);
  EXPECT_EQ(map.mapHeight(), 600);
  EXPECT_FLOAT_EQ(map.depthFactorX(), 200.0f / 800);
  EXPECT_FLOAT_EQ(map.depthFactorY(), 800.0f / 600);
  // The top-right corner is the deepest point.
  EXPECT_FLOAT_EQ(map.calcPosZ(800, 600), 153600.0f);
  // At this corner the x term is 800 * 0.25 = 200 and the y term 600 * 800/600 = 800. calcPosZ
  // uses their sum, 1000 * 153.6; the inverted depth here equals the x term alone.
  EXPECT_FLOAT_EQ(map.calcPosZInvert(800, 600), 200.0f * 153.6f);
  EXPECT_EQ(map.blockGrid().width(), 40);
  EXPECT_TRUE(map.isBlock(20, 10));
  EXPECT_FALSE(map.isBlock(20, 15));  // a door
  EXPECT_EQ(map.getBlock(5, 5), 2);   // masked
  EXPECT_EQ(map.getJump(2, 2), 7);
  EXPECT_EQ(map.getJump(38, 27), 9);
  // The map id sits above the tile index (every map made in the process has its own).
  const LayerId mapBits = LayerId{map.mapId()} << kLayerIndexBits;
  // Row 1, column 1 of a 2 x 2 tile map: 1 * 2 + 1 = 3.
  EXPECT_EQ(map.createNewId("town0101.jpg"), mapBits + 3);
  EXPECT_EQ(map.getLayerNameById(map.createNewId(1)), "town0001.jpg");
  // Tile indices run from 0 to 3, so 4 has no name.
  EXPECT_EQ(map.getLayerNameById(map.createNewId(4)), "");
  // Index 1 exists, but the id bits belong to another map, so no name comes back.
  EXPECT_EQ(map.getLayerNameById((LayerId{map.mapId() + 1} << kLayerIndexBits) + 1), "");

  // Through the door and round the wall.
  std::vector<MapVec2> route;
  // Cells become pixel centres: (5, 20) is (110, 410) with 20-pixel cells.
  ASSERT_TRUE(map.getRoutePath(gridToPixel({5, 20}, 20), gridToPixel({30, 10}, 20), route));
  EXPECT_EQ(route.back(), gridToPixel({30, 10}, 20));
  // The closed room cannot be entered.
  route.clear();
  EXPECT_FALSE(map.getRoutePath(gridToPixel({5, 20}, 20), gridToPixel({32, 22}, 20), route));
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::Unreachable);
}

// Relative names resolve through the engine's file utilities, whose file
// source is where the packs plug in: a scene served from memory loads the
// same way as one on disk.
TEST(MapFiles, ScenesLoadThroughTheFileSource) {
  // Names match exactly, so the keys must equal mapResPath plus scene name plus extension.
  struct MemorySource : engine::FileSource {
    std::map<std::string, std::vector<unsigned char>> files;
    bool exists(const std::string& p) override { return files.count(p) != 0; }
    bool read(const std::string& p, std::vector<unsigned char>& out) override {
      auto it = files.find(p);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    }
  } source;
  auto load = [](const std::string& name) {
    std::ifstream in(kFixtures + name, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
  };
  for (const char* ext : {".map", ".mbk", ".mmk", ".mjp"}) {
    source.files[std::string("Assets/map/packed") + ext] = load(std::string("town") + ext);
  }
  engine::FileUtils* files = engine::FileUtils::getInstance();
  // The source is a local of this test, so it must be unset before the test returns.
  files->setFileSource(&source);
  files->purgeCachedEntries();
  SceneDir dir;
  mapSettings().mapResPath = "Assets/map/";
  const bool notify = files->isPopupNotify();
  // Set to false so that the check after the load can tell restoring the caller's value from
  // simply switching it on.
  files->setPopupNotify(false);
  MyMap map;
  // Only EXPECT is used from here on: an ASSERT would return early and skip the cleanup at the
  // end, leaving a pointer to a dead source.
  EXPECT_TRUE(map.loadConfig("packed"));
  EXPECT_EQ(map.blockGrid().width(), 40);
  EXPECT_EQ(map.getJump(38, 27), 9);
  EXPECT_FALSE(files->isPopupNotify());  // restored after the load
  // A short grid served the same way fails like one on disk.
  source.files["Assets/map/packed.mbk"].resize(50);
  files->purgeCachedEntries();
  // 50 bytes are a 4-byte header and 46 cells, where 40 x 30 = 1200 are needed.
  EXPECT_FALSE(map.loadConfig("packed"));
  EXPECT_FALSE(map.blockGrid().isLoaded());
  files->setPopupNotify(notify);
  files->setFileSource(nullptr);
  files->purgeCachedEntries();
}

TEST(MapFiles, BrokenAndMissingScenesFailAndLeaveTheMapEmpty) {
  SceneDir dir;
  MyMap map;
  EXPECT_FALSE(map.loadConfig("nowhere"));
  // A good scene is loaded first so that the failed load has something to clear.
  ASSERT_TRUE(map.loadConfig("town"));
  logged().clear();
  EXPECT_FALSE(map.loadConfig("broken"));
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_TRUE(has(logged()[0], "[ERROR]:grid file ")) << logged()[0];
  EXPECT_TRUE(has(logged()[0], "broken.mbk: holds 100 cell bytes, needs 1200")) << logged()[0];
  // Nothing of the earlier scene survives, and queries give neutral answers.
  EXPECT_FALSE(map.blockGrid().isLoaded());
  EXPECT_FALSE(map.isBlock(20, 10));
  EXPECT_EQ(map.getJump(2, 2), -1);
  std::vector<MapVec2> route;
  EXPECT_FALSE(map.getRoutePath({10, 10}, {300, 300}, route));
  // NoGrid keeps a map without data apart from a target that is merely Unreachable.
  EXPECT_EQ(map.lastRouteStats().status, RouteStatus::NoGrid);
}

TEST(MapFiles, BuildingFootprintsAddAndRemoveOccupants) {
  SceneDir dir;
  MyMap map;
  ASSERT_TRUE(map.loadConfig("town"));
  const std::string house = kFixtures + "house";
  // The result counts the cells applied: (2, 2), (3, 2) and (2, 3).
  EXPECT_EQ(map.addBuilding(house, 2, 2), 3);
  EXPECT_TRUE(map.isBlock(2, 2));
  EXPECT_TRUE(map.isBlock(3, 2));
  EXPECT_TRUE(map.isBlock(2, 3));
  EXPECT_FALSE(map.isBlock(3, 3));  // a zero footprint byte
  // The cell is both blocked and masked; blocked wins, as 2 is given only for a mask without a
  // block.
  EXPECT_EQ(map.getBlock(3, 2), 1);
  EXPECT_TRUE(map.isMask(2, 2));
  EXPECT_TRUE(map.isMask(3, 2));  // -1 is a non-zero footprint byte
  EXPECT_FALSE(map.isMask(4, 2));
  EXPECT_EQ(map.addBuilding(house, 38, 28), 3);  // partly outside: clipped
  EXPECT_EQ(map.removeBuilding(house, 2, 2), 3);
  EXPECT_FALSE(map.isBlock(2, 2));
  EXPECT_FALSE(map.isMask(3, 2));
  EXPECT_EQ(map.addBuilding(kFixtures + "nothing", 2, 2), 0);
  MyMap empty;
  EXPECT_EQ(empty.addBuilding(house, 2, 2), 0);  // no grids to apply to
}

TEST(MapFiles, InspectionFindsTheClosedRoom) {
  SceneDir dir;
  MyMap map;
  ASSERT_TRUE(map.loadConfig("town"));
  MapInfo info = inspectMap(map);
  EXPECT_EQ(info.freeRegions, 2);
  // The 16 cells are the closed room; the rest of the free cells form one region.
  EXPECT_EQ(info.largestRegion, info.freeCells - 16);
  EXPECT_EQ(info.jumpMarkers, 3);
  EXPECT_EQ(info.jumpIds, 2);
  ASSERT_EQ(info.problems.size(), 1u);
  EXPECT_TRUE(has(info.problems[0], "1 free regions (16 cells) cannot be reached"));
}

TEST(MapCommand, InfoRouteAndRender) {
  const std::string town = kFixtures + "town";
  CommandRun info = runCommand("map info " + town);
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_TRUE(has(info.out, "800 x 600 pixels, 2 x 2 tiles")) << info.out;
  EXPECT_TRUE(has(info.out, "problem     1 free regions")) << info.out;

  CommandRun broken = runCommand("map info " + kFixtures + "broken");
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(has(broken.out, "holds 100 cell bytes")) << broken.out;

  CommandRun route = runCommand("map route " + town + " 5 20 30 10 --cells");
  EXPECT_EQ(route.status, 0) << route.out;
  EXPECT_TRUE(has(route.out, "result      found")) << route.out;
  EXPECT_TRUE(has(route.out, "expanded    ")) << route.out;
  EXPECT_TRUE(has(route.out, "(cell 30 10)")) << route.out;

  CommandRun none = runCommand("map route " + town + " 5 20 32 22 --cells");
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(has(none.out, "result      unreachable")) << none.out;

  const std::string png = std::string(RPGCORE_BINARY_DIR) + "/tests/map_town.png";
  // Removes an image left by an earlier run, which could otherwise hide a render that wrote
  // nothing.
  std::remove(png.c_str());
  CommandRun render =
      runCommand("map render " + town + " " + png + " --cells --route 5 20 30 10 --scale 3");
  ASSERT_EQ(render.status, 0) << render.out;
  engine::Image image;
  ASSERT_TRUE(image.initWithFile(png));
  // 40 x 30 cells at scale 3. The offsets in pixel() rely on this width, hence ASSERT.
  ASSERT_EQ(image.getWidth(), 120);
  ASSERT_EQ(image.getHeight(), 90);
  // Cell (20, 10) gives row (29 - 10) * 3 + 1 = 58 and column 61, at 4 bytes a pixel; the fourth
  // byte is ignored.
  auto pixel = [&](int cx, int cy) {  // centre of a cell, top row = highest y
    const unsigned char* p =
        image.getData() + ((static_cast<size_t>((29 - cy) * 3 + 1) * 120) + cx * 3 + 1) * 4;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(20, 10), (std::vector<int>{40, 40, 48}));     // wall
  EXPECT_EQ(pixel(15, 25), (std::vector<int>{236, 236, 228}));  // floor
  std::remove(png.c_str());

  // Status 2 means bad arguments: missing or extra ones, a non-number, a zero scale, an unknown
  // option.
  for (const char* bad :
       {"map", "map fly x", "map route ", "map route a 1 2 3", "map info a b",
        "map route x 1 2 3 four", "map render a b --scale 0", "map info a --what"}) {
    EXPECT_EQ(runCommand(bad).status, 2) << bad;
  }
  // Well-formed arguments with a scene that can't be loaded give 1, not 2.
  EXPECT_EQ(runCommand("map route /nonexistent/x 1 2 3 4").status, 1);
  EXPECT_EQ(runCommand("map --help").status, 0);
}
