// ActionManager: runs actions, tolerating changes made by the actions themselves.
#include "engine/actions/ActionManager.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/core/Log.h"

namespace engine {

ActionManager::ActionManager() = default;

ActionManager::~ActionManager() {
  removeAllActions();
  compact();
}

ActionManager::Element* ActionManager::find(const Node* target) const {
  auto it = _byTarget.find(target);
  return it == _byTarget.end() ? nullptr : it->second;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  if (action->getTarget()) {
    logError("Engine: action %u is already running", action->getID());
    return;
  }
  Element* e = find(target);
  if (!e) {
    e = new Element{target, {}};
    _elements.push_back(e);
    _byTarget.emplace(target, e);
  }
  action->retain();
  e->actions.push_back(action);
  if (paused) _pausedTargets.insert(target);
  action->startWithTarget(target);
}

void ActionManager::detach(Element* e, size_t index) {
  Action* a = e->actions[index];
  if (!a) return;
  e->actions[index] = nullptr;
  if (a->getTarget()) a->stop();
  a->release();
}

void ActionManager::removeAction(Action* action) {
  if (!action) return;
  Element* e = find(action->getOriginalTarget());
  if (!e) return;
  for (size_t i = 0; i < e->actions.size(); ++i)
    if (e->actions[i] == action) {
      detach(e, i);
      break;
    }
  if (!_updating) compact();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  Element* e = find(target);
  if (!e) return;
  for (size_t i = 0; i < e->actions.size(); ++i)
    if (e->actions[i] && e->actions[i]->getTag() == tag) {
      detach(e, i);
      break;
    }
  if (!_updating) compact();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  _pausedTargets.erase(target);
  Element* e = find(target);
  if (!e) return;
  _byTarget.erase(target);
  e->removed = true;
  for (size_t i = 0; i < e->actions.size(); ++i) detach(e, i);
  if (!_updating) compact();
}

void ActionManager::removeAllActions() {
  for (Element* e : std::vector<Element*>(_elements)) {
    if (e->removed) continue;
    _byTarget.erase(e->target);
    e->removed = true;
    for (size_t i = 0; i < e->actions.size(); ++i) detach(e, i);
  }
  _pausedTargets.clear();
  if (!_updating) compact();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  if (Element* e = find(target))
    for (Action* a : e->actions)
      if (a && a->getTag() == tag) return a;
  return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  size_t n = 0;
  if (Element* e = find(target))
    for (Action* a : e->actions)
      if (a) ++n;
  return n;
}

void ActionManager::pauseTarget(Node* target) { _pausedTargets.insert(target); }

void ActionManager::resumeTarget(Node* target) { _pausedTargets.erase(target); }

bool ActionManager::isTargetPaused(const Node* target) const {
  return _pausedTargets.count(target) != 0;
}

void ActionManager::compact() {
  size_t out = 0;
  for (Element* e : _elements) {
    e->actions.erase(std::remove(e->actions.begin(), e->actions.end(), nullptr), e->actions.end());
    if (!e->removed && e->actions.empty()) {
      _byTarget.erase(e->target);
      e->removed = true;
    }
    if (e->removed)
      delete e;
    else
      _elements[out++] = e;
  }
  _elements.resize(out);
}

void ActionManager::update(float dt) {
  retain();  // an action may reset the director, which drops this manager
  ++_updating;
  // Index loops over what exists at the start: actions started by a step
  // are appended and first stepped next frame.
  size_t elements = _elements.size();
  for (size_t k = 0; k < elements; ++k) {
    Element* e = _elements[k];
    if (e->removed || isTargetPaused(e->target)) continue;
    size_t count = e->actions.size();
    for (size_t i = 0; i < count && !e->removed; ++i) {
      Action* a = e->actions[i];
      if (!a) continue;
      a->retain();  // the step may remove it
      a->step(dt);
      if (!e->removed && e->actions[i] == a && a->isDone()) detach(e, i);
      a->release();
      if (isTargetPaused(e->target)) break;  // the step paused its own node
    }
  }
  --_updating;
  if (!_updating) compact();
  release();
}

}  // namespace engine
