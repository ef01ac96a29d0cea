// `rpgcore anim preview`: every slot of one animation as a PNG picture (with
// its displacement, transparency and time), the frame list, and the exit
// codes of bad input.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/image/Image.h"
#include "tests/support/RunCommand.h"
#include "tests/unit/sprite/SpriteFixture.h"

using testsupport::runRpgcore;

namespace {

// Each test gets its own folder, removed with dir_ when the fixture is destroyed.
class AnimCli : public ::testing::Test {
 protected:
  // Writes three 4 x 4 frames, red, green and half-transparent blue, and a configuration beside
  // them. Only walk can be previewed: empty names a frame the sheet lacks, and still has a rate of
  // 0. The XML names no sheet, so the frames have to come from the hero.plist next to it.
  void SetUp() override {
    spritetest::writeSheet(dir_, "role/hero.plist", {"f0", "f1", "f2"},
                           {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}});
    config_ = dir_.write("role/hero.xml", R"X(<Animations>
      <Anim name="walk" fps="10">
        <f id="f0" repeat="2" iskey="1" tag="step"/>
        <f id="f1" offset="(2,0)"/>
        <f id="f2" iskey="1"/>
      </Anim>
      <Anim name="empty" fps="10"><f id="nowhere"/></Anim>
      <Anim name="still" fps="0"><f id="f0"/></Anim>
    </Animations>)X");
    // Only a path; the folder does not exist until the command makes it.
    out_ = dir_.file("out");
  }
  // Reads one RGBA pixel of a written picture. The values are ints so that a picture that fails to
  // load can give -1, which no real pixel equals, instead of reading absent data. In a picture 6
  // wide, (5, 1) starts at byte (1 * 6 + 5) * 4 = 44.
  std::array<int, 4> pixel(const std::string& file, int x, int y) {
    engine::Image img;
    EXPECT_TRUE(img.initWithFile(out_ + "/" + file)) << file;
    if (img.isEmpty()) return {-1, -1, -1, -1};
    const unsigned char* p = img.getData() + (static_cast<size_t>(y) * img.getWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  spritetest::TempDir dir_;
  std::string config_, out_;
};

}  // namespace

// f0 is repeated twice, so three frames fill four slots of 0.1 s at 10 fps.
TEST_F(AnimCli, WritesEverySlotWithItsTime) {
  auto r = runRpgcore("anim preview " + config_ + " walk " + out_);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("4 slots of 'walk'"), std::string::npos) << r.out;
  std::ifstream list(out_ + "/frames.txt");
  std::stringstream text;
  text << list.rdbuf();
  // File, start, length, frame id, then the key mark with its tag if there is one. The repeated
  // slot of f0 carries the mark and tag again, and slot 3 starts at 3 * 0.1.
  EXPECT_NE(text.str().find("slot_000.png 0.000 0.100 f0 key:step\n"
                            "slot_001.png 0.100 0.100 f0 key:step\n"
                            "slot_002.png 0.200 0.100 f1\n"
                            "slot_003.png 0.300 0.100 f2 key\n"),
            std::string::npos)
      << text.str();
  // 6 x 4: the widest reach of the frames (f1 is moved right by 2).
  engine::Image img;
  ASSERT_TRUE(img.initWithFile(out_ + "/slot_002.png"));
  // f1 covers columns 2 to 5, so 2 + 4 = 6 columns hold all frames, and every slot shares that
  // canvas.
  EXPECT_EQ(img.getWidth(), 6);
  EXPECT_EQ(img.getHeight(), 4);
  // f0 at the left, transparent where f1's displacement reaches.
  EXPECT_EQ(pixel("slot_000.png", 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
  // f0 ends at column 3, so column 5 is empty here.
  EXPECT_EQ(pixel("slot_000.png", 5, 1)[3], 0);
  // The move by 2 leaves column 0 empty and brings green to column 5.
  EXPECT_EQ(pixel("slot_002.png", 0, 1)[3], 0);
  EXPECT_EQ(pixel("slot_002.png", 5, 1), (std::array<int, 4>{0, 255, 0, 255}));
  // Half-transparent pixels keep their colour and alpha.
  auto half = pixel("slot_003.png", 1, 1);
  // The margin of 2 allows for rounding. Blue multiplied by its alpha would come out near 128 and
  // fail.
  EXPECT_NEAR(half[2], 255, 2);
  EXPECT_NEAR(half[3], 128, 2);
}

// Status 2 stands for a wrong command line or a missing configuration, 1 for an animation or
// palette that cannot be used once the arguments are accepted.
TEST_F(AnimCli, BadInput) {
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  // Most rows change one thing in a command that would otherwise work, so the message can be tied
  // to that one fault.
  const Case cases[] = {
      {"anim", 2, "missing action"},
      {"anim show x y z", 2, "unknown action"},
      {"anim preview " + config_ + " walk", 2, "usage"},
      {"anim preview " + config_ + " walk " + out_ + " --speed 0", 2, "--speed"},
      {"anim preview " + config_ + " walk " + out_ + " --colors 1,x", 2, "--colors"},
      {"anim preview " + config_ + " walk " + out_ + " --sprite hero", 2, "--sprite needs"},
      {"anim preview " + config_ + " walk " + out_ + " --bogus", 2, "unknown option"},
      {"anim preview " + dir_.file("none.xml") + " walk " + out_, 2, "no configuration"},
      {"anim preview " + config_ + " run " + out_, 1, "no animation 'run'"},
      {"anim preview " + config_ + " empty " + out_, 1, "no frames"},
      {"anim preview " + config_ + " still " + out_, 1, "does not play"},
      {"anim preview " + config_ + " walk " + out_ + " --palette " + dir_.file("none.pal"), 1,
       "does not load"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rest; the arguments in the
  // output tell which row it was.
  for (const Case& c : cases) {
    auto r = runRpgcore(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  EXPECT_EQ(runRpgcore("anim --help").status, 0);
}

// A configuration names its sheets from the game's root: read beside the
// configuration they are not found, and the failure points at --root.
TEST_F(AnimCli, SheetPathsAreReadBelowTheRoot) {
  // The configuration itself lies in role/, so its sheet path read from there would mean
  // role/role/hero.plist, which does not exist.
  const std::string config = dir_.write("role/game.xml", R"X(<Animations>
      <Plist path="role/hero.plist"/>
      <Anim name="walk" fps="10"><f id="f0"/><f id="f1"/></Anim>
    </Animations>)X");
  auto beside = runRpgcore("anim preview " + config + " walk " + out_);
  EXPECT_EQ(beside.status, 1) << beside.out;
  EXPECT_NE(beside.out.find("does not load"), std::string::npos) << beside.out;
  EXPECT_NE(beside.out.find("--root DIR names another"), std::string::npos) << beside.out;
  // With the temporary folder as root, the same path reaches the sheet that SetUp wrote.
  auto rooted = runRpgcore("anim preview " + config + " walk " + out_ + " --root " + dir_.path());
  EXPECT_EQ(rooted.status, 0) << rooted.out;
  // Two frames without a repeat give two slots.
  EXPECT_NE(rooted.out.find("2 slots of 'walk'"), std::string::npos) << rooted.out;
}
