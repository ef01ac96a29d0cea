// CScale9Sprite and CScale3Sprite from scripts: built from a sprite sheet
// (stretched) or from separate pictures (tiled), drawn and read back; their
// own methods (effects with keywords, the opacity switch, flips), children
// without their parts, the pixel-format argument, and bad input.
#include <gtest/gtest.h>

#include <string>

#include "engine/textures/Texture2D.h"
#include "src/widgets/Scale9Sprite.h"
#include "src/widgets/ScaleSpriteUnit.h"
#include "tests/unit/eobject/GLScriptFixture.h"

using engine::Texture2D;

namespace testing_eobject {
namespace {

using RGBA = std::array<int, 4>;

// Nine 4 x 4 frames of uniform colour in a 12 x 12 sheet, named
// panel + suffix, the colour of frame i in kColours[i].
const RGBA kColours[9] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                          {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255},
                          {128, 0, 0, 255},   {0, 128, 0, 255},   {0, 0, 128, 255}};

// Fixture that writes the pictures the scripts load: a nine-frame sheet, and three loose 4 x 4 bar
// pictures. The drawing tests then compare pixels of a rendered frame with these source colours,
// so the colours must stay distinct.
class ScaleScript : public GLScriptTest {
 protected:
  void SetUp() override {
    GLScriptTest::SetUp();
    writePng("panel.png", 12, 12, [](int x, int y) {
      // Row-major frame index: pixel (5, 9) gives (9 / 4) * 3 + 5 / 4 = 7, the dark green of
      // kColours[7]. The plist rectangles below have to follow the same order.
      RGBA c = kColours[(y / 4) * 3 + x / 4];
      return std::array<uint8_t, 4>{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3])};
    });
    std::string frames;
    for (int i = 0; i < 9; ++i) {
      // Frame 5 gets the rectangle {{8,4},{4,4}}: column 5 % 3 = 2, row 5 / 3 = 1. A zero offset
      // and a source size equal to the frame describe an untrimmed picture.
      frames += std::string("<key>panel") + rpgcore::Scale9Sprite::kSuffixes[i] +
                "</key><dict><key>frame</key><string>{{" + std::to_string((i % 3) * 4) + "," +
                std::to_string((i / 3) * 4) +
                "},{4,4}}</string><key>offset</key><string>{0,0}</string>"
                "<key>sourceSize</key><string>{4,4}</string></dict>";
    }
    writeText("panel.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>frames</key><dict>" +
                  frames +
                  "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
                  "<key>textureFileName</key><string>panel.png</string></dict></dict></plist>");
    // Only barL, barC and barR are written, no bar.png, so a bar asked for as bar.png has to come
    // from the three. The ends are red and the middle green: a pixel tells middle from end, but
    // not left from right.
    for (const char* s : {"L", "C", "R"})
      writePng(std::string("bar") + s + ".png", 4, 4, [s](int, int) -> std::array<uint8_t, 4> {
        return s[0] == 'C' ? std::array<uint8_t, 4>{0, 255, 0, 255}
                           : std::array<uint8_t, 4>{255, 0, 0, 255};
      });
  }
  // The tests pass slice constants as the index, so those constants, kSuffixes and kColours must
  // all share one order.
  static RGBA colour(int i) { return kColours[i]; }
};

