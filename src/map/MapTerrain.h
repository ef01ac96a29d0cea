// The ground of a map: the tile layers of its ".map" description.
//
// MapTerrain (a child of the map at local z -8) knows every tile's name,
// place and size, decides from the map's visible rectangle which tiles must
// be present and places one MyMapTile sprite per loaded tile. The textures
// come from the tiles manager (src/map/MapTilesManager.h).
//
// Tile visibility, per axis and per pass: a value with bit 28 set
// (kTileOverlaps) is a tile overlapping the view, its low bits the overlap
// in pixels (256 when the tile edge lies beyond the view edge); a value
// without it is the overlap taken over from the neighbour towards the view,
// or 0. A tile whose two values reach the load threshold is requested, one
// with a value below the unload threshold is dropped (its texture stays in
// the texture cache).
//
// Memory: the terrain owns its tile sprites (retained, and children while
// placed); a sprite's visibility references point into the terrain's tile
// states and are cut when the terrain lets the sprite go, so a sprite a
// script still holds never reads freed memory.
// NOTE: main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/sprite/Sprite.h"
#include "src/map/MapDescription.h"
#include "src/map/MapTypes.h"

namespace rpgcore {

class MyMap;

inline constexpr int kTileOverlaps = 0x10000000;
inline constexpr int kTileZ = -8;  // the terrain's local z in the map, and the tiles' global z

// One tile's sprite: drawn only while both visibility values are above 255
// (or while it is cut from them).
class MyMapTile : public engine::Sprite {
 public:
  // Autoreleased; null without a texture. The texture is marked as a map tile.
  static MyMapTile* create(engine::Texture2D* texture);

  void linkVisibility(const int* horizontal, const int* vertical);
  void unlinkVisibility() { horizontal_ = vertical_ = nullptr; }
  // Both references there and both values above 255.
  bool isVisit() const;
  void visit(engine::Renderer* renderer, const engine::Mat4& parentTransform,
             uint32_t parentFlags) override;
  // A target id from a process-wide counter.
  uint32_t targetId() const { return targetId_; }

 private:
  const int* horizontal_ = nullptr;
  const int* vertical_ = nullptr;
  uint32_t targetId_ = 0;
};

class MapTerrain : public engine::Node {
 public:
  // Tile states: 0 nothing, 1 asynchronous load requested, 2 sprite
  // placed, 3 chosen for the initial load.
  enum TileState { kNone = 0, kRequested = 1, kPlaced = 2, kInitial = 3 };
  struct Tile {
    int horizontal = 0, vertical = 0;  // visibility values
    bool horizontalDone = false, verticalDone = false;
    int state = kNone;
    MyMapTile* sprite = nullptr;  // retained
  };

  MapTerrain() = default;
  ~MapTerrain() override;

  void setMap(MyMap* map) { map_ = map; }
  // Reads and parses the description (through the map file reader); the
  // path is remembered on success. A failure is logged and leaves the
  // terrain empty.
  bool initWithMapFile(const std::string& path);
  // Drops the description and every tile sprite.
  void clear();
  bool isLoaded() const { return !file_.tiles.empty(); }
  const SMapFile& file() const { return file_; }
  const std::vector<Tile>& tiles() const { return tiles_; }
  std::vector<Tile>& tiles() { return tiles_; }
  // The layer prefix: the first four characters of the first tile name.
  std::string getMapLayName() const { return file_.layerPrefix(); }
  // Index of a layer name, -1 when unknown.
  int indexOf(const std::string& name) const;

  // Visibility of every tile for the map's visible rectangle.
  void calcLayerVisibleDefault();
  // calcLayerVisibleDefault, then requests the tiles that came into view and
  // drops those that left it (every map move once loading has started).
  void calcTileVisible();
  // Places the tile's sprite with the tiles manager's texture.
  void addTile(const std::string& name);
  void _addTile(int index);
  // Drops one tile's sprite (texture kept in the texture cache).
  void unloadLayer(int index);
  // unloadLayer for every tile whose name is not in `keep`.
  void unloadLayersBut(const std::set<std::string>& keep);
  // Drops every sprite; textures nobody draws leave the texture cache.
  void unloadLayers();
  // Tiles with a sprite placed.
  int placedCount() const;
  // Whether a tile whose scrolling load waited for its turn is still asked
  // for; one the view left meanwhile (a value below the unload threshold)
  // is no longer, and is asked for anew when it comes back.
  bool stillWanted(int index);

 private:
  int horizontalOf(size_t index, int rx, int rw);
  int verticalOf(size_t index, int ry, int rh);
  void dropSprite(Tile& tile);

  MyMap* map_ = nullptr;
  SMapFile file_;
  std::vector<Tile> tiles_;  // parallel to file_.tiles
  std::string path_;
};

}  // namespace rpgcore
