// Interval actions and combinators.
#include "engine/actions/ActionInterval.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/actions/ActionSteps.h"
#include "engine/core/Log.h"
#include "engine/scene/Node.h"

namespace engine {
namespace {

// Turns time into progress for actions that last, and applies that progress to nodes.
// ActionInterval::step adds up elapsed time and calls update(t); the combinators pass t on to
// their parts, while the simple kinds compute a value from what they recorded at start. Starting
// must therefore come before updating, and a restart records afresh. A part's callback may stop
// the whole action in the middle of an update, so code that goes on afterwards checks the target
// again. Running actions can also lend their state to a lane and take it back.
template <typename T>
T* autoreleased(T* p) {
  p->autorelease();
  return p;
}

// Angle in (-180, 180].
float shortest(float degrees) {
  // fmod leaves a value within one turn of 0, so a single correction is enough: 350 becomes -10
  // and -190 becomes 170.
  float d = std::fmod(degrees, 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace

// --- ActionInterval ---

ActionInterval::ActionInterval(float duration) { setDuration(duration); }

// Resets the clock, so the same object can run again, as Repeat and RepeatForever need.
void ActionInterval::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  _elapsed = 0;
  _firstTick = true;
}

void ActionInterval::step(float dt) {
  // The first step only shows the start state; time counts from there. A
  // step that is not a number (a speed of NaN) moves no time.
  if (_firstTick)
    _firstTick = false;
  else if (dt == dt)
    _elapsed += dt;
  // The end is exactly 1, whatever the rounding of the reciprocal.
  float t;
  if (_duration <= 0) {
    t = 1;
    _elapsed = 0;  // done at once: isDone() compares elapsed >= 0
  } else if (_elapsed >= _duration) {
    t = 1;
  } else {
    // For two seconds, 0.5 s elapsed gives 0.25. Elapsed time can fall below 0 under a negative
    // speed and then counts as progress 0.
    t = _elapsed > 0 ? std::min(_elapsed * _perSecond, 1.0f) : 0.0f;
  }
  update(t);
}

namespace {
// The least float above 0 for which `holds` is true, where it is false
// below some float and true from there on (and at +infinity), searched
// from a guess near it: steps that double from the guess bracket it, then
// halving finds it. Non-negative floats order as their bits do.
template <class Holds>
float leastPositive(float guess, Holds holds) {
  constexpr uint32_t kLeast = 1, kInfinity = 0x7f800000;  // the least denormal, +infinity
  auto at = [](uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  // A guess that is zero, negative or NaN fails both tests and starts the search at the least
  // denormal.
  uint32_t g = kLeast;
  if (guess >= at(kInfinity))
    g = kInfinity;
  else if (guess > 0)
    std::memcpy(&g, &guess, sizeof g);
  uint32_t low, high;  // the answer lies in low..high
  if (holds(at(g))) {
    high = g;
    // The guess holds, so the answer is at or below it. If g and g - 1 hold but g - 3 does not,
    // the bracket becomes g - 2 to g - 1.
    for (uint32_t step = 1;; step *= 2) {
      // Checked before subtracting, as the unsigned bits must not pass below the least value.
      if (high - kLeast < step) {
        low = kLeast;
        break;
      }
      if (!holds(at(high - step))) {
        low = high - step + 1;
        break;
      }
      high -= step;
    }
  } else {
    // The guess fails, so the answer lies above it; infinity is the upper bound, since the test is
    // known to hold there.
    low = g + 1;
    for (uint32_t step = 1;; step *= 2) {
      if (kInfinity - g <= step) {
        high = kInfinity;
        break;
      }
      if (holds(at(g + step))) {
        high = g + step;
        break;
      }
      g += step;
      low = g + 1;
    }
  }
  // The upper bound holds throughout and everything below the lower one fails, so the two meet at
  // the first float that holds.
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (holds(at(mid)))
      high = mid;
    else
      low = mid + 1;
  }
  return at(low);
}
}  // namespace

// Never rules this action out for good, Later means it may fit in another frame, and Now means
// that the lane has been filled. The lane counts only on Now: it may be partly written on the
// other answers.
LaneFit ActionInterval::lendLane(ActionLane& lane) const {
  if (!(_duration > 0)) return LaneFit::Never;  // done in its first frame
  float end;
  LaneFit fit = lendRunning(lane, end);
  if (fit != LaneFit::Now) return fit;
  // A lane steps only between the first step and the last: those two take
  // the objects' own step.
  if (_firstTick || !(_elapsed < _duration)) return LaneFit::Later;
  // step() gives progress min(elapsed * perSecond, 1) for elapsed in
  // (0, duration), and the running part takes begin <= progress < end <= 1:
  // there the minimum is the product, which rises with elapsed. So the
  // elapsed times of the lane are one span, found by halving, that starts
  // at or before the elapsed time now; the lane's check is then one
  // comparison and its progress one product, as here.
  const float perSecond = _perSecond, duration = _duration, begin = lane.begin;
  // For a part that begins at 0.25 of a 4 s sequence this is about 1 s. A begin of 0 gives the
  // least positive float, so an elapsed time of 0 is not lent yet.
  float from = leastPositive(begin * duration, [&](float e) { return e * perSecond >= begin; });
  // Never later than the duration, because the test holds from there on. This leaves the final
  // update(1) to the object's own step.
  lane.until = leastPositive(std::min(end * duration, duration), [&](float e) {
    return e >= duration || std::min(e * perSecond, 1.0f) >= end;
  });
  if (!(_elapsed >= from && _elapsed < lane.until)) return LaneFit::Later;
  lane.elapsed = _elapsed;
  lane.perSecond = perSecond;
  return LaneFit::Now;
}

void ActionInterval::takeLane(const ActionLane& lane) {
  // The clock and the running part's state are all that comes back; the part's begin and scale are
  // set again at the next lending.
  _elapsed = lane.elapsed;
  takeRunning(lane);
}

// A plain action fills the whole span 0..1; Sequence narrows this to its running part.
LaneFit ActionInterval::lendRunning(ActionLane& lane, float& end) const {
  lane.begin = 0;
  lane.perSpan = 1;
  end = 1;
  return lendEased(lane);
}

// --- Sequence ---

namespace {
float totalOf(const std::vector<FiniteTimeAction*>& actions) {
  float d = 0;
  for (FiniteTimeAction* a : actions) d += a->getDuration();
  return d;
}
float longestOf(const std::vector<FiniteTimeAction*>& actions) {
  float d = 0;
  for (FiniteTimeAction* a : actions) d = std::max(d, a->getDuration());
  return d;
}
// An empty list has to be refused, because the Sequence constructor writes to its last part.
bool refused(const std::vector<FiniteTimeAction*>& actions, const char* kind) {
  if (!actions.empty() && std::find(actions.begin(), actions.end(), nullptr) == actions.end())
    return false;
  logError("Engine: %s of an empty list or with a null action", kind);
  return true;
}
}  // namespace

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b) {
  if (!a || !b) {
    logError("Engine: Sequence needs two actions");
    return nullptr;
  }
  return autoreleased(new Sequence({a, b}));
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
  if (refused(actions, "Sequence")) return nullptr;
  return autoreleased(new Sequence(actions));
}

Sequence::Sequence(const std::vector<FiniteTimeAction*>& actions)
    : ActionInterval(totalOf(actions)) {
  _count = int(actions.size());
  // Short lists use the storage inside the object. The destructor compares this pointer with it to
  // know whether there is an array to delete.
  _parts = actions.size() <= std::size(_local) ? _local : new Part[actions.size()];
  float at = 0;
  for (size_t i = 0; i < actions.size(); ++i) {
    FiniteTimeAction* a = actions[i];
    a->retain();
    at += a->getDuration();
    // Each part gets its share of the progress: durations 1, 0 and 3 give 0..0.25, 0.25..0.25 and
    // 0.25..1. With no total duration the first part spans 0..1 and the others sit at 1.
    _parts[i] = {a, i > 0 ? _parts[i - 1].end : 0,
                 _duration > 0 ? std::min(at / _duration, 1.0f) : 1.0f, 0};
  }
  // Rounded sums may fall short of 1, which would leave a gap at the end. The scales below are
  // computed after this so that they match.
  _parts[_count - 1].end = 1;
  for (int i = 0; i < _count; ++i) {
    Part& p = _parts[i];
    p.perSpan = p.end > p.begin ? 1 / (p.end - p.begin) : 0;
  }
}

Sequence::~Sequence() {
  for (int i = 0; i < _count; ++i) _parts[i].action->release();
  if (_parts != _local) delete[] _parts;
}

void Sequence::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // No part has started yet; the first update starts one.
  _current = -1;
}

void Sequence::stop() {
  // Only the current part can be running, as changePart stops a part before leaving it.
  if (_current >= 0 && _parts[size_t(_current)].action->getTarget())
    _parts[size_t(_current)].action->stop();
  ActionInterval::stop();
}

void Sequence::update(float t) {
  // Most frames stay inside the running part.
  if (_current >= 0) {
    const Part& p = _parts[size_t(_current)];
    // The end is excluded, so reaching it goes through changePart, which finishes the part and
    // starts the next.
    if (t >= p.begin && t < p.end) {
      p.action->update((t - p.begin) * p.perSpan);
      return;
    }
  }
  changePart(t);
}

// With parts 0..0.25, 0.25..0.25 and 0.25..1, a jump from the first to t = 0.5 finishes the first,
// starts, runs and stops the instant one, then starts the third at about 0.33. A long frame thus
// skips no part on the way forward.
void Sequence::changePart(float t) {
  // The part t falls in: the first whose end lies beyond t (the last one
  // takes t at and past 1). Parts move one at a time, so start from the one
  // running.
  const int n = _count;
  int found = std::max(_current, 0);
  while (found + 1 < n && t >= _parts[size_t(found)].end) ++found;
  while (found > 0 && t < _parts[size_t(found - 1)].end) --found;
  if (found != _current) {
    if (found > _current) {
      // The running part ends now; parts in between run whole.
      for (int k = std::max(_current, 0); k < found; ++k) {
        FiniteTimeAction* a = _parts[size_t(k)].action;
        if (k != _current) {
          // Set before the part starts, so that a stop() arriving from inside it finds the right
          // part.
          _current = k;
          a->startWithTarget(_target);
        }
        a->update(1);
        a->stop();
        if (!_target) return;  // that part stopped this sequence
      }
    } else {
      // An ease running back: the part returns to its start and lets go.
      FiniteTimeAction* a = _parts[size_t(_current)].action;
      a->update(0);
      a->stop();
      if (!_target) return;
    }
    _current = found;
    _parts[size_t(found)].action->startWithTarget(_target);
  }
  // A part ends exactly at 1; an instant part (no span) is always at 1.
  const Part& p = _parts[size_t(found)];
  // The exact 1 avoids the rounding of the product. An overshooting ease still gets through: in a
  // last part 0.75..1, t = 1.1 gives 1.4.
  float local = p.end > p.begin ? (t == p.end ? 1.0f : (t - p.begin) * p.perSpan) : 1.0f;
  p.action->update(local);
}

LaneFit Sequence::lendRunning(ActionLane& lane, float& end) const {
  // Before the first part, and in an instant one, only the sequence's own
  // step knows what comes; a part of another kind may be followed by one
  // that fits.
  if (_current < 0) return LaneFit::Later;
  const Part& p = _parts[size_t(_current)];
  if (!(p.end > p.begin) || p.action->lendEased(lane) != LaneFit::Now) return LaneFit::Later;
  // The span is in the sequence's own progress, which lendLane turns into elapsed times: 0.25..0.5
  // of a 4 s sequence is lent from about 1 s to 2 s.
  lane.begin = p.begin;
  lane.perSpan = p.perSpan;
  end = p.end;
  return LaneFit::Now;
}

void Sequence::takeRunning(const ActionLane& lane) {
  if (_current >= 0) _parts[size_t(_current)].action->takeRunning(lane);
}

// --- Spawn ---

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b) {
  if (!a || !b) {
    logError("Engine: Spawn needs two actions");
    return nullptr;
  }
  return autoreleased(new Spawn({a, b}));
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
  if (refused(actions, "Spawn")) return nullptr;
  return autoreleased(new Spawn(actions));
}

