// The colour effects of a shader sprite, drawn headless and read back: grey
// weights, light levels and their clamp, hue, saturation and lightness of
// known colours, the blur of an edge, and the effect coming back after the
// GL context was lost and the textures recovered.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/image/Image.h"
#include "engine/render/EffectPrograms.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/sprite/ShaderSprite.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "engine/textures/VolatileTextures.h"
#include "host/desktop/DesktopGLView.h"

using namespace engine;

namespace {

using RGB = std::array<int, 3>;
using RGBA = std::array<unsigned char, 4>;

constexpr int kView = 64;

class Effects : public ::testing::Test {
 protected:
  void SetUp() override {
    VolatileTextureMgr::setKeepData(true);  // the context-loss test uploads them again
    openView();
    scene_ = Scene::create();
    director_->runWithScene(scene_);
  }
  void TearDown() override {
    TextureCache::destroyInstance();
    Director::destroyInstance();
    if (view_) view_->release();
    VolatileTextureMgr::setKeepData(false);
  }
  void openView() {
    view_ = host::DesktopGLView::createHeadless(kView, kView);
    ASSERT_TRUE(view_);
    director_ = Director::getInstance();
    director_->setOpenGLView(view_);
    view_->setDesignResolutionSize(kView, kView, ResolutionPolicy::EXACT_FIT);
    director_->updateViewport();
    director_->setClearColor(0, 0, 1, 1);  // blue: transparent texels show it
  }
  // A sprite of one row of texels filling the view, nearest filtering.
  ShaderSprite* strip(const std::vector<RGBA>& texels) {
    std::vector<unsigned char> data;
    for (const RGBA& t : texels) data.insert(data.end(), t.begin(), t.end());
    auto* tex = new Texture2D();
    EXPECT_TRUE(tex->initWithData(data.data(), int(texels.size()), 1));
    tex->setAliasTexParameters();
    ShaderSprite* s = ShaderSprite::createWithTexture(tex);
    tex->release();
    s->setPosition(kView / 2.0f, kView / 2.0f);
    s->setScale(float(kView) / float(texels.size()), float(kView));
    scene_->addChild(s);
    texels_ = int(texels.size());
    return s;
  }
  Image frame() {
    director_->mainLoop();
    Image img;
    EXPECT_TRUE(view_->readScreen(img));
    return img;
  }
  // The colour drawn for each texel of the strip (its centre pixel).
  std::vector<RGB> colours() {
    Image img = frame();
    std::vector<RGB> out;
    for (int i = 0; i < texels_; ++i) {
      int x = (2 * i + 1) * kView / (2 * texels_);
      const unsigned char* p = img.getData() + (size_t(kView / 2) * img.getWidth() + x) * 4;
      out.push_back({p[0], p[1], p[2]});
    }
    return out;
  }

  host::DesktopGLView* view_ = nullptr;
  Director* director_ = nullptr;
  Scene* scene_ = nullptr;
  int texels_ = 1;
};

void expectColours(const std::vector<RGB>& got, const std::vector<RGB>& want,
                   const std::string& what, int tolerance = 2) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[i][c], want[i][c], tolerance) << what << ": texel " << i << " channel " << c;
}

const RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kGrey{128, 128, 128, 255}, kClear{0, 0, 0, 0};

TEST_F(Effects, GreyUsesItsWeightsAndTurnsOff) {
  ShaderSprite* s = strip({kRed, kGreen, kBlue, kWhite, {100, 150, 200, 255}});
  s->setGrey(true);
  EXPECT_TRUE(s->isGrey());
  EXPECT_EQ(s->getModeProgramName(), effects::kGrey);
  // 0.2126, 0.7152 and 0.0722 of each channel.
  expectColours(colours(),
                {{54, 54, 54}, {182, 182, 182}, {18, 18, 18}, {255, 255, 255}, {142, 142, 142}},
                "grey", 1);
  s->setGrey(false);
  EXPECT_FALSE(s->isGrey());
  expectColours(colours(),
                {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {100, 150, 200}},
                "grey off", 0);
}

TEST_F(Effects, LightLevelsScaleAndClamp) {
  ShaderSprite* s = strip({{100, 150, 200, 255}, {40, 40, 40, 255}});
  struct Level {
    int level;
    float light;
    std::vector<RGB> want;
  };
  const Level levels[] = {
      {12, 0.5f, {{150, 225, 255}, {60, 60, 60}}},  // 200 * 1.5 clamps at 255
      {4, -0.5f, {{50, 75, 100}, {20, 20, 20}}},
      {0, -1, {{0, 0, 0}, {0, 0, 0}}},
      {-5, -1, {{0, 0, 0}, {0, 0, 0}}},  // below 0: black
      {16, 1, {{200, 255, 255}, {80, 80, 80}}},
      {20, 1, {{200, 255, 255}, {80, 80, 80}}},  // above 16: double, clamped
  };
  for (const Level& l : levels) {
    s->setLight(l.level);
    EXPECT_EQ(s->getMode(), ShaderSprite::kModeLight) << l.level;
    EXPECT_FLOAT_EQ(s->getLight(), l.light) << l.level;
    expectColours(colours(), l.want, "light " + std::to_string(l.level));
  }
  // Level 8 is neutral: it turns light off, and leaves another effect alone.
  s->setLight(8);
  EXPECT_EQ(s->getMode(), ShaderSprite::kModeNone);
  expectColours(colours(), {{100, 150, 200}, {40, 40, 40}}, "light 8", 0);
  s->setGrey(true);
  s->setLight(8);
  EXPECT_TRUE(s->isGrey());
}

