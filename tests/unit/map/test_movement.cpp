// Role movement with the real controllers: facings in 32 directions, timing,
// the walk's own time stepping, jump, block and mask cells, the hero's
// reports, followers, and walks that must not start; and the routes they
// walk, checked pixel by pixel against the blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "src/map/MapDirection.h"
#include "src/map/MapHooks.h"
#include "src/map/MapLog.h"
#include "src/map/MyMap.h"
#include "src/map/RoleDelegate.h"
#include "tests/unit/map/AsciiGrid.h"

using namespace rpgcore;
using maptest::centre;
using maptest::loadBlocks;

namespace {

// A role that records what movement does to it.
struct Role : MapRole {
  MapVec2 pos;
  bool flying = false, scripted = true;
  int z = 0;
  float depth = 0;
  std::vector<int> facings, opacity;
  std::vector<bool> ends;
  MapVec2 rolePosition() const override { return pos; }
  bool isFlying() const override { return flying; }
  void callSetOpacity(int o) override { opacity.push_back(o); }
  void setRolePosition(MapVec2 p) override { pos = p; }
  void setRoleZOrder(int v) override { z = v; }
  void setRoleDepth(float d) override { depth = d; }
  void callSetOrientation(int f) override { facings.push_back(f); }
  void callWalkEnd(bool stopped) override { ends.push_back(stopped); }
  bool hasScriptObject() const override { return scripted; }
};

// What the map script module would hear.
struct Heard {
  std::vector<SIntPos> cells;
  std::vector<std::vector<int>> jumps;
  std::vector<std::pair<SIntPos, std::vector<int>>> tracks;
};
Heard& heard() {
  static Heard h;
  return h;
}
MapHooks recordingHooks() {
  MapHooks h;
  h.heroCell = [](MyMap*, int x, int y) { heard().cells.push_back({x, y}); };
  h.heroJump = [](MyMap*, int x, int y, int id) { heard().jumps.push_back({x, y, id}); };
  h.heroTrack = [](MyMap*, int x, int y, const std::vector<int>& moves) {
    heard().tracks.push_back({{x, y}, moves});
  };
  return h;
}

class Movement : public ::testing::Test {
 protected:
  void SetUp() override {
    director_ = engine::Director::getInstance();
    heard() = Heard{};
    MapHookSeam::set(recordingHooks());
    saved_ = mapSettings();
    mapSettings().windowWidth = 2000;
    mapSettings().windowHeight = 2000;
    map_ = MyMap::node();
    map_->retain();
    map_->onEnter();  // the controllers' actions run
  }
  void TearDown() override {
    map_->setMapHero(nullptr);
    map_->onExit();
    map_->release();
    MapHookSeam::reset();
    mapSettings() = saved_;
    engine::Director::destroyInstance();
  }
  // An open grid of w x h cells.
  void openGrid(int w, int h) {
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    loadBlocks(*map_, rows);
  }
  void frames(int n, float dt = 1.0f / 60) {
    for (int i = 0; i < n; ++i) director_->getActionManager()->update(dt);
  }
  // Frames until the role stops walking; -1 past the limit.
  int walkFrames(Role& r, int limit = 2000, float dt = 1.0f / 60) {
    for (int i = 0; i < limit; ++i) {
      if (!map_->isWalking(&r)) return i;
      frames(1, dt);
    }
    return -1;
  }
  // Roles outlive the map's controllers (the fixture's tear-down ends them).
  Role& role() { return roles_.emplace_back(); }
  RoleDelegate* delegateOf(Role& r) {
    return static_cast<RoleDelegate*>(map_->getRoleDelegate(&r));
  }