TEST_F(ScaleScript, PanelFromASheetStretchesToItsContentSize) {
  // The corners keep their 4 x 4 pixels and the middle takes the growth: 60 - 8 = 52 wide and 30 -
  // 8 = 22 high. The default anchor is the centre, so it is moved to (0, 0) to put the lower left
  // corner exactly at (10, 10).
  run("p = CScale9Sprite(D + 'panel.plist')\n"
      "assert type(p) is CScale9Sprite\n"
      "assert p.GetContentSize() == (12.0, 12.0), p.GetContentSize()\n"
      "assert p.GetAnchorPoint() == (0.5, 0.5)\n"
      "p.SetAnchorPoint(0, 0)\n"
      "p.SetPos(10, 10)\n"
      "p.SetContentSize(60, 30)\n"
      "p.Entrust()\n"
      "scene.AddChild(p)\n");
  engine::Image img = frame();
  // Columns 10..14, 14..66, 66..70; rows 10..14, 14..36, 36..40.
  EXPECT_EQ(px(img, 11, 38), colour(rpgcore::kTopLeft));
  EXPECT_EQ(px(img, 40, 38), colour(rpgcore::kTop));
  EXPECT_EQ(px(img, 68, 38), colour(rpgcore::kTopRight));
  EXPECT_EQ(px(img, 11, 20), colour(rpgcore::kLeft));
  EXPECT_EQ(px(img, 40, 20), colour(rpgcore::kCentre));
  EXPECT_EQ(px(img, 68, 20), colour(rpgcore::kRight));
  EXPECT_EQ(px(img, 11, 11), colour(rpgcore::kBottomLeft));
  EXPECT_EQ(px(img, 40, 11), colour(rpgcore::kBottom));
  EXPECT_EQ(px(img, 68, 11), colour(rpgcore::kBottomRight));
  // Just past the right edge at 10 + 60 = 70; the next check is just past the top edge at 10 + 30
  // = 40. Black is the bare background, so nothing spills over the content size.
  EXPECT_EQ(px(img, 71, 20), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(px(img, 40, 41), (RGBA{0, 0, 0, 255}));
}

TEST_F(ScaleScript, ChildrenLeaveOutTheWidgetsOwnParts) {
  // The list and the count must agree, and both start empty although the slices exist. A script
  // that walks the children therefore meets only nodes it added itself, here the label and the
  // node tagged 7.
  run("p = CScale9Sprite(D + 'panel.plist')\n"
      "assert p.GetChildren() == () and p.GetChildrenCount() == 0\n"
      "label = CNode()\n"
      "p.AddChild(label)\n"
      "assert p.GetChildrenCount() == 1 and p.GetChildren()[0] is label\n"
      "r = CScale9Sprite.CreateWithRepeatFile(D + 'panelTL.png')\n"  // no such pictures: None
      "assert r is None\n"
      "b = CScale3Sprite.CreateWithRepeatFile(D + 'barC.png', 1)\n"
      "assert type(b) is CScale3Sprite and b.GetChildren() == () and b.GetChildrenCount() == 0\n"
      "tagged = CNode()\n"
      "b.AddChild(tagged, 0, 7)\n"
      "assert [c.GetTag() for c in b.GetChildren()] == [7]\n");
}

TEST_F(ScaleScript, BarTiledFromThreePictures) {
  run("b = CScale3Sprite(D + 'bar.png', 1, -1, 1)\n"  // the repeat switch of the constructor
      "assert b.GetContentSize() == (12.0, 4.0), b.GetContentSize()\n"
      "b.SetAnchorPoint(0, 0)\n"
      "b.SetPos(0, 0)\n"
      "b.SetContentSize(100, 8)\n"
      "b.Entrust()\n"
      "scene.AddChild(b)\n");
  engine::Image img = frame();
  // The natural size of 12 x 4 is three pictures side by side. At 100 wide, x = 1 and x = 98 fall
  // in the two red ends and x = 50 in the green middle.
  EXPECT_EQ(px(img, 1, 4), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(px(img, 50, 1), (RGBA{0, 255, 0, 255}));  // scaled across to 8 high
  EXPECT_EQ(px(img, 50, 7), (RGBA{0, 255, 0, 255}));
  EXPECT_EQ(px(img, 98, 4), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(px(img, 101, 4), (RGBA{0, 0, 0, 255}));
}

TEST_F(ScaleScript, EffectsOnEverySliceWithTheirKeywords) {
  run("p = CScale9Sprite(D + 'panel.plist')\n"
      "p.SetAnchorPoint(0, 0)\n"
      "p.SetContentSize(30, 30)\n"
      "p.Entrust()\n"
      "scene.AddChild(p)\n"
      "assert p.IsGrey() == 0\n"
      "p.SetLight(0)\n");
  engine::Image img = frame();
  // At 30 x 30 the columns and rows split at 4 and 26, so 1, 15 and 28 hit one each and the nine
  // samples reach all nine slices.
  for (int x : {1, 15, 28})
    for (int y : {1, 15, 28}) EXPECT_EQ(px(img, x, y), (RGBA{0, 0, 0, 255})) << x << "," << y;
  run("p.SetLight(8)\n"
      "p.SetGrey(1)\n"
      "assert p.IsGrey() == 1\n");
  img = frame();
  for (int x : {1, 15, 28})
    for (int y : {1, 15, 28}) {
      RGBA c = px(img, x, y);
      // Grey means equal channels; a difference of 2 allows for rounding in the colour arithmetic.
      EXPECT_TRUE(std::abs(c[0] - c[1]) <= 2 && std::abs(c[1] - c[2]) <= 2) << x << "," << y;
    }
  // Hue half a turn by keyword: the centre's cyan becomes red.
  run("p.SetGrey(0)\n"
      "p.SetHSL(1, hue=180)\n"
      "assert p.IsGrey() == 0\n");
  img = frame();
  RGBA c = px(img, 15, 15);
  // Wide limits, because the hue turn need not land on exactly (255, 0, 0).
  EXPECT_GT(c[0], 200);
  EXPECT_LT(c[1], 60);
  EXPECT_LT(c[2], 60);
  run("p.SetHSL(0)\n");
  // The exact source colour is back while light is still 8, so 8 is the neutral level and
  // switching HSL off leaves no residue.
  EXPECT_EQ(px(frame(), 15, 15), colour(rpgcore::kCentre));
}

TEST_F(ScaleScript, OpacitySwitchFlipsAndThePixelFormatArgument) {
  run("p = CScale9Sprite(D + 'panel.plist')\n"
      "assert p.IsOpacityModifyRGB() == 1 and p.IsFlippedX() == 0 and p.IsFlippedY() == 0\n"
      "p.SetOpacityModifyRGB(0)\n"
      "assert p.IsOpacityModifyRGB() == 0\n"
      "d = CDirector.GetInstance()\n"
      "b = CScale3Sprite.CreateWithRepeatFile(D + 'barL.png', 1, 4)\n");
  // The format 4 passed to the call above applies to that load only: the director's default must
  // still read 0 afterwards.
  EXPECT_EQ(evalInt("d.GetDefaultTexturePixelFormat()"), 0);
  // Scripts are not asked for the texture format here; the test goes through the wrapper to the
  // native sprite and reads it from the middle slice's texture.
  auto* bar = objectOf<rpgcore::SlicedSprite>("b");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->getSlice(rpgcore::kMiddle)->getTexture()->getPixelFormat(),
            Texture2D::PixelFormat::RGB565);
}

TEST_F(ScaleScript, BadArgumentsAndMissingFiles) {
  // Constructors report bad arguments as a plain Exception, while the static creator and the
  // methods raise TypeError.
  EXPECT_EQ(runRaising("CScale9Sprite()"), "Exception");
  EXPECT_EQ(runRaising("CScale9Sprite(5)"), "Exception");
  EXPECT_EQ(runRaising("CScale3Sprite(D + 'bar.plist')"), "Exception");  // the axis is needed
  EXPECT_EQ(runRaising("CScale9Sprite.CreateWithRepeatFile()"), "TypeError");
  EXPECT_EQ(runRaising("CScale9Sprite(D + 'panel.plist').SetHSL(1, hue='x')"), "TypeError");
  // A missing sheet does not raise. The script gets an object whose methods answer None and log a
  // warning.
  run("m = CScale9Sprite(D + 'missing.plist')\n"
      "assert m.IsGrey() is None and m.GetChildren() is None\n");
  EXPECT_NE(log().find("Warning: Scale9Sprite IsGrey failed("), std::string::npos) << log();
  EXPECT_NE(log().find("missing.png"), std::string::npos) << log();
}

}  // namespace
}  // namespace testing_eobject