TEST_F(Effects, HueSaturationAndLightnessOfKnownColours) {
  ShaderSprite* s = strip({kRed, kGreen, kBlue, kGrey, {191, 64, 64, 255}, kClear});
  const RGB bg{0, 0, 255};  // a transparent texel stays transparent
  struct Shift {
    int h, sat, light;
    std::vector<RGB> want;
  };
  const Shift shifts[] = {
      {180,
       0,
       0,
       {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {128, 128, 128}, {64, 191, 191}, bg}},
      {120, 0, 0, {{0, 255, 0}, {0, 0, 255}, {255, 0, 0}, {128, 128, 128}, {64, 191, 64}, bg}},
      {-120, 0, 0, {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {128, 128, 128}, {64, 64, 191}, bg}},
      // Whole turns change nothing.
      {540,
       0,
       0,
       {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {128, 128, 128}, {64, 191, 191}, bg}},
      {360, 0, 0, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {191, 64, 64}, bg}},
      // Lightness up mixes towards white, down towards black.
      {0,
       0,
       50,
       {{255, 128, 128}, {128, 255, 128}, {128, 128, 255}, {191, 191, 191}, {223, 159, 159}, bg}},
      {0, 0, -50, {{128, 0, 0}, {0, 128, 0}, {0, 0, 128}, {64, 64, 64}, {96, 32, 32}, bg}},
      // No saturation leaves each pixel's lightness.
      {0,
       -100,
       0,
       {{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}, bg}},
      // Full saturation: a grey pixel has no hue to show and stays grey (no
      // NaN); a half-saturated one goes to its pure colour.
      {0, 100, 0, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {255, 0, 0}, bg}},
  };
  for (const Shift& sh : shifts) {
    s->setHSL(true, sh.h, sh.sat, sh.light);
    EXPECT_EQ(s->getMode(), ShaderSprite::kModeHSL);
    expectColours(colours(), sh.want,
                  "hsl " + std::to_string(sh.h) + " " + std::to_string(sh.sat) + " " +
                      std::to_string(sh.light));
  }
  // Grey off leaves HSL alone; HSL off draws the texture again.
  s->setGrey(false);
  EXPECT_EQ(s->getMode(), ShaderSprite::kModeHSL);
  s->setHSL(false, 0, 0, 0);
  EXPECT_EQ(s->getMode(), ShaderSprite::kModeNone);
  expectColours(colours(),
                {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}, {191, 64, 64}, bg},
                "hsl off", 0);
}

// Sixteen texels, black then white: a row across the edge.
class BlurredEdge : public Effects {
 protected:
  ShaderSprite* edge() {
    std::vector<RGBA> texels;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) texels.push_back(x < 8 ? RGBA{0, 0, 0, 255} : kWhite);
    std::vector<unsigned char> data;
    for (const RGBA& t : texels) data.insert(data.end(), t.begin(), t.end());
    auto* tex = new Texture2D();
    EXPECT_TRUE(tex->initWithData(data.data(), 16, 16));
    tex->setTexParameters(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    ShaderSprite* s = ShaderSprite::createWithTexture(tex);
    tex->release();
    s->setPosition(kView / 2.0f, kView / 2.0f);
    s->setScale(float(kView) / 16);
    scene_->addChild(s);
    return s;
  }
  // The red channel along the middle row, one value a texel (its centre
  // pixel) or every pixel.
  std::vector<int> row(bool everyPixel = false) {
    Image img = frame();
    std::vector<int> out;
    for (int x = everyPixel ? 0 : 2; x < kView; x += everyPixel ? 1 : 4)
      out.push_back(img.getData()[(size_t(kView / 2) * img.getWidth() + size_t(x)) * 4]);
    return out;
  }
};

TEST_F(BlurredEdge, RadiusZeroDrawsTheEdgeSharpThroughTheBlurProgram) {
  ShaderSprite* s = edge();
  s->setBlur(true, 0);
  EXPECT_EQ(s->getMode(), ShaderSprite::kModeBlur);
  EXPECT_EQ(s->getModeProgramName(), effects::kBlur);
  std::vector<int> r = row();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r[size_t(i)], i < 8 ? 0 : 255) << i;
}

