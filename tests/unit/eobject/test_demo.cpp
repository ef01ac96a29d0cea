// The demo game, packed and run headless as `make demo` does: its scene of
// layers and timer-driven nodes shows up in the screenshot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/image/Image.h"
#include "tests/support/RunCommand.h"

namespace {

using testsupport::runRpgcore;

struct Rgb {
  int r, g, b;
};

Rgb pixelAt(const engine::Image& img, int x, int yFromTop) {
  const unsigned char* p = img.getData() + (static_cast<size_t>(yFromTop) * img.getWidth() + x) * 4;
  return {p[0], p[1], p[2]};
}

TEST(Demo, PackedDemoRunsHeadlessAndDrawsItsScene) {
  std::string dir = ::testing::TempDir() + "rpgcore_demo_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  auto pack =
      runRpgcore("pack scripts " + dir + "/Script.pkg " RPGCORE_SOURCE_DIR "/demo/game/src");
  ASSERT_EQ(pack.status, 0) << pack.out;
  auto run =
      runRpgcore("run --headless --frames 120 --fixed-dt 0.016667 --size 1136x640 --screenshot " +
                 dir + "/shot.png " + dir);
  ASSERT_EQ(run.status, 0) << run.out;
  engine::Image shot;
  ASSERT_TRUE(shot.initWithFile(dir + "/shot.png"));
  ASSERT_EQ(shot.getWidth(), 1136);
  ASSERT_EQ(shot.getHeight(), 640);
  // The sky's gradient: blue at the top, orange at the bottom.
  Rgb top = pixelAt(shot, 5, 2), bottom = pixelAt(shot, 5, 637);
  EXPECT_GT(top.b, top.r);
  EXPECT_GT(bottom.r, bottom.b);
  // The hero walked to its first target (340, 192) and stopped: a yellow
  // square centred there (y counted from the top of the picture).
  Rgb hero = pixelAt(shot, 340, 640 - 192);
  EXPECT_GT(hero.r, 200);
  EXPECT_GT(hero.g, 180);
  EXPECT_LT(hero.b, 120);
  std::filesystem::remove_all(dir);
}

}  // namespace
