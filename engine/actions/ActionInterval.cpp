// Interval actions and combinators.
#include "engine/actions/ActionInterval.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/scene/Node.h"

namespace engine {
namespace {

template <typename T>
T* autoreleased(T* p) {
  p->autorelease();
  return p;
}

// Angle in (-180, 180].
float shortest(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace

// --- ActionInterval ---

ActionInterval::ActionInterval(float duration) { _duration = clampDuration(duration); }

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
  float t = _duration > 0 ? std::clamp(_elapsed / _duration, 0.0f, 1.0f) : 1.0f;
  if (_duration <= 0) _elapsed = 0;  // done at once: isDone() compares elapsed >= 0
  update(t);
}

// --- Sequence ---

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b) {
  if (!a || !b) {
    logError("Engine: Sequence needs two actions");
    return nullptr;
  }
  return autoreleased(new Sequence(a, b));
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
  if (actions.empty() || std::find(actions.begin(), actions.end(), nullptr) != actions.end()) {
    logError("Engine: Sequence of an empty list or with a null action");
    return nullptr;
  }
  if (actions.size() == 1) return createWithTwoActions(actions[0], DelayTime::create(0));
  // Right fold: (a, (b, (c, d))).
  FiniteTimeAction* tail = actions.back();
  for (size_t i = actions.size() - 1; i-- > 0;) tail = createWithTwoActions(actions[i], tail);
  return static_cast<Sequence*>(tail);
}

Sequence::Sequence(FiniteTimeAction* a, FiniteTimeAction* b)
    : ActionInterval(a->getDuration() + b->getDuration()) {
  a->retain();
  b->retain();
  _actions[0] = a;
  _actions[1] = b;
  _split = _duration > 0 ? a->getDuration() / _duration : 0;
}

Sequence::~Sequence() {
  _actions[0]->release();
  _actions[1]->release();
}

void Sequence::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _last = -1;
}

void Sequence::stop() {
  if (_last >= 0 && _actions[_last]->getTarget()) _actions[_last]->stop();
  ActionInterval::stop();
}

void Sequence::update(float t) {
  int found = (t < _split) ? 0 : 1;
  float local =
      found == 0 ? (_split > 0 ? t / _split : 1) : (_split < 1 ? (t - _split) / (1 - _split) : 1);
  if (found == 1 && _last != 1) {
    // The first action ends (or, when a long frame skipped it, runs whole) now.
    if (_last == -1) _actions[0]->startWithTarget(_target);
    _actions[0]->update(1);
    _actions[0]->stop();
  }
  if (!_target) return;  // the first action stopped us
  if (found != _last) {
    _last = found;
    _actions[found]->startWithTarget(_target);
  }
  _actions[found]->update(local);
}

// --- Spawn ---

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b) {
  if (!a || !b) {
    logError("Engine: Spawn needs two actions");
    return nullptr;
  }
  return autoreleased(new Spawn(a, b));
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
  if (actions.empty() || std::find(actions.begin(), actions.end(), nullptr) != actions.end()) {
    logError("Engine: Spawn of an empty list or with a null action");
    return nullptr;
  }
  if (actions.size() == 1) return createWithTwoActions(actions[0], DelayTime::create(0));
  FiniteTimeAction* tail = actions.back();
  for (size_t i = actions.size() - 1; i-- > 0;) tail = createWithTwoActions(actions[i], tail);
  return static_cast<Spawn*>(tail);
}

Spawn::Spawn(FiniteTimeAction* a, FiniteTimeAction* b)
    : ActionInterval(std::max(a->getDuration(), b->getDuration())) {
  // Pad the shorter one with a delay so both run 0..1 together.
  float da = a->getDuration(), db = b->getDuration();
  _one = da < db ? Sequence::createWithTwoActions(a, DelayTime::create(db - da)) : a;
  _two = db < da ? Sequence::createWithTwoActions(b, DelayTime::create(da - db)) : b;
  _one->retain();
  _two->retain();
}

Spawn::~Spawn() {
  _one->release();
  _two->release();
}

void Spawn::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _one->startWithTarget(target);
  _two->startWithTarget(target);
}

void Spawn::stop() {
  if (_one->getTarget()) _one->stop();
  if (_two->getTarget()) _two->stop();
  ActionInterval::stop();
}

void Spawn::update(float t) {
  _one->update(t);
  if (_target) _two->update(t);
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
  if (_times > 0) _inner->startWithTarget(target);
}

void Repeat::stop() {
  if (_inner->getTarget()) _inner->stop();
  ActionInterval::stop();
}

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

RepeatForever::RepeatForever(ActionInterval* action) : ActionInterval(0), _inner(action) {
  action->retain();
}

RepeatForever::~RepeatForever() { _inner->release(); }

void RepeatForever::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _inner->startWithTarget(target);
}

void RepeatForever::step(float dt) {
  _inner->step(dt);
  if (_target && _inner->isDone()) {
    // Carry the overshoot into the next round so long runs keep their pace.
    float over = _inner->getElapsed() - _inner->getDuration();
    if (_inner->getDuration() > 0 && over > _inner->getDuration())
      over = std::fmod(over, _inner->getDuration());
    _inner->startWithTarget(_target);
    _inner->step(0);
    _inner->step(over > 0 ? over : 0);
  }
}

// --- simple ones ---

DelayTime* DelayTime::create(float d) { return autoreleased(new DelayTime(d)); }

MoveBy* MoveBy::create(float d, const Vec3& delta) { return autoreleased(new MoveBy(d, delta)); }

void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _start = _previous = target->getPosition3D();
}

