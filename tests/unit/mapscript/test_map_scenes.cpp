// Map scenes through module EMap and the scene manager: entering and leaving
// by name and by position, touches on the map scene reaching "mapmgr", the
// staged load ending on a tile that never loads and on the time-out, and
// the methods' answers for empty wrappers and bad arguments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "engine/base/Director.h"
#include "engine/base/ScriptSupport.h"
#include "engine/scene/Scene.h"
#include "engine/textures/TextureCache.h"
#include "src/map/MapClock.h"
#include "src/map/MapDirection.h"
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
  run("hero = EObject.CSprite2D()\nhero.SetPos(300, 300)\n");
  EXPECT_EQ(repr("mgr.EnterScene(scene, '', hero)"), "0");
  EXPECT_EQ(repr("mgr.EnterScene(scene, 'town', None)"), "0");
  EXPECT_EQ(repr("mgr.LeaveScene()"), "0");
  EXPECT_EQ(repr("mgr.GetCurrentMap()"), "None");
  EXPECT_EQ(repr("mgr.EnterScene(scene, 'town', hero)"), "1");
  run("m = mgr.GetCurrentMap()\n");
  EXPECT_EQ(repr("m is mgr.GetCurrentMap()"), "True");
  EXPECT_EQ(repr("m.GetMapSize()"), "(800, 600)");
  // The same scene again: nothing reloads, whatever else is passed.
  EXPECT_EQ(repr("mgr.EnterScene(EObject.CScene(), 'town', EObject.CSprite2D())"), "1");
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

// Scripts' sprites are the map's roles: a CSprite2D of the script's own
// class walks, hears its facing, its opacity and the end of its walks on
// its script object, flies over walls the walking one goes round, and
// follows a leader.
class SpriteRoles : public MapScenes {
 protected:
  void SetUp() override {
    MapScenes::SetUp();
    run("class Walker(EObject.CSprite2D):\n"
        "    def __init__(self):\n"
        "        EObject.CSprite2D.__init__(self)\n"
        "        self.facings, self.opacity, self.ends, self.path = [], [], [], []\n"
        "    def SetOrientation(self, d):\n"
        "        self.facings.append(d)\n"
        "    def SetOpacity(self, o):\n"
        "        self.opacity.append(o)\n"
        "    def WalkEnd(self, stopped):\n"
        "        self.ends.append(stopped)\n"
        "hero = Walker()\n"
        "hero.SetPos(300, 300)\n");
    ASSERT_EQ(repr("mgr.EnterScene(scene, 'town', hero)"), "1");
    run("m = mgr.GetCurrentMap()\n"
        "m.AddChild(hero, 5)\n"
        "w = Walker()\n"
        "m.AddChild(w, 5)\n"
        "def place(r, x, y):\n"
        "    r.SetPos(x, y)\n"
        "    m.NotifyPosChange(r)\n"
        "    del r.facings[:], r.opacity[:], r.ends[:], r.path[:]\n");
  }
  // Frames until the role stops walking (at most `most`), its positions kept.
  void walkOut(const char* role, int most = 120) {
    for (int i = 0; i < most && repr(std::string("m.IsWalking(") + role + ")") == "1"; ++i) {
      frames(1);
      run(std::string(role) + ".path.append(" + role + ".GetPos())\n");
    }
  }
};

