// Scene stack, quit path, reset, pause, and design-resolution policies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Runs the Director without GL and checks how it switches scenes, quits, resets and pauses, and
// how a view derives its design resolution. SceneEngine stands in as the script engine and turns
// enter, exit and cleanup events into text in this list, which tests compare as a whole to check
// order. Scene changes are requested first and take effect in frame(), which runs one main-loop
// pass. The list is shared by the tests, so SetUp empties it before each one.
std::vector<std::string> g_events;

// Records the node events of scenes by tag.
struct SceneEngine : ScriptEngineProtocol {
  int getScriptType() override { return kScriptTypePython; }
  int sendEvent(ScriptEvent& e) override {
    if (e.type != kNodeEvent) return 0;
    auto* d = static_cast<BasicScriptData*>(e.data);
    auto* n = static_cast<Node*>(d->nativeObject);
    // The event carries the address of an int with the action; the node's tag then tells the
    // scenes apart.
    int action = *static_cast<int*>(d->value);
    if (action == kNodeOnEnter || action == kNodeOnExit || action == kNodeOnCleanup)
      g_events.push_back(std::string(action == kNodeOnEnter  ? "enter "
                                     : action == kNodeOnExit ? "exit "
                                                             : "cleanup ") +
                         std::to_string(n->getTag()));
    return 0;
  }
};

struct NoGLView : GLView {
  // Lets a test see that the Director ended the view.
  bool ended = false;
  bool isOpenGLReady() override { return false; }
  void swapBuffers() override {}
  void end() override { ended = true; }
};

struct SceneTest : ::testing::Test {
  SceneEngine engine;
  void SetUp() override {
    g_events.clear();
    ScriptEngineManager::setScriptEngine(&engine);
    Director::getInstance()->setFixedDeltaTime(0.1f);
  }
  void TearDown() override {
    // Destroyed while the engine is still installed, since ending scenes sends it events; the
    // engine is a member and must be unhooked before the fixture dies.
    Director::destroyInstance();
    ScriptEngineManager::removeScriptEngine();
  }
  Scene* scene(int tag) {
    Scene* s = Scene::create();
    s->setTag(tag);
    return s;
  }
  void frame() { Director::getInstance()->mainLoop(); }
};

TEST_F(SceneTest, PushPopReplaceSwitchAtTheNextDraw) {
  Director* d = Director::getInstance();
  d->runWithScene(scene(1));
  // runWithScene merely queues the scene; nothing enters until a frame runs.
  EXPECT_TRUE(g_events.empty());
  frame();
  d->pushScene(scene(2));
  frame();
  d->replaceScene(scene(3));
  frame();
  d->popScene();
  frame();
  // Pushing makes scene 1 exit without cleanup, because it stays on the stack and enters again at
  // the end. Scenes 2 and 3 leave the stack, so they are cleaned up.
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"enter 1", "exit 1", "enter 2", "exit 2", "cleanup 2",
                                      "enter 3", "exit 3", "cleanup 3", "enter 1"}));
  EXPECT_EQ(d->getRunningScene()->getTag(), 1);
  EXPECT_EQ(d->getSceneCount(), 1u);
}

TEST_F(SceneTest, PoppingTheLastSceneEndsTheDirectorButPopWithoutEndDoesNot) {
  Director* d = Director::getInstance();
  d->runWithScene(scene(1));
  frame();
  d->popSceneWithoutEnd();
  frame();
  EXPECT_EQ(d->getRunningScene(), nullptr);
  EXPECT_FALSE(d->isQuitRequested());
  // The Director is still usable with an empty stack, so another scene can be run.
  d->runWithScene(scene(2));
  frame();
  d->popScene();
  // Checked without a frame in between: popping the last scene requests the quit at once.
  EXPECT_TRUE(d->isQuitRequested());
}