// Beside a 3 s action, a 2 s one becomes a sequence with a 1 s delay and so finishes at two thirds
// of the spawn's progress.
Spawn::Spawn(const std::vector<FiniteTimeAction*>& actions) : ActionInterval(longestOf(actions)) {
  _parts.reserve(actions.size());
  for (FiniteTimeAction* a : actions) {
    // Pad a shorter one with a delay so every part runs 0..1 together.
    FiniteTimeAction* part =
        a->getDuration() < _duration
            ? Sequence::createWithTwoActions(a, DelayTime::create(_duration - a->getDuration()))
            : a;
    // The padded sequence is autoreleased and needs this reference to outlive the frame; it in
    // turn retains the original action.
    part->retain();
    _parts.push_back(part);
  }
}

Spawn::~Spawn() {
  for (FiniteTimeAction* a : _parts) a->release();
}

void Spawn::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  for (FiniteTimeAction* a : _parts) a->startWithTarget(target);
}

void Spawn::stop() {
  // A part that has already stopped, perhaps by its own callback, must not be stopped twice.
  for (FiniteTimeAction* a : _parts)
    if (a->getTarget()) a->stop();
  ActionInterval::stop();
}

void Spawn::update(float t) {
  for (FiniteTimeAction* a : _parts) {
    if (!_target) return;  // a part stopped this spawn
    a->update(t);
  }
}

