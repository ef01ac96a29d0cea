// The desktop view turns window-system input into engine input: the mouse
// is touch 0, keys arrive with Android key codes, focus is pause / resume,
// and closing the window ends the game through the director's quit path.
#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/base/Application.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"
#include "engine/scene/Scene.h"
#include "host/desktop/DesktopGLView.h"
#include "host/desktop/FrameDriver.h"
#include "host/desktop/SdlLibrary.h"

namespace {

using host::DesktopGLView;

// Building one is all it takes to be told of focus changes: the test that uses it never hands it
// to the view. It must be alive while the events are handled.
struct Recorder : engine::Application {
  std::vector<std::string> calls;
  void applicationDidEnterBackground() override { calls.push_back("background"); }
  void applicationWillEnterForeground() override { calls.push_back("foreground"); }
};

class DesktopViewTest : public ::testing::Test {
 protected:
  // The design size equals the view size, so window pixels map one to one onto engine points and
  // the tests can compare coordinates directly. A failed check here skips the test body but still
  // runs TearDown, which is why both pointers start as null.
  void SetUp() override {
    view_ = DesktopGLView::createHeadless(200, 100);
    ASSERT_TRUE(view_);
    director_ = engine::Director::getInstance();
    director_->setOpenGLView(view_);
    view_->setDesignResolutionSize(200, 100, engine::ResolutionPolicy::EXACT_FIT);
    director_->runWithScene(engine::Scene::create());
    director_->mainLoop();  // the scene becomes the running one
  }
  void TearDown() override {
    // A test that plays the game to its end has already destroyed the director, so its existence
    // is checked first.
    if (engine::Director::peekInstance()) engine::Director::destroyInstance();
    // The fixture holds its own reference to the view and gives it up last, after the director
    // that was using it.
    if (view_) view_->release();
  }

  // SDL_Event is a union, so the position must go into the member that matches the type: motion
  // for moves, button for presses and releases. Coordinates count from the top left, as SDL gives
  // them.
  static SDL_Event mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
    }
    return e;
  }
  // SDL sends all window changes under one event type; the actual change is in the inner event
  // field.
  static SDL_Event window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
  }

  DesktopGLView* view_ = nullptr;
  engine::Director* director_ = nullptr;
};

TEST_F(DesktopViewTest, MouseDragIsTouchZero) {
  std::vector<std::string> seen;
  auto* listener = engine::EventListenerTouchOneByOne::create();
  // Returning true claims the touch, so that its moves and its end are delivered to this listener
  // too.
  listener->onTouchBegan = [&](engine::Touch* t, engine::Event*) {
    auto p = t->getLocation();
    seen.push_back("began " + std::to_string(t->getId()) + " " + std::to_string(int(p.x)) + "," +
                   std::to_string(int(p.y)));
    return true;
  };
  listener->onTouchMoved = [&](engine::Touch* t, engine::Event*) {
    seen.push_back("moved " + std::to_string(int(t->getLocation().x)));
  };
  listener->onTouchEnded = [&](engine::Touch* t, engine::Event*) {
    seen.push_back("ended " + std::to_string(int(t->getLocation().x)));
  };
  director_->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

  view_->handleEvent(mouse(SDL_MOUSEMOTION, 5, 5));  // hovering is no touch
  view_->handleEvent(mouse(SDL_MOUSEBUTTONDOWN, 10, 20));
  view_->handleEvent(mouse(SDL_MOUSEMOTION, 30, 20));
  view_->handleEvent(mouse(SDL_MOUSEBUTTONUP, 40, 20));
  // The button is up again, so this is hovering once more; a "moved 50" in the list would mean
  // touch 0 had not been let go.
  view_->handleEvent(mouse(SDL_MOUSEMOTION, 50, 20));
  // Screen y 20 from the top of a 100-high view is GL y 80.
  std::vector<std::string> want = {"began 0 10,80", "moved 30", "ended 40"};
  // Comparing whole lists checks the order and also that neither hovering motion left an entry.
  EXPECT_EQ(seen, want);
}

