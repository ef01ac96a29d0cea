// Director: the frame order, deferred deletion, scene stack, reset and quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Application.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

std::vector<std::string> g_trace;

class TraceApp : public Application {
 public:
  void applicationUpdate(float dt) override {
    g_trace.push_back("update " + std::to_string(int(dt * 1000)));
  }
};

// Records its own deletion.
class Probe : public Ref {
 public:
  explicit Probe(std::string name) : _name(std::move(name)) {}
  ~Probe() override { g_trace.push_back("delete " + _name); }
  std::string _name;
};

class DirectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace.clear();
    Director::getInstance()->setFixedDeltaTime(0.016f);
  }
  void TearDown() override { Director::destroyInstance(); }
};

TEST_F(DirectorTest, FrameRunsSchedulerUpdateDrainDrawThenEndOfFrameWork) {
  TraceApp app;
  Director* d = Director::getInstance();
  d->getScheduler()->scheduleUpdate(this, 0, false, [](float) { g_trace.push_back("scheduler"); });
  d->getEventDispatcher()->addCustomEventListener(
      Director::EVENT_AFTER_UPDATE, [](EventCustom*) { g_trace.push_back("after-update"); });
  d->setMemoryWarningHook([] { g_trace.push_back("memory warning"); });
  d->setCleanupHook([](uint32_t bits) { g_trace.push_back("cleanup " + std::to_string(bits)); });
  // Autoreleased during the scheduler step: its last reference goes in the
  // first drain, its deletion waits for the end of the frame.
  d->getScheduler()->scheduleUpdate(&app, 1, false,
                                    [](float) { (new Probe("pooled"))->autorelease(); });
  d->requestMemoryWarning();
  d->requestCleanup(0x2000);
  d->mainLoop();
  std::vector<std::string> want = {"scheduler",      "after-update",  "update 16",
                                   "memory warning", "delete pooled", "cleanup 8192"};
  EXPECT_EQ(g_trace, want);
  EXPECT_EQ(d->getCleanupRequest(), 0u);
  EXPECT_FALSE(d->isMemoryWarningPending());
}

TEST_F(DirectorTest, RestartHookRunsInPlaceOfDrawingOnce) {
  Director* d = Director::getInstance();
  Scene* s = Scene::create();
  d->runWithScene(s);
  d->setRestartHook([] { g_trace.push_back("restart"); });
  d->setRestartRequested(true);
  d->mainLoop();
  EXPECT_EQ(g_trace, std::vector<std::string>{"restart"});
  EXPECT_EQ(d->getRunningScene(), nullptr);  // no drawing, so no scene switch yet
  d->mainLoop();
  EXPECT_EQ(d->getRunningScene(), s);
  EXPECT_EQ(g_trace.size(), 1u);
}

TEST_F(DirectorTest, DeferredDeletionWaitsForFrameEndAndDeletesReleasesDuringThePass) {
  Director* d = Director::getInstance();
  // Holder releases its inner object when deleted: that release happens
  // inside the deferred pass and must delete at once.
  struct Holder : Probe {
    Probe* inner;
    Holder() : Probe("holder"), inner(new Probe("inner")) {}
    ~Holder() override { inner->release(); }
  };
  auto* h = new Holder();
  h->release();
  EXPECT_TRUE(g_trace.empty());
  EXPECT_EQ(h->pendingDelete, 1);
  EXPECT_EQ(d->getDeferredDeleteCount(), 1u);
  d->mainLoop();
  // inner goes inside holder's destructor body, before holder's base records it.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"delete inner", "delete holder"}));
  EXPECT_EQ(d->getDeferredDeleteCount(), 0u);
}

TEST_F(DirectorTest, BrokenRefHookRunsWhenDeletionIsDeferred) {
  static Ref* seen = nullptr;
  static void* seenWrapper = nullptr;
  Ref::setBrokenRefHook([](Ref* r, void* w) {
    seen = r;
    seenWrapper = w;
    return false;
  });
  int wrapper = 0;
  auto* p = new Probe("linked");
  p->setPyObjectRaw(&wrapper);
  p->release();
  EXPECT_EQ(seen, p);  // at once, not at frame end
  EXPECT_EQ(seenWrapper, &wrapper);
  EXPECT_EQ(p->getPyObjectRaw(), nullptr);
  Ref::setBrokenRefHook(nullptr);
  Director::getInstance()->purgeDeferredDeletes();
}

TEST_F(DirectorTest, ObjectRetainedAgainBeforeFrameEndSurvives) {
  Director* d = Director::getInstance();
  auto* p = new Probe("revived");
  p->release();
  p->retain();
  d->purgeDeferredDeletes();
  EXPECT_TRUE(g_trace.empty());
  EXPECT_EQ(p->pendingDelete, 0);
  p->release();
  p->retain();
  p->release();  // listed once only, however often it hits 0
  d->purgeDeferredDeletes();
  EXPECT_EQ(g_trace, std::vector<std::string>{"delete revived"});
}

TEST_F(DirectorTest, WithoutDirectorReleaseDeletesAtOnce) {
  Director::destroyInstance();
  (new Probe("direct"))->release();
  EXPECT_EQ(g_trace, std::vector<std::string>{"delete direct"});
}

TEST_F(DirectorTest, IdsAreUniqueAndIncreasing) {
  Probe a("a"), b("b");
  EXPECT_GT(a.getID(), 0u);
  EXPECT_EQ(b.getID(), a.getID() + 1);
}

}  // namespace
