// Role registration on the map: hero, registered roles, walks and their end
// points, with a small stand-in controller that records what the map asks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/map/MapLog.h"
#include "src/map/MyMap.h"
#include "tests/unit/map/AsciiGrid.h"

using namespace rpgcore;
using maptest::centre;

namespace {

struct Role : MapRole {
  MapVec2 pos;
  bool flying = false;
  std::vector<int> opacity;
  MapVec2 rolePosition() const override { return pos; }
  bool isFlying() const override { return flying; }
  void callSetOpacity(int o) override { opacity.push_back(o); }
};

std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}

// Walks by asking the map for a route, as role movement does.
struct Controller : RoleController {
  explicit Controller(MapRole* r) : role_(r) {}
  MapRole* role() const override { return role_; }
  void setHero(bool h) override { hero = h; }
  void setMap(MyMap* m) override { map = m; }
  void setObjPositionEx(MapVec2 p) override {
    events().push_back("place");
    at = p;
  }
  bool walkTo(MapVec2 target, float, RoleController* leader, float, bool,
              std::vector<SIntPos>* routeOut, int) override {
    events().push_back(leader ? "walk after leader" : "walk");
    routes.clear();
    if (role_->isFlying()) {
      routes.push_back(target);
      return true;
    }
    if (!map || !map->getRoutePath(at, target, routes)) return false;
    if (routeOut) {
      routeOut->push_back(pixelToGrid(at, 20));
      for (const MapVec2& w : routes) routeOut->push_back(pixelToGrid(w, 20));
    }
    return true;
  }
  bool goTo(float x, float y) override {
    at = {x, y};
    return hero;
  }
  void stopWalk(bool) override { routes.clear(); }
  bool isWalking() const override { return !routes.empty(); }
  const std::vector<MapVec2>& getRoutes() const override { return routes; }
  void detachDelegate() override { events().push_back("detach"); }
  void setYOffset(int) override {}

  MapRole* role_;
  MyMap* map = nullptr;
  bool hero = false;
  MapVec2 at;
  std::vector<MapVec2> routes;
};

RoleControllerPtr makeController(MapRole* r) { return RoleControllerPtr(new Controller(r)); }

struct WithControllers {
  WithControllers() {
    events().clear();
    setRoleControllerFactory(makeController);
  }
  ~WithControllers() { setRoleControllerFactory(nullptr); }
};

}  // namespace

TEST(Roles, HeroAndRegistry) {
  WithControllers with;
  MyMap map;
  Role hero, other;
  hero.pos = {30, 30};
  map.setMapHero(&hero);
  ASSERT_NE(map.getRoleDelegate(&hero), nullptr);
  EXPECT_TRUE(static_cast<Controller*>(map.getRoleDelegate(&hero))->hero);
  EXPECT_EQ(static_cast<Controller*>(map.getRoleDelegate(&hero))->at, hero.pos);
  map.setMapHero(&hero);  // already the hero: nothing
  EXPECT_EQ(events(), (std::vector<std::string>{"place"}));

  EXPECT_FALSE(map.addMoveObjEx(&hero));  // the hero is never registered
  EXPECT_TRUE(map.addMoveObjEx(&other));
  EXPECT_FALSE(map.addMoveObjEx(&other));
  EXPECT_FALSE(static_cast<Controller*>(map.getRoleDelegate(&other))->hero);
  map.removeMoveObjEx(&other);
  EXPECT_EQ(map.getRoleDelegate(&other), nullptr);
  // notifyPosChange registers a role it does not know.
  other.pos = {70, 10};
  EXPECT_TRUE(map.notifyPosChange(&other));
  EXPECT_EQ(static_cast<Controller*>(map.getRoleDelegate(&other))->at, other.pos);

  map.setMapHero(nullptr);
  EXPECT_EQ(map.hero(), nullptr);
  EXPECT_EQ(map.getRoleDelegate(&hero), nullptr);
  EXPECT_FALSE(map.goTo(1, 1));
}

TEST(Roles, WalkAdjustsTheTargetAndKeepsTheHeroRoute) {
  WithControllers with;
  MyMap map;
  auto a = maptest::loadBlocks(
      map, {"..........", "..........", ".....#....", ".....#....", "S....#..G.", ".....#...."});
  mapSettings().windowWidth = 200;
  mapSettings().windowHeight = 120;
  Role hero;
  hero.pos = centre(a.start);
  map.setMapHero(&hero);
  // A target in a blocked cell moves to a free one 3 cells back.
  MapVec2 target = centre({5, 1});
  ASSERT_TRUE(map.walkTo(&hero, target, 1.0f, nullptr, 0, true, 0));
  EXPECT_EQ(target, centre({2, 1}));
  // Round the wall: the hero route starts at the hero's cell.
  target = centre(a.goal);
  ASSERT_TRUE(map.walkTo(&hero, target, 1.0f, nullptr, 0, true, 0));
  std::vector<SIntPos> route = map.getHeroRoute();
  ASSERT_GE(route.size(), 2u);
  EXPECT_EQ(route.front(), a.start);
  EXPECT_EQ(route.back(), a.goal);
  // A target off the grid fails before the walk starts; the route stays.
  target = {-100, 0};
  EXPECT_FALSE(map.walkTo(&hero, target, 1.0f, nullptr, 0, true, 0));
  EXPECT_EQ(map.getHeroRoute(), route);
  // A flying role only snaps to its cell's centre.
  Role bird;
  bird.flying = true;
  bird.pos = centre({0, 0});
  target = {101, 41};
  EXPECT_TRUE(map.walkTo(&bird, target, 1.0f, nullptr, 0, false, 0));
  EXPECT_EQ(target, centre({5, 2}));
  EXPECT_NE(map.getRoleDelegate(&bird), nullptr);  // registered on its first walk
  mapSettings() = MapSettings{};
}

TEST(Roles, NullRoleLogsAndMaskedRolesTurnHalfTransparent) {
  MyMap map;
  std::vector<std::string> lines;
  static std::vector<std::string>* out = nullptr;
  out = &lines;
  setMapLogSink([](int, const char* l) { out->push_back(l); });
  int saved = g_nLogLevel;
  g_nLogLevel = 2;
  MapVec2 t{1, 1};
  EXPECT_FALSE(map.walkTo(nullptr, t, 1, nullptr, 0, false, 0));
  EXPECT_EQ(lines, (std::vector<std::string>{"[ERROR]:WalkTo node is null \n"}));
  g_nLogLevel = saved;
  setMapLogSink(nullptr);

  map.maskGrid().assign(maptest::parseAscii({"#.", ".."}).grid, 20, 20);
  Role onMask, elsewhere, flyer;
  onMask.pos = {5, 25};
  elsewhere.pos = {25, 25};
  flyer.pos = {5, 25};
  flyer.flying = true;
  map.onRoleAdded(&onMask);
  map.onRoleAdded(&elsewhere);
  map.onRoleAdded(&flyer);
  EXPECT_EQ(onMask.opacity, (std::vector<int>{128}));
  EXPECT_TRUE(elsewhere.opacity.empty());
  EXPECT_TRUE(flyer.opacity.empty());
}
