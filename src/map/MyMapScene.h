// Map scenes: the node that hosts the one loaded map, takes the touches on it
// and reports its loading progress, and the scene manager that enters and
// leaves scenes by name, attaches the map scene to whatever engine scene the
// scripts show and keeps the settings every map reads (mapSettings()).
//
// The manager tells the map script module ("mapmgr") through MapHooks:
// touches ("MapTouchBegan", ...) and loading progress ("OnMapLoading").
// Memory: the manager retains its run scene (created on the first enter and
// kept until destroyInstance); the run scene retains its map (also its child
// at local z 1). One manager for the process; destroyInstance empties it
// (no scene, tiles manager purged) and keeps its settings.
// NOTE: main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/Ref.h"
#include "engine/scene/Node.h"
#include "src/map/MapHooks.h"
#include "src/map/MapTypes.h"

namespace rpgcore {

class MapRole;
class MyMap;
class MyMapSceneManager;

class MyMapScene : public engine::Node {
 public:
  // Autoreleased, at (0, 0), no map, an empty name; touches on, not
  // swallowed (so they also reach other listeners).
  static MyMapScene* node();
  ~MyMapScene() override;

  virtual MyMap* getGameMap() const { return map_; }
  virtual std::string getSceneName() const { return sceneName_; }
  virtual void setSceneName(const std::string& name) { sceneName_ = name; }
  // Installs `map` (none: no map). The previous map is unloaded, loses its
  // scene, leaves the scene node and is released.
  void setGameMap(MyMap* map);
  // A new map for the scene, centred on `centre`; its tile layers then load
  // over the next frames. False (no map, empty name) when its files do not load.
  bool loadMapAsync(const std::string& sceneName, MapVec2 centre, MyMapSceneManager* manager);
  // The map's loading progress (kind 0); 1.0 writes the load time to the map log.
  void onMapLoading(MyMap* map, int kind, float progress);

  bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
  void onTouchMoved(engine::Touch* touch, engine::Event* event) override;
  void onTouchEnded(engine::Touch* touch, engine::Event* event) override;
  void onTouchCancelled(engine::Touch* touch, engine::Event* event) override;
  // Sets of touches are not the map's.
  void onTouchesBegan(const std::vector<engine::Touch*>&, engine::Event*) override {}
  void onTouchesMoved(const std::vector<engine::Touch*>&, engine::Event*) override {}
  void onTouchesEnded(const std::vector<engine::Touch*>&, engine::Event*) override {}
  void onTouchesCancelled(const std::vector<engine::Touch*>&, engine::Event*) override {}

 private:
  MyMapScene() = default;
  MyMap* map_ = nullptr;  // retained
  std::string sceneName_;
  uint32_t loadStart_ = 0;
  MyMapSceneManager* manager_ = nullptr;
};

class MyMapSceneManager : public engine::Ref {
 public:
  // The instance, created on first use.
  static MyMapSceneManager* sharedManager();
  static bool hasInstance();
  // Leaves the scene, lets the run scene go and destroys the tiles
  // manager's layers; the manager and its settings stay.
  static void destroyInstance();
  // Ends the instance itself (tests, process end).
  static void purgeInstance();

  MyMapScene* getRunScene() const { return runScene_; }
  MyMap* getCurrentMap() const;
  int getBlkUnit() const;
  void setBlkUnit(int unit);
  bool getOptimizeRoute() const;
  void setOptimizeRoute(bool on);
  std::string getMapResPath() const;
  std::string getMapTilePath() const;
  void setMapResPath(const std::string& resPath, const std::string& tilePath);
  void setDisplayScope(int loadThreshold, int unloadThreshold);
  bool getIsBlkDisplay() const;
  void setIsBlkDisplay(bool on);
  SIntPos pixelPos2GridPos(float x, float y) const;
  SIntPos gridPos2PixelPos(int gx, int gy) const;

  // Enters the scene `name` under `scene`, centred on the hero (enterScene)
  // or on (x, y). True at once when that scene is the one shown.
  bool enterScene(engine::Node* scene, const std::string& name, MapRole* hero);
  bool enterSceneByPos(engine::Node* scene, const std::string& name, float x, float y);
  // False when no map is shown.
  bool leaveScene();

  // From the run scene: progress to "OnMapLoading" (kind is not passed on).
  void onMapLoading(int kind, float progress);
  // From the run scene: touches to the "MapTouch..." functions. Began is
  // claimed whenever a map is loaded and the map script module is there.
  bool ccTouchBegan(engine::Touch* touch, engine::Event* event);
  void ccTouchMoved(engine::Touch* touch, engine::Event* event);
  void ccTouchEnded(engine::Touch* touch, engine::Event* event);
  void ccTouchCancelled(engine::Touch* touch, engine::Event* event);

  ~MyMapSceneManager() override;

 private:
  MyMapSceneManager() = default;
  bool enter(engine::Node* scene, const std::string& name, MapVec2 centre, MapRole* hero,
             bool withHero);
  bool touch(MapTouchPhase phase, engine::Touch* touch, engine::Event* event);

  MyMapScene* runScene_ = nullptr;  // retained
};

}  // namespace rpgcore
