// `rpgcore gif`: info output, frames written as PNG pictures that read back
// pixel for pixel, and the exit codes of bad input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/image/Image.h"
#include "src/sprite/GifDecoder.h"
#include "tests/support/RunCommand.h"
#include "tests/unit/sprite/GifWriter.h"

namespace {

using CliRun = testsupport::CommandResult;
using testsupport::runRpgcore;

CliRun runCli(const std::string& args) { return runRpgcore(args); }

// Keeps the same GIF twice: as a file for the command, and in bytes_ so a test can decode it
// directly or write a cut copy.
class GifCli : public ::testing::Test {
 protected:
  // Builds a 5 x 3 animation of three 2 x 3 images at x = 0, 1 and 2 with delays 5, 10 and 15.
  // Disposal 1 puts each over the last, so the later pictures also hold earlier pixels, and column
  // 4 is never drawn.
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/rpgcore_gifcli_XXXXXX";
    dir_ = mkdtemp(tmpl);
    giftest::File f;
    f.width = 5;
    f.height = 3;
    f.globalTable = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}};
    f.loop = true;
    f.loopCount = 2;
    for (int k = 0; k < 3; ++k) {
      giftest::Image im;
      im.x = k, im.w = 2, im.h = 3;
      im.gce = true, im.delay = 5 * (k + 1), im.disposal = 1;
      im.transparency = true, im.transparentIndex = 3;
      // Three rows of two indexes: (k, 3), (3, k), (0, 1). Index 3 is the transparent one, so each
      // image has two holes.
      im.pixels = {static_cast<uint8_t>(k), 3, 3, static_cast<uint8_t>(k), 0, 1};
      f.images.push_back(im);
    }
    bytes_ = giftest::encode(f);
    gif_ = dir_ + "/anim.gif";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // command opens it.
    std::ofstream(gif_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<long>(bytes_.size()));
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_, gif_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

// The delays are 5 * (k + 1), which gives 15 for frame 2 and 5 + 10 + 15 = 30 in total.
TEST_F(GifCli, InfoPrintsScreenFramesDelaysAndLoopCount) {
  const CliRun r = runCli("gif info " + gif_);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* line :
       {"logical screen: 5 x 3", "frames: 3", "loop count: 2", "frame 0: delay 5, disposal 1",
        "frame 2: delay 15, disposal 1", "total delay: 30"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(GifCli, FramesWritesComposedPicturesNamedByDelay) {
  // Neither level of this path exists yet; the command has to create both.
  const std::string out = dir_ + "/out/frames";
  const CliRun r = runCli("gif frames " + gif_ + " " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  // The expected pixels come from the decoder run on the same bytes, so this checks what the
  // command writes, not the composition rules.
  rpgcore::GifDecoder d;
  ASSERT_TRUE(d.initWithData(bytes_.data(), bytes_.size()));
  const char* names[] = {"frame_000_delay_5.png", "frame_001_delay_10.png",
                         "frame_002_delay_15.png"};
  for (int i = 0; i < 3; ++i) {
    engine::Image img;
    ASSERT_TRUE(img.initWithFile(out + "/" + names[i])) << names[i];
    ASSERT_EQ(img.getWidth(), 5);
    ASSERT_EQ(img.getHeight(), 3);
    const rpgcore::GifFrame* f = d.getFrameByIndex(i);
    // Equal lengths are asserted first, as memcmp would otherwise read past the shorter buffer.
    ASSERT_EQ(img.getDataLen(), f->getDataLen());
    EXPECT_EQ(std::memcmp(img.getData(), f->getData(), f->getDataLen()), 0) << names[i];
  }
}

// Status 2 means the command line is wrong, 1 that the file cannot be read or decoded.
TEST_F(GifCli, BadInputExitCodes) {
  // Half of a valid file: the header is intact, but the data stops early.
  std::ofstream(dir_ + "/broken.gif", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes_.data()), static_cast<long>(bytes_.size() / 2));
  struct Case {
    std::string args;
    int code;
    const char* says;
  } cases[] = {
      {"gif", 2, "missing action"},
      {"gif spin " + gif_, 2, "unknown action"},
      {"gif info", 2, "usage"},
      {"gif frames " + gif_, 2, "usage"},
      {"gif info " + dir_ + "/none.gif", 1, "cannot read"},
      {"gif info " + dir_ + "/broken.gif", 1, "truncated"},
      {"gif frames " + dir_ + "/broken.gif " + dir_ + "/never", 1, "truncated"},
  };
  for (const auto& c : cases) {
    const CliRun r = runCli(c.args);
    EXPECT_EQ(r.status, c.code) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  // A GIF that does not decode must not leave an output folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/never"));
}
