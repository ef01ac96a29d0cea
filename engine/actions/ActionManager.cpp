// ActionManager: runs actions, tolerating changes made by the actions themselves.
#include "engine/actions/ActionManager.h"

#include <algorithm>
#include <cstdint>

#include "engine/actions/Action.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionSteps.h"
#include "engine/core/Log.h"
#include "engine/scene/Node.h"

namespace engine {
namespace {
constexpr size_t kAhead = 4;
}

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() { removeAllActions(); }

// Read for every slot of a frame: kept in the loop.
[[gnu::always_inline]] inline bool ActionManager::isPaused(const Node* target) {
  return target && (target->_managerMarks & Node::kActionsPaused) != 0;
}

bool ActionManager::listsNothingFor(const Node* target) const {
  return target && target->_actionManager == this && !(target->_managerMarks & Node::kHasActions);
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  if (action->getTarget()) {
    logError("Engine: action %u is already running", action->getID());
    return;
  }
  action->retain();
  action->_managerSlot = _running.size();
  _running.push_back({target, {}});
  _actions.push_back(action);
  _byTarget[target].push_back(action);
  if (target->_actionManager == this) target->_managerMarks |= Node::kHasActions;
  if (paused) target->_managerMarks |= Node::kActionsPaused;
  action->startWithTarget(target);
}

void ActionManager::detach(Action* a) {
  Running& r = _running[a->_managerSlot];
  Node* target = r.target;
  if (r.lane.holds()) a->takeLane(r.lane);  // before stop() reads the objects
  r.lane.kind = ActionLane::kNone;
  r.target = nullptr;
  _actions[a->_managerSlot] = nullptr;
  ++_holes;
  auto it = _byTarget.find(target);
  if (it != _byTarget.end()) {
    std::vector<Action*>& list = it->second;
    list.erase(std::find(list.begin(), list.end(), a));
    if (list.empty()) {
      _byTarget.erase(it);
      if (target->_actionManager == this) target->_managerMarks &= uint8_t(~Node::kHasActions);
    }
  }
  if (a->getTarget()) a->stop();
  if (a == _stepping)
    _steppingRemoved = true;
  else
    a->release();
}

void ActionManager::removeAction(Action* action) {
  // Only an action of ours: its slot must hold it.
  if (!action || action->_managerSlot >= _actions.size() ||
      _actions[action->_managerSlot] != action)
    return;
  detach(action);
  if (!_updating) compact(false);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  if (listsNothingFor(target)) return;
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
  if (!target) return;
  target->_managerMarks &= uint8_t(~Node::kActionsPaused);
  if (listsNothingFor(target)) return;
  if (target->_actionManager == this) target->_managerMarks &= uint8_t(~Node::kHasActions);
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
  // Every target of a running action is alive (a node stops its actions
  // before it goes): its marks go with its actions.
  for (size_t i = 0; i < _actions.size(); ++i) {
    Node* target = _running[i].target;
    if (_actions[i] && target->_actionManager == this)
      target->_managerMarks &= uint8_t(~(Node::kHasActions | Node::kActionsPaused));
  }
  for (size_t i = 0; i < _actions.size(); ++i)
    if (Action* a = _actions[i]) detach(a);
  if (!_updating) compact(true);
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  if (listsNothingFor(target)) return nullptr;
  auto it = _byTarget.find(target);
  if (it != _byTarget.end())
    for (Action* a : it->second)
      if (a->getTag() == tag) return a;
  return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  if (listsNothingFor(target)) return 0;
  auto it = _byTarget.find(target);
  return it == _byTarget.end() ? 0 : it->second.size();
}

void ActionManager::pauseTarget(Node* target) {
  if (target) target->_managerMarks |= Node::kActionsPaused;
}

void ActionManager::resumeTarget(Node* target) {
  if (target) target->_managerMarks &= uint8_t(~Node::kActionsPaused);
}

bool ActionManager::isTargetPaused(const Node* target) const { return isPaused(target); }

size_t ActionManager::getNumberOfActionsInLanes() const {
  return size_t(std::count_if(_running.begin(), _running.end(),
                              [](const Running& r) { return r.lane.holds(); }));
}

void ActionManager::compact(bool always) {
  // Holes wait until they are an eighth of the array: frames where a few
  // actions end cost no pass over all of them.
  if (_holes == 0 || (!always && _holes < std::max<size_t>(16, _running.size() / 8))) return;
  size_t out = 0;
  for (size_t i = 0; i < _actions.size(); ++i) {
    Action* a = _actions[i];
    if (!a) continue;
    a->_managerSlot = out;
    _actions[out] = a;
    _running[out++] = _running[i];
  }
  _running.resize(out);
  _actions.resize(out);
  _holes = 0;
}

// The objects' step (ActionInterval::step, Sequence::update, the ease's and
// the simple action's update) for the frames that stay in the running part.
[[gnu::always_inline]] inline bool ActionManager::stepLane(size_t i, float dt) {
  Running& r = _running[i];
  ActionLane& lane = r.lane;
  const float elapsed = lane.elapsed + dt;  // dt >= 0: never below where the lane began
  if (!(elapsed < lane.until)) return false;
  lane.elapsed = elapsed;
  float t = (elapsed * lane.perSecond - lane.begin) * lane.perSpan;
  if (lane.curve) t = ActionEase::ease(ActionEase::Curve(lane.curve - 1), lane.parameter, t);
  Node* target = r.target;
  // A setter may run code (a position hook) that starts actions, which can
  // move this array: neither `r` nor `lane` is used past a setter.
  if (lane.kind == ActionLane::kMove) {
    target->setPosition(steps::moveTo(lane.move, target->getPosition(), t));
    steps::moved(_running[i].lane.move, target->getPosition());
  } else if (lane.kind == ActionLane::kFade) {
    if (lane.curve)
      steps::fade(target, lane.fade, t);
    else
      target->setOpacity(steps::byteNoEase(lane.fade, t));
  } else {
    switch (lane.kind) {
      case ActionLane::kTint:
        steps::tint(target, lane.tint, t);
        break;
      case ActionLane::kScale: {
        auto span = lane.span;
        steps::scale(target, span.start, span.delta, t);
        break;
      }
      case ActionLane::kRotate:
      case ActionLane::kRotate3D: {
        auto span = lane.span;
        steps::rotate(target, span.start, span.delta, lane.kind == ActionLane::kRotate3D, t);
        break;
      }
      default:  // a delay
        break;
    }
  }
  return true;
}

void ActionManager::stepObjects(size_t i, float dt) {
  Running& r = _running[i];
  Action* a = _actions[i];
  if (r.lane.holds()) {
    a->takeLane(r.lane);
    r.lane.kind = ActionLane::kNone;
  }
  const bool never = r.lane.kind == ActionLane::kNever;
  _stepping = a;
  a->step(dt);  // may add actions: `r` is not used past here
  _stepping = nullptr;
  if (_steppingRemoved) {
    _steppingRemoved = false;
    a->release();
  } else if (a->isDone()) {
    detach(a);
  } else if (!never) {
    ActionLane& lane = _running[i].lane;
    LaneFit fit = a->lendLane(lane);
    lane.kind = fit == LaneFit::Now     ? lane.kind
                : fit == LaneFit::Never ? ActionLane::kNever
                                        : ActionLane::kNone;
  }
}

template <bool kLanes>
[[gnu::always_inline]] inline void ActionManager::stepSlot(size_t i, float dt) {
  const Running& r = _running[i];
  // A removed slot has no target and no lane; no target is null.
  if (isPaused(r.target)) return;
  if ((kLanes && r.lane.holds()) ? stepLane(i, dt) : !r.target) return;
  stepObjects(i, dt);
}

template <bool kLanes>
void ActionManager::stepSlots(float dt) {
  // Index loop over what exists at the start: actions started by a step are
  // appended and first stepped next frame. Targets (and the actions that
  // step themselves) live elsewhere: fetch a few slots ahead, a target's
  // first three lines (its flags and pause mark, hooks, position).
  const size_t count = _running.size();
  const size_t fetched = count > kAhead ? count - kAhead : 0;
  size_t i = 0;
  for (; i < fetched; ++i) {
    const Running& next = _running[i + kAhead];
    const uintptr_t target = reinterpret_cast<uintptr_t>(next.target);  // null when removed
    for (uintptr_t line = 0; line < 3 * 64; line += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(target + line));
    if (!next.lane.holds()) __builtin_prefetch(_actions[i + kAhead]);
    stepSlot<kLanes>(i, dt);
  }
  for (; i < count; ++i) stepSlot<kLanes>(i, dt);
}

void ActionManager::update(float dt) {
  retain();  // an action may reset the director, which drops this manager
  ++_updating;
  // Lanes only move forward; a step back (or not a number) takes the objects.
  if (dt >= 0)
    stepSlots<true>(dt);
  else
    stepSlots<false>(dt);
  --_updating;
  if (!_updating) compact(false);
  release();
}

}  // namespace engine