// --- Repeat ---

Repeat* Repeat::create(FiniteTimeAction* action, unsigned times) {
  if (!action) {
    logError("Engine: Repeat needs an action");
    return nullptr;
  }
  return autoreleased(new Repeat(action, times));
}

Repeat::Repeat(FiniteTimeAction* action, unsigned times)
    : ActionInterval(action->getDuration() * times), _inner(action), _times(times) {
  action->retain();
}

Repeat::~Repeat() { _inner->release(); }

void Repeat::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _total = 0;
  // With no repeats the inner action is never started, and update returns before touching it.
  if (_times > 0) _inner->startWithTarget(target);
}

void Repeat::stop() {
  if (_inner->getTarget()) _inner->stop();
  ActionInterval::stop();
}

// Progress is counted in rounds. With three rounds, t = 0.5 is position 1.5: the first round is
// finished, the inner action restarted and then updated with 0.5.
void Repeat::update(float t) {
  if (_times == 0) return;
  // In double: t * times is exact for every count, and an ease that
  // overshoots (t below 0 or above 1) never makes an out-of-range conversion.
  double pos = double(t) * double(_times);
  unsigned whole = !(pos > 0) ? 0 : pos >= double(_times) ? _times : unsigned(pos);
  while (_total < whole && _target) {
    _inner->update(1);
    _inner->stop();
    ++_total;
    // No restart after the last round, so the inner action ends stopped in its final state.
    if (_total < _times) _inner->startWithTarget(_target);
  }
  if (_total < _times && _target) _inner->update(float(pos - double(_total)));
}