  engine::Director* director_ = nullptr;
  MapSettings saved_;
  MyMap* map_ = nullptr;
  std::deque<Role> roles_;
};

TEST_F(Movement, RolesFaceEachOfThe32DirectionsTheyWalk) {
  openGrid(60, 60);
  // The middle of each facing's range of atan2 values (the ranges are not all
  // alike: the arithmetic gives two of them half the width).
  std::vector<std::vector<int>> values(32);
  for (int v = -31415; v <= 31415; v += 5) {
    const double a = v / 10000.0;
    values[static_cast<size_t>(
               CalcDir(static_cast<float>(std::sin(a)), static_cast<float>(-std::cos(a))))]
        .push_back(v);
  }
  std::set<int> seen;
  for (int k = 0; k < 32; ++k) {
    ASSERT_FALSE(values[static_cast<size_t>(k)].empty()) << k;
    Role& r = role();
    r.pos = centre({30, 30});
    map_->addMoveObjEx(&r);
    // A target 25 cells away along the middle of facing sector k.
    const std::vector<int>& vs = values[static_cast<size_t>(k)];
    const double a = vs[vs.size() / 2] / 10000.0;
    MapVec2 target{r.pos.x + static_cast<float>(500 * std::sin(a)),
                   r.pos.y - static_cast<float>(500 * std::cos(a))};
    ASSERT_TRUE(map_->walkTo(&r, target, 1, nullptr, 0, true, 0)) << k;
    frames(10);
    ASSERT_FALSE(r.facings.empty()) << k;
    const MapVec2 goal = gridToPixel(pixelToGrid(target, 20), 20);
    EXPECT_EQ(r.facings.back(), CalcDir(goal.x - centre({30, 30}).x, goal.y - centre({30, 30}).y))
        << k;
    EXPECT_EQ(r.facings.size(), 1u) << "turned once, not on every step: " << k;
    seen.insert(r.facings.back());
    map_->removeMoveObjEx(&r);
  }
  EXPECT_EQ(seen.size(), 32u);
}

TEST_F(Movement, WalksTakeTheirLengthAtTheirSpeedAndEndOnce) {
  openGrid(40, 10);
  struct Case {
    float speed;
    int frames;  // 160 pixels at 60 frames a second
  } cases[] = {{1, 60}, {2, 30}, {0.5f, 120}};
  for (const Case& c : cases) {
    Role& r = role();
    r.pos = centre({2, 5});
    map_->addMoveObjEx(&r);
    MapVec2 target = centre({10, 5});  // 160 pixels to the right
    ASSERT_TRUE(map_->walkTo(&r, target, c.speed, nullptr, 0, true, 0));
    EXPECT_TRUE(map_->isWalking(&r));
    const int n = walkFrames(r);
    EXPECT_NEAR(n, c.frames, 2) << c.speed;
    EXPECT_EQ(r.pos, centre({10, 5}));
    EXPECT_EQ(r.ends, std::vector<bool>{false});           // ended normally, once
    EXPECT_EQ(r.z, -static_cast<int>(centre({10, 5}).y));  // no map height: 0 - y
    map_->removeMoveObjEx(&r);
  }
}

TEST_F(Movement, AFrameAdvancesAWalkBy36MillisecondsAtMost) {
  engine::Node* n = engine::Node::create();
  n->retain();
  auto* delay = engine::DelayTime::create(1.0f);
  WalkSequence* w = WalkSequence::create(delay);
  w->retain();
  w->startWithTarget(n);
  const float dts[] = {0.016f, 0.1f, 0.0f, 0.0f, 0.0f, 0.02f};
  // First step 10 ms (and 10 ms owed), then 0.1 - 0.01 cut to 36 ms with 54
  // ms carried, which the next frames make up 36 ms at a time.
  const float elapsed[] = {0.01f, 0.046f, 0.082f, 0.1f, 0.1f, 0.12f};
  for (size_t i = 0; i < std::size(dts); ++i) {
    w->step(dts[i]);
    EXPECT_NEAR(w->getElapsed(), elapsed[i], 1e-5) << i;
  }
  w->stop();
  w->release();
  n->release();
}

TEST_F(Movement, JumpBlockAndMaskCellsAndTheHerosReports) {
  loadBlocks(*map_, {"..............................",  //
                     "..............................",  //
                     "..............................",  //
                     ".............................."});
  map_->maskGrid().assign(maptest::parseAscii({"..............................",  //
                                               "..............................",  //
                                               "....##........................",  //
                                               ".............................."})
                              .grid,
                          20, 20);
  map_->addJump(12, 1, 1, 1, 7);
  Role& hero = role();
  hero.pos = centre({1, 1});
  map_->setMapHero(&hero);
  MapVec2 target = centre({20, 1});
  ASSERT_TRUE(map_->walkTo(&hero, target, 1, nullptr, 0, true, 0));
  ASSERT_GE(walkFrames(hero), 0);
  // Mask cells (4, 1) and (5, 1): 128 once on entry, 255 once on leaving;
  // the jump cell gives 255 on entry and on leaving it.
  EXPECT_EQ(hero.opacity, (std::vector<int>{128, 255, 255, 255}));
  // Every cell from (2, 1) to (20, 1), once each.
  ASSERT_EQ(heard().cells.size(), 19u);
  EXPECT_EQ(heard().cells.front(), (SIntPos{2, 1}));
  EXPECT_EQ(heard().cells.back(), (SIntPos{20, 1}));
  // The jump cell is reported in jump units with its id, after a track report.
  ASSERT_FALSE(heard().jumps.empty());
  EXPECT_EQ(heard().jumps.front(), (std::vector<int>{12, 1, 7}));
  // Reports cover the walk: straight right, direction 7, from (1, 1) on.
  ASSERT_FALSE(heard().tracks.empty());
  EXPECT_EQ(heard().tracks.front().first, (SIntPos{1, 1}));
  int cells = 0;
  for (const auto& [start, moves] : heard().tracks) {
    ASSERT_EQ(moves.size() % 2, 0u);
    for (size_t i = 0; i < moves.size(); i += 2) {
      EXPECT_EQ(moves[i], 7);
      cells += moves[i + 1];
    }
  }
  EXPECT_EQ(cells, 19);
  // A hero that is not scripted reports nothing, and its track never grows.
  heard() = Heard{};
  hero.scripted = false;
  target = centre({1, 1});
  ASSERT_TRUE(map_->walkTo(&hero, target, 1, nullptr, 0, true, 0));
  walkFrames(hero);
  EXPECT_TRUE(heard().tracks.empty());
  EXPECT_LE(delegateOf(hero)->track().size(), 11u);
}

TEST_F(Movement, StoppingReportsTheTrackAndNotifyEndsTheWalkAsStopped) {
  openGrid(40, 10);
  Role& hero = role();
  hero.pos = centre({1, 5});
  map_->setMapHero(&hero);
  MapVec2 target = centre({30, 5});
  ASSERT_TRUE(map_->walkTo(&hero, target, 1, nullptr, 0, true, 0));
  frames(20);
  map_->stopWalk(&hero);  // scripts' StopWalk: no walk-end call
  EXPECT_FALSE(map_->isWalking(&hero));
  EXPECT_TRUE(hero.ends.empty());
  ASSERT_FALSE(heard().tracks.empty());
  const MapVec2 stood = hero.pos;
  frames(20);
  EXPECT_EQ(hero.pos, stood);
  EXPECT_EQ(delegateOf(hero)->controllerPosition(), stood);
  ASSERT_TRUE(map_->walkTo(&hero, target, 1, nullptr, 0, true, 0));
  frames(5);
  delegateOf(hero)->stopWalk(true);
  EXPECT_EQ(hero.ends, std::vector<bool>{true});
}

TEST_F(Movement, FollowersWalkBehindTheirLeaderAndWaitForIt) {
  openGrid(60, 20);
  Role& leader = role();
  Role& follower = role();
  leader.pos = centre({5, 10});
  follower.pos = centre({5, 5});  // 100 pixels away
  map_->addMoveObjEx(&leader);
  map_->addMoveObjEx(&follower);
  MapVec2 target = centre({50, 10});
  ASSERT_TRUE(map_->walkTo(&leader, target, 1, nullptr, 0, true, 0));
  MapVec2 near = centre({50, 10});
  ASSERT_TRUE(map_->walkTo(&follower, near, 1, &leader, 0, true, 1));
  RoleDelegate* f = delegateOf(follower);
  // The leader's route is longer than the follower's: the follower waits,
  // at most 300 pixels' worth.
  EXPECT_GT(f->getPauseTimeInterval(), 0);
  EXPECT_LE(f->getPauseTimeInterval(), 300);
  frames(3);
  EXPECT_EQ(follower.pos, centre({5, 5}));  // still waiting
  ASSERT_GE(walkFrames(follower), 0);
  ASSERT_GE(walkFrames(leader), 0);
  // It stops behind the leader, not on it.
  const float d = std::hypot(follower.pos.x - leader.pos.x, follower.pos.y - leader.pos.y);
  EXPECT_GT(d, 40);
  EXPECT_LT(d, 120);

  // A follower of team index 1 standing 50 pixels from where its standing
  // leader stands does not move.
  Role& second = role();
  second.pos = {leader.pos.x - 50, leader.pos.y};
  map_->addMoveObjEx(&second);
  MapVec2 at = leader.pos;
  EXPECT_FALSE(map_->walkTo(&second, at, 1, &leader, 0, true, 1));
  map_->removeMoveObjEx(&second);
}

TEST_F(Movement, WalksThatCannotBePlannedFail) {
  loadBlocks(*map_, {"....#.....",  //
                     "....#.....",  //
                     "....#.....",  //
                     "....#....."});
  Role& r = role();
  r.pos = centre({1, 1});
  map_->addMoveObjEx(&r);
  struct Case {
    const char* what;
    float x, y, speed;
  } cases[] = {
      {"speed 0", centre({2, 2}).x, centre({2, 2}).y, 0},
      {"negative speed", centre({2, 2}).x, centre({2, 2}).y, -1},
      {"infinite speed", centre({2, 2}).x, centre({2, 2}).y, INFINITY},
      {"NaN target", NAN, 10, 1},
      {"infinite target", INFINITY, 10, 1},
      {"unreachable target", centre({8, 2}).x, centre({8, 2}).y, 1},
  };
  for (const Case& c : cases) {
    MapVec2 t{c.x, c.y};
    EXPECT_FALSE(map_->walkTo(&r, t, c.speed, nullptr, 0, true, 0)) << c.what;
    EXPECT_FALSE(map_->isWalking(&r)) << c.what;
  }
  // A map scaled to 0 has no visible cells to search in.
  map_->setScale(0);
  MapVec2 t = centre({2, 2});
  EXPECT_FALSE(map_->walkTo(&r, t, 1, nullptr, 0, false, 0));
  map_->setScale(1);
  EXPECT_TRUE(map_->walkTo(&r, t, 1, nullptr, 0, false, 0));
  // The hero's unreachable target fails the same way.
  Role& hero = role();
  hero.pos = centre({1, 2});
  map_->setMapHero(&hero);
  MapVec2 far = centre({8, 2});
  EXPECT_FALSE(map_->walkTo(&hero, far, 1, nullptr, 0, false, 0));
  EXPECT_TRUE(map_->getHeroRoute().empty());
  map_->removeMoveObjEx(&r);
}

// ---------------------------------------------------------------- routes

struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  uint32_t below(uint32_t n) { return (next() >> 8) % n; }
};

