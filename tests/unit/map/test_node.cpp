// The map as an engine node: its layers and jump markers, children that are
// roles, and what it tells the map script module (moves of a flying hero,
// touches) with a real director and the embedded interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/scene/Scene.h"
#include "src/map/MapHooks.h"
#include "src/map/MapLog.h"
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
#include "tests/unit/map/AsciiGrid.h"

using namespace rpgcore;

namespace {

// Stands where it is told; the map's own code is what is under test.
struct Controller : RoleController {
  explicit Controller(MapRole* r) : role_(r) {}
  MapRole* role() const override { return role_; }
  void setHero(bool) override {}
  void setMap(MyMap*) override {}
  void setObjPositionEx(MapVec2 p) override { placed.push_back(p); }
  bool walkTo(MapVec2, float, RoleController*, float, bool, std::vector<SIntPos>*, int) override {
    return false;
  }
  bool goTo(float, float) override { return false; }
  void stopWalk(bool) override {}
  bool isWalking() const override { return false; }
  const std::vector<MapVec2>& getRoutes() const override { return routes; }
  void detachDelegate() override { ++detached(); }
  void setYOffset(int) override {}

  static int& detached() {
    static int n = 0;
    return n;
  }
  MapRole* role_;
  std::vector<MapVec2> placed;
  std::vector<MapVec2> routes;
};

std::unique_ptr<RoleController> makeController(MapRole* r) {
  return std::make_unique<Controller>(r);
}

// A view without a surface: enough for sizes and touch dispatch.
class TouchView : public engine::GLView {
 public:
  TouchView() { setFrameSize(960, 640); }
  bool isOpenGLReady() override { return false; }
  void swapBuffers() override {}
  void end() override {}
};

// A real director; controllers for roles; map log lines collected.
class MapNode : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Director::getInstance();
    setRoleControllerFactory(makeController);
    Controller::detached() = 0;
    lines().clear();
    setMapLogSink([](int, const char* line) { lines().push_back(line); });
  }
  void TearDown() override {
    setMapLogSink(nullptr);
    setRoleControllerFactory(nullptr);
    g_nLogLevel = 3;
    engine::Director::destroyInstance();
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  // A retained map with a 6 x 4 mask grid whose cells (1, 2) and (2, 2) are occupied.
  static MyMap* maskedMap() {
    MyMap* map = MyMap::node();
    map->retain();
    map->maskGrid().assign(maptest::parseAscii({"......",  //
                                                ".##...",  //
                                                "......",  //
                                                "......"})
                               .grid,
                           20, 20);
    return map;
  }
};

TEST_F(MapNode, OwnLayersAndJumpMarkers) {
  MyMap* map = MyMap::node();
  map->retain();
  map->sortAllChildren();
  const std::vector<engine::Node*>& kids = map->getChildren();
  ASSERT_EQ(kids.size(), 4u);
  const engine::Node* own[] = {map->rolePanel(), &map->maskGrid(), &map->blockGrid(),
                               &map->jumpLayer()};
  const int z[] = {-9, -7, -6, -5};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(kids[i], own[i]) << i;
    EXPECT_EQ(kids[i]->getLocalZOrder(), z[i]) << i;
  }

  // Markers sit at the cell times the process-wide jump units.
  const int unitX = MyMapJump::s_unitX, unitY = MyMapJump::s_unitY;
  MyMapJump::s_unitX = 16;
  MyMapJump::s_unitY = 24;
  const std::string text = "2\n5 10 3\n6 11 3\n";
  MyMapJump& jumps = map->jumpLayer();
  ASSERT_TRUE(
      jumps.loadFromBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "t"));
  ASSERT_EQ(jumps.getChildrenCount(), 2u);
  const SMapJump* m = jumps.markers().at({10, 3});
  EXPECT_EQ(m->getParent(), &jumps);
  EXPECT_EQ(m->getJumpId(), 5);
  EXPECT_EQ(m->getPosition(), engine::Vec2(160, 72));
  EXPECT_FALSE(m->isVisible());
  EXPECT_EQ(jumps.markers().at({11, 3})->getPosition(), engine::Vec2(176, 72));

  // A marker that exists changes its id and stays the same node.
  map->blockGrid().assign(
      maptest::parseAscii(std::vector<std::string>(4, std::string(12, '.'))).grid, 20, 20);
  map->addJump(10, 3, 2, 1, 7);
  EXPECT_EQ(jumps.markers().at({10, 3}), m);
  EXPECT_EQ(map->getJump(11, 3), 7);
  EXPECT_EQ(jumps.getChildrenCount(), 2u);
  map->addJump(0, 0, 1, 1, 9);
  EXPECT_EQ(jumps.getChildrenCount(), 3u);
  EXPECT_EQ(map->removeJump(0, 0, 4), 9);  // another id keeps it
  EXPECT_EQ(map->removeJump(0, 0, -1), 0);
  EXPECT_EQ(jumps.getChildrenCount(), 2u);
  map->removeJumpID(7);
  EXPECT_EQ(jumps.getChildrenCount(), 0u);
  EXPECT_EQ(map->getJump(10, 3), -1);

  map->addJump(1, 1, 2, 2, 3);
  map->clearFiles();
  EXPECT_EQ(jumps.getChildrenCount(), 0u);
  MyMapJump::s_unitX = unitX;
  MyMapJump::s_unitY = unitY;
  map->release();
}

