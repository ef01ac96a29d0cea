// `rpgcore map walk` as a level designer runs it: a tile map written by the
// project's generator (tools/make_tile_map.py), walked headless with its
// tiles streaming, a strip of screenshots along the route.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/image/Image.h"
#include "tests/support/RunCommand.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::runRpgcore;
using testsupport::runShell;

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Rgb {
  int r, g, b;
};
// y counted from the top of the picture.
Rgb pixel(const engine::Image& img, int x, int y) {
  const unsigned char* p =
      img.getData() + (static_cast<size_t>(y) * static_cast<size_t>(img.getWidth()) + x) * 4;
  return {p[0], p[1], p[2]};
}

// The hero's disc is yellow; the generator's pictures have no yellow.
bool yellow(Rgb c) { return c.r > 230 && c.g > 190 && c.b < 90; }
// The route is drawn in translucent white over the ground.
bool whiteish(Rgb c) { return c.r > 180 && c.g > 200 && c.b > 170; }

// A meadow of 6 x 4 tiles of 256 pixels (1536 x 1024): a wall down the
// middle with a gap, a fence, a pond and bushes, in a folder of its own.
class WalkCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = ::testing::TempDir() + "rpgcore_walk_" + std::to_string(getpid()) + "/";
    fs::create_directories(dir_);
    CommandResult made = runShell("python3 " RPGCORE_SOURCE_DIR "/tools/make_tile_map.py " + dir_ +
                                  "scene --name meadow --columns 6 --rows 4");
    ASSERT_EQ(made.status, 0) << made.out;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string scene() { return dir_ + "scene/meadow"; }
  static std::string out(const std::string& name) { return dir_ + name; }

  static std::string dir_;
};
std::string WalkCommand::dir_;

TEST_F(WalkCommand, WritesAStripOfTheHeroWalkingTheRouteOverLoadedGround) {
  // From the lower left through the gap in the wall to the right: the route
  // bends, the view scrolls over tiles the first frames never loaded.
  CommandResult run = runRpgcore("map walk " + scene() + " 300 200 1150 560 " + out("strip") +
                                 " --size 480x320 --shots 6 --speed 4");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(has(run.out, "wrote 6 pictures")) << run.out;
  // Where the hero stood in each picture, as the command reports it.
  std::regex line("wrote +(\\S+meadow-(\\d{3})\\.png) \\(hero at (-?\\d+) (-?\\d+)\\)");
  std::vector<std::pair<int, int>> at;
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), line), end; it != end; ++it)
    at.emplace_back(std::stoi((*it)[3]), std::stoi((*it)[4]));
  ASSERT_EQ(at.size(), 6u) << run.out;
  EXPECT_EQ(at.front(), std::make_pair(300, 200));
  EXPECT_EQ(at.back(), std::make_pair(1150, 570));  // the centre of the goal's cell
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GT(at[i].first, at[i - 1].first) << i;

  for (size_t i = 0; i < at.size(); ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "/meadow-%03zu.png", i);
    engine::Image shot;
    ASSERT_TRUE(shot.initWithFile(out("strip") + name)) << name;
    ASSERT_EQ(shot.getWidth(), 480);
    ASSERT_EQ(shot.getHeight(), 320);
    // Ground everywhere: every tile the view needed was loaded before the
    // picture (the clear colour is black).
    int black = 0;
    for (int y = 0; y < 320; y += 4)
      for (int x = 0; x < 480; x += 4) {
        Rgb c = pixel(shot, x, y);
        black += c.r < 16 && c.g < 16 && c.b < 16;
      }
    EXPECT_EQ(black, 0) << name;
    // The view follows the hero (centred, held at the map's edges), so its
    // disc is where the map position puts it.
    auto screen = [](int p, int view, int size) {
      int origin = view / 2 - p;
      origin = origin > 0 ? 0 : (origin < view - size ? view - size : origin);
      return p + origin;
    };
    const int sx = screen(at[i].first, 480, 1536), sy = 320 - screen(at[i].second, 320, 1024);
    EXPECT_TRUE(yellow(pixel(shot, sx - 3, sy))) << name << " at " << sx << " " << sy;
    if (i == 0) {
      int white = 0;
      for (int x = sx + 20; x < sx + 100; ++x)
        for (int y = sy - 12; y < sy + 12; ++y) white += whiteish(pixel(shot, x, y));
      EXPECT_GT(white, 20) << "the route's first leg runs right from the start";
    }
  }
}

