// The map model: loading, grid queries, free-cell searches, coordinates,
// depth and the role registry. Route finding is in MapRoute.cpp.
#include "src/map/MyMap.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "src/map/MapClock.h"
#include "src/map/MapDirection.h"
#include "src/map/MapFiles.h"
#include "src/map/MapHooks.h"
#include "src/map/MapLog.h"
#include "src/map/MapTerrain.h"
#include "src/map/MapTilesManager.h"
#include "src/map/MyMapScene.h"
#include "src/map/RoleDelegate.h"

namespace rpgcore {
namespace {

RoleControllerPtr makeRoleDelegate(MapRole* role) {
  return RoleControllerPtr(RoleDelegate::make(role));
}

// Never null: setRoleControllerFactory puts the default back when given null, so callers test only
// the controller that comes out, not the factory.
RoleControllerFactory g_controllerFactory = makeRoleDelegate;
// Counts up with each map built. The constructor keeps the low 24 bits, which together with the 11
// index bits of a LayerId stay far inside 64 bits.
int g_nextMapId = 0;

// Local z orders of the map's own children.
constexpr int kZRolePanel = -9;
constexpr int kZTerrain = kTileZ;
constexpr int kZMaskGrid = -7;
constexpr int kZBlockGrid = -6;
constexpr int kZJumpLayer = -5;

// Layers whose load has not finished after this long end the load.
constexpr uint32_t kLoadTimeoutMs = 9999;

// "a/b/c.png" gives "c.png". A path without a slash comes back whole, and one that ends in a slash
// gives an empty string.
std::string fileNamePart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

MapSettings& mapSettings() {
  static MapSettings settings;
  return settings;
}

// Without a director or a view the size comes from the settings, so the visible rectangle and the
// centring still work when no window is open.
MapVec2 mapWindowSize() {
  engine::Director* d = engine::Director::peekInstance();
  if (d && d->getOpenGLView()) {
    engine::Size s = d->getWinSize();
    return {s.width, s.height};
  }
  return {mapSettings().windowWidth, mapSettings().windowHeight};
}

void setRoleControllerFactory(RoleControllerFactory factory) {
  g_controllerFactory = factory ? factory : makeRoleDelegate;
}

// Truncates toward zero, not down: with unit 20, pixel 65 gives cell 3, but pixel -5 gives cell 0
// and only -20 and below give negative cells. Huge or NaN coordinates saturate in truncToInt.
SIntPos pixelToGrid(MapVec2 p, int unit) {
  float u = static_cast<float>(unit);
  return {truncToInt(p.x / u), truncToInt(p.y / u)};
}

// Gives the cell's centre: with unit 20, cell 3 becomes 70. Negative cells take the half the other
// way, so -1 becomes -30, which pixelToGrid turns back into -1.
MapVec2 gridToPixel(SIntPos g, int unit) {
  auto centre = [unit](int v) {
    return (static_cast<float>(v) + (v >= 0 ? 0.5f : -0.5f)) * static_cast<float>(unit);
  };
  return {centre(g.x), centre(g.y)};
}

// The far edge is exclusive, so a point on or past it goes to the last whole pixel: cell 2 with
// unit 20 spans 40 to 59, and 65 becomes 59 while 30 becomes 40.
MapVec2 clampIntoCell(MapVec2 p, SIntPos c, int ux, int uy) {
  const float fx = static_cast<float>(ux), fy = static_cast<float>(uy);
  const float x0 = static_cast<float>(c.x) * fx, y0 = static_cast<float>(c.y) * fy;
  if (p.x < x0)
    p.x = x0;
  else if (p.x >= x0 + fx)
    p.x = x0 + fx - 1;
  if (p.y < y0)
    p.y = y0;
  else if (p.y >= y0 + fy)
    p.y = y0 + fy - 1;
  return p;
}

// The node comes back autoreleased: a caller that wants to keep it has to retain it or add it to a
// parent.
MyMap* MyMap::node() {
  auto* map = new MyMap();
  map->autorelease();
  return map;
}

// Each layer is made with one reference that the map holds itself, and addChild takes another. The
// members therefore stay valid even after removeAllChildrenWithCleanup empties the child list,
// until the destructor releases them.
MyMap::MyMap()
    : rolePanel_(new MyRoleDelegatePanel()),
      block_(*new MyMapBlock()),
      jump_(*new MyMapJump()),
      mask_(*new MyMapBlock()),
      terrainNode_(new MapTerrain()),
      mapId_(g_nextMapId++ & 0xFFFFFF) {
  terrainNode_->setMap(this);
  // Plain insertion: the map's own layers are no roles and never null.
  engine::Node::addChild(rolePanel_, kZRolePanel, INVALID_TAG);
  engine::Node::addChild(terrainNode_, kZTerrain, INVALID_TAG);
  engine::Node::addChild(&mask_, kZMaskGrid, INVALID_TAG);
  engine::Node::addChild(&block_, kZBlockGrid, INVALID_TAG);
  engine::Node::addChild(&jump_, kZJumpLayer, INVALID_TAG);
}

// unloadMap comes first, while the terrain is still there, and makes the tiles manager forget this
// map. Controllers are detached before they are dropped.
MyMap::~MyMap() {
  unloadMap();
  if (hero_) hero_->detachDelegate();
  for (auto& [role, controller] : roles_) controller->detachDelegate();
  hero_.reset();
  roles_.clear();
  // The terrain holds a plain pointer back to the map. It is cleared before the release, because
  // the node lives on if something else still retains it.
  terrainNode_->setMap(nullptr);
  // Our own references; the child list gives back its own as the node goes.
  terrainNode_->release();
  rolePanel_->release();
  block_.release();
  jump_.release();
  mask_.release();
}

// ---------------------------------------------------------------- loading

bool MyMap::loadTerrain(const std::string& path) {
  terrainLoaded_ = terrainNode_->initWithMapFile(path);
  return terrainLoaded_;
}

const SMapFile& MyMap::terrain() const { return terrainNode_->file(); }

// The layers are unloaded before the terrain description they came from is cleared. A size of 0
// stands for no map loaded.
void MyMap::clearFiles() {
  unloadMap();
  block_.clear();
  mask_.clear();
  jump_.clear();
  terrainNode_->clear();
  terrainLoaded_ = false;
  mapWidth_ = mapHeight_ = 0;
}

// True only when the terrain, the block grid and the mask grid all loaded; the jump file is
// optional. A missing .map file returns before clearFiles, so the current map stays as it was.
// After a later failure the old map is gone and whatever did load remains.
bool MyMap::loadConfig(const std::string& scene) {
  const MapSettings& settings = mapSettings();
  const std::string base = settings.mapResPath + scene;
  if (!mapFileExists(base + ".map")) {
    mapLog(2, "map %s: %s.map not found", scene.c_str(), base.c_str());
    return false;
  }
  clearFiles();
  sceneName_ = scene;
  // Missing map files are worth telling the player about while a scene loads.
  engine::FileUtils* files = engine::FileUtils::getInstance();
  // The flag belongs to the shared FileUtils, so its old value is put back below. A return added
  // between the two calls would have to restore it as well.
  const bool notify = files->isPopupNotify();
  files->setPopupNotify(true);
  // A unit of 0 or less would break every pixel-to-cell division, so 20 takes its place.
  blockUnit_ = settings.blockUnit > 0 ? settings.blockUnit : 20;
  // These units are static: loading one map sets them for the jump layer of every other map too.
  MyMapJump::s_unitX = MyMapJump::s_unitY = blockUnit_;

  const bool described = loadTerrain(base + ".map");
  if (described) {
    mapWidth_ = static_cast<float>(terrain().width);
    mapHeight_ = static_cast<float>(terrain().height);
    // The name from the terrain replaces the scene name set above. If the terrain fails to load,
    // the scene name stays for the log lines.
    sceneName_ = terrainNode_->getMapLayName();
    // Factors for calcPosZInvert: they scale any map to 200 units across and 800 units down, so
    // depth values have the same range whatever the map's size.
    fx_ = 200.0f / mapWidth_;
    fy_ = 800.0f / mapHeight_;
  } else {
    mapWidth_ = mapHeight_ = 0;
  }
  bool blocks = block_.load(base + ".mbk", blockUnit_, blockUnit_);
  bool masks = mask_.load(base + ".mmk", blockUnit_, blockUnit_);
  if (mapFileExists(base + ".mjp")) jump_.load(base + ".mjp");
  files->setPopupNotify(notify);
  return described && blocks && masks;
}

// ------------------------------------------------------------ grid queries

int MyMap::getBlock(int x, int y) const {
  // The block grid wins when a cell is set in both. A cell outside the grids also gives 0, so 0
  // alone does not mean that a role can stand there.
  if (block_.isLoaded() && block_.inRange(x, y) && block_.value(x, y) > 0) return 1;
  if (mask_.isLoaded() && mask_.inRange(x, y) && mask_.value(x, y) > 0) return 2;
  return 0;
}

// Anything reaching outside the grid counts as blocked, which also keeps isBlockUnsafe below
// within its bounds. Without a loaded grid nothing is blocked.
bool MyMap::isBlockRect(int x, int y, int w, int h) const {
  if (!block_.isLoaded()) return false;
  // 64-bit sums: x + w must not wrap past the edge checks.
  const int64_t x2 = int64_t{x} + w, y2 = int64_t{y} + h;
  const int W = block_.width(), H = block_.height();
  if (x < 0 || y < 0 || x >= W || y >= H || x2 >= W || y2 >= H || x2 < 0 || y2 < 0) return true;
  for (int j = y; j < y2; ++j) {
    for (int i = x; i < x2; ++i) {
      if (block_.isBlockUnsafe(i, j)) return true;
    }
  }
  return false;
}

// The result is a bit set: 1 when the block grid changed, 2 when the mask grid changed, 3 for
// both. The two footprints are independent, so a missing or broken file for one is logged and the
// other is still applied.
int MyMap::applyBuilding(const std::string& name, int x, int y, bool add) {
  int result = 0;
  const char* exts[2] = {".obk", ".omk"};
  MyMapBlock* grids[2] = {&block_, &mask_};
  for (int k = 0; k < 2; ++k) {
    if (!grids[k]->isLoaded()) continue;
    std::vector<uint8_t> bytes;
    std::string error;
    GridData footprint;
    const std::string path = name + exts[k];
    if (!readMapFile(path, bytes, error) ||
        !parseGridFile(bytes.data(), bytes.size(), footprint, error)) {
      mapLog(2, "footprint %s: %s", path.c_str(), error.c_str());
      continue;
    }
    grids[k]->applyFootprint(footprint, x, y, add);
    result |= 1 << k;
  }
  return result;
}

int MyMap::addBuilding(const std::string& name, int x, int y) {
  return applyBuilding(name, x, y, true);
}
int MyMap::removeBuilding(const std::string& name, int x, int y) {
  return applyBuilding(name, x, y, false);
}

void MyMap::addJump(int x, int y, int w, int h, int id) {
  // Only cells of the block grid: a huge rectangle from a script must not
  // create millions of markers nobody can walk on.
  if (!block_.isLoaded()) return;
  // Clips the rectangle to the grid: x = -3 with w = 5 gives x0 = 0 and x1 = 2, so cells 0 and 1
  // are marked. The sums are 64-bit, so a huge width cannot wrap around.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + w, block_.width());
  const int64_t y1 = std::min<int64_t>(int64_t{y} + h, block_.height());
  for (int64_t j = y0; j < y1; ++j) {
    for (int64_t i = x0; i < x1; ++i) jump_.set(static_cast<int>(i), static_cast<int>(j), id);
  }
}

// Looks outward from (x, y), one distance after another and at each distance through the
// directions in the order that dir gives. The first cell that is neither blocked nor a jump cell
// wins; (-1, -1) means none was found.
SIntPos MyMap::findNonblock(int x, int y, int dir, int maxDist, int step) const {
  auto isFree = [this](int64_t cx, int64_t cy) {
    // Probes are computed in 64 bits; one that does not fit an int lies outside every grid and
    // must not be narrowed.
    if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) return false;
    int ix = static_cast<int>(cx), iy = static_cast<int>(cy);
    return !isBlock(ix, iy) && getJump(ix, iy) < 0;
  };
  if (isFree(x, y)) return {x, y};
  if (step <= 0) {
    mapLog(2, "findNonblock(%d,%d): step %d would never end", x, y, step);
    return {-1, -1};
  }
  // Only distances at which some probe lands inside the grid can find a free
  // cell (outside counts as blocked), so a huge maximum or a far start from a
  // script costs no more than the grid's size.
  int64_t first = step, limit = maxDist;
  if (block_.isLoaded()) {
    // Distances d >= 0 with p + d * delta inside [0, n); empty when lo > hi.
    auto span = [](int64_t p, int delta, int64_t n, int64_t& lo, int64_t& hi) {
      // Each direction is taken to move one cell at most along an axis. With p = 5 and n = 100, a
      // delta of 1 gives -5 to 94 and a delta of -1 gives -94 to 5; negative distances are cut off
      // by the caller. Larger deltas would need a division here.
      if (delta == 0) {
        lo = 0;
        hi = (p >= 0 && p < n) ? INT64_MAX : -1;
      } else if (delta > 0) {
        lo = -p, hi = n - 1 - p;
      } else {
        lo = p - n + 1, hi = p;
      }
    };
    int64_t lowest = INT64_MAX, highest = -1;
    for (int k = 0; k < kDirCount; ++k) {
      SIntPos s = GetRouteDelta(k);
      int64_t xl, xh, yl, yh;
      span(x, s.x, block_.width(), xl, xh);
      span(y, s.y, block_.height(), yl, yh);
      const int64_t lo = std::max({xl, yl, int64_t{0}}), hi = std::min(xh, yh);
      // This direction never crosses the grid on both axes at the same distance.
      if (lo > hi) continue;
      lowest = std::min(lowest, lo);
      highest = std::max(highest, hi);
    }
    if (highest < 0) return {-1, -1};
    // Skips ahead by whole steps, so the same distances are probed as without the skip. With first
    // = 3, step = 3 and lowest = 10 this adds (10 - 3 + 2) / 3 * 3 = 9 and starts at 12.
    if (lowest > first) first += (lowest - first + step - 1) / step * step;
    limit = std::min(limit, highest);
  }
  const auto order = Dir2RouteScope(dir);
  for (int64_t d = first; d <= limit; d += step) {
    for (int k : order) {
      SIntPos s = GetRouteDelta(k);
      int64_t cx = x + d * s.x, cy = y + d * s.y;
      if (isFree(cx, cy)) return {static_cast<int>(cx), static_cast<int>(cy)};
    }
  }
  return {-1, -1};
}

// --------------------------------------------------------- free end points

bool MyMap::isBlockAtPixel(MapVec2 p) const {
  SIntPos c = pixelToGrid(p, blockUnit_);
  return isBlock(c.x, c.y);
}

// Moves target to the centre of a free cell, and leaves it untouched when the answer is false. A
// free target cell is taken at once, without a look at cellRect; otherwise rings of cells around
// it are probed.
bool MyMap::getWalkEndPoint(MapVec2& target, int maxRange, const MapRect* cellRect,
                            MapVec2 from) const {
  SIntPos cell;
  if (!block_.realPos2GridPos(target, cell)) return false;
  if (!isBlock(cell.x, cell.y)) {
    target = gridToPixel(cell, blockUnit_);
    return true;
  }
  const auto order = Dir2RouteEnd(RouteCalc2Dir(target.x - from.x, target.y - from.y));
  // Rings lie 3 cells apart, so a maxRange of 24 gives eight of them, at 3, 6 and so on up to 24.
  // Cells between the rings are not tried.
  for (int d = 3; d <= maxRange; d += 3) {
    for (int k : order) {
      SIntPos s = GetRouteDelta(k);
      SIntPos c{cell.x + d * s.x, cell.y + d * s.y};
      if (isBlock(c.x, c.y)) continue;
      // cellRect is in cells, not pixels, and both its edges count as inside. A free cell outside
      // it is passed over and the search goes on.
      if (cellRect) {
        float cx = static_cast<float>(c.x), cy = static_cast<float>(c.y);
        if (cx < cellRect->x || cy < cellRect->y || cx > cellRect->x + cellRect->width ||
            cy > cellRect->y + cellRect->height)
          continue;
      }
      target = gridToPixel(c, blockUnit_);
      return true;
    }
  }
  return false;
}

// The close search, which walkTo uses for a role whose leader has no route: it tries every ring
// from 1 to 3 cells and has no rectangle to respect.
bool MyMap::getWalkEndPoint(MapVec2& target, MapVec2 from) const {
  SIntPos cell;
  if (!block_.realPos2GridPos(target, cell)) return false;
  if (!isBlock(cell.x, cell.y)) {
    target = gridToPixel(cell, blockUnit_);
    return true;
  }
  const auto order = Dir2RouteEnd(RouteCalc2Dir(target.x - from.x, target.y - from.y));
  for (int d = 1; d <= 3; ++d) {
    for (int k : order) {
      SIntPos s = GetRouteDelta(k);
      SIntPos c{cell.x + d * s.x, cell.y + d * s.y};
      if (isBlock(c.x, c.y)) continue;
      target = gridToPixel(c, blockUnit_);
      return true;
    }
  }
  return false;
}

MapVec2 MyMap::getTeamEndPoint(bool flying, MapVec2 pos, int dir, int flag) const {
  // An odd flag below 8 starts the search at 75 pixels, any other at 60. Going down by 20, the
  // rings are 75, 55, 35, 15 or 60, 40, 20.
  const int base = (flag < 8 && (flag & 1)) ? 75 : 60;
  const auto order = Dir2RouteEnd(dir);
  for (int d = base; d > 0; d -= 20) {
    for (int k : order) {
      SIntPos s = GetRouteDelta(k);
      MapVec2 c{std::trunc(pos.x + static_cast<float>(d * s.x)),
                std::trunc(pos.y + static_cast<float>(d * s.y))};
      // A flying role takes the very first candidate, since blocked cells do not matter to it.
      if (flying || !isBlockAtPixel(c)) return c;
    }
  }
  return pos;
}

// Finds a place dist pixels from target on the line towards self; a role already that near stays
// where it is. With target (0, 0), self (300, 400) and dist 100, the length is 500 and the point
// is (60, 80). Only if that cell is blocked are rings around the target tried.
MapVec2 MyMap::getTeamEndPoint(bool flying, MapVec2 target, MapVec2 self, float dist) const {
  if (dist <= 0) return target;
  const float dx = self.x - target.x, dy = self.y - target.y;
  const float d2 = dx * dx + dy * dy;
  if (d2 <= dist * dist) return self;
  const float len = std::sqrt(d2);
  MapVec2 p{target.x + dx * dist / len, target.y + dy * dist / len};
  if (!isBlockAtPixel(p)) return p;
  // Capped: past the grid's size every cell is outside anyway.
  int n = std::min(truncToInt((dist + 10) / static_cast<float>(blockUnit_)),
                   std::max(block_.width(), block_.height()) + 2);
  const SIntPos cell = pixelToGrid(target, blockUnit_);
  const auto order = Dir2RouteEnd(RouteCalc2Dir(target.x - self.x, target.y - self.y));
  // From the outer ring inwards, two cells at a time: dist 100 with unit 20 starts at 110 / 20 =
  // 5, then 3 and 1. When n starts at 0 no ring is tried and the target itself is returned.
  for (; n >= 1; n -= 2) {
    for (int k : order) {
      SIntPos s = GetRouteDelta(k);
      SIntPos c{cell.x + n * s.x, cell.y + n * s.y};
      if (flying || !isBlock(c.x, c.y)) return gridToPixel(c, blockUnit_);
    }
  }
  return target;
}

// --------------------------------------------------- coordinates and depth

float MyMap::calcPosZInvert(float x, float y) const {
  // Grows as y falls and as x rises. On a 4000 x 1600 map the factors are 0.05 and 0.5, so (100,
  // 600) gives (1000 * 0.5 + 100 * 0.05) * 153.6 = 77568.
  return ((std::trunc(mapHeight_) - y) * fy_ + x * fx_) * 153.6f;
}

// With a hero the map is centred on it again, as the old position was worked out for the old
// scale. Without one only the scale changes.
void MyMap::setScale(float sx, float sy) {
  RoleController* h = hero_.get();
  if (!h || !h->role()) {
    engine::Node::setScale(sx, sy);
    return;
  }
  if (sx == _scaleX && sy == _scaleY) return;
  engine::Node::setScale(sx, sy);
  MapVec2 p = calcCentredPosition(h->role()->rolePosition());
  // Forced, because the centred position may equal the old one while the new scale still changes
  // which tiles are visible.
  applyPosition(engine::Vec2(p.x, p.y), true);
}

void MyMap::setPosition(const engine::Vec2& p) { applyPosition(p, false); }

void MyMap::applyPosition(const engine::Vec2& p, bool force) {
  if (!force && p == _position) return;
  // The grids draw nothing, so the move changes nothing for them; visible
  // tiles follow the move once tile layers load.
  _position = p;
  markTransformDirty();
  // Tiles follow the move only once loadMap has set a status. The new position is stored first,
  // because getMapVisibleRect works from it.
  if (loadStatus_ != 0) terrainNode_->calcTileVisible();
  positionChanged();
  MapRole* h = hero();
  // The hook hears of map moves only while the hero is flying.
  if (h && h->isFlying()) {
    if (auto moved = MapHookSeam::get().heroMoved) moved(this, p.x, p.y);
  }
}

namespace {
// Multiplies the scales of the node and all its ancestors; a null node gives (1, 1).
engine::Vec2 totalScale(const engine::Node* node) {
  engine::Vec2 s(1, 1);
  for (; node; node = node->getParent()) {
    s.x *= node->getScaleX();
    s.y *= node->getScaleY();
  }
  return s;
}
}  // namespace

MapVec2 MyMap::scenePosToMapPos(MapVec2 p) const {
  // The inverse of mapPosToScenePos: the offset comes off before the scale.
  const engine::Vec2 s = totalScale(this);
  return {(p.x - _position.x) / s.x, (p.y - _position.y) / s.y};
}

// With the map at (-100, -50) and a total scale of 2, map point (80, 40) lands at (60, 30). Only
// the map's own offset is added, not that of its ancestors.
MapVec2 MyMap::mapPosToScenePos(MapVec2 p) const {
  const engine::Vec2 s = totalScale(this);
  return {_position.x + s.x * p.x, _position.y + s.y * p.y};
}

// Uses the map's own scale. An 800 x 600 window over a map at (-400, -200) with scale 2 shows 400
// x 300 map pixels from (200, 100). A scale of 0 would divide by zero, which is why walkTo refuses
// it before calling this.
MapRect MyMap::getMapVisibleRect() const {
  const MapVec2 w = mapWindowSize();
  return {-_position.x / _scaleX, -_position.y / _scaleY, w.x / _scaleX, w.y / _scaleY};
}

// Puts p in the middle of the window, then clamps so that no edge of a larger map comes inside it.
// For a window 800 wide and a map 2000 wide at scale 1, x = 1000 gives -600, x = 300 gives 100 and
// is held at 0, and x = 1900 gives -1500 and is held at -1200.
MapVec2 MyMap::calcCentredPosition(MapVec2 p) const {
  const MapVec2 w = mapWindowSize();
  float x = w.x / 2 - _scaleX * p.x;
  float y = w.y / 2 - _scaleY * (p.y + static_cast<float>(centreOffset_));
  auto clamp = [](float v, float low) { return v > 0 ? 0 : (v < low ? low : v); };
  return {clamp(x, w.x - _scaleX * mapWidth_), clamp(y, w.y - _scaleY * mapHeight_)};
}

// ------------------------------------------------------------------- roles

MapRole* MyMap::hero() const { return hero_ ? hero_->role() : nullptr; }

// Running actions of the map stop even when the same hero is set again. The old controller is
// detached before the new one is made, so a null role, or a factory that makes nothing, leaves the
// map without a hero.
void MyMap::setMapHero(MapRole* role) {
  stopAllActions();
  if (role && hero() == role) return;
  if (hero_) {
    RoleControllerPtr old = std::move(hero_);
    old->detachDelegate();
    old->setMap(nullptr);
  }
  if (!role) return;
  // A registered role that becomes the hero leaves the registry.
  if (auto it = roles_.find(role); it != roles_.end()) {
    RoleControllerPtr c = std::move(it->second);
    roles_.erase(it);
    c->detachDelegate();
    c->setMap(nullptr);
  }
  RoleControllerPtr c = g_controllerFactory(role);
  if (!c) return;
  c->setHero(true);
  if (engine::Node* n = c->controllerNode()) rolePanel_->addChild(n);
  c->setMap(this);
  hero_ = std::move(c);
  // Placed only after hero_ is set, so code that this call reaches and that asks the map for its
  // hero finds the new one.
  hero_->setObjPositionEx(role->rolePosition());
}

// Refuses null, the hero and a role already registered, so a second call cannot replace a
// controller that is in use.
bool MyMap::addMoveObjEx(MapRole* role) {
  if (!role || hero() == role || roles_.count(role)) return false;
  RoleControllerPtr c = g_controllerFactory(role);
  if (!c) return false;
  if (engine::Node* n = c->controllerNode()) rolePanel_->addChild(n);
  c->setMap(this);
  c->setObjPositionEx(role->rolePosition());
  roles_.emplace(role, std::move(c));
  return true;
}

void MyMap::removeMoveObjEx(MapRole* role) {
  auto it = roles_.find(role);
  if (it == roles_.end()) return;
  RoleControllerPtr c = std::move(it->second);
  // The entry goes before the controller is detached, so a lookup made during the detach no longer
  // finds the role.
  roles_.erase(it);
  c->detachDelegate();
  c->setMap(nullptr);
}

RoleController* MyMap::getRoleDelegate(MapRole* role) const {
  if (!role) return nullptr;
  if (hero_ && hero_->role() == role) return hero_.get();
  auto it = roles_.find(role);
  return it == roles_.end() ? nullptr : it->second.get();
}

RoleController* MyMap::controllerFor(MapRole* role, bool create) {
  RoleController* c = getRoleDelegate(role);
  if (!c && create && addMoveObjEx(role)) c = getRoleDelegate(role);
  return c;
}

// A role not yet known is registered here. For a null role controllerFor gives null, so role is
// not read; the answer is true in every case.
bool MyMap::notifyPosChange(MapRole* role) {
  if (RoleController* c = controllerFor(role, true)) c->setObjPositionEx(role->rolePosition());
  return true;
}

// Works in two steps: first target is moved to a cell the role can end on, then the role's
// controller walks there. The caller sees the moved target even when the walk itself then fails.
bool MyMap::walkTo(MapRole* role, MapVec2& target, float speed, MapRole* leaderRole,
                   float followDist, bool farSearch, int teamIndex) {
  if (!role) {
    mapLog(2, "WalkTo node is null\n");
    return false;
  }
  // A speed of 0 or less, or a coordinate that is not a number, would give
  // endless or negative durations; a map scaled to 0 has no visible cells.
  if (!(speed > 0) || !std::isfinite(speed) || !std::isfinite(target.x) ||
      !std::isfinite(target.y) || std::isnan(followDist) || _scaleX == 0 || _scaleY == 0 ||
      !std::isfinite(_scaleX) || !std::isfinite(_scaleY)) {
    engine::log("WalkTo refused: speed %g, target (%g, %g), follow distance %g, scale %g x %g",
                static_cast<double>(speed), static_cast<double>(target.x),
                static_cast<double>(target.y), static_cast<double>(followDist),
                static_cast<double>(_scaleX), static_cast<double>(_scaleY));
    return false;
  }
  // A leader that has no controller on this map counts as no leader.
  RoleController* leader = leaderRole ? getRoleDelegate(leaderRole) : nullptr;
  const MapVec2 from = role->rolePosition();
  // A flying role only has its target centred in its cell. A role whose leader already has a route
  // passes none of these branches and keeps its target as given.
  if (role->isFlying()) {
    target = gridToPixel(pixelToGrid(target, blockUnit_), blockUnit_);
  } else if (leader && leader->getRoutes().empty()) {
    if (!getWalkEndPoint(target, from)) return false;
  } else if (!leader) {
    MapRect v = getMapVisibleRect();
    const float u = static_cast<float>(blockUnit_);
    // The search rectangle is in cells, so the visible pixels are divided by the unit. A far
    // search drops the rectangle and reaches 64 cells instead of 24.
    MapRect cells{v.x / u, v.y / u, v.width / u, v.height / u};
    if (!getWalkEndPoint(target, farSearch ? 64 : 24, farSearch ? nullptr : &cells, from))
      return false;
  }
  if (hero_ && hero_->role() == role) {
    // Cleared before the attempt and filled only on success, so after a refusal by the controller
    // no old route is left.
    heroRoute_.clear();
    std::vector<SIntPos> route;
    bool ok = hero_->walkTo(target, speed, leader, followDist, farSearch, &route, teamIndex);
    if (ok) heroRoute_ = std::move(route);
    return ok;
  }
  RoleController* c = controllerFor(role, true);
  return c && c->walkTo(target, speed, leader, followDist, farSearch, nullptr, teamIndex);
}

bool MyMap::goTo(float x, float y) {
  heroRoute_.clear();
  return hero_ && hero_->goTo(x, y);
}

void MyMap::stopWalk(MapRole* role) {
  if (RoleController* c = getRoleDelegate(role)) c->stopWalk(false);
}

bool MyMap::isWalking(MapRole* role) const {
  RoleController* c = getRoleDelegate(role);
  return c && c->isWalking();
}

// A walking role added on a masked cell is drawn at about half opacity, 128 of 255. The cell comes
// from the mask's own units; null, as passed for children that are not roles, is ignored.
void MyMap::onRoleAdded(MapRole* role) {
  if (!role || role->isFlying() || !mask_.isLoaded()) return;
  MapVec2 p = role->rolePosition();
  SIntPos c{truncToInt(p.x / static_cast<float>(mask_.unitX())),
            truncToInt(p.y / static_cast<float>(mask_.unitY()))};
  if (mask_.inRange(c.x, c.y) && mask_.value(c.x, c.y) > 0) role->callSetOpacity(128);
}

// ---------------------------------------------------------------- children

void MyMap::addChild(engine::Node* child, int localZOrder, int tag) {
  if (!child) {
    mapLog(2, "%s(%d)\t%s\taddChild must not be null\n", __FILE__, __LINE__, __func__);
    return;
  }
  // Has to be worked out before the call below, which gives the child its parent.
  const bool fresh = !child->getParent() && child != this;  // else the engine refuses it
  engine::Node::addChild(child, localZOrder, tag);
  if (fresh) onRoleAdded(dynamic_cast<MapRole*>(child));
}

void MyMap::addChild(engine::Node* child, int localZOrder, const std::string& name) {
  if (!child) {
    mapLog(2, "%s(%d)\t%s\taddChild must not be null\n", __FILE__, __LINE__, __func__);
    return;
  }
  const bool fresh = !child->getParent() && child != this;  // else the engine refuses it
  engine::Node::addChild(child, localZOrder, name);
  if (fresh) onRoleAdded(dynamic_cast<MapRole*>(child));
}

void MyMap::unregisterChild(engine::Node* child) {
  if (child->getParent() != this) return;
  if (auto* role = dynamic_cast<MapRole*>(child)) removeMoveObjEx(role);
}

void MyMap::removeChild(engine::Node* child, bool cleanup) {
  if (!child) {
    mapLog(2, "%s(%d)\t%s\tremoveChild must not be null\n", __FILE__, __LINE__, __func__);
    return;
  }
  // Must come before the removal: unregisterChild checks the parent, which is gone afterwards.
  unregisterChild(child);
  engine::Node::removeChild(child, cleanup);
}

void MyMap::detachChildWithCleanup(engine::Node* child) {
  if (!child) {
    mapLog(2, "%s(%d)\t%s\tdetachChildWithCleanup must not be null\n", __FILE__, __LINE__,
           __func__);
    return;
  }
  unregisterChild(child);
  engine::Node::detachChildWithCleanup(child);
}

void MyMap::removeAllChildrenWithCleanup(bool cleanup) {
  // A registry entry must not outlive the role's place on the map.
  std::vector<engine::Node*> children = _children;
  for (engine::Node* c : children) unregisterChild(c);
  // This takes the map's own layers out of the child list too; they stay alive through the
  // references the map holds.
  engine::Node::removeAllChildrenWithCleanup(cleanup);
}

// ---------------------------------------------------------- tile layer ids

LayerId MyMap::createNewId(const std::string& layerName) const {
  return createNewId(terrainNode_->indexOf(layerName));
}

// Empty for an id of another map or an index outside the tile list; callers take an empty name as
// no such layer.
std::string MyMap::getLayerNameById(LayerId id) const {
  int mapId = 0, index = 0;
  _parseId(id, mapId, index);
  const SMapFile& t = terrain();
  if (mapId != mapId_ || index < 0 || static_cast<size_t>(index) >= t.tiles.size()) return {};
  return t.tiles[static_cast<size_t>(index)].name;
}

// ---------------------------------------------------------- staged loading

void MyMap::chooseLayers() {
  // The tiles in view, assuming 256 x 256 pixel tiles.
  const SMapFile& f = terrain();
  if (f.tiles.empty()) return;
  const MapRect v = getMapVisibleRect();
  const int H = truncToInt(mapHeight_);
  const int x = truncToInt(v.x), y = truncToInt(v.y);
  const int w = truncToInt(v.width), h = truncToInt(v.height);
  const int64_t c0 = std::max<int64_t>(0, x / 256);
  // Last column in view, inclusive: x = 300 and w = 800 end at pixel 1099, so columns 1 to 4 are
  // taken.
  const int64_t c1 = std::min<int64_t>(f.columns - 1, (int64_t{x} + w - 1) / 256);
  // Rows count from the top while y counts from the bottom, hence the flip. With H = 1024, y = 0
  // and h = 600, the top row is 424 / 256 = 1 and the bottom row is 1023 / 256 = 3.
  const int64_t r0 = std::max<int64_t>(0, (int64_t{H} - y - h) / 256);
  const int64_t r1 = std::min<int64_t>(f.rows - 1, (int64_t{H} - 1 - y) / 256);
  auto& tiles = terrainNode_->tiles();
  for (int64_t r = r0; r <= r1; ++r) {
    for (int64_t c = c0; c <= c1; ++c) {
      const size_t i = static_cast<size_t>(r * f.columns + c);
      layerSet_.insert(f.tiles[i].name);
      tiles[i].state = MapTerrain::kInitial;
    }
  }
}

// The order matters: the position is set first because chooseLayers reads the visible rectangle.
// Nothing is requested here; status 1 makes the next visit send the requests.
void MyMap::loadMap(MapVec2 centre) {
  const MapVec2 p = calcCentredPosition(centre);
  applyPosition(engine::Vec2(p.x, p.y), false);
  MapTilesManager::sharedManager()->setGameMap(this);
  chooseLayers();
  terrainNode_->calcLayerVisibleDefault();
  loadStart_ = mapMilliseconds();
  loadTimed_ = true;
  countedLayers_.clear();
  loadStatus_ = 1;
}

void MyMap::reloadMap(MapVec2 centre) {
  // Status 0 keeps the move inside loadMap from updating tiles for the old view. The set is
  // emptied because chooseLayers only adds to it.
  loadStatus_ = 0;
  layerSet_.clear();
  loadMap(centre);
  // Runs after loadMap, when layerSet_ holds the new view, so tiles needed by both views stay.
  terrainNode_->unloadLayersBut(layerSet_);
}

void MyMap::unloadMap() {
  // From here on a late completion is dropped by onLayerLoading.
  loadStatus_ = 0;
  loadTimed_ = false;
  layerSet_.clear();
  countedLayers_.clear();
  terrainNode_->unloadLayers();
  // Asks first whether the manager exists, so that a map being destroyed does not create one.
  if (MapTilesManager::hasInstance()) MapTilesManager::sharedManager()->forgetMap(this);
}

void MyMap::reportLoading(float progress) {
  if (scene_) scene_->onMapLoading(nullptr, 0, progress);
}

void MyMap::updateLoading() {
  // loadStatus_ runs from 0 (nothing loading) to 1 (tiles chosen), 2 (requests sent) and 3 (ended,
  // whether complete, failed or timed out).
  if (loadStatus_ == 1) {
    if (layerSet_.empty()) {
      engine::log("not exist map %s", sceneName_.c_str());
      loadStatus_ = 3;
      // With no tile to wait for, the scene is told that loading is complete, or it would wait for
      // ever.
      reportLoading(1.0f);
      return;
    }
    // Set before the loop: a completion or failure from inside loadLayer may already end the load
    // with 3, and setting 2 afterwards would undo that.
    loadStatus_ = 2;
    // The manager may answer from inside the call: walk a copy.
    const std::set<std::string> layers = layerSet_;
    MapTilesManager* manager = MapTilesManager::sharedManager();
    for (const std::string& name : layers) {
      if (loadStatus_ != 2) break;
      manager->loadLayer(name, createNewId(name));
    }
  }
  if (loadStatus_ == 2 && loadTimed_) {
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 100 it is 356.
    const uint32_t elapsed = mapMilliseconds() - loadStart_;
    if (elapsed > kLoadTimeoutMs) {
      engine::log("map %s load timeout %lu", sceneName_.c_str(),
                  static_cast<unsigned long>(elapsed));
      loadStart_ = mapMilliseconds();
      loadStatus_ = 3;
      // A time-out is reported as complete, not as failed. Tiles that arrive later are still
      // placed by onLayerLoading.
      reportLoading(1.0f);
    }
  }
}

void MyMap::visit(engine::Renderer* renderer, const engine::Mat4& parentTransform,
                  uint32_t parentFlags) {
  // Loading advances only as the map is visited in a frame; a map that is not visited neither
  // sends its requests nor times out.
  updateLoading();
  engine::Node::visit(renderer, parentTransform, parentFlags);
}

void MyMap::onLayerLoading(MapTilesManager*, LayerId id, float) {
  int mapId = 0, index = 0;
  _parseId(id, mapId, index);
  const SMapFile& f = terrain();
  if (mapId != mapId_ || index < 0 || static_cast<size_t>(index) >= f.tiles.size()) {
    engine::log("id=%lld, mapid=%d, mapname=%s", static_cast<long long>(id), mapId_,
                sceneName_.c_str());
    return;
  }
  const std::string& name = f.tiles[static_cast<size_t>(index)].name;
  if (loadStatus_ == 0) {
    engine::log("OnLayerLoading %s unexpected stop", fileNamePart(name).c_str());
    return;
  }
  // Comes before the status 3 check, so late tiles and scrolled-in tiles are placed even after the
  // load has ended.
  terrainNode_->addTile(name);
  // After the end (all in, the time-out or a failure) nothing more is told.
  if (loadStatus_ == 3) return;
  // Each tile of the first view counts once; tiles outside that set and repeated answers leave the
  // progress alone.
  if (!layerSet_.count(name) || !countedLayers_.insert(name).second) return;
  if (countedLayers_.size() < layerSet_.size()) {
    // 3 of 12 tiles report 0.25. The last one takes the other branch, so 1.0 is sent once, after
    // the status is 3.
    reportLoading(static_cast<float>(countedLayers_.size()) / static_cast<float>(layerSet_.size()));
  } else {
    loadStatus_ = 3;
    reportLoading(1.0f);
  }
}

void MyMap::onLayerFailed(LayerId id) {
  const std::string name = getLayerNameById(id);
  engine::logError("ERROR: map %s: tile %s could not be loaded after %d tries", sceneName_.c_str(),
                   name.c_str(), kMaxTileTries);
  // Only a failure during the initial load reaches the scene, and only the first: status 3
  // silences the rest. The -1 tells failure apart from progress between 0 and 1.
  if (loadStatus_ == 0 || loadStatus_ == 3) return;
  loadStatus_ = 3;
  reportLoading(-1.0f);
}

}  // namespace rpgcore
