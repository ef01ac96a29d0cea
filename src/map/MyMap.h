// The world map of one scene: walkability grids, jump points, coordinates and
// depth, free-cell searches, route finding and the registry of moving roles.
//
// All grid queries are in cells; positions are map pixels (origin lower-left,
// y up); the cell size is the block unit (default 20 pixels). Queries on a map
// without files give the neutral answer (not blocked, -1, nothing).
// The map is an engine node. Its own children, by local z: the role panel
// (-9), the terrain's place (-8), the mask grid (-7), the block grid (-6) and
// the jump layer (-5); scripts add roles and the rest with their own orders.
// The ground is the terrain (src/map/MapTerrain.h) at -8: its tile layers
// load in stages from the first visit after loadMap and follow the view as
// the map moves. Touches are the map scene's (src/map/MyMapScene.h).
// NOTE: main thread only. The map owns (retains) its grids, its jump layer
// and its role panel, the role controllers and the search workspace; roles
// are borrowed (see MapRole). It may live on the stack (tools, tests) as long
// as nothing else retains it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/Node.h"
#include "src/map/AStarSearch.h"
#include "src/map/MapDescription.h"
#include "src/map/MapTypes.h"
#include "src/map/MyMapBlock.h"
#include "src/map/MyMapJump.h"

namespace rpgcore {

class MyMap;
class MapTerrain;
class MapTilesManager;
class MyMapScene;

// The settings every map reads; the scene manager owns and edits them.
struct MapSettings {
  std::string mapResPath = "Assets/map/";         // prefix of every map file path
  std::string mapTilePath = "Assets/map/tiles/";  // prefix of every tile image path
  int blockUnit = 20;                             // pixels per grid cell
  bool optimizeRoute = true;                      // loop removal on found routes
  int loadThreshold = 200;    // tile display scope: load a tile whose visibility reaches it
  int unloadThreshold = 100;  // drop a tile whose visibility falls below it
  bool blkDisplay = false;    // kept for scripts; nothing reads it
  // The window size when there is no director with a view (tools, tests).
  float windowWidth = 960, windowHeight = 640;
};
MapSettings& mapSettings();
// The director's window size, or the settings' without a view.
MapVec2 mapWindowSize();

// A character on the map (scripts' animated sprites, the script side's
// MapSprite2D; the plain role node of src/map/MapRoleNode.h for tools and
// tests; the 3D sprite once it is built). The map and the movement
// controllers use only this interface, so any node kind can become a role.
class MapRole {
 public:
  virtual ~MapRole() = default;
  virtual MapVec2 rolePosition() const = 0;
  // Flying roles ignore blocks (set by scripts through SetIsFlying).
  virtual bool isFlying() const = 0;
  // Calls the role's script method "SetOpacity" when it has a script object.
  virtual void callSetOpacity(int opacity) = 0;