TEST_F(DesktopViewTest, KeysArriveWithAndroidCodes) {
  std::vector<int> pressed;
  std::vector<bool> ctrl;
  auto* listener = engine::EventListenerKeyboard::create();
  listener->onKeyPressed = [&](engine::EventKeyboard* e) {
    pressed.push_back(e->keyCode);
    ctrl.push_back(e->ctrl);
  };
  director_->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
  // Each row is an SDL key, its modifiers and the Android code expected for it. Escape must arrive
  // as 4, Android's Back key, and F1 as 82, its Menu key.
  struct Case {
    SDL_Keycode key;
    Uint16 mod;
    int code;
  } cases[] = {{SDLK_ESCAPE, 0, 4}, {SDLK_a, KMOD_LCTRL, 29}, {SDLK_RETURN, 0, 66},
               {SDLK_F1, 0, 82},    {SDLK_5, 0, 12},          {SDLK_LEFT, 0, 21}};
  for (const auto& c : cases) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = c.key;
    e.key.keysym.mod = c.mod;
    view_->handleEvent(e);
    // The release reuses the same event, since key down and key up share the key member. It must
    // not add to pressed, which counts presses only.
    e.type = SDL_KEYUP;
    view_->handleEvent(e);
  }
  SDL_Event repeat{};
  repeat.type = SDL_KEYDOWN;
  repeat.key.keysym.sym = SDLK_b;
  repeat.key.repeat = 1;  // auto-repeat is not a new press
  view_->handleEvent(repeat);
  // Six entries for six rows also proves that the repeated B and the releases were not counted.
  // The check is fatal because the loop below indexes pressed up to 5.
  ASSERT_EQ(pressed.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(pressed[i], cases[i].code);
  // Row 1 is A with the left Control key held, row 0 is Escape with no modifier.
  EXPECT_TRUE(ctrl[1]);
  EXPECT_FALSE(ctrl[0]);
  // A key without an Android counterpart gives 0.
  EXPECT_EQ(DesktopGLView::androidKeyCode(SDLK_F12), 0);
}

TEST_F(DesktopViewTest, FocusIsPauseAndResumeOnce) {
  Recorder app;
  view_->handleEvent(window(SDL_WINDOWEVENT_FOCUS_LOST));
  view_->handleEvent(window(SDL_WINDOWEVENT_MINIMIZED));  // already in the background
  EXPECT_TRUE(view_->isInBackground());
  view_->handleEvent(window(SDL_WINDOWEVENT_FOCUS_GAINED));
  // The view is already in the foreground after the focus gain, so restoring must not resume a
  // second time.
  view_->handleEvent(window(SDL_WINDOWEVENT_RESTORED));
  std::vector<std::string> want = {"background", "foreground"};
  EXPECT_EQ(app.calls, want);
}

