// Node: tree, draw order, transforms, cascade, running state and its script
// events, detaching, and operations on removed nodes.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/actions/ActionInterval.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// A script engine that records the node events it gets, by node tag.
struct RecordingEngine : ScriptEngineProtocol {
  std::vector<std::string> events;
  bool withRunning = false;  // "+" / "-": whether the node runs when it hears
  int getScriptType() override { return kScriptTypePython; }
  int sendEvent(ScriptEvent& e) override {
    if (e.type != kNodeEvent) return 0;
    auto* d = static_cast<BasicScriptData*>(e.data);
    static const char* names[] = {"enter", "exit", "enterDone", "exitStart", "cleanup"};
    auto* node = static_cast<Node*>(d->nativeObject);
    events.push_back(std::string(names[*static_cast<int*>(d->value)]) + " " +
                     std::to_string(node->getTag()));
    if (withRunning) events.back() += node->isRunning() ? "+" : "-";
    return 0;
  }
};

struct NodeTest : ::testing::Test {
  void SetUp() override { Director::getInstance()->setFixedDeltaTime(0.1f); }
  void TearDown() override {
    ScriptEngineManager::removeScriptEngine();
    Director::destroyInstance();
  }
  Scene* runScene() {
    Scene* s = Scene::create();
    Director::getInstance()->runWithScene(s);
    Director::getInstance()->mainLoop();
    return s;
  }
};

TEST_F(NodeTest, ChildrenSortByLocalZThenArrival) {
  Node* p = Node::create();
  Node *a = Node::create(), *b = Node::create(), *c = Node::create();
  p->addChild(a, 1, 10);
  p->addChild(b, -1, 11);
  p->addChild(c, 1, 12);
  p->sortAllChildren();
  ASSERT_EQ(p->getChildren(), (std::vector<Node*>{b, a, c}));
  p->reorderChild(a, 1);  // re-applying a z moves it after its equals
  p->sortAllChildren();
  EXPECT_EQ(p->getChildren(), (std::vector<Node*>{b, c, a}));
  EXPECT_EQ(p->getChildByTag(11), b);
  EXPECT_EQ(p->getChildByTag(99), nullptr);
  b->resetLocalZOrder(5);
  p->sortAllChildren();
  EXPECT_EQ(p->getChildren().back(), b);
}

TEST_F(NodeTest, AddingAnAttachedOrNullChildIsIgnored) {
  Node *p = Node::create(), *q = Node::create(), *c = Node::create();
  p->addChild(c);
  q->addChild(c);
  p->addChild(nullptr);
  p->addChild(p);
  EXPECT_EQ(c->getParent(), p);
  EXPECT_EQ(q->getChildrenCount(), 0u);
  EXPECT_EQ(p->getChildrenCount(), 1u);
}

// A node added under one of its own descendants would hold itself: refused
// with a log line, running or not, and the tree stays as it was.
TEST_F(NodeTest, AddingAnAncestorIsRefused) {
  std::vector<std::string> lines;
  setLogSink([&](LogLevel, const std::string& m) { lines.push_back(m); });
  Scene* s = runScene();
  Node *layer = Node::create(), *inner = Node::create(), *loose = Node::create();
  s->addChild(layer);
  layer->addChild(inner);
  inner->addChild(s);  // the running scene under its own grandchild
  layer->addChild(s, 0, "scene");
  Node* top = Node::create();
  top->addChild(loose);
  loose->addChild(top);  // and a tree nothing runs
  setLogSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>(
                       3,
                       "Engine: addChild of an ancestor (the tree would hold itself) child "
                       "ignored")));
  EXPECT_EQ(s->getParent(), nullptr);
  EXPECT_EQ(inner->getChildrenCount(), 0u);
  EXPECT_EQ(layer->getChildrenCount(), 1u);
  EXPECT_EQ(top->getParent(), nullptr);
  EXPECT_TRUE(s->isRunning());
  EXPECT_TRUE(inner->isRunning());
  // A node with children of its own may still go anywhere else.
  Node* branch = Node::create();
  branch->addChild(Node::create());
  inner->addChild(branch);
  EXPECT_EQ(branch->getParent(), inner);
}

