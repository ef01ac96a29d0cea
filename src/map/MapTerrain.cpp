// The terrain's tiles: visibility around the view, sprites placed and dropped.
#include "src/map/MapTerrain.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/textures/Texture2D.h"
#include "src/map/MapFiles.h"
#include "src/map/MapLog.h"
#include "src/map/MapTilesManager.h"
#include "src/map/MyMap.h"

namespace rpgcore {
namespace {

// Incremented before use, so the first tile made gets id 1 and 0 is left for a tile that did not
// come from create().
uint32_t g_nextTargetId = 0;

// The low bits are 256, so a neighbour that takes them over through inherited() holds a plain 256,
// just above the 255 limit in isVisit() and visit().
constexpr int kFullOverlap = kTileOverlaps + 0x100;

// An overlap handed over from the neighbour towards the view.
int inherited(int value) { return (value & kTileOverlaps) ? (value & (kTileOverlaps - 1)) : 0; }

}  // namespace

// ------------------------------------------------------------------ tiles

MyMapTile* MyMapTile::create(engine::Texture2D* texture) {
  if (!texture) return nullptr;
  auto* tile = new MyMapTile();
  tile->setTexture(texture);
  tile->setTextureRect(engine::Rect(engine::Vec2(), texture->getContentSize()), false,
                       texture->getContentSize());
  texture->setTextureType(engine::Texture2D::kTypeMapTile);
  tile->setGlobalZOrder(static_cast<float>(kTileZ));
  tile->targetId_ = ++g_nextTargetId;
  tile->autorelease();
  return tile;
}

// Keeps addresses, not values: each later visibility pass is seen without another call. The two
// ints must therefore stay in place until unlinkVisibility().
void MyMapTile::linkVisibility(const int* horizontal, const int* vertical) {
  horizontal_ = horizontal;
  vertical_ = vertical;
}

// A cut tile answers false here although visit() still draws it. A value with the overlap bit
// passes whatever its low bits are, so even a one-pixel overlap counts.
bool MyMapTile::isVisit() const {
  return horizontal_ && vertical_ && *horizontal_ > 255 && *vertical_ > 255;
}

void MyMapTile::visit(engine::Renderer* renderer, const engine::Mat4& parentTransform,
                      uint32_t parentFlags) {
  if ((horizontal_ && *horizontal_ <= 255) || (vertical_ && *vertical_ <= 255)) return;
  engine::Sprite::visit(renderer, parentTransform, parentFlags);
}

// ---------------------------------------------------------------- terrain

MapTerrain::~MapTerrain() {
  // The sprites must go before tiles_ is destroyed: one that is held elsewhere would otherwise
  // keep pointers into freed tile states.
  for (Tile& t : tiles_) dropSprite(t);
}

void MapTerrain::clear() {
  for (Tile& t : tiles_) dropSprite(t);
  tiles_.clear();
  file_ = SMapFile{};
  path_.clear();
}

bool MapTerrain::initWithMapFile(const std::string& path) {
  // Runs before the read, so a failure leaves an empty terrain, not the previous map. Parsing
  // fills a local file, and file_ changes only after success.
  clear();
  std::vector<uint8_t> bytes;
  std::string error;
  SMapFile file;
  if (!readMapFile(path, bytes, error) ||
      !parseMapDescription(bytes.data(), bytes.size(), file, error)) {
    mapLog(2, "map file %s: %s", path.c_str(), error.c_str());
    return false;
  }
  file_ = std::move(file);
  // One state per description entry at the same index; the other methods rely on this pairing. The
  // vector must not be resized while sprites are linked to its elements.
  tiles_.assign(file_.tiles.size(), Tile{});
  path_ = path;
  return true;
}

int MapTerrain::indexOf(const std::string& name) const {
  auto it = file_.index.find(name);
  return it == file_.index.end() ? -1 : it->second;
}

int MapTerrain::placedCount() const {
  int n = 0;
  // The parent is checked too, because the terrain can still retain a sprite that has been taken
  // out of the node tree.
  for (const Tile& t : tiles_) n += t.sprite && t.sprite->getParent() == this;
  return n;
}

bool MapTerrain::stillWanted(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tiles_.size()) return false;
  Tile& t = tiles_[static_cast<size_t>(index)];
  if (t.state != kRequested) return false;
  const MapSettings& s = mapSettings();
  if (t.horizontal >= s.unloadThreshold && t.vertical >= s.unloadThreshold) return true;
  // Back to kNone, because calcTileVisible() requests a tile without a sprite only from that
  // state; left at kRequested it would not be asked for again.
  t.state = kNone;
  return false;
}

