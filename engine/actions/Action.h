// Action: something a node does over time, stepped by the ActionManager.
//
// Life: runAction -> startWithTarget(node) -> step(dt) each frame until
// isDone() -> stop(). The target is not retained: a node stops its actions
// before it goes. Adding an action kind means one subclass with
// startWithTarget and update(t) (t runs 0..1 over the duration).
// While an action runs, only its manager steps it: the manager may step the
// common kinds in a lane of its own (ActionLane.h) and give their state back
// when it needs the objects again. A subclass that changes what a simple
// kind's update does must answer LaneFit::Never from lendSimple.
// Threads: frame-loop thread only.
#pragma once
#include <cstddef>

#include "engine/actions/ActionLane.h"
#include "engine/core/BlockPool.h"
#include "engine/core/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
 public:
  static constexpr int INVALID_TAG = -1;

  // Actions come by the thousand, built together (a sequence and its
  // parts): from the block pool they sit side by side, as their nodes do.
  static void* operator new(size_t size) { return BlockPool::allocate(size); }
  static void operator delete(void* p, size_t size) noexcept { BlockPool::release(p, size); }

  virtual void startWithTarget(Node* target);
  // Called when the action finishes or is stopped; the target is cleared.
  virtual void stop();
  virtual bool isDone() const { return true; }
  // Advances by dt seconds.
  virtual void step(float dt) { (void)dt; }
  // Applies progress t in [0, 1].
  virtual void update(float t) { (void)t; }
  // A new, autoreleased, not yet started copy; null when the kind has none.
  virtual Action* clone() const { return nullptr; }
  // A new, autoreleased action undoing this one; null when there is none
  // (the "To" kinds: their start is only known when they run).
  virtual Action* reverse() const { return nullptr; }

  // The manager's lanes (ActionLane.h). lendLane fills `lane` from this
  // running action as a whole (its clock and what runs); takeLane puts back
  // what the lane's steps changed. The others serve them: lendEased fills
  // what runs (a simple action or an ease over one), lendSimple the simple
  // action's kind and state, takeRunning takes that state back.
  virtual LaneFit lendLane(ActionLane& lane) const {
    (void)lane;
    return LaneFit::Never;
  }
  virtual void takeLane(const ActionLane& lane) { (void)lane; }
  virtual LaneFit lendEased(ActionLane& lane) const {
    lane.curve = 0;
    return lendSimple(lane);
  }
  virtual LaneFit lendSimple(ActionLane& lane) const {
    (void)lane;
    return LaneFit::Never;
  }
  virtual void takeRunning(const ActionLane& lane) { (void)lane; }

  Node* getTarget() const { return _target; }
  Node* getOriginalTarget() const { return _originalTarget; }
  int getTag() const { return _tag; }
  void setTag(int tag) { _tag = tag; }

 protected:
  Node* _target = nullptr;
  Node* _originalTarget = nullptr;
  int _tag = INVALID_TAG;

 private:
  friend class ActionManager;
  size_t _managerSlot = 0;  // where the manager keeps it while it runs
};

// An action with a duration (seconds).
class FiniteTimeAction : public Action {
 public:
  // The longest duration kept: longer ones, and infinity, are taken as this,
  // so sums and ratios of durations stay finite (a sequence of an infinite
  // delay and a move would otherwise split its time at NaN).
  static constexpr float kMaxDuration = 1e30f;
  // A duration as actions keep it: negative and NaN give 0, longer than
  // kMaxDuration gives kMaxDuration.
  static float clampDuration(float d) { return d > 0 ? (d < kMaxDuration ? d : kMaxDuration) : 0; }

  float getDuration() const { return _duration; }
  void setDuration(float d) {
    _duration = clampDuration(d);
    _perSecond = _duration > 0 ? 1 / _duration : 0;
  }

 protected:
  float _duration = 0;
  float _perSecond = 0;  // 1 / duration (0 for none): a step multiplies, as dividing costs more
};

// Runs an interval action at a changed speed (2 = twice as fast).
class ActionInterval;
class Speed : public Action {
 public:
  static Speed* create(ActionInterval* inner, float speed);  // null inner: null
  ~Speed() override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  bool isDone() const override;
  Action* clone() const override;
  Action* reverse() const override;
  float getSpeed() const { return _speed; }
  void setSpeed(float s) { _speed = s; }
  ActionInterval* getInnerAction() const { return _inner; }

 private:
  ActionInterval* _inner = nullptr;  // retained
  float _speed = 1;
};

}  // namespace engine