// The walks run without recursion yet keep a recursive walk's order: the
// enter event before the children's, running only after them; exits from
// the leaves up.
TEST_F(NodeTest, WalksKeepTheirOrder) {
  RecordingEngine engine;
  engine.withRunning = true;
  ScriptEngineManager::setScriptEngine(&engine);
  Scene* s = runScene();
  engine.events.clear();
  Node* n[6];
  for (int i = 1; i <= 5; ++i) {
    n[i] = Node::create();
    n[i]->setTag(i);
  }
  n[1]->addChild(n[2]);
  n[1]->addChild(n[3]);
  n[2]->addChild(n[4]);
  n[2]->addChild(n[5]);
  s->addChild(n[1]);
  s->removeChild(n[1], true);
  ScriptEngineManager::removeScriptEngine();
  EXPECT_EQ(engine.events,
            (std::vector<std::string>{
                "enter 1-",     "enter 2-",     "enter 4-",     "enter 5-",     "enter 3-",
                "enterDone 1+", "enterDone 2+", "enterDone 4+", "enterDone 5+", "enterDone 3+",
                "exitStart 4+", "exitStart 5+", "exitStart 2+", "exitStart 3+", "exitStart 1+",
                "exit 4-",      "exit 5-",      "exit 2-",      "exit 3-",      "exit 1-",
                "cleanup 1-",   "cleanup 2-",   "cleanup 4-",   "cleanup 5-",   "cleanup 3-"}));
}

