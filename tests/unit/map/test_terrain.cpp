// The terrain's tile layers on their own: the visibility values of every
// tile for a view, the tiles that load and drop as the view moves (the two
// thresholds), and the texture queue's order, where tiles go ahead of the
// ordinary requests queued before them.
//
// No GL here: tile textures are nameless textures registered in the texture
// cache under the tiles' paths, so a request for one answers at once, and
// the queue's order is read from the order the loader thread reads files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/image/ImageFiles.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "src/map/MapFiles.h"
#include "src/map/MapTerrain.h"
#include "src/map/MapTilesManager.h"
#include "src/map/MyMap.h"

using namespace rpgcore;

namespace {

constexpr int V = kTileOverlaps;  // "overlaps the view"; the low bits are pixels

// ------------------------------------------------------------ files in memory

std::map<std::string, std::string>& files() {
  static std::map<std::string, std::string> f;
  return f;
}

MapFileHooks memoryFiles() {
  MapFileHooks h;
  h.exists = [](const std::string& path) { return files().count(path) != 0; };
  h.read = [](const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    auto it = files().find(path);
    if (it == files().end()) {
      error = "missing";
      return false;
    }
    out.assign(it->second.begin(), it->second.end());
    return true;
  };
  return h;
}

// A scene of columns x rows tiles of `size` pixels, named tera<row><column>.png.
void addScene(const std::string& name, int columns, int rows, int size) {
  const int w = columns * size, h = rows * size;
  std::string desc = std::to_string(w) + " " + std::to_string(h) + "\n";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      char tile[32];
      std::snprintf(tile, sizeof tile, "tera%02d%02d.png", r, c);
      desc += std::to_string(c * size + size / 2) + " " + std::to_string(h - r * size - size / 2) +
              " 0 " + tile + "\n";
    }
  files()[name + ".map"] = desc;
  const std::string grid("\x02\x00\x02\x00\x00\x00\x00\x00", 8);
  files()[name + ".mbk"] = grid;
  files()[name + ".mmk"] = grid;
}

// Completions of the texture cache (the loader thread posts them too), run
// when the test says: a frame's turn.
struct Posted {
  std::mutex lock;
  std::vector<std::function<void()>> queue;
};
Posted& posted() {
  static Posted p;
  return p;
}
void post(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(posted().lock);
  posted().queue.push_back(std::move(fn));
}
void pump() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> g(posted().lock);
      batch.swap(posted().queue);
    }
    if (batch.empty()) return;
    for (auto& fn : batch) fn();
  }
}

class Terrain : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = mapSettings();
    mapSettings().mapResPath = "";
    mapSettings().mapTilePath = "tiles/";
    mapSettings().windowWidth = 300;
    mapSettings().windowHeight = 200;
    files().clear();
    MapFileSeam::set(memoryFiles());
    engine::ImageFiles images;
    images.fullPath = [](const std::string& path) { return path; };
    engine::ImageSeam::set(images);
    engine::TextureCache::getInstance()->setFramePoster(post);
  }
  void TearDown() override {
    pump();
    MapTilesManager::destroyInstance();
    engine::TextureCache::destroyInstance();
    posted().queue.clear();
    engine::setLogSink(nullptr);
    engine::ImageSeam::set(engine::ImageFiles{});
    MapFileSeam::set(MapFileHooks{});
    mapSettings() = saved_;
  }
  // Nameless textures for every tile of the scene, cached under its path.
  static void cacheTiles(const MyMap& map) {
    for (const SMapTile& t : map.terrain().tiles) {
      auto* tex = new engine::Texture2D();
      engine::TextureCache::getInstance()->addUserTexture(tex, "tiles/" + t.name);
      tex->release();
    }
  }
  // The map's view moved so that its lower left corner is (x, y) in map pixels.
  static void view(MyMap& map, float x, float y) { map.setPosition(MapVec2{-x, -y}); }

  MapSettings saved_;
};

// -------------------------------------------------------- visibility values