// --- RepeatForever ---

RepeatForever* RepeatForever::create(ActionInterval* action) {
  if (!action) {
    logError("Engine: RepeatForever needs an action");
    return nullptr;
  }
  return autoreleased(new RepeatForever(action));
}

// The base duration is 0 because step() is replaced here and follows the inner action's clock
// instead.
RepeatForever::RepeatForever(ActionInterval* action) : ActionInterval(0), _inner(action) {
  action->retain();
}

RepeatForever::~RepeatForever() { _inner->release(); }

void RepeatForever::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _inner->startWithTarget(target);
}

// With a 2 s inner action at 1.9 s, a frame of 0.25 s overshoots by 0.15 s, and the new round
// begins with those 0.15 s.
void RepeatForever::step(float dt) {
  _inner->step(dt);
  // The inner step may have run a callback that stopped this action, which clears the target.
  if (_target && _inner->isDone()) {
    // Carry the overshoot into the next round so long runs keep their pace.
    float over = _inner->getElapsed() - _inner->getDuration();
    // Whole extra rounds are dropped: an overshoot of 5 s over a 2 s action carries on with 1 s.
    if (_inner->getDuration() > 0 && over > _inner->getDuration())
      over = std::fmod(over, _inner->getDuration());
    _inner->startWithTarget(_target);
    // The first step after a start takes no time whatever it is given, so this one uses it up;
    // otherwise the overshoot would be lost.
    _inner->step(0);
    _inner->step(over > 0 ? over : 0);
  }
}

