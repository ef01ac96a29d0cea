// `rpgcore map`: information, routes, pictures and walks of a map for level
// designers.
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "cli/Command.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/draw/DrawNode.h"
#include "engine/image/Image.h"
#include "engine/scene/Scene.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/DesktopGLView.h"
#include "src/map/MapDirection.h"
#include "src/map/MapInspect.h"
#include "src/map/MapLog.h"
#include "src/map/MapRoleNode.h"
#include "src/map/MapTilesManager.h"
#include "src/map/MyMap.h"
#include "src/map/MyMapScene.h"
#include "src/map/RoleDelegate.h"
#include "src/pack/InputFile.h"
#include "src/pack/SafeWrite.h"

namespace {

using namespace rpgcore;

// Parses the arguments into one Options, checks the scene's files and hands over to one of four
// actions, whose return value becomes the exit status. Info, route and render load a bare MyMap
// through loadScene and work on its grids without the engine's director. Walk builds a headless
// engine world, enters the map scene through its manager and steps it frame by frame while it
// saves pictures. The map settings and the collected log lines are shared state outside these
// functions, so the code sets or clears them before the load or the route search that uses them.
constexpr const char* kName = "map";

// The log sink is a plain function without a context argument, so its lines need a home outside
// it. loadScene and runWalk empty the list before they load, which keeps it to the messages of one
// map.
std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Drops one trailing newline, because the places that print these lines add their own line breaks.
void collectLog(int, const char* line) {
  std::string s(line);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  logLines().push_back(s);
}

// The defaults here are the values the usage text names, so the two have to change together. One
// struct serves all actions: an option that an action does not read is accepted and has no effect
// there.
struct Options {
  std::vector<std::string> args;  // positional, after the action
  int unit = 20;
  int scale = 4;
  bool cells = false;
  bool noOptimize = false;
  // Either empty or filled by --route, which refuses fewer than four values; runRender indexes 0
  // to 3 on the strength of that.
  std::vector<float> route;  // render --route x1 y1 x2 y2
  // walk
  std::string tiles;  // tile folder; SCENE_DIR/tiles/ when empty
  int width = 960, height = 640;
  float speed = 2;
  int shots = 10;
  bool drawRoute = true;
};

// Coordinates far beyond any map still convert to cells and pixels without
// overflow within these bounds.
constexpr float kMaxPixel = 1e8f;
// With the largest --unit, 1024, cell 1000000 lies at pixel 1024000000, still below the 2147483647
// a 32-bit int can hold.
constexpr float kMaxCell = 1e6f;

// The whole text has to be a number: "12px" stops strtof at 'p' and is refused. The empty string
// needs its own test, since strtof then leaves end on the terminating zero. isfinite turns away
// "nan", "inf" and values too large for a float. The output is written even when the result is
// false, so callers use it only after success.
bool parseNumber(const std::string& s, float& out) {
  char* end = nullptr;
  out = std::strtof(s.c_str(), &end);
  return !s.empty() && *end == '\0' && std::isfinite(out);
}

// A coordinate in range for its unit (pixels, or cells with --cells).
bool parseCoordinate(const std::string& s, bool cells, float& out) {
  // The text in coordinateError spells out the same two limits by hand; a change here needs one
  // there.
  const float limit = cells ? kMaxCell : kMaxPixel;
  return parseNumber(s, out) && out >= -limit && out <= limit;
}

// Gives only the message, so that each caller can put its own word in front, such as "route" or
// "--route".
std::string coordinateError(const char* what, bool cells) {
  return std::string(what) + " coordinates must be numbers from -" +
         (cells ? "1000000 to 1000000 (cells)" : "100000000 to 100000000 (pixels)");
}

// The files of a scene: SCENE_DIR/NAME with each of the map extensions.
std::vector<std::string> sceneFiles(const std::string& scenePath) {
  std::string base = scenePath;
  // Each extension is tried once, in this order, on what the previous one left. "maps/town.mbk"
  // becomes "maps/town", and a path without one of these extensions stays as it is. loadScene and
  // runWalk strip names with the same list, so the files checked are the files loaded.
  for (const char* ext : {".map", ".mbk", ".mmk", ".mjp"}) {
    size_t n = std::strlen(ext);
    if (base.size() > n && base.compare(base.size() - n, n, ext) == 0) base.resize(base.size() - n);
  }
  std::vector<std::string> files;
  for (const char* ext : {".map", ".mbk", ".mmk", ".mjp"}) files.push_back(base + ext);
  return files;
}

// A scene file that exists must be a regular file: a FIFO would block the
// load, a device would never end.
bool checkSceneFiles(const std::string& scenePath, std::string& error) {
  // A file that is missing passes, because stat fails for it; reporting that is left to the load.
  for (const std::string& f : sceneFiles(scenePath)) {
    struct stat st;
    std::string why;
    if (::stat(f.c_str(), &st) == 0 && !::pack::isRegularFile(f, &why)) {
      error = "cannot read " + f + ": " + why;
      return false;
    }
  }
  return true;
}

// Takes a decimal number that fills the whole text and lies in lo..hi. A number too long for long
// needs no errno test: strtol returns the largest or smallest long, which the range check refuses
// for the small limits used here. The output stays untouched on failure, so an option keeps its
// default.
bool parseInt(const std::string& s, int& out, int lo, int hi) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// Splits SCENE_DIR/NAME and loads it with the scene directory as resource path.
bool loadScene(const std::string& scenePath, int unit, MyMap& map, std::string& error) {
  // "maps/town.map" splits into the folder "maps/" and the name "town.map", which the loop below
  // cuts to "town". The folder keeps its slash because it is joined directly with the name;
  // without a slash in the path the current folder "./" is used.
  size_t slash = scenePath.find_last_of('/');
  std::string dir = slash == std::string::npos ? "./" : scenePath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? scenePath : scenePath.substr(slash + 1);
  // A path that ends in a slash names a folder and no map.
  if (name.empty()) {
    error = "no map name in '" + scenePath + "'";
    return false;
  }
  for (const char* ext : {".map", ".mbk", ".mmk", ".mjp"}) {
    // Accept the path of any one of the files as the scene.
    size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) name.resize(name.size() - n);
  }
  // These settings are global, not part of the map, and have to be in place before loadConfig
  // reads the files. They stay set afterwards, so the route search of the same run sees the same
  // unit.
  MapSettings& s = mapSettings();
  s.mapResPath = dir;
  s.blockUnit = unit;
  // Cleared before the sink is set, so the error below lists only what this load logged.
  logLines().clear();
  g_nLogLevel = 1;
  setMapLogSink(collectLog);
  bool ok = map.loadConfig(name);
  if (!ok) {
    error = "cannot load map '" + dir + name + "'";
    for (const std::string& l : logLines()) error += "\n  " + l;
  }
  return ok;
}

