// ActionManager: steps every running action once per frame (scheduled by the
// director at the scheduler's system priority). Actions are retained while
// they run; targets are not (a node stops its actions before it goes).
// Actions may run, stop or remove any action, their own included, from
// inside a step. Threads: frame-loop thread only.
//
// Every running action sits in one array in start order, with its target:
// a frame walks that array and nothing else (16 bytes per action, side by
// side). Each target's own list serves the lookups by target and tag.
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
  struct Running {
    Action* action;  // retained; null: removed, its slot waits for a compaction
    Node* target;
  };
  // Stops, unlists and releases one running action.
  void detach(Action* action);
  // Closes the holes removed actions left, once they are many (or always).
  void compact(bool always);
  bool isPaused(const Node* target) const {
    return !_pausedTargets.empty() && _pausedTargets.count(target) != 0;
  }

  std::vector<Running> _running;                                    // in start order
  size_t _holes = 0;                                                // removed slots in _running
  std::unordered_map<const Node*, std::vector<Action*>> _byTarget;  // each in start order
  std::unordered_set<const Node*> _pausedTargets;
  int _updating = 0;
  // The action being stepped: removed during its own step, it is released
  // only after the step (so a step needs no reference of its own).
  Action* _stepping = nullptr;
  bool _steppingRemoved = false;
};

}  // namespace engine