// --- simple ones ---

DelayTime* DelayTime::create(float d) { return autoreleased(new DelayTime(d)); }

// A delay changes nothing on the node, so its kind is all the lane needs.
LaneFit DelayTime::lendSimple(ActionLane& lane) const {
  lane.kind = ActionLane::kDelay;
  return LaneFit::Now;
}

MoveBy* MoveBy::create(float d, const Vec3& delta) { return autoreleased(new MoveBy(d, delta)); }

void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  const Vec2& p = target->getPosition();
  _plane.startX = _plane.previousX = p.x;
  _plane.startY = _plane.previousY = p.y;
  _plane.deltaX = _delta.x;
  _plane.deltaY = _delta.y;
  _startZ = _previousZ = target->getPositionZ();
}

void MoveBy::update(float t) {
  if (!_target) return;
  _target->setPosition(steps::moveTo(_plane, _target->getPosition(), t));
  steps::moved(_plane, _target->getPosition());
  if (_delta.z != 0) {
    // Adds what others moved since the last step. From start 10 with delta 20, an outside shift of
    // 5 makes the start 15, so t = 0.5 gives 25.
    _startZ += _target->getPositionZ() - _previousZ;
    _target->setPositionZ(_startZ + _delta.z * t);
    // Read back from the node, so that the next difference holds only moves made by others.
    _previousZ = _target->getPositionZ();
  }
}

LaneFit MoveBy::lendSimple(ActionLane& lane) const {
  // The lane carries only the state for x and y, so a move in depth stays with the object.
  if (_delta.z != 0) return LaneFit::Never;
  lane.kind = ActionLane::kMove;
  lane.move = _plane;
  return LaneFit::Now;
}

void MoveBy::takeRunning(const ActionLane& lane) { _plane = lane.move; }

MoveTo* MoveTo::create(float d, const Vec3& p) { return autoreleased(new MoveTo(d, p, true)); }
MoveTo* MoveTo::create(float d, const Vec2& p) {
  return autoreleased(new MoveTo(d, Vec3(p.x, p.y, 0), false));
}

// The base call must come first: it records the start from which the delta is taken. It also
// copies the delta of an earlier run into the plane, which is replaced below.
void MoveTo::startWithTarget(Node* target) {
  MoveBy::startWithTarget(target);
  _delta = _end - Vec3(_plane.startX, _plane.startY, _startZ);
  // The Vec2 form leaves the node's depth alone, and a zero here also lets the move use a lane.
  if (!_withZ) _delta.z = 0;
  _plane.deltaX = _delta.x;
  _plane.deltaY = _delta.y;
}

ScaleTo* ScaleTo::create(float d, float sx, float sy, float sz) {
  return autoreleased(new ScaleTo(d, sx, sy, sz));
}

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _start = Vec3(target->getScaleX(), target->getScaleY(), target->getScaleZ());
  _delta = _end - _start;
}

void ScaleTo::update(float t) {
  if (_target) steps::scale(_target, _start, _delta, t);
}

LaneFit ScaleTo::lendSimple(ActionLane& lane) const {
  lane.kind = ActionLane::kScale;
  lane.span = {_start, _delta};
  return LaneFit::Now;
}

