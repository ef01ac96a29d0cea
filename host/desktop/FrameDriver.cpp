// The desktop frame loop (see FrameDriver.h).
#include "host/desktop/FrameDriver.h"

#include <chrono>
#include <csignal>
#include <thread>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "host/desktop/DesktopGLView.h"

namespace host {

namespace {
volatile std::sig_atomic_t g_stop = 0;
}  // namespace

void FrameDriver::requestStop() { g_stop = 1; }
void FrameDriver::clearStop() { g_stop = 0; }

RunResult FrameDriver::run(const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  RunResult result;
  engine::Director* director = engine::Director::getInstance();
  if (options.fixedDt > 0) director->setFixedDeltaTime(float(options.fixedDt));
  const bool wantShot = !options.screenshot.empty();
  // Also when a frame limit is given: the game may end before it.
  if (wantShot) _view->setCaptureOnEnd(true);
  const bool pace = !(_view->isHeadless() && options.fixedDt > 0);
  _view->retain();  // the quit path releases the director's reference

  while (options.frames <= 0 || result.frames < options.frames) {
    director = engine::Director::peekInstance();
    if (!director || director->isInvalid()) {
      result.gameEnded = true;
      break;
    }
    if ((_view->windowShouldClose() || g_stop) && !director->isQuitRequested()) {
      // The quit path runs scripts and draws nothing: come back from the
      // background first (animation on, interpreter lock taken back).
      if (_view->isInBackground()) _view->resume();
      director = engine::Director::peekInstance();
      if (!director) continue;
      director->end();
    }
    const bool background = !director->isAnimating() && !director->isQuitRequested();
    if (options.onTurn) {
      options.onTurn(result.frames, background);
      director = engine::Director::peekInstance();
      if (!director) continue;
    }
    if (!director->isAnimating() && !director->isQuitRequested()) {
      // In the background: nothing is drawn, but focus must be able to come back.
      _view->pollEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (wantShot && options.frames > 0 && result.frames == options.frames - 1)
      _view->captureNextFrame();
    const auto start = Clock::now();
    const bool quitting = director->isQuitRequested();
    director->mainLoop();
    if (quitting || !engine::Director::peekInstance()) {
      result.gameEnded = true;
      break;
    }
    ++result.frames;
    if (pace) {
      auto interval =
          std::chrono::duration<double>(engine::Director::getInstance()->getAnimationInterval());
      auto next = start + std::chrono::duration_cast<Clock::duration>(interval);
      if (next > Clock::now()) std::this_thread::sleep_until(next);
    }
  }

  if (wantShot) {
    engine::Image shot;
    if (_view->hasCapture()) {
      shot = _view->lastCapture();
    } else if (_view->isOpenGLReady()) {
      _view->readScreen(shot);
    }
    if (shot.isEmpty()) {
      engine::logError("ERROR: no frame was drawn, so no screenshot for %s",
                       options.screenshot.c_str());
    } else {
      // A screen is opaque: blending leaves the framebuffer's alpha below
      // 255 where translucent pictures were drawn, which a PNG would keep.
      unsigned char* px = shot.getData();
      for (size_t i = 3; i < shot.getDataLen(); i += 4) px[i] = 255;
      result.screenshotSaved = shot.saveToPNG(options.screenshot);
    }
  }
  _view->release();
  return result;
}

}  // namespace host
