// Map scenes through module EMap and the scene manager: entering and leaving
// by name and by position, touches on the map scene reaching "mapmgr", the
// staged load ending on a tile that never loads and on the time-out, and
// the methods' answers for empty wrappers and bad arguments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "engine/base/Director.h"
#include "engine/base/ScriptSupport.h"
#include "engine/scene/Scene.h"
#include "engine/textures/TextureCache.h"
#include "src/map/MapClock.h"
#include "src/map/MapTerrain.h"
#include "src/map/MapTilesManager.h"
#include "src/map/MyMap.h"
#include "src/map/MyMapScene.h"
#include "src/map/bind/MapScript.h"
#include "src/script/Python.h"
#include "tests/support/Interpreter.h"
#include "tests/support/SurfacelessView.h"
#include "tests/unit/mapscript/MapModule.h"

using namespace rpgcore;

namespace {

const std::string kFixtures = std::string(RPGCORE_SOURCE_DIR) + "/tests/fixtures/map/";

const char* kMapModule =
    "calls = []\n"
    "def OnMapLoading(m, progress):\n"
    "    calls.append(('loading', type(m).__name__, progress))\n"
    "def MapTouchBegan(touch, event):\n"
    "    calls.append(('began', type(touch).__name__, type(event).__name__))\n"
    "    return False\n"
    "def MapTouchMoved(touch, event):\n"
    "    calls.append(('moved',))\n"
    "def MapTouchEnded(touch, event):\n"
    "    calls.append(('ended',))\n";

uint32_t g_now = 0;
uint32_t fakeClock() { return g_now; }

class MapScenes : public ::testing::Test, public maptest::MapModule {
 protected:
  static void SetUpTestSuite() { testsupport::startInterpreter(); }
  static void TearDownTestSuite() { engine::ScriptEngineManager::removeScriptEngine(); }

  void SetUp() override {
    saved_ = mapSettings();
    director_ = engine::Director::getInstance();
    view_ = new testsupport::SurfacelessView();
    director_->setOpenGLView(view_);
    view_->release();
    director_->setFixedDeltaTime(1.0f / 60);
    create(kMapModule);
    run("import EMap, EObject\n"
        "mgr = EMap.CMapSceneManager.GetInstance()\n"
        "mgr.SetMapResPath('" +
        kFixtures + "', '" + kFixtures +
        "tiles/')\n"
        "scene = EObject.CScene()\n"
        "EObject.CDirector.GetInstance().RunWithScene(scene)\n");
    setMapClock(fakeClock);
  }
  void TearDown() override {
    run("EMap.CMapSceneManager.Destroy()\nscene = None\nmgr = None\n");
    PyGC_Collect();
    setMapClock(nullptr);
    MyMapSceneManager::purgeInstance();
    MapTilesManager::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::Director::destroyInstance();
    mapSettings() = saved_;
  }
  // Frames of a view that draws nothing: the map's staged load runs as its
  // visit would run it.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      if (MyMapSceneManager::hasInstance()) {
        if (MyMap* map = MyMapSceneManager::sharedManager()->getCurrentMap()) map->updateLoading();
      }
      director_->mainLoop();
    }
  }

  MapSettings saved_;
  engine::Director* director_ = nullptr;
  testsupport::SurfacelessView* view_ = nullptr;
};

