// Stretchable sprites drawn headless and read back: nine- and three-slice
// panels at several sizes, stretched (one texture, texel-centre sampling, no
// bleeding under linear filtering) and tiled (separate repeating pictures);
// rotated sheet regions; effects and colour on every slice, through
// rebuilds; the widget's global z; its own children; the clamped layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/Layer.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "src/widgets/Scale3Sprite.h"
#include "src/widgets/Scale9Sprite.h"
#include "src/widgets/ScaleSpriteBatchNode.h"
#include "src/widgets/ScaleSpriteUnit.h"
#include "tests/unit/widgets/WidgetsGL.h"

using namespace engine;
using namespace rpgcore;

namespace widgets_test {
namespace {

using RGBA = std::array<int, 4>;

// Block colours of a 3 x 3 picture, by (column, row from the top).
const RGBA kBlock[3][3] = {
    {rgb(255, 0, 0), rgb(255, 255, 0), rgb(128, 0, 0)},   // left column: TL, L, BL
    {rgb(0, 255, 0), rgb(0, 255, 255), rgb(0, 128, 0)},   // centre: T, C, B
    {rgb(0, 0, 255), rgb(255, 0, 255), rgb(0, 0, 128)}};  // right: TR, R, BR

// A picture of 3 x 3 uniform blocks (widths cols, heights rows from the top).
std::vector<uint8_t> blockPicture(const int cols[3], const int rows[3], int& w, int& h) {
  w = cols[0] + cols[1] + cols[2];
  h = rows[0] + rows[1] + rows[2];
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int c = x < cols[0] ? 0 : x < cols[0] + cols[1] ? 1 : 2;
      int r = y < rows[0] ? 0 : y < rows[0] + rows[1] ? 1 : 2;
      for (int k = 0; k < 4; ++k) px[(size_t(y) * w + x) * 4 + k] = uint8_t(kBlock[c][r][k]);
    }
  return px;
}

Texture2D* textureOf(const std::vector<uint8_t>& px, int w, int h) {
  auto* t = new Texture2D();
  EXPECT_TRUE(t->initWithData(px.data(), w, h));
  t->autorelease();
  return t;
}

// The same picture stored turned 90 degrees clockwise (as sheet packers do).
std::vector<uint8_t> turnedClockwise(const std::vector<uint8_t>& px, int w, int h) {
  std::vector<uint8_t> out(px.size());
  // Upright (x, y) goes to stored (h - 1 - y, x) in an h-wide picture.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k)
        out[(size_t(x) * h + size_t(h - 1 - y)) * 4 + k] = px[(size_t(y) * w + x) * 4 + k];
  return out;
}

// What the screen should hold: background, and at (ox, oy) the blocks with
// drawn widths cols (left to right) and heights rows (bottom to top).
Image expectedPanel(int ox, int oy, const std::array<int, 3>& cols, const std::array<int, 3>& rows,
                    const std::function<RGBA(int, int)>& block = {}) {
  std::vector<uint8_t> px(size_t(WidgetsGL::kW) * WidgetsGL::kH * 4);
  for (int y = 0; y < WidgetsGL::kH; ++y)
    for (int x = 0; x < WidgetsGL::kW; ++x) {
      RGBA c = kBlack;
      int dx = x - ox, dy = y - oy;
      int col = dx < 0                             ? -1
                : dx < cols[0]                     ? 0
                : dx < cols[0] + cols[1]           ? 1
                : dx < cols[0] + cols[1] + cols[2] ? 2
                                                   : -1;
      int rowUp = dy < 0                             ? -1
                  : dy < rows[0]                     ? 0
                  : dy < rows[0] + rows[1]           ? 1
                  : dy < rows[0] + rows[1] + rows[2] ? 2
                                                     : -1;
      if (col >= 0 && rowUp >= 0) c = block ? block(col, 2 - rowUp) : kBlock[col][2 - rowUp];
      // Image rows run top-down.
      size_t at = (size_t(WidgetsGL::kH - 1 - y) * WidgetsGL::kW + x) * 4;
      for (int k = 0; k < 4; ++k) px[at + k] = uint8_t(c[k]);
    }
  Image img;
  EXPECT_TRUE(img.initWithRawData(px.data(), WidgetsGL::kW, WidgetsGL::kH));
  return img;
}

class ScaleSpriteTest : public WidgetsGL {
 protected:
  // A 12 x 12 picture of 4 x 4 blocks, linear filtering (the default).
  Scale9Sprite* panel(float w, float h) {
    const int cols[3] = {4, 4, 4}, rows[3] = {4, 4, 4};
    int pw, ph;
    auto px = blockPicture(cols, rows, pw, ph);
    Texture2D* t = textureOf(px, pw, ph);
    ScaleSpriteBatchNode* batch = ScaleSpriteBatchNode::createWithTexture(t, 9);
    Scale9Sprite* s = Scale9Sprite::createWithBatchNode(batch, Rect(), false, Rect());
    EXPECT_NE(s, nullptr);
    s->setAnchorPoint(Vec2());
    s->setPosition(6, 6);
    s->setContentSize(Size(w, h));
    scene_->addChild(s);
    return s;
  }
  std::filesystem::path dir() {
    auto d = std::filesystem::path(::testing::TempDir()) /
             ("scale_sprites_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(d);
    return d;
  }
  // Writes a w x h PNG coloured by colour(x, y from the top).
  std::string png(const std::string& name, int w, int h,
                  const std::function<RGBA(int, int)>& colour) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        RGBA c = colour(x, y);
        for (int k = 0; k < 4; ++k) px[(size_t(y) * w + x) * 4 + k] = uint8_t(c[k]);
      }
    Image img;
    EXPECT_TRUE(img.initWithRawData(px.data(), w, h));
    std::string path = (dir() / name).string();
    EXPECT_TRUE(img.saveToPNG(path));
    return path;
  }
  void TearDown() override {
    TextureCache::destroyInstance();
    WidgetsGL::TearDown();
  }
};

