// The action manager's lanes: a running action stepped by the manager makes
// exactly the node changes its objects make when stepped by themselves, for
// a table of action trees under a table of frame-time sequences; and lanes
// survive what scripts do to running actions (clone, reverse, stop, replace,
// remove the node, pause, a position hook starting actions).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

struct LaneTest : ::testing::Test {
  Scene* scene = nullptr;
  void SetUp() override {
    Director* d = Director::getInstance();
    d->setFixedDeltaTime(0.25f);
    scene = Scene::create();
    d->runWithScene(scene);
    d->mainLoop();
  }
  void TearDown() override { Director::destroyInstance(); }
  Node* freshNode() {
    Node* n = Node::create();
    n->setPosition(3, -2);
    scene->addChild(n);
    return n;
  }
  ActionManager* manager() { return Director::getInstance()->getActionManager(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) Director::getInstance()->mainLoop();
  }
};

// Every property an action may change, bit for bit (NaN equal to itself).
std::vector<uint32_t> stateOf(const Node* n) {
  std::vector<float> f = {n->getPosition().x,     n->getPosition().y,     n->getPositionZ(),
                          n->getScaleX(),         n->getScaleY(),         n->getScaleZ(),
                          n->getRotation3D().x,   n->getRotation3D().y,   n->getRotation3D().z,
                          float(n->getOpacity()), float(n->getColor().r), float(n->getColor().g),
                          float(n->getColor().b)};
  std::vector<uint32_t> bits;
  for (float v : f) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

// ---- the same changes in a lane as by the objects ----------------------------

using C = ActionEase::Curve;

FiniteTimeAction* ease(C c, ActionInterval* inner, float p = 0) {
  return ActionEase::create(c, inner, p);
}

struct Tree {
  std::string name;
  bool lanes;  // whether the manager steps it in a lane at some point
  // The actions to run on one node, started in this order.
  std::function<std::vector<Action*>()> make;
};

std::vector<Tree> trees() {
  using V = std::vector<Action*>;
  std::vector<Tree> t = {
      {"move by", true, [] { return V{MoveBy::create(1, Vec2(8, -4))}; }},
      {"move to", true, [] { return V{MoveTo::create(0.75f, Vec2(10, 20))}; }},
      {"move to with z", false, [] { return V{MoveTo::create(1, Vec3(3, 4, 5))}; }},
      {"move along z", false, [] { return V{MoveBy::create(1, Vec3(0, 0, 6))}; }},
      {"fade to", true, [] { return V{FadeTo::create(1, 55)}; }},
      {"fade in", true, [] { return V{FadeTo::createFadeIn(0.5f)}; }},
      {"fade out", true, [] { return V{FadeTo::createFadeOut(0.3f)}; }},
      {"tint", true, [] { return V{TintTo::create(1, Color3B(55, 155, 5))}; }},
      {"scale to", true, [] { return V{ScaleTo::create(1, 3, 5)}; }},
      {"scale by", true, [] { return V{ScaleBy::create(0.7f, 2, 3, 4)}; }},
      {"rotate to", true, [] { return V{RotateTo::create(1, 90)}; }},
      {"rotate to 3D", true, [] { return V{RotateTo::create(1, Vec3(30, 60, 90))}; }},
      {"rotate by", true, [] { return V{RotateBy::create(0.6f, 45)}; }},
      {"rotate by 3D", true, [] { return V{RotateBy::create(0.6f, Vec3(10, -20, 30))}; }},
      {"delay", true, [] { return V{DelayTime::create(1)}; }},
      {"the benchmark's sequence", true,
       [] {
         return V{Sequence::create({MoveBy::create(0.5f, Vec2(4, 0)), FadeTo::create(0.25f, 9),
                                    ease(C::In, MoveBy::create(0.75f, Vec2(0, -3)), 2)})};
       }},
      {"sequence with a call between", true,
       [] {
         return V{Sequence::create({MoveBy::create(0.5f, Vec2(4, 0)), CallFunc::create([] {}),
                                    ScaleTo::create(0.5f, 2, 2)})};
       }},
      {"sequence of sequences", true,
       [] {
         return V{Sequence::create({Sequence::create({MoveBy::create(0.3f, Vec2(1, 0)),
                                                      MoveBy::create(0.3f, Vec2(0, 1))}),
                                    FadeTo::create(0.4f, 0)})};
       }},
      {"sequence with a part of no time", true,
       [] {
         return V{Sequence::create({DelayTime::create(0), MoveBy::create(0.5f, Vec2(2, 2)),
                                    DelayTime::create(0), RotateBy::create(0.5f, 30)})};
       }},
      {"sequence with a spawn", true,
       [] {
         return V{Sequence::create(
             {Spawn::create({MoveBy::create(0.5f, Vec2(2, 0)), FadeTo::create(0.25f, 0)}),
              TintTo::create(0.5f, Color3B(1, 2, 3))})};
       }},
      {"repeat forever", true,
       [] {
         return V{RepeatForever::create(Sequence::create(
             {MoveBy::create(0.5f, Vec2(5, 0)), MoveBy::create(0.35f, Vec2(-5, 1))}))};
       }},
      {"repeat forever eased", true,
       [] {
         return V{
             RepeatForever::create(ActionEase::create(C::InOut, RotateBy::create(0.4f, 90), 3))};
       }},
      {"repeat", false, [] { return V{Repeat::create(MoveBy::create(0.4f, Vec2(1, 1)), 3)}; }},
      {"spawn", false,
       [] {
         return V{Spawn::create({MoveBy::create(1, Vec2(2, 0)), FadeTo::create(0.5f, 0)})};
       }},
      {"speed", false, [] { return V{Speed::create(MoveBy::create(1, Vec2(10, 0)), 2)}; }},
      {"ease over a sequence", false,
       [] {
         return V{ease(
             C::InOut,
             Sequence::create({MoveBy::create(0.5f, Vec2(4, 0)), FadeTo::create(0.5f, 0)}), 2)};
       }},
      {"elastic over a fade", true, [] { return V{ease(C::ElasticOut, FadeTo::create(1, 0))}; }},
      {"elastic over a tint", true,
       [] { return V{ease(C::ElasticIn, TintTo::create(1, Color3B(0, 128, 255)), 0.2f)}; }},
      {"ease of a rate that is not a number", true,
       [] { return V{ease(C::In, MoveBy::create(1, Vec2(1, 1)), std::nanf(""))}; }},
      {"two moves and a rotation stacked", true,
       [] {
         return V{MoveBy::create(1, Vec2(8, 0)), ease(C::Out, MoveBy::create(0.6f, Vec2(0, 5)), 3),
                  RotateBy::create(0.9f, 50)};
       }},
  };
  // Every curve over a move.
  for (C c : {C::In, C::Out, C::InOut, C::ExponentialIn, C::ExponentialOut, C::ExponentialInOut,
              C::SineIn, C::SineOut, C::SineInOut, C::ElasticIn, C::ElasticOut, C::ElasticInOut})
    t.push_back({"curve " + std::to_string(int(c)) + " over a move", true,
                 [c] { return V{ease(c, MoveBy::create(0.8f, Vec2(6, -6)), 2.5f)}; }});
  return t;
}

struct Frames {
  const char* name;
  std::vector<float> dts;
};

std::vector<Frames> frameSequences() {
  std::vector<Frames> f;
  f.push_back({"sixtieths", std::vector<float>(200, 1.0f / 60)});
  f.push_back({"quarters", std::vector<float>(16, 0.25f)});  // lands on every part's end
  {
    // Just before and at each quarter second.
    std::vector<float> d = {0};
    float at = 0;
    for (int k = 1; k <= 12; ++k) {
      float edge = 0.25f * float(k);
      float before = std::nextafter(edge, 0.0f);
      d.push_back(before - at);
      d.push_back(edge - before);
      at = edge;
    }
    f.push_back({"at the edges", d});
  }
  {
    // Uneven frames, some of no time.
    std::vector<float> d;
    uint32_t x = 12345;
    for (int k = 0; k < 300; ++k) {
      x = x * 1103515245u + 12345u;
      d.push_back(k % 17 == 0 ? 0.0f : float(x >> 16 & 0x7fff) / 32768.0f * 0.05f);
    }
    f.push_back({"uneven", d});
  }
  {
    // A frame back in time and one that is not a number, among ordinary ones.
    std::vector<float> d(20, 1.0f / 60);
    d.push_back(-0.1f);
    d.push_back(std::numeric_limits<float>::quiet_NaN());
    d.insert(d.end(), 100, 1.0f / 60);
    f.push_back({"back and not a number", d});
  }
  f.push_back({"long frames", {0.01f, 0.3f, 0.9f, 0.05f, 1.7f, 0.2f, 3.1f, 0.4f, 0.4f}});
  return f;
}

TEST_F(LaneTest, ALaneMakesTheChangesTheObjectsMake) {
  for (const Tree& tree : trees()) {
    for (const Frames& frames : frameSequences()) {
      SCOPED_TRACE(tree.name + " / " + frames.name);
      // Node a runs the actions in a manager of its own; node b runs copies
      // of them stepped by hand as the manager steps objects: each in start
      // order, stopped once done.
      auto* m = new ActionManager();
      Node* a = freshNode();
      Node* b = freshNode();
      for (Action* act : tree.make()) m->addAction(act, a, false);
      std::vector<Action*> refs = tree.make();
      std::vector<bool> running(refs.size(), true);
      for (Action* r : refs) {
        r->retain();
        r->startWithTarget(b);
      }
      bool laned = false;
      for (size_t k = 0; k < frames.dts.size(); ++k) {
        float dt = frames.dts[k];
        m->update(dt);
        for (size_t j = 0; j < refs.size(); ++j) {
          if (!running[j]) continue;
          refs[j]->step(dt);
          if (refs[j]->isDone()) {
            refs[j]->stop();
            running[j] = false;
          }
        }
        laned = laned || m->getNumberOfActionsInLanes() > 0;
        ASSERT_EQ(stateOf(a), stateOf(b)) << "frame " << k;
        size_t stillRunning = size_t(std::count(running.begin(), running.end(), true));
        ASSERT_EQ(m->getNumberOfRunningActionsInTarget(a), stillRunning) << "frame " << k;
      }
      // The quarters and the edges leave too few frames inside a part to
      // tell; the others must have used lanes where the tree takes them.
      if (frames.dts.size() > 30) {
        EXPECT_EQ(laned, tree.lanes);
      }
      m->removeAllActions();
      m->release();
      for (size_t j = 0; j < refs.size(); ++j) {
        if (running[j]) refs[j]->stop();
        refs[j]->release();
      }
      a->removeFromParent();
      b->removeFromParent();
    }
  }
}

// ---- what scripts do to running actions ---------------------------------------

// Runs `make()` on a fresh node for `n` frames of the director; the node's state.
std::vector<uint32_t> freshRun(LaneTest& t, const std::function<Action*()>& make, int n) {
  Node* c = t.freshNode();
  c->runAction(make());
  t.frames(n);
  auto s = stateOf(c);
  c->removeFromParent();
  return s;
}

TEST_F(LaneTest, CloneAndReverseOfALaneActionAreFreshActions) {
  Director::getInstance()->setFixedDeltaTime(1.0f / 60);
  auto make = [] {
    return Sequence::create({MoveBy::create(0.5f, Vec2(4, 1)), FadeTo::createFadeOut(0.5f),
                             ease(C::In, RotateBy::create(0.5f, 40), 2)});
  };
  Node* a = freshNode();
  Action* running = a->runAction(make());
  frames(20);  // inside the first part, in a lane
  ASSERT_EQ(manager()->getNumberOfActionsInLanes(), 1u);
  Action* copy = running->clone();
  Action* back = running->reverse();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(back, nullptr);
  Node* b = freshNode();
  b->runAction(copy);
  Node* c = freshNode();
  c->runAction(back);
  frames(50);
  auto copied = stateOf(b), reversed = stateOf(c);
  EXPECT_EQ(copied, freshRun(
                        *this, [&] { return make(); }, 50));
  EXPECT_EQ(reversed, freshRun(
                          *this, [&] { return make()->reverse(); }, 50));
}

TEST_F(LaneTest, StoppingALaneGivesTheObjectsTheirStateAndTheyRunAgainFromTheStart) {
  Director::getInstance()->setFixedDeltaTime(1.0f / 60);
  struct Case {
    const char* name;
    std::function<ActionInterval*()> make;
  };
  const Case cases[] = {
      {"move", [] { return MoveBy::create(1, Vec2(6, 3)); }},
      {"sequence",
       [] {
         return Sequence::create({FadeTo::create(0.2f, 5), MoveBy::create(1, Vec2(6, 3))});
       }},
      {"repeat forever", [] { return RepeatForever::create(RotateBy::create(0.3f, 90)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node* a = freshNode();
    ActionInterval* act = c.make();
    act->retain();
    // The same action stepped by hand on another node, for its clock.
    ActionInterval* ref = c.make();
    ref->retain();
    Node* b = freshNode();
    ref->startWithTarget(b);
    a->runAction(act);
    frames(1);
    ref->step(1.0f / 60);
    for (int k = 0; k < 29; ++k) {
      frames(1);
      ref->step(1.0f / 60);
    }
    ASSERT_EQ(manager()->getNumberOfActionsInLanes(), 1u);
    a->stopAction(act);
    EXPECT_EQ(act->getTarget(), nullptr);
    EXPECT_EQ(stateOf(a), stateOf(b));
    if (!dynamic_cast<RepeatForever*>(act)) {
      EXPECT_EQ(act->getElapsed(), ref->getElapsed());  // the clock came back
    }
    auto stopped = stateOf(a);
    frames(10);
    EXPECT_EQ(stateOf(a), stopped);  // nothing steps it any more
    // Run again on a fresh node: as a fresh action.
    Node* again = freshNode();
    again->runAction(act);
    frames(40);
    auto rerun = stateOf(again);
    EXPECT_EQ(rerun, freshRun(*this, c.make, 40));
    ref->stop();
    ref->release();
    act->release();
  }
}

TEST_F(LaneTest, AScriptReplacingALaneActionMidRunStartsFromWhereTheNodeIs) {
  // Quarter-second frames: a move of (100, 0) over 1 s is replaced at 0.5 s
  // by one of (0, 100) over 1 s, from a call in another node's sequence.
  Node* n = freshNode();
  n->setPosition(0, 0);
  n->runAction(MoveBy::create(1, Vec2(100, 0)))->setTag(5);
  Node* caller = freshNode();
  caller->runAction(Sequence::create({DelayTime::create(0.5f), CallFunc::create([n] {
                                        n->stopActionByTag(5);
                                        n->runAction(MoveBy::create(1, Vec2(0, 100)));
                                      })}));
  frames(2);  // the start and 0.25 s
  EXPECT_GE(manager()->getNumberOfActionsInLanes(), 1u);
  frames(1);  // 0.5 s: the move is at 50, the call replaces it
  EXPECT_FLOAT_EQ(n->getPosition().x, 50);
  frames(5);
  EXPECT_FLOAT_EQ(n->getPosition().x, 50);
  EXPECT_FLOAT_EQ(n->getPosition().y, 100);
  EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(LaneTest, ANodeRemovedWhileItsLaneRunsIsNotTouchedAgain) {
  // Removed from outside a frame, and from a call that runs before and after
  // the node's slot in the same frame.
  Director::getInstance()->setFixedDeltaTime(1.0f / 60);
  Node* early = freshNode();
  Node* outside = freshNode();
  for (Node* n : {early, outside}) n->runAction(MoveBy::create(2, Vec2(10, 10)));
  Node* remover = freshNode();
  Node* late = nullptr;
  int calls = 0;
  remover->runAction(Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] {
                                         ++calls;
                                         early->removeFromParent();
                                         late->removeFromParent();
                                       })}));
  late = freshNode();  // its slot comes after the remover's
  late->runAction(MoveBy::create(2, Vec2(10, 10)));
  frames(10);
  EXPECT_EQ(manager()->getNumberOfActionsInLanes(), 4u);
  outside->removeFromParent();
  frames(40);  // the call runs in here
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(manager()->getNumberOfActionsInLanes(), 0u);
  frames(5);
}

TEST_F(LaneTest, APausedLaneResumesWhereItStopped) {
  Director::getInstance()->setFixedDeltaTime(1.0f / 60);
  auto make = [] {
    return Sequence::create({MoveBy::create(1, Vec2(5, 5)), FadeTo::create(1, 0)});
  };
  Node* a = freshNode();
  a->runAction(make());
  Node* b = freshNode();
  b->runAction(make());
  frames(30);
  a->pause();
  frames(25);
  a->resume();
  b->pause();
  frames(25);
  b->resume();
  frames(60);
  EXPECT_EQ(stateOf(a), stateOf(b));
}

TEST_F(LaneTest, APositionHookStartingActionsDuringALaneStepIsSafe) {
  // The hook's new actions grow the manager's slots while the lane steps
  // (checked under the sanitizers); the moves stay right.
  Director::getInstance()->setFixedDeltaTime(1.0f / 60);
  Node* n = freshNode();
  n->setPosition(0, 0);
  std::vector<Node*> others;
  for (int i = 0; i < 8; ++i) others.push_back(freshNode());
  int hooked = 0;
  n->runAction(MoveBy::create(1, Vec2(60, 0)));
  frames(5);  // in a lane now
  n->setPositionChangedHook([&](Node*) {
    if (hooked++ != 0) return;
    for (int i = 0; i < 2000; ++i)
      others[size_t(i) % others.size()]->runAction(DelayTime::create(5));
  });
  frames(60);  // the first step showed the start: 1 s after it
  EXPECT_GT(hooked, 1);
  EXPECT_FLOAT_EQ(n->getPosition().x, 60);
  n->setPositionChangedHook(nullptr);
}

}  // namespace