ScaleBy* ScaleBy::create(float d, float sx, float sy, float sz) {
  return autoreleased(new ScaleBy(d, sx, sy, sz));
}

void ScaleBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _start = Vec3(target->getScaleX(), target->getScaleY(), target->getScaleZ());
  // _end holds the factors here.
  _delta = Vec3(_start.x * _end.x - _start.x, _start.y * _end.y - _start.y,
                _start.z * _end.z - _start.z);
}

RotateTo* RotateTo::create(float d, float deg) {
  return autoreleased(new RotateTo(d, Vec3(0, 0, deg), false));
}
RotateTo* RotateTo::create(float d, const Vec3& deg) {
  return autoreleased(new RotateTo(d, deg, true));
}

void RotateTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _start = target->getRotation3D();
  Vec3 s(std::fmod(_start.x, 360.0f), std::fmod(_start.y, 360.0f), std::fmod(_start.z, 360.0f));
  // The start is brought within one turn and the shorter way taken: from 350 to 10 is a turn of
  // 20, not -340. Without the 3D form x and y keep a delta of 0.
  _start = s;
  _delta = Vec3(_is3D ? shortest(_end.x - s.x) : 0, _is3D ? shortest(_end.y - s.y) : 0,
                shortest(_end.z - s.z));
}

void RotateTo::update(float t) {
  if (_target) steps::rotate(_target, _start, _delta, _is3D, t);
}

LaneFit RotateTo::lendSimple(ActionLane& lane) const {
  lane.kind = _is3D ? ActionLane::kRotate3D : ActionLane::kRotate;
  lane.span = {_start, _delta};
  return LaneFit::Now;
}

RotateBy* RotateBy::create(float d, float deg) {
  return autoreleased(new RotateBy(d, Vec3(0, 0, deg), false));
}
RotateBy* RotateBy::create(float d, const Vec3& deg) {
  return autoreleased(new RotateBy(d, deg, true));
}

void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Unlike RotateTo, nothing is reduced here, so a delta of 720 really makes two turns.
  _start = target->getRotation3D();
}

void RotateBy::update(float t) {
  if (_target) steps::rotate(_target, _start, _delta, _is3D, t);
}

LaneFit RotateBy::lendSimple(ActionLane& lane) const {
  lane.kind = _is3D ? ActionLane::kRotate3D : ActionLane::kRotate;
  lane.span = {_start, _delta};
  return LaneFit::Now;
}

FadeTo* FadeTo::create(float d, uint8_t o) { return autoreleased(new FadeTo(d, o)); }

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _running = steps::byteSpan(target->getOpacity(), _to);
}

void FadeTo::update(float t) {
  if (_target) steps::fade(_target, _running, t);
}

// The span was computed at start from the node's opacity then, so lending it before a start would
// pass on stale values.
LaneFit FadeTo::lendSimple(ActionLane& lane) const {
  lane.kind = ActionLane::kFade;
  lane.fade = _running;
  return LaneFit::Now;
}

TintTo* TintTo::create(float d, const Color3B& c) { return autoreleased(new TintTo(d, c)); }

void TintTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _running = steps::colorSpan(target->getColor(), _to);
}

void TintTo::update(float t) {
  if (_target) steps::tint(_target, _running, t);
}

LaneFit TintTo::lendSimple(ActionLane& lane) const {
  lane.kind = ActionLane::kTint;
  lane.tint = _running;
  return LaneFit::Now;
}

// --- clone and reverse ---

namespace {
FiniteTimeAction* asFinite(Action* a) { return dynamic_cast<FiniteTimeAction*>(a); }
ActionInterval* asInterval(Action* a) { return dynamic_cast<ActionInterval*>(a); }
}  // namespace

namespace {
// Clones or reverses of every part, in order; empty when one has none.
template <class Parts, class Get, class Make>
std::vector<FiniteTimeAction*> eachOf(const Parts& parts, Get get, Make make) {
  std::vector<FiniteTimeAction*> out;
  out.reserve(parts.size());
  for (const auto& p : parts) {
    FiniteTimeAction* a = asFinite(make(get(p)));
    // One part without a copy or reverse fails the whole list: a sequence holding a MoveTo has no
    // reverse. The parts made so far are autoreleased, so returning early leaks nothing.
    if (!a) return {};
    out.push_back(a);
  }
  return out;
}
}  // namespace

