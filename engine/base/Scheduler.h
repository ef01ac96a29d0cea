// Scheduler: the frame's timers and per-frame callbacks, and the queue of
// functions other threads hand to the frame-loop thread.
//
// - Per-frame callbacks (scheduleUpdate) run every frame in ascending priority;
//   equal priorities run in the order they were scheduled.
// - Interval timers (schedule) fire after `delay` (when > 0), then every
//   `interval` seconds (0: every frame), `repeat` more times or forever; each
//   firing gets the time elapsed since the previous one. Timers are Timer
//   objects; function timers are named by (target, key).
// - Targets (usually nodes) are paused and resumed as a whole. A node target
//   goes through the Node overloads (any node pointer picks them): they keep
//   the node's mark that this scheduler may hold something for it, so a node
//   with nothing scheduled pauses, resumes and goes without a look-up here
//   (and is not listed as paused). Never hand a node over as a plain pointer.
// - Priorities below kPriorityNonSystemMin belong to the engine itself
//   (the action manager runs at kPrioritySystem); unscheduleAllWithMinPriority
//   (kPriorityNonSystemMin), the scripts' "unschedule all", spares them.
//
// Threads: everything is frame-loop-thread only, except runOnFrameThread(),
// which any thread may call. Callbacks may schedule and unschedule anything,
// themselves included; what is added during update() first runs next frame.
#pragma once
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

class Node;
class Scheduler;

// One scheduled interval callback. Subclass and implement trigger() for
// callbacks with state of their own (the script timers do).
class Timer : public Ref {
 public:
  static constexpr unsigned kRepeatForever = UINT_MAX;

  void setupTimer(float interval, unsigned repeat, float delay);
  float getInterval() const { return _interval; }
  void setInterval(float interval) { _interval = interval; }
  unsigned getRepeat() const { return _repeat; }
  float getDelay() const { return _delay; }
  float getElapsed() const { return _elapsed; }
  void* getTarget() const { return _target; }
  Scheduler* getScheduler() const { return _scheduler; }
  bool isScheduled() const { return _scheduler != nullptr; }
  int getPriority() const { return _priority; }

  // Advances by dt and fires when due; called by the scheduler.
  void update(float dt);
  // The callback; `elapsed` is the time since the previous firing.
  virtual void trigger(float elapsed) = 0;
  // Unschedules this timer (what an exhausted timer does); no-op when not scheduled.
  virtual void cancel();
  // Told once the scheduler has let the timer go, however that came about
  // (cancel, unscheduling by target, key or priority, the scheduler's end),
  // while the scheduler's reference still keeps it alive.
  virtual void onUnscheduled() {}

 protected:
  float _interval = 0, _delay = 0, _elapsed = 0;
  unsigned _repeat = kRepeatForever, _timesExecuted = 0;
  bool _useDelay = false;

 private:
  friend class Scheduler;
  Scheduler* _scheduler = nullptr;  // set while scheduled
  void* _target = nullptr;
  int _priority = 0;
};

// A timer calling a function, named by its key.
class TimerFunction : public Timer {
 public:
  TimerFunction(std::function<void(float)> fn, std::string key)
      : _fn(std::move(fn)), _key(std::move(key)) {}
  void trigger(float elapsed) override {
    if (_fn) _fn(elapsed);
  }
  const std::string& getKey() const { return _key; }

 private:
  std::function<void(float)> _fn;
  std::string _key;
};

class Scheduler : public Ref {
 public:
  static constexpr unsigned kRepeatForever = Timer::kRepeatForever;
  static constexpr int kPrioritySystem = INT_MIN;
  static constexpr int kPriorityNonSystemMin = -100000;

  Scheduler();
  ~Scheduler() override;

  // Runs one frame: per-frame callbacks, timers, then the queued functions.
  // dt is scaled by the time scale first.
  void update(float dt);

  float getTimeScale() const { return _timeScale; }
  void setTimeScale(float scale) { _timeScale = scale; }

  // Function timer named (target, key). Scheduling an existing name only
  // changes its interval. `paused` applies when the target has nothing
  // scheduled yet. `priority` matters only to unscheduleAllWithMinPriority.
  void schedule(std::function<void(float)> fn, void* target, float interval, unsigned repeat,
                float delay, bool paused, const std::string& key, int priority = 0);
  void schedule(std::function<void(float)> fn, Node* target, float interval, unsigned repeat,
                float delay, bool paused, const std::string& key, int priority = 0);
  template <typename Target>
  void schedule(std::function<void(float)> fn, Target* target, float interval, bool paused,
                const std::string& key) {
    schedule(std::move(fn), target, interval, kRepeatForever, 0, paused, key);
  }
  // A prepared timer (setupTimer done); the scheduler retains it while scheduled.
  void schedule(Timer* timer, void* target, bool paused, int priority = 0);
  void schedule(Timer* timer, Node* target, bool paused, int priority = 0);
  void unschedule(const std::string& key, void* target);
  void unschedule(Timer* timer);
  bool isScheduled(const std::string& key, void* target) const;
  // The target's timers, in schedule order (for lookups such as script timers).
  std::vector<Timer*> getTimersForTarget(void* target) const;

  // Per-frame callback of a target (one per target; a second call replaces it).
  void scheduleUpdate(void* target, int priority, bool paused, std::function<void(float)> fn);
  void scheduleUpdate(Node* target, int priority, bool paused, std::function<void(float)> fn);
  void unscheduleUpdate(void* target);

  void unscheduleAllForTarget(void* target);
  void unscheduleAllForTarget(Node* target);
  // Everything, the engine's own callbacks included (used by reset).
  void unscheduleAll();
  // Timers and per-frame callbacks whose priority is >= minPriority.
  void unscheduleAllWithMinPriority(int minPriority);

  void pauseTarget(void* target);
  void resumeTarget(void* target);
  void pauseTarget(Node* target);
  void resumeTarget(Node* target);
  bool isTargetPaused(void* target) const;
  // Pauses every target with something of priority >= minPriority; returns them.
  std::vector<void*> pauseAllTargetsWithMinPriority(int minPriority);
  void resumeTargets(const std::vector<void*>& targets);

  // Thread-safe: fn runs on the frame-loop thread at the end of the next update().
  void runOnFrameThread(std::function<void()> fn);
  // Functions not yet run (for tests and shutdown).
  size_t pendingFrameFunctions() const;
  void removeAllFrameFunctions();

 private:
  struct UpdateEntry {
    void* target;
    int priority;
    std::function<void(float)> fn;
    bool removed = false;
  };
  bool hasEntries(void* target) const;
  // Marks a node of ours as one this scheduler may hold something for.
  void mark(Node* target);
  // Whether target is a node of ours that was never marked (or let go of since).
  bool holdsNothingFor(const Node* target) const;
  void compact();

  float _timeScale = 1.0f;
  bool _updating = false;
  std::vector<std::shared_ptr<UpdateEntry>> _updates;  // sorted by priority
  std::vector<Timer*> _timers;                         // retained, schedule order
  std::vector<std::shared_ptr<UpdateEntry>> _updateSnapshot;
  std::vector<Timer*> _timerSnapshot;
  std::unordered_set<void*> _pausedTargets;

  mutable std::mutex _queueMutex;
  std::vector<std::function<void()>> _queue;
};

}  // namespace engine