// Works out one tile's value once per pass, recursing column by column towards the view. Example
// with rx 0 and rw 800: a tile spanning 744 to 1256 gets the overlap bit plus 56, the next column
// takes over a plain 56, and the one after that gets 0, since 56 lacks the bit.
int MapTerrain::horizontalOf(size_t index, int rx, int rw) {
  Tile& t = tiles_[index];
  if (t.horizontalDone) return t.horizontal;
  // Set before the recursion, so two neighbours that ask each other end with the stored value
  // instead of recursing forever.
  t.horizontalDone = true;
  const SMapTile& d = file_.tiles[index];
  // The description's x is the tile's centre.
  const int left = d.x - d.width / 2, right = d.x + d.width / 2;
  const int viewRight = rx + rw;
  int v = t.horizontal;
  if (left >= rx && left <= viewRight) {
    v = viewRight < right ? kTileOverlaps + (viewRight - left) : kFullOverlap;
  } else if (right < rx) {
    // Left of the view: what the next column shows.
    v = d.column + 1 < file_.columns ? inherited(horizontalOf(index + 1, rx, rw)) : 0;
  } else if (viewRight >= right) {
    // The tile crosses the view's left edge: with rx 0, a tile from -200 to 312 shows 312 pixels.
    v = left < rx ? kTileOverlaps + (right - rx) : kFullOverlap;
  } else if (viewRight < left) {
    // Right of the view, so the previous column is the neighbour nearer to it. Index steps of one
    // rely on tiles being stored row by row.
    v = d.column > 0 ? inherited(horizontalOf(index - 1, rx, rw)) : 0;
  } else {
    // Wider than the view on both sides: it covers the view.
    v = kFullOverlap;
  }
  t.horizontal = v;
  return v;
}

// The vertical counterpart of horizontalOf(). Here y grows upwards while rows count downwards, so
// a tile below the view looks one row back: with 4 columns, index 9 in row 2 asks index 5.
int MapTerrain::verticalOf(size_t index, int ry, int rh) {
  Tile& t = tiles_[index];
  if (t.verticalDone) return t.vertical;
  t.verticalDone = true;
  const SMapTile& d = file_.tiles[index];
  const int bottom = d.y - d.height / 2, top = d.y + d.height / 2;
  const int viewTop = ry + rh;
  const size_t columns = static_cast<size_t>(file_.columns);
  int v = t.vertical;
  if (bottom >= ry && bottom <= viewTop) {
    v = viewTop < top ? kTileOverlaps + (viewTop - bottom) : kFullOverlap;
  } else if (top < ry) {
    // Below the view: what the row above shows (rows count from the top).
    v = d.row > 0 ? inherited(verticalOf(index - columns, ry, rh)) : 0;
  } else if (viewTop < top && viewTop < bottom) {
    // Above the view the next row is nearer; the last row has none and gets 0.
    v = d.row + 1 < file_.rows ? inherited(verticalOf(index + columns, ry, rh)) : 0;
  } else if (viewTop < top && bottom < ry) {
    // Taller than the view on both sides: it covers the view.
    v = kFullOverlap;
  } else {
    v = bottom < ry ? kTileOverlaps + (top - ry) : kFullOverlap;
  }
  t.vertical = v;
  return v;
}

void MapTerrain::calcLayerVisibleDefault() {
  if (!map_ || tiles_.empty()) return;
  // All flags are cleared before the first value is computed, because the recursion may reach
  // tiles the loop has not come to yet.
  for (Tile& t : tiles_) t.horizontalDone = t.verticalDone = false;
  const MapRect r = map_->getMapVisibleRect();
  const int rx = truncToInt(r.x), ry = truncToInt(r.y);
  const int rw = truncToInt(r.width), rh = truncToInt(r.height);
  for (size_t i = 0; i < tiles_.size(); ++i) {
    horizontalOf(i, rx, rw);
    verticalOf(i, ry, rh);
  }
}