TEST_F(MapNode, NullChildrenAreLoggedThroughTheMapLog) {
  MyMap* map = maskedMap();
  engine::Node* asNode = map;  // the engine's own callers see a plain node
  auto poke = [&] {
    asNode->addChild(nullptr);
    asNode->addChild(nullptr, 3);
    asNode->addChild(nullptr, 3, std::string("name"));
    asNode->removeChild(nullptr);
    asNode->detachChildWithCleanup(nullptr);
  };
  poke();
  EXPECT_TRUE(lines().empty()) << "the default threshold writes no map line";

  g_nLogLevel = 2;
  poke();
  ASSERT_EQ(lines().size(), 5u);
  const char* op[] = {"addChild", "addChild", "addChild", "removeChild", "detachChildWithCleanup"};
  for (size_t i = 0; i < 5; ++i) {
    const std::string& l = lines()[i];
    EXPECT_EQ(l.rfind("[ERROR]:", 0), 0u) << l;
    EXPECT_NE(l.find("MyMap.cpp("), std::string::npos) << l;
    EXPECT_NE(l.find(std::string("\t") + op[i] + " must not be null"), std::string::npos) << l;
  }
  EXPECT_EQ(map->getChildrenCount(), 4u);
  map->release();
}

TEST_F(MapNode, RemovingARegisteredRoleUnregistersItFirst) {
  MyMap* map = maskedMap();
  engine::Node* asNode = map;
  struct Case {
    const char* how;
    void (*remove)(engine::Node* map, engine::Node* role);
  };
  const Case cases[] = {
      {"removeChild", [](engine::Node* m, engine::Node* r) { m->removeChild(r); }},
      {"removeFromParent", [](engine::Node*, engine::Node* r) { r->removeFromParent(); }},
      {"detachChildWithCleanup",
       [](engine::Node* m, engine::Node* r) { m->detachChildWithCleanup(r); }},
      {"removeAllChildren", [](engine::Node* m, engine::Node*) { m->removeAllChildren(); }},
  };
  for (const Case& c : cases) {
    MapRoleNode* role = MapRoleNode::create();
    role->retain();
    asNode->addChild(role, 5);
    ASSERT_TRUE(map->addMoveObjEx(role)) << c.how;
    const int before = Controller::detached();
    c.remove(asNode, role);
    EXPECT_EQ(role->getParent(), nullptr) << c.how;
    EXPECT_EQ(map->getRoleDelegate(role), nullptr) << c.how;
    EXPECT_EQ(Controller::detached(), before + 1) << c.how;
    role->release();
  }

  // A role that is not our child is left registered.
  MapRoleNode* stranger = MapRoleNode::create();
  ASSERT_TRUE(map->addMoveObjEx(stranger));
  map->removeChild(stranger);
  EXPECT_NE(map->getRoleDelegate(stranger), nullptr);

  // A script moved a role: its controller is placed again, registering it when needed.
  MapRoleNode* moved = MapRoleNode::create();
  map->addChild(moved);
  moved->setPosition(70, 30);
  EXPECT_TRUE(map->notifyPosChange(moved));
  auto* c = static_cast<Controller*>(map->getRoleDelegate(moved));
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(c->placed.empty());
  EXPECT_EQ(c->placed.back(), (MapVec2{70, 30}));
  moved->setPosition(90, 10);
  map->notifyPosChange(moved);
  EXPECT_EQ(c->placed.back(), (MapVec2{90, 10}));
  map->removeMoveObjEx(stranger);
  map->release();
}

