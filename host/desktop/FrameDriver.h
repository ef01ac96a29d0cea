// FrameDriver: runs the director's frames for the desktop host.
//
// Each frame is one Director::mainLoop(). With a fixed delta time every frame
// advances the game by exactly that much (deterministic runs, tests); without
// one the director measures real time and the driver paces frames at the
// director's animation interval (a window's vsync does that already). While
// the director's animation is stopped (the app is in the background) the
// driver keeps polling the view's events so the app can come back.
//
// The run ends after `frames` frames (when > 0), when the view's window is
// closed (the director is then asked to end and runs its quit path), or when
// the game itself ends the director. Closing while in the background first
// sends the resume notification, so the quit path runs as in the foreground.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

class DesktopGLView;

struct RunOptions {
  int64_t frames = 0;      // 0: until the game or the window ends
  double fixedDt = 0;      // seconds; 0: real time
  std::string screenshot;  // PNG written after the last frame ("" for none)
  // Called once per turn of the loop, drawn or in the background, with the
  // frames drawn so far (the host's scripted events).
  std::function<void(int64_t frames, bool background)> onTurn;
};

struct RunResult {
  int64_t frames = 0;  // frames run
  bool screenshotSaved = false;
  bool gameEnded = false;  // the director ran its quit path
};

class FrameDriver {
 public:
  explicit FrameDriver(DesktopGLView* view) : _view(view) {}
  RunResult run(const RunOptions& options);

  // Async-signal-safe: the running loop asks the director to end (its quit
  // path runs) at the next frame. Used for SIGINT / SIGTERM.
  static void requestStop();
  static void clearStop();

 private:
  DesktopGLView* _view;
};

}  // namespace host
