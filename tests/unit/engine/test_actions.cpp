// Actions: timing of interval actions and combinators, call functions,
// stopping from inside a step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprite/Sprite.h"

using namespace engine;

namespace {

// Drives actions through the real director loop and checks what they do to a node. The fixture
// fixes the time step, runs a scene and one frame, then adds the node on which the tests start
// actions. A test calls frames and reads the node's properties or its count of running actions. An
// action's first step only shows its start, so n frames after runAction give (n - 1) * 0.25 s of
// progress. The director is a singleton, so TearDown destroys it to keep one test's actions and
// clock out of the next.
struct ActionTest : ::testing::Test {
  Node* node = nullptr;
  void SetUp() override {
    Director* d = Director::getInstance();
    d->setFixedDeltaTime(0.25f);  // binary-exact steps
    Scene* s = Scene::create();
    d->runWithScene(s);
    // This frame passes before any test starts an action, so it never counts in their frame sums.
    d->mainLoop();
    node = Node::create();
    s->addChild(node);
  }
  void TearDown() override { Director::destroyInstance(); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) Director::getInstance()->mainLoop();
  }
};

TEST_F(ActionTest, MoveToReachesTargetAfterDurationAndIsRemoved) {
  node->runAction(MoveTo::create(1.0f, Vec2(100, 0)));
  frames(1);  // the first step shows the start
  EXPECT_FLOAT_EQ(node->getPosition().x, 0);
  frames(2);
  EXPECT_FLOAT_EQ(node->getPosition().x, 50);
  // Five frames in all: the start plus four steps of 0.25 s make exactly 1 s, so the end is
  // reached without rounding.
  frames(2);
  EXPECT_FLOAT_EQ(node->getPosition().x, 100);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, SequenceRunsInOrderAndCallsFunctionOnce) {
  std::vector<std::string> trace;
  auto* seq = Sequence::create(
      {MoveBy::create(0.5f, Vec2(10, 0)), CallFunc::create([&] {
         // Reads the position at the moment of the call: "x=10" shows that the move had applied
         // its full distance before the sequence went on.
         trace.push_back("x=" + std::to_string(int(node->getPosition().x)));
       }),
       ScaleTo::create(0.5f, 2, 2), CallFunc::create([&] { trace.push_back("done"); })});
  node->runAction(seq);
  // 2.25 s for a sequence of 1 s; a call made twice would show up as an extra entry in the trace.
  frames(10);
  EXPECT_EQ(trace, (std::vector<std::string>{"x=10", "done"}));
  EXPECT_FLOAT_EQ(node->getScaleX(), 2);
}

TEST_F(ActionTest, SpawnRunsTogetherForTheLongestDuration) {
  node->runAction(Spawn::create({MoveBy::create(1.0f, Vec2(8, 0)), FadeTo::create(0.5f, 0)}));
  frames(3);  // start + 0.5 s
  EXPECT_EQ(node->getOpacity(), 0);
  // The fade is over at 0.5 s but the spawn is not: the move is half way, 8 * 0.5 = 4.
  EXPECT_FLOAT_EQ(node->getPosition().x, 4);
  frames(2);
  EXPECT_FLOAT_EQ(node->getPosition().x, 8);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RepeatCountsExactlyAndRepeatForeverNeverEnds) {
  int n = 0, m = 0;
  node->runAction(Repeat::create(
      Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] { ++n; })}), 3));
  node->runAction(RepeatForever::create(
      Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] { ++m; })})));
  frames(20);  // 5 s
  // The repeat is done after 3 * 0.5 = 1.5 s; the remaining frames would expose a fourth round.
  EXPECT_EQ(n, 3);
  // The 19 steps after the start make 4.75 s, which holds nine full rounds of 0.5 s. A lower bound
  // is enough here, as the point is that the rounds go on.
  EXPECT_GE(m, 9);
  EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
}

