// The demo game, packed and run headless as `make demo` does: its scene of
// layers and timer-driven nodes, its animated hero in its palette colours,
// its sheet sprites and its Chinese and English title show up in the
// screenshot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
  std::filesystem::copy(RPGCORE_SOURCE_DIR "/demo/assets", dir + "/assets",
                        std::filesystem::copy_options::recursive);
  auto run =
      runRpgcore("run --headless --frames 120 --fixed-dt 0.016667 --size 1136x640 --screenshot " +
                 dir + "/shot.png " + dir);
  ASSERT_EQ(run.status, 0) << run.out;
  // The scripts ran without an error: the engine log holds no exception line
  // (an error in a callback is logged and the game goes on, so the exit
  // status alone does not show it).
  std::ifstream log(dir + "/Engine.log");
  for (std::string line; std::getline(log, line);)
    EXPECT_EQ(line.find("<class '"), std::string::npos) << line;
  engine::Image shot;
  ASSERT_TRUE(shot.initWithFile(dir + "/shot.png"));
  ASSERT_EQ(shot.getWidth(), 1136);
  ASSERT_EQ(shot.getHeight(), 640);
  // The sky's gradient: blue at the top, orange at the bottom.
  Rgb top = pixelAt(shot, 5, 2), bottom = pixelAt(shot, 5, 637);
  EXPECT_GT(top.b, top.r);
  EXPECT_GT(bottom.r, bottom.b);
  // The hero walked to its first target (340, 192) and stands there (y
  // counted from the top of the picture), in its palette variant: the
  // sheet's yellow tunic drawn blue (region 1) and its brown hair golden
  // (region 2), while its face, outside the mask's regions, keeps the
  // sheet's own colour.
  struct Part {
    const char* name;
    int y;
    Rgb want;
  };
  const Part parts[] = {
      {"tunic", 192, {50, 99, 225}}, {"face", 210, {240, 200, 150}}, {"hair", 216, {229, 190, 90}}};
  for (const Part& part : parts) {
    Rgb got = pixelAt(shot, 340, 640 - part.y);
    EXPECT_NEAR(got.r, part.want.r, 3) << part.name;
    EXPECT_NEAR(got.g, part.want.g, 3) << part.name;
    EXPECT_NEAR(got.b, part.want.b, 3) << part.name;
  }
  // The second sprite of the row is the sheet's green gem, at (460, 512).
  Rgb gem = pixelAt(shot, 460, 640 - 512);
  EXPECT_EQ(gem.r, 40);
  EXPECT_EQ(gem.g, 210);
  EXPECT_EQ(gem.b, 90);
  // The fourth is the same gem with its hue turned a third round: blue.
  Rgb turned = pixelAt(shot, 604, 640 - 512);
  EXPECT_GT(turned.b, 180);
  EXPECT_LT(turned.g, 80);
  EXPECT_GT(turned.r, turned.g);
  // The title's glyphs: light pixels on the dark sky left (Chinese) and right
  // (Latin) of the centre of its line, none above it.
  auto light = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        Rgb p = pixelAt(shot, x, y);
        if (p.r > 200 && p.g > 200) ++n;
      }
    return n;
  };
  EXPECT_GT(light(370, 560, 20, 60), 200);
  EXPECT_GT(light(570, 770, 20, 60), 200);
  EXPECT_EQ(light(0, 1136, 0, 12), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