TEST_F(WalkCommand, TheRouteCanBeLeftOut) {
  CommandResult run = runRpgcore("map walk " + scene() + " 300 200 500 200 " + out("plain") +
                                 " --size 320x200 --shots 2 --no-route");
  ASSERT_EQ(run.status, 0) << run.out;
  engine::Image first;
  ASSERT_TRUE(first.initWithFile(out("plain") + "/meadow-000.png"));
  int white = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) white += whiteish(pixel(first, x, y));
  EXPECT_EQ(white, 0);
}

TEST_F(WalkCommand, ALongMapNameNamesThePicturesWhole) {
  const std::string name(70, 'w');
  CommandResult made = runShell("python3 " RPGCORE_SOURCE_DIR "/tools/make_tile_map.py " + dir_ +
                                "long --name " + name + " --prefix wwww --columns 2 --rows 1");
  ASSERT_EQ(made.status, 0) << made.out;
  CommandResult run = runRpgcore("map walk " + dir_ + "long/" + name + " 100 100 300 100 " +
                                 out("long") + " --size 160x120 --shots 2 --no-route");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::exists(out("long") + "/" + name + "-000.png")) << run.out;
  EXPECT_TRUE(fs::exists(out("long") + "/" + name + "-001.png")) << run.out;
}

TEST_F(WalkCommand, MissingTilesAreSummedUpAndFailTheRun) {
  CommandResult run = runRpgcore("map walk " + scene() + " 300 200 500 200 " + out("dark") +
                                 " --size 320x200 --shots 2 --tiles " + out("nowhere"));
  EXPECT_EQ(run.status, 1) << run.out;
  // The pictures are written all the same, and one line names the tiles.
  EXPECT_TRUE(fs::exists(out("dark") + "/meadow-001.png"));
  EXPECT_TRUE(has(run.out, "tiles could not be loaded from " + out("nowhere") + "/: mead0200.png"))
      << run.out;
  EXPECT_FALSE(has(run.out, "texture is null")) << run.out;
}

TEST_F(WalkCommand, BadInputIsRefused) {
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  fs::create_directories(out("bad"));
  const std::string file = out("bad/file");
  std::fclose(std::fopen(file.c_str(), "w"));
  const Case cases[] = {
      {"map walk " + scene() + " 1 2 3 4", 2, "walk takes SCENE_DIR/NAME x1 y1 x2 y2 OUT_DIR"},
      {"map walk " + scene() + " 1 2 3 x " + out("bad"), 2, "walk coordinates must be numbers"},
      {"map walk " + scene() + " 1 2 3 4 " + file, 2, "is not a folder"},
      {"map walk " + scene() + " 1 2 3 4 " + out("bad") + " --speed 0", 2, "--speed takes"},
      {"map walk " + scene() + " 1 2 3 4 " + out("bad") + " --shots 1", 2, "--shots takes"},
      {"map walk " + scene() + " 1 2 3 4 " + out("bad") + " --size 10x10", 2, "--size takes"},
      {"map walk " + dir_ + "scene/nothing 1 2 3 4 " + out("bad"), 1, "cannot load map"},
      // A goal off the map has no end point to walk to.
      {"map walk " + scene() + " 300 200 90000 200 " + out("bad"), 1, "no walk from 300 200"},
  };
  for (const Case& c : cases) {
    CommandResult r = runRpgcore(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << c.args << "\n" << r.out;
  }
  CommandResult help = runRpgcore("map --help");
  EXPECT_TRUE(has(help.out, "rpgcore map walk SCENE_DIR/NAME x1 y1 x2 y2 OUT_DIR")) << help.out;
}

}  // namespace
