// Touch dispatch: claim and swallow of one-by-one listeners in scene-graph
// order, all-at-once listeners with what is left, and node touch handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/base/ScriptSupport.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// A view without a GL surface: only the sizes and input paths are used.
struct NoGLView : GLView {
  bool isOpenGLReady() override { return false; }
  void swapBuffers() override {}
  void end() override {}
};

// Listeners append what they hear to trace, and touches enter through the view, so its coordinate
// conversion is exercised along with the dispatcher.
struct TouchTest : ::testing::Test {
  std::vector<std::string> trace;
  Scene* scene = nullptr;
  NoGLView* view = new NoGLView();

  void SetUp() override {
    view->setFrameSize(200, 100);
    // The frame is twice the design size both ways, so the scale is 2 and frame pixels are halved
    // into design points.
    view->setDesignResolutionSize(100, 50, ResolutionPolicy::SHOW_ALL);
    Director::getInstance()->setOpenGLView(view);
    scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    // Makes the queued scene the running one. Without this its nodes would be off stage and their
    // listeners skipped.
    Director::getInstance()->mainLoop();
  }
  void TearDown() override {
    view->release();
    // An engine installed by a test is a local that is gone by now, so it is unhooked before the
    // Director's teardown can send it node events.
    ScriptEngineManager::removeScriptEngine();
    Director::destroyInstance();
  }

  // A node at z with a one-by-one listener that claims when `claim`.
  Node* addClaimer(const std::string& name, int z, bool claim, bool swallow) {
    Node* n = Node::create();
    scene->addChild(n, z);
    auto* l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(swallow);
    // Name and claim are copied, since the callback outlives this function's arguments. Returning
    // false means that the listener hears no later phase of that touch.
    l->onTouchBegan = [this, name, claim](Touch*, Event*) {
      trace.push_back(name + " began");
      return claim;
    };
    l->onTouchMoved = [this, name](Touch*, Event*) { trace.push_back(name + " moved"); };
    l->onTouchEnded = [this, name](Touch*, Event*) { trace.push_back(name + " ended"); };
    // Tied to the node, so a higher z hears the touch earlier.
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, n);
    return n;
  }
  void addAllAtOnce(const std::string& name) {
    // Records just the began phase, so a later move or end leaves no entry from it.
    auto* l = EventListenerTouchAllAtOnce::create();
    l->onTouchesBegan = [this, name](const std::vector<Touch*>& t, Event*) {
      trace.push_back(name + " began x" + std::to_string(t.size()));
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(l, 1);
  }
  // Phase 0 begins, 1 moves and 2 ends a touch; other values do nothing. The id links the phases
  // of one finger, so a new touch in a test takes a new id.
  void touch(int phase, intptr_t id, float x, float y) {
    // The view takes parallel arrays of ids and coordinates; here each holds one touch.
    intptr_t ids[] = {id};
    float xs[] = {x}, ys[] = {y};
    if (phase == 0) view->handleTouchesBegin(1, ids, xs, ys);
    if (phase == 1) view->handleTouchesMove(1, ids, xs, ys);
    if (phase == 2) view->handleTouchesEnd(1, ids, xs, ys);
  }
};

TEST_F(TouchTest, TopMostNodeHearsFirstAndASwallowedTouchStopsThere) {
  addClaimer("bottom", 0, true, false);
  addClaimer("top", 5, true, true);
  addAllAtOnce("all");
  touch(0, 1, 10, 10);
  touch(1, 1, 12, 10);
  touch(2, 1, 12, 10);
  // The lower node would have claimed, and the all-at-once listener hears any touch that is left,
  // so their absence shows the swallow.
  EXPECT_EQ(trace, (std::vector<std::string>{"top began", "top moved", "top ended"}));
}

