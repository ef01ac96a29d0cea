// Map scenes and the scene manager (see MyMapScene.h).
#include "src/map/MyMapScene.h"

#include <cmath>

#include "src/map/MapClock.h"
#include "src/map/MapLog.h"
#include "src/map/MapTilesManager.h"
#include "src/map/MyMap.h"

namespace rpgcore {
namespace {

// Hosts one loaded map inside an engine scene and passes its touches and loading progress on to
// the map hooks. Entering leaves the old scene, creates the map scene node if there is none, loads
// a new map into it and then attaches it to the given engine scene. Events travel the other way,
// from the map scene through the manager to MapHookSeam. The settings are read and written through
// mapSettings(), not stored in the manager.
MyMapSceneManager* g_manager = nullptr;

constexpr int kZMap = 1;        // the map inside the map scene
constexpr int kZMapScene = -9;  // the map scene inside the engine scene

}  // namespace

// --------------------------------------------------------------- map scene

MyMapScene* MyMapScene::node() {
  auto* scene = new MyMapScene();
  scene->setTouchMode(TOUCH_ONE_BY_ONE);
  scene->setSwallowsTouches(false);
  scene->setTouchEnabled(true);
  scene->autorelease();
  return scene;
}

MyMapScene::~MyMapScene() {
  if (map_) {
    // A map a script still holds must not point back at a scene that is gone.
    map_->setMapScene(nullptr);
    map_->release();
  }
}

void MyMapScene::setGameMap(MyMap* map) {
  if (map == map_) return;
  if (MyMap* old = map_) {
    // map_ is emptied before the unload, so a call back into this scene finds no map. The
    // reference is released last because the lines between still use the map.
    map_ = nullptr;
    old->unloadMap();
    old->setMapScene(nullptr);
    // leaveScene takes the map out of the node before it calls here, hence the parent test.
    if (old->getParent() == this) removeChild(old, true);
    old->release();
  }
  if (!map) return;
  map_ = map;
  addChild(map, kZMap);
  map->retain();
  map->setMapScene(this);
}

bool MyMapScene::loadMapAsync(const std::string& sceneName, MapVec2 centre,
                              MyMapSceneManager* manager) {
  sceneName_ = sceneName;
  manager_ = manager;
  if (map_) {
    setGameMap(nullptr);
    // The old map's layers are purged after it is unloaded and before the new map is made.
    if (MapTilesManager::hasInstance()) MapTilesManager::sharedManager()->purgeLayers(true);
  }
  setGameMap(MyMap::node());
  if (map_ && map_->loadConfig(sceneName)) {
    map_->loadMap(centre);
    loadStart_ = mapMilliseconds();
    return true;
  }
  // A failed load leaves no name behind, so enter does not take this scene for the one shown and a
  // later call tries the load again.
  sceneName_.clear();
  manager_ = nullptr;
  setGameMap(nullptr);
  loadStart_ = mapMilliseconds();
  return false;
}

void MyMapScene::onMapLoading(MyMap*, int kind, float progress) {
  if (progress >= 1) {
    const uint32_t now = mapMilliseconds();
    // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 10 is 16 ms.
    mapLog(1, "load time=%d(ms)\n", static_cast<int>(now - loadStart_));
    loadStart_ = now;
  }
  if (manager_) manager_->onMapLoading(kind, progress);
}

bool MyMapScene::onTouchBegan(engine::Touch* touch, engine::Event* event) {
  return manager_ && manager_->ccTouchBegan(touch, event);
}
void MyMapScene::onTouchMoved(engine::Touch* touch, engine::Event* event) {
  if (manager_) manager_->ccTouchMoved(touch, event);
}
void MyMapScene::onTouchEnded(engine::Touch* touch, engine::Event* event) {
  if (manager_) manager_->ccTouchEnded(touch, event);
}
void MyMapScene::onTouchCancelled(engine::Touch* touch, engine::Event* event) {
  if (manager_) manager_->ccTouchCancelled(touch, event);
}

// ----------------------------------------------------------- scene manager

MyMapSceneManager* MyMapSceneManager::sharedManager() {
  if (!g_manager) g_manager = new MyMapSceneManager();
  return g_manager;
}

bool MyMapSceneManager::hasInstance() { return g_manager != nullptr; }

void MyMapSceneManager::destroyInstance() {
  MyMapSceneManager* m = g_manager;
  if (!m) return;
  m->leaveScene();
  // leaveScene keeps the map scene node for the next enter, so it is let go here: first the
  // pointer, then its map, its parent and the manager's reference.
  if (MyMapScene* scene = m->runScene_) {
    m->runScene_ = nullptr;
    scene->setGameMap(nullptr);
    if (scene->getParent()) scene->removeFromParentAndCleanup(true);
    scene->release();
  }
  if (MapTilesManager::hasInstance()) MapTilesManager::sharedManager()->destroy();
}

void MyMapSceneManager::purgeInstance() {
  destroyInstance();
  MyMapSceneManager* m = g_manager;
  // The global is emptied before the release, so it does not point at a manager that is being
  // destroyed.
  g_manager = nullptr;
  if (m) m->release();
}

MyMapSceneManager::~MyMapSceneManager() {
  if (runScene_) runScene_->release();
  // Covers a manager that ends through a plain release; the comparison leaves another instance in
  // place.
  if (g_manager == this) g_manager = nullptr;
}

MyMap* MyMapSceneManager::getCurrentMap() const {
  return runScene_ ? runScene_->getGameMap() : nullptr;
}

int MyMapSceneManager::getBlkUnit() const { return mapSettings().blockUnit; }
void MyMapSceneManager::setBlkUnit(int unit) { mapSettings().blockUnit = unit; }
bool MyMapSceneManager::getOptimizeRoute() const { return mapSettings().optimizeRoute; }
void MyMapSceneManager::setOptimizeRoute(bool on) { mapSettings().optimizeRoute = on; }
std::string MyMapSceneManager::getMapResPath() const { return mapSettings().mapResPath; }
std::string MyMapSceneManager::getMapTilePath() const { return mapSettings().mapTilePath; }

void MyMapSceneManager::setMapResPath(const std::string& resPath, const std::string& tilePath) {
  mapSettings().mapResPath = resPath;
  mapSettings().mapTilePath = tilePath;
}

void MyMapSceneManager::setDisplayScope(int loadThreshold, int unloadThreshold) {
  mapSettings().loadThreshold = loadThreshold;
  mapSettings().unloadThreshold = unloadThreshold;
}

bool MyMapSceneManager::getIsBlkDisplay() const { return mapSettings().blkDisplay; }
void MyMapSceneManager::setIsBlkDisplay(bool on) { mapSettings().blkDisplay = on; }

SIntPos MyMapSceneManager::pixelPos2GridPos(float x, float y) const {
  return pixelToGrid({x, y}, getBlkUnit());
}

SIntPos MyMapSceneManager::gridPos2PixelPos(int gx, int gy) const {
  const MapVec2 p = gridToPixel({gx, gy}, getBlkUnit());
  return {truncToInt(p.x), truncToInt(p.y)};
}

bool MyMapSceneManager::enter(engine::Node* scene, const std::string& name, MapVec2 centre,
                              MapRole* hero, bool withHero) {
  if (name.empty() || (withHero && !hero)) return false;
  // This test comes before the one on `scene`, so a name already shown gives true even with a null
  // scene. The centre and the hero are not applied then.
  if (runScene_ && runScene_->getSceneName() == name) return true;
  if (!scene) return false;
  leaveScene();
  if (!runScene_) {
    runScene_ = MyMapScene::node();
    // node() returns an autoreleased object; this reference keeps it from one enter to the next.
    runScene_->retain();
  }
  // The node is attached further down, after the load has succeeded, so a failed enter does not
  // add it to `scene`.
  if (!runScene_->loadMapAsync(name, centre, this)) return false;
  runScene_->setSceneName(name);
  if (withHero) {
    if (MyMap* map = runScene_->getGameMap()) map->setMapHero(hero);
  }
  if (runScene_->getParent() != scene) {
    // A node has one parent at a time, so it leaves the old one before addChild.
    if (runScene_->getParent()) runScene_->removeFromParentAndCleanup(true);
    scene->addChild(runScene_, kZMapScene);
  }
  runScene_->setPosition(0, 0);
  return true;
}

bool MyMapSceneManager::enterScene(engine::Node* scene, const std::string& name, MapRole* hero) {
  // The default position for a null hero just completes the call; enter refuses a null hero when
  // withHero is set.
  return enter(scene, name, hero ? hero->rolePosition() : MapVec2{}, hero, true);
}

bool MyMapSceneManager::enterSceneByPos(engine::Node* scene, const std::string& name, float x,
                                        float y) {
  return enter(scene, name, {x, y}, nullptr, false);
}

bool MyMapSceneManager::leaveScene() {
  if (!runScene_ || !runScene_->getGameMap()) return false;
  MyMap* map = runScene_->getGameMap();
  // The map leaves the node without cleanup. The map scene's own reference keeps it alive until
  // setGameMap unloads and releases it.
  runScene_->removeChild(map, false);
  runScene_->setGameMap(nullptr);
  if (runScene_->getParent()) runScene_->removeFromParentAndCleanup(false);
  runScene_->setSceneName("");
  return true;
}

void MyMapSceneManager::onMapLoading(int, float progress) {
  MyMap* map = getCurrentMap();
  if (!map) return;
  if (auto hook = MapHookSeam::get().loadingProgress) hook(map, progress);
}

bool MyMapSceneManager::touch(MapTouchPhase phase, engine::Touch* t, engine::Event* event) {
  MyMap* map = getCurrentMap();
  if (!map || !t) return false;
  // Without a hook the touch is not claimed. ccTouchBegan returns this result up to the engine,
  // while the other phases drop it.
  auto hook = MapHookSeam::get().touch;
  return hook && hook(map, phase, t, event);
}

bool MyMapSceneManager::ccTouchBegan(engine::Touch* t, engine::Event* event) {
  return touch(MapTouchPhase::Began, t, event);
}
void MyMapSceneManager::ccTouchMoved(engine::Touch* t, engine::Event* event) {
  touch(MapTouchPhase::Moved, t, event);
}
void MyMapSceneManager::ccTouchEnded(engine::Touch* t, engine::Event* event) {
  touch(MapTouchPhase::Ended, t, event);
}
void MyMapSceneManager::ccTouchCancelled(engine::Touch* t, engine::Event* event) {
  touch(MapTouchPhase::Cancelled, t, event);
}

}  // namespace rpgcore
