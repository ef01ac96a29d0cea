// Actions: timing of interval actions and combinators, call functions,
// stopping from inside a step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

struct ActionTest : ::testing::Test {
  Node* node = nullptr;
  void SetUp() override {
    Director* d = Director::getInstance();
    d->setFixedDeltaTime(0.25f);  // binary-exact steps
    Scene* s = Scene::create();
    d->runWithScene(s);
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
  frames(2);
  EXPECT_FLOAT_EQ(node->getPosition().x, 100);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, SequenceRunsInOrderAndCallsFunctionOnce) {
  std::vector<std::string> trace;
  auto* seq = Sequence::create({MoveBy::create(0.5f, Vec2(10, 0)),
                                CallFunc::create([&] { trace.push_back("x=" + std::to_string(int(node->getPosition().x))); }),
                                ScaleTo::create(0.5f, 2, 2), CallFunc::create([&] { trace.push_back("done"); })});
  node->runAction(seq);
  frames(10);
  EXPECT_EQ(trace, (std::vector<std::string>{"x=10", "done"}));
  EXPECT_FLOAT_EQ(node->getScaleX(), 2);
}

TEST_F(ActionTest, SpawnRunsTogetherForTheLongestDuration) {
  node->runAction(Spawn::create({MoveBy::create(1.0f, Vec2(8, 0)), FadeTo::create(0.5f, 0)}));
  frames(3);  // start + 0.5 s
  EXPECT_EQ(node->getOpacity(), 0);
  EXPECT_FLOAT_EQ(node->getPosition().x, 4);
  frames(2);
  EXPECT_FLOAT_EQ(node->getPosition().x, 8);
  EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RepeatCountsExactlyAndRepeatForeverNeverEnds) {
  int n = 0, m = 0;
  node->runAction(Repeat::create(Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] { ++n; })}), 3));
  node->runAction(RepeatForever::create(Sequence::create({DelayTime::create(0.5f), CallFunc::create([&] { ++m; })})));
  frames(20);  // 5 s
  EXPECT_EQ(n, 3);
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
  EXPECT_NEAR(node->getRotation(), 460, 1e-3);
}

TEST_F(ActionTest, AnActionMayStopAllActionsOfItsTargetFromInsideAStep) {
  int after = 0;
  node->runAction(Sequence::create({CallFunc::create([&] { node->stopAllActions(); }), CallFunc::create([&] { ++after; })}));
  node->runAction(MoveBy::create(1.0f, Vec2(10, 0)));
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

TEST_F(ActionTest, SpeedScalesTime) {
  node->runAction(Speed::create(MoveBy::create(1.0f, Vec2(10, 0)), 2.0f));
  frames(3);  // start + 0.5 s at double speed
  EXPECT_FLOAT_EQ(node->getPosition().x, 10);
}

}  // namespace
