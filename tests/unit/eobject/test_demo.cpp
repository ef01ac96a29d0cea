// The demo game, packed and run headless as `make demo` does: its tile map,
// its animated hero in its palette colours walking the map's route to where
// a tap sends it, its layers of bobbing blocks, its sheet sprites and its
// Chinese and English title show up in the screenshot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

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
  // A player's tap once the first walk is over: window pixels from the
  // top-left, so map pixels 750 330 (the map is scrolled 144 pixels left).
  std::filesystem::create_directories(dir + "/Config");
  std::ofstream(dir + "/Config/host.ini") << "frame 110 = tap 606 310\n";
  auto run =
      runRpgcore("run --headless --frames 150 --fixed-dt 0.016667 --size 1136x640 --screenshot " +
                 dir + "/shot.png " + dir);
  ASSERT_EQ(run.status, 0) << run.out;
  // The scripts ran without an error: the engine log holds no exception line
  // (an error in a callback is logged and the game goes on, so the exit
  // status alone does not show it).
  // What the demo says of the hero's walk: where the tap sent it, the cells
  // of its route, where it stands at the end.
  std::vector<std::string> walks;
  std::string stands;
  std::ifstream log(dir + "/Engine.log");
  for (std::string line; std::getline(log, line);) {
    EXPECT_EQ(line.find("<class '"), std::string::npos) << line;
    if (line.find("demo: hero walks to ") != std::string::npos) walks.push_back(line);
    if (line.find("demo: hero stands at ") != std::string::npos) stands = line;
  }
  ASSERT_EQ(walks.size(), 2u) << "the first walk and the tap's";
  const std::string& walk = walks[0];
  // The first walk, as a tap beyond the wall down the middle of the map
  // makes it (map pixels 850 300: the centre of that cell), goes round the
  // wall through its gap (cells 32 and 33 across, 19 to 22 up).
  std::smatch m;
  ASSERT_TRUE(std::regex_search(walk, m, std::regex("walks to (\\d+) (\\d+) by the cells (.*)$")))
      << walk;
  EXPECT_EQ(m[1].str() + " " + m[2].str(), "850 310");
  std::vector<std::pair<int, int>> cells;
  const std::string route = m[3].str();
  const std::regex cell("\\((\\d+), (\\d+)\\)");
  for (std::sregex_iterator it(route.begin(), route.end(), cell), end; it != end; ++it)
    cells.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
  bool throughTheGap = false;
  for (size_t i = 1; i < cells.size(); ++i) {
    const auto [ax, ay] = cells[i - 1];
    const auto [bx, by] = cells[i];
    throughTheGap |= ax < 32 && bx > 33 && ay >= 19 && ay <= 22 && by >= 19 && by <= 22;
  }
  EXPECT_TRUE(throughTheGap) << route;
  int hx = 0, hy = 0, sx = 0, sy = 0;
  ASSERT_EQ(std::sscanf(stands.substr(stands.find("stands at")).c_str(),
                        "stands at %d %d (on the screen %d %d)", &hx, &hy, &sx, &sy),
            4)
      << stands;
  // The tap sent the hero to the centre of the tapped cell, where it stands.
  EXPECT_NE(walks[1].find("walks to 750 330 by the cells"), std::string::npos) << walks[1];
  EXPECT_NEAR(hx, 750, 1);
  EXPECT_NEAR(hy, 330, 1);

  engine::Image shot;
  ASSERT_TRUE(shot.initWithFile(dir + "/shot.png"));
  ASSERT_EQ(shot.getWidth(), 1136);
  ASSERT_EQ(shot.getHeight(), 640);
  // The ground is the map's tiles, scrolled to keep the hero in view (held
  // at the map's edge: 144 pixels left): grass in the lower left corner, the
  // wall's stone at map pixels 660 200.
  Rgb grass = pixelAt(shot, 20, 630);
  EXPECT_GT(grass.g, grass.r + 40);
  EXPECT_GT(grass.g, grass.b + 40);
  Rgb stone = pixelAt(shot, 660 - 144, 640 - 200);
  EXPECT_NEAR(stone.r, stone.b, 16);
  EXPECT_NEAR(stone.g, stone.b, 16);
  EXPECT_GT(stone.r, 80);
  EXPECT_LT(stone.r, 140);
  // The hero stands there (y counted from the top of the picture), in its
  // palette variant: the sheet's yellow tunic drawn blue (region 1) and its
  // brown hair golden (region 2), while its face, outside the mask's
  // regions, keeps the sheet's own colour.
  struct Part {
    const char* name;
    int up;  // pixels above the hero's position
    Rgb want;
  };
  const Part parts[] = {
      {"tunic", 0, {50, 99, 225}}, {"face", 18, {240, 200, 150}}, {"hair", 24, {229, 190, 90}}};
  for (const Part& part : parts) {
    Rgb got = pixelAt(shot, sx, 640 - (sy + part.up));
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