  // ---- What movement does to a role
  // Places the role (whole pixels).
  virtual void setRolePosition(MapVec2 p) { (void)p; }
  // Draw order among the map's children, and the 3D depth of a role that
  // walks (flying roles keep theirs).
  virtual void setRoleZOrder(int z) { (void)z; }
  virtual void setRoleDepth(float z) { (void)z; }
  // The role's script method "SetOrientation" with a 32-way facing (0..31).
  virtual void callSetOrientation(int facing) { (void)facing; }
  // The role's script method "WalkEnd": true when the walk was stopped.
  virtual void callWalkEnd(bool stopped) { (void)stopped; }
  // Whether scripts wrapped the role (the hero's track is only reported then).
  virtual bool hasScriptObject() const { return false; }
  // A controller keeps its role alive while it drives it.
  virtual void retainRole() {}
  virtual void releaseRole() {}
};

// The movement controller of one role (RoleDelegate, src/map/RoleDelegate.h).
// The map owns them.
class RoleController {
 public:
  virtual ~RoleController() = default;
  virtual MapRole* role() const = 0;
  virtual void setHero(bool hero) = 0;
  virtual void setMap(MyMap* map) = 0;
  // Teleport: stop walking and stand at p (scrolls the map for the hero).
  virtual void setObjPositionEx(MapVec2 p) = 0;
  // Plans and starts a walk; `routeOut` (hero only) receives the route cells.
  virtual bool walkTo(MapVec2 target, float speed, RoleController* leader, float followDist,
                      bool farSearch, std::vector<SIntPos>* routeOut, int teamIndex) = 0;
  virtual bool goTo(float x, float y) = 0;
  virtual void stopWalk(bool notify) = 0;
  virtual bool isWalking() const = 0;
  virtual const std::vector<MapVec2>& getRoutes() const = 0;
  virtual void detachDelegate() = 0;
  virtual void setYOffset(int offset) = 0;
  // What a follower reads of its leader.
  virtual MapVec2 controllerPosition() const { return role() ? role()->rolePosition() : MapVec2{}; }
  virtual int getPauseTimeInterval() const { return 0; }
  virtual int getRouteTime() const { return 0; }
  // The engine node the map parents to its role panel (null: none).
  virtual engine::Node* controllerNode() { return nullptr; }
  // Ends the controller (the map's owner calls it once): plain ones are
  // deleted, node controllers leave the panel and give back their reference.
  virtual void dispose() { delete this; }
};

struct RoleControllerDisposer {
  void operator()(RoleController* c) const {
    if (c) c->dispose();
  }
};
using RoleControllerPtr = std::unique_ptr<RoleController, RoleControllerDisposer>;

// Makes the controller for a role. The default makes a RoleDelegate; tests
// install stand-ins. nullptr puts the default back.
using RoleControllerFactory = RoleControllerPtr (*)(MapRole* role);
void setRoleControllerFactory(RoleControllerFactory factory);

// Why the last route search ended as it did.
enum class RouteStatus : uint8_t {
  Found,               // searched and found
  Straight,            // line of sight: one way point, no search
  NoGrid,              // no block grid loaded
  OutsideGrid,         // start or goal outside the grid
  SameCell,            // start and goal in one cell
  GoalBlocked,         // goal cell blocked
  StartEnclosed,       // start blocked and all eight probe cells too
  StartOutsideBounds,  // the start is outside the search rectangle
  Unreachable,         // the goal cannot be reached inside the bounds
  Count
};
const char* routeStatusName(RouteStatus status);

struct RouteStats {
  RouteStatus status = RouteStatus::NoGrid;
  uint32_t expanded = 0;                        // cells expanded by the search
  bool fallback = false;                        // the complete search had to run
  uint32_t created = 0;                         // search items created
  SIntPos startCell{-1, -1}, goalCell{-1, -1};  // after start relocation
  std::vector<SIntPos> cellPath;                // start-to-goal cells when searched
};

// Cell of a pixel position by truncation toward zero (no range check).
SIntPos pixelToGrid(MapVec2 p, int unit);
// Pixel centre of a cell: (g + 0.5) * unit, (g - 0.5) * unit for g < 0.
MapVec2 gridToPixel(SIntPos g, int unit);
// p moved into cell c (ux x uy pixels): its first and last pixel bound it.
MapVec2 clampIntoCell(MapVec2 p, SIntPos c, int ux, int uy);

// The panel that parents the roles' movement controllers; draws nothing.
class MyRoleDelegatePanel : public engine::Node {};

class MyMap : public engine::Node {
 public:
  // An autoreleased new map (the scene's way to make one).
  static MyMap* node();

  MyMap();
  ~MyMap() override;
  MyMap(const MyMap&) = delete;
  MyMap& operator=(const MyMap&) = delete;

  // ---- Loading
  // Loads base = map resource path + scene: ".map" (terrain, must resolve),
  // ".mbk", ".mmk" and the optional ".mjp". True when terrain, block and mask
  // grids all loaded. A failed file is logged and leaves its part empty.
  bool loadConfig(const std::string& scene);
  // Drops every grid, the jump layer and the terrain description.
  void clearFiles();
  // Centres the map on `centre` (plus the centre offset, clamped to the map),
  // registers it with the tiles manager and chooses the tile layers in view
  // for the staged load (status 1; the next visit starts it).
  void loadMap(MapVec2 centre);
  // loadMap again around `centre`, then unloads every layer not chosen anew.
  void reloadMap(MapVec2 centre);
  // Stops loading and unloads every tile layer; the tiles manager forgets
  // the map.
  void unloadMap();
  // Load status: 0 idle, 1 layers chosen, 2 loading, 3 finished.
  int loadStatus() const { return loadStatus_; }
  const std::set<std::string>& layersToLoad() const { return layerSet_; }
  // An initial layer arrived (the tiles manager): place it, count it and
  // report progress to the scene.
  void onLayerLoading(MapTilesManager* manager, LayerId id, float progress);
  // An initial layer could not be loaded after every try: the load ends and
  // the scene hears -1.0.
  void onLayerFailed(LayerId id);
  // The scene that shows the map (back pointer; none for a map on its own).
  void setMapScene(MyMapScene* scene) { scene_ = scene; }
  MyMapScene* mapScene() const { return scene_; }
  MapTerrain* terrainNode() const { return terrainNode_; }
  // The staged load runs at the start of every visit.
  void visit(engine::Renderer* renderer, const engine::Mat4& parentTransform,
             uint32_t parentFlags) override;
  // What the staged load does on a visit, without drawing (tools, tests).
  void updateLoading();

