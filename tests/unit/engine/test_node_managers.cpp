// What a node's managers hold for it (actions, function and prepared timers,
// per-frame callbacks, scene-graph listeners): paused and resumed with the
// node and its parents, kept through re-parenting, ended by themselves or
// from exit callbacks and then gained again, and let go of when the node
// goes, also when the node moved to other managers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

constexpr const char* kProbe = "probe";

enum class Kind { Action, FunctionTimer, PreparedTimer, PerFrame, Listener };
const Kind kKinds[] = {Kind::Action, Kind::FunctionTimer, Kind::PreparedTimer, Kind::PerFrame,
                       Kind::Listener};
const char* nameOf(Kind k) {
  switch (k) {
    case Kind::Action:
      return "action";
    case Kind::FunctionTimer:
      return "function timer";
    case Kind::PreparedTimer:
      return "prepared timer";
    case Kind::PerFrame:
      return "per-frame callback";
    case Kind::Listener:
      return "listener";
  }
  return "?";
}

struct CountingTimer : Timer {
  explicit CountingTimer(int* c) : count(c) {}
  void trigger(float) override { ++*count; }
  int* count;
};

// A node that runs a function when it leaves the stage.
struct Leaving : Node {
  std::function<void()> onLeave;
  void onExit() override {
    Node::onExit();
    if (onLeave) onLeave();
  }
};

struct NodeManagersTest : ::testing::Test {
  Director* d = nullptr;
  Scene* scene = nullptr;
  void SetUp() override {
    d = Director::getInstance();
    d->setFixedDeltaTime(0.25f);
    scene = Scene::create();
    d->runWithScene(scene);
    d->mainLoop();
  }
  void TearDown() override { Director::destroyInstance(); }
  EventDispatcher* dispatcher() { return d->getEventDispatcher(); }
  // Takes n off the stage without cleanup, kept alive, and puts it back.
  static void offStage(Node* n) {
    n->retain();
    n->removeFromParentAndCleanup(false);
  }
  static void onStage(Node* n, Node* parent) {
    parent->addChild(n);
    n->release();
  }

  // Runs frames, each after a probe event; returns how far `count` got.
  int frames(const int& count, int n = 3) {
    const int before = count;
    for (int i = 0; i < n; ++i) {
      dispatcher()->dispatchCustomEvent(kProbe);
      d->mainLoop();
    }
    return count - before;
  }

  // Gives n something of `kind` that counts into *count every frame (or
  // probe event), or only its first time when `once` (it then ends itself).
  void hold(Kind kind, Node* n, int* count, bool once) {
    Scheduler* s = n->getScheduler();
    switch (kind) {
      case Kind::Action: {
        CallFunc* call = CallFunc::create([count] { ++*count; });
        if (once)
          n->runAction(call);
        else
          n->runAction(RepeatForever::create(
              Sequence::createWithTwoActions(DelayTime::create(0.25f), call)));
        break;
      }
      case Kind::FunctionTimer:
        if (once)
          n->scheduleOnce([count](float) { ++*count; }, 0, kProbe);
        else
          n->schedule([count](float) { ++*count; }, 0, kProbe);
        break;
      case Kind::PreparedTimer: {
        auto* t = new CountingTimer(count);
        t->setupTimer(0, once ? 0 : Timer::kRepeatForever, 0);
        s->schedule(t, n, !n->isRunning());
        t->release();
        break;
      }
      case Kind::PerFrame:
        s->scheduleUpdate(n, 0, !n->isRunning(), [s, n, count, once](float) {
          ++*count;
          if (once) s->unscheduleUpdate(n);
        });
        break;
      case Kind::Listener: {
        EventDispatcher* ed = n->getEventDispatcher();
        auto* l = EventListenerCustom::create(kProbe, nullptr);
        l->onEvent = [ed, l, count, once](EventCustom*) {
          ++*count;
          if (once) ed->removeEventListener(l);
        };
        ed->addEventListenerWithSceneGraphPriority(l, n);
        break;
      }
    }
  }

  // Stops what `hold` gave n, the way a script would.
  static void stop(Kind kind, Node* n) {
    switch (kind) {
      case Kind::Action:
        n->stopAllActions();
        break;
      case Kind::FunctionTimer:
        n->unschedule(kProbe);
        break;
      case Kind::PreparedTimer:
        for (Timer* t : n->getScheduler()->getTimersForTarget(n)) t->cancel();
        break;
      case Kind::PerFrame:
        n->getScheduler()->unscheduleUpdate(n);
        break;
      case Kind::Listener:
        n->getEventDispatcher()->removeEventListenersForTarget(n);
        break;
    }
  }
};

