// A map node fixture: a real director, stand-in movement controllers for the
// roles, map log lines collected, a view without a surface for touches.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "src/map/MapLog.h"
#include "src/map/MyMap.h"
#include "tests/support/SurfacelessView.h"
#include "tests/unit/map/AsciiGrid.h"

namespace maptest {

using namespace rpgcore;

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

inline RoleControllerPtr makeController(MapRole* r) { return RoleControllerPtr(new Controller(r)); }

using TouchView = testsupport::SurfacelessView;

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

}  // namespace maptest