TEST_F(MapScenes, EnteringAndLeavingByNameAndByPosition) {
  run("hero = EMap.CMapRole()\nhero.SetPos(300, 300)\n");
  EXPECT_EQ(repr("mgr.EnterScene(scene, '', hero)"), "0");
  EXPECT_EQ(repr("mgr.EnterScene(scene, 'town', None)"), "0");
  EXPECT_EQ(repr("mgr.LeaveScene()"), "0");
  EXPECT_EQ(repr("mgr.GetCurrentMap()"), "None");
  EXPECT_EQ(repr("mgr.EnterScene(scene, 'town', hero)"), "1");
  run("m = mgr.GetCurrentMap()\n");
  EXPECT_EQ(repr("m is mgr.GetCurrentMap()"), "True");
  EXPECT_EQ(repr("m.GetMapSize()"), "(800, 600)");
  // The same scene again: nothing reloads, whatever else is passed.
  EXPECT_EQ(repr("mgr.EnterScene(EObject.CScene(), 'town', EMap.CMapRole())"), "1");
  EXPECT_EQ(repr("mgr.GetCurrentMap() is m"), "True");
  // A missing scene fails and leaves no map; a good one afterwards works.
  EXPECT_EQ(repr("mgr.EnterSceneByPos(scene, 'nowhere', 1, 1)"), "0");
  EXPECT_EQ(repr("mgr.GetCurrentMap()"), "None");
  EXPECT_EQ(repr("mgr.EnterSceneByPos(scene, 'town', 400, 300)"), "1");
  EXPECT_EQ(repr("mgr.GetCurrentMap() is m"), "False");
  EXPECT_EQ(repr("m.GetMapSize()"), "(800, 600)");  // the old map, still readable
  // Arguments that do not parse: printed and cleared, 0; nothing entered or left.
  EXPECT_EQ(repr("mgr.EnterSceneByPos(scene, 5, 1, 1)"), "0");
  EXPECT_EQ(repr("mgr.EnterSceneByPos(scene, '', 1, 1)"), "0");
  EXPECT_NE(repr("mgr.GetCurrentMap()"), "None");
  EXPECT_EQ(repr("mgr.LeaveScene()"), "1");
  EXPECT_EQ(repr("mgr.LeaveScene()"), "0");
  // Destroy keeps the manager, its wrapper and its settings.
  run("EMap.CMapSceneManager.Destroy()\n");
  EXPECT_EQ(repr("EMap.CMapSceneManager.GetInstance() is mgr"), "True");
  EXPECT_EQ(MyMapSceneManager::sharedManager()->getMapResPath(), kFixtures);
  // A wrapper made by a script has no manager: it warns and answers None.
  EXPECT_EQ(repr("EMap.CMapSceneManager().EnterScene(scene, 'town', hero)"), "None");
  EXPECT_EQ(repr("EMap.CMapSceneManager().PixelPos2GridPos(45, 19)"), "None");
  EXPECT_EQ(repr("mgr.PixelPos2GridPos(45, 19)"), "(2, 0)");
  EXPECT_EQ(repr("mgr.GridPos2PixelPos(-1, 2)"), "(-30, 50)");
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(MapScenes, TouchesOnTheMapSceneReachTheMapModuleAndAreClaimed) {
  auto touch = [&](float x, float y) {
    intptr_t id = 0;
    view_->handleTouchesBegin(1, &id, &x, &y);
    float x2 = x + 3;
    view_->handleTouchesMove(1, &id, &x2, &y);
    view_->handleTouchesEnd(1, &id, &x2, &y);
  };
  frames(2);
  touch(100, 100);  // no map: nobody hears it
  EXPECT_EQ(repr("calls"), "[]");
  ASSERT_EQ(repr("mgr.EnterSceneByPos(scene, 'town', 400, 300)"), "1");
  frames(2);
  run("del calls[:]\n");
  // Began is claimed whatever the function answers, so the rest follows.
  touch(100, 100);
  EXPECT_EQ(repr("[c for c in calls if c[0] != 'loading']"),
            "[('began', 'CTouch', 'CEventTouch'), ('moved',), ('ended',)]");
  // A missing function is reported, never raised.
  run("del calls[:]\ndel MapTouchMoved\n");
  touch(100, 100);
  EXPECT_EQ(repr("[c[0] for c in calls if c[0] != 'loading']"), "['began', 'ended']");
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(MapScenes, ALoadEndsOnTilesThatNeverComeAndOnTheTimeOut) {
  // The town's tiles are not there: each is asked for three times, then the
  // load ends and the scene hears -1.0.
  ASSERT_EQ(repr("mgr.EnterSceneByPos(scene, 'town', 400, 300)"), "1");
  MyMap* map = MyMapSceneManager::sharedManager()->getCurrentMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->loadStatus(), 1);
  EXPECT_EQ(map->layersToLoad().size(), 4u);
  for (int i = 0; i < 500 && map->loadStatus() != 3; ++i) {
    frames(1);
    usleep(1000);
  }
  EXPECT_EQ(map->loadStatus(), 3);
  EXPECT_EQ(repr("calls"), "[('loading', 'CMyMap', -1.0)]");
  EXPECT_EQ(MapTilesManager::sharedManager()->requestCount(), 4u * kMaxTileTries);
  EXPECT_EQ(MapTilesManager::sharedManager()->gameMap(), map);

  // A load still going after ten seconds ends with 1.0.
  run("del calls[:]\n");
  ASSERT_EQ(repr("mgr.EnterSceneByPos(scene, 'broken', 400, 300)"), "0");
  ASSERT_EQ(repr("mgr.EnterSceneByPos(scene, 'town', 400, 300)"), "1");
  map = MyMapSceneManager::sharedManager()->getCurrentMap();
  map->updateLoading();  // requests sent
  EXPECT_EQ(map->loadStatus(), 2);
  g_now += 9999;
  map->updateLoading();
  EXPECT_EQ(map->loadStatus(), 2);
  g_now += 2;
  map->updateLoading();
  EXPECT_EQ(map->loadStatus(), 3);
  EXPECT_EQ(repr("calls"), "[('loading', 'CMyMap', 1.0)]");
  // Leaving forgets the map in the tiles manager; late answers find no map.
  EXPECT_EQ(repr("mgr.LeaveScene()"), "1");
  EXPECT_EQ(MapTilesManager::sharedManager()->gameMap(), nullptr);
  frames(20);
  EXPECT_EQ(repr("calls"), "[('loading', 'CMyMap', 1.0)]");
}

}  // namespace