TEST_F(NodeManagersTest, HoldingsPauseAndMoveWithTheirNodeAndGoWithIt) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(nameOf(kind));
    const size_t listeners = dispatcher()->getListenerCount();
    int count = 0;
    Node* n = Node::create();
    n->retain();
    hold(kind, n, &count, false);
    EXPECT_EQ(frames(count), 0) << "off stage";
    scene->addChild(n);
    EXPECT_GT(frames(count), 0);
    n->pause();
    EXPECT_EQ(frames(count), 0) << "paused";
    n->resume();
    EXPECT_GT(frames(count), 0);
    // Re-parented without cleanup: held off stage, running under the new parent.
    Node* other = Node::create();
    scene->addChild(other);
    n->removeFromParentAndCleanup(false);
    EXPECT_EQ(frames(count), 0) << "off stage";
    other->addChild(n);
    EXPECT_GT(frames(count), 0);
    // Its parent leaves the stage and comes back: so does it.
    offStage(other);
    EXPECT_EQ(frames(count), 0) << "parent off stage";
    onStage(other, scene);
    EXPECT_GT(frames(count), 0);
    // Off stage but resumed, so its holdings run; then it goes: they go with it.
    n->removeFromParentAndCleanup(false);
    n->resume();
    EXPECT_GT(frames(count), 0);
    n->release();
    frames(count, 1);  // deleted at this frame's end
    EXPECT_EQ(frames(count), 0) << "the node went";
    EXPECT_TRUE(d->getScheduler()->getTimersForTarget(n).empty());
    const std::vector<void*> targets = d->getScheduler()->pauseAllTargetsWithMinPriority(INT_MIN);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), static_cast<void*>(n)), 0);
    d->getScheduler()->resumeTargets(targets);
    EXPECT_EQ(dispatcher()->getListenerCount(), listeners);
    other->removeFromParent();
  }
}

// Holdings that end (by themselves, or stopped in the node's exit callback)
// stay gone when the node comes back; new ones then run and pause as before.
TEST_F(NodeManagersTest, HoldingsThatEndStayGoneAndNewOnesPauseAgain) {
  enum class End { ByThemselves, InExitCallback };
  for (Kind kind : kKinds)
    for (End end : {End::ByThemselves, End::InExitCallback}) {
      SCOPED_TRACE(std::string(nameOf(kind)) +
                   (end == End::ByThemselves ? " ending itself" : " stopped in onExit"));
      int count = 0;
      auto* n = new Leaving();
      n->autorelease();
      scene->addChild(n);
      hold(kind, n, &count, end == End::ByThemselves);
      if (end == End::ByThemselves) {
        EXPECT_EQ(frames(count), 1);
      } else {
        EXPECT_GT(frames(count), 0);
        n->onLeave = [kind, n] { stop(kind, n); };
      }
      offStage(n);
      n->onLeave = nullptr;
      onStage(n, scene);
      EXPECT_EQ(frames(count), 0) << "ended holdings came back";
      hold(kind, n, &count, false);
      EXPECT_GT(frames(count), 0);
      offStage(n);
      EXPECT_EQ(frames(count), 0) << "not paused off stage";
      onStage(n, scene);
      EXPECT_GT(frames(count), 0);
      n->removeFromParent();
    }
}