// What the map tells its hooks, with no interpreter anywhere.
struct HookLog {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static bool claim;
  static MapHooks hooks() {
    MapHooks h;
    h.touch = [](MyMap*, MapTouchPhase phase, engine::Touch*, engine::Event*) {
      lines().push_back("touch " + std::to_string(static_cast<int>(phase)));
      return claim;
    };
    h.heroMoved = [](MyMap*, float x, float y) {
      lines().push_back("moved " + std::to_string(static_cast<int>(x)) + " " +
                        std::to_string(static_cast<int>(y)));
    };
    h.roleOpacity = [](engine::Ref*, int opacity) {
      lines().push_back("opacity " + std::to_string(opacity));
    };
    return h;
  }
};
bool HookLog::claim = false;

TEST_F(MapNode, HooksHearTouchPhasesHeroMovesAndMaskOpacity) {
  auto* view = new TouchView();
  engine::Director* d = engine::Director::getInstance();
  d->setOpenGLView(view);
  view->release();
  engine::Scene* scene = engine::Scene::create();
  MyMap* map = maskedMap();
  scene->addChild(map);
  map->setTouchEnabled(true);
  d->runWithScene(scene);
  d->setFixedDeltaTime(1.0f / 60);
  for (int i = 0; i < 2; ++i) d->mainLoop();
  auto touch = [&](float x, float y) {
    intptr_t id = 0;
    view->handleTouchesBegin(1, &id, &x, &y);
    view->handleTouchesMove(1, &id, &x, &y);
    view->handleTouchesEnd(1, &id, &x, &y);
  };

  // No hooks: nothing is claimed, nobody hears a move.
  MapHookSeam::reset();
  touch(100, 100);
  MapRoleNode* hero = MapRoleNode::create();
  hero->setIsFlying(true);
  map->addChild(hero);
  map->setMapHero(hero);
  map->setPosition(engine::Vec2(-5, -6));

  HookLog::lines().clear();
  MapHookSeam::set(HookLog::hooks());
  HookLog::claim = false;
  touch(100, 100);  // not claimed: the map hears only the began
  HookLog::claim = true;
  touch(100, 100);
  map->setPosition(engine::Vec2(-7, -8));
  MapRoleNode* walker = MapRoleNode::create();
  walker->setPosition(25, 45);  // on a mask cell
  map->addChild(walker, 3);
  EXPECT_EQ(HookLog::lines(), (std::vector<std::string>{"touch 0", "touch 0", "touch 1", "touch 2",
                                                        "moved -7 -8", "opacity 128"}));
  map->removeChild(walker);
  map->setMapHero(nullptr);
  MapHookSeam::reset();
  map->release();
}

