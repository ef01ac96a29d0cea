// Scheduler: timers, per-frame callbacks and the frame-thread queue.
#include "engine/base/Scheduler.h"

#include <algorithm>

#include "engine/scene/Node.h"

namespace engine {

// --- Timer ---

void Timer::setupTimer(float interval, unsigned repeat, float delay) {
  _interval = interval;
  // Counts the runs after the first: 0 fires once, 2 fires three times, because update() cancels
  // when the executed count exceeds it.
  _repeat = repeat;
  _delay = delay;
  _useDelay = delay > 0;
  _elapsed = 0;
  _timesExecuted = 0;
}

void Timer::update(float dt) {
  _elapsed += dt;
  if (_useDelay) {
    if (_elapsed < _delay) return;
    float e = _elapsed;
    // The first run comes after the delay, not after delay plus interval, and the overshoot counts
    // towards the next one: delay 1.0 reached at 1.2 leaves 0.2 elapsed.
    _elapsed -= _delay;
    _useDelay = false;
    ++_timesExecuted;
    trigger(e);
  } else {
    if (_elapsed < _interval) return;
    float e = _elapsed;
    // Here the overshoot is dropped and a long frame fires once: interval 0.5 with dt 1.7 triggers
    // a single time and passes 1.7. An interval of 0 fires on each update. The state is settled
    // before trigger(), since the callback may change this timer.
    _elapsed = 0;
    ++_timesExecuted;
    trigger(e);
  }
  // Runs even if the callback has unscheduled the timer; cancel() then finds no scheduler and does
  // nothing. The object is still alive because Scheduler::update holds a reference.
  if (_repeat != kRepeatForever && _timesExecuted > _repeat) cancel();
}

void Timer::cancel() {
  if (_scheduler) _scheduler->unschedule(this);
}

// --- Scheduler ---

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
  unscheduleAll();
  compact();
}

bool Scheduler::hasEntries(void* target) const {
  for (Timer* t : _timers)
    if (t && t->_scheduler && t->_target == target) return true;  // null: let go this pass
  for (auto& u : _updates)
    if (!u->removed && u->target == target) return true;
  return false;
}

void Scheduler::schedule(std::function<void(float)> fn, void* target, float interval,
                         unsigned repeat, float delay, bool paused, const std::string& key,
                         int priority) {
  // Target and key identify a timer. When one is already scheduled it just gets the new interval;
  // the new function, repeat, delay, paused flag and priority are dropped.
  for (Timer* t : _timers) {
    auto* tf = dynamic_cast<TimerFunction*>(t);
    if (tf && tf->_scheduler && tf->_target == target && tf->getKey() == key) {
      tf->setInterval(interval);
      return;
    }
  }
  auto* timer = new TimerFunction(std::move(fn), key);
  timer->setupTimer(interval, repeat, delay);
  schedule(timer, target, paused, priority);
  timer->release();  // the scheduler's reference remains
}

void Scheduler::mark(Node* target) {
  // A set bit means the scheduler may hold something for the node, a clear bit that it holds
  // nothing. It stays set when single timers end, which costs a search at most. Entries for a node
  // must come through the Node overloads: one added as void* leaves the bit clear, and the Node
  // calls would skip it.
  if (target && target->_scheduler == this) target->_managerMarks |= Node::kInScheduler;
}

bool Scheduler::holdsNothingFor(const Node* target) const {
  return target && target->_scheduler == this && !(target->_managerMarks & Node::kInScheduler);
}

void Scheduler::schedule(std::function<void(float)> fn, Node* target, float interval,
                         unsigned repeat, float delay, bool paused, const std::string& key,
                         int priority) {
  mark(target);
  schedule(std::move(fn), static_cast<void*>(target), interval, repeat, delay, paused, key,
           priority);
}

void Scheduler::schedule(Timer* timer, Node* target, bool paused, int priority) {
  // Checked before marking, so that a rejected timer does not mark the node.
  if (!timer || timer->_scheduler) return;
  mark(target);
  schedule(timer, static_cast<void*>(target), paused, priority);
}

void Scheduler::schedule(Timer* timer, void* target, bool paused, int priority) {
  if (!timer || timer->_scheduler) return;
  // Pausing belongs to the target, not to the entry. The flag counts just for a target's first
  // entry and then also replaces a pause left from earlier; a timer added to a running target runs
  // even with paused set.
  if (!hasEntries(target)) {
    if (paused)
      _pausedTargets.insert(target);
    else
      _pausedTargets.erase(target);
  }
  timer->retain();
  timer->_scheduler = this;
  timer->_target = target;
  timer->_priority = priority;
  _timers.push_back(timer);
}