TEST_F(NodeManagersTest, ListenerCountsFollowEveryWayInAndOut) {
  std::vector<EventListener*> made;  // kept, to be asked after they went
  auto listener = [&made] {
    made.push_back(EventListenerCustom::create(kProbe, nullptr));
    made.back()->retain();
    return static_cast<EventListenerCustom*>(made.back());
  };
  EventDispatcher* ed = dispatcher();
  Node* n = Node::create();
  scene->addChild(n);
  n->setTouchEnabled(true);
  EventListenerCustom *a = listener(), *b = listener();
  ed->addEventListenerWithSceneGraphPriority(a, n);
  ed->addEventListenerWithSceneGraphPriority(b, n);
  // The touch listener is made again for a new mode, then goes.
  n->setTouchMode(Node::TOUCH_ONE_BY_ONE);
  n->setTouchEnabled(false);
  auto exitAndBack = [&](const std::vector<EventListener*>& heard) {
    offStage(n);
    for (EventListener* l : heard) EXPECT_TRUE(l->isPaused());
    onStage(n, scene);
    for (EventListener* l : heard) EXPECT_FALSE(l->isPaused());
  };
  exitAndBack({a, b});
  ed->removeEventListener(b);
  exitAndBack({a});

  // Everything goes at once (as in a director reset); a new one counts afresh.
  ed->removeAllEventListeners();
  EXPECT_FALSE(a->isRegistered());
  EventListenerCustom* c = listener();
  ed->addEventListenerWithSceneGraphPriority(c, n);
  exitAndBack({c});

  // A subtree's listeners are found through its root.
  Node* parent = Node::create();
  scene->addChild(parent);
  offStage(n);
  onStage(n, parent);
  ed->pauseEventListenersForTarget(parent, true);
  EXPECT_TRUE(c->isPaused());
  ed->resumeEventListenersForTarget(parent, true);
  EXPECT_FALSE(c->isPaused());

  // Another dispatcher's listener of the node: not the node's own, so its
  // pause leaves it alone, but that dispatcher finds it by the node.
  auto* other = new EventDispatcher();
  EventListenerCustom* f = listener();
  other->addEventListenerWithSceneGraphPriority(f, n);
  exitAndBack({c});
  EXPECT_FALSE(f->isPaused());
  other->pauseEventListenersForTarget(n);
  EXPECT_TRUE(f->isPaused());
  other->resumeEventListenersForTarget(n);
  EXPECT_FALSE(f->isPaused());
  other->removeEventListenersForTarget(n);
  EXPECT_FALSE(f->isRegistered());
  other->release();
  exitAndBack({c});

  // The node goes: its dispatcher lets go of everything it had.
  n->removeFromParent();
  parent->removeFromParent();
  d->mainLoop();
  EXPECT_FALSE(c->isRegistered());
  EXPECT_EQ(ed->getListenerCount(), 0u);
  for (EventListener* l : made) l->release();
}

// Pause marks: the action manager's is the node's own, kept with or without
// actions; the scheduler lists a node as paused only while it holds
// something for it.
TEST_F(NodeManagersTest, PauseMarks) {
  Scheduler* s = d->getScheduler();
  ActionManager* am = d->getActionManager();
  Node* n = Node::create();
  scene->addChild(n);
  offStage(n);
  EXPECT_TRUE(am->isTargetPaused(n));
  EXPECT_FALSE(s->isTargetPaused(n));
  n->schedule([](float) {}, 0, "t");
  EXPECT_TRUE(s->isTargetPaused(n));
  onStage(n, scene);
  EXPECT_FALSE(s->isTargetPaused(n));
  EXPECT_FALSE(am->isTargetPaused(n));
  // Paused while running, it gains an action: the action waits for resume.
  n->pause();
  n->runAction(MoveBy::create(10, Vec2(10, 0)));
  d->mainLoop();
  d->mainLoop();
  EXPECT_EQ(n->getPosition().x, 0);
  n->resume();
  d->mainLoop();
  d->mainLoop();
  EXPECT_GT(n->getPosition().x, 0);
}

// A node handed to other managers that already hold something for it (put
// there while they were not its own) still leaves nothing behind.
TEST_F(NodeManagersTest, ANodeMovedToOtherManagersLeavesNothingBehind) {
  auto* sched = new Scheduler();
  auto* am = new ActionManager();
  Node* n = Node::create();
  n->retain();
  int ticks = 0, steps = 0;
  sched->schedule([&ticks](float) { ++ticks; }, n, 0, false, "early");
  Action* a = RepeatForever::create(Sequence::createWithTwoActions(
      DelayTime::create(0.25f), CallFunc::create([&steps] { ++steps; })));
  a->retain();
  am->addAction(a, n, false);
  n->setScheduler(sched);
  n->setActionManager(am);
  EXPECT_TRUE(n->isScheduled("early"));
  EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
  for (int i = 0; i < 2; ++i) {
    sched->update(0.25f);
    am->update(0.25f);
  }
  EXPECT_EQ(ticks, 2);
  EXPECT_GT(steps, 0);
  n->release();
  d->mainLoop();  // deleted at the frame's end
  EXPECT_TRUE(sched->getTimersForTarget(n).empty());
  EXPECT_EQ(a->getTarget(), nullptr);
  EXPECT_EQ(a->getReferenceCount(), 1u);
  const int stepsBefore = steps;
  sched->update(0.25f);
  am->update(0.25f);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(steps, stepsBefore);
  a->release();
  sched->release();
  am->release();
}

}  // namespace