TEST_F(ActionTest, RotateToTakesTheShortWayAndRotateByStacks) {
  node->setRotation(350);
  node->runAction(RotateTo::create(0.5f, 10));
  frames(3);
  EXPECT_NEAR(node->getRotation(), 370, 1e-3);  // +20 to 370 (same as 10), not -340
  node->runAction(RotateBy::create(0.5f, 90));
  frames(3);
  // The angle is not wrapped to 0..360: the second action adds its 90 to the 370 left by the
  // first.
  EXPECT_NEAR(node->getRotation(), 460, 1e-3);
}

TEST_F(ActionTest, AnActionMayStopAllActionsOfItsTargetFromInsideAStep) {
  int after = 0;
  // Neither call takes time, so nothing but the stop keeps the second from following the first.
  // The sequence is removed while its own step is still on the stack.
  node->runAction(Sequence::create(
      {CallFunc::create([&] { node->stopAllActions(); }), CallFunc::create([&] { ++after; })}));
  node->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
  // Only 0.75 s of progress, less than the 1 s the move needs, so a count of zero must come from
  // the stop and not from the move ending.
  frames(4);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, TagsFindAndStopActionsAndNullInputIsRejected) {
  Action* a = node->runAction(DelayTime::create(5));
  a->setTag(7);
  EXPECT_EQ(node->getActionByTag(7), a);
  node->stopActionByTag(7);
  EXPECT_EQ(node->getActionByTag(7), nullptr);
  EXPECT_EQ(Sequence::create({nullptr}), nullptr);
  EXPECT_EQ(Repeat::create(nullptr, 2), nullptr);
  EXPECT_EQ(node->runAction(nullptr), nullptr);
}

TEST_F(ActionTest, ManyTargetsStopIndependentlyAndAnActionRunsOnOneTargetOnly) {
  std::vector<Node*> nodes;
  for (int i = 0; i < 50; ++i) {
    Node* n = Node::create();
    node->addChild(n);
    n->runAction(MoveBy::create(1.0f, Vec2(4, 0)));
    n->runAction(FadeTo::create(1.0f, 0));
    nodes.push_back(n);
  }
  // The start plus one step: each node has moved 4 * 0.25 = 1.
  frames(2);
  for (int i = 0; i < 50; i += 2) nodes[i]->stopAllActions();
  // Unlike a stop, a pause keeps both the move and the fade registered, hence the count of 2
  // below.
  nodes[1]->pause();
  // Brings the untouched nodes to 1.25 s, past the end of their 1 s actions.
  frames(4);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0) {
      EXPECT_FLOAT_EQ(nodes[i]->getPosition().x, 1);  // stopped after 0.25 s
      EXPECT_EQ(nodes[i]->getNumberOfRunningActions(), 0u);
    } else if (i == 1) {
      EXPECT_FLOAT_EQ(nodes[i]->getPosition().x, 1);  // paused
      EXPECT_EQ(nodes[i]->getNumberOfRunningActions(), 2u);
    } else {
      EXPECT_FLOAT_EQ(nodes[i]->getPosition().x, 4);
      EXPECT_EQ(nodes[i]->getNumberOfRunningActions(), 0u);
    }
  }
  // The same action object cannot run on two nodes at once.
  Action* shared = DelayTime::create(1);
  // Nodes 3 and 5 have finished their own actions, so the counts below reflect the shared one
  // alone. The second runAction leaves it with its first target.
  nodes[3]->runAction(shared);
  nodes[5]->runAction(shared);
  EXPECT_EQ(nodes[3]->getNumberOfRunningActions(), 1u);
  EXPECT_EQ(nodes[5]->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, SpeedScalesTime) {
  node->runAction(Speed::create(MoveBy::create(1.0f, Vec2(10, 0)), 2.0f));
  frames(3);  // start + 0.5 s at double speed
  EXPECT_FLOAT_EQ(node->getPosition().x, 10);
}