TEST_F(TouchTest, UnclaimedTouchFallsThroughToLowerAndAllAtOnceListeners) {
  addClaimer("bottom", 0, true, false);
  addClaimer("top", 5, false, true);  // swallows only what it claims
  addAllAtOnce("all");
  touch(0, 1, 10, 10);
  touch(1, 1, 12, 10);
  // The top node refuses and drops out. The bottom one claims without swallowing, so the touch
  // still reaches the all-at-once listener, and the move goes to the bottom node.
  EXPECT_EQ(trace, (std::vector<std::string>{"top began", "bottom began", "all began x1",
                                             "bottom moved"}));
}

TEST_F(TouchTest, ListenerOfANodeOffStageIsSkipped) {
  Node* n = addClaimer("gone", 3, true, true);
  // Removal gives up the scene's reference, so the test holds its own to keep the node, to which
  // the listener is tied, alive.
  n->retain();
  scene->removeChild(n, false);
  touch(0, 1, 10, 10);
  EXPECT_TRUE(trace.empty());
  n->release();
}

TEST_F(TouchTest, LocationIsInDesignPointsWithOriginBottomLeft) {
  Vec2 got, inView;
  Node* n = Node::create();
  scene->addChild(n);
  auto* l = EventListenerTouchOneByOne::create();
  l->onTouchBegan = [&](Touch* t, Event*) {
    got = t->getLocation();
    inView = t->getLocationInView();
    return true;
  };
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, n);
  touch(0, 1, 20, 10);  // frame pixels, 2x the design size
  // (20, 10) in frame pixels halves to (10, 5), measured from the top left.
  EXPECT_TRUE(inView.equals(Vec2(10, 5)));
  // The y axis is flipped within the design height: 50 - 5 = 45.
  EXPECT_TRUE(got.equals(Vec2(10, 45)));
}

// A script engine that claims touches when told to, recording what it gets.
struct TouchEngine : ScriptEngineProtocol {
  std::vector<std::string> got;
  int claim = 0;
  int getScriptType() override { return kScriptTypePython; }
  int sendEvent(ScriptEvent& e) override {
    // Indexed by the phase's value, so the order must match the enumerators of TouchPhase.
    static const char* phases[] = {"began", "moved", "ended", "cancelled"};
    if (e.type == kTouchEvent) {
      auto* d = static_cast<TouchScriptData*>(e.data);
      got.push_back(std::string("touch ") + phases[int(d->phase)]);
      // The claim is reported for the began phase; later phases return 0.
      return d->phase == TouchPhase::Began ? claim : 0;
    }
    if (e.type == kTouchesEvent) {
      auto* d = static_cast<TouchesScriptData*>(e.data);
      got.push_back(std::string("touches ") + phases[int(d->phase)] + " x" +
                    std::to_string(d->touches->size()));
    }
    return 0;
  }
};

TEST_F(TouchTest, ScriptNodeForwardsTouchesAndItsBeganResultClaims) {
  TouchEngine engine;
  // Installed before the node is created, so the node forwards its touches to the engine instead
  // of claiming them itself.
  ScriptEngineManager::setScriptEngine(&engine);
  Node* n = Node::create();
  scene->addChild(n);
  n->setTouchMode(Node::TOUCH_ONE_BY_ONE);
  n->setTouchEnabled(true);
  touch(0, 1, 10, 10);
  touch(1, 1, 11, 10);  // not claimed: no moved
  engine.claim = 1;
  // The claim is decided when a touch begins, so raising it now does not bring touch 1 back and
  // its end goes unheard.
  touch(2, 1, 11, 10);
  touch(0, 2, 10, 10);
  touch(1, 2, 11, 10);
  touch(2, 2, 11, 10);
  // The first entry is the refused touch 1; the other three are touch 2 from start to end.
  EXPECT_EQ(engine.got,
            (std::vector<std::string>{"touch began", "touch began", "touch moved", "touch ended"}));
  // Switching the mode re-creates the listener as all-at-once.
  engine.got.clear();
  n->setTouchMode(Node::TOUCH_ALL_AT_ONCE);
  touch(0, 3, 10, 10);
  EXPECT_EQ(engine.got, std::vector<std::string>{"touches began x1"});
  // Switching touch off must also end the all-at-once delivery set up by the mode change.
  n->setTouchEnabled(false);
  engine.got.clear();
  touch(0, 4, 10, 10);
  EXPECT_TRUE(engine.got.empty());
}

