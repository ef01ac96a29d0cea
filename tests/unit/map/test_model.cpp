// The map model: grid files, occupant counts, queries, jump points, free-cell
// searches, directions, depth and the map log.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "src/map/MapDescription.h"
#include "src/map/MapDirection.h"
#include "src/map/MapLog.h"
#include "src/map/MyMap.h"
#include "tests/unit/map/AsciiGrid.h"

using namespace rpgcore;
using maptest::gridFileBytes;
using maptest::loadBlocks;

namespace {

// Collects map log lines; restores the threshold and sink afterwards.
struct LogCapture {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void sink(int level, const char* line) { lines().push_back(std::to_string(level) + line); }
  explicit LogCapture(int threshold = 1) : saved_(g_nLogLevel) {
    lines().clear();
    g_nLogLevel = threshold;
    setMapLogSink(sink);
  }
  ~LogCapture() {
    g_nLogLevel = saved_;
    setMapLogSink(nullptr);
  }
  int saved_;
};

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

// ------------------------------------------------------------- grid files

TEST(GridFile, ThreeByTwoFileGivesItsSizeAndFreeNegativeCells) {
  const uint8_t file[] = {3, 0, 2, 0, 0x01, 0xFF, 0x00, 0x00, 0x05, 0x80};
  MyMapBlock g;
  ASSERT_TRUE(g.loadFromBuffer(file, sizeof file, 20, 20, "t"));
  EXPECT_EQ(g.width(), 3);
  EXPECT_EQ(g.height(), 2);
  EXPECT_TRUE(g.isBlock(0, 0));
  EXPECT_FALSE(g.isBlock(1, 0));  // -1 is free
  EXPECT_FALSE(g.isBlock(2, 0));
  EXPECT_TRUE(g.isBlock(1, 1));
  EXPECT_FALSE(g.isBlock(2, 1));  // -128 is free
  // Loaded values are kept: -1 plus one occupant is 0, still free; a second
  // one occupies the cell, and removing it frees the cell again.
  EXPECT_EQ(g.value(1, 0), -1);
  EXPECT_EQ(g.value(2, 1), -128);
  g.add(1, 0);
  EXPECT_EQ(g.value(1, 0), 0);
  EXPECT_FALSE(g.isBlock(1, 0));
  // (0, 1) sees 5 outside cells, (0, 0) and (1, 1): n = 7, and 8 once (1, 0) fills.
  EXPECT_EQ(g.getBlockWeight(0, 1), 196.0f);
  g.add(1, 0);
  EXPECT_TRUE(g.isBlock(1, 0));
  EXPECT_EQ(g.getBlockWeight(0, 1), 256.0f);
  g.remove(1, 0);
  EXPECT_FALSE(g.isBlock(1, 0));
  // Removal never takes a cell below 0, and leaves a negative one alone.
  g.remove(1, 0);
  EXPECT_EQ(g.value(1, 0), 0);
  g.remove(2, 1);
  EXPECT_EQ(g.value(2, 1), -128);
  g.add(2, 1);
  EXPECT_EQ(g.value(2, 1), -127);
  EXPECT_FALSE(g.isBlock(2, 1));
}

TEST(GridFile, BytesPastTheCellsAreIgnored) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"one byte of padding", {2, 0, 1, 0, 1, 0, 9}},
      {"a padded block", {2, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"a second grid behind", {2, 0, 1, 0, 1, 0, 2, 0, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    LogCapture log(2);
    MyMapBlock g;
    ASSERT_TRUE(g.loadFromBuffer(c.file.data(), c.file.size(), 20, 20, "padded")) << c.what;
    EXPECT_EQ(g.width(), 2) << c.what;
    EXPECT_EQ(g.height(), 1) << c.what;
    EXPECT_EQ(g.cells(), (std::vector<int8_t>{1, 0})) << c.what;
    EXPECT_TRUE(LogCapture::lines().empty()) << c.what;
  }
}

TEST(GridFile, BadFilesFailWithAnErrorLineAndLeaveTheGridEmpty) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"empty", {}},
      {"short header", {3, 0, 2}},
      {"short cells", {3, 0, 2, 0, 1, 1, 1, 1, 1}},
      {"zero width", {0, 0, 2, 0}},
      {"zero height", {2, 0, 0, 0}},
      // 65535 x 65535 passes the int range; must fail before any allocation.
      {"huge header", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    LogCapture log(2);
    MyMapBlock g;
    const uint8_t ok[] = {1, 0, 1, 0, 1};
    ASSERT_TRUE(g.loadFromBuffer(ok, sizeof ok, 20, 20, "ok"));
    EXPECT_FALSE(g.loadFromBuffer(c.file.data(), c.file.size(), 20, 20, "bad")) << c.what;
    EXPECT_FALSE(g.isLoaded()) << c.what;
    ASSERT_EQ(LogCapture::lines().size(), 1u) << c.what;
    EXPECT_EQ(LogCapture::lines()[0].rfind("2[ERROR]:grid file bad: ", 0), 0u)
        << LogCapture::lines()[0];
  }
}

