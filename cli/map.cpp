// `rpgcore map`: information, routes and pictures of a map for level designers.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/Command.h"
#include "engine/image/Image.h"
#include "src/map/MapInspect.h"
#include "src/map/MapLog.h"
#include "src/map/MyMap.h"
#include "src/pack/InputFile.h"
#include "src/pack/SafeWrite.h"

namespace {

using namespace rpgcore;

constexpr const char* kName = "map";

std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

void collectLog(int, const char* line) {
  std::string s(line);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  logLines().push_back(s);
}

struct Options {
  std::vector<std::string> args;  // positional, after the action
  int unit = 20;
  int scale = 4;
  bool cells = false;
  bool noOptimize = false;
  std::vector<float> route;  // render --route x1 y1 x2 y2
};

// Coordinates far beyond any map still convert to cells and pixels without
// overflow within these bounds.
constexpr float kMaxPixel = 1e8f;
constexpr float kMaxCell = 1e6f;

bool parseNumber(const std::string& s, float& out) {
  char* end = nullptr;
  out = std::strtof(s.c_str(), &end);
  return !s.empty() && *end == '\0' && std::isfinite(out);
}

// A coordinate in range for its unit (pixels, or cells with --cells).
bool parseCoordinate(const std::string& s, bool cells, float& out) {
  const float limit = cells ? kMaxCell : kMaxPixel;
  return parseNumber(s, out) && out >= -limit && out <= limit;
}

std::string coordinateError(const char* what, bool cells) {
  return std::string(what) + " coordinates must be numbers from -" +
         (cells ? "1000000 to 1000000 (cells)" : "100000000 to 100000000 (pixels)");
}

// The files of a scene: SCENE_DIR/NAME with each of the map extensions.
std::vector<std::string> sceneFiles(const std::string& scenePath) {
  std::string base = scenePath;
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

bool parseInt(const std::string& s, int& out, int lo, int hi) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// Splits SCENE_DIR/NAME and loads it with the scene directory as resource path.
bool loadScene(const std::string& scenePath, int unit, MyMap& map, std::string& error) {
  size_t slash = scenePath.find_last_of('/');
  std::string dir = slash == std::string::npos ? "./" : scenePath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? scenePath : scenePath.substr(slash + 1);
  if (name.empty()) {
    error = "no map name in '" + scenePath + "'";
    return false;
  }
  for (const char* ext : {".map", ".mbk", ".mmk", ".mjp"}) {
    // Accept the path of any one of the files as the scene.
    size_t n = std::strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) name.resize(name.size() - n);
  }
  MapSettings& s = mapSettings();
  s.mapResPath = dir;
  s.blockUnit = unit;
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
  if (o.cells) {
    start = gridToPixel({static_cast<int>(f[0]), static_cast<int>(f[1])}, o.unit);
    goal = gridToPixel({static_cast<int>(f[2]), static_cast<int>(f[3])}, o.unit);
  }
  return true;
}

int runRoute(const Options& o) {
  if (o.args.size() != 5) return cli::usageError(kName, "route takes SCENE_DIR/NAME x1 y1 x2 y2");
  MapVec2 start, goal;
  if (!parseEnds(o, {o.args.begin() + 1, o.args.end()}, start, goal))
    return cli::usageError(kName, coordinateError("route", o.cells));
  MyMap map;
  std::string error;
  if (!loadScene(o.args[0], o.unit, map, error)) return cli::failure(kName, error);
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
  for (size_t i = 0; i < route.size(); ++i) {
    SIntPos c = pixelToGrid(route[i], o.unit);
    std::printf("way point   %zu: %.1f %.1f (cell %d %d)\n", i + 1, route[i].x, route[i].y, c.x,
                c.y);
  }
  return ok ? 0 : 1;
}

int runRender(const Options& o) {
  if (o.args.size() != 2) return cli::usageError(kName, "render takes SCENE_DIR/NAME out.png");
  for (const std::string& input : sceneFiles(o.args[0]))
    if (::pack::sameFile(o.args[1], input))
      return cli::usageError(kName, "the picture " + o.args[1] + " would replace the map file " +
                                        input + "; choose another output");
  for (size_t i = 0; i < o.route.size(); ++i) {
    float limit = o.cells ? kMaxCell : kMaxPixel;
    if (o.route[i] < -limit || o.route[i] > limit)
      return cli::usageError(kName, coordinateError("--route", o.cells));
  }
  MyMap map;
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
    if (!map.getRoutePath(start, goal, overlay.wayPoints)) {
      std::fprintf(stderr, "rpgcore map: no route (%s); drawing the grids only\n",
                   routeStatusName(map.lastRouteStats().status));
    }
    overlay.cells = map.lastRouteStats().cellPath;
    overlay.start = start;
  }
  int w = 0, h = 0;
  std::vector<uint8_t> px = renderMap(map, overlay, o.scale, w, h);
  if (px.empty()) return cli::failure(kName, "picture too large; lower --scale");
  engine::Image image;
  if (!image.initWithRawData(px.data(), w, h) ||
      !cli::saveKeepingMode(o.args[1], [&] { return image.saveToPNG(o.args[1], false); }))
    return cli::failure(kName, "cannot write '" + o.args[1] + "'");
  std::printf("wrote %s (%d x %d)\n", o.args[1].c_str(), w, h);
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) return cli::usageError(kName, "missing action (info, route or render)");
  const std::string action = argv[1];
  Options o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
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
    } else if (a == "--route") {
      if (i + 4 >= argc) return cli::usageError(kName, "--route takes x1 y1 x2 y2");
      for (int k = 0; k < 4; ++k) {
        float f = 0;
        if (!parseNumber(argv[++i], f))
          return cli::usageError(kName, "--route coordinates must be numbers");
        o.route.push_back(f);
      }
    } else if (a.size() > 1 && a[0] == '-' &&
               !(a.size() > 1 && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.'))) {
      return cli::usageError(kName, "unknown option '" + a + "'");
    } else {
      o.args.push_back(a);
    }
  }
  if (action != "info" && action != "route" && action != "render")
    return cli::usageError(kName, "unknown action '" + action + "' (info, route or render)");
  std::string error;
  if (!o.args.empty() && !checkSceneFiles(o.args[0], error)) return cli::failure(kName, error);
  if (action == "info") return runInfo(o);
  if (action == "route") return runRoute(o);
  return runRender(o);
}

const cli::Register reg(
    {kName, "map information, routes and pictures for level designers",
     "usage: rpgcore map info SCENE_DIR/NAME\n"
     "       rpgcore map route SCENE_DIR/NAME x1 y1 x2 y2\n"
     "       rpgcore map render SCENE_DIR/NAME out.png [--route x1 y1 x2 y2]\n"
     "\n"
     "A map is the files NAME.map, NAME.mbk, NAME.mmk and NAME.mjp in SCENE_DIR.\n"
     "  info     sizes, counts and the problems found (unreachable regions,\n"
     "           grid sizes that do not match, misplaced jump markers)\n"
     "  route    the way points of the route and the cells the search expanded\n"
     "  render   the grids as a PNG picture, a route drawn on it when asked\n"
     "\n"
     "options:\n"
     "  --unit N       pixels per grid cell (default 20)\n"
     "  --cells        coordinates are cells instead of map pixels\n"
     "  --scale N      picture pixels per cell (default 4)\n"
     "  --no-optimize  keep the loops of a route\n",
     run});

}  // namespace
