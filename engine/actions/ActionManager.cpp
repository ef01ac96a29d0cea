// ActionManager: runs actions, tolerating changes made by the actions themselves.
#include "engine/actions/ActionManager.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/core/Log.h"

namespace engine {
namespace {
constexpr size_t kAhead = 4;
}

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() { removeAllActions(); }

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  if (action->getTarget()) {
    logError("Engine: action %u is already running", action->getID());
    return;
  }
  action->retain();
  action->_managerSlot = _running.size();
  _running.push_back({action, target});
  _byTarget[target].push_back(action);
  if (paused) _pausedTargets.insert(target);
  action->startWithTarget(target);
}

void ActionManager::detach(Action* a) {
  Running& r = _running[a->_managerSlot];
  Node* target = r.target;
  r.action = nullptr;
  ++_holes;
  auto it = _byTarget.find(target);
  if (it != _byTarget.end()) {
    std::vector<Action*>& list = it->second;
    list.erase(std::find(list.begin(), list.end(), a));
    if (list.empty()) _byTarget.erase(it);
  }
  if (a->getTarget()) a->stop();
  if (a == _stepping)
    _steppingRemoved = true;
  else
    a->release();
}

void ActionManager::removeAction(Action* action) {
  // Only an action of ours: its slot must hold it.
  if (!action || action->_managerSlot >= _running.size() ||
      _running[action->_managerSlot].action != action)
    return;
  detach(action);
  if (!_updating) compact(false);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  auto it = _byTarget.find(target);
  if (it == _byTarget.end()) return;
  for (Action* a : it->second)
    if (a->getTag() == tag) {
      detach(a);
      break;
    }
  if (!_updating) compact(false);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  _pausedTargets.erase(target);
  auto it = _byTarget.find(target);
  if (it == _byTarget.end()) return;
  std::vector<Action*> actions = std::move(it->second);
  _byTarget.erase(it);
  // Listed no more, so detach finds no list to change.
  for (Action* a : actions) detach(a);
  if (!_updating) compact(false);
}

void ActionManager::removeAllActions() {
  _byTarget.clear();
  for (size_t i = 0; i < _running.size(); ++i)
    if (Action* a = _running[i].action) detach(a);
  _pausedTargets.clear();
  if (!_updating) compact(true);
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  auto it = _byTarget.find(target);
  if (it != _byTarget.end())
    for (Action* a : it->second)
      if (a->getTag() == tag) return a;
  return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  auto it = _byTarget.find(target);
  return it == _byTarget.end() ? 0 : it->second.size();
}

void ActionManager::pauseTarget(Node* target) { _pausedTargets.insert(target); }

void ActionManager::resumeTarget(Node* target) { _pausedTargets.erase(target); }

bool ActionManager::isTargetPaused(const Node* target) const {
  return _pausedTargets.count(target) != 0;
}

void ActionManager::compact(bool always) {
  // Holes wait until they are an eighth of the array: frames where a few
  // actions end cost no pass over all of them.
  if (_holes == 0 || (!always && _holes < std::max<size_t>(16, _running.size() / 8))) return;
  size_t out = 0;
  for (const Running& r : _running) {
    if (!r.action) continue;
    r.action->_managerSlot = out;
    _running[out++] = r;
  }
  _running.resize(out);
  _holes = 0;
}

void ActionManager::update(float dt) {
  retain();  // an action may reset the director, which drops this manager
  ++_updating;
  // Index loop over what exists at the start: actions started by a step are
  // appended and first stepped next frame.
  const size_t count = _running.size();
  for (size_t i = 0; i < count; ++i) {
    // Fetch a few actions ahead, with their targets: both live elsewhere.
    if (i + kAhead < count) {
      const Running& next = _running[i + kAhead];
      __builtin_prefetch(next.action);
      __builtin_prefetch(next.target);
    }
    const Running r = _running[i];
    if (!r.action || isPaused(r.target)) continue;
    _stepping = r.action;
    r.action->step(dt);
    _stepping = nullptr;
    if (_steppingRemoved) {
      _steppingRemoved = false;
      r.action->release();
    } else if (r.action->isDone()) {
      detach(r.action);
    }
  }
  --_updating;
  if (!_updating) compact(false);
  release();
}

}  // namespace engine
