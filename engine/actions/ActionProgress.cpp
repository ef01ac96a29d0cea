// Progress actions.
#include "engine/actions/ActionProgress.h"

#include "engine/draw/ProgressTimer.h"

namespace engine {

// Slides a ProgressTimer's percentage in a straight line: starting an action looks up the timer,
// and ProgressTo also reads its opening percentage there, then update() writes the value for t.
ProgressTo* ProgressTo::create(float d, float percent) {
  auto* a = new ProgressTo(d, percent);
  a->autorelease();
  return a;
}

// The copy carries no start value; it reads its own when it is started.
Action* ProgressTo::clone() const { return create(_duration, _to); }

void ProgressTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _timer = dynamic_cast<ProgressTimer*>(target);
  _from = _timer ? _timer->getPercentage() : 0;
  if (_from >= 100) _from = 0;
}

void ProgressTo::update(float t) {
  // From 20 to 80, t = 0.5 sets 20 + 60 * 0.5 = 50.
  if (_timer && _target) _timer->setPercentage(_from + (_to - _from) * t);
}

ProgressFromTo* ProgressFromTo::create(float d, float from, float to) {
  auto* a = new ProgressFromTo(d, from, to);
  a->autorelease();
  return a;
}

Action* ProgressFromTo::clone() const { return create(_duration, _from, _to); }
Action* ProgressFromTo::reverse() const { return create(_duration, _to, _from); }

void ProgressFromTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // A null _timer marks any other node, and update() then does nothing.
  _timer = dynamic_cast<ProgressTimer*>(target);
}

void ProgressFromTo::update(float t) {
  if (_timer && _target) _timer->setPercentage(_from + (_to - _from) * t);
}

}  // namespace engine