  // ---- Grid edits and queries (cells)
  void addBlock(int x, int y) { block_.add(x, y); }
  void removeBlock(int x, int y) { block_.remove(x, y); }
  void addMask(int x, int y) { mask_.add(x, y); }
  void removeMask(int x, int y) { mask_.remove(x, y); }
  // 1 block cell occupied, else 2 mask cell occupied, else 0.
  int getBlock(int x, int y) const;
  // False without a grid; true outside it; else occupied.
  bool isBlock(int x, int y) const { return block_.isLoaded() && block_.isBlock(x, y); }
  bool isMask(int x, int y) const { return mask_.isLoaded() && mask_.isBlock(x, y); }
  // True when the w x h rectangle touches the grid edge or any occupied cell.
  bool isBlockRect(int x, int y, int w, int h) const;
  float getBlockWeight(int x, int y) const { return block_.getBlockWeight(x, y); }
  // Applies name + ".obk" to the block grid and name + ".omk" to the mask
  // grid at (x, y). Bit 0: block footprint applied; bit 1: mask footprint.
  int addBuilding(const std::string& name, int x, int y);
  int removeBuilding(const std::string& name, int x, int y);

  int getJump(int x, int y) const { return jump_.get(x, y); }
  void addJump(int x, int y, int w, int h, int id);
  // Keeps a marker whose id differs from id >= 0 and returns its id; else
  // removes it (if any) and returns 0.
  int removeJump(int x, int y, int id) { return jump_.remove(x, y, id); }
  void removeJumpID(int id) { jump_.removeId(id); }

  // First free cell (not blocked, no jump marker) at distances step, 2*step,
  // ... <= maxDist in scope order around `dir`; (x, y) itself when free;
  // (-1, -1) when none is, or when step <= 0 (the search would never end).
  SIntPos findNonblock(int x, int y, int dir, int maxDist = 64, int step = 3) const;

  // ---- Free end points (pixels, target adjusted in place)
  bool getWalkEndPoint(MapVec2& target, int maxRange, const MapRect* cellRect, MapVec2 from) const;
  bool getWalkEndPoint(MapVec2& target, MapVec2 from) const;
  MapVec2 getTeamEndPoint(bool flying, MapVec2 pos, int dir, int flag) const;
  MapVec2 getTeamEndPoint(bool flying, MapVec2 target, MapVec2 self, float dist) const;

  // ---- Coordinates and depth
  int blockUnit() const { return blockUnit_; }
  bool realPos2GridPos(MapVec2 p, SIntPos& out) const { return block_.realPos2GridPos(p, out); }
  float calcPosZ(float x, float y) const { return (y * fy_ + x * fx_) * 153.6f; }
  float calcPosZInvert(float x, float y) const;
  // Node position and scale.
  MapVec2 position() const { return {_position.x, _position.y}; }
  void setPosition(MapVec2 p) { setPosition(engine::Vec2(p.x, p.y)); }
  using engine::Node::setPosition;
  // A move stores the position and marks the transform dirty; while the hero
  // flies, MapHooks::heroMoved hears it (the map script module's
  // "MapUpdatePos"(x, y)).
  void setPosition(const engine::Vec2& p) override;
  float scale() const { return _scaleX; }
  // Without a hero the plain node scale; with one, a changed scale re-centres
  // the map on the hero.
  void setScale(float s) override { setScale(s, s); }
  void setScale(float sx, float sy) override;
  // Scene point to map pixels and back; the scale is the product of the
  // scales of the map and all its ancestors (x and y apart).
  MapVec2 scenePosToMapPos(MapVec2 p) const;
  MapVec2 mapPosToScenePos(MapVec2 p) const;
  // Visible rectangle in map pixels.
  MapRect getMapVisibleRect() const;
  // Map position centring p (plus the centre offset), clamped to the map.
  MapVec2 calcCentredPosition(MapVec2 p) const;
  void setCenterOffset(int offset) { centreOffset_ = offset; }
  int centerOffset() const { return centreOffset_; }

  // ---- Route finding (pixels)
  // Finds a route from start to goal, appends its way points to `route`;
  // `pixelRect` bounds the search. False when there is none (route unchanged).
  bool getRoutePath(MapVec2 start, MapVec2 goal, std::vector<MapVec2>& route,
                    const MapRect* pixelRect = nullptr);
  bool _getRoutePath(MapVec2 start, MapVec2 goal, std::vector<MapVec2>& route,
                     const MapRect* pixelRect);
  // Line of sight between two pixel positions, sampled at every pixel along
  // the longer axis (a's own cell is not tested).
  bool _canOptimizePath(MapVec2 a, MapVec2 b) const;
  // Drops the loops of route[from..]: a way point that repeats an earlier one
  // (to 0.1 pixel) goes, with every point between the two.
  static void removeLoops(std::vector<MapVec2>& route, size_t from);
  // What the last getRoutePath did (status, cells expanded, cell path).
  const RouteStats& lastRouteStats() const { return stats_; }

