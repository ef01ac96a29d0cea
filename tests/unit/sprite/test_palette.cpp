// Palette files, the palette manager and a sprite's palette state: regions
// and sprites read from XML, the colour-matrix rule, loading and reloading,
// and what a sprite keeps (its mask held as a texture through purges).
#include <gtest/gtest.h>

#include <string>

#include "engine/base/Director.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/GLContext.h"
#include "src/sprite/PaletteConfig.h"
#include "src/sprite/PaletteManager.h"
#include "src/sprite/Sprite2D.h"
#include "tests/unit/sprite/SpriteFixture.h"

using rpgcore::PaletteConfig;
using rpgcore::PaletteManager;
using rpgcore::PaletteMatrix;
using rpgcore::PaletteParseStatus;

namespace {

PaletteParseStatus parse(const std::string& xml, PaletteConfig& out) {
  return rpgcore::parsePaletteConfig(xml.data(), xml.size(), out);
}

const char* kPalette = R"X(<?xml version="1.0"?>
<palette>
  <region1>
    <c id="1" value="0,0,1, 0,1,0, 1,0,0"/>
    <anything id="2" value="0.5,0,0,0,0.5,0,0,0,0.5"/>
    <c id="1" value="2,0,0,0,2,0,0,0,2"/>
    <c value="1,1,1,1,1,1,1,1,1"/>
    <c id="3" value=""/>
    <c id="4" value="1,2,3"/>
    <c id="5" value="nan,0,0,0,1,0,0,0,1"/>
  </region1>
  <region3><c id="7" value="1,1,1,0,0,0,0,0,0"/></region3>
  <sprites>
    <s name="hero" texture="hero_mask.png"/>
    <s name="nomask"/>
    <s texture="orphan.png"/>
  </sprites>
</palette>)X";

}  // namespace

TEST(PaletteConfig, ReadsRegionsAndSprites) {
  PaletteConfig c;
  ASSERT_EQ(parse(kPalette, c), PaletteParseStatus::Ok);
  // Region 1: a repeated id replaces the earlier matrix; entries without an
  // id, with an empty value, with too few or non-finite numbers are left out.
  ASSERT_EQ(c.regions[0].size(), 2u);
  EXPECT_EQ(c.regions[0].at(1), (PaletteMatrix{2, 0, 0, 0, 2, 0, 0, 0, 2}));
  EXPECT_EQ(c.regions[0].at(2)[4], 0.5f);
  EXPECT_TRUE(c.regions[1].empty());
  EXPECT_EQ(c.regions[2].size(), 1u);
  EXPECT_EQ(c.colorCount(), 3u);
  // Unknown ids and regions read as the identity.
  EXPECT_EQ(c.regionMatrix(2, 1), rpgcore::kPaletteIdentity);
  EXPECT_EQ(c.regionMatrix(1, 99), rpgcore::kPaletteIdentity);
  EXPECT_EQ(c.regionMatrix(4, 1), rpgcore::kPaletteIdentity);
  EXPECT_EQ(c.regionMatrix(3, 7)[1], 1);
  ASSERT_EQ(c.sprites.size(), 1u);
  EXPECT_EQ(c.sprites.at("hero"), "hero_mask.png");
}

TEST(PaletteConfig, BadDocuments) {
  struct Case {
    std::string text;
    PaletteParseStatus status;
  };
  const Case cases[] = {
      {"", PaletteParseStatus::NotXml},
      {"<palette><region1>", PaletteParseStatus::NotXml},
      {"not xml at all <", PaletteParseStatus::NotXml},
      {"<colours/>", PaletteParseStatus::NoPalette},
      {std::string(200, '<') + "a", PaletteParseStatus::NotXml},
      {[] {
         std::string deep;
         for (int i = 0; i < 1000; ++i) deep += "<a>";
         return deep;
       }(),
       PaletteParseStatus::NotXml},
      {"\xEF\xBB\xBF<palette/>", PaletteParseStatus::Ok},
  };
  for (const Case& c : cases) {
    PaletteConfig out;
    EXPECT_EQ(parse(c.text, out), c.status) << c.text.substr(0, 40);
  }
}