TEST_F(MapNode, ScaleWithAHeroRecentresOnIt) {
  mapSettings().windowWidth = 960;
  mapSettings().windowHeight = 640;
  MyMap* map = maskedMap();
  map->setScale(2);  // no hero: the plain node scale
  EXPECT_EQ(map->getScaleX(), 2);
  EXPECT_EQ(map->position(), (MapVec2{0, 0}));

  MapRoleNode* hero = MapRoleNode::create();
  hero->setPosition(10, 10);
  map->addChild(hero);
  map->setMapHero(hero);
  map->setPosition(engine::Vec2(-5, -5));
  map->setScale(1);
  EXPECT_EQ(map->getScaleX(), 1);
  EXPECT_EQ(map->position(), map->calcCentredPosition({10, 10}));
  map->setMapHero(nullptr);

  // Scene points and map points convert both ways through every ancestor's scale.
  engine::Node* parent = engine::Node::create();
  parent->setScale(2);
  parent->addChild(map);
  map->setScale(1.5f);
  map->setPosition(engine::Vec2(10, 20));
  EXPECT_EQ(map->mapPosToScenePos({100, 50}), (MapVec2{310, 170}));
  EXPECT_EQ(map->scenePosToMapPos({310, 170}), (MapVec2{100, 50}));
  parent->removeChild(map);
  map->release();
}

// ---- with the interpreter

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

class MapScript : public MapNode {
 protected:
  static void SetUpTestSuite() {
    if (!Python::IsInterpreterStarted()) {
      ASSERT_TRUE(Python::InitInterpreter());
      ASSERT_TRUE(Python::RegisterModule("EObject", ObjectModuleInit));
    }
    events::PythonEngine::install();
    installMapScriptHooks();
  }
  static void TearDownTestSuite() { engine::ScriptEngineManager::removeScriptEngine(); }

  void SetUp() override {
    MapNode::SetUp();
    // A fresh "mapmgr" for every test, made from source.
    PyObject* modules = PyImport_GetModuleDict();
    PyDict_DelItemString(modules, kMapScriptModule);
    PyErr_Clear();
    PyObject* module = PyImport_AddModule(kMapScriptModule);  // borrowed
    ASSERT_NE(module, nullptr);
    dict_ = PyModule_GetDict(module);
    PyDict_SetItemString(dict_, "__builtins__", PyEval_GetBuiltins());
    run(kMapModule);
    run("import EObject\n");  // readies the wrapper types
  }
  void TearDown() override {
    PyGC_Collect();
    MapNode::TearDown();
  }
  void run(const std::string& code) {
    PyObject* r = PyRun_String(code.c_str(), Py_file_input, dict_, dict_);
    if (!r) {
      PyErr_Print();
      ADD_FAILURE() << "script raised:\n" << code;
    }
    Py_XDECREF(r);
  }
  // repr() of an expression in the module.
  std::string repr(const std::string& expr) {
    PyObject* v = PyRun_String(("repr(" + expr + ")").c_str(), Py_eval_input, dict_, dict_);
    if (!v) {
      PyErr_Print();
      return "<raised>";
    }
    std::string s = PyUnicode_AsUTF8(v);
    Py_DECREF(v);
    return s;
  }
  PyObject* dict_ = nullptr;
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

TEST_F(MapScript, TouchesGoToTheMapModuleWhichClaims) {
  auto* view = new TouchView();
  engine::Director* d = engine::Director::getInstance();
  d->setOpenGLView(view);
  view->release();
  engine::Scene* scene = engine::Scene::create();
  MyMap* map = MyMap::node();
  scene->addChild(map);
  map->setTouchEnabled(true);
  d->runWithScene(scene);
  d->setFixedDeltaTime(1.0f / 60);
  for (int i = 0; i < 2; ++i) d->mainLoop();

  auto touch = [&](float x, float y) {
    intptr_t id = 0;
    view->handleTouchesBegin(1, &id, &x, &y);
    float x2 = x + 3;
    view->handleTouchesMove(1, &id, &x2, &y);
    view->handleTouchesEnd(1, &id, &x2, &y);
  };
  touch(100, 100);
  EXPECT_EQ(repr("calls"), "[('began', 'CTouch', 'CEventTouch'), ('moved',), ('ended',)]");

  run("del calls[:]\nclaim = False\n");
  touch(100, 100);
  EXPECT_EQ(repr("calls"), "[('began', 'CTouch', 'CEventTouch')]");

  // Without the began function nothing is claimed and nothing is raised.
  run("del calls[:]\nclaim = True\ndel MapTouchBegan\n");
  touch(100, 100);
  EXPECT_EQ(repr("calls"), "[]");
  EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
