// Screen capture: the texture a capture hands its callback is the frame the
// scene drew (upright, the viewport's size, type 7); one capture per object
// and frame; requests from a callback, from a dying object and across a
// restart; the capture without a screen.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/AutoreleasePool.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Layer.h"
#include "engine/textures/Texture2D.h"
#include "src/widgets/ScreenShot.h"
#include "tests/unit/widgets/WidgetsGL.h"

using namespace engine;
using rpgcore::ScreenShot;

namespace widgets_test {
namespace {

std::array<int, 4> texel(Texture2D* t, int x, int yFromTop) {
  uint8_t p[4] = {0, 0, 0, 0};
  EXPECT_TRUE(t->getPixel(x, yFromTop, p));
  return {p[0], p[1], p[2], p[3]};
}

// What a callback saw: how often it ran and the textures it got (retained).
struct Seen {
  int calls = 0;
  std::vector<Texture2D*> textures;
  ~Seen() {
    for (Texture2D* t : textures)
      if (t) t->release();
  }
  ScreenShot::Callback callback() {
    return [this](Texture2D* t) {
      ++calls;
      if (t) t->retain();
      textures.push_back(t);
    };
  }
};

// A shot the test owns (create() hands out an autoreleased one).
ScreenShot* newShot() {
  ScreenShot* s = ScreenShot::create();
  s->retain();
  return s;
}

using ScreenShotTest = WidgetsGL;

TEST_F(ScreenShotTest, CaptureHandsTheDrawnFrameUprightAsATextureOfTypeSeven) {
  LayerColor* top = LayerColor::create(Color4B(255, 0, 0, 255), 64, 16);
  top->setPosition(0, 48);
  scene_->addChild(LayerColor::create(Color4B(0, 0, 255, 255)));
  scene_->addChild(top);
  // Drawn after the scene, and still in the picture.
  LayerColor* note = LayerColor::create(Color4B(0, 255, 0, 255), 8, 8);
  Director::getInstance()->setNotificationNode(note);
  ScreenShot* shot = newShot();
  Seen seen;
  shot->getTextureWithCallFunc(seen.callback());
  EXPECT_TRUE(shot->isCapturePending());
  frame();
  ASSERT_EQ(seen.calls, 1);
  Texture2D* t = seen.textures[0];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getTextureType(), Texture2D::kTypeScreenCapture);
  EXPECT_EQ(t->getPixelsWide(), kW);
  EXPECT_EQ(t->getPixelsHigh(), kH);
  EXPECT_TRUE(t->getContentSize() == Size(kW, kH));
  EXPECT_EQ(texel(t, 10, 2), rgb(255, 0, 0));  // the first row is the top of the screen
  EXPECT_EQ(texel(t, 10, 30), rgb(0, 0, 255));
  EXPECT_EQ(texel(t, 2, 62), rgb(0, 255, 0));
  EXPECT_FALSE(shot->isCapturePending());
  frame();
  EXPECT_EQ(seen.calls, 1);  // once per request
  shot->release();
}

TEST_F(ScreenShotTest, TwoRequestsInAFrameCallOnlyTheLaterAndDropTheEarlier) {
  ScreenShot* shot = newShot();
  Seen first, second, other;
  auto firstAlive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = firstAlive;
  shot->getTextureWithCallFunc([&first, keep = firstAlive](Texture2D* t) { first.callback()(t); });
  firstAlive.reset();
  shot->getTextureWithCallFunc(second.callback());
  EXPECT_TRUE(watch.expired());  // dropped at once, without a call
  ScreenShot* another = newShot();
  another->getTextureWithCallFunc(other.callback());
  frame();
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(other.calls, 1);  // each object has its own capture
  shot->release();
  another->release();
}

TEST_F(ScreenShotTest, RequestFromTheCallbackCapturesTheNextFrame) {
  LayerColor* layer = LayerColor::create(Color4B(255, 0, 0, 255));
  scene_->addChild(layer);
  ScreenShot* shot = newShot();
  std::vector<std::array<int, 4>> colours;
  std::function<void(Texture2D*)> again = [&](Texture2D* t) {
    colours.push_back(texel(t, 5, 5));
    if (colours.size() < 3) shot->getTextureWithCallFunc(again);
  };
  shot->getTextureWithCallFunc(again);
  frame();
  ASSERT_EQ(colours.size(), 1u);
  layer->setColor(Color3B(0, 255, 0));
  frame();
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0], rgb(255, 0, 0));
  EXPECT_EQ(colours[1], rgb(0, 255, 0));
  frame();
  frame();
  EXPECT_EQ(colours.size(), 3u);
  shot->release();
}

TEST_F(ScreenShotTest, ObjectGoneBeforeTheFrameOrARestartMakesNoCall) {
  Seen seen;
  ScreenShot* shot = newShot();
  shot->getTextureWithCallFunc(seen.callback());
  shot->release();
  AutoreleasePool::current().clear();               // the last reference goes...
  Director::getInstance()->purgeDeferredDeletes();  // ...and the object before the frame draws
  frame();
  EXPECT_EQ(seen.calls, 0);

  // A restart makes a new renderer; the old queue went with the old one.
  shot = newShot();
  shot->getTextureWithCallFunc(seen.callback());
  Director::getInstance()->reset();
  Director::getInstance()->runWithScene(Scene::create());
  frame();
  EXPECT_EQ(seen.calls, 0);
  shot->getTextureWithCallFunc(seen.callback());  // still works on the new one
  frame();
  EXPECT_EQ(seen.calls, 1);
  shot->release();
}

TEST_F(ScreenShotTest, LetterboxedViewCapturesItsViewportOnly) {
  view_->setDesignResolutionSize(64, 32, ResolutionPolicy::SHOW_ALL);  // bars above and below
  scene_->addChild(LayerColor::create(Color4B(255, 255, 0, 255)));
  ScreenShot* shot = newShot();
  Seen seen;
  shot->getTextureWithCallFunc(seen.callback());
  frame();
  ASSERT_EQ(seen.calls, 1);
  Texture2D* t = seen.textures[0];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getPixelsWide(), 64);
  EXPECT_EQ(t->getPixelsHigh(), 32);
  EXPECT_EQ(texel(t, 0, 0), rgb(255, 255, 0));
  EXPECT_EQ(texel(t, 63, 31), rgb(255, 255, 0));
  shot->release();
}

TEST(ScreenShotWithoutScreen, GetTextureIsNullAndAPendingCaptureWaits) {
  Director::getInstance();  // no GL view at all
  ScreenShot* shot = newShot();
  EXPECT_EQ(shot->getTexture(), nullptr);
  Seen seen;
  shot->getTextureWithCallFunc(seen.callback());
  Director::getInstance()->mainLoop();  // draws nothing: the capture stays queued
  EXPECT_EQ(seen.calls, 0);
  EXPECT_TRUE(shot->isCapturePending());
  shot->release();
  Director::getInstance()->mainLoop();  // deleted with its command taken out
  Director::destroyInstance();
}

}  // namespace
}  // namespace widgets_test