TEST(PaletteConfig, ColourMatricesTakeRegionRowsAsColumns) {
  const PaletteMatrix a = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const PaletteMatrix b = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const PaletteMatrix c = {-1, -2, -3, -4, -5, -6, -7, -8, -9};
  engine::Mat4 m[3];
  rpgcore::paletteColorMatrices(a, b, c, m);
  // m[channel] column k = row `channel` of region k; column 3 = (0, 0, 0, 1).
  const PaletteMatrix* regions[3] = {&a, &b, &c};
  for (int ch = 0; ch < 3; ++ch)
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) {
        float want;
        if (col == 3)
          want = row == 3 ? 1.f : 0.f;
        else
          want = row == 3 ? 0.f : (*regions[col])[static_cast<size_t>(ch * 3 + row)];
        EXPECT_EQ(m[ch].m[col * 4 + row], want) << ch << " " << col << " " << row;
      }
  // No palette: red takes red from every region, and so on.
  rpgcore::defaultPaletteColorMatrices(m);
  for (int col = 0; col < 3; ++col) {
    EXPECT_EQ(m[0].m[col * 4 + 0], 1);
    EXPECT_EQ(m[1].m[col * 4 + 1], 1);
    EXPECT_EQ(m[2].m[col * 4 + 2], 1);
    EXPECT_EQ(m[0].m[col * 4 + 1], 0);
  }
}

namespace {

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = host::HeadlessGLContext::create(16, 16);
    ASSERT_TRUE(ctx_) << "no headless GL ES 2.0 context";
    engine::installCacheHooks(engine::Director::getInstance());
    PaletteManager::destroyInstance();
    spritetest::writeSheet(dir_, "hero_mask.plist", {"m"}, {{200, 0, 0, 255}});
    palette_ = dir_.write("hero.pal", kPalette);
    // The mask picture the palette names, beside it.
    std::string p = kPalette;
    p.replace(p.find("hero_mask.png"), 13, dir_.file("hero_mask.png"));
    palette_ = dir_.write("hero.pal", p);
  }
  void TearDown() override {
    PaletteManager::destroyInstance();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::Director::destroyInstance();
    ctx_.reset();
  }
  std::unique_ptr<host::HeadlessGLContext> ctx_;
  spritetest::TempDir dir_;
  std::string palette_;
};

}  // namespace

TEST_F(PaletteTest, ManagerLoadsOnceUnlessReloaded) {
  PaletteManager* m = PaletteManager::getInstance();
  EXPECT_EQ(PaletteManager::getInstance(), m);
  EXPECT_FALSE(m->addWithConfig(""));
  EXPECT_FALSE(m->addWithConfig(dir_.file("missing.pal")));
  EXPECT_TRUE(m->addWithConfig(palette_));
  const PaletteConfig* first = m->getColorVector(palette_);
  ASSERT_TRUE(first);
  dir_.write("hero.pal",
             "<palette><region2><c id=\"1\" value=\"1,0,0,0,1,0,0,0,1\"/></region2></palette>");
  EXPECT_TRUE(m->addWithConfig(palette_));  // kept as it was
  EXPECT_EQ(m->getColorVector(palette_), first);
  EXPECT_EQ(m->getColorCount(palette_), 3);
  EXPECT_TRUE(m->addWithConfig(palette_, true));  // read again
  EXPECT_EQ(m->getColorCount(palette_), 1);
  dir_.write("hero.pal", "broken <");
  EXPECT_FALSE(m->addWithConfig(palette_, true));  // the old entry went first
  EXPECT_EQ(m->getColorVector(palette_), nullptr);
  EXPECT_EQ(m->getColorCount(palette_), 0);
  // The colour count loads a palette it does not have yet.
  const std::string other = dir_.write("other.pal", kPalette);
  EXPECT_EQ(m->getColorCount(other), 3);
  EXPECT_EQ(m->getConfigCount(), 1u);
  PaletteManager::destroyInstance();
  EXPECT_EQ(PaletteManager::peekInstance(), nullptr);
  EXPECT_EQ(PaletteManager::getInstance()->getConfigCount(), 0u);
}