// Prints its report even when the load failed, since the sizes and problems found so far are what
// a designer needs to repair the map; the exit status is then 1. Problems alone do not change the
// status.
int runInfo(const Options& o) {
  if (o.args.size() != 1) return cli::usageError(kName, "info takes SCENE_DIR/NAME");
  MyMap map;
  std::string error;
  bool ok = loadScene(o.args[0], o.unit, map, error);
  MapInfo info = inspectMap(map);
  std::printf("map         %s\n", o.args[0].c_str());
  std::printf("size        %d x %d pixels, %d x %d tiles, layer prefix '%s'\n", info.mapWidth,
              info.mapHeight, info.tileColumns, info.tileRows, info.layerPrefix.c_str());
  std::printf("block grid  %d x %d cells of %d pixels, %d blocked\n", info.blockWidth,
              info.blockHeight, o.unit, info.blockedCells);
  std::printf("mask grid   %d x %d cells, %d masked\n", info.maskWidth, info.maskHeight,
              info.maskedCells);
  std::printf("jumps       %d markers, %d ids\n", info.jumpMarkers, info.jumpIds);
  std::printf("free cells  %d in %d regions (largest %d)\n", info.freeCells, info.freeRegions,
              info.largestRegion);
  // The loader's log lines come first, then what the inspection found, so "none" is printed only
  // when both are empty.
  std::vector<std::string> problems = logLines();
  problems.insert(problems.end(), info.problems.begin(), info.problems.end());
  if (problems.empty()) std::printf("problems    none\n");
  for (const std::string& p : problems) std::printf("problem     %s\n", p.c_str());
  return ok ? 0 : 1;
}

// Reads x1 y1 x2 y2 (pixels, or cells with --cells) into start and goal.
bool parseEnds(const Options& o, const std::vector<std::string>& v, MapVec2& start, MapVec2& goal) {
  float f[4];
  for (int i = 0; i < 4; ++i) {
    if (!parseCoordinate(v[static_cast<size_t>(i)], o.cells, f[i])) return false;
  }
  start = {f[0], f[1]};
  goal = {f[2], f[3]};
  // The casts cut towards zero, so cell 3.9 becomes 3 and -0.5 becomes 0. The range check in
  // parseCoordinate comes first because converting a float that does not fit an int is undefined.
  if (o.cells) {
    start = gridToPixel({static_cast<int>(f[0]), static_cast<int>(f[1])}, o.unit);
    goal = gridToPixel({static_cast<int>(f[2]), static_cast<int>(f[3])}, o.unit);
  }
  return true;
}