TEST_F(SceneTest, QuitPathRunsTheHookThenPurgesOnTheNextFrame) {
  Director* d = Director::getInstance();
  auto* view = new NoGLView();
  view->setFrameSize(100, 100);
  d->setOpenGLView(view);
  d->runWithScene(scene(1));
  frame();
  bool invalidInHook = false;
  d->setQuitHook([&] {
    // Uses peekInstance, which does not create a Director. In the hook the old one still exists
    // but already counts as invalid.
    invalidInHook = Director::peekInstance()->isInvalid();
    g_events.push_back("quit hook");
  });
  d->end();
  // end() just records the request, so the instance lasts until the next frame.
  EXPECT_NE(Director::peekInstance(), nullptr);
  frame();  // the quit path; `d` is gone afterwards
  EXPECT_EQ(Director::peekInstance(), nullptr);
  EXPECT_TRUE(invalidInHook);
  EXPECT_TRUE(view->ended);
  // The hook comes before the running scene exits, so it can still find that scene in place.
  EXPECT_EQ(g_events, (std::vector<std::string>{"enter 1", "quit hook", "exit 1", "cleanup 1"}));
  view->release();  // no director: deleted at once
}

TEST_F(SceneTest, ResetEndsScenesClearsSchedulingAndRenewsCommonParts) {
  Director* d = Director::getInstance();
  d->runWithScene(scene(1));
  frame();
  Scheduler* oldScheduler = d->getScheduler();
  int ticks = 0, queued = 0;
  // The counter's address doubles as the target key.
  oldScheduler->scheduleUpdate(&ticks, 0, false, [&](float) { ++ticks; });
  // Still waiting when reset is called, so it must be dropped, not run late.
  oldScheduler->runOnFrameThread([&] { ++queued; });
  d->getEventDispatcher()->addCustomEventListener("x", [](EventCustom*) {});
  bool hookRan = false;
  d->addResetHook([&] { hookRan = true; });
  d->reset();
  EXPECT_TRUE(hookRan);
  EXPECT_EQ(g_events, (std::vector<std::string>{"enter 1", "exit 1", "cleanup 1"}));
  EXPECT_EQ(d->getRunningScene(), nullptr);
  EXPECT_EQ(d->getEventDispatcher()->getListenerCount(), 0u);
  EXPECT_EQ(d->getDeferredDeleteCount(), 0u);
  frame();
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(queued, 0);
  // The new common parts work: actions still run through the new scheduler.
  int after = 0;
  // The scheduler is fetched again because reset replaced it; oldScheduler must not be used from
  // here on.
  d->getScheduler()->scheduleUpdate(&after, 0, false, [&](float) { ++after; });
  frame();
  EXPECT_EQ(after, 1);
}

TEST_F(SceneTest, ResetFromInsideAnActionOrATimerIsSafe) {
  Director* d = Director::getInstance();
  Scene* s = scene(1);
  d->runWithScene(s);
  frame();
  Node* n = Node::create();
  s->addChild(n);
  int after = 0;
  // The reset tears down the node and the sequence that is being stepped. The second call must not
  // follow, and s and n are not touched after this frame.
  n->runAction(Sequence::create(
      {CallFunc::create([d] { d->reset(); }), CallFunc::create([&] { ++after; })}));
  // A second action on the same node means the reset also strikes with more of that node's work
  // pending.
  n->runAction(MoveBy::create(1, Vec2(1, 1)));
  frame();
  // Another frame shows that nothing left over from the old scene still runs.
  frame();
  EXPECT_EQ(after, 0);
  EXPECT_EQ(d->getRunningScene(), nullptr);
  Scene* s2 = scene(2);
  d->runWithScene(s2);
  frame();
  // Interval 0 fires on the next frame, so the same reset now comes from inside a timer callback.
  s2->schedule([d](float) { d->reset(); }, 0, "reset");
  frame();
  frame();
  EXPECT_EQ(d->getRunningScene(), nullptr);
}

