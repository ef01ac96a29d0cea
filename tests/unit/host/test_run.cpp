// `rpgcore run` end to end: the demo game headless (and in a window under
// Xvfb when it is installed), checked by the pixels of its screenshot.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/image/Image.h"
#include "tests/support/RunCommand.h"

namespace fs = std::filesystem;

namespace {

using testsupport::runShell;
// Runs a shell command line, stdout and stderr together.
testsupport::CommandResult sh(const std::string& command) { return runShell(command); }

std::string rpgcore() { return std::string(RPGCORE_BINARY_DIR) + "/rpgcore"; }
std::string demoDir() { return std::string(RPGCORE_SOURCE_DIR) + "/demo"; }

fs::path scratch(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("rpgcore_run_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

struct Pixel {
  int r, g, b;
};

Pixel at(const engine::Image& img, int x, int y) {
  const unsigned char* p = img.getData() + (size_t(y) * img.getWidth() + x) * 4;
  return {p[0], p[1], p[2]};
}

bool near(Pixel p, Pixel want, int tolerance) {
  return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
         std::abs(p.b - want.b) <= tolerance;
}

std::string str(Pixel p) {
  return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
}

// The demo scene at 1136x640 (design points = pixels), y from the top.
void expectDemoScene(const engine::Image& shot) {
  ASSERT_EQ(shot.getWidth(), 1136);
  ASSERT_EQ(shot.getHeight(), 640);
  struct Probe {
    const char* what;
    int x, y;
    Pixel want;
    int tolerance;
  } probes[] = {
      {"sky near the top", 600, 2, {20, 40, 110}, 12},
      {"standing hero's face", 200 - 24, 320, {240, 200, 60}, 6},
      {"gem", 950, 160, {40, 210, 90}, 6},
      {"star's centre", 800, 160, {200, 220, 255}, 6},
  };
  for (const auto& p : probes) {
    Pixel got = at(shot, p.x, p.y);
    EXPECT_TRUE(near(got, p.want, p.tolerance))
        << p.what << ": got " << str(got) << " want " << str(p.want);
  }
  // The ground band is the sky with translucent green over it: greener than the sky above.
  Pixel ground = at(shot, 600, 630), sky = at(shot, 600, 300);
  EXPECT_GT(ground.g, sky.g + 40) << str(ground) << " vs " << str(sky);
}

TEST(RunCommand, HeadlessDemoWritesAScreenshotOfTheScene) {
  fs::path shot = scratch("demo.png");
  auto out = sh(rpgcore() + " run --headless --frames 3 --fixed-dt 0.016667 --screenshot " +
                shot.string() + " " + demoDir());
  ASSERT_EQ(out.status, 0) << out.out;
  EXPECT_NE(out.out.find("screenshot written to " + shot.string()), std::string::npos) << out.out;
  engine::Image img;
  ASSERT_TRUE(img.initWithFile(shot.string()));
  expectDemoScene(img);
}

TEST(RunCommand, SizeAndDeterministicMotion) {
  // The walking hero moves 300 points/s from x = 300: ten frames of 0.1 s
  // later (the first frame only starts its action) it is some 270-300
  // points further, and two runs give the same picture.
  fs::path a = scratch("walk.png"), a2 = scratch("walk2.png");
  for (const auto& p : {a, a2}) {
    auto out = sh(rpgcore() + " run --headless --frames 11 --fixed-dt 0.1 --screenshot " +
                  p.string() + " " + demoDir());
    ASSERT_EQ(out.status, 0) << out.out;
  }
  engine::Image img, img2;
  ASSERT_TRUE(img.initWithFile(a.string()));
  ASSERT_TRUE(img2.initWithFile(a2.string()));
  ASSERT_EQ(img.getDataLen(), img2.getDataLen());
  EXPECT_TRUE(std::equal(img.getData(), img.getData() + img.getDataLen(), img2.getData()));
  // Centre of the face-coloured pixels on the walker's row.
  long sum = 0, count = 0;
  for (int x = 0; x < img.getWidth(); ++x)
    if (near(at(img, x, 640 - 140), {240, 200, 60}, 12)) sum += x, ++count;
  ASSERT_GT(count, 20);
  EXPECT_NEAR(double(sum) / count, 300 + 285, 20);

  fs::path b = scratch("small.png");
  auto out = sh(rpgcore() + " run --headless --frames 1 --size 320x200 --screenshot " + b.string() +
                " " + demoDir());
  ASSERT_EQ(out.status, 0) << out.out;
  ASSERT_TRUE(img.initWithFile(b.string()));
  EXPECT_EQ(img.getWidth(), 320);
  EXPECT_EQ(img.getHeight(), 200);
}

TEST(RunCommand, BadInputIsAOneLineErrorWithStatus2) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"--frames 0 demo", "--frames"},        {"--frames x demo", "--frames"},
      {"--fixed-dt -1 demo", "--fixed-dt"},   {"--size 10 demo", "--size"},
      {"--size 100x99999 demo", "--size"},    {"--bogus demo", "unknown option"},
      {"/no/such/game", "no game directory"}, {"--screenshot", "--screenshot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto out = sh("cd " + std::string(RPGCORE_SOURCE_DIR) + " && " + rpgcore() + " run " + c.args);
    EXPECT_EQ(out.status, 2) << out.out;
    EXPECT_NE(out.out.find("rpgcore run: "), std::string::npos) << out.out;
    EXPECT_NE(out.out.find(c.message), std::string::npos) << out.out;
  }
  auto help = sh(rpgcore() + " run --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--fixed-dt"), std::string::npos);
}