// The coordinates are parsed before the map is loaded, so a typing error is answered as a usage
// error without touching the files. A search that finds nothing still prints its status and
// counts, then returns 1.
int runRoute(const Options& o) {
  if (o.args.size() != 5) return cli::usageError(kName, "route takes SCENE_DIR/NAME x1 y1 x2 y2");
  MapVec2 start, goal;
  if (!parseEnds(o, {o.args.begin() + 1, o.args.end()}, start, goal))
    return cli::usageError(kName, coordinateError("route", o.cells));
  MyMap map;
  std::string error;
  if (!loadScene(o.args[0], o.unit, map, error)) return cli::failure(kName, error);
  // Set between the load and the search, because getRoutePath takes no argument for it and the
  // setting is global.
  mapSettings().optimizeRoute = !o.noOptimize;
  std::vector<MapVec2> route;
  bool ok = map.getRoutePath(start, goal, route);
  const RouteStats& st = map.lastRouteStats();
  std::printf("from        %.1f %.1f (cell %d %d)\n", start.x, start.y, st.startCell.x,
              st.startCell.y);
  std::printf("to          %.1f %.1f (cell %d %d)\n", goal.x, goal.y, st.goalCell.x, st.goalCell.y);
  std::printf("result      %s\n", routeStatusName(st.status));
  std::printf("expanded    %u cells (%u items)\n", st.expanded, st.created);
  if (!st.cellPath.empty()) std::printf("cell path   %zu cells\n", st.cellPath.size());
  // The way points are counted from 1 in the output: the entry at index 0 is printed as "way point
  // 1".
  for (size_t i = 0; i < route.size(); ++i) {
    SIntPos c = pixelToGrid(route[i], o.unit);
    std::printf("way point   %zu: %.1f %.1f (cell %d %d)\n", i + 1, route[i].x, route[i].y, c.x,
                c.y);
  }
  return ok ? 0 : 1;
}

int runRender(const Options& o) {
  if (o.args.size() != 2) return cli::usageError(kName, "render takes SCENE_DIR/NAME out.png");
  // Compared with all four files of the scene and before anything is written, so a mistyped output
  // name cannot cost the designer a map file.
  for (const std::string& input : sceneFiles(o.args[0]))
    if (::pack::sameFile(o.args[1], input))
      return cli::usageError(kName, "the picture " + o.args[1] + " would replace the map file " +
                                        input + "; choose another output");
  // The limit depends on --cells, which may stand after --route on the command line. The option
  // loop therefore only checks that the values are numbers, and the range is tested here, before
  // the casts to int below.
  for (size_t i = 0; i < o.route.size(); ++i) {
    float limit = o.cells ? kMaxCell : kMaxPixel;
    if (o.route[i] < -limit || o.route[i] > limit)
      return cli::usageError(kName, coordinateError("--route", o.cells));
  }
  MyMap map;
  // A failed load is fatal only when the block grid is missing too. With that grid present the
  // picture is still drawn, so a map with, say, a broken mask file can be looked at.
  std::string error;
  if (!loadScene(o.args[0], o.unit, map, error) && !map.blockGrid().isLoaded())
    return cli::failure(kName, error);
  MapOverlay overlay;
  if (!o.route.empty()) {
    MapVec2 start{o.route[0], o.route[1]}, goal{o.route[2], o.route[3]};
    if (o.cells) {
      start = gridToPixel({static_cast<int>(start.x), static_cast<int>(start.y)}, o.unit);
      goal = gridToPixel({static_cast<int>(goal.x), static_cast<int>(goal.y)}, o.unit);
    }
    mapSettings().optimizeRoute = !o.noOptimize;
    // Having no route is only a warning: the picture is written all the same and the exit status
    // stays 0 if the saving works.
    if (!map.getRoutePath(start, goal, overlay.wayPoints)) {
      std::fprintf(stderr, "rpgcore map: no route (%s); drawing the grids only\n",
                   routeStatusName(map.lastRouteStats().status));
    }
    overlay.cells = map.lastRouteStats().cellPath;
    overlay.start = start;
  }
  int w = 0, h = 0;
  std::vector<uint8_t> px = renderMap(map, overlay, o.scale, w, h);
  // An empty buffer is renderMap's sign of failure, so it has to be tested before the pixels go to
  // the image.
  if (px.empty()) return cli::failure(kName, "picture too large; lower --scale");
  engine::Image image;
  // The || stops at the first failure, so the output file is left alone when the image cannot be
  // made from the pixels.
  if (!image.initWithRawData(px.data(), w, h) ||
      !cli::saveKeepingMode(o.args[1], [&] { return image.saveToPNG(o.args[1], false); }))
    return cli::failure(kName, "cannot write '" + o.args[1] + "'");
  std::printf("wrote %s (%d x %d)\n", o.args[1].c_str(), w, h);
  return 0;
}

