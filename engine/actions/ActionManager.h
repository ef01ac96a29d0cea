// ActionManager: steps every running action once per frame (scheduled by the
// director at the scheduler's system priority). Actions are retained while
// they run; targets are not (a node stops its actions before it goes).
// Actions may run, stop or remove any action, their own included, from
// inside a step. Threads: frame-loop thread only.
//
// Every running action has a slot in start order: its target and its lane
// (ActionLane.h) side by side in one array, one cache line each, and the
// action at the same index in another. A frame walks the first array, and
// for an action in a lane touches nothing but the lane and the target. Each
// target's own list serves the lookups by target and tag.
//
// Whether a node has actions here and whether they are paused are marks on
// the node itself: a node without actions costs no look-up when it is
// paused, resumed or goes, and a frame reads a target's pause mark from the
// target its action is about to step anyway. The pause mark is the node's,
// so it holds for whichever manager runs its actions.
#pragma once
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "engine/actions/ActionLane.h"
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
  // How many running actions are stepped in lanes now (for tests).
  size_t getNumberOfActionsInLanes() const;

  void update(float dt);

 private:
  struct alignas(64) Running {
    Node* target;     // null: removed, the slot waits for a compaction
    ActionLane lane;  // kNone while the objects step themselves
  };
  static_assert(sizeof(Running) == 64, "a slot is one cache line");
  // Steps every slot there is now; in the lanes when kLanes (a step that
  // moves time forward).
  template <bool kLanes>
  void stepSlots(float dt);
  // Steps the action in slot i, unless it is removed or paused.
  template <bool kLanes>
  void stepSlot(size_t i, float dt);
  // Steps the action in slot i in its lane; false (nothing changed) when
  // this frame needs the objects' own step (a part ends, the action ends, a
  // step that is not a number).
  bool stepLane(size_t i, float dt);
  // Runs the objects' own step of the action in slot i, then lends it a lane
  // when it fits.
  void stepObjects(size_t i, float dt);
  // Stops, unlists and releases one running action.
  void detach(Action* action);
  // Closes the holes removed actions left, once they are many (or always).
  void compact(bool always);
  static bool isPaused(const Node* target);
  // Whether target is a node of ours that lists no action here.
  bool listsNothingFor(const Node* target) const;

  std::vector<Running> _running;  // in start order
  std::vector<Action*> _actions;  // the same slots' actions, retained (null: removed)
  size_t _holes = 0;              // removed slots
  std::unordered_map<const Node*, std::vector<Action*>> _byTarget;  // each in start order
  int _updating = 0;
  // The action being stepped: removed during its own step, it is released
  // only after the step (so a step needs no reference of its own).
  Action* _stepping = nullptr;
  bool _steppingRemoved = false;
};

}  // namespace engine
