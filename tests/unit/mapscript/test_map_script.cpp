// What the map tells the map script module "mapmgr" and the roles' script
// objects through the callers its script side installs: moves of a flying
// hero, mask opacity, touches; with a real director and the embedded
// interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/base/ScriptSupport.h"
#include "engine/scene/Scene.h"
#include "src/map/MapRoleNode.h"
#include "src/map/MyMap.h"
#include "src/map/bind/MapScript.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/Module.h"
#include "src/script/events/PythonEngine.h"
#include "src/script/wrap/Wrapper.h"
#include "tests/support/Interpreter.h"
#include "tests/unit/map/MapNodeFixture.h"
#include "tests/unit/mapscript/MapModule.h"

using namespace rpgcore;
using maptest::Controller;
using maptest::MapNode;
using maptest::TouchView;

namespace {

const char* kMapModule =
    "calls = []\n"
    "claim = True\n"
    "def MapUpdatePos(x, y):\n"
    "    calls.append(('pos', x, y))\n"
    "def MapTouchBegan(touch, event):\n"
    "    calls.append(('began', type(touch).__name__, type(event).__name__))\n"
    "    return claim\n"
    "def MapTouchMoved(touch, event):\n"
    "    calls.append(('moved',))\n"
    "def MapTouchEnded(touch, event):\n"
    "    calls.append(('ended',))\n"
    "def MapTouchCancelled(touch, event):\n"
    "    calls.append(('cancelled',))\n";

class MapScript : public MapNode, public maptest::MapModule {
 protected:
  static void SetUpTestSuite() { testsupport::startInterpreter(); }
  static void TearDownTestSuite() { engine::ScriptEngineManager::removeScriptEngine(); }

  void SetUp() override {
    MapNode::SetUp();
    // A fresh "mapmgr" for every test, made from source.
    create(kMapModule);
    run("import EObject\n");  // readies the wrapper types
  }
  void TearDown() override {
    PyGC_Collect();
    MapNode::TearDown();
  }
};

TEST_F(MapScript, MovesOfAFlyingHeroReachMapUpdatePos) {
  MyMap* map = maskedMap();
  MapRoleNode* hero = MapRoleNode::create();
  map->addChild(hero);
  map->setMapHero(hero);
  run("del calls[:]\n");

  map->setPosition(engine::Vec2(-10, -20));  // walking hero: scripts hear nothing
  EXPECT_EQ(repr("calls"), "[]");
  hero->setIsFlying(true);
  map->setPosition(engine::Vec2(-30.5f, -40));
  map->setPosition(engine::Vec2(-30.5f, -40));  // no move, no call
  map->setPositionX(-31);                       // every setter is a move
  EXPECT_EQ(repr("calls"), "[('pos', -30.5, -40.0), ('pos', -31.0, -40.0)]");

  // A scale change re-centres on the hero and tells scripts even when the
  // position comes out the same.
  run("del calls[:]\n");
  map->setPosition(map->calcCentredPosition(hero->rolePosition()));
  run("del calls[:]\n");
  map->setScale(1.5f);
  EXPECT_EQ(repr("len(calls)"), "1");
  map->setScale(1.5f);  // unchanged
  EXPECT_EQ(repr("len(calls)"), "1");

  // A failing script function is reported, never raised into the engine.
  run("def MapUpdatePos(x, y):\n    raise ValueError('nope')\n");
  map->setPosition(engine::Vec2(1, 2));
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_EQ(map->position(), (MapVec2{1, 2}));
  map->setMapHero(nullptr);
  map->release();
}

TEST_F(MapScript, RolesOnTheMaskTurnHalfTransparentThroughTheirScripts) {
  MyMap* map = maskedMap();
  struct Case {
    const char* what;
    bool role, flying, wrapped;
    float x, y;
    int opacity;
  };
  const Case cases[] = {
      {"walking role on a mask cell", true, false, true, 25, 45, 128},
      {"second mask cell", true, false, true, 59.9f, 59.9f, 128},
      {"flying role on a mask cell", true, true, true, 25, 45, 255},
      {"walking role beside the mask", true, false, true, 65, 45, 255},
      {"outside the grid", true, false, true, -25, 45, 255},
      {"role without a script object", true, false, false, 25, 45, 255},
      {"plain node on a mask cell", false, false, true, 25, 45, 255},
  };
  for (const Case& c : cases) {
    engine::Node* child =
        c.role ? static_cast<engine::Node*>(MapRoleNode::create()) : engine::Node::create();
    if (c.role) static_cast<MapRoleNode*>(child)->setIsFlying(c.flying);
    child->setPosition(c.x, c.y);
    PyObject* w = c.wrapped ? wrap::wrapperFor(child, &PY_NodeType, 1) : nullptr;
    map->addChild(child, 3);
    EXPECT_EQ(child->getOpacity(), c.opacity) << c.what;
    map->removeChild(child);
    Py_XDECREF(w);
  }
  EXPECT_FALSE(PyErr_Occurred());
  map->release();
}

}  // namespace