void Scheduler::unschedule(Timer* timer) {
  if (!timer || timer->_scheduler != this) return;
  // Cleared first, because this is how the running pass and the searches recognise a timer that
  // was let go, and it makes a repeated call return at once.
  timer->_scheduler = nullptr;
  auto it = std::find(_timers.begin(), _timers.end(), timer);
  if (it == _timers.end()) return;
  if (_updating) {
    *it = nullptr;  // compacted after the pass; the pass holds its own reference
  } else {
    _timers.erase(it);
  }
  timer->onUnscheduled();
  // Comes last, as it may delete the timer that onUnscheduled() has just used.
  timer->release();
}

void Scheduler::unschedule(const std::string& key, void* target) {
  for (Timer* t : std::vector<Timer*>(_timers)) {
    auto* tf = dynamic_cast<TimerFunction*>(t);
    if (tf && tf->_scheduler && tf->_target == target && tf->getKey() == key) {
      unschedule(tf);
      return;
    }
  }
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
  for (Timer* t : _timers) {
    auto* tf = dynamic_cast<TimerFunction*>(t);
    if (tf && tf->_scheduler && tf->_target == target && tf->getKey() == key) return true;
  }
  return false;
}

std::vector<Timer*> Scheduler::getTimersForTarget(void* target) const {
  std::vector<Timer*> out;
  // The pointers carry no extra reference; a caller keeping them past an unschedule must retain
  // them.
  for (Timer* t : _timers)
    if (t && t->_scheduler && t->_target == target) out.push_back(t);
  return out;
}

void Scheduler::scheduleUpdate(void* target, int priority, bool paused,
                               std::function<void(float)> fn) {
  // A target has one per-frame function at most. Removing the old one before the check below lets
  // the paused flag apply again when nothing else is scheduled for the target.
  unscheduleUpdate(target);
  if (!hasEntries(target)) {
    if (paused)
      _pausedTargets.insert(target);
    else
      _pausedTargets.erase(target);
  }
  auto entry = std::make_shared<UpdateEntry>(UpdateEntry{target, priority, std::move(fn)});
  // After every entry of the same priority, so equal priorities keep schedule order.
  auto pos = std::upper_bound(
      _updates.begin(), _updates.end(), priority,
      [](int p, const std::shared_ptr<UpdateEntry>& e) { return p < e->priority; });
  // Lower priorities run first: adding 0 to -1, 0, 0, 5 puts it just before the 5.
  _updates.insert(pos, entry);
}

void Scheduler::scheduleUpdate(Node* target, int priority, bool paused,
                               std::function<void(float)> fn) {
  mark(target);
  scheduleUpdate(static_cast<void*>(target), priority, paused, std::move(fn));
}

void Scheduler::unscheduleUpdate(void* target) {
  for (auto it = _updates.begin(); it != _updates.end(); ++it) {
    if ((*it)->target == target && !(*it)->removed) {
      (*it)->removed = true;
      // While updating, the function may be the one running: it goes with the entry.
      if (!_updating) _updates.erase(it);
      return;
    }
  }
}

void Scheduler::unscheduleAllForTarget(void* target) {
  // Most targets (every node that goes) have no timer: copy the list, which
  // unscheduling may change, only for one that has.
  auto mine = [target](const Timer* t) { return t && t->_scheduler && t->_target == target; };
  if (std::any_of(_timers.begin(), _timers.end(), mine))
    for (Timer* t : std::vector<Timer*>(_timers))
      if (mine(t)) unschedule(t);
  unscheduleUpdate(target);
  // The set is keyed by bare address, so an entry left behind could apply to a later object at the
  // same place.
  _pausedTargets.erase(target);
}

void Scheduler::unscheduleAllForTarget(Node* target) {
  if (holdsNothingFor(target)) return;
  // Cleared first: what a let-go timer schedules for the node marks it again.
  if (target && target->_scheduler == this) target->_managerMarks &= uint8_t(~Node::kInScheduler);
  unscheduleAllForTarget(static_cast<void*>(target));
}

void Scheduler::unscheduleAll() { unscheduleAllWithMinPriority(INT_MIN); }

void Scheduler::unscheduleAllWithMinPriority(int minPriority) {
  for (Timer* t : std::vector<Timer*>(_timers))
    if (t && t->_scheduler && t->_priority >= minPriority) unschedule(t);
  for (auto& u : _updates) {
    if (!u->removed && u->priority >= minPriority) u->removed = true;
  }
  if (!_updating) compact();
  // With a higher limit the pauses stay, as a paused target may still have entries of lower
  // priority.
  if (minPriority == INT_MIN) _pausedTargets.clear();
}