TEST_F(ScaleSpriteTest, NinePanelAtSeveralSizesKeepsItsEdgesAndFillsTheCentre) {
  struct Case {
    const char* what;
    float w, h;
    std::array<int, 3> cols, rows;  // drawn block sizes
  } cases[] = {
      {"original size", 12, 12, {4, 4, 4}, {4, 4, 4}},
      {"wide", 40, 20, {4, 32, 4}, {4, 12, 4}},
      {"tall", 12, 50, {4, 4, 4}, {4, 42, 4}},
      {"fractional: whole-pixel columns", 20.6f, 15.4f, {4, 12, 4}, {4, 7, 4}},
      {"corners only", 8, 8, {4, 0, 4}, {4, 0, 4}},
      {"smaller than the corners: clamped, never mirrored", 6, 5, {4, 0, 4}, {4, 0, 4}},
  };
  for (const Case& c : cases) {
    scene_->removeAllChildren();
    panel(c.w, c.h);
    Image shot = frame();
    EXPECT_TRUE(testsupport::samePicture(shot, expectedPanel(6, 6, c.cols, c.rows), 2)) << c.what;
  }
}

TEST_F(ScaleSpriteTest, RotatedSheetRegionDrawsAsTheUprightPicture) {
  const int cols[3] = {4, 4, 4}, rows[3] = {2, 4, 2};
  int w, h;
  auto px = blockPicture(cols, rows, w, h);  // 12 x 8
  Texture2D* upright = textureOf(px, w, h);
  Texture2D* stored = textureOf(turnedClockwise(px, w, h), h, w);
  upright->retain();  // both outlive the frames in between
  stored->retain();
  for (bool rotated : {false, true}) {
    scene_->removeAllChildren();
    auto* batch = ScaleSpriteBatchNode::createWithTexture(rotated ? stored : upright, 9);
    Scale9Sprite* s =
        Scale9Sprite::createWithBatchNode(batch, Rect(0, 0, 12, 8), rotated, Rect(4, 2, 4, 4));
    ASSERT_NE(s, nullptr);
    s->setAnchorPoint(Vec2());
    s->setPosition(6, 6);
    s->setContentSize(Size(30, 20));
    scene_->addChild(s);
    EXPECT_TRUE(testsupport::samePicture(frame(), expectedPanel(6, 6, {4, 22, 4}, {2, 16, 2}), 2))
        << (rotated ? "rotated" : "upright");
  }
  upright->release();
  stored->release();
}