// The cells a straight walk from a to b passes, stepped pixel by pixel
// along the longer axis: the first blocked one, or (-1, -1). (The old line
// of sight sampled every second pixel at offsets cut to whole pixels, and
// the shortening took some legs untested: about one leg in 800 crossed a
// block.)
SIntPos firstBlockedOnLeg(const MyMap& map, MapVec2 a, MapVec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const int n = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
  for (int i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    SIntPos c = pixelToGrid({a.x + dx * t, a.y + dy * t}, 20);
    if (map.isBlock(c.x, c.y)) return c;
  }
  return {-1, -1};
}

TEST(RouteLegs, NoLegOfAWalkedRouteCrossesABlockedCell) {
  int routes = 0, legs = 0;
  for (uint32_t seed = 1; seed <= 1500; ++seed) {
    Lcg r{seed * 2654435761u};
    const int w = 20 + static_cast<int>(r.below(20)), h = 20 + static_cast<int>(r.below(20));
    GridData g;
    g.width = w;
    g.height = h;
    g.cells.resize(static_cast<size_t>(w * h));
    for (auto& c : g.cells) c = r.below(100) < 28 ? 1 : 0;
    MyMap map;
    map.blockGrid().assign(g, 20, 20);
    for (int pair = 0; pair < 4; ++pair) {
      // Start anywhere inside a free cell, as roles stand.
      MapVec2 s{static_cast<float>(r.below(static_cast<uint32_t>(w * 20))),
                static_cast<float>(r.below(static_cast<uint32_t>(h * 20)))};
      MapVec2 t{static_cast<float>(r.below(static_cast<uint32_t>(w * 20))),
                static_cast<float>(r.below(static_cast<uint32_t>(h * 20)))};
      SIntPos sc = pixelToGrid(s, 20);
      if (map.isBlock(sc.x, sc.y)) continue;
      std::vector<MapVec2> route;
      if (!map.getRoutePath(s, t, route)) continue;
      ++routes;
      MapVec2 from = s;
      for (const MapVec2& p : route) {
        ++legs;
        const SIntPos b = firstBlockedOnLeg(map, from, p);
        ASSERT_EQ(b, (SIntPos{-1, -1}))
            << "seed " << seed << " pair " << pair << ": leg (" << from.x << "," << from.y
            << ") -> (" << p.x << "," << p.y << ") crosses blocked cell " << b.x << "," << b.y;
        from = p;
      }
    }
  }
  EXPECT_GT(routes, 2000);
  EXPECT_GT(legs, 8000);
}

}  // namespace
