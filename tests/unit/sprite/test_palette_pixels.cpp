// A recoloured Sprite2D drawn headless and read back: the mask's red
// channel picks region 1, 2, 3 or none at the thresholds 0.333, 0.666 and
// 0.98, each region's matrix recolours its texels (clamped), grey and light
// apply on top, the mask survives a purge of unused Sprite2D textures,
// clearing the palette draws the picture as it is, and sprites of one
// palette batch into one draw while different palettes do not.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/image/Image.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/DesktopGLView.h"
#include "src/sprite/PaletteManager.h"
#include "src/sprite/Sprite2D.h"
#include "tests/unit/sprite/SpriteFixture.h"

using engine::Image;
using rpgcore::Sprite2D;

namespace {

using Rgb = std::array<int, 3>;

// Mask reds, one per column: one 8-bit step either side of each threshold
// (the rasteriser samples 8-bit texels to about a step: 250 / 255 lies
// only 0.0004 above 0.98 and comes out below it on Mesa).
constexpr int kMaskRed[8] = {0, 84, 86, 169, 171, 249, 251, 255};
// The picture: every texel (200, 100, 50).
constexpr Rgb kColour = {200, 100, 50};

const char* kPalette = R"X(<palette>
  <region1>
    <c id="1" value="0,0,1, 0,1,0, 1,0,0"/>
    <c id="2" value="2,0,0, 0,2,0, 0,0,2"/>
  </region1>
  <region2><c id="1" value="0.5,0,0, 0,0.5,0, 0,0,0.5"/></region2>
  <region3><c id="1" value="0,1,0, 0,0,1, 1,0,0"/></region3>
  <sprites><s name="hero" texture="MASK"/></sprites>
</palette>)X";

class PalettePixels : public ::testing::Test {
 protected:
  static constexpr int kW = 64, kH = 32;
  void SetUp() override {
    view_ = host::DesktopGLView::createHeadless(kW, kH);
    ASSERT_TRUE(view_);
    director_ = engine::Director::getInstance();
    director_->setOpenGLView(view_);
    engine::installCacheHooks(director_);
    view_->setDesignResolutionSize(kW, kH, engine::ResolutionPolicy::EXACT_FIT);
    director_->updateViewport();
    director_->setClearColor(0, 0, 0, 1);
    scene_ = engine::Scene::create();
    director_->runWithScene(scene_);

    // An 8 x 2 sheet of one frame and its mask, laid out alike.
    std::vector<unsigned char> picture, mask;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) {
        picture.insert(picture.end(), {200, 100, 50, 255});
        mask.insert(mask.end(), {static_cast<unsigned char>(kMaskRed[x]), 0, 0, 255});
      }
    Image img;
    ASSERT_TRUE(img.initWithRawData(picture.data(), 8, 2));
    ASSERT_TRUE(img.saveToPNG(dir_.file("hero.png")));
    ASSERT_TRUE(img.initWithRawData(mask.data(), 8, 2));
    ASSERT_TRUE(img.saveToPNG(dir_.file("hero_mask.png")));
    sheet_ = dir_.write("hero.plist",
                        "<plist><dict><key>frames</key><dict><key>all</key><dict><key>frame</key>"
                        "<string>{{0,0},{8,2}}</string></dict></dict><key>metadata</key><dict>"
                        "<key>format</key><integer>1</integer></dict></dict></plist>");
    std::string p = kPalette;
    p.replace(p.find("MASK"), 4, dir_.file("hero_mask.png"));
    palette_ = dir_.write("hero.pal", p);
  }
  void TearDown() override {
    rpgcore::PaletteManager::destroyInstance();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::Director::destroyInstance();
    if (view_) view_->release();
  }
  // A sprite of the sheet, 64 x 16 pixels, in the top or bottom half.
  Sprite2D* sprite(bool top) {
    Sprite2D* s = Sprite2D::create();
    EXPECT_TRUE(s->initWithPlistFile("all", sheet_));
    EXPECT_TRUE(s->setCurAnimation("all"));
    s->getTexture()->setAliasTexParameters();
    s->setScale(8);
    s->setPosition(engine::Vec2(kW / 2.f, top ? kH * 0.75f : kH * 0.25f));
    scene_->addChild(s);
    return s;
  }
  Image frame() {
    director_->mainLoop();
    Image img;
    EXPECT_TRUE(view_->readScreen(img));
    return img;
  }
  // Column i's colour in the top or bottom half.
  static Rgb column(const Image& img, int i, bool top) {
    const int x = 8 * i + 4, y = top ? kH / 4 : 3 * kH / 4;
    const unsigned char* p = img.getData() + (static_cast<size_t>(y) * img.getWidth() + x) * 4;
    return {p[0], p[1], p[2]};
  }
  static void expectNear(const Rgb& got, const Rgb& want, const std::string& what) {
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(got[k], want[k], 2)
          << what << " channel " << k << ": " << got[0] << "," << got[1] << "," << got[2];
  }

  host::DesktopGLView* view_ = nullptr;
  engine::Director* director_ = nullptr;
  engine::Scene* scene_ = nullptr;
  spritetest::TempDir dir_;
  std::string sheet_, palette_;
};

}  // namespace