TEST_F(SceneTest, PausedDirectorSkipsTheSchedulerButStillDraws) {
  Director* d = Director::getInstance();
  int ticks = 0;
  d->getScheduler()->scheduleUpdate(&ticks, 0, false, [&](float) { ++ticks; });
  d->pause();
  d->runWithScene(scene(1));
  frame();
  EXPECT_EQ(ticks, 0);
  // The scene was queued during the pause and still became the running one.
  EXPECT_NE(d->getRunningScene(), nullptr);
  d->resume();
  frame();
  EXPECT_EQ(ticks, 1);
  d->stopAnimation();
  frame();
  // A stopped Director skips the scheduler as well, so the count stands still.
  EXPECT_EQ(ticks, 1);
  d->startAnimation();
  frame();
  EXPECT_EQ(ticks, 2);
}

TEST_F(SceneTest, RecoveryHookClaimingTheFrameSkipsUpdateSteps) {
  Director* d = Director::getInstance();
  int ticks = 0, recoverySteps = 0;
  d->getScheduler()->scheduleUpdate(&ticks, 0, false, [&](float) { ++ticks; });
  d->setRecoveryHook([&](float) {
    ++recoverySteps;
    // True claims the frame. The first call gives 1 < 2, true; the second gives 2 < 2, false, and
    // the scheduler ticks.
    return recoverySteps < 2;
  });
  frame();
  frame();
  EXPECT_EQ(recoverySteps, 2);
  EXPECT_EQ(ticks, 1);  // only the frame the hook did not claim
}

struct PolicyCase {
  ResolutionPolicy policy;
  float frameW, frameH;
  float designW, designH;  // after the policy
  float scaleX, scaleY;
  float visibleW, visibleH;
};

TEST(GLViewPolicy, DesignResolutionPolicies) {
  // Frame 1280x720 against a 1136x640 design.
  const PolicyCase cases[] = {
      {ResolutionPolicy::EXACT_FIT, 1280, 720, 1136, 640, 1280.f / 1136, 720.f / 640, 1136, 640},
      {ResolutionPolicy::SHOW_ALL, 1280, 720, 1136, 640, 720.f / 640, 720.f / 640, 1136, 640},
      {ResolutionPolicy::NO_BORDER, 1280, 720, 1136, 640, 1280.f / 1136, 1280.f / 1136, 1136,
       720 / (1280.f / 1136)},
      {ResolutionPolicy::FIXED_HEIGHT, 1280, 720, 1138, 640, 720.f / 640, 720.f / 640, 1138, 640},
      {ResolutionPolicy::FIXED_WIDTH, 1280, 720, 1136, 639, 1280.f / 1136, 1280.f / 1136, 1136,
       639},
  };
  // The width ratio is 1280 / 1136 = 1.1268 and the height ratio 720 / 640 = 1.125. SHOW_ALL takes
  // the smaller and NO_BORDER the larger, which leaves 720 / 1.1268 = 639 points visible.
  // FIXED_HEIGHT widens the design to 1280 / 1.125 = 1137.8, rounded up to 1138.
  for (const auto& c : cases) {
    // A new view per case, so no policy inherits sizes from the one before.
    NoGLView v;
    v.setFrameSize(c.frameW, c.frameH);
    v.setDesignResolutionSize(1136, 640, c.policy);
    SCOPED_TRACE(int(c.policy));
    EXPECT_NEAR(v.getDesignResolutionSize().width, c.designW, 0.01);
    EXPECT_NEAR(v.getDesignResolutionSize().height, c.designH, 0.01);
    EXPECT_NEAR(v.getScaleX(), c.scaleX, 1e-4);
    EXPECT_NEAR(v.getScaleY(), c.scaleY, 1e-4);
    EXPECT_NEAR(v.getVisibleSize().width, c.visibleW, 0.01);
    EXPECT_NEAR(v.getVisibleSize().height, c.visibleH, 0.01);
  }
  NoGLView bad;
  bad.setFrameSize(100, 100);
  bad.setDesignResolutionSize(0, 10, ResolutionPolicy::SHOW_ALL);  // ignored
  // Until a valid design size is set it equals the frame size, and the refused call leaves that as
  // it was.
  EXPECT_EQ(bad.getDesignResolutionSize(), Size(100, 100));
}

}  // namespace