void Scheduler::pauseTarget(void* target) { _pausedTargets.insert(target); }
void Scheduler::resumeTarget(void* target) { _pausedTargets.erase(target); }
void Scheduler::pauseTarget(Node* target) {
  // A node with nothing scheduled is not recorded as paused; the flag given with its first entry
  // decides instead.
  if (!holdsNothingFor(target)) pauseTarget(static_cast<void*>(target));
}
void Scheduler::resumeTarget(Node* target) {
  if (!holdsNothingFor(target)) resumeTarget(static_cast<void*>(target));
}
bool Scheduler::isTargetPaused(void* target) const { return _pausedTargets.count(target) != 0; }

std::vector<void*> Scheduler::pauseAllTargetsWithMinPriority(int minPriority) {
  std::vector<void*> out;
  // Lists a target once however many entries it has. The pause then covers the whole target, so
  // its entries below minPriority stop too.
  auto add = [&](void* t) {
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  for (Timer* t : _timers)
    if (t && t->_scheduler && t->_priority >= minPriority) add(t->_target);
  for (auto& u : _updates)
    if (!u->removed && u->priority >= minPriority) add(u->target);
  for (void* t : out) _pausedTargets.insert(t);
  return out;
}

void Scheduler::resumeTargets(const std::vector<void*>& targets) {
  for (void* t : targets) _pausedTargets.erase(t);
}

void Scheduler::runOnFrameThread(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(_queueMutex);
  _queue.push_back(std::move(fn));
}

size_t Scheduler::pendingFrameFunctions() const {
  std::lock_guard<std::mutex> lock(_queueMutex);
  return _queue.size();
}

void Scheduler::removeAllFrameFunctions() {
  std::lock_guard<std::mutex> lock(_queueMutex);
  // Functions that a running update has already taken from the queue still run.
  _queue.clear();
}

void Scheduler::compact() {
  // Both removals keep the order, which the priority search in scheduleUpdate depends on.
  _timers.erase(std::remove(_timers.begin(), _timers.end(), nullptr), _timers.end());
  _updates.erase(std::remove_if(_updates.begin(), _updates.end(),
                                [](const std::shared_ptr<UpdateEntry>& e) { return e->removed; }),
                 _updates.end());
}

void Scheduler::update(float dt) {
  dt *= _timeScale;
  retain();  // a callback may drop the director's scheduler (a reset)
  bool outer = !_updating;
  _updating = true;

  // Snapshots (kept as members so a frame allocates nothing): entries added
  // now first run next frame. A nested update (a callback driving the
  // scheduler) takes its own copies.
  std::vector<std::shared_ptr<UpdateEntry>> localUpdates;
  std::vector<Timer*> localTimers;
  auto& updates = outer ? _updateSnapshot : localUpdates;
  auto& timers = outer ? _timerSnapshot : localTimers;
  updates.assign(_updates.begin(), _updates.end());
  // The snapshot holds each entry, also one its own call unschedules.
  for (const auto& u : updates) {
    // Tested just before the call, so a function can still stop or pause one that comes later in
    // the same pass.
    if (u->removed || (!_pausedTargets.empty() && _pausedTargets.count(u->target))) continue;
    if (u->fn) u->fn(dt);
  }
  updates.clear();

  timers.clear();
  // Taken after the per-frame functions have run, so a timer they add already gets this dt, while
  // one added by a timer callback waits for the next update.
  for (Timer* t : _timers)
    if (t) {
      // Keeps a timer alive through the pass when a callback unschedules it, which gives up the
      // scheduler's reference.
      t->retain();
      timers.push_back(t);
    }
  for (Timer* t : timers) {
    if (t->_scheduler == this && !_pausedTargets.count(t->_target)) t->update(dt);
  }
  for (Timer* t : timers) t->release();
  timers.clear();

  // A nested update leaves the flag and the emptied slots to the outermost one, whose pass is
  // still going on.
  if (outer) {
    _updating = false;
    compact();
  }

  std::vector<std::function<void()>> queued;
  {
    std::lock_guard<std::mutex> lock(_queueMutex);
    // Swapped out under the lock and run without it, so a queued function may call
    // runOnFrameThread without deadlock; what it adds waits for the next update.
    queued.swap(_queue);
  }
  for (auto& fn : queued) fn();
  // May delete the scheduler, so no member may be touched after it.
  release();
}

}  // namespace engine
