// Action, and Speed.
#include "engine/actions/Action.h"

#include "engine/actions/ActionInterval.h"
#include "engine/core/Log.h"

namespace engine {

// Keeps the target an action works on, and lets Speed run a retained interval action at another
// rate by forwarding start, stop and the done test to it and scaling its time.
void Action::startWithTarget(Node* target) {
  _target = target;
  _originalTarget = target;
}

void Action::stop() { _target = nullptr; }

Speed* Speed::create(ActionInterval* inner, float speed) {
  if (!inner) {
    logError("Engine: Speed needs an action");
    return nullptr;
  }
  auto* s = new Speed();
  inner->retain();
  s->_inner = inner;
  s->_speed = speed;
  s->autorelease();
  return s;
}

Speed::~Speed() { clearRef(_inner); }

void Speed::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  _inner->startWithTarget(target);
}

void Speed::stop() {
  _inner->stop();
  Action::stop();
}

// At speed 2 a frame of 0.016 s advances the inner action by 0.032 s; a speed of 0 holds it where
// it is.
void Speed::step(float dt) { _inner->step(dt * _speed); }

bool Speed::isDone() const { return _inner->isDone(); }

Action* Speed::clone() const {
  auto* inner = dynamic_cast<ActionInterval*>(_inner->clone());
  return inner ? create(inner, _speed) : nullptr;
}

Action* Speed::reverse() const {
  auto* inner = dynamic_cast<ActionInterval*>(_inner->reverse());
  return inner ? create(inner, _speed) : nullptr;
}

}  // namespace engine