TEST_F(Terrain, VisibilityValuesOfEveryTileForAView) {
  struct Case {
    const char* what;
    int columns, rows, size;  // the scene
    float x, y;               // the view's lower left corner (300 x 200)
    std::vector<int> byColumn, byRow;
  };
  const Case cases[] = {
      // Columns [0,256) [256,512) [512,768) [768,1024) against 300..600: the
      // first overlapping column shows 212 pixels, the last 88; the columns
      // beside them take those over. Rows count from the top: [768,1024) is
      // row 0, and the view 400..600 overlaps rows 1 and 2.
      {"inside a 4 x 4 map",
       4,
       4,
       256,
       300,
       400,
       {212, V + 212, V + 88, 88},
       {88, V + 88, V + 112, 112}},
      // A view whose lower left corner lies on tile edges: the tiles beyond
      // those edges still touch the view (an overlap of 0 pixels); row 1,
      // above the view, takes over row 2's 200 pixels, just enough to load.
      {"on tile edges", 4, 4, 256, 256, 256, {V, V + 256, V + 44, 44}, {0, 200, V + 200, V}},
      // Tiles wider and taller than the view cover it; their neighbours take
      // over the whole 256.
      {"tiles larger than the view", 2, 1, 1024, 300, 300, {V + 256, 256}, {V + 256}},
      // A view past the map's right edge: the last column still covers the
      // view's left edge; nothing is to its right.
      {"past the right edge", 3, 1, 256, 700, 0, {0, 68, V + 68}, {V + 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files().clear();
    addScene("field", c.columns, c.rows, c.size);
    MyMap map;
    ASSERT_TRUE(map.loadConfig("field"));
    view(map, c.x, c.y);
    MapTerrain* t = map.terrainNode();
    t->calcLayerVisibleDefault();
    for (int r = 0; r < c.rows; ++r)
      for (int col = 0; col < c.columns; ++col) {
        const MapTerrain::Tile& tile = t->tiles()[static_cast<size_t>(r * c.columns + col)];
        EXPECT_EQ(tile.horizontal, c.byColumn[static_cast<size_t>(col)]) << "column " << col;
        EXPECT_EQ(tile.vertical, c.byRow[static_cast<size_t>(r)]) << "row " << r;
      }
  }
}

// ------------------------------------------------------ streaming by scope

TEST_F(Terrain, TilesLoadAndDropAroundTheViewByTheTwoThresholds) {
  addScene("field", 4, 4, 256);
  MyMap map;
  ASSERT_TRUE(map.loadConfig("field"));
  cacheTiles(map);
  MapTerrain* t = map.terrainNode();
  MapTilesManager* manager = MapTilesManager::sharedManager();
  // The tile of row r, column c shows a sprite.
  auto placed = [&](int r, int c) {
    const MapTerrain::Tile& tile = t->tiles()[static_cast<size_t>(r * 4 + c)];
    return tile.sprite && tile.sprite->getParent() == t && tile.state == MapTerrain::kPlaced;
  };
  auto columnsShown = [&](int r) {
    std::string s;
    for (int c = 0; c < 4; ++c) s += placed(r, c) ? '#' : '.';
    return s;
  };

  // The first tiles: those in view, loaded in stages. The view 262..562
  // across, 400..600 up (rows 1 and 2).
  map.loadMap(MapVec2{412, 500});
  EXPECT_EQ(map.getMapVisibleRect().x, 262);
  EXPECT_EQ(map.getMapVisibleRect().y, 400);
  map.updateLoading();
  pump();
  EXPECT_EQ(map.loadStatus(), 3);
  EXPECT_EQ(columnsShown(1), ".##.");
  EXPECT_EQ(columnsShown(2), ".##.");
  // Moving by a pixel: column 1 shows 249 pixels, so column 0 beside it
  // (249 >= 200) comes in; column 2 shows 51, column 3 stays out; rows 0
  // and 3 see 88 and 113 (< 200) and stay out.
  view(map, 263, 400);
  // Their textures are in the texture cache: nothing to make, no turn to wait.
  EXPECT_EQ(manager->waitingCount(), 0u);
  EXPECT_EQ(manager->inFlightCount(), 0u);
  pump();
  EXPECT_EQ(columnsShown(0), "....");
  EXPECT_EQ(columnsShown(1), "###.");
  EXPECT_EQ(columnsShown(2), "###.");
  EXPECT_EQ(columnsShown(3), "....");
  const uint64_t requests = manager->requestCount();
  const size_t stored = manager->layerCount();
  // Column 1 shows 150 pixels: between the thresholds column 0 stays as it
  // is, and tiles already there are not asked for again.
  view(map, 362, 400);
  pump();
  EXPECT_EQ(columnsShown(1), "###.");
  EXPECT_EQ(manager->requestCount(), requests);
  // 90 pixels (< 100): column 0 goes, its texture kept in the texture cache;
  // column 2 now shows 210, so column 3 comes in.
  view(map, 422, 400);
  pump();
  EXPECT_EQ(columnsShown(1), ".###");
  EXPECT_EQ(columnsShown(2), ".###");
  EXPECT_EQ(manager->layerCount(), stored);
  EXPECT_EQ(manager->getLayer("tera0100.png"), nullptr);
  EXPECT_NE(engine::TextureCache::getInstance()->getTextureForKey("tiles/tera0100.png"), nullptr);
  EXPECT_EQ(manager->requestCount(), requests + 2);
  // Back again: column 0 is asked for anew, column 3 goes.
  view(map, 263, 400);
  pump();
  EXPECT_EQ(columnsShown(1), "###.");
  EXPECT_EQ(manager->requestCount(), requests + 4);
}

TEST_F(Terrain, ATileSpriteAScriptHoldsOutlivesItsTerrain) {
  addScene("field", 4, 4, 256);
  MyMapTile* held = nullptr;
  {
    MyMap map;
    ASSERT_TRUE(map.loadConfig("field"));
    cacheTiles(map);
    map.loadMap(MapVec2{412, 500});
    map.updateLoading();
    pump();
    held = map.terrainNode()->tiles()[5].sprite;  // row 1, column 1: in view
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->isVisit());
    held->retain();
    // Far away: the tile is dropped and cut from the values it read.
    view(map, 760, 0);
    pump();
    EXPECT_EQ(map.terrainNode()->tiles()[5].sprite, nullptr);
    EXPECT_EQ(held->getParent(), nullptr);
    EXPECT_FALSE(held->isVisit());
  }
  // The terrain and its tile states are gone; the sprite reads none of them.
  EXPECT_FALSE(held->isVisit());
  held->release();
}

// ------------------------------------------------------ the texture queue

// Reads through the seam: the loader thread waits at "tiles/gate.png" until
// the test lets it go, and every read is remembered in order (all fail: no
// texture is made).
struct Reads {
  std::mutex lock;
  std::condition_variable cv;
  bool atGate = false, open = false;
  std::vector<std::string> order;
};
Reads& reads() {
  static Reads r;
  return r;
}

bool gatedRead(const std::string& path, std::vector<unsigned char>&) {
  Reads& r = reads();
  std::unique_lock<std::mutex> g(r.lock);
  if (path == "gate.png") {
    r.atGate = true;
    r.cv.notify_all();
    r.cv.wait(g, [&] { return r.open; });
  }
  r.order.push_back(path);
  r.cv.notify_all();
  return false;
}

// Image reads go through gatedRead, the gate shut or open, none read yet.
// Every read fails on purpose; their log lines are no news.
void recordReads(bool open) {
  engine::ImageFiles images;
  images.readFile = gatedRead;
  images.fullPath = [](const std::string& path) { return path; };
  engine::ImageSeam::set(images);
  engine::setLogSink([](engine::LogLevel, const std::string&) {});
  std::lock_guard<std::mutex> g(reads().lock);
  reads().atGate = false;
  reads().open = open;
  reads().order.clear();
}

TEST_F(Terrain, TileRequestsGoAheadOfOrdinaryOnesInTheirOwnOrder) {
  addScene("field", 4, 4, 256);
  MyMap map;
  ASSERT_TRUE(map.loadConfig("field"));
  recordReads(false);
  engine::TextureCache* cache = engine::TextureCache::getInstance();
  auto ordinary = [&](const char* path) { cache->addImageAsync(path, nullptr); };
  // The loader takes the gate first and waits there while the rest queue up.
  ordinary("gate.png");
  {
    std::unique_lock<std::mutex> g(reads().lock);
    ASSERT_TRUE(reads().cv.wait_for(g, std::chrono::seconds(10), [] { return reads().atGate; }));
  }
  ordinary("a.png");
  ordinary("b.png");
  MapTilesManager* manager = MapTilesManager::sharedManager();
  manager->setGameMap(&map);
  manager->loadLayer("tera0000.png", map.createNewId(0));  // initial load
  manager->loadLayer("tera0001.png", map.createNewId(1));
  // Scrolling: the terrain asked for tile 2 (a row of the view's).
  MapTerrain::Tile& scrolling = map.terrainNode()->tiles()[2];
  scrolling.state = MapTerrain::kRequested;
  scrolling.horizontal = scrolling.vertical = kTileOverlaps + 256;
  manager->loadLayerAsync("tera0002.png", map.createNewId(2));
  ordinary("c.png");  // the default priority is back to 0 after the tiles
  cache->addImageAsync("five.png", nullptr, 5);
  manager->loadLayer("tera0003.png", map.createNewId(3));
  EXPECT_EQ(cache->getDefaultAsyncPriority(), 0);
  {
    std::lock_guard<std::mutex> g(reads().lock);
    reads().open = true;
  }
  reads().cv.notify_all();
  {
    std::unique_lock<std::mutex> g(reads().lock);
    reads().cv.wait_for(g, std::chrono::seconds(10), [] { return reads().order.size() == 9; });
  }
  const std::vector<std::string> want = {"gate.png",
                                         "tiles/tera0000.png",
                                         "tiles/tera0001.png",
                                         "tiles/tera0002.png",
                                         "tiles/tera0003.png",
                                         "five.png",
                                         "a.png",
                                         "b.png",
                                         "c.png"};
  std::lock_guard<std::mutex> g(reads().lock);
  EXPECT_EQ(reads().order, want);
}

// The completions posted so far, not those they lead to (an answer sends
// the next waiting tile, whose answer may come while this one runs).
void pumpOnce() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> g(posted().lock);
    batch.swap(posted().queue);
  }
  for (auto& fn : batch) fn();
}

