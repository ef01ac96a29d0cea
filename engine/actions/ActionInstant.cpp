// Instant actions.
#include "engine/actions/ActionInstant.h"

#include "engine/scene/Node.h"

namespace engine {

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

Hide* Hide::create() {
  auto* a = new Hide();
  a->autorelease();
  return a;
}
void Hide::update(float) {
  if (_target) _target->setVisible(false);
}

}  // namespace engine
