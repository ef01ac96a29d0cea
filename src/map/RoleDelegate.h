// The movement controller of one role on the map: plans walks (route
// finding, or the leader's route for followers), plays them as timed
// straight moves through the engine's actions, and on every step places the
// role in whole pixels with its facing (32 directions) and draw depth,
// reacts to jump, block and mask cells, scrolls the map for the hero and
// reports the hero's cells and track (MapHooks: "HeroUpdatePos",
// "HeroWalkInJump", "HeroWalkTo").
//
// It works on the MapRole interface only: any node kind that is a MapRole
// (scripts' animated sprites, the plain role node) walks without changes
// here.
//
// The controller is an invisible engine node parented to the map's role
// panel; the walk action runs on it and its position is the walk's position
// (the role stands at the step's probe point). Memory: it retains its role
// while it drives it (detachDelegate lets go); the map is a back pointer.
// NOTE: main thread only.
#pragma once

#include <vector>

#include "engine/actions/ActionInterval.h"
#include "engine/scene/Node.h"
#include "src/map/MyMap.h"

namespace rpgcore {

// Seconds per pixel at speed 1: 160 pixels per second.
inline constexpr float kSecondsPerPixel = 0.00625f;
// The most of a frame's time a walk advances by; the rest is made up later.
inline constexpr float kWalkStepCap = 0.036f;

// One position of the hero's track: where it turned, and its cell.
struct STrackPos {
  float x = 0, y = 0;
  int gx = 0, gy = 0;
};

// The walk's own time stepping around a chain of moves: the first step
// counts 10 ms, and no frame advances the walk by more than 36 ms (a long
// frame's rest is carried into the next ones), so a stalled frame never
// makes a role jump across a block.
class WalkSequence : public engine::ActionInterval {
 public:
  // Autoreleased; null for a null inner action.
  static WalkSequence* create(engine::FiniteTimeAction* inner);
  ~WalkSequence() override;
  void startWithTarget(engine::Node* target) override;
  void stop() override;
  void step(float dt) override;
  void update(float t) override;

 private:
  explicit WalkSequence(engine::FiniteTimeAction* inner);
  engine::FiniteTimeAction* inner_;  // retained
  float carry_ = 0;
  bool carrying_ = false;
};

// One straight leg of a walk: the target moves from where it stands to the
// way point. Safe against the walk being stopped from inside the target's
// own position setter (a script told of a jump cell stops the walk there).
class WalkMoveTo : public engine::ActionInterval {
 public:
  // Autoreleased.
  static WalkMoveTo* create(float duration, MapVec2 to);
  void startWithTarget(engine::Node* target) override;
  void update(float t) override;

 private:
  WalkMoveTo(float duration, MapVec2 to) : engine::ActionInterval(duration), to_(to) {}
  MapVec2 from_, to_;
};

// Cells crossed between two track points a and b (cell size `unit`),
// appended to `out`; true when any was. `blocked` (may be null) tells
// whether a cell is blocked, for the second sample offset.
bool ScatterLine(MapVec2 a, MapVec2 b, int unit, std::vector<SIntPos>& out, const MyMap* blocked);

class RoleDelegate : public engine::Node, public RoleController {
 public:
  // A new controller (count 1, owned by the caller) for the role, placed at
  // its position. Null for a null role.
  static RoleDelegate* make(MapRole* role);
  ~RoleDelegate() override;

  // ---- RoleController
  MapRole* role() const override { return role_; }
  void setHero(bool hero) override { isHero_ = hero; }
  bool isHero() const { return isHero_; }
  void setMap(MyMap* map) override { map_ = map; }
  void setObjPositionEx(MapVec2 p) override;
  bool walkTo(MapVec2 target, float speed, RoleController* leader, float followDist, bool farSearch,
              std::vector<SIntPos>* routeOut, int teamIndex) override;
  bool goTo(float x, float y) override;
  void stopWalk(bool notify) override;
  bool isWalking() const override { return walking_; }
  const std::vector<MapVec2>& getRoutes() const override { return routes_; }
  void detachDelegate() override;
  void setYOffset(int offset) override { yOffset_ = offset; }
  MapVec2 controllerPosition() const override { return {_position.x, _position.y}; }
  int getPauseTimeInterval() const override { return pauseTime_; }
  int getRouteTime() const override { return routeTime_; }
  engine::Node* controllerNode() override { return this; }
  void dispose() override;

  // ---- Placement
  // The controller at `node`, the role at `rolePos` in whole pixels, with its
  // draw order and (walking roles) its 3D depth.
  void setObjPosition(MapVec2 node, MapVec2 rolePos);
  // The walk step while walking; otherwise the role (and the hero's map)
  // simply follow.
  void setPosition(const engine::Vec2& p) override;
  using engine::Node::setPosition;
  // The map position that centres p.
  MapVec2 calcMapPosByHeroPos(MapVec2 p) const;

  int yOffset() const { return yOffset_; }
  int lastHit() const { return lastHit_; }
  int facing() const { return facing_; }
  size_t routeIndex() const { return routeIndex_; }
  const std::vector<STrackPos>& track() const { return track_; }
  SIntPos heroCell() const { return heroCell_; }

 private:
  explicit RoleDelegate(MapRole* role);
  // Stops the walk action; the role stands.
  void stopMove();
  void clearTeamStatus() { pauseTime_ = routeTime_ = 0; }
  void onWalkEnd(bool stopped);
  void snapToRole();
  // Classifies the cell under p (jump id >= 0, -1 free, -2 mask, -3 block)
  // and sets the role's opacity on a change.
  int hitTest(MapVec2 p);
  void applyFacing(int facing);
  void trackStep(MapVec2 probe, int hit);
  void trackCallback();
  bool routeTo(MapVec2 from, MapVec2 to, std::vector<MapVec2>& out, const MapRect* rect);
  int unit() const { return map_ ? map_->blockUnit() : 20; }

  MapRole* role_;
  MyMap* map_ = nullptr;
  bool isHero_ = false;
  int yOffset_ = 0;
  int lastHit_ = -1;
  bool walking_ = false;
  int facing_ = -1;
  std::vector<MapVec2> routes_;
  size_t routeIndex_ = 0;
  MapVec2 lastPos_;
  SIntPos heroCell_{-1, -1};
  engine::Action* moveAction_ = nullptr;  // retained
  std::vector<STrackPos> track_;
  MapVec2 reportPos_;
  int stepCounter_ = 0;
  int pauseTime_ = 0;
  int routeTime_ = 0;
};

}  // namespace rpgcore