TEST_F(SpriteRoles, WalkInAll32DirectionsFacingTheWayTheyGo) {
  // From a point in the town's open west half to, for each facing, a cell
  // centre 100 to 170 pixels away in that facing's angles. Facings 20 and
  // 21 span half the angle of the others, within 6 degrees of straight up
  // on the left and on the right, facing 0 twice: the start lies 8 pixels
  // right of a cell centre, so the cells above it are 8 pixels left and 12
  // right of it.
  const int sx = 218, sy = 405;
  auto facing = [](int dx, int dy) {
    return CalcDir(static_cast<float>(dx), static_cast<float>(dy)) & 31;
  };
  std::set<int> heard;
  for (int k = 0; k < 32; ++k) {
    int tx = 0, ty = 0;
    for (int cy = 12; cy < 29 && !tx; ++cy)
      for (int cx = 1; cx < 20 && !tx; ++cx) {
        const int x = cx * 20 + 10, y = cy * 20 + 10;
        const double d = std::hypot(x - sx, y - sy);
        if (d >= 100 && d <= 170 && facing(x - sx, y - sy) == k) {
          tx = x;
          ty = y;
        }
      }
    ASSERT_NE(tx, 0) << "no cell for facing " << k;
    run("place(w, " + std::to_string(sx) + ", " + std::to_string(sy) + ")\n" + "t = m.WalkTo(w, " +
        std::to_string(tx) + ", " + std::to_string(ty) + ", 10, None, 0, 1)\n");
    ASSERT_EQ(repr("t"), "(" + std::to_string(tx) + ", " + std::to_string(ty) + ")") << k;
    walkOut("w");
    // The role stands at its goal (at the last step's probe, a half step
    // on and cut to whole pixels), facing along the one straight leg there.
    EXPECT_EQ(repr("all(abs(a - b) <= 1 for a, b in zip(w.GetPos(), t))"), "True")
        << k << ": " << repr("(w.GetPos(), t)");
    EXPECT_EQ(repr("w.facings[-1:]"), "[" + std::to_string(k) + "]") << k;
    EXPECT_EQ(repr("w.ends"), "[False]") << k;
    if (repr("w.facings[-1:]") == "[" + std::to_string(k) + "]") heard.insert(k);
  }
  EXPECT_EQ(heard.size(), 32u);
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(SpriteRoles, FlyAcrossWallsAndTurnHalfTransparentInTheMask) {
  // The wall down the middle (x 400..420) has gaps at y 60..80 and 300..320:
  // a walking sprite goes round by one, a flying one straight over.
  run("place(w, 300, 500)\nm.WalkTo(w, 500, 500, 10, None, 0, 1)\n");
  walkOut("w");
  EXPECT_EQ(repr("w.GetPos()"), "(510.0, 510.0)");
  EXPECT_EQ(repr("min(y for x, y in w.path) <= 320"), "True");
  run("w.SetIsFlying(1)\nplace(w, 300, 500)\nm.WalkTo(w, 500, 500, 10, None, 0, 1)\n");
  walkOut("w");
  EXPECT_EQ(repr("w.GetPos()"), "(510.0, 510.0)");
  EXPECT_EQ(repr("all(abs(y - 505) < 10 for x, y in w.path)"), "True");
  // The mask (x 80..180, y 80..140): half transparent once inside, whole
  // again once out; a flying sprite is never masked.
  run("w.SetIsFlying(0)\nplace(w, 50, 110)\nm.WalkTo(w, 230, 110, 10, None, 0, 1)\n");
  walkOut("w");
  EXPECT_EQ(repr("w.opacity"), "[128, 255]");
  run("w.SetIsFlying(1)\nplace(w, 50, 110)\nm.WalkTo(w, 230, 110, 10, None, 0, 1)\n");
  walkOut("w");
  EXPECT_EQ(repr("128 in w.opacity"), "False");
  EXPECT_FALSE(PyErr_Occurred());
}

TEST_F(SpriteRoles, AFollowerWalksBehindItsLeader) {
  run("place(w, 100, 460)\n"
      "hero.SetPos(140, 460)\n"
      "m.GoTo(140, 460)\n"
      "r = m.WalkTo(hero, 340, 460, 6, None, 0, 1)\n"
      "f = m.WalkTo(w, 340, 460, 6, hero, 0, 1, 1)\n");
  EXPECT_NE(repr("r"), "None");
  EXPECT_NE(repr("f"), "None");
  walkOut("w", 240);
  EXPECT_EQ(repr("m.IsWalking(hero)"), "0");
  // Behind the leader, on the side it came from, and never past it.
  EXPECT_EQ(repr("w.GetPos()[0] < hero.GetPos()[0] - 40"), "True") << repr("w.GetPos()");
  EXPECT_EQ(repr("hero.GetPos()"), "(350.0, 470.0)");
  EXPECT_EQ(repr("w.ends"), "[False]");
  EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