TEST(GridFile, OccupantCountsNeverWrapAndNeverGoNegative) {
  MyMap map;
  loadBlocks(map, {"..", ".."});
  map.addBlock(0, 0);
  map.addBlock(0, 0);
  map.removeBlock(0, 0);
  EXPECT_TRUE(map.isBlock(0, 0));
  map.removeBlock(0, 0);
  EXPECT_FALSE(map.isBlock(0, 0));
  map.removeBlock(0, 0);  // stays at 0
  map.addBlock(0, 0);
  EXPECT_TRUE(map.isBlock(0, 0));
  // 300 occupants saturate instead of wrapping a signed byte into "free".
  for (int i = 0; i < 300; ++i) map.addBlock(1, 1);
  EXPECT_TRUE(map.isBlock(1, 1));
  EXPECT_EQ(map.blockGrid().value(1, 1), 127);
  // Out-of-range edits are ignored.
  map.addBlock(-1, 0);
  map.addBlock(2, 0);
  map.removeBlock(5, 5);
  EXPECT_EQ(map.blockGrid().cells().size(), 4u);
}

// ------------------------------------------------------------ grid queries

TEST(GridQueries, EdgesAndRectangles) {
  MyMap map;
  EXPECT_FALSE(map.isBlock(0, 0));  // no grid: not blocked
  EXPECT_FALSE(map.isBlockRect(0, 0, 1, 1));
  EXPECT_EQ(map.getBlock(0, 0), 0);
  loadBlocks(map, {"....", ".#..", "...."});
  map.maskGrid().assign(maptest::parseAscii({"#...", "....", "...."}).grid, 20, 20);
  EXPECT_TRUE(map.isBlock(-1, 0));
  EXPECT_TRUE(map.isBlock(4, 0));
  EXPECT_TRUE(map.isBlock(0, 3));
  EXPECT_TRUE(map.isBlock(1, 1));
  EXPECT_FALSE(map.isBlock(0, 0));
  EXPECT_EQ(map.getBlock(1, 1), 1);
  EXPECT_EQ(map.getBlock(0, 2), 2);
  EXPECT_EQ(map.getBlock(3, 0), 0);
  EXPECT_EQ(map.getBlock(-1, 0), 0);

  struct Case {
    int x, y, w, h;
    bool blocked;
  } cases[] = {
      {0, 0, 4, 1, true},  // x + w reaches the width
      {2, 0, 1, 1, false}, {0, 0, 1, 1, false}, {1, 1, 1, 1, true},
      {0, 0, 2, 2, true},  {2, 0, 1, 2, false}, {3, 0, 1, 1, true},  // the last column answers true
      {-1, 0, 1, 1, true}, {0, 2, 1, 1, true},  {0, 0, 0x7FFFFFFF, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.isBlockRect(c.x, c.y, c.w, c.h), c.blocked)
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

TEST(GridQueries, BlockWeightCountsOutsideNeighboursAsOccupied) {
  MyMap map;
  loadBlocks(map, {".....", ".#...", ".....", "....."});
  EXPECT_EQ(map.getBlockWeight(0, 0), 100.0f);  // 5 outside neighbours
  EXPECT_EQ(map.getBlockWeight(0, 3), 144.0f);  // 5 outside + the block
  EXPECT_EQ(map.getBlockWeight(3, 1), 0.0f);
  EXPECT_EQ(map.getBlockWeight(2, 1), 4.0f);  // the block at (1, 2)
}

TEST(GridQueries, FindNonblockSearchesInStepsAndEnds) {
  MyMap map;
  std::vector<std::string> rows(10, std::string(10, '#'));
  rows[9 - 2][8] = '.';  // (8, 2) free
  loadBlocks(map, rows);
  EXPECT_EQ(map.findNonblock(2, 2, 7, 64, 3), (SIntPos{8, 2}));  // 2 steps of 3 to the right
  EXPECT_EQ(map.findNonblock(2, 2, 7, 5, 3), (SIntPos{-1, -1}));
  EXPECT_EQ(map.findNonblock(8, 2, 0, 64, 3), (SIntPos{8, 2}));  // already free
  // A jump marker makes a cell not free.
  map.addJump(8, 2, 1, 1, 4);
  EXPECT_EQ(map.findNonblock(2, 2, 7, 64, 3), (SIntPos{-1, -1}));
  // Steps of 0 or less end instead of looping forever.
  LogCapture log(2);
  EXPECT_EQ(map.findNonblock(2, 2, 7, 64, 0), (SIntPos{-1, -1}));
  EXPECT_EQ(map.findNonblock(2, 2, 7, 64, -3), (SIntPos{-1, -1}));
  EXPECT_EQ(LogCapture::lines().size(), 2u);
}

TEST(GridQueries, FindNonblockAgreesWithTheStraightLoop) {
  std::mt19937 r(11);
  for (int round = 0; round < 400; ++round) {
    MyMap map;
    std::vector<std::string> rows(10, std::string(12, '.'));
    for (auto& row : rows) {
      for (char& c : row) c = r() % 100 < 70 ? '#' : '.';
    }
    loadBlocks(map, rows);
    if (round % 3 == 0)
      map.addJump(static_cast<int>(r() % 12), static_cast<int>(r() % 10), 3, 2, 1);
    const int x = static_cast<int>(r() % 50) - 20, y = static_cast<int>(r() % 50) - 20;
    const int dir = static_cast<int>(r() % 9), step = 1 + static_cast<int>(r() % 4),
              maxDist = static_cast<int>(r() % 40);
    SIntPos expect{-1, -1};
    auto isFree = [&](int cx, int cy) { return !map.isBlock(cx, cy) && map.getJump(cx, cy) < 0; };
    if (isFree(x, y)) {
      expect = {x, y};
    } else {
      for (int d = step; d <= maxDist && expect.x == -1 && expect.y == -1; d += step) {
        for (int k : Dir2RouteScope(dir)) {
          SIntPos s = GetRouteDelta(k);
          if (isFree(x + d * s.x, y + d * s.y)) {
            expect = {x + d * s.x, y + d * s.y};
            break;
          }
        }
      }
    }
    EXPECT_EQ(map.findNonblock(x, y, dir, maxDist, step), expect) << "round " << round;
  }
}

TEST(GridQueries, HostileArgumentsEndAndStayInRange) {
  EXPECT_EQ(truncToInt(-2.9f), -2);
  EXPECT_EQ(truncToInt(1e30f), INT_MAX);
  EXPECT_EQ(truncToInt(-1e30f), INT_MIN);
  EXPECT_EQ(truncToInt(std::nanf("")), INT_MIN);
  MyMap map;
  std::vector<std::string> rows(8, std::string(8, '#'));
  loadBlocks(map, rows);
  // Nothing is free: a huge maximum distance ends as quickly as a small one.
  EXPECT_EQ(map.findNonblock(3, 3, 0, 0x7FFFFFFF, 1), (SIntPos{-1, -1}));
  EXPECT_EQ(map.findNonblock(0x7FFFFFF0, -0x7FFFFFF0, 0, 0x7FFFFFFF, 1), (SIntPos{-1, -1}));
  // Jump rectangles are clipped to the grid, and need one.
  map.addJump(-5, -5, 0x7FFFFFFF, 0x7FFFFFFF, 3);
  EXPECT_EQ(map.jumpLayer().size(), 64u);
  MyMap bare;
  bare.addJump(0, 0, 2, 2, 1);
  EXPECT_EQ(bare.jumpLayer().size(), 0u);
  // Huge or NaN pixel positions are outside every grid.
  std::vector<MapVec2> route;
  EXPECT_FALSE(map.getRoutePath({std::nanf(""), 0}, {10, 10}, route));
  EXPECT_FALSE(map.getRoutePath({1e30f, 1e30f}, {10, 10}, route));
  MapVec2 t{1e30f, -1e30f};
  EXPECT_FALSE(map.getWalkEndPoint(t, {0, 0}));
  EXPECT_FALSE(map._canOptimizePath({10, 10}, {1e30f, 10}));
  // A follower out of all reach: the search round the target is capped.
  EXPECT_EQ(map.getTeamEndPoint(false, {10, 10}, {1e30f, 10}, 1e15f), (MapVec2{10, 10}));
}

// ------------------------------------------------------------- jump layer

TEST(JumpFile, CountTriplesAndTheFinalSeparator) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::vector<int>> entries;  // id, x, y
  } cases[] = {
      {"two lines ended", "2\n5 10 3\n6 11 3\n", {{5, 10, 3}, {6, 11, 3}}},
      {"no final separator drops the last number", "2\n5 10 3\n6 11 3", {{5, 10, 3}}},
      {"count smaller than triples", "1 5 10 3 6 11 3 ", {{5, 10, 3}}},
      {"count larger than triples", "9 5 10 3 ", {{5, 10, 3}}},
      {"negative count", "-1 5 10 3 ", {}},
      {"NUL and CR separate",
       std::string("1\r\n7\0"
                   "1 2\0",
                   10),
       {{7, 1, 2}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<JumpEntry> out;
    std::string error;
    auto b = bytes(c.text);
    ASSERT_TRUE(parseJumpFile(b.data(), b.size(), out, error)) << c.what << ": " << error;
    ASSERT_EQ(out.size(), c.entries.size()) << c.what;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ((std::vector<int>{out[i].id, out[i].x, out[i].y}), c.entries[i]) << c.what;
    }
  }
  for (const char* bad : {"2 x 1 1 ", "1 5\t10 3 ", "99999999999 1 1 1 ", "1 2 3 4abc "}) {
    std::vector<JumpEntry> out;
    std::string error;
    auto b = bytes(bad);
    EXPECT_FALSE(parseJumpFile(b.data(), b.size(), out, error)) << bad;
    EXPECT_TRUE(out.empty());
  }
}

TEST(JumpFile, EditsRemoveRulesAndSaveRoundTrip) {
  MyMap map;
  loadBlocks(map, std::vector<std::string>(20, std::string(20, '.')));
  auto b = bytes("2\n5 10 3\n6 11 3\n");
  ASSERT_TRUE(map.jumpLayer().loadFromBuffer(b.data(), b.size(), "t"));
  EXPECT_EQ(map.getJump(10, 3), 5);
  EXPECT_EQ(map.getJump(11, 3), 6);
  EXPECT_EQ(map.getJump(12, 3), -1);
  EXPECT_EQ(map.removeJump(10, 3, 6), 5);  // id differs: kept
  EXPECT_EQ(map.getJump(10, 3), 5);
  EXPECT_EQ(map.removeJump(10, 3, -1), 0);
  EXPECT_EQ(map.getJump(10, 3), -1);
  EXPECT_EQ(map.removeJump(10, 3, -1), 0);  // none there
  map.addJump(1, 1, 2, 2, 9);
  map.addJump(2, 2, 1, 1, 8);  // existing marker changes its id
  EXPECT_EQ(map.jumpLayer().size(), 5u);
  EXPECT_EQ(map.getJump(2, 2), 8);
  map.removeJumpID(9);
  EXPECT_EQ(map.jumpLayer().size(), 2u);

  std::string path = std::string(RPGCORE_BINARY_DIR) + "/tests/map_jump_save.mjp";
  ASSERT_TRUE(map.jumpLayer().save(path));
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "2\n8 2 2\n6 11 3");
  EXPECT_FALSE(map.jumpLayer().save("/nonexistent-dir/x.mjp"));
  std::remove(path.c_str());
}