Action* Sequence::clone() const {
  auto parts = eachOf(
      std::vector<Part>(_parts, _parts + _count), [](const Part& p) { return p.action; },
      [](FiniteTimeAction* a) { return a->clone(); });
  return parts.empty() ? nullptr : create(parts);
}
Action* Sequence::reverse() const {
  auto parts = eachOf(
      std::vector<Part>(_parts, _parts + _count), [](const Part& p) { return p.action; },
      [](FiniteTimeAction* a) { return a->reverse(); });
  // The order turns round as well: A then B is undone by undoing B first, then A.
  std::reverse(parts.begin(), parts.end());
  return parts.empty() ? nullptr : create(parts);
}
Action* Spawn::clone() const {
  auto parts = eachOf(
      _parts, [](FiniteTimeAction* a) { return a; },
      [](FiniteTimeAction* a) { return a->clone(); });
  return parts.empty() ? nullptr : create(parts);
}
// The padding is reversed with its part, so the delay comes first: a 1 s action in a 3 s spawn
// waits 2 s before it is undone.
Action* Spawn::reverse() const {
  auto parts = eachOf(
      _parts, [](FiniteTimeAction* a) { return a; },
      [](FiniteTimeAction* a) { return a->reverse(); });
  return parts.empty() ? nullptr : create(parts);
}
Action* Repeat::clone() const {
  auto* a = asFinite(_inner->clone());
  return a ? create(a, _times) : nullptr;
}
Action* Repeat::reverse() const {
  auto* a = asFinite(_inner->reverse());
  return a ? create(a, _times) : nullptr;
}
Action* RepeatForever::clone() const {
  auto* a = asInterval(_inner->clone());
  return a ? create(a) : nullptr;
}
Action* RepeatForever::reverse() const {
  auto* a = asInterval(_inner->reverse());
  return a ? create(a) : nullptr;
}
Action* DelayTime::clone() const { return create(_duration); }
Action* DelayTime::reverse() const { return create(_duration); }
Action* MoveBy::clone() const { return create(_duration, _delta); }
Action* MoveBy::reverse() const { return create(_duration, Vec3(-_delta.x, -_delta.y, -_delta.z)); }
Action* MoveTo::clone() const {
  // Picks the overload by the stored flag, so a copy of a Vec2 move still leaves depth alone.
  return _withZ ? create(_duration, _end) : create(_duration, Vec2(_end.x, _end.y));
}
Action* ScaleTo::clone() const { return create(_duration, _end.x, _end.y, _end.z); }
Action* ScaleBy::clone() const { return create(_duration, _end.x, _end.y, _end.z); }
Action* ScaleBy::reverse() const {
  // A factor of 2 is undone by 0.5; a factor of 0 has no inverse and gives 0 instead of a division
  // by zero.
  auto inv = [](float f) { return f != 0 ? 1 / f : 0.0f; };
  return create(_duration, inv(_end.x), inv(_end.y), inv(_end.z));
}
Action* RotateTo::clone() const {
  return _is3D ? create(_duration, _end) : create(_duration, _end.z);
}
Action* RotateBy::clone() const {
  return _is3D ? create(_duration, _delta) : create(_duration, _delta.z);
}
Action* RotateBy::reverse() const {
  Vec3 r(-_delta.x, -_delta.y, -_delta.z);
  return _is3D ? create(_duration, r) : create(_duration, r.z);
}

