// A texture drawn through a sprite comes out upright, with its colours, its
// premultiplied alpha blended correctly, and sheet frames cut where the sheet
// says. Rendered headless through the director and read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/base/Director.h"
#include "engine/image/Image.h"
#include "engine/scene/Scene.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/DesktopGLView.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

class SpritePixels : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = host::DesktopGLView::createHeadless(64, 64);
    ASSERT_TRUE(view_);
    director_ = Director::getInstance();
    director_->setOpenGLView(view_);
    view_->setDesignResolutionSize(64, 64, ResolutionPolicy::EXACT_FIT);
    director_->updateViewport();
    director_->setClearColor(0, 0, 0, 1);
    scene_ = Scene::create();
    director_->runWithScene(scene_);
  }
  void TearDown() override {
    SpriteFrameCache::destroyInstance();
    TextureCache::destroyInstance();
    Director::destroyInstance();
    if (view_) view_->release();
  }
  // Draws one frame and reads it back, top row first.
  Image frame() {
    director_->mainLoop();
    Image img;
    EXPECT_TRUE(view_->readScreen(img));
    return img;
  }
  static std::array<int, 3> px(const Image& img, int x, int y) {
    const unsigned char* p = img.getData() + (size_t(y) * img.getWidth() + x) * 4;
    return {p[0], p[1], p[2]};
  }

  host::DesktopGLView* view_ = nullptr;
  Director* director_ = nullptr;
  Scene* scene_ = nullptr;
};

TEST_F(SpritePixels, TextureIsDrawnUprightWithItsColours) {
  // 2x2, top row red | green, bottom row blue | white.
  const unsigned char data[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto* tex = new Texture2D();
  ASSERT_TRUE(tex->initWithData(data, 2, 2));
  tex->setAliasTexParameters();
  Sprite* s = Sprite::createWithTexture(tex);
  tex->release();
  s->setPosition(32, 32);
  s->setScale(32);  // 64 x 64 pixels: the whole view
  scene_->addChild(s);
  Image img = frame();
  EXPECT_EQ(px(img, 8, 8), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(img, 56, 8), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(px(img, 8, 56), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(px(img, 56, 56), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(SpritePixels, PremultipliedAlphaBlendsOverTheBackground) {
  director_->setClearColor(0, 0, 1, 1);
  const unsigned char half[] = {255, 0, 0, 128};  // straight: red at half alpha
  auto* tex = new Texture2D();
  ASSERT_TRUE(tex->initWithData(half, 1, 1));
  Sprite* s = Sprite::createWithTexture(tex);
  tex->release();
  s->setPosition(32, 32);
  s->setScale(64);
  scene_->addChild(s);
  auto c = px(frame(), 32, 32);
  EXPECT_NEAR(c[0], 128, 2);
  EXPECT_EQ(c[1], 0);
  EXPECT_NEAR(c[2], 127, 2);
}

TEST_F(SpritePixels, SheetFramesAreCutWhereTheSheetSays) {
  fs::path dir = fs::temp_directory_path() / ("rpgcore_sheet_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 4x2 sheet: left half yellow, right half cyan.
  std::vector<unsigned char> data(4 * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      unsigned char* p = &data[(y * 4 + x) * 4];
      bool left = x < 2;
      p[0] = left ? 255 : 0, p[1] = 255, p[2] = left ? 0 : 255, p[3] = 255;
    }
  Image img;
  ASSERT_TRUE(img.initWithRawData(data.data(), 4, 2));
  ASSERT_TRUE(img.saveToPNG((dir / "sheet.png").string()));
  std::ofstream(dir / "sheet.plist")
      << "<plist><dict><key>frames</key><dict>"
         "<key>right</key><dict><key>frame</key><string>{{2,0},{2,2}}</string></dict>"
         "</dict><key>metadata</key><dict><key>format</key><integer>1</integer></dict></dict></"
         "plist>";
  ASSERT_TRUE(
      SpriteFrameCache::getInstance()->addSpriteFramesWithFile((dir / "sheet.plist").string()));
  SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName("right");
  ASSERT_TRUE(f);
  f->getTexture()->setAliasTexParameters();
  Sprite* s = Sprite::createWithTexture(f->getTexture(), f->getRect(), f->isRotated());
  s->setPosition(32, 32);
  s->setScale(32);
  scene_->addChild(s);
  Image shot = frame();
  EXPECT_EQ(px(shot, 4, 32), (std::array<int, 3>{0, 255, 255}));
  EXPECT_EQ(px(shot, 60, 32), (std::array<int, 3>{0, 255, 255}));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A frame stored turned 90 degrees clockwise in its sheet (format 2
// "rotated") comes out upright. The 4x2 picture: top row red red | blue
// blue, bottom row green green | white white; the 2x4 texture holds it turned.
TEST_F(SpritePixels, RotatedSheetFramesComeOutUpright) {
  const unsigned char R[4] = {255, 0, 0, 255}, G[4] = {0, 255, 0, 255}, B[4] = {0, 0, 255, 255},
                      W[4] = {255, 255, 255, 255};
  const unsigned char* rows[4][2] = {
      {G, R}, {G, R}, {W, B}, {W, B}};  // [row][column] of the texture
  std::vector<unsigned char> data;
  for (auto& row : rows)
    for (auto* p : row) data.insert(data.end(), p, p + 4);
  auto* tex = new Texture2D();
  ASSERT_TRUE(tex->initWithData(data.data(), 2, 4));
  tex->setAliasTexParameters();
  ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFileContent(
      "<plist><dict><key>frames</key><dict><key>turned</key><dict><key>frame</"
      "key><string>{{0,0},{4,2}}</string>"
      "<key>rotated</key><true/></dict></dict><key>metadata</key><dict><key>format</"
      "key><integer>2</integer>"
      "</dict></dict></plist>",
      tex, "turned.plist"));
  tex->release();
  SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName("turned");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->isRotated());
  Sprite* s = Sprite::createWithTexture(f->getTexture(), f->getRect(), f->isRotated());
  s->setPosition(32, 32);
  s->setScale(16);  // 64 x 32 pixels, rows 16-47 of the view
  scene_->addChild(s);
  EXPECT_EQ(s->getContentSize(), Size(4, 2));
  Image shot = frame();
  EXPECT_EQ(px(shot, 8, 20), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(px(shot, 56, 20), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(px(shot, 8, 44), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(px(shot, 56, 44), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
