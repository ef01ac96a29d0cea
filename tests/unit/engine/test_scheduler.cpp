// Scheduler: priorities, the system band, pausing, time scale, timers, and
// the queue of functions handed over from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Scheduler.h"

using namespace engine;

namespace {

// Drives a Scheduler by hand through update(dt), without a Director, and checks order, pausing,
// time scale, timers and functions queued by other threads. Scheduling runs nothing by itself;
// callbacks run inside update. The int members are used just for their addresses, which identify
// targets, and rec() makes callbacks that append a name to trace, so comparing trace shows what
// ran and in which order.
struct SchedulerTest : ::testing::Test {
  Scheduler* s = new Scheduler();
  std::vector<std::string> trace;
  int a = 0, b = 0, c = 0, sys = 0;
  ~SchedulerTest() override { s->release(); }
  auto rec(const std::string& name) {
    // Copies the name, because the argument is often a temporary that is gone before the callback
    // runs.
    return [this, name](float) { trace.push_back(name); };
  }
};

TEST_F(SchedulerTest, PerFrameCallbacksRunInPriorityOrderThenScheduleOrder) {
  s->scheduleUpdate(&a, 5, false, rec("a5"));
  s->scheduleUpdate(&b, -3, false, rec("b-3"));
  s->scheduleUpdate(&c, 5, false, rec("c5"));
  s->scheduleUpdate(&sys, Scheduler::kPrioritySystem, false, rec("sys"));
  s->update(0.1f);
  // Lower numbers run first; a5 and c5 tie and keep the order in which they were scheduled.
  EXPECT_EQ(trace, (std::vector<std::string>{"sys", "b-3", "a5", "c5"}));
}

TEST_F(SchedulerTest, ScriptClearingSparesPrioritiesBelowTheSystemBound) {
  s->scheduleUpdate(&sys, Scheduler::kPrioritySystem, false, rec("sys"));
  s->scheduleUpdate(&a, Scheduler::kPriorityNonSystemMin - 1, false, rec("below"));
  // The bound itself is included in the clearing, so this one goes while the one just below it
  // stays.
  s->scheduleUpdate(&b, Scheduler::kPriorityNonSystemMin, false, rec("at"));
  s->schedule(rec("timer"), &c, 0, false, "t");
  s->schedule(rec("systimer"), &c, 0, Scheduler::kRepeatForever, 0, false, "st",
              Scheduler::kPrioritySystem);
  s->unscheduleAllWithMinPriority(Scheduler::kPriorityNonSystemMin);
  s->update(0.1f);
  // The timer scheduled without a priority was cleared too. Per-frame callbacks come before
  // timers.
  EXPECT_EQ(trace, (std::vector<std::string>{"sys", "below", "systimer"}));
  trace.clear();
  s->unscheduleAll();
  s->update(0.1f);
  EXPECT_TRUE(trace.empty());
}

TEST_F(SchedulerTest, PausedTargetsSkipAndTimeScaleScalesDt) {
  float got = 0;
  s->scheduleUpdate(&a, 0, false, [&](float dt) { got = dt; });
  s->scheduleUpdate(&b, 0, true, rec("paused"));
  s->setTimeScale(0.5f);
  s->update(0.2f);
  // 0.2 * 0.5 = 0.1 reaches the callback.
  EXPECT_FLOAT_EQ(got, 0.1f);
  EXPECT_TRUE(trace.empty());
  s->resumeTarget(&b);
  s->update(0.2f);
  EXPECT_EQ(trace, std::vector<std::string>{"paused"});
  // Returns the targets it paused, so that the same set can be resumed later.
  auto paused = s->pauseAllTargetsWithMinPriority(0);
  EXPECT_EQ(paused.size(), 2u);
  s->update(0.2f);
  EXPECT_EQ(trace.size(), 1u);
  s->resumeTargets(paused);
  s->update(0.2f);
  EXPECT_EQ(trace.size(), 2u);
}

TEST_F(SchedulerTest, IntervalTimerFiresWithElapsedAndStopsAfterRepeats) {
  std::vector<float> fired;
  // Every 0.25 s, 2 repeats after the first firing, starting after 0.5 s
  // (binary-exact steps keep the sums exact).
  s->schedule([&](float e) { fired.push_back(e); }, &a, 0.25f, 2, 0.5f, false, "k");
  // Covers 2.5 s, well past the 0.5 + 0.25 + 0.25 = 1 s that three firings need, so a fourth would
  // show.
  for (int i = 0; i < 20; ++i) s->update(0.125f);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_NEAR(fired[0], 0.5f, 1e-4);
  EXPECT_NEAR(fired[1], 0.25f, 1e-4);
  EXPECT_NEAR(fired[2], 0.25f, 1e-4);
  EXPECT_FALSE(s->isScheduled("k", &a));
}

TEST_F(SchedulerTest, ReschedulingSameKeyChangesIntervalOnly) {
  int n = 0;
  s->schedule([&](float) { ++n; }, &a, 1.0f, false, "k");
  s->schedule([&](float) { n += 100; }, &a, 0.1f, false, "k");
  EXPECT_EQ(s->getTimersForTarget(&a).size(), 1u);
  s->update(0.1f);
  // 1 means that the first callback was kept but fired at the new interval: the second callback
  // would give 100, the old interval 0.
  EXPECT_EQ(n, 1);
}

TEST_F(SchedulerTest, CallbacksMayUnscheduleThemselvesAndOthers) {
  s->scheduleUpdate(&a, 0, false, [&](float) {
    trace.push_back("a");
    s->unscheduleUpdate(&a);
    // b is due later in this same pass and must already be skipped.
    s->unscheduleUpdate(&b);
    s->scheduleUpdate(&c, -1, false, rec("c"));  // runs from the next frame
  });
  s->scheduleUpdate(&b, 1, false, rec("b"));
  s->update(0.1f);
  s->update(0.1f);
  EXPECT_EQ(trace, (std::vector<std::string>{"a", "c"}));
}

TEST_F(SchedulerTest, UnschedulingATimerInsideItsOwnCallbackIsSafe) {
  int n = 0;
  s->schedule(
      [&](float) {
        ++n;
        // The running closure belongs to the timer being removed, so the timer has to outlive this
        // call.
        s->unschedule("self", &a);
      },
      &a, 0, false, "self");
  s->update(0.1f);
  s->update(0.1f);
  EXPECT_EQ(n, 1);
}

TEST_F(SchedulerTest, ATimerMayReplaceItselfWithANewOneInsideItsCallback) {
  struct Once : Timer {
    std::function<void()> fn;
    void trigger(float) override { fn(); }
  };
  int fired = 0;
  auto* first = new Once();
  // Repeats forever at interval 0, so it would fire again in the second update if it were not
  // unscheduled.
  first->setupTimer(0, Timer::kRepeatForever, 0);
  first->fn = [&] {
    s->unschedule(first);  // leaves a hole in the timer list for this pass
    auto* next = new Once();
    next->setupTimer(0, Timer::kRepeatForever, 0);
    next->fn = [&] { ++fired; };
    s->schedule(next, &b, false);  // looks through the list, hole and all
    next->release();
  };
  s->schedule(first, &a, false);
  first->release();
  s->update(0.1f);
  s->update(0.1f);
  // The replacement joins during the first update and fires once, in the second.
  EXPECT_EQ(fired, 1);
}

TEST_F(SchedulerTest, FunctionsFromOtherThreadsRunOnTheNextUpdateInOrder) {
  std::atomic<int> ran{0};
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i)
        s->runOnFrameThread([&, t, i] {
          // The value encodes thread and position: 2003 is the fourth function from thread 2.
          order.push_back(t * 1000 + i);  // only the frame thread touches order
          ++ran;
        });
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ran.load(), 0);
  // 4 threads with 250 functions each, all queued and none run yet.
  EXPECT_EQ(s->pendingFrameFunctions(), 1000u);
  s->update(0.016f);
  EXPECT_EQ(ran.load(), 1000);
  // Each producer's functions keep their order.
  for (int t = 0; t < 4; ++t) {
    // Threads interleave freely, so order is checked per thread alone.
    int last = -1;
    for (int v : order)
      if (v / 1000 == t) {
        EXPECT_GT(v, last);
        last = v;
      }
  }
  // A function queued by a queued function waits for the next update.
  s->runOnFrameThread([&] { s->runOnFrameThread([&] { ++ran; }); });
  s->update(0.016f);
  // Only the outer function ran in that update, so the count has not moved.
  EXPECT_EQ(ran.load(), 1000);
  s->update(0.016f);
  EXPECT_EQ(ran.load(), 1001);
}

}  // namespace