FadeTo* FadeTo::createFadeIn(float d) {
  FadeTo* f = create(d, 255);
  // Marks a fade-in (1) or a fade-out (2), which reverse() turns into each other. Other fades have
  // no reverse, as their starting opacity is not kept for it.
  f->_kind = 1;
  return f;
}
FadeTo* FadeTo::createFadeOut(float d) {
  FadeTo* f = create(d, 0);
  f->_kind = 2;
  return f;
}
Action* FadeTo::clone() const {
  FadeTo* f = create(_duration, _to);
  // Without this the copy would lose its reverse.
  f->_kind = _kind;
  return f;
}
Action* FadeTo::reverse() const {
  if (_kind == 1) return createFadeOut(_duration);
  if (_kind == 2) return createFadeIn(_duration);
  return nullptr;
}
Action* TintTo::clone() const { return create(_duration, _to); }

// --- Bezier and jumps ---

namespace {
// A cubic Bezier along one axis, starting at a and ending at d; b and c only pull on it. Values 0,
// 0, 100, 100 at t = 0.5 give 37.5 + 12.5 = 50.
float bezierAt(float a, float b, float c, float d, float t) {
  float u = 1 - t;
  return u * u * u * a + 3 * t * u * u * b + 3 * t * t * u * c + t * t * t * d;
}
}  // namespace

BezierBy* BezierBy::create(float d, const BezierConfig& c) {
  return autoreleased(new BezierBy(d, c));
}

void BezierBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _start = _previous = target->getPosition();
}

void BezierBy::update(float t) {
  if (!_target) return;
  const BezierConfig& c = _config;
  // The points are offsets from the start position, so the curve's first point is 0.
  Vec2 p(bezierAt(0, c.controlPoint1.x, c.controlPoint2.x, c.endPosition.x, t),
         bezierAt(0, c.controlPoint1.y, c.controlPoint2.y, c.endPosition.y, t));
  _start += _target->getPosition() - _previous;  // others' moves are kept
  _target->setPosition(_start + p);
  _previous = _target->getPosition();
}

Action* BezierBy::clone() const { return create(_duration, _config); }

Action* BezierBy::reverse() const {
  // The same curve walked back from its end.
  const BezierConfig& c = _config;
  // The control points swap places and are measured from the old end. End (100, 0) with points
  // (20, 50) and (80, 50) becomes end (-100, 0) with (-20, 50) and (-80, 50).
  BezierConfig r{-c.endPosition, c.controlPoint2 - c.endPosition, c.controlPoint1 - c.endPosition};
  return create(_duration, r);
}

BezierTo* BezierTo::create(float d, const BezierConfig& c) {
  return autoreleased(new BezierTo(d, c));
}

void BezierTo::startWithTarget(Node* target) {
  Vec2 s = target->getPosition();
  // The absolute points stay untouched, so each start derives fresh offsets from where the node is
  // then, and a clone still aims at the same place.
  _config = {_absolute.endPosition - s, _absolute.controlPoint1 - s, _absolute.controlPoint2 - s};
  BezierBy::startWithTarget(target);
}

Action* BezierTo::clone() const { return create(_duration, _absolute); }

JumpBy* JumpBy::create(float d, const Vec2& delta, float height, int jumps) {
  // A negative count is taken as 0, which makes a straight move without hops.
  return autoreleased(new JumpBy(d, delta, height, jumps < 0 ? 0 : jumps));
}

void JumpBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _start = _previous = target->getPosition();
}

void JumpBy::update(float t) {
  if (!_target) return;
  float frac = _jumps > 0 ? std::fmod(t * float(_jumps), 1.0f) : 0;
  if (t >= 1) frac = 0;  // land exactly
  // Each hop is a parabola that peaks halfway. With two jumps, t = 0.25 gives frac 0.5 and the
  // full height, and t = 0.5 gives frac 0, back on the straight line.
  float y = _height * 4 * frac * (1 - frac) + _delta.y * t;
  _start += _target->getPosition() - _previous;
  _target->setPosition(_start + Vec2(_delta.x * t, y));
  _previous = _target->getPosition();
}

Action* JumpBy::clone() const { return create(_duration, _delta, _height, _jumps); }
// Only the travel is negated; the height stays, so the way back hops upwards too.
Action* JumpBy::reverse() const { return create(_duration, -_delta, _height, _jumps); }

}  // namespace engine