TEST_F(ScaleSpriteTest, ThreeSliceBarsAlongEitherAxis) {
  const int cols[3] = {4, 4, 4}, one[3] = {4, 0, 0};
  int w, h;
  auto px = blockPicture(cols, one, w, h);  // 12 x 4: TL, T, TR colours
  Texture2D* t = textureOf(px, w, h);
  Scale3Sprite* bar = Scale3Sprite::createWithBatchNode(
      ScaleSpriteBatchNode::createWithTexture(t, 3), Rect(), false, Rect(), true);
  ASSERT_NE(bar, nullptr);
  bar->setAnchorPoint(Vec2());
  bar->setPosition(6, 6);
  bar->setContentSize(Size(40, 10));
  scene_->addChild(bar);
  auto topRow = [](int col, int) { return kBlock[col][0]; };
  EXPECT_TRUE(
      testsupport::samePicture(frame(), expectedPanel(6, 6, {4, 32, 4}, {0, 10, 0}, topRow), 2));

  const int oneCol[3] = {4, 0, 0}, rows[3] = {4, 4, 4};
  auto vpx = blockPicture(oneCol, rows, w, h);  // 4 x 12: TL, L, BL colours
  scene_->removeAllChildren();
  Scale3Sprite* column = Scale3Sprite::createWithBatchNode(
      ScaleSpriteBatchNode::createWithTexture(textureOf(vpx, w, h), 3), Rect(), false, Rect(),
      false);
  ASSERT_NE(column, nullptr);
  column->setAnchorPoint(Vec2());
  column->setPosition(6, 6);
  column->setContentSize(Size(10, 50));
  scene_->addChild(column);
  auto leftColumn = [](int, int row) { return kBlock[0][row]; };
  EXPECT_TRUE(testsupport::samePicture(frame(),
                                       expectedPanel(6, 6, {0, 10, 0}, {4, 42, 4}, leftColumn), 2));
  // Narrower than its ends: the centre takes nothing, the ends stay whole.
  column->setContentSize(Size(10, 5));
  EXPECT_TRUE(
      testsupport::samePicture(frame(), expectedPanel(6, 6, {0, 10, 0}, {4, 0, 4}, leftColumn), 2));
}

TEST_F(ScaleSpriteTest, RepeatModeTilesTheEdgesAndTheCentre) {
  // Corners uniform; edges and centre in 4-texel stripes across their
  // tiling axis, so tiling (not stretching) shows as stripes repeating.
  const RGBA a = rgb(255, 255, 255), b = rgb(0, 0, 255);
  for (int i = 0; i < kNineSlices; ++i) {
    std::string name = std::string("box") + Scale9Sprite::kSuffixes[i];
    bool corner = i == kTopLeft || i == kTopRight || i == kBottomLeft || i == kBottomRight;
    png(name, 8, 8, [&](int x, int y) {
      if (corner) return rgb(255, 0, 0);
      bool alongX = i == kTop || i == kBottom || i == kCentre;
      return ((alongX ? x : y) / 4) % 2 == 0 ? a : b;
    });
  }
  Scale9Sprite* s = Scale9Sprite::createWithRepeatFile((dir() / "boxC.png").string());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->isRepeat());
  EXPECT_TRUE(s->getOriginalSize() == Size(24, 24));
  EXPECT_TRUE(s->getCapInsets() == Rect(8, 8, 8, 8));
  s->setAnchorPoint(Vec2());
  s->setPosition(4, 4);
  s->setContentSize(Size(48, 40));  // free 32 x 24: the centre tiles 4 x 3 times
  scene_->addChild(s);
  Image shot = frame();
  EXPECT_EQ(px(shot, 6, 6), rgb(255, 0, 0));    // bottom-left corner
  EXPECT_EQ(px(shot, 49, 41), rgb(255, 0, 0));  // top-right corner
  // The centre starts at (12, 12): stripes every 4 pixels, from its left.
  for (int x = 0; x < 32; x += 4)
    EXPECT_EQ(px(shot, 12 + x + 2, 24), (x / 4) % 2 == 0 ? a : b) << "centre column " << x;
  // The left edge tiles up the y axis; its picture's first rows are its top.
  for (int y = 0; y < 24; y += 4)
    EXPECT_EQ(px(shot, 8, 12 + 24 - y - 2), (y / 4) % 2 == 0 ? a : b) << "left edge row " << y;
  EXPECT_EQ(px(shot, 53, 20), kBlack);  // nothing past the content box
  EXPECT_EQ(Scale9Sprite::repeatBaseName("ui/boxC.png"), "ui/box");
  EXPECT_EQ(Scale9Sprite::repeatBaseName("ui/box.png"), "ui/box");
  EXPECT_EQ(Scale9Sprite::repeatBaseName("ui/boxBL.png"), "ui/box");
  EXPECT_EQ(Scale3Sprite::repeatBaseName("ui/barL.png", true), "ui/bar");
  EXPECT_EQ(Scale3Sprite::repeatBaseName("ui/barT.png", false), "ui/bar");
}

