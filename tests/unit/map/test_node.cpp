// The map as an engine node: its layers and jump markers, children that are
// roles, and what it tells its hooks, with a real director and no
// interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/scene/Scene.h"
#include "src/map/MapHooks.h"
#include "src/map/MapLog.h"
#include "src/map/MapRoleNode.h"
#include "src/map/MapTerrain.h"
#include "src/map/MyMap.h"
#include "tests/unit/map/AsciiGrid.h"
#include "tests/unit/map/MapNodeFixture.h"

using namespace rpgcore;

namespace {

using maptest::Controller;
using maptest::MapNode;
using maptest::TouchView;

// Walks one map through its whole marker life: load, change, add, remove by cell, remove by id,
// clear. Each step starts from the markers the step before left, so the order of the calls
// matters.
TEST_F(MapNode, OwnLayersAndJumpMarkers) {
  MyMap* map = MyMap::node();
  map->retain();
  // The child list is compared by index below, so it has to be in z order first. The five layers
  // use negative z, which sorts them below roles added at 0 or higher.
  map->sortAllChildren();
  const std::vector<engine::Node*>& kids = map->getChildren();
  ASSERT_EQ(kids.size(), 5u);
  const engine::Node* own[] = {map->rolePanel(), map->terrainNode(), &map->maskGrid(),
                               &map->blockGrid(), &map->jumpLayer()};
  const int z[] = {-9, -8, -7, -6, -5};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(kids[i], own[i]) << i;
    EXPECT_EQ(kids[i]->getLocalZOrder(), z[i]) << i;
  }

  // Markers sit at the cell times the process-wide jump units.
  const int unitX = MyMapJump::s_unitX, unitY = MyMapJump::s_unitY;
  // The two units differ so that swapped axes would show: cell (10, 3) gives 10 * 16 = 160 and 3 *
  // 24 = 72. Both are static, so the saved values go back at the end.
  MyMapJump::s_unitX = 16;
  MyMapJump::s_unitY = 24;
  // After the leading 2 come two rows of id, cell x, cell y, so id 5 lands on cell (10, 3).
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
  // The area is 2 cells wide and 1 high from (10, 3), so it covers exactly the two loaded markers.
  // Both take id 7 and the child count stays at 2.
  map->addJump(10, 3, 2, 1, 7);
  EXPECT_EQ(jumps.markers().at({10, 3}), m);
  EXPECT_EQ(map->getJump(11, 3), 7);
  EXPECT_EQ(jumps.getChildrenCount(), 2u);
  map->addJump(0, 0, 1, 1, 9);
  EXPECT_EQ(jumps.getChildrenCount(), 3u);
  EXPECT_EQ(map->removeJump(0, 0, 4), 9);  // another id keeps it
  // Unlike the 4 above, which does not match id 9, -1 removes the marker whatever its id, and the
  // result 0 says none is left.
  EXPECT_EQ(map->removeJump(0, 0, -1), 0);
  EXPECT_EQ(jumps.getChildrenCount(), 2u);
  // Ids are not unique: both cells hold 7 by now, so one call empties the layer, and getJump
  // answers -1 for a cell with no marker.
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
  // One call for each overload or method that takes a child. The order here must match the op
  // array below, which names the expected lines by index.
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
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // line begins with the tag.
    EXPECT_EQ(l.rfind("[ERROR]:", 0), 0u) << l;
    EXPECT_NE(l.find("MyMap.cpp("), std::string::npos) << l;
    EXPECT_NE(l.find(std::string("\t") + op[i] + " must not be null"), std::string::npos) << l;
  }
  EXPECT_EQ(map->getChildrenCount(), 5u);
  map->release();
}

TEST_F(MapNode, RemovingARegisteredRoleUnregistersItFirst) {
  MyMap* map = maskedMap();
  engine::Node* asNode = map;
  struct Case {
    const char* how;
    // A plain function pointer is enough because the lambdas below capture nothing; each gets both
    // nodes and uses the ones it needs.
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
    // This extra reference keeps the role alive once the map lets go of it, so its parent can
    // still be read after the removal.
    role->retain();
    asNode->addChild(role, 5);
    // Success here also shows that addChild alone did not register the role, since registering a
    // role twice fails.
    ASSERT_TRUE(map->addMoveObjEx(role)) << c.how;
    // The detach counter keeps running across the cases, so only its growth by one is checked.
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
  // This role was added as a child but never registered, so the call has to create its controller
  // before placing it.
  EXPECT_TRUE(map->notifyPosChange(moved));
  auto* c = static_cast<Controller*>(map->getRoleDelegate(moved));
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(c->placed.empty());
  EXPECT_EQ(c->placed.back(), (MapVec2{70, 30}));
  moved->setPosition(90, 10);
  map->notifyPosChange(moved);
  EXPECT_EQ(c->placed.back(), (MapVec2{90, 10}));
  // The removeChild call above left this role registered, so it is taken off the map by hand
  // before the map is released.
  map->removeMoveObjEx(stranger);
  map->release();
}

// What the map tells its hooks, with no interpreter anywhere.
struct HookLog {
  // The hook lambdas capture nothing, so the log and the claim flag are static to be within their
  // reach.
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

TEST_F(MapNode, HooksHearHeroMovesAndMaskOpacity) {
  MyMap* map = maskedMap();
  // No hooks: nobody hears a move.
  MapHookSeam::reset();
  MapRoleNode* hero = MapRoleNode::create();
  hero->setIsFlying(true);
  map->addChild(hero);
  map->setMapHero(hero);
  // This move happens before the log is cleared and the hooks are set, so -5 -6 must not turn up
  // in the expected lines.
  map->setPosition(engine::Vec2(-5, -6));

  HookLog::lines().clear();
  MapHookSeam::set(HookLog::hooks());
  map->setPosition(engine::Vec2(-7, -8));
  MapRoleNode* walker = MapRoleNode::create();
  // The position is set before addChild because the mask is checked when a role is added.
  walker->setPosition(25, 45);  // on a mask cell
  map->addChild(walker, 3);
  // The reported numbers are the position given to the map, not the hero's own. The exact match
  // also shows that adding the walker reports no move.
  EXPECT_EQ(HookLog::lines(), (std::vector<std::string>{"moved -7 -8", "opacity 128"}));
  map->removeChild(walker);
  map->setMapHero(nullptr);
  // The hooks belong to the process and not to this map, so they would otherwise stay set for
  // later tests.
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
  // Moves the map by hand first, so that the position checked below is the one setScale(1)
  // computes from the hero at (10, 10).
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
  // The scales multiply to 2 * 1.5 = 3 and the map's own position is added unscaled: 100 * 3 + 10
  // = 310 and 50 * 3 + 20 = 170. The way back subtracts first: (310 - 10) / 3 = 100.
  EXPECT_EQ(map->mapPosToScenePos({100, 50}), (MapVec2{310, 170}));
  EXPECT_EQ(map->scenePosToMapPos({310, 170}), (MapVec2{100, 50}));
  // The parent gives up its hold on the map before the test releases its own.
  parent->removeChild(map);
  map->release();
}

// ---- with the interpreter

}  // namespace
