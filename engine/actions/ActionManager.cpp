// ActionManager: runs actions, tolerating changes made by the actions themselves.
#include "engine/actions/ActionManager.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/base/Log.h"

namespace engine {

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() { removeAllActions(); }

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  for (auto& e : _entries)
    if (e.action == action) {
      logError("Engine: action %u is already running", action->getID());
      return;
    }
  action->retain();
  _entries.push_back({action, target});
  if (paused) _pausedTargets.insert(target);
  action->startWithTarget(target);
}

namespace {
bool sameEntry(Action* a, Action* b) { return a == b; }
}  // namespace

void ActionManager::removeAction(Action* action) {
  if (!action) return;
  for (auto& e : _entries) {
    if (e.action && sameEntry(e.action, action)) {
      Action* a = e.action;
      e.action = nullptr;
      if (a->getTarget()) a->stop();
      a->release();
      break;
    }
  }
  if (!_updating) compact();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  for (auto& e : _entries)
    if (e.action && e.target == target && e.action->getTag() == tag) {
      removeAction(e.action);
      return;
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  for (size_t i = 0; i < _entries.size(); ++i) {
    if (_entries[i].action && _entries[i].target == target) {
      Action* a = _entries[i].action;
      _entries[i].action = nullptr;
      if (a->getTarget()) a->stop();
      a->release();
    }
  }
  _pausedTargets.erase(target);
  if (!_updating) compact();
}

void ActionManager::removeAllActions() {
  for (size_t i = 0; i < _entries.size(); ++i) {
    if (Action* a = _entries[i].action) {
      _entries[i].action = nullptr;
      if (a->getTarget()) a->stop();
      a->release();
    }
  }
  _pausedTargets.clear();
  if (!_updating) compact();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  for (auto& e : _entries)
    if (e.action && e.target == target && e.action->getTag() == tag) return e.action;
  return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  size_t n = 0;
  for (auto& e : _entries)
    if (e.action && e.target == target) ++n;
  return n;
}

void ActionManager::pauseTarget(Node* target) { _pausedTargets.insert(target); }

void ActionManager::resumeTarget(Node* target) { _pausedTargets.erase(target); }

bool ActionManager::isTargetPaused(const Node* target) const { return _pausedTargets.count(target) != 0; }

void ActionManager::compact() {
  _entries.erase(std::remove_if(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.action; }),
                 _entries.end());
}

void ActionManager::update(float dt) {
  retain();  // an action may reset the director, which drops this manager
  ++_updating;
  // Index loop over the entries present at the start: actions started by a
  // step are appended and first stepped next frame.
  size_t count = _entries.size();
  for (size_t i = 0; i < count; ++i) {
    Action* a = _entries[i].action;
    if (!a || isTargetPaused(_entries[i].target)) continue;
    a->retain();  // the step may remove it
    a->step(dt);
    if (_entries[i].action == a && a->isDone()) {
      _entries[i].action = nullptr;
      if (a->getTarget()) a->stop();
      a->release();  // the manager's reference
    }
    a->release();
  }
  --_updating;
  if (!_updating) compact();
  release();
}

}  // namespace engine