TEST_F(ScaleSpriteTest, PictureOfAnyShapeTilesAtItsOwnSize) {
  // 6 x 6 pictures (not powers of two) are resampled to 8 x 8 for wrapping,
  // and still drawn 6 x 6.
  for (int i = 0; i < kNineSlices; ++i)
    png(std::string("odd") + Scale9Sprite::kSuffixes[i], 6, 6,
        [i](int, int) { return i == kCentre ? rgb(0, 255, 0) : rgb(255, 0, 255); });
  Scale9Sprite* s = Scale9Sprite::createWithRepeatFile((dir() / "odd.png").string());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->getOriginalSize() == Size(18, 18));
  auto* centre = s->getSlice(kCentre);
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->getTexture()->getPixelsWide(), 8);
  s->setAnchorPoint(Vec2());
  s->setPosition(10, 10);
  s->setContentSize(Size(30, 30));
  scene_->addChild(s);
  Image shot = frame();
  EXPECT_TRUE(testsupport::samePicture(shot,
                                       expectedPanel(10, 10, {6, 18, 6}, {6, 18, 6},
                                                     [](int col, int row) {
                                                       return col == 1 && row == 1
                                                                  ? rgb(0, 255, 0)
                                                                  : rgb(255, 0, 255);
                                                     }),
                                       2));
}

TEST_F(ScaleSpriteTest, EffectsAndColourReachEverySliceAndSurviveARebuild) {
  Scale9Sprite* s = panel(40, 30);
  s->setLight(0);  // -1: black
  Image shot = frame();
  EXPECT_TRUE(testsupport::samePicture(
      shot, expectedPanel(6, 6, {4, 32, 4}, {4, 22, 4}, [](int, int) { return kBlack; }), 2));
  s->setLight(8);
  s->setGrey(true);
  shot = frame();
  for (auto [x, y] : {std::pair{7, 7},
                      {20, 7},
                      {44, 7},
                      {7, 20},
                      {20, 20},
                      {44, 20},
                      {7, 34},
                      {20, 34},
                      {44, 34}}) {
    RGBA p = px(shot, x, y);
    EXPECT_TRUE(std::abs(p[0] - p[1]) <= 2 && std::abs(p[1] - p[2]) <= 2) << x << "," << y;
  }
  EXPECT_TRUE(s->isGrey());
  s->setGrey(false);
  // Colour after building tints every slice; cutting again keeps it.
  s->setColor(Color3B(255, 0, 0));
  auto redOnly = [](int col, int row) {
    RGBA c = kBlock[col][row];
    return rgb(c[0], 0, 0);
  };
  EXPECT_TRUE(
      testsupport::samePicture(frame(), expectedPanel(6, 6, {4, 32, 4}, {4, 22, 4}, redOnly), 2));
  s->setLight(0);
  s->setCapInsets(Rect(4, 4, 4, 4));  // a rebuild: new slices, same colour and effect
  EXPECT_TRUE(s->getContentSize() == Size(40, 30));
  EXPECT_TRUE(testsupport::samePicture(
      frame(), expectedPanel(6, 6, {4, 32, 4}, {4, 22, 4}, [](int, int) { return kBlack; }), 2));
  s->setLight(8);
  EXPECT_TRUE(
      testsupport::samePicture(frame(), expectedPanel(6, 6, {4, 32, 4}, {4, 22, 4}, redOnly), 2));
}