TEST_F(PalettePixels, MaskPicksTheRegionAtEachThreshold) {
  Sprite2D* s = sprite(true);
  ASSERT_TRUE(s->setPaletteColor(1, 1, 1, "hero", palette_));
  s->getPaletteMask()->setAliasTexParameters();
  const Rgb region1 = {50, 100, 200}, region2 = {100, 50, 25}, region3 = {100, 50, 200};
  const Rgb want[8] = {region1, region1, region2, region2, region3, region3, kColour, kColour};
  Image img = frame();
  for (int i = 0; i < 8; ++i)
    expectNear(column(img, i, true), want[i], "mask red " + std::to_string(kMaskRed[i]));

  // Region 1 doubled: clamped at 1.
  ASSERT_TRUE(s->setPaletteColor(2, 1, 1, "hero", palette_));
  img = frame();
  expectNear(column(img, 0, true), {255, 200, 100}, "doubled");
  expectNear(column(img, 7, true), kColour, "untouched");

  // Grey applies on top of the palette (Rec. 709 weights of the result).
  s->setGrey(true);
  img = frame();
  const int grey = static_cast<int>(0.2126 * 255 + 0.7152 * 200 + 0.0722 * 100 + 0.5);
  expectNear(column(img, 0, true), {grey, grey, grey}, "grey region 1");
  expectNear(column(img, 7, true), {118, 118, 118}, "grey untouched");
  s->setGrey(false);
  // Light too: level 12 is 1.5 x, clamped.
  s->setLight(12);
  img = frame();
  expectNear(column(img, 0, true), {255, 255, 150}, "light region 1");
  expectNear(column(img, 7, true), {255, 150, 75}, "light untouched");
  s->setLight(8);

  // The mask is held: purging unused Sprite2D textures (type 9) keeps it
  // in the cache and on screen.
  engine::TextureCache* cache = engine::TextureCache::getInstance();
  const std::string maskPath = dir_.file("hero_mask.png");
  cache->removeTexturesByType(1u << 9);
  ASSERT_EQ(cache->getTextureForKey(maskPath), s->getPaletteMask());
  img = frame();
  expectNear(column(img, 0, true), {255, 200, 100}, "after a purge");
  expectNear(column(img, 4, true), {100, 50, 200}, "after a purge");

  // Cleared: the picture as it is, and the mask is the cache's alone again.
  s->clearPalette();
  img = frame();
  for (int i = 0; i < 8; ++i) expectNear(column(img, i, true), kColour, "cleared");
  cache->removeTexturesByType(1u << 9);
  EXPECT_EQ(cache->getTextureForKey(maskPath), nullptr);
}

TEST_F(PalettePixels, EqualPalettesBatchDifferentOnesDoNot) {
  Sprite2D* a = sprite(true);
  Sprite2D* b = sprite(false);
  ASSERT_TRUE(a->setPaletteColor(1, 1, 1, "hero", palette_));
  ASSERT_TRUE(b->setPaletteColor(1, 1, 1, "hero", palette_));
  a->getPaletteMask()->setAliasTexParameters();
  Image img = frame();
  EXPECT_EQ(director_->getRenderer()->getDrawCalls(), 1u);
  expectNear(column(img, 0, false), {50, 100, 200}, "bottom region 1");
  ASSERT_TRUE(b->setPaletteColor(2, 1, 1, "hero", palette_));
  img = frame();
  EXPECT_EQ(director_->getRenderer()->getDrawCalls(), 2u);
  expectNear(column(img, 0, true), {50, 100, 200}, "top keeps its palette");
  expectNear(column(img, 0, false), {255, 200, 100}, "bottom has its own");
}