TEST(RunCommand, WithoutAGameDirectoryItShowsTheDemoScene) {
  fs::path shot = scratch("nodir.png");
  auto out =
      sh("cd /tmp && " + rpgcore() + " run --headless --frames 3 --screenshot " + shot.string());
  ASSERT_EQ(out.status, 0) << out.out;
  engine::Image img;
  ASSERT_TRUE(img.initWithFile(shot.string()));
  EXPECT_EQ(img.getWidth(), 1136);
}

TEST(RunCommand, AGameWithoutItsPicturesFailsCleanly) {
  fs::path empty = scratch("empty_game");
  fs::create_directories(empty);
  auto out = sh(rpgcore() + " run --headless --frames 2 " + empty.string());
  EXPECT_EQ(out.status, 1) << out.out;
  EXPECT_NE(out.out.find("hero.png"), std::string::npos) << out.out;
}

TEST(RunCommand, WindowOrHeadlessByDisplay) {
  // Asked for a window with no display: a clear failure.
  auto out = sh("env -u DISPLAY -u WAYLAND_DISPLAY " + rpgcore() + " run --window --frames 1 " +
                demoDir());
  EXPECT_EQ(out.status, 1) << out.out;
  EXPECT_NE(out.out.find("cannot open a GL ES 2.0 window"), std::string::npos) << out.out;
  // A display that is named but not there: headless instead, and says so.
  fs::path shot = scratch("fallback.png");
  out = sh("env -u WAYLAND_DISPLAY DISPLAY=:54321 " + rpgcore() + " run --frames 1 --screenshot " +
           shot.string() + " " + demoDir());
  EXPECT_EQ(out.status, 0) << out.out;
  EXPECT_NE(out.out.find("running headless"), std::string::npos) << out.out;
  EXPECT_TRUE(fs::exists(shot));
  // No display at all: headless without being asked.
  out = sh("env -u DISPLAY -u WAYLAND_DISPLAY " + rpgcore() + " run --frames 2 " + demoDir());
  EXPECT_EQ(out.status, 0) << out.out;
  EXPECT_NE(out.out.find("2 frames headless"), std::string::npos) << out.out;
}

TEST(RunCommand, WindowUnderXvfb) {
  if (sh("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not installed";
  fs::path shot = scratch("window.png");
  auto out = sh("xvfb-run -a -s '-screen 0 1280x800x24' " + rpgcore() +
                " run --window --frames 3 --fixed-dt 0.016667 --screenshot " + shot.string() + " " +
                demoDir());
  if (out.status != 0 && out.out.find("cannot open a GL ES 2.0 window") != std::string::npos)
    GTEST_SKIP() << "no GL ES window under Xvfb here: " << out.out;
  ASSERT_EQ(out.status, 0) << out.out;
  EXPECT_NE(out.out.find("in a window"), std::string::npos) << out.out;
  engine::Image img;
  ASSERT_TRUE(img.initWithFile(shot.string()));
  expectDemoScene(img);
}

}  // namespace

// The command maps only what every start needs: the window library and the
// HTTP client (with its thirty TLS, Kerberos and LDAP libraries) are loaded
// when a window or a download first needs them, so they are not linked.
TEST(RunCommand, LoadsTheWindowAndHttpLibrariesOnlyOnDemand) {
  auto out = sh("ldd " + rpgcore());
  ASSERT_EQ(out.status, 0) << out.out;
  for (const char* lib : {"libSDL2", "libcurl", "libgnutls", "libkrb5"})
    EXPECT_EQ(out.out.find(lib), std::string::npos) << lib << " is linked:\n" << out.out;
}