TEST_F(ScaleSpriteTest, RepeatModeEffectsGoToEverySlice) {
  for (int i = 0; i < kNineSlices; ++i)
    png(std::string("g") + Scale9Sprite::kSuffixes[i], 4, 4,
        [](int, int) { return rgb(255, 128, 0); });
  Scale9Sprite* s = Scale9Sprite::createWithRepeatFile((dir() / "g.png").string());
  ASSERT_NE(s, nullptr);
  s->setAnchorPoint(Vec2());
  s->setPosition(0, 0);
  s->setContentSize(Size(20, 20));
  scene_->addChild(s);
  s->setLight(0);
  Image shot = frame();
  for (int x : {1, 10, 18})
    for (int y : {1, 10, 18}) EXPECT_EQ(px(shot, x, y), kBlack) << x << "," << y;
  for (int i = 0; i < kNineSlices; ++i) EXPECT_EQ(s->getSlice(i)->getMode(), 2) << i;
}

TEST_F(ScaleSpriteTest, GlobalZReachesTheSlicesAndOwnChildrenLeaveOutTheParts) {
  Scale9Sprite* s = panel(20, 20);
  LayerColor* cover = LayerColor::create(Color4B(255, 255, 255, 255), 64, 64);
  cover->setGlobalZOrder(1);
  scene_->addChild(cover);
  EXPECT_EQ(px(frame(), 10, 10), rgb(255, 255, 255));
  s->setGlobalZOrder(2);
  EXPECT_EQ(px(frame(), 7, 7), kBlock[0][2]);  // above the cover now
  Node* mine = Node::create();
  s->addChild(mine);
  EXPECT_EQ(s->getChildrenCount(), 2u);  // the batch node and mine
  ASSERT_EQ(s->getOwnChildren().size(), 1u);
  EXPECT_EQ(s->getOwnChildren()[0], mine);
  EXPECT_TRUE(s->isPart(s->getBatchNode()));
  EXPECT_TRUE(s->isPart(s->getSlice(kCentre)));
  EXPECT_FALSE(s->isPart(mine));
}

TEST_F(ScaleSpriteTest, FlippedPanelIsMirroredInsideItsBox) {
  Scale9Sprite* s = panel(40, 20);
  s->setFlippedX(true);
  auto mirrored = [](int col, int row) { return kBlock[2 - col][row]; };
  EXPECT_TRUE(s->isFlippedX());
  EXPECT_TRUE(
      testsupport::samePicture(frame(), expectedPanel(6, 6, {4, 32, 4}, {4, 12, 4}, mirrored), 2));
}

TEST_F(ScaleSpriteTest, MissingPicturesLeaveSlicesEmptyAndNoneAtAllIsNull) {
  EXPECT_EQ(Scale9Sprite::createWithRepeatFile((dir() / "none.png").string()), nullptr);
  EXPECT_EQ(Scale9Sprite::createWithPlist((dir() / "none.plist").string()), nullptr);
  // Only the centre: no layout (the corners are missing), nothing drawn.
  png("lonelyC.png", 4, 4, [](int, int) { return rgb(0, 255, 0); });
  Scale9Sprite* s = Scale9Sprite::createWithRepeatFile((dir() / "lonelyC.png").string());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getSlice(kTopLeft), nullptr);
  EXPECT_NE(s->getSlice(kCentre), nullptr);
  scene_->addChild(s);
  frame();  // no crash; the layout waits for the corners
}

}  // namespace
}  // namespace widgets_test