TEST_F(BlurredEdge, ARadiusSoftensTheEdgeAndOnlyNearIt) {
  ShaderSprite* s = edge();
  s->setBlur(true, 4);
  std::vector<int> r = row();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r[size_t(i)], 0) << i;  // farther than the radius
  for (int i = 13; i < 16; ++i) EXPECT_EQ(r[size_t(i)], 255) << i;
  for (int i = 1; i < 16; ++i)
    EXPECT_GE(r[size_t(i)], r[size_t(i - 1)]) << i;  // never darker rightwards
  EXPECT_GT(r[7], 20);
  EXPECT_LT(r[7], 128);
  EXPECT_GT(r[8], 128);
  EXPECT_LT(r[8], 235);
  // The weights are symmetric: mirrored about the edge, grey and its
  // complement.
  std::vector<int> pixels = row(true);
  for (int x = 0; x < kView / 2; ++x)
    EXPECT_NEAR(pixels[size_t(x)] + pixels[size_t(kView - 1 - x)], 255, 3) << x;
  // A wider radius spreads it further.
  s->setBlur(true, 8);
  std::vector<int> wide = row();
  EXPECT_GT(wide[5], r[5]);
  EXPECT_LT(wide[10], r[10]);
  // Radii that are not numbers, or negative, draw sharp; an endless one is
  // the largest and still draws.
  for (float bad : {-3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    s->setBlur(true, bad);
    EXPECT_EQ(s->getBlurRadius(), 0);
    EXPECT_EQ(row()[7], 0);
  }
  s->setBlur(true, std::numeric_limits<float>::infinity());
  EXPECT_EQ(s->getBlurRadius(), ShaderSprite::kMaxBlurRadius);
  row();
  s->setBlur(false, 0);
  EXPECT_EQ(s->getMode(), ShaderSprite::kModeNone);
  EXPECT_EQ(row()[7], 0);
}

// Effects with different values do not share a batch; equal ones do.
TEST_F(Effects, SpritesBatchOnlyWithEqualEffectValues) {
  std::vector<ShaderSprite*> sprites{strip({kRed})};
  for (int i = 1; i < 4; ++i) {
    // The same texture, placed and sized as the first.
    ShaderSprite* s = ShaderSprite::createWithTexture(sprites[0]->getTexture());
    s->setPosition(sprites[0]->getPosition());
    s->setScale(sprites[0]->getScaleX(), sprites[0]->getScaleY());
    scene_->addChild(s);
    sprites.push_back(s);
  }
  for (ShaderSprite* s : sprites) s->setLight(12);
  frame();
  EXPECT_EQ(director_->getRenderer()->getDrawCalls(), 1u);
  sprites[2]->setLight(4);
  frame();
  EXPECT_EQ(director_->getRenderer()->getDrawCalls(), 3u);
  // The last one drawn is on top.
  sprites[3]->setHSL(true, 180, 0, 0);
  expectColours(colours(), {{0, 255, 255}}, "hsl on top of light");
}

TEST_F(Effects, AnEffectComesBackAfterTheContextWasLost) {
  ShaderSprite* s = strip({kRed, kGreen, kGrey});
  s->setHSL(true, 180, 0, 0);
  const std::vector<RGB> before = colours();
  expectColours(before, {{0, 255, 255}, {255, 0, 255}, {128, 128, 128}}, "before");
  // The context goes (the app went to the background), a new one comes.
  view_->end();
  view_->release();
  view_ = nullptr;
  EXPECT_GT(VolatileTextureMgr::getLostCount(), 0u);
  openView();
  EXPECT_TRUE(VolatileTextureMgr::recoverTextures(-1));
  director_->getEventDispatcher()->dispatchCustomEvent(ShaderSprite::kTexturesRecovered);
  expectColours(colours(), before, "after");
  EXPECT_EQ(s->getMode(), ShaderSprite::kModeHSL);
  EXPECT_EQ(s->getDrawProgram(), GLProgramCache::getInstance()->getGLProgram(effects::kHSL));
}

TEST_F(Effects, EveryProgramOfTheCatalogueCompilesWithItsUniforms) {
  struct Program {
    const char* name;
    std::vector<const char*> uniforms;
  };
  const Program programs[] = {
      {effects::kSpriteNoMVP, {}},
      {effects::kGrey, {}},
      {effects::kGreyMVP, {}},
      {effects::kBloom, {effects::kUniformBloom}},
      {effects::kBloomMVP, {effects::kUniformBloom}},
      {effects::kHSL, {effects::kUniformHSL}},
      {effects::kHSLScale9, {effects::kUniformHSL}},
      {effects::kBlur,
       {effects::kUniformResolution, effects::kUniformBlurRadius, effects::kUniformSampleNum}},
      {effects::kPalette,
       {effects::kUniformMode, effects::kUniformBloom, effects::kUniformPaletteR,
        effects::kUniformPaletteG, effects::kUniformPaletteB, effects::kUniformTexture1}},
  };
  for (const Program& p : programs) {
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(p.name);
    ASSERT_NE(program, nullptr) << p.name;
    EXPECT_GE(program->getUniformLocation("u_MVPMatrix"), 0) << p.name;
    for (const char* u : p.uniforms)
      EXPECT_GE(program->getUniformLocation(u), 0) << p.name << " " << u;
  }
  EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram("NoSuchEffect"), nullptr);
}

}  // namespace