TEST_F(ActionTest, ReverseUndoesAndCloneRepeats) {
  node->setPosition(10, 10);
  auto* move = MoveBy::create(0.5f, Vec2(20, -4));
  // The cast is needed because reverse() returns a plain Action, while a sequence takes finite
  // actions.
  node->runAction(Sequence::create({move, static_cast<FiniteTimeAction*>(move->reverse())}));
  frames(6);
  EXPECT_TRUE(node->getPosition().equals(Vec2(10, 10), 1e-4f));
  auto* scale = ScaleBy::create(0.25f, 2, 4);
  node->runAction(Sequence::create({scale, static_cast<FiniteTimeAction*>(scale->reverse())}));
  frames(4);
  EXPECT_FLOAT_EQ(node->getScaleX(), 1);
  EXPECT_FLOAT_EQ(node->getScaleY(), 1);
  // "To" kinds have no reverse; a clone is a fresh action of the same kind.
  EXPECT_EQ(MoveTo::create(1, Vec2(1, 1))->reverse(), nullptr);
  EXPECT_EQ(FadeTo::create(1, 9)->reverse(), nullptr);
  // A fade made by createFadeIn does have a reverse, unlike the plain FadeTo above, although both
  // are of type FadeTo.
  auto* fadeInBack = dynamic_cast<FadeTo*>(FadeTo::createFadeIn(1)->reverse());
  ASSERT_NE(fadeInBack, nullptr);
  auto* seq = Sequence::create({MoveBy::create(0.25f, Vec2(1, 0)), DelayTime::create(0.25f)});
  auto* copy = dynamic_cast<Sequence*>(seq->clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, seq);
  EXPECT_FLOAT_EQ(copy->getDuration(), 0.5f);
  // Reversing a sequence with a "To" inside gives nothing.
  EXPECT_EQ(Sequence::create({MoveTo::create(1, Vec2()), DelayTime::create(1)})->reverse(),
            nullptr);
}

TEST_F(ActionTest, MoveToWithZSetsZAndItsEndCanChange) {
  // A z other than 0 lets the last check tell a move that writes z from one that leaves it alone.
  node->setPositionZ(5);
  auto* m = MoveTo::create(0.25f, Vec3(10, 20, 0));
  // Changed before the action starts, so the node must end at (30, 40, 0) and not at the end given
  // to create.
  m->setEndPos(Vec3(30, 40, 0));
  node->runAction(m);
  frames(3);
  EXPECT_TRUE(node->getPosition3D().equals(Vec3(30, 40, 0)));
}

TEST_F(ActionTest, EaseCurvesStartAtZeroEndAtOneAndElasticDefaultsItsPeriod) {
  using C = ActionEase::Curve;
  for (C c : {C::In, C::Out, C::InOut, C::ExponentialIn, C::ExponentialOut, C::ExponentialInOut,
              C::SineIn, C::SineOut, C::SineInOut, C::ElasticIn, C::ElasticOut, C::ElasticInOut}) {
    SCOPED_TRACE(int(c));
    EXPECT_NEAR(ActionEase::ease(c, 2, 0), 0, 1e-3);
    EXPECT_NEAR(ActionEase::ease(c, 2, 1), 1, 1e-3);
  }
  EXPECT_NEAR(ActionEase::ease(C::In, 2, 0.5f), 0.25f, 1e-5);
  // No parameter is passed, so the elastic curve falls back to a period of 0.3.
  EXPECT_FLOAT_EQ(ActionEase::create(C::ElasticIn, DelayTime::create(1))->getParameter(), 0.3f);
  EXPECT_EQ(ActionEase::create(C::In, nullptr, 2), nullptr);
  node->runAction(ActionEase::create(C::SineOut, MoveBy::create(0.5f, Vec2(8, 0))));
  frames(4);
  EXPECT_FLOAT_EQ(node->getPosition().x, 8);
}

TEST_F(ActionTest, BezierAndJumpsEndWhereTheySay) {
  node->runAction(BezierBy::create(0.5f, BezierConfig{Vec2(10, 0), Vec2(0, 20), Vec2(10, 20)}));
  frames(2);
  // At 0.25 of 0.5 s a cubic through these points has y = 0.375 * 20 + 0.375 * 20 = 15, well above
  // the bound.
  EXPECT_GT(node->getPosition().y, 5);  // half way: up on the curve
  frames(2);
  EXPECT_TRUE(node->getPosition().equals(Vec2(10, 0), 1e-4f));
  // Starts from the (10, 0) the curve left, so the offset of -10 ends at the origin, with y back
  // at 0 after both jumps.
  node->runAction(JumpBy::create(0.5f, Vec2(-10, 0), 30, 2));
  frames(4);
  EXPECT_TRUE(node->getPosition().equals(Vec2(0, 0), 1e-4f));
  node->runAction(BezierTo::create(0.25f, BezierConfig{Vec2(3, 4), Vec2(0, 0), Vec2(3, 4)}));
  frames(3);
  EXPECT_TRUE(node->getPosition().equals(Vec2(3, 4), 1e-4f));
}