void MoveBy::update(float t) {
  if (!_target) return;
  // Moves made by others in the meantime are kept (actions stack).
  Vec3 now = _target->getPosition3D();
  _start = _start + (now - _previous);
  Vec3 p = _start + _delta * t;
  _target->setPosition(Vec2(p.x, p.y));
  if (_delta.z != 0) _target->setPositionZ(p.z);
  _previous = _target->getPosition3D();
}

MoveTo* MoveTo::create(float d, const Vec3& p) { return autoreleased(new MoveTo(d, p, true)); }
MoveTo* MoveTo::create(float d, const Vec2& p) {
  return autoreleased(new MoveTo(d, Vec3(p.x, p.y, 0), false));
}

void MoveTo::startWithTarget(Node* target) {
  MoveBy::startWithTarget(target);
  _delta = _end - _start;
  if (!_withZ) _delta.z = 0;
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
  if (!_target) return;
  _target->setScaleX(_start.x + _delta.x * t);
  _target->setScaleY(_start.y + _delta.y * t);
  _target->setScaleZ(_start.z + _delta.z * t);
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
  _start = s;
  _delta = Vec3(_is3D ? shortest(_end.x - s.x) : 0, _is3D ? shortest(_end.y - s.y) : 0,
                shortest(_end.z - s.z));
}

void RotateTo::update(float t) {
  if (!_target) return;
  if (_is3D)
    _target->setRotation3D(_start + _delta * t);
  else
    _target->setRotation(_start.z + _delta.z * t);
}

RotateBy* RotateBy::create(float d, float deg) {
  return autoreleased(new RotateBy(d, Vec3(0, 0, deg), false));
}
RotateBy* RotateBy::create(float d, const Vec3& deg) {
  return autoreleased(new RotateBy(d, deg, true));
}

void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _start = target->getRotation3D();
}

void RotateBy::update(float t) {
  if (!_target) return;
  if (_is3D)
    _target->setRotation3D(_start + _delta * t);
  else
    _target->setRotation(_start.z + _delta.z * t);
}

FadeTo* FadeTo::create(float d, uint8_t o) { return autoreleased(new FadeTo(d, o)); }

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _from = target->getOpacity();
}

namespace {
// A byte between a and b at t; an ease that overshoots stays inside 0..255
// instead of wrapping round.
uint8_t mixByte(uint8_t a, uint8_t b, float t) {
  float v = a + (float(b) - a) * t;
  return !(v > 0) ? 0 : v >= 255 ? 255 : uint8_t(std::lround(v));
}
}  // namespace

void FadeTo::update(float t) {
  if (_target) _target->setOpacity(mixByte(_from, _to, t));
}

TintTo* TintTo::create(float d, const Color3B& c) { return autoreleased(new TintTo(d, c)); }

void TintTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _from = target->getColor();
}

void TintTo::update(float t) {
  if (!_target) return;
  _target->setColor(
      Color3B(mixByte(_from.r, _to.r, t), mixByte(_from.g, _to.g, t), mixByte(_from.b, _to.b, t)));
}

// --- clone and reverse ---

namespace {
FiniteTimeAction* asFinite(Action* a) { return dynamic_cast<FiniteTimeAction*>(a); }
ActionInterval* asInterval(Action* a) { return dynamic_cast<ActionInterval*>(a); }
}  // namespace

Action* Sequence::clone() const {
  auto *a = asFinite(_actions[0]->clone()), *b = asFinite(_actions[1]->clone());
  return a && b ? createWithTwoActions(a, b) : nullptr;
}
Action* Sequence::reverse() const {
  auto *a = asFinite(_actions[1]->reverse()), *b = asFinite(_actions[0]->reverse());
  return a && b ? createWithTwoActions(a, b) : nullptr;
}
Action* Spawn::clone() const {
  auto *a = asFinite(_one->clone()), *b = asFinite(_two->clone());
  return a && b ? createWithTwoActions(a, b) : nullptr;
}
Action* Spawn::reverse() const {
  auto *a = asFinite(_one->reverse()), *b = asFinite(_two->reverse());
  return a && b ? createWithTwoActions(a, b) : nullptr;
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
  return _withZ ? create(_duration, _end) : create(_duration, Vec2(_end.x, _end.y));
}
Action* ScaleTo::clone() const { return create(_duration, _end.x, _end.y, _end.z); }
Action* ScaleBy::clone() const { return create(_duration, _end.x, _end.y, _end.z); }
Action* ScaleBy::reverse() const {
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
  BezierConfig r{-c.endPosition, c.controlPoint2 - c.endPosition, c.controlPoint1 - c.endPosition};
  return create(_duration, r);
}

BezierTo* BezierTo::create(float d, const BezierConfig& c) {
  return autoreleased(new BezierTo(d, c));
}

void BezierTo::startWithTarget(Node* target) {
  Vec2 s = target->getPosition();
  _config = {_absolute.endPosition - s, _absolute.controlPoint1 - s, _absolute.controlPoint2 - s};
  BezierBy::startWithTarget(target);
}

Action* BezierTo::clone() const { return create(_duration, _absolute); }

JumpBy* JumpBy::create(float d, const Vec2& delta, float height, int jumps) {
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
  float y = _height * 4 * frac * (1 - frac) + _delta.y * t;
  _start += _target->getPosition() - _previous;
  _target->setPosition(_start + Vec2(_delta.x * t, y));
  _previous = _target->getPosition();
}

Action* JumpBy::clone() const { return create(_duration, _delta, _height, _jumps); }
Action* JumpBy::reverse() const { return create(_duration, -_delta, _height, _jumps); }

}  // namespace engine