TEST_F(TouchTest, NonScriptNodeClaimsEverySingleTouchAndSwallowsIt) {
  // Claims whatever reaches it, so an empty trace can only mean that the touch was swallowed
  // above.
  Node* below = addClaimer("below", 0, true, false);
  (void)below;
  Node* n = Node::create();  // no script engine installed
  scene->addChild(n, 9);
  n->setTouchMode(Node::TOUCH_ONE_BY_ONE);
  n->setTouchEnabled(true);  // swallow is on by default
  touch(0, 1, 10, 10);
  EXPECT_TRUE(trace.empty());
  // The upper node still claims, but no longer keeps the touch from the nodes below.
  n->setSwallowsTouches(false);
  touch(0, 2, 10, 10);
  EXPECT_EQ(trace, std::vector<std::string>{"below began"});
}

TEST_F(TouchTest, ListenerRemovedDuringDispatchIsNotCalledAgain) {
  auto* d = Director::getInstance()->getEventDispatcher();
  Node* a = Node::create();
  scene->addChild(a, 2);
  auto* second = EventListenerTouchOneByOne::create();
  second->onTouchBegan = [this](Touch*, Event*) {
    trace.push_back("second");
    return false;
  };
  auto* first = EventListenerTouchOneByOne::create();
  first->onTouchBegan = [&, d](Touch*, Event*) {
    trace.push_back("first");
    // Runs during dispatch, when second is next in line for the same touch, so the dispatcher has
    // to notice the removal before calling it.
    d->removeEventListener(second);
    // Not claiming lets the touch go on, so second is left out because of its removal and not
    // because of a swallow.
    return false;
  };
  Node* b = Node::create();
  // The lower z puts second after first.
  scene->addChild(b, 1);
  d->addEventListenerWithSceneGraphPriority(first, a);
  d->addEventListenerWithSceneGraphPriority(second, b);
  touch(0, 1, 10, 10);
  EXPECT_EQ(trace, std::vector<std::string>{"first"});
}

TEST_F(TouchTest, CustomKeyAndScrollEvents) {
  auto* d = Director::getInstance()->getEventDispatcher();
  d->addCustomEventListener("ping", [this](EventCustom* e) {
    // The user data is an untyped pointer, so the sender must pass the address of an int that
    // lives until the dispatch returns.
    trace.push_back("ping " + std::to_string(*static_cast<int*>(e->getUserData())));
  });
  auto* k = EventListenerKeyboard::create();
  k->onKeyPressed = [this](EventKeyboard* e) {
    trace.push_back("key " + std::to_string(e->keyCode) + (e->ctrl ? " ctrl" : ""));
  };
  d->addEventListenerWithFixedPriority(k, 1);
  auto* m = EventListenerMouse::create();
  m->onMouseScroll = [this](EventMouse* e) {
    trace.push_back("scroll " + std::to_string(int(e->scrollY)));
  };
  d->addEventListenerWithFixedPriority(m, -1);
  int v = 3;
  d->dispatchCustomEvent("ping", &v);
  // Nobody listens for this name, so it adds nothing to the trace.
  d->dispatchCustomEvent("other", &v);
  view->handleKey(65, true, false, true);
  view->handleScroll(0, -2);
  // Entries follow the order of the calls; the listeners' priorities, 1 and -1, do not matter
  // across different kinds of event.
  EXPECT_EQ(trace, (std::vector<std::string>{"ping 3", "key 65 ctrl", "scroll -2"}));
  d->removeCustomEventListeners("ping");
  d->dispatchCustomEvent("ping", &v);
  // Still three entries: with the listener removed, the last dispatch is not heard.
  EXPECT_EQ(trace.size(), 3u);
}

}  // namespace
