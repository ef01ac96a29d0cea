// Instant actions.
#include "engine/actions/ActionInstant.h"

#include "engine/scene/Node.h"
#include "engine/sprite/Sprite.h"

namespace engine {

// Gives instant actions their single step: starting clears the done flag, and a step sets it and
// calls update(1), where each kind does its work. A Sequence calls update directly and skips step,
// so the work must stay in update and not rely on the flag.
void ActionInstant::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  _done = false;
}

void ActionInstant::step(float) {
  _done = true;  // first: the update may stop or restart this action
  update(1);
}

CallFunc* CallFunc::create(std::function<void()> fn) {
  auto* c = new CallFunc();
  c->_fn = std::move(fn);
  c->autorelease();
  return c;
}

void CallFunc::update(float) { execute(); }

void CallFunc::execute() {
  if (_fn) _fn();
}

Show* Show::create() {
  auto* a = new Show();
  a->autorelease();
  return a;
}
void Show::update(float) {
  if (_target) _target->setVisible(true);
}

Action* Show::clone() const { return create(); }
// Show and Hide undo each other whatever the node's visibility was before.
Action* Show::reverse() const { return Hide::create(); }
Action* Hide::clone() const { return create(); }
Action* Hide::reverse() const { return Show::create(); }

FlipX* FlipX::create(bool flip) {
  auto* a = new FlipX();
  a->_flip = flip;
  a->autorelease();
  return a;
}
void FlipX::update(float) {
  // The cast gives null for a cleared target as well as for a node that is no sprite.
  if (auto* s = dynamic_cast<Sprite*>(_target)) s->setFlippedX(_flip);
}

FlipY* FlipY::create(bool flip) {
  auto* a = new FlipY();
  a->_flip = flip;
  a->autorelease();
  return a;
}
void FlipY::update(float) {
  if (auto* s = dynamic_cast<Sprite*>(_target)) s->setFlippedY(_flip);
}

Hide* Hide::create() {
  auto* a = new Hide();
  a->autorelease();
  return a;
}
void Hide::update(float) {
  if (_target) _target->setVisible(false);
}

}  // namespace engine