// Tiles that meet neither the load nor the unload test are left as they are, so a tile whose value
// lies between the two thresholds is not loaded and dropped in turns.
void MapTerrain::calcTileVisible() {
  if (!map_ || tiles_.empty()) return;
  calcLayerVisibleDefault();
  const MapSettings& s = mapSettings();
  MapTilesManager* manager = MapTilesManager::sharedManager();
  for (size_t i = 0; i < tiles_.size(); ++i) {
    Tile& t = tiles_[i];
    if (t.horizontal >= s.loadThreshold && t.vertical >= s.loadThreshold) {
      // A tile already in kRequested is not absent, so later passes do not queue the same load
      // again.
      const bool absent = !t.sprite && t.state == kNone;
      const bool stray = t.sprite && t.sprite->getParent() != this;
      if (absent || stray) {
        // Must precede the call: a texture the manager already stores is placed at once and sets
        // kPlaced, which a later assignment would overwrite. A queued load also needs this state
        // to pass stillWanted().
        t.state = kRequested;
        manager->loadLayerAsync(file_.tiles[i].name, map_->createNewId(static_cast<int>(i)));
      }
    } else if ((t.horizontal < s.unloadThreshold || t.vertical < s.unloadThreshold) && t.sprite) {
      // The sprite goes first, then the manager's hold on the texture; false leaves the texture in
      // the cache for a quick return.
      dropSprite(t);
      manager->purgeLayer(file_.tiles[i].name, false);
      t.state = kNone;
    }
  }
}

// The terrain's own reference is released last, so the sprite stays alive while its links are cut
// and it leaves its parent. Does nothing for a tile without a sprite.
void MapTerrain::dropSprite(Tile& t) {
  if (!t.sprite) return;
  MyMapTile* sprite = t.sprite;
  t.sprite = nullptr;
  sprite->unlinkVisibility();
  if (sprite->getParent()) sprite->removeFromParentAndCleanup(false);
  sprite->release();
}

void MapTerrain::addTile(const std::string& name) {
  const int index = indexOf(name);
  if (index < 0) {
    engine::log("addTile(%f,%f) %s failed", static_cast<double>(_position.x),
                static_cast<double>(_position.y), name.c_str());
    return;
  }
  _addTile(index);
}

void MapTerrain::_addTile(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tiles_.size()) return;
  Tile& t = tiles_[static_cast<size_t>(index)];
  if (t.sprite && t.sprite->getParent() == this) {
    t.state = kPlaced;
    return;
  }
  // Lets go of a sprite that is no longer a child here, since the assignment below would lose its
  // retained pointer.
  dropSprite(t);
  const SMapTile& d = file_.tiles[static_cast<size_t>(index)];
  engine::Texture2D* texture = MapTilesManager::sharedManager()->getLayer(d.name);
  if (!texture) {
    engine::log("addTile texture is null");
    return;
  }
  MyMapTile* sprite = MyMapTile::create(texture);
  if (!sprite) return;
  sprite->setPosition(static_cast<float>(d.x), static_cast<float>(d.y));
  addChild(sprite, d.z);
  // The terrain's own reference besides the parent's, paired with the release in dropSprite(); it
  // keeps t.sprite valid if the sprite is removed from the tree elsewhere.
  sprite->retain();
  sprite->linkVisibility(&t.horizontal, &t.vertical);
  t.sprite = sprite;
  t.state = kPlaced;
}

void MapTerrain::unloadLayer(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tiles_.size()) return;
  Tile& t = tiles_[static_cast<size_t>(index)];
  dropSprite(t);
  MapTilesManager::sharedManager()->purgeLayer(file_.tiles[static_cast<size_t>(index)].name, false);
  // Also zeroes the visibility values. This has to follow dropSprite(), as the reset discards the
  // sprite pointer.
  t = Tile{};
}

void MapTerrain::unloadLayersBut(const std::set<std::string>& keep) {
  for (size_t i = 0; i < tiles_.size(); ++i) {
    if (!keep.count(file_.tiles[i].name)) unloadLayer(static_cast<int>(i));
  }
}

void MapTerrain::unloadLayers() {
  MapTilesManager* manager = MapTilesManager::sharedManager();
  for (size_t i = 0; i < tiles_.size(); ++i) {
    Tile& t = tiles_[i];
    if (t.sprite) {
      // Read before dropSprite(), which cuts the links and would make isVisit() false for every
      // tile.
      const bool drawn = t.sprite->isVisit();
      dropSprite(t);
      manager->purgeLayer(file_.tiles[i].name, !drawn);
    }
    // Applies to tiles without a sprite as well, so loads still waiting in the manager fail
    // stillWanted() and are discarded.
    t.state = kNone;
  }
}

}  // namespace rpgcore
