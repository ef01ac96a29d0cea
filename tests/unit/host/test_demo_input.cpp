// The demo game answers input as a player would use it: a tap sends the
// walker there, Esc (back) ends the game through the quit path. The demo is
// linked only into the command, so its source is compiled in here.
#include "demo/native/DemoScene.cpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include "host/desktop/DesktopGLView.h"
#include "host/desktop/FrameDriver.h"

namespace {

TEST(DemoInput, TapMovesTheWalkerAndBackEndsTheGame) {
  auto* view = host::DesktopGLView::createHeadless(1136, 640);
  ASSERT_TRUE(view);
  engine::Director* director = engine::Director::getInstance();
  director->setOpenGLView(view);
  demo::DemoApplication app(std::string(RPGCORE_SOURCE_DIR) + "/demo/");
  ASSERT_TRUE(app.applicationDidFinishLaunching());

  host::FrameDriver driver(view);
  host::RunOptions options;
  options.frames = 2;
  options.fixedDt = 0.05;
  driver.run(options);

  // Tap at screen (700, 400): GL point (700, 240), empty sky before.
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 700;
  e.button.y = 400;
  view->handleEvent(e);
  e.type = SDL_MOUSEBUTTONUP;
  view->handleEvent(e);
  options.frames = 12;  // 0.6 s: the 0.4 s walk there, and a little patrol
  driver.run(options);
  engine::Image shot;
  ASSERT_TRUE(view->readScreen(shot));
  // The walker patrols on from the tap, so look for its face along the row.
  int face = 0;
  for (int x = 650; x < 800; ++x) {
    const unsigned char* p = shot.getData() + (size_t(400) * 1136 + x) * 4;
    if (std::abs(p[0] - 240) < 12 && std::abs(p[1] - 200) < 12 && std::abs(p[2] - 60) < 12) ++face;
  }
  EXPECT_GT(face, 20);

  SDL_Event esc{};
  esc.type = SDL_KEYDOWN;
  esc.key.keysym.sym = SDLK_ESCAPE;
  view->handleEvent(esc);
  options.frames = 0;
  auto result = driver.run(options);
  EXPECT_TRUE(result.gameEnded);
  EXPECT_EQ(engine::Director::peekInstance(), nullptr);
  engine::SpriteFrameCache::destroyInstance();
  engine::TextureCache::destroyInstance();
  view->release();
}

}  // namespace
