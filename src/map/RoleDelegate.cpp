// Role movement: walk planning, timed moves, the walk step, hits and the
// hero's reports.
#include "src/map/RoleDelegate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/actions/ActionInstant.h"
#include "src/map/MapDirection.h"
#include "src/map/MapHooks.h"
#include "src/map/MapLog.h"

namespace rpgcore {
namespace {

// Half a step of each 8-way direction: where the role's probe point lies
// ahead of the walk position.
constexpr MapVec2 kHalfStep[kDirCount] = {{0.5f, -0.5f}, {0, -0.5f}, {-0.5f, -0.5f}, {-0.5f, 0},
                                          {-0.5f, 0.5f}, {0, 0.5f},  {0.5f, 0.5f},   {0.5f, 0}};

// Followers keep this far (pixels) from their leader's way points.
constexpr float kTeamSpacing = 70;

float dist2(MapVec2 a, MapVec2 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
// Both tests compare squares, which saves the root. At exactly d, within is true and closer is
// false.
bool within(MapVec2 a, MapVec2 b, float d) { return dist2(a, b) <= d * d; }
bool closer(MapVec2 a, MapVec2 b, float d) { return dist2(a, b) < d * d; }

bool between(float v, float a, float b) { return std::min(a, b) <= v && v <= std::max(a, b); }

MapVec2 truncated(MapVec2 p) { return {std::trunc(p.x), std::trunc(p.y)}; }

// Keeps a controller alive across a call into scripts, which may remove
// its role from the map (and so end the controller) meanwhile.
struct Hold {
  explicit Hold(engine::Ref* r) : ref(r) { ref->retain(); }
  ~Hold() { ref->release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  engine::Ref* ref;
};

}  // namespace

// ------------------------------------------------------------ walk sequence

WalkSequence* WalkSequence::create(engine::FiniteTimeAction* inner) {
  // The constructor reads the duration of `inner` at once, so null has to be refused here.
  if (!inner) return nullptr;
  auto* w = new WalkSequence(inner);
  w->autorelease();
  return w;
}

WalkSequence::WalkSequence(engine::FiniteTimeAction* inner)
    : engine::ActionInterval(inner->getDuration()), inner_(inner) {
  inner_->retain();
}

WalkSequence::~WalkSequence() { inner_->release(); }

void WalkSequence::startWithTarget(engine::Node* target) {
  engine::ActionInterval::startWithTarget(target);
  carry_ = 0;
  inner_->startWithTarget(target);
}

void WalkSequence::stop() {
  if (inner_->getTarget()) inner_->stop();
  engine::ActionInterval::stop();
}

void WalkSequence::step(float dt) {
  // The first tick ignores dt and counts 0.01 s, which carry_ takes off the next one: a second
  // tick of 0.016 s adds 0.006, for 0.016 in all.
  if (_firstTick) {
    _firstTick = false;
    _elapsed = 0.01f;
    carry_ = -0.01f;
  } else {
    dt += carry_;
    // A long frame advances by the cap and keeps the rest: a dt of the cap plus 0.02 carries 0.02
    // into the next tick. The role then catches up over several ticks instead of leaping ahead.
    if (dt > kWalkStepCap) {
      carry_ = dt - kWalkStepCap;
      dt = kWalkStepCap;
    } else {
      carry_ = 0;
      if (dt < 0) dt = 0;
    }
    _elapsed += dt;
  }
  update(_duration > 0 ? std::clamp(_elapsed / _duration, 0.0f, 1.0f) : 1.0f);
}

void WalkSequence::update(float t) {
  // The end step can stop the walk from inside inner_, and an action without a target must not be
  // updated.
  if (inner_->getTarget()) inner_->update(t);
}

WalkMoveTo* WalkMoveTo::create(float duration, MapVec2 to) {
  auto* m = new WalkMoveTo(duration, to);
  m->autorelease();
  return m;
}

void WalkMoveTo::startWithTarget(engine::Node* target) {
  engine::ActionInterval::startWithTarget(target);
  // The start is read when the move begins, not when it is created: walkTo builds all moves
  // beforehand, and each sets off where the one before it ended.
  from_ = {target->getPosition().x, target->getPosition().y};
}

void WalkMoveTo::update(float t) {
  if (engine::Node* target = _target)
    target->setPosition(
        engine::Vec2(from_.x + (to_.x - from_.x) * t, from_.y + (to_.y - from_.y) * t));
}

// ------------------------------------------------------------- scatter line

bool ScatterLine(MapVec2 a, MapVec2 b, int unit, std::vector<SIntPos>& out, const MyMap* map) {
  // Appends the cells after a's cell, up to b's; the caller already has the first one. False means
  // that both points share a cell and nothing was added.
  const SIntPos ca = pixelToGrid(a, unit), cb = pixelToGrid(b, unit);
  if (ca == cb) return false;
  // A level or upright line adds just its end: (2, 5) to (6, 5) gives (6, 5). trackCallback fills
  // in the steps between.
  if (ca.x == cb.x || ca.y == cb.y) {
    out.push_back(cb);
    return true;
  }
  // The cells differ on both axes here, so neither dx nor dy is zero when yAt and xAt divide by
  // them.
  const double ax = a.x, ay = a.y, dx = double{b.x} - ax, dy = double{b.y} - ay;
  const double u = unit;
  auto yAt = [&](double X) { return ay + (X - ax) * dy / dx; };
  auto xAt = [&](double Y) { return ax + (Y - ay) * dx / dy; };
  auto blocked = [&](int i, int j) { return map && map->isBlock(i, j); };
  auto toCell = [](double v, double u) { return truncToInt(static_cast<float>(v / u)); };
  const size_t before = out.size();
  // One cell per column (x-major) or per row (y-major), sampled `s` pixels
  // into the column or row, the other offset when that cell is blocked.
  auto columns = [&](int from, int to, int stepSign, double s, double fallback) {
    for (int i = from; stepSign > 0 ? i <= to : i >= to; i += stepSign) {
      int j = toCell(yAt(u * i + s), u);
      if (blocked(i, j)) j = toCell(yAt(u * i + fallback), u);
      out.push_back({i, j});
    }
  };
  auto rows = [&](int from, int to, int stepSign, double s, double fallback) {
    for (int j = from; stepSign > 0 ? j <= to : j >= to; j += stepSign) {
      int i = toCell(xAt(u * j + s), u);
      if (blocked(i, j)) i = toCell(xAt(u * j + fallback), u);
      out.push_back({i, j});
    }
  };
  if (dx < 0 && dy > 0) {  // left and up
    // The four cases walk along the longer axis, with ties going to columns. Right and up from
    // (10, 10) to (90, 50) with unit 20, columns 1 to 4 meet the line at y = 15, 25, 35 and 45,
    // which are rows 0, 1, 1 and 2.
    if (dy <= -dx)
      columns(ca.x - 1, cb.x, -1, 10, 0);
    else
      rows(ca.y + 1, cb.y, +1, 0, 10);
  } else if (dx < 0 && dy < 0) {  // left and down
    if (dx <= dy)
      columns(ca.x - 1, cb.x, -1, 10, 0);
    else
      rows(ca.y - 1, cb.y, -1, 10, 0);
  } else if (dx > 0 && dy < 0) {  // right and down
    if (dx >= -dy)
      columns(ca.x + 1, cb.x, +1, 0, 10);
    else
      rows(ca.y - 1, cb.y, -1, 10, 0);
  } else if (dx > 0 && dy > 0) {  // right and up
    if (dx >= dy)
      columns(ca.x + 1, cb.x, +1, 0, 10);
    else
      rows(ca.y + 1, cb.y, +1, 0, 10);
  }
  return out.size() > before;
}

// --------------------------------------------------------------- controller

RoleDelegate* RoleDelegate::make(MapRole* role) {
  if (!role) return nullptr;
  // Not autoreleased: the caller holds the first reference, and dispose gives it up.
  return new RoleDelegate(role);
}

RoleDelegate::RoleDelegate(MapRole* role) : role_(role) {
  role_->retainRole();
  const MapVec2 p = role_->rolePosition();
  // The qualified call places the node without going through this class's own setPosition.
  engine::Node::setPosition(engine::Vec2(p.x, p.y));
  lastPos_ = reportPos_ = p;
  setVisible(false);
}

RoleDelegate::~RoleDelegate() {
  if (moveAction_) moveAction_->release();
  if (role_) role_->releaseRole();
}

void RoleDelegate::dispose() {
  detachDelegate();
  map_ = nullptr;
  if (getParent()) removeFromParentAndCleanup(true);
  // This comes last because it may delete the controller. Methods further up the stack that have a
  // Hold find role_ null afterwards and return.
  release();
}

void RoleDelegate::detachDelegate() {
  stopMove();
  if (MapRole* r = role_) {
    role_ = nullptr;
    r->releaseRole();
  }
}

void RoleDelegate::stopMove() {
  if (engine::Action* a = moveAction_) {
    // moveAction_ is cleared before the action is stopped, and the reference taken in walkTo is
    // released last. The walk's own end step also gets here, from inside that action.
    moveAction_ = nullptr;
    stopAction(a);
    a->release();
  }
  walking_ = false;
  routes_.clear();
  routeIndex_ = 0;
}

MapVec2 RoleDelegate::calcMapPosByHeroPos(MapVec2 p) const {
  return map_ ? map_->calcCentredPosition(p) : p;
}

void RoleDelegate::setObjPosition(MapVec2 node, MapVec2 r) {
  // The node keeps the exact position while the role gets whole pixels. A smaller y gives a larger
  // order: with height 1000 and no offset, y = 300 gives 700 and y = 200 gives 800.
  engine::Node::setPosition(engine::Vec2(node.x, node.y));
  if (!role_) return;
  const int rx = truncToInt(r.x), ry = truncToInt(r.y);
  role_->setRolePosition({static_cast<float>(rx), static_cast<float>(ry)});
  const int height = map_ ? truncToInt(map_->mapHeight()) : 0;
  const int b = height - ry - yOffset_;
  role_->setRoleZOrder(b);
  // A flying role keeps the depth it had. Without a map the height is 0 and the default factors
  // apply: x = 64, y = 80 and no offset give (-10 + 2) * 153.6 = -1228.8.
  if (!role_->isFlying()) {
    const float fx = map_ ? map_->depthFactorX() : 1.0f / 32;
    const float fy = map_ ? map_->depthFactorY() : 1.0f / 8;
    role_->setRoleDepth((static_cast<float>(b) * fy + static_cast<float>(rx) * fx) * 153.6f);
  }
}

void RoleDelegate::setObjPositionEx(MapVec2 p) {
  // Places the role without walking. The old walk ends first and the track restarts at p, so the
  // next report does not include the way from the old place.
  stopMove();
  clearTeamStatus();
  setObjPosition(p, p);
  lastPos_ = p;
  heroCell_ = pixelToGrid(p, unit());
  if (isHero_ && map_) map_->setPosition(calcMapPosByHeroPos(p));
  Hold hold(this);
  hitTest(p);
  stepCounter_ = 0;
  reportPos_ = p;
  track_.clear();
}

bool RoleDelegate::goTo(float x, float y) {
  const MapVec2 p{x, y};
  setObjPositionEx(p);
  if (isHero_ && map_) {
    map_->setPosition(calcMapPosByHeroPos(p));
    map_->reloadMap(p);
  }
  return isHero_;
}

int RoleDelegate::hitTest(MapVec2 p) {
  if (!role_ || !map_) return -1;
  const int jump = map_->getJump(truncToInt(p.x / static_cast<float>(MyMapJump::s_unitX)),
                                 truncToInt(p.y / static_cast<float>(MyMapJump::s_unitY)));
  // Jump cells have their own units and win over block and mask cells. Otherwise the result is -3
  // for a block, -2 for a mask and -1 for neither.
  if (jump >= 0) {
    if (jump != lastHit_) {
      lastHit_ = jump;
      role_->callSetOpacity(255);
    }
    return jump;
  }
  const SIntPos c = pixelToGrid(p, unit());
  const int kind = map_->isBlock(c.x, c.y) ? -3 : (map_->isMask(c.x, c.y) ? -2 : -1);
  // Opacity is sent when the result changes, not on each step. Going from -1 to -2 sets 128,
  // unless the role is flying.
  if (kind != lastHit_) {
    lastHit_ = kind;
    role_->callSetOpacity(kind == -2 && !role_->isFlying() ? 128 : 255);
  }
  return kind;
}

void RoleDelegate::applyFacing(int facing) {
  // walkTo sets facing_ to -1, so the first step of a walk passes this test and sends its
  // direction.
  if (facing == facing_ || !role_) return;
  facing_ = facing;
  role_->callSetOrientation(facing & 31);
}

void RoleDelegate::setPosition(const engine::Vec2& v) {
  const MapVec2 p{v.x, v.y};
  if (!role_ || !walking_) {
    setObjPosition(p, p);
    if (role_ && isHero_ && map_) map_->setPosition(calcMapPosByHeroPos(p));
    return;
  }
  Hold hold(this);
  // 1. Facing: the segment of the route that holds p, else the step's own.
  const float dx = p.x - lastPos_.x, dy = p.y - lastPos_.y;
  // A step that did not move has no direction of its own: it keeps the facing.
  const int d32 = (dx != 0 || dy != 0) ? CalcDir(dx, dy) : (facing_ >= 0 ? facing_ : 0);
  int facing = d32;
  if (routeIndex_ < routes_.size()) {
    // The search goes forward from the current segment. Coming from (95, 0) with way points (100,
    // 0) and (100, 80), p = (100, 30) is outside segment 0, so routeIndex_ becomes 1 and that
    // segment gives the facing. If none holds p, the step's own direction stands.
    for (size_t i = routeIndex_; i < routes_.size(); ++i) {
      const MapVec2 a = i == 0 ? lastPos_ : routes_[i - 1], b = routes_[i];
      if (between(p.x, a.x, b.x) && between(p.y, a.y, b.y)) {
        routeIndex_ = i;
        facing = CalcDir(b.x - a.x, b.y - a.y);
        break;
      }
    }
  } else if (routes_.empty()) {
    mapLog(2, "%s(%d)\t%s\tm_Routes must not be empty\n", __FILE__, __LINE__, __func__);
  }
  applyFacing(facing);
  // applyFacing calls into the role, which can end up detaching it; the same test follows hitTest.
  if (!role_) return;
  lastPos_ = p;
  // The probe follows the step's direction, not the route's. For p = (100.7, 50.2) and the half
  // step (0.5, -0.5) it is (101, 49).
  const MapVec2 half = kHalfStep[RouteCalc2Dir(d32)];
  const MapVec2 probe{std::trunc(p.x + half.x), std::trunc(p.y + half.y)};
  // 2. Place the role at the probe; the hero's map follows.
  setObjPosition(p, probe);
  if (isHero_ && map_) map_->setPosition(calcMapPosByHeroPos(probe));
  // 3. Jump, block and mask cells.
  const int hit = hitTest(probe);
  if (!role_) return;
  // 4. The hero's cells and track.
  if (isHero_) trackStep(probe, hit);
}

void RoleDelegate::trackStep(MapVec2 probe, int hit) {
  const SIntPos cell = pixelToGrid(probe, unit());
  if (cell != heroCell_) {
    heroCell_ = cell;
    if (auto hook = MapHookSeam::get().heroCell) hook(map_, cell.x, cell.y);
    if (!role_) return;
  }
  // Samples in one cell share an entry with the latest position, so the track grows by cells, not
  // by frames.
  if (!track_.empty() && track_.back().gx == cell.x && track_.back().gy == cell.y) {
    track_.back().x = probe.x;
    track_.back().y = probe.y;
  } else {
    track_.push_back({probe.x, probe.y, cell.x, cell.y});
  }
  const bool steps = ++stepCounter_ % 200 == 0;
  const STrackPos& first = track_.front();
  const STrackPos& last = track_.back();
  const bool far =
      track_.size() >= 2 && (std::abs(last.gx - first.gx) > 7 || std::abs(last.gy - first.gy) > 7);
  // Reports at 11 entries, when the ends are more than 7 cells apart, on each 200th step or on a
  // jump cell. trackCallback empties the track, so `first` and `last` must not be used after it.
  if (track_.size() > 10 || far || steps || hit >= 0) {
    trackCallback();
    // The way to the cell is reported before the jump itself. The track hook may have detached the
    // role, hence the second test.
    if (hit >= 0 && role_) {
      if (auto hook = MapHookSeam::get().heroJump)
        hook(map_, truncToInt(probe.x / static_cast<float>(MyMapJump::s_unitX)),
             truncToInt(probe.y / static_cast<float>(MyMapJump::s_unitY)), hit);
    }
  }
}

void RoleDelegate::trackCallback() {
  if (!isHero_ || !role_) return;
  const MapVec2 here = controllerPosition();
  if (track_.empty()) {
    reportPos_ = here;
    return;
  }
  if (!role_->hasScriptObject()) {
    // Nobody to tell; the track still starts again, so it never grows.
    stepCounter_ = 0;
    reportPos_ = truncated(MapVec2{track_.back().x, track_.back().y});
    track_.clear();
    return;
  }
  const int u = unit();
  MapVec2 end{track_.back().x, track_.back().y};
  SIntPos endCell = pixelToGrid(end, u);
  if (map_ && map_->isBlock(endCell.x, endCell.y)) {
    // Ending inside a block: the first free cell a few pixels back out.
    const MapVec2 g = track_.size() >= 2
                          ? MapVec2{track_[track_.size() - 2].x, track_[track_.size() - 2].y}
                          : reportPos_;
    // The directions to try come from the last bit of movement, each 3 pixels out; `end` is
    // clamped into the first free cell. If none is free, it stays where it is.
    for (int k : Dir2RouteEnd(RouteCalc2Dir(end.x - g.x, end.y - g.y))) {
      const SIntPos s = GetRouteDelta(k);
      const MapVec2 c{std::trunc(end.x + 3.0f * static_cast<float>(s.x)),
                      std::trunc(end.y + 3.0f * static_cast<float>(s.y))};
      const SIntPos cc = pixelToGrid(c, u);
      if (!map_->isBlock(cc.x, cc.y)) {
        end = clampIntoCell(end, cc, u, u);
        break;
      }
    }
  } else {
    end = truncated(end);
  }
  endCell = pixelToGrid(end, u);

  std::vector<SIntPos> cells{pixelToGrid(reportPos_, u)};
  MapVec2 from = reportPos_;
  const MyMap* blocks = role_->isFlying() ? nullptr : map_;
  for (const STrackPos& e : track_) {
    const MapVec2 to{e.x, e.y};
    // `from` moves on only when a cell was added, so short moves inside one cell add up until they
    // cross into the next.
    if (ScatterLine(from, to, u, cells, blocks)) from = to;
  }
  if (cells.back() != endCell) cells.push_back(endCell);

  // Moves: runs of single steps as (direction, count) pairs.
  std::vector<int> moves;
  int lastDir = -2;
  for (size_t i = 1; i < cells.size(); ++i) {
    int dx = cells[i].x - cells[i - 1].x, dy = cells[i].y - cells[i - 1].y;
    // A straight pair may be many cells apart, since ScatterLine gives just its end. Cells (2, 5),
    // (6, 5), (7, 6) become four steps one way and one step another, stored as direction, 4,
    // direction, 1.
    const int limit = (dx == 0 || dy == 0) ? 100 : 2;
    for (int n = 0; n < limit; ++n) {
      const int d = Route2Dir(dx, dy);
      if (d < 0) break;
      const SIntPos s = GetRouteDelta(d);
      dx -= s.x;
      dy -= s.y;
      if (d == lastDir) {
        ++moves.back();
      } else {
        moves.push_back(d);
        moves.push_back(1);
        lastDir = d;
      }
    }
  }
  if (moves.empty() && endCell != cells.front()) {
    const int d = Route2Dir(endCell.x - cells.front().x, endCell.y - cells.front().y);
    if (d >= 0) moves = {d, 1};
  }
  const SIntPos start = cells.front();
  // The next report starts where this one ends. The state is reset before the hook runs, so
  // anything the scripts do meanwhile starts from a fresh track.
  stepCounter_ = 0;
  reportPos_ = end;
  track_.clear();
  if (auto hook = MapHookSeam::get().heroTrack) hook(map_, start.x, start.y, moves);
}

void RoleDelegate::snapToRole() {
  if (!role_) return;
  // During a walk the role stands at the probe and the node at the exact position; at rest the
  // node takes the role's place.
  const MapVec2 p = role_->rolePosition();
  engine::Node::setPosition(engine::Vec2(p.x, p.y));
  lastPos_ = p;
}

void RoleDelegate::onWalkEnd(bool stopped) {
  Hold hold(this);
  // The walk is cleared first and callWalkEnd comes last, so a walk started from that call is not
  // stopped again here. The last cells have been reported by then.
  stopMove();
  clearTeamStatus();
  if (isHero_) trackCallback();
  snapToRole();
  if (role_) role_->callWalkEnd(stopped);
}

void RoleDelegate::stopWalk(bool notify) {
  if (notify) {
    onWalkEnd(true);
    return;
  }
  // The quiet form still reports the track but does not call callWalkEnd; walkTo uses it to
  // replace a running walk.
  Hold hold(this);
  stopMove();
  clearTeamStatus();
  if (isHero_) trackCallback();
  snapToRole();
}

bool RoleDelegate::routeTo(MapVec2 from, MapVec2 to, std::vector<MapVec2>& out,
                           const MapRect* rect) {
  return map_ && map_->getRoutePath(from, to, out, rect) && !out.empty();
}

bool RoleDelegate::walkTo(MapVec2 target, float speed, RoleController* leader, float followDist,
                          bool farSearch, std::vector<SIntPos>* routeOut, int teamIndex) {
  // !(speed > 0) also refuses NaN. A false from here leaves the current walk running; a later one
  // finds it already stopped.
  if (!role_ || !map_ || !(speed > 0) || !std::isfinite(speed)) return false;
  Hold hold(this);
  stopWalk(false);
  if (!role_) return false;
  const int u = unit();
  target = gridToPixel(pixelToGrid(target, u), u);
  const MapVec2 me = controllerPosition();
  const bool flying = role_->isFlying();

  size_t n = 0;
  if (leader) {
    // 2. Behind a leader.
    const std::vector<MapVec2>& lr = leader->getRoutes();
    n = lr.size();
    const MapVec2 lp = leader->controllerPosition();
    if (n < 4) {
      if (followDist > 0 && within(me, target, followDist)) return false;
      if (n == 0 && teamIndex >= 2) {
        // For team index 3 the distance is 2 * 70 = 140: if the leader stands closer than that to
        // the target, its position becomes the target.
        if (closer(lp, target, static_cast<float>(teamIndex - 1) * kTeamSpacing)) {
          target = lp;
          if (within(me, target, kTeamSpacing)) return false;
        }
      } else if (n >= 1) {
        target = lr.back();
        if (closer(me, target, kTeamSpacing)) return false;
      }
    }
    // The line from `o` to the target gives the direction for the follower's place: the leader's
    // last leg if it is at least 70 long, else the line from the leader. Without way points it
    // starts at the follower.
    MapVec2 o = me;
    if (n > 0) {
      target = lr.back();
      if (n == 1)
        o = lp;
      else
        o = !closer(lr[n - 2], lr[n - 1], kTeamSpacing) ? lr[n - 2] : lp;
    }
    const int t = RouteCalc2Dir(target.x - o.x, target.y - o.y);
    target = map_->getTeamEndPoint(flying, target, t, teamIndex);
    if (n <= 3 && within(me, target, kTeamSpacing)) return false;
  } else if (followDist > 0) {
    // 3. Stopping short of the target.
    if (within(me, target, followDist)) return false;
    target = map_->getTeamEndPoint(flying, target, me, followDist);
  }

  // 4. The route.
  std::vector<MapVec2> route;
  if (flying) {
    route.push_back(gridToPixel(pixelToGrid(target, u), u));
  } else if (leader && n >= 5) {
    const std::vector<MapVec2> P = leader->getRoutes();
    const MapVec2 lp = leader->controllerPosition();
    size_t k = n - 2;
    if (within(P[n - 2], target, kTeamSpacing)) --k;
    size_t first = 0;
    bool finalLeg = true, routed = false;
    // Near the leader's first way point the follower heads for the second; near the leader it
    // heads for the first. `first` is the index from which the leader's points are then copied.
    if (within(me, P[0], kTeamSpacing)) {
      if (k != 0) {
        routed = routeTo(me, P[1], route, nullptr);
      } else {
        routed = routeTo(me, target, route, nullptr);
        finalLeg = false;
      }
      first = 2;
    } else if (within(me, lp, kTeamSpacing)) {
      routed = routeTo(me, P[0], route, nullptr);
      first = 1;
    }
    // Too far from both, or the search failed: go to the leader, straight if no route is found,
    // then take its points from the start.
    if (!routed) {
      route.clear();
      finalLeg = true;
      if (!routeTo(me, lp, route, nullptr)) route = {lp};
      first = 0;
    }
    // The leader's last way point is left out, because the follower ends at a target of its own.
    for (size_t i = first; i + 1 < n; ++i) route.push_back(P[i]);
    if (finalLeg) {
      std::vector<MapVec2> leg;
      if (routeTo(P[k], target, leg, nullptr))
        route.insert(route.end(), leg.begin(), leg.end());
      else
        route.push_back(target);
    }
  } else if (!isHero_ || farSearch || leader) {
    routeTo(me, target, route, nullptr);
  } else {
    // The hero's normal search is limited to the view plus a margin: (1000, 500, 960, 640) becomes
    // (800, 300, 1800, 1040).
    MapRect v = map_->getMapVisibleRect();
    MapRect rect{v.x - 200, v.y - 200, v.width + 840, v.height + 400};
    routeTo(me, target, route, &rect);
  }
  // No way points is no walk, for every role.
  if (route.empty()) return false;

  // 5. Commit.
  routeIndex_ = 0;
  routes_ = route;
  walking_ = true;
  facing_ = -1;
  if (routeOut) {
    routeOut->push_back(pixelToGrid(me, u));
    for (const MapVec2& w : route) routeOut->push_back(pixelToGrid(w, u));
  }

  // 6. Timed moves.
  std::vector<engine::FiniteTimeAction*> actions;
  MapVec2 cur = me;
  int routeTime = 0;
  std::vector<engine::FiniteTimeAction*> moves;
  for (const MapVec2& w : route) {
    const int ix = truncToInt(w.x - cur.x), iy = truncToInt(w.y - cur.y);
    // A leg under one pixel on both axes is skipped without moving `cur`, so it counts towards the
    // next leg.
    if (ix == 0 && iy == 0) continue;
    // Starting with 1.0 makes the products double, so they cannot overflow int. A leg of (30, 40)
    // has length 50 and lasts 50 * kSecondsPerPixel / speed.
    const double len2 = double{1.0} * ix * ix + double{1.0} * iy * iy;
    const int length = static_cast<int>(std::sqrt(len2));
    routeTime += length;
    moves.push_back(WalkMoveTo::create(static_cast<float>(length) * kSecondsPerPixel / speed, w));
    cur = w;
  }
  routeTime_ = routeTime;

  // 7. A follower waits for its leader to get ahead.
  if (leader) {
    // Pause and route time are in pixels of walking and become seconds below. With a leader at 0 +
    // 400 and an own route of 420 the pause is -20. A follower 30 pixels from the leader has m =
    // 40 and waits 40; one 70 or more away waits 0, and there the limit is 300.
    int pause = leader->getPauseTimeInterval() + leader->getRouteTime() - routeTime_;
    const int m = truncToInt(kTeamSpacing - std::sqrt(dist2(leader->controllerPosition(), me)));
    if (m > 0)
      pause = std::max(pause, m);
    else if (pause < 1)
      pause = 0;
    else
      pause = std::min(pause, 300);
    pauseTime_ = pause;
    if (pause > 0)
      actions.push_back(
          engine::DelayTime::create(static_cast<float>(pause) * kSecondsPerPixel / speed));
  }
  actions.insert(actions.end(), moves.begin(), moves.end());

  // 8. The end step, and the whole walk as one sequence.
  actions.push_back(engine::CallFunc::create([this] { onWalkEnd(false); }));
  engine::Action* walk = WalkSequence::create(engine::Sequence::create(actions));
  if (!walk) {
    stopMove();
    return false;
  }
  // stopMove or the destructor gives this reference back. moveAction_ is set before the action
  // starts, because stopMove needs it to end the walk.
  walk->retain();
  moveAction_ = walk;
  runAction(walk);
  return true;
}

}  // namespace rpgcore
