// ActionManager: steps every running action once per frame (scheduled by the
// director at the scheduler's system priority). Actions are retained while
// they run; targets are not (a node stops its actions before it goes).
// Actions may run, stop or remove any action, their own included, from
// inside a step. Threads: frame-loop thread only.
#pragma once
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

class Action;
class Node;

class ActionManager : public Ref {
 public:
  ActionManager();
  ~ActionManager() override;

  // Starts action on target (paused: waits until the target is resumed).
  // An action already running is logged and ignored.
  void addAction(Action* action, Node* target, bool paused);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  void removeAllActionsFromTarget(Node* target);
  void removeAllActions();
  Action* getActionByTag(int tag, const Node* target) const;
  size_t getNumberOfRunningActionsInTarget(const Node* target) const;
  void pauseTarget(Node* target);
  void resumeTarget(Node* target);
  bool isTargetPaused(const Node* target) const;

  void update(float dt);

 private:
  // One target's actions, in start order; null slots are removed ones.
  struct Element {
    Node* target;
    std::vector<Action*> actions;  // retained
    bool removed = false;
  };
  Element* find(const Node* target) const;
  void detach(Element* e, size_t index);  // stops and releases one action
  void compact();

  std::vector<Element*> _elements;  // owned, in order of each target's first action
  std::unordered_map<const Node*, Element*> _byTarget;
  std::unordered_set<const Node*> _pausedTargets;
  int _updating = 0;
};

}  // namespace engine
