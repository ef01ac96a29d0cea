// One expected picture, two ways of drawing it: the screenshot `rpgcore run`
// writes for a script game, and the same scene drawn natively here and read
// back by the tests' helper. Both go through the one capture path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/scene/Layer.h"
#include "src/widgets/ScissorNode.h"
#include "tests/support/RunCommand.h"
#include "tests/unit/widgets/WidgetsGL.h"

using namespace engine;
using rpgcore::ScissorNode;

namespace widgets_test {
namespace {

constexpr const char* kGolden = "tests/unit/widgets/golden/nested_scissors.png";

using GoldenTest = WidgetsGL;

TEST_F(GoldenTest, NativeSceneAndTheScreenshotOfARunMatchOneExpectedPicture) {
  // The scene of games/nested_scissors/main.py.
  scene_->addChild(LayerColor::create(Color4B(20, 40, 60, 255), 64, 64));
  ScissorNode* outer = ScissorNode::create(Size(40, 40));
  outer->setPosition(4, 4);
  outer->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 64, 64));
  ScissorNode* inner = ScissorNode::create(Size(30, 30));
  inner->setPosition(20, 20);
  inner->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 64, 64));
  outer->addChild(inner);
  scene_->addChild(outer);
  LayerColor* corner = LayerColor::create(Color4B(255, 255, 0, 255), 8, 8);
  corner->setPosition(52, 52);
  scene_->addChild(corner);
  Image native = frame();
  EXPECT_TRUE(testsupport::matchesGolden(native, kGolden));

  namespace fs = std::filesystem;
  fs::path work = fs::path(::testing::TempDir()) / ("golden_run_" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  std::string game = std::string(RPGCORE_SOURCE_DIR) + "/tests/unit/widgets/games/nested_scissors";
  auto packed =
      testsupport::runRpgcore("pack scripts " + (work / "Script.pkg").string() + " " + game);
  ASSERT_EQ(packed.status, 0) << packed.out;
  std::string shotPath = (work / "shot.png").string();
  auto ran = testsupport::runRpgcore(
      "run --headless --strict --frames 3 --fixed-dt 0.016 "
      "--size 64x64 --screenshot " +
      shotPath + " " + work.string());
  ASSERT_EQ(ran.status, 0) << ran.out;
  Image fromRun = testsupport::readPicture(shotPath);
  ASSERT_FALSE(fromRun.isEmpty()) << ran.out;
  EXPECT_TRUE(testsupport::samePicture(fromRun, native, 0));
  EXPECT_TRUE(testsupport::matchesGolden(fromRun, kGolden));
  fs::remove_all(work);
}

}  // namespace
}  // namespace widgets_test