// ------------------------------------------------------------- directions

TEST(Directions, FacingsAndOrders) {
  struct Case {
    float dx, dy;
    int facing, dir;
  } cases[] = {{1, -1, 0, 0},  {0, -1, 4, 1}, {-1, -1, 8, 2}, {-1, 0, 12, 3},
               {-1, 1, 16, 4}, {0, 1, 21, 5}, {1, 1, 25, 6},  {1, 0, 29, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(CalcDir(c.dx, c.dy), c.facing) << c.dx << "," << c.dy;
    EXPECT_EQ(RouteCalc2Dir(c.dx, c.dy), c.dir);
    EXPECT_EQ(Route2Dir(static_cast<int>(c.dx), static_cast<int>(c.dy)), c.dir);
    SIntPos s = GetRouteDelta(c.dir);
    EXPECT_EQ(s.x, static_cast<int>(c.dx));
    EXPECT_EQ(s.y, static_cast<int>(c.dy));
  }
  EXPECT_EQ(Route2Dir(0, 0), -1);
  EXPECT_EQ(Dir2RouteEnd(1), (std::array<int, 8>{5, 4, 6, 3, 7, 2, 0, 1}));
  EXPECT_EQ(Dir2RouteScope(6), (std::array<int, 8>{6, 7, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Dir2RouteScope(9), Dir2RouteScope(0));  // out of range acts as 0
  EXPECT_EQ(Dir2RouteEnd(-1), Dir2RouteEnd(0));
}

// ------------------------------------------------- coordinates and depth

TEST(Coordinates, GridPixelAndDepth) {
  EXPECT_EQ(pixelToGrid({39.9f, -19.0f}, 20), (SIntPos{1, 0}));  // truncation toward zero
  EXPECT_EQ(pixelToGrid({-25.0f, 0}, 20), (SIntPos{-1, 0}));
  EXPECT_EQ(gridToPixel({1, -1}, 20), (MapVec2{30, -30}));
  MyMap map;
  EXPECT_FLOAT_EQ(map.calcPosZ(32, 8), (8.0f / 8 + 32.0f / 32) * 153.6f);
  loadBlocks(map, {"...", "..."});
  SIntPos c;
  EXPECT_TRUE(map.realPos2GridPos({59, 39}, c));
  EXPECT_EQ(c, (SIntPos{2, 1}));
  EXPECT_FALSE(map.realPos2GridPos({60, 0}, c));
  EXPECT_FALSE(map.realPos2GridPos({1e30f, 0}, c));
}

// --------------------------------------------------------- free end points

TEST(EndPoints, WalkEndPointMovesOffBlockedTargets) {
  MyMap map;
  loadBlocks(map,
             {"..........", "..........", "....###...", "....###...", "....###...", ".........."});
  MapVec2 t = maptest::centre({0, 0});
  t.x += 3;
  ASSERT_TRUE(map.getWalkEndPoint(t, {0, 0}));
  EXPECT_EQ(t, maptest::centre({0, 0}));  // free: snapped to its centre
  // Target (5, 2) blocked, approached from the left: the end order starts
  // opposite the approach, back towards the walker.
  t = maptest::centre({5, 2});
  ASSERT_TRUE(map.getWalkEndPoint(t, maptest::centre({0, 2})));
  // Every cell at distance 1 is blocked; at distance 2 the first is (3, 2).
  EXPECT_EQ(t, maptest::centre({3, 2}));
  MapVec2 t2 = maptest::centre({5, 3});
  ASSERT_TRUE(map.getWalkEndPoint(t2, 24, nullptr, maptest::centre({0, 3})));
  EXPECT_EQ(t2, maptest::centre({2, 3}));  // distance 3 to the left
  MapVec2 out{-25, 0};
  EXPECT_FALSE(map.getWalkEndPoint(out, {0, 0}));  // outside the grid
  MapVec2 edge{-5, 0};
  EXPECT_TRUE(map.getWalkEndPoint(edge, {0, 0}));  // truncates into cell 0
}

TEST(EndPoints, TeamEndPoints) {
  MyMap map;
  std::vector<std::string> rows(20, std::string(20, '.'));
  loadBlocks(map, rows);
  // Standing behind: 75 pixels for odd flags below 8, else 60, first try
  // opposite the direction.
  EXPECT_EQ(map.getTeamEndPoint(false, {200, 200}, 7, 1), (MapVec2{125, 200}));
  EXPECT_EQ(map.getTeamEndPoint(false, {200, 200}, 7, 2), (MapVec2{140, 200}));
  EXPECT_EQ(map.getTeamEndPoint(false, {200, 200}, 7, 9), (MapVec2{140, 200}));
  // Follow distance: within reach stays, else the point at that distance.
  EXPECT_EQ(map.getTeamEndPoint(false, {100, 100}, {110, 100}, 30.0f), (MapVec2{110, 100}));
  EXPECT_EQ(map.getTeamEndPoint(false, {100, 100}, {200, 100}, 30.0f), (MapVec2{130, 100}));
  EXPECT_EQ(map.getTeamEndPoint(false, {100, 100}, {200, 100}, 0.0f), (MapVec2{100, 100}));
}

// ---------------------------------------------------------------- map log

TEST(MapLog, LevelsThresholdPrefixesAndLineBreaks) {
  {
    LogCapture log(3);  // the default threshold writes nothing
    EXPECT_EQ(mapLog(1, "x"), 0);
    EXPECT_EQ(mapLog(2, "x"), 0);
    EXPECT_TRUE(LogCapture::lines().empty());
  }
  LogCapture log(1);
  EXPECT_EQ(mapLog(1, "load time=%d(ms)\n", 12), 1);
  EXPECT_EQ(mapLog(2, "a\r\nb \"quoted\" \\ %s", "c"), 1);
  g_nMyMapLogLevel = 7;
  EXPECT_EQ(MYMAP_LOG("silent"), 0);
  ASSERT_EQ(LogCapture::lines().size(), 2u);
  EXPECT_EQ(LogCapture::lines()[0], "1[DEBUG]:load time=12(ms) \n");
  EXPECT_EQ(LogCapture::lines()[1], "2[ERROR]:a  b \"quoted\" \\ c\n");
  // Longer text is cut to the 4095 bytes of the buffer.
  std::string big(5000, 'x');
  EXPECT_EQ(mapLog(2, "%s", big.c_str()), 1);
  EXPECT_EQ(LogCapture::lines()[2].size(), 1 + 8 + 4095 + 1u);
}

// -------------------------------------------------------- map description

TEST(MapDescription, SizesRowsColumnsAndDerivedTileSizes) {
  // 2 x 2 tiles of 100 x 50 on a 200 x 100 map; y up, rows from the top.
  auto b = bytes(
      "200 100\n50 75 0 ab000000.png\n150 75 0 ab000001.png\n"
      "50 25 0 ab000100.png\n150 25 0 ab000101.png\n");
  SMapFile f;
  std::string error;
  ASSERT_TRUE(parseMapDescription(b.data(), b.size(), f, error)) << error;
  EXPECT_EQ(f.width, 200);
  EXPECT_EQ(f.rows, 2);
  EXPECT_EQ(f.columns, 2);
  EXPECT_EQ(f.layerPrefix(), "ab00");
  for (const SMapTile& t : f.tiles) {
    EXPECT_EQ(t.width, 100) << t.name;
    EXPECT_EQ(t.height, 50) << t.name;
  }
  EXPECT_EQ(f.index.at("ab000101.png"), 3);
  for (const char* bad : {"200 100\n",                                          // short
                          "200 100 50 75 0 abc.png                    \n",      // no row/column
                          "200 100 50 75 0 ab000001.png 1 1 1 ab000000.png\n",  // out of order
                          "200 100 50 75 0 ab000000.png 1 1 1 ab000101.png\n",  // gap
                          "x 100 50 75 0 ab000000.png                 \n"}) {
    b = bytes(bad);
    EXPECT_FALSE(parseMapDescription(b.data(), b.size(), f, error)) << bad;
  }
}