TEST_F(ActionTest, FlipActionsFlipSpritesAndLeaveOtherNodesAlone) {
  Sprite* s = Sprite::create();
  node->addChild(s);
  s->runAction(FlipX::create(true));
  s->runAction(FlipY::create(true));
  node->runAction(FlipX::create(true));  // not a sprite: nothing
  frames(1);
  EXPECT_TRUE(s->isFlippedX());
  EXPECT_TRUE(s->isFlippedY());
  // The reverse of a flip to true sets false; it does not toggle the current state.
  s->runAction(static_cast<FiniteTimeAction*>(FlipX::create(true)->reverse()));
  frames(1);
  EXPECT_FALSE(s->isFlippedX());
}

}  // namespace

namespace {

// Many actions ending at different frames, removed by others and started
// from inside steps: every other action keeps running, and tags and counts
// stay right across the manager's compactions.
TEST_F(ActionTest, ActionsEndingStartingAndRemovedFromStepsKeepTheRestRunning) {
  constexpr int kNodes = 200;
  std::vector<Node*> nodes;
  for (int i = 0; i < kNodes; ++i) {
    Node* n = Node::create();
    node->addChild(n);
    nodes.push_back(n);
    // Ends after 1..8 frames of a quarter second.
    n->runAction(MoveBy::create(0.25f * float(1 + i % 8), Vec2(float(1 + i % 8), 0)));
    // Rises 1 unit a second, so a node's y later reads as the number of seconds this move ran.
    Action* long_ = n->runAction(MoveBy::create(100, Vec2(0, 100)));
    long_->setTag(1);
  }
  // Halfway, each even node's step stops its odd neighbour's long move and
  // starts a new tagged one on itself.
  for (int i = 0; i < kNodes; i += 2) {
    // Copied into the lambda by value, since these locals are gone by the time the call runs.
    Node* self = nodes[size_t(i)];
    Node* other = nodes[size_t(i + 1)];
    // These sequences start after all the moves. The odd nodes' y of 1 below relies on the long
    // move taking its step of that frame before the call stops it.
    self->runAction(Sequence::create({DelayTime::create(1), CallFunc::create([self, other] {
                                        other->stopActionByTag(1);
                                        self->runAction(DelayTime::create(50))->setTag(2);
                                      })}));
  }
  frames(12);  // the first shows the start, then 2.75 s
  for (int i = 0; i < kNodes; ++i) {
    SCOPED_TRACE(i);
    Node* n = nodes[size_t(i)];
    // For i = 9 the move is 2 units in 0.5 s. The longest takes 2 s, so all have ended by 2.75 s.
    EXPECT_FLOAT_EQ(n->getPosition().x, float(1 + i % 8));  // the short move ended in full
    if (i % 2 == 0) {
      EXPECT_NEAR(n->getPosition().y, 2.75f, 1e-3);
      EXPECT_NE(n->getActionByTag(1), nullptr);
      EXPECT_NE(n->getActionByTag(2), nullptr);
      // The long move and the new delay of 50 s remain; the short move and the sequence have
      // ended.
      EXPECT_EQ(n->getNumberOfRunningActions(), 2u);
    } else {
      EXPECT_NEAR(n->getPosition().y, 1.0f, 1e-3);  // stopped after 1 s
      EXPECT_EQ(n->getActionByTag(1), nullptr);
      EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    }
  }
  // Stopping every node's actions one by one leaves nothing behind.
  for (Node* n : nodes) n->stopAllActions();
  frames(1);
  for (Node* n : nodes) EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
  // The parent ran no action itself, and those of its children do not count towards it.
  EXPECT_EQ(Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(node),
            0u);
}

}  // namespace