TEST_F(PaletteTest, SpritePaletteState) {
  rpgcore::Sprite2D* s = rpgcore::Sprite2D::create();
  s->retain();
  EXPECT_FALSE(s->isPaletteActive());
  const engine::Mat4* defaults = PaletteManager::defaultMatrices();
  ASSERT_TRUE(s->setPaletteColor(1, 0, 7, "hero", palette_));
  EXPECT_TRUE(s->isPaletteActive());
  EXPECT_EQ(s->getPaletteSpriteName(), "hero");
  ASSERT_TRUE(s->getPaletteMask());
  EXPECT_EQ(s->getPaletteMask()->getTextureType(), 9);
  // Region 1 id 1 is 2 x identity: red column 0 = (2, 0, 0).
  EXPECT_EQ(s->getPaletteMatrices()[0].m[0], 2);
  EXPECT_EQ(s->getPaletteMatrices()[1].m[1], 2);
  // Region 2 id 0 is unknown: the identity in column 1.
  EXPECT_EQ(s->getPaletteMatrices()[0].m[4], 1);
  // Region 3 id 7: red row (1, 1, 1) in column 2.
  EXPECT_EQ(s->getPaletteMatrices()[0].m[9], 1);

  // The mask is held: purging unused Sprite2D textures (type 9) keeps it.
  engine::Texture2D* mask = s->getPaletteMask();
  engine::TextureCache::getInstance()->removeTexturesByType(1u << 9);
  EXPECT_GT(mask->getReferenceCount(), 0u);
  EXPECT_NE(mask->getName(), 0u);
  EXPECT_EQ(s->getPaletteMask(), mask);

  // A sprite name the file does not have, or a file that is not there,
  // clears the palette.
  EXPECT_FALSE(s->setPaletteColor(1, 1, 1, "villain", palette_));
  EXPECT_FALSE(s->isPaletteActive());
  EXPECT_EQ(s->getPaletteMask(), nullptr);
  EXPECT_EQ(s->getPaletteMatrices()[0], defaults[0]);
  ASSERT_TRUE(s->setPaletteColor(1, 1, 1, "hero", palette_));
  EXPECT_FALSE(s->setPaletteColor(1, 1, 1, "hero", dir_.file("none.pal")));
  EXPECT_FALSE(s->isPaletteActive());

  // All ids below 1 clear it.
  ASSERT_TRUE(s->setPaletteColor(2, 0, 0, "hero", palette_));
  EXPECT_EQ(s->getPaletteMatrices()[0].m[0], 0.5f);
  EXPECT_TRUE(s->setPaletteColor(0, -1, 0, "hero", palette_));
  EXPECT_FALSE(s->isPaletteActive());
  EXPECT_EQ(s->getPaletteSpriteName(), "");

  // A preview of explicit matrices; the next setPaletteColor recomputes.
  const PaletteMatrix swap = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  ASSERT_TRUE(s->testPaletteColor(swap, rpgcore::kPaletteIdentity, rpgcore::kPaletteIdentity,
                                  "hero", palette_));
  EXPECT_TRUE(s->isPaletteActive());
  EXPECT_EQ(s->getPaletteMatrices()[0].m[2], 1);  // red from blue in region 1
  ASSERT_TRUE(s->setPaletteColor(1, 0, 7, "hero", palette_));
  EXPECT_EQ(s->getPaletteMatrices()[0].m[0], 2);
  // The manager may go; the sprite keeps what it draws with.
  PaletteManager::destroyInstance();
  EXPECT_TRUE(s->isPaletteActive());
  EXPECT_EQ(s->getPaletteMatrices()[0].m[0], 2);
  s->clearPalette();
  EXPECT_FALSE(s->isPaletteActive());
  s->release();
}

TEST_F(PaletteTest, PreviewOfAPaletteWithoutSpritesLeavesNothingLoaded) {
  const std::string bare = dir_.write("bare.pal",
                                      "<palette><region1><c id=\"1\" value=\"1,0,0,0,1,0,0,0,1\"/>"
                                      "</region1></palette>");
  rpgcore::Sprite2D* s = rpgcore::Sprite2D::create();
  s->retain();
  EXPECT_FALSE(s->testPaletteColor(rpgcore::kPaletteIdentity, rpgcore::kPaletteIdentity,
                                   rpgcore::kPaletteIdentity, "hero", bare));
  EXPECT_EQ(PaletteManager::getInstance()->getColorVector(bare), nullptr);
  EXPECT_FALSE(s->isPaletteActive());
  s->release();
}