  // ---- Roles
  void setMapHero(MapRole* role);
  MapRole* hero() const;
  bool addMoveObjEx(MapRole* role);
  void removeMoveObjEx(MapRole* role);
  RoleController* getRoleDelegate(MapRole* role) const;
  bool notifyPosChange(MapRole* role);
  bool walkTo(MapRole* role, MapVec2& target, float speed, MapRole* leader, float followDist,
              bool farSearch, int teamIndex);
  bool goTo(float x, float y);
  void stopWalk(MapRole* role);
  bool isWalking(MapRole* role) const;
  std::vector<SIntPos> getHeroRoute() const { return heroRoute_; }
  // A role added as a child: half-transparent on an occupied mask cell.
  void onRoleAdded(MapRole* role);

  // ---- Children (roles are the children that are MapRole)
  // A null child is logged (map log, level 2) and ignored. A role that does
  // not fly and stands on an occupied mask cell gets "SetOpacity"(128).
  using engine::Node::addChild;
  void addChild(engine::Node* child, int localZOrder, int tag) override;
  void addChild(engine::Node* child, int localZOrder, const std::string& name) override;
  // A registered role leaves the registry (its controller detached) first.
  using engine::Node::removeChild;
  void removeChild(engine::Node* child, bool cleanup = true) override;
  void detachChildWithCleanup(engine::Node* child) override;
  // Every role among the children leaves the registry too.
  void removeAllChildrenWithCleanup(bool cleanup) override;
  MyRoleDelegatePanel* rolePanel() const { return rolePanel_; }

  // ---- Tile layer ids (see LayerId)
  LayerId createNewId(int index) const {
    return (LayerId{mapId_} << kLayerIndexBits) + LayerId{index};
  }
  // -1 index (no such layer) for an unknown name.
  LayerId createNewId(const std::string& layerName) const;
  static void _parseId(LayerId id, int& mapId, int& index) {
    mapId = static_cast<int>(id >> kLayerIndexBits);
    index = static_cast<int>(id & kLayerIndexMask);
  }
  // The layer's name when the id is this map's and its index in range, else "".
  std::string getLayerNameById(LayerId id) const;
  int mapId() const { return mapId_; }

  // ---- State
  const std::string& sceneName() const { return sceneName_; }
  float mapWidth() const { return mapWidth_; }
  float mapHeight() const { return mapHeight_; }
  float depthFactorX() const { return fx_; }
  float depthFactorY() const { return fy_; }
  const MyMapBlock& blockGrid() const { return block_; }
  const MyMapBlock& maskGrid() const { return mask_; }
  const MyMapJump& jumpLayer() const { return jump_; }
  const SMapFile& terrain() const;
  // Direct access for tools and tests that build grids in memory.
  MyMapBlock& blockGrid() { return block_; }
  MyMapBlock& maskGrid() { return mask_; }
  MyMapJump& jumpLayer() { return jump_; }

 private:
  bool loadTerrain(const std::string& path);
  void reportLoading(float progress);
  void chooseLayers();
  int applyBuilding(const std::string& name, int x, int y, bool add);
  bool isBlockAtPixel(MapVec2 p) const;
  // The indices into P (goal first) of the shortened route, start side first.
  void shortenRoute(const std::vector<MapVec2>& P, std::vector<int>& O) const;
  RoleController* controllerFor(MapRole* role, bool create);
  void applyPosition(const engine::Vec2& p, bool force);
  void unregisterChild(engine::Node* child);

  // Heap nodes, retained by the map and listed as its children.
  MyRoleDelegatePanel* rolePanel_;
  MyMapBlock& block_;
  MyMapJump& jump_;
  MyMapBlock& mask_;
  MapTerrain* terrainNode_;
  bool terrainLoaded_ = false;
  MyMapScene* scene_ = nullptr;
  std::string sceneName_;
  int blockUnit_ = 20;
  float mapWidth_ = 0, mapHeight_ = 0;
  float fx_ = 1.0f / 32, fy_ = 1.0f / 8;
  int centreOffset_ = 0;
  int mapId_ = 0;

  // Staged loading of the tile layers.
  std::set<std::string> layerSet_;
  std::set<std::string> countedLayers_;
  uint32_t loadStart_ = 0;
  bool loadTimed_ = false;
  int loadStatus_ = 0;

  RoleControllerPtr hero_;
  std::unordered_map<MapRole*, RoleControllerPtr> roles_;
  std::vector<SIntPos> heroRoute_;

  AStarSearch search_;
  RouteStats stats_;
};

}  // namespace rpgcore