// ------------------------------------------------------------------- walk

// The engine's log lines while a walk runs (the texture loader thread logs
// too), summed up at the end: a map whose tile folder is wrong would
// otherwise print a few lines per tile.
struct EngineLines {
  // Taken by the sink and by the report, which can run on different threads at the same moment.
  std::mutex lock;
  std::vector<std::string> lines;
};
EngineLines& engineLines() {
  static EngineLines l;
  return l;
}
void collectEngineLine(engine::LogLevel, const std::string& line) {
  EngineLines& e = engineLines();
  std::lock_guard<std::mutex> g(e.lock);
  // Beyond 100000 lines new ones are dropped, which bounds the memory a long walk with constant
  // errors can use.
  if (e.lines.size() < 100000) e.lines.push_back(line);
}

// What the log says of the walk's tiles: the tiles it names as failing, and
// its other lines once each, printed to stderr. Returns the number of tiles.
size_t reportEngineLines(const MyMap& map, const std::string& tiles) {
  EngineLines& e = engineLines();
  std::lock_guard<std::mutex> g(e.lock);
  std::set<std::string> failed, others;
  for (const std::string& line : e.lines) {
    bool aboutTiles = line.find("could not be loaded after") != std::string::npos ||
                      line.find("texture is null(") != std::string::npos;
    for (const SMapTile& t : map.terrain().tiles) {
      // The search text is folder plus name, which is why runWalk makes sure that the folder ends
      // in a slash.
      if (line.find(tiles + t.name) != std::string::npos) {
        failed.insert(t.name);
        aboutTiles = true;
      }
    }
    if (!aboutTiles && others.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
  }
  // Emptied after reading, so that the destructor of WalkWorld does not print the same lines a
  // second time.
  e.lines.clear();
  if (!failed.empty()) {
    std::string names;
    size_t n = 0;
    for (const std::string& f : failed) {
      // The ninth name is replaced by an ellipsis: 8 failing tiles are all listed, 9 give eight
      // names and ", ...". The count in the message is the full one in either case.
      if (n++ == 8) {
        names += ", ...";
        break;
      }
      names += (names.empty() ? "" : ", ") + f;
    }
    std::fprintf(stderr, "rpgcore map: %zu tile%s could not be loaded from %s: %s\n", failed.size(),
                 failed.size() == 1 ? "" : "s", tiles.c_str(), names.c_str());
  }
  return failed.size();
}

// A unit vector for each 32-way facing: the middle of the directions CalcDir
// gives that facing.
MapVec2 facingVector(int facing) {
  // Built once, on the first call, by asking CalcDir for 3600 directions, one each 0.1 degree, and
  // adding up those that share a facing. The picture thus follows CalcDir even if its sectors
  // change. The sum is scaled to length 1 afterwards; a facing that no direction reached would
  // keep the zero vector, as the n > 0 test avoids a division by zero.
  static const std::vector<MapVec2> table = [] {
    std::vector<MapVec2> sum(32);
    for (int i = 0; i < 3600; ++i) {
      const double a = i * 2 * M_PI / 3600;
      const float dx = static_cast<float>(std::cos(a)), dy = static_cast<float>(std::sin(a));
      MapVec2& v = sum[static_cast<size_t>(CalcDir(dx, dy) & 31)];
      v.x += dx;
      v.y += dy;
    }
    for (MapVec2& v : sum) {
      const float n = std::hypot(v.x, v.y);
      if (n > 0) v = {v.x / n, v.y / n};
    }
    return sum;
  }();
  // The mask wraps the value into the table: 32 reads entry 0 and -1 reads entry 31.
  return table[static_cast<size_t>(facing & 31)];
}

// The hero as a level designer sees it: a yellow disc with a dark rim and a
// tick towards its facing.
void drawHero(engine::DrawNode* marker, int facing) {
  const engine::Color4F dark(0.1f, 0.1f, 0.15f, 1), yellow(0.98f, 0.82f, 0.2f, 1);
  const MapVec2 f = facingVector(facing);
  // The marker is redrawn for each picture, so the old shapes go first; otherwise the ticks of
  // earlier facings would pile up.
  marker->clear();
  // Later shapes cover earlier ones: the dark disc of radius 11 under the yellow one of 8 leaves a
  // rim 3 wide, and the tick of 15 reaches 4 past it. All positions are relative to the hero,
  // whose child the marker is.
  marker->drawDot(engine::Vec2(0, 0), 11, dark);
  marker->drawDot(engine::Vec2(0, 0), 8, yellow);
  marker->drawSegment(engine::Vec2(0, 0), engine::Vec2(15 * f.x, 15 * f.y), 2, dark);
}

// The hero of a walk: a role drawn in 2D, by its draw order alone (the 3D
// depth the walk gives roles would put a flat node outside the view).
class WalkHero : public MapRoleNode {
 public:
  static WalkHero* create() {
    auto* hero = new WalkHero();
    // The creator gives up its own reference here, so the hero lives on only through whoever
    // retains it, such as the parent it is added to.
    hero->autorelease();
    return hero;
  }
  // Ignores the depth on purpose, so the calls the walk makes leave the node in the flat plane.
  void setRoleDepth(float) override {}
};

// The headless world of a walk: a view, the director, an engine scene the
// map scene joins; everything the walk made goes with it.
struct WalkWorld {
  // Holds a reference that the destructor releases. The three pointers stay null when open fails,
  // and the destructor copes with that state.
  host::DesktopGLView* view = nullptr;
  engine::Director* director = nullptr;
  engine::Scene* scene = nullptr;

  bool open(int width, int height) {
    view = host::DesktopGLView::createHeadless(width, height);
    if (!view) return false;
    director = engine::Director::getInstance();
    director->setOpenGLView(view);
    // Each frame advances the game by 1/60 second however long it took to compute. runWalk relies
    // on it when it turns seconds into a number of frames.
    director->setFixedDeltaTime(1.0f / 60);
    scene = engine::Scene::create();
    director->runWithScene(scene);
    return true;
  }
  // The order matters. The sink goes first so that the teardown adds no more lines; the scene
  // manager and the tiles manager go before the director, and the view, which the director was
  // given, is released last.
  ~WalkWorld() {
    // What was logged and not reported yet, once each.
    engine::setLogSink(nullptr);
    std::set<std::string> seen;
    for (const std::string& line : engineLines().lines)
      if (seen.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
    engineLines().lines.clear();
    if (MyMapSceneManager::hasInstance()) MyMapSceneManager::purgeInstance();
    MapTilesManager::destroyInstance();
    // Asks with peekInstance, because getInstance could create a director just to destroy it when
    // open failed early.
    if (engine::Director::peekInstance()) engine::Director::destroyInstance();
    // Stops the texture loader before the statics it uses go.
    engine::TextureCache::destroyInstance();
    if (view) view->release();
  }
  // One frame; drawn or not (frames nobody sees need not be drawn).
  void frame(bool draw) {
    // Hiding the scene saves the drawing, while mainLoop still runs the actions that move the
    // hero.
    scene->setVisible(draw);
    director->mainLoop();
  }
  // One drawn frame, read back as `rpgcore run --screenshot` reads it.
  bool shot(engine::Image& out) {
    // The request has to come before the frame, as it applies to the next one drawn.
    view->captureNextFrame();
    frame(true);
    if (!view->hasCapture()) return false;
    out = view->lastCapture();
    return true;
  }
};

// Frames (walk paused) until no tile request is pending, at most `seconds`
// of wall time: a picture then shows the ground the view needs.
bool waitForTiles(WalkWorld& w, engine::Node* walker, double seconds) {
  engine::TextureCache* cache = engine::TextureCache::getInstance();
  // Tiles waiting for their turn in the tiles manager are pending too.
  auto pending = [cache] {
    return cache->getPendingAsyncCount() > 0 ||
           MapTilesManager::sharedManager()->waitingCount() > 0;
  };
  // Leaves before the pause when nothing is pending, so a picture with its tiles ready costs no
  // extra frames.
  if (!pending()) return true;
  engine::ActionManager* actions = w.director->getActionManager();
  // The frames below would otherwise move the hero on, and the picture would show a later point of
  // the walk than intended.
  if (walker) actions->pauseTarget(walker);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (pending() && std::chrono::steady_clock::now() < end) {
    w.frame(false);
    // Gives the loader thread time to work instead of spinning through frames at full speed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (walker) actions->resumeTarget(walker);
  return !pending();
}

// Runs in fixed stages: check the arguments, open the world, enter the map, load the first tiles,
// start the walk, then make the folder and save the pictures. Each early return leaves the
// teardown to the destructor of WalkWorld. The folder is made only once a walk exists, so a bad
// goal leaves no empty folder behind.
int runWalk(const Options& o) {
  if (o.args.size() != 6)
    return cli::usageError(kName, "walk takes SCENE_DIR/NAME x1 y1 x2 y2 OUT_DIR");
  MapVec2 start, goal;
  if (!parseEnds(o, {o.args.begin() + 1, o.args.begin() + 5}, start, goal))
    return cli::usageError(kName, coordinateError("walk", o.cells));
  const std::string& scenePath = o.args[0];
  const size_t slash = scenePath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "./" : scenePath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? scenePath : scenePath.substr(slash + 1);
  for (const char* ext : {".map", ".mbk", ".mmk", ".mjp"}) {
    const size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) name.resize(name.size() - n);
  }
  if (name.empty()) return cli::usageError(kName, "no map name in '" + scenePath + "'");
  std::string tiles = o.tiles.empty() ? dir + "tiles/" : o.tiles;
  // back() needs a string that is not empty, which holds because --tiles refuses an empty value
  // and the default ends in "tiles/".
  if (tiles.back() != '/') tiles += '/';
  std::error_code ec;
  const std::filesystem::path out(o.args[5]);
  if (std::filesystem::exists(out, ec) && !std::filesystem::is_directory(out, ec))
    return cli::usageError(kName, "OUT_DIR " + o.args[5] + " is not a folder");

  // Declared before the scene is entered, so that each return below, good or bad, tears the world
  // down and prints the engine lines not reported yet.
  WalkWorld w;
  if (!w.open(o.width, o.height))
    return cli::failure(kName, "no GL ES 2.0 context (EGL surfaceless)");
  logLines().clear();
  g_nLogLevel = 2;
  setMapLogSink(collectLog);
  engine::setLogSink(collectEngineLine);

  // The map scene, entered as a game enters it, with the hero standing at the start.
  MyMapSceneManager* manager = MyMapSceneManager::sharedManager();
  manager->setMapResPath(dir, tiles);
  manager->setBlkUnit(o.unit);
  manager->setOptimizeRoute(!o.noOptimize);
  WalkHero* hero = WalkHero::create();
  // The start is set before the scene is entered, and walkTo later takes the hero from there.
  hero->setRolePosition(start);
  engine::DrawNode* marker = engine::DrawNode::create();
  drawHero(marker, hero->orientation());
  hero->addChild(marker);
  if (!manager->enterScene(w.scene, name, hero)) {
    std::string error = "cannot load map '" + dir + name + "'";
    for (const std::string& l : logLines()) error += "\n  " + l;
    return cli::failure(kName, error);
  }
  MyMap* map = manager->getCurrentMap();
  map->addChild(hero, 0);

  // The first tiles, in stages, as the scene's first frames load them.
  const auto loadEnd = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  // Running out of the 12 seconds is no error here: take waits again before each picture and
  // remembers when tiles stay pending.
  while (map->loadStatus() != 3 && std::chrono::steady_clock::now() < loadEnd) {
    w.frame(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // walkTo gets a copy, so the failure text can still name the goal that was asked for, while the
  // "to" line below prints the copy as it is after the call.
  MapVec2 target = goal;
  if (!map->walkTo(hero, target, o.speed, nullptr, 0, true, 0)) {
    reportEngineLines(*map, tiles);
    return cli::failure(kName, "no walk from " + std::to_string(truncToInt(start.x)) + " " +
                                   std::to_string(truncToInt(start.y)) + " to " +
                                   std::to_string(truncToInt(goal.x)) + " " +
                                   std::to_string(truncToInt(goal.y)) + " (" +
                                   routeStatusName(map->lastRouteStats().status) + ")");
  }
  RoleController* walker = map->getRoleDelegate(hero);
  engine::Node* walkerNode = walker ? walker->controllerNode() : nullptr;
  const std::vector<MapVec2>& routes = walker->getRoutes();
  if (o.drawRoute) {
    engine::DrawNode* line = engine::DrawNode::create();
    const engine::Color4F white(1, 1, 1, 0.7f);
    engine::Vec2 from(start.x, start.y);
    for (const MapVec2& p : routes) {
      engine::Vec2 to(p.x, p.y);
      line->drawSegment(from, to, 1.5f, white);
      line->drawDot(to, 4, white);
      from = to;
    }
    // Order -1 against the hero's 0 keeps the white line beneath the hero.
    map->addChild(line, -1);
  }
  // The route time is a length in pixels. At the 160 pixels a second the usage gives for speed 1,
  // a route of 960 pixels at speed 2 takes 3 seconds, or 180 frames.
  const double seconds = walker->getRouteTime() * kSecondsPerPixel / o.speed;
  const int frames = static_cast<int>(std::ceil(seconds * 60));
  // A walk of N frames has N + 1 different moments, its start included, so more pictures would
  // only repeat some. A walk of 3 frames asked for 10 pictures gets 4. The lower bound of 2 keeps
  // a start and an end, and keeps the divisor shots - 1 below from being zero.
  const int shots = std::max(2, std::min(o.shots, frames + 1));
  std::printf("walk        %d way points, %d pixels, %.2f s at speed %g\n",
              static_cast<int>(routes.size()), walker->getRouteTime(), seconds,
              static_cast<double>(o.speed));
  std::printf("to          %.1f %.1f (cell %d %d)\n", target.x, target.y,
              pixelToGrid(target, o.unit).x, pixelToGrid(target, o.unit).y);

  std::filesystem::create_directories(out, ec);
  if (!std::filesystem::is_directory(out, ec))
    return cli::failure(kName, "cannot make the folder " + o.args[5]);
  // Wide enough for the highest index, shots - 1, so the names sort in walking order. With the
  // limit of 1000 pictures that index is 999 and three digits do.
  int digits = 3;
  for (int n = shots - 1; n >= 1000; n /= 10) ++digits;
  int written = 0;
  bool tilesLate = false;
  // Waits for tiles, turns the marker to the current facing, then draws and saves one picture. The
  // shot is itself a frame, so the walk moves on by it unless the walker is paused. Returns false
  // after printing its own error, so callers only have to return 1.
  auto take = [&](int index) -> bool {
    // The |= keeps an earlier timeout: one late picture makes the whole run fail at the end, yet
    // the remaining pictures are still written.
    tilesLate |= !waitForTiles(w, walkerNode, 10);
    drawHero(marker, hero->orientation());
    engine::Image shot;
    if (!w.shot(shot)) {
      cli::failure(kName, "no frame could be read back");
      return false;
    }
    // The number only goes through snprintf: a long map name is never cut.
    char number[16];
    // With three digits, index 7 becomes "007" and the file NAME-007.png.
    std::snprintf(number, sizeof number, "%0*d", digits, index);
    const std::string path = (out / (name + "-" + number + ".png")).string();
    if (!cli::saveKeepingMode(path, [&] { return shot.saveToPNG(path, false); })) {
      cli::failure(kName, "cannot write '" + path + "'");
      return false;
    }
    // Read after the shot, since the frame that was drawn may have moved the hero.
    const MapVec2 at = hero->rolePosition();
    std::printf("wrote       %s (hero at %d %d)\n", path.c_str(), truncToInt(at.x),
                truncToInt(at.y));
    ++written;
    return true;
  };

  // The pictures spread evenly over the walk: the first at the start, the
  // last once the hero stands at the end.
  cli::Progress progress("walk", static_cast<uint64_t>(frames));
  // The first picture before the first step.
  if (walkerNode) w.director->getActionManager()->pauseTarget(walkerNode);
  const bool first = take(0);
  if (walkerNode) w.director->getActionManager()->resumeTarget(walkerNode);
  if (!first) return 1;
  int frame = 0, next = 1;
  // The 600 extra frames are 10 seconds of game time, a bound that ends the loop even if the hero
  // never reports that it has arrived.
  const int limit = frames + 600;  // the walk's own end comes long before
  while (map->isWalking(hero) && frame < limit) {
    ++frame;
    // For 3 seconds and 10 pictures the times are 180 * next / 9: pictures 1 to 8 fall due at
    // frames 20, 40 and so on to 160. The test next < shots - 1 holds back the last one for after
    // the loop.
    const bool due = next < shots - 1 && frame >= std::llround(seconds * 60 * next / (shots - 1));
    if (due) {
      // No separate frame call is needed here, because the shot inside take already advances the
      // walk by one.
      if (!take(next++)) return 1;
    } else {
      w.frame(false);
    }
    // Capped, as the loop may run a little past the computed number of frames.
    progress.update(static_cast<uint64_t>(std::min(frame, frames)));
  }
  progress.finish();
  // Takes the last picture, and any others still owed if the walk ended sooner than computed, so
  // the promised number is reached.
  while (next < shots) {
    if (!take(next++)) return 1;
  }
  std::printf("wrote %d pictures to %s\n", written, o.args[5].c_str());
  // Called while the map is still alive, because the report compares the log with the map's tile
  // names.
  const size_t failed = reportEngineLines(*map, tiles);
  if (tilesLate) return cli::failure(kName, "some tiles took longer than 10 seconds to load");
  return failed ? 1 : 0;
}

// argv[0] is the command's own name and argv[1] the action, as main passes its arguments shifted
// by one. Options may stand before, between or after the positional arguments.
int run(int argc, char** argv) {
  if (argc < 2) return cli::usageError(kName, "missing action (info, route, render or walk)");
  const std::string action = argv[1];
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the following argument and steps i over it, so it may be called only once per option.
    // Null means that the command line ended.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (a == "--unit") {
      const char* v = value("--unit");
      if (!v || !parseInt(v, o.unit, 1, 1024))
        return cli::usageError(kName, "--unit takes 1..1024");
    } else if (a == "--scale") {
      const char* v = value("--scale");
      if (!v || !parseInt(v, o.scale, 1, 64)) return cli::usageError(kName, "--scale takes 1..64");
    } else if (a == "--cells") {
      o.cells = true;
    } else if (a == "--no-optimize") {
      o.noOptimize = true;
    } else if (a == "--tiles") {
      const char* v = value("--tiles");
      if (!v || !*v) return cli::usageError(kName, "--tiles takes a folder");
      o.tiles = v;
    } else if (a == "--size") {
      const char* v = value("--size");
      // Splits at the first 'x': "960x640" gives 960 and 640, while "960x640x2" fails because
      // "640x2" is no number.
      const char* x = v ? std::strchr(v, 'x') : nullptr;
      if (!x || !parseInt(std::string(v, x), o.width, 16, 4096) ||
          !parseInt(x + 1, o.height, 16, 4096))
        return cli::usageError(kName, "--size takes WxH, each 16..4096");
    } else if (a == "--speed") {
      const char* v = value("--speed");
      if (!v || !parseNumber(v, o.speed) || !(o.speed >= 0.05f && o.speed <= 100))
        return cli::usageError(kName, "--speed takes 0.05..100");
    } else if (a == "--shots") {
      const char* v = value("--shots");
      if (!v || !parseInt(v, o.shots, 2, 1000))
        return cli::usageError(kName, "--shots takes 2..1000");
    } else if (a == "--no-route") {
      o.drawRoute = false;
    } else if (a == "--route") {
      // Four more arguments must exist: with i = 5 the last one is argv[9], so argc has to be at
      // least 10.
      if (i + 4 >= argc) return cli::usageError(kName, "--route takes x1 y1 x2 y2");
      for (int k = 0; k < 4; ++k) {
        float f = 0;
        if (!parseNumber(argv[++i], f))
          return cli::usageError(kName, "--route coordinates must be numbers");
        o.route.push_back(f);
      }
    } else if (a.size() > 1 && a[0] == '-' &&
               !(a.size() > 1 && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.'))) {
      // A dash followed by a digit or a dot is a negative coordinate, so -40 and -.5 go to the
      // positional arguments below, as does a lone dash.
      return cli::usageError(kName, "unknown option '" + a + "'");
    } else {
      o.args.push_back(a);
    }
  }
  if (action != "info" && action != "route" && action != "render" && action != "walk")
    return cli::usageError(kName, "unknown action '" + action + "' (info, route, render or walk)");
  std::string error;
  // Runs ahead of all four actions, so none of them opens a pipe or a device. With no positional
  // argument the check is left to the action, which knows what it needs.
  if (!o.args.empty() && !checkSceneFiles(o.args[0], error)) return cli::failure(kName, error);
  if (action == "info") return runInfo(o);
  if (action == "route") return runRoute(o);
  if (action == "walk") return runWalk(o);
  return runRender(o);
}

// A static object, so its constructor runs before main, which finds the command by this name in
// cli::commands() and calls run.
const cli::Register reg(
    {kName, "map information, routes and pictures for level designers",
     "usage: rpgcore map info SCENE_DIR/NAME\n"
     "       rpgcore map route SCENE_DIR/NAME x1 y1 x2 y2\n"
     "       rpgcore map render SCENE_DIR/NAME out.png [--route x1 y1 x2 y2]\n"
     "       rpgcore map walk SCENE_DIR/NAME x1 y1 x2 y2 OUT_DIR\n"
     "\n"
     "A map is the files NAME.map, NAME.mbk, NAME.mmk and NAME.mjp in SCENE_DIR.\n"
     "  info     sizes, counts and the problems found (unreachable regions,\n"
     "           grid sizes that do not match, misplaced jump markers)\n"
     "  route    the way points of the route and the cells the search expanded\n"
     "  render   the grids as a PNG picture, a route drawn on it when asked\n"
     "  walk     loads the map with its tiles (headless), walks a hero from x1 y1\n"
     "           to x2 y2 as the game walks it and writes screenshots along the\n"
     "           way to OUT_DIR/NAME-000.png, NAME-001.png, ... (the first at the\n"
     "           start, the last at the end; the route drawn in white)\n"
     "\n"
     "options:\n"
     "  --unit N       pixels per grid cell (default 20)\n"
     "  --cells        coordinates are cells instead of map pixels\n"
     "  --scale N      picture pixels per cell (default 4)\n"
     "  --no-optimize  keep the loops of a route\n"
     "walk options:\n"
     "  --tiles DIR    the tile pictures (default SCENE_DIR/tiles/)\n"
     "  --size WxH     screenshot size in pixels (default 960x640)\n"
     "  --speed S      walking speed, 1 = 160 pixels a second (default 2)\n"
     "  --shots N      pictures along the walk, 2..1000 (default 10)\n"
     "  --no-route     leave the route out of the pictures\n",
     run});

}  // namespace