// Completions of the loader, waited for (they are posted after the read).
bool waitForPosted(size_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> g(posted().lock);
      if (posted().queue.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(Terrain, ScrollingLoadsMakeTheirTexturesOneAtATime) {
  addScene("field", 4, 4, 256);
  MyMap map;
  ASSERT_TRUE(map.loadConfig("field"));
  recordReads(true);  // the answers come without a texture
  auto readOrder = [] {
    std::lock_guard<std::mutex> g(reads().lock);
    return reads().order;
  };
  MapTerrain* t = map.terrainNode();
  MapTilesManager* manager = MapTilesManager::sharedManager();
  auto requested = [&] {
    std::vector<std::string> names;
    for (size_t i = 0; i < t->tiles().size(); ++i)
      if (t->tiles()[i].state == MapTerrain::kRequested)
        names.push_back("tiles/" + t->file().tiles[i].name);
    return names;
  };

  // The first tiles are chosen (and left unloaded); a move up and left
  // brings the row above and the column on the left in.
  map.loadMap(MapVec2{412, 500});
  view(map, 263, 580);
  const std::vector<std::string> first = requested();
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(manager->inFlightCount(), 1u);
  EXPECT_EQ(manager->waitingCount(), first.size() - 1);
  ASSERT_TRUE(waitForPosted(1));
  EXPECT_EQ(readOrder(), std::vector<std::string>(first.begin(), first.begin() + 1));
  // Its answer lets the next one go, in the order they were asked for.
  pumpOnce();
  ASSERT_TRUE(waitForPosted(1));
  EXPECT_EQ(readOrder(), std::vector<std::string>(first.begin(), first.begin() + 2));
  EXPECT_EQ(manager->waitingCount(), first.size() - 2);

  // The view leaves the waiting tiles before their turn: they are let go
  // (asked for anew should they come back), and the first tile of the new
  // view goes out next.
  view(map, 760, 0);
  // (The two answered without a picture stay as they are: a scrolling load
  // that failed is not asked for again.)
  std::vector<std::string> second = requested();
  for (const std::string& name : first)
    second.erase(std::remove(second.begin(), second.end(), name), second.end());
  ASSERT_FALSE(second.empty());
  pumpOnce();
  ASSERT_TRUE(waitForPosted(1));
  const std::vector<std::string> order = readOrder();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[2], second.front());
  for (size_t i = 2; i < first.size(); ++i) {
    const int index = t->indexOf(first[i].substr(6));
    EXPECT_EQ(t->tiles()[static_cast<size_t>(index)].state, MapTerrain::kNone) << first[i];
  }
  EXPECT_EQ(manager->waitingCount(), second.size() - 1);
}

}  // namespace