// Runs fn on a thread whose stack is `bytes` big: a walk that recursed once
// per level would overflow it long before the end of the chain.
void OnSmallStack(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto body = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A chain of 100,000 nested nodes entered, left, cleaned up, detached, given
// a global z and a camera mask, and deleted, all on a 256 KiB stack.
TEST_F(NodeTest, DeepChainsNeedNoDeepStack) {
  constexpr int kDepth = 100000;
  Scene* s = runScene();
  Node* root = Node::create();
  root->retain();
  Node* tip = root;
  for (int i = 1; i < kDepth; ++i) {
    Node* n = Node::create();
    tip->addChild(n);
    tip = n;
  }
  tip->retain();
  AutoreleasePool::current().clear();
  const int before = Node::getRunningNodeCount();
  OnSmallStack(256 * 1024, [&] {
    s->addChild(root);
    EXPECT_TRUE(tip->isRunning());
    EXPECT_EQ(Node::getRunningNodeCount(), before + kDepth);
    root->setGlobalZRecursive(3);
    root->setCameraMask(4);
    s->removeChild(root, true);
    EXPECT_FALSE(tip->isRunning());
    EXPECT_EQ(Node::getRunningNodeCount(), before);
    s->addChild(root);
    s->detachChildWithCleanup(root);
    EXPECT_TRUE(tip->isDetached());
    EXPECT_EQ(Node::getRunningNodeCount(), before);
  });
  EXPECT_EQ(tip->getGlobalZOrder(), 3);
  EXPECT_EQ(tip->getCameraMask(), 4);
  tip->release();
  // Deleted straight away, with no director to defer it: the chain goes
  // link by link without a frame per level.
  Director::destroyInstance();
  OnSmallStack(256 * 1024, [&] { root->release(); });
}

// The position hook hears changes only: setting the same position again
// calls nothing, so two nodes placing each other come to rest.
TEST_F(NodeTest, PositionHookHearsOnlyChanges) {
  Node *a = Node::create(), *b = Node::create();
  int calls = 0;
  a->setPositionChangedHook([&](Node* moved) {
    ++calls;
    b->setPosition(moved->getPosition());
  });
  b->setPositionChangedHook([&](Node* moved) { a->setPosition(moved->getPosition()); });
  a->setPosition(3, 4);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(b->getPosition(), Vec2(3, 4));
  a->setPosition(3, 4);
  EXPECT_EQ(calls, 1);
  b->setPosition(1, 1);  // b moves a, a moves b to where it is: rest
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(a->getPosition(), Vec2(1, 1));
}

TEST_F(NodeTest, GlobalZRecursiveReachesEveryDescendant) {
  Node *a = Node::create(), *b = Node::create(), *c = Node::create();
  a->addChild(b);
  b->addChild(c);
  a->setGlobalZRecursive(2.5f);
  EXPECT_EQ(a->getGlobalZOrder(), 2.5f);
  EXPECT_EQ(b->getGlobalZOrder(), 2.5f);
  EXPECT_EQ(c->getGlobalZOrder(), 2.5f);
}

TEST_F(NodeTest, TransformsAndSpaceConversions) {
  Node *parent = Node::create(), *child = Node::create();
  parent->addChild(child);
  parent->setPosition(100, 50);
  parent->setScale(2);
  child->setContentSize(Size(10, 20));
  child->setAnchorPoint(Vec2(0.5f, 0.5f));
  child->setPosition(10, 10);
  // The child's centre (anchor) sits at parent (10,10) -> world (120, 70).
  EXPECT_TRUE(child->convertToWorldSpaceAR(Vec2()).equals(Vec2(120, 70)));
  EXPECT_TRUE(child->convertToWorldSpace(Vec2()).equals(Vec2(110, 50)));
  EXPECT_TRUE(child->convertToNodeSpace(Vec2(120, 70)).equals(Vec2(5, 10)));
  EXPECT_TRUE(child->convertToNodeSpaceAR(Vec2(120, 70)).equals(Vec2()));
  Rect bb = child->getBoundingBox();
  EXPECT_TRUE(bb.origin.equals(Vec2(5, 0)));
  EXPECT_FLOAT_EQ(bb.size.width, 10);
  // 2D rotation is clockwise: +90 turns the x axis to -y.
  child->setAnchorPoint(Vec2());
  child->setPosition(0, 0);
  child->setRotation(90);
  EXPECT_TRUE(child->convertToWorldSpace(Vec2(1, 0)).equals(Vec2(100, 48), 1e-4f));
  // Ignoring the anchor: position is the lower-left corner.
  child->setRotation(0);
  child->setAnchorPoint(Vec2(0.5f, 0.5f));
  child->setIgnoreAnchorPointForPosition(true);
  EXPECT_TRUE(child->convertToWorldSpace(Vec2()).equals(Vec2(100, 50)));
  // 3D: position z and the round trip.
  child->setPositionZ(7);
  Vec3 w = child->convertToWorldSpace3D(Vec3(1, 2, 3));
  EXPECT_TRUE(child->convertToNodeSpace3D(w).equals(Vec3(1, 2, 3), 1e-4f));
  // Skew x: x' = x + tan(45) * y.
  Node* k = Node::create();
  k->setSkewX(45);
  EXPECT_TRUE(k->convertToWorldSpace(Vec2(0, 10)).equals(Vec2(10, 10), 1e-4f));
}

TEST_F(NodeTest, CascadeOpacityAndColorReachChildrenOnlyWhenOn) {
  Node *p = Node::create(), *c = Node::create();
  p->addChild(c);
  c->setOpacity(200);
  p->setOpacity(128);
  EXPECT_EQ(c->getDisplayedOpacity(), 200);
  p->setCascadeOpacityEnabled(true);
  EXPECT_EQ(c->getDisplayedOpacity(), 200 * 128 / 255);
  p->setCascadeColorEnabled(true);
  p->setColor(Color3B(255, 0, 128));
  c->setColor(Color3B(255, 255, 255));
  EXPECT_EQ(c->getDisplayedColor(), Color3B(255, 0, 128));
  p->setCascadeOpacityEnabled(false);
  EXPECT_EQ(c->getDisplayedOpacity(), 200);
}

TEST_F(NodeTest, CameraMaskAppliesToDescendants) {
  Node *p = Node::create(), *c = Node::create();
  p->addChild(c);
  EXPECT_EQ(p->getCameraMask(), 1);
  p->setCameraMask(4);
  EXPECT_EQ(c->getCameraMask(), 4);
  p->setCameraMask(2, false);
  EXPECT_EQ(c->getCameraMask(), 4);
}

TEST_F(NodeTest, LifecycleSendsNodeEventsToTheScriptEngine) {
  RecordingEngine engine;
  ScriptEngineManager::setScriptEngine(&engine);
  Scene* s = runScene();
  engine.events.clear();
  Node* n = Node::create();  // created while the engine is installed
  n->setTag(7);
  s->addChild(n);
  EXPECT_TRUE(n->isRunning());
  s->removeChild(n, true);
  EXPECT_EQ(engine.events, (std::vector<std::string>{"enter 7", "enterDone 7", "exitStart 7",
                                                     "exit 7", "cleanup 7"}));
  ScriptEngineManager::removeScriptEngine();
  Node* plain = Node::create();  // no engine at construction: no events ever
  ScriptEngineManager::setScriptEngine(&engine);
  engine.events.clear();
  s->addChild(plain);
  EXPECT_TRUE(engine.events.empty());
}

TEST_F(NodeTest, TimersAndActionsArePausedWhileNotRunning) {
  Scene* s = runScene();
  Node* n = Node::create();
  n->retain();  // outlives the frame's pool drain while off stage
  int ticks = 0;
  n->schedule([&](float) { ++ticks; }, 0, "t");
  n->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
  Director::getInstance()->mainLoop();
  EXPECT_EQ(ticks, 0);
  s->addChild(n);
  Director::getInstance()->mainLoop();
  Director::getInstance()->mainLoop();
  EXPECT_EQ(ticks, 2);
  EXPECT_GT(n->getPosition().x, 0);
  n->release();
}

TEST_F(NodeTest, DetachStopsSubtreeWithoutExitCallbacksAndMarksDetached) {
  RecordingEngine engine;
  ScriptEngineManager::setScriptEngine(&engine);
  Scene* s = runScene();
  Node *n = Node::create(), *c = Node::create();
  n->setTag(1);
  c->setTag(2);
  n->addChild(c);
  s->addChild(n);
  int ticks = 0;
  c->schedule([&](float) { ++ticks; }, 0, "t");
  c->runAction(MoveBy::create(5.0f, Vec2(10, 0)));
  c->setTouchEnabled(true);
  int running = Node::getRunningNodeCount();
  engine.events.clear();
  n->retain();
  s->detachChildWithCleanup(n);
  EXPECT_TRUE(engine.events.empty());  // no exit or cleanup events
  EXPECT_EQ(n->getParent(), nullptr);
  EXPECT_TRUE(n->isDetached());
  EXPECT_TRUE(c->isDetached());
  EXPECT_FALSE(c->isRunning());
  EXPECT_EQ(Node::getRunningNodeCount(), running - 2);
  EXPECT_EQ(c->getNumberOfRunningActions(), 0u);
  EXPECT_FALSE(c->isScheduled("t"));
  Director::getInstance()->mainLoop();
  EXPECT_EQ(ticks, 0);
  // A node that is not our child: nothing.
  s->detachChildWithCleanup(c);
  EXPECT_EQ(c->getParent(), n);
  // onExitAndCleanup does the same work without the mark.
  Node* m = Node::create();
  s->addChild(m);
  m->onExitAndCleanup();
  EXPECT_FALSE(m->isRunning());
  EXPECT_FALSE(m->isDetached());
  n->release();
}

TEST_F(NodeTest, OperationsOnARemovedNodeAreHarmless) {
  Scene* s = runScene();
  Node* n = Node::create();
  n->retain();
  s->addChild(n);
  s->removeChild(n, true);
  s->removeChild(n, true);  // not ours any more
  n->removeFromParent();
  n->stopAllActions();
  n->unscheduleAllCallbacks();
  n->runAction(MoveBy::create(0.1f, Vec2(1, 1)));
  n->setTouchEnabled(true);
  n->setTouchMode(Node::TOUCH_ONE_BY_ONE);
  n->setTouchEnabled(false);
  n->onDetachCleanup();
  n->setPosition(3, 4);
  Director::getInstance()->mainLoop();
  EXPECT_EQ(n->getParent(), nullptr);
  EXPECT_TRUE(n->getPosition().equals(Vec2(3, 4)));  // paused: the action did not run
  n->release();
  Director::getInstance()->mainLoop();
}

TEST_F(NodeTest, RemovedNodeIsDeletedAtFrameEnd) {
  Scene* s = runScene();
  Node* n = Node::create();
  s->addChild(n);
  Director::getInstance()->mainLoop();  // the pool's reference is gone
  EXPECT_EQ(n->getReferenceCount(), 1u);
  s->removeChild(n, true);
  EXPECT_EQ(n->pendingDelete, 1);
  EXPECT_EQ(Director::getInstance()->getDeferredDeleteCount(), 1u);
  Director::getInstance()->mainLoop();
  EXPECT_EQ(Director::getInstance()->getDeferredDeleteCount(), 0u);
}

// Removal finds each child where it sits, whatever order the children go in
// and however the list was re-sorted or thinned before.
TEST_F(NodeTest, RemovalInAnyOrderKeepsTheOthersInOrder) {
  enum class Order { BackToFront, FrontToBack, Alternating, AfterResort, FromTheMiddle };
  for (Order order : {Order::BackToFront, Order::FrontToBack, Order::Alternating,
                      Order::AfterResort, Order::FromTheMiddle}) {
    SCOPED_TRACE(static_cast<int>(order));
    Node* p = Node::create();
    std::vector<Node*> kids;
    for (int i = 0; i < 9; ++i) {
      kids.push_back(Node::create());
      p->addChild(kids.back(), 0, i);
    }
    if (order == Order::AfterResort) {
      // Odd tags go behind: the sort moves every child to a new place.
      for (Node* k : kids) p->reorderChild(k, k->getTag() % 2 ? -1 : 1);
      p->sortAllChildren();
    }
    std::vector<Node*> left = p->getChildren();
    std::vector<Node*> sequence;
    switch (order) {
      case Order::BackToFront:
        sequence.assign(kids.rbegin(), kids.rend());
        break;
      case Order::FrontToBack:
      case Order::AfterResort:
        sequence = kids;
        break;
      case Order::Alternating:
        for (size_t i = 0, j = kids.size() - 1; i <= j; ++i, --j) {
          sequence.push_back(kids[i]);
          if (i != j) sequence.push_back(kids[j]);
        }
        break;
      case Order::FromTheMiddle:
        for (size_t i : {4, 3, 5, 2, 6, 1, 7, 0, 8}) sequence.push_back(kids[i]);
        break;
    }
    for (size_t step = 0; step < sequence.size(); ++step) {
      Node* k = sequence[step];
      if (step % 2)
        p->detachChildWithCleanup(k);
      else
        p->removeChild(k, true);
      EXPECT_EQ(k->getParent(), nullptr);
      left.erase(std::find(left.begin(), left.end(), k));
      ASSERT_EQ(p->getChildren(), left);
      p->removeChild(k, true);  // not ours any more: nothing
      ASSERT_EQ(p->getChildren(), left);
      if (step == 3) {
        // A newcomer in between: found at the end, where it went.
        Node* late = Node::create();
        p->addChild(late, 0, 100);
        left.push_back(late);
        p->removeChild(late, true);
        left.pop_back();
        ASSERT_EQ(p->getChildren(), left);
      }
    }
    EXPECT_EQ(p->getChildrenCount(), 0u);
  }
}

// A child whose exit callback removes a sibling: both go, the rest stay in order.
TEST_F(NodeTest, RemovalSurvivesCallbacksThatRemoveSiblings) {
  struct Leaving : Node {
    Node* sibling = nullptr;
    void onExit() override {
      Node::onExit();
      if (sibling && sibling->getParent()) sibling->removeFromParent();
    }
  };
  Scene* s = runScene();
  std::vector<Node*> kids;
  for (int i = 0; i < 6; ++i) {
    Node* k = i == 3 ? new Leaving() : Node::create();
    if (i == 3) k->autorelease();
    kids.push_back(k);
    s->addChild(k);
  }
  static_cast<Leaving*>(kids[3])->sibling = kids[1];
  s->removeChild(kids[3], true);
  EXPECT_EQ(s->getChildren(), (std::vector<Node*>{kids[0], kids[2], kids[4], kids[5]}));
  static_cast<Leaving*>(kids[3])->sibling = nullptr;
  s->removeAllChildren();
  EXPECT_EQ(s->getChildrenCount(), 0u);
}

TEST_F(NodeTest, LayerGradientZeroDirectionPointsDown) {
  LayerGradient* g =
      LayerGradient::create(Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255), Vec2(0, 0));
  EXPECT_TRUE(g->getVector().equals(Vec2(0, -1)));
  LayerColor* c = LayerColor::create(Color4B(1, 2, 3, 4), -1, 50);
  EXPECT_EQ(c->getContentSize(), Size(Director::getInstance()->getWinSize().width, 50));
  EXPECT_EQ(c->getOpacity(), 4);
  EXPECT_EQ(LayerColor::create(Color4B(), 0, 10)->getContentSize(),
            Size(0, 10));  // only negative means "window"
}

}  // namespace