TEST_F(DesktopViewTest, WithoutADelegateFocusStopsTheAnimation) {
  // With an Application alive the focus events would go to it, and the animation checks below
  // would test something else.
  ASSERT_EQ(engine::Application::getInstance(), nullptr);
  view_->handleEvent(window(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_FALSE(director_->isAnimating());
  view_->handleEvent(window(SDL_WINDOWEVENT_FOCUS_GAINED));
  EXPECT_TRUE(director_->isAnimating());
}

TEST_F(DesktopViewTest, ClosingTheWindowEndsThroughTheQuitPath) {
  bool quitHookRan = false;
  // The hook is set on the director before the close, because the director is gone once the driver
  // returns.
  director_->setQuitHook([&] { quitHookRan = true; });
  host::FrameDriver driver(view_);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  view_->handleEvent(quit);
  // The event by itself only marks the view as closing; the game is ended later, inside the
  // driver's run.
  EXPECT_TRUE(view_->windowShouldClose());
  host::RunOptions options;
  options.fixedDt = 0.02;
  auto result = driver.run(options);  // no frame limit: ends with the game
  EXPECT_TRUE(result.gameEnded);
  EXPECT_TRUE(quitHookRan);
  // The run destroyed the director, so director_ is dangling from here on and must not be used.
  EXPECT_EQ(engine::Director::peekInstance(), nullptr);
}

TEST_F(DesktopViewTest, ClosingWhileInTheBackgroundResumesFirst) {
  std::vector<std::string> order;
  // These handlers take the place of an Application, so they stop and start the animation
  // themselves.
  view_->setPauseHandler([&] {
    order.push_back("pause");
    director_->stopAnimation();
  });
  view_->setResumeHandler([&] {
    order.push_back("resume");
    director_->startAnimation();
  });
  director_->setQuitHook([&] { order.push_back("quit"); });
  view_->handleEvent(window(SDL_WINDOWEVENT_FOCUS_LOST));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // The quit arrives while the animation is stopped. The test fixes only the order, resume before
  // quit, not whether the resume comes from this call or from the run below.
  view_->handleEvent(quit);
  host::FrameDriver driver(view_);
  host::RunOptions options;
  options.fixedDt = 0.02;
  auto result = driver.run(options);
  EXPECT_TRUE(result.gameEnded);
  std::vector<std::string> want = {"pause", "resume", "quit"};
  EXPECT_EQ(order, want);
}

TEST_F(DesktopViewTest, AGameEndingBeforeTheFrameLimitStillLeavesItsScreenshot) {
  director_->setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  int frames = 0;
  // The update callback is keyed by the fixture. It ends the game in its second call, well before
  // the limit of 10 frames.
  director_->getScheduler()->scheduleUpdate(this, 0, false, [&](float) {
    if (++frames == 2) engine::Director::getInstance()->end();
  });
  host::FrameDriver driver(view_);
  host::RunOptions options;
  options.frames = 10;
  options.fixedDt = 0.02;
  options.screenshot = ::testing::TempDir() + "rpgcore_view_early.png";
  auto result = driver.run(options);
  EXPECT_TRUE(result.gameEnded);
  // The frame in which the game ended counts as well.
  EXPECT_EQ(result.frames, 2);
  ASSERT_TRUE(result.screenshotSaved);
  engine::Image shot;
  ASSERT_TRUE(shot.initWithFile(options.screenshot));
  // The scene is empty, so the first pixel is the clear colour: full red, no green.
  EXPECT_EQ(shot.getData()[0], 255);
  EXPECT_EQ(shot.getData()[1], 0);
  std::remove(options.screenshot.c_str());
}

TEST_F(DesktopViewTest, FixedDeltaTimeFramesAndScreenshot) {
  director_->setClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  float total = 0;
  director_->getScheduler()->scheduleUpdate(this, 0, false, [&](float dt) { total += dt; });
  host::FrameDriver driver(view_);
  host::RunOptions options;
  options.frames = 5;
  options.fixedDt = 0.25;
  options.screenshot = ::testing::TempDir() + "rpgcore_view_shot.png";
  auto result = driver.run(options);
  EXPECT_EQ(result.frames, 5);
  EXPECT_FALSE(result.gameEnded);
  // Five frames of exactly 0.25 s make 1.25 s; measured wall-clock steps would give some other
  // sum.
  EXPECT_NEAR(total, 1.25f, 1e-4);
  ASSERT_TRUE(result.screenshotSaved);
  engine::Image shot;
  ASSERT_TRUE(shot.initWithFile(options.screenshot));
  EXPECT_EQ(shot.getWidth(), 200);
  EXPECT_EQ(shot.getHeight(), 100);
  // Pixels are four bytes, red first: the green clear colour reads 0, 255 and, at index 3, an
  // alpha of 255.
  EXPECT_EQ(shot.getData()[0], 0);
  EXPECT_EQ(shot.getData()[1], 255);
  EXPECT_EQ(shot.getData()[3], 255);
  std::remove(options.screenshot.c_str());
}

}  // namespace

// A headless view never loads the window library: only making a window does.
TEST(DesktopHost, HeadlessViewLeavesTheWindowLibraryUnloaded) {
  // Linux lists each mapped file of the process here, so a loaded SDL shows up by its file name.
  // Where the file can't be opened the loop never runs and the answer is false.
  auto mapsSdl = [] {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
      if (line.find("libSDL2") != std::string::npos) return true;
    return false;
  };
  DesktopGLView* view = DesktopGLView::createHeadless(32, 32);
  ASSERT_TRUE(view);
  // Mapped exactly when a window was made before (the program does not link it).
  EXPECT_EQ(mapsSdl(), host::sdlLoaded());
  view->release();
}
