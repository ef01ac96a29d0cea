// DesktopGLView: the engine's GL view on a workstation, in an SDL2 window or
// headless on EGL (see GLContext.h).
//
// Window input, as the Android host would deliver it:
//   - the left mouse button is touch 0: press, drag and release become
//     handleTouchesBegin/Move/End (screen pixels, origin top-left); leaving
//     the window with the button held cancels the touch;
//   - keys go to handleKey with Android key codes (Escape and Backspace are
//     "back" 4, F1 "menu" 82, letters 29-54, digits 7-16, Enter 66, Space 62,
//     arrows 19-22, Tab 61, Delete 67), on press and release;
//   - the wheel goes to handleScroll;
//   - focus lost / gained is the app going to the background / coming back
//     (the pause and resume hooks; by default the application delegate's
//     enter-background / enter-foreground);
//   - closing the window makes windowShouldClose() true; the frame driver ends the game.
//
// A capture can be requested for the next swap (captureNextFrame), so the
// picture is read before a window's back buffer is handed over.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/base/GLView.h"
#include "engine/image/Image.h"
#include "host/desktop/GLContext.h"

union SDL_Event;

namespace host {

class DesktopGLView : public engine::GLView {
 public:
  // New views hold one reference for the caller; null (and a log line) when
  // no context could be made. The first one sets the host's process-wide
  // allocator settings (HostProcess.h).
  static DesktopGLView* createHeadless(int width, int height);
  static DesktopGLView* createWindow(const std::string& title, int width, int height);

  ~DesktopGLView() override;

  bool isOpenGLReady() override { return _context != nullptr; }
  void swapBuffers() override;
  void pollEvents() override;
  void end() override;
  bool windowShouldClose() override { return _shouldClose; }

  bool isHeadless() const { return _headless; }
  GLContext* getContext() const { return _context.get(); }

  // The framebuffer as an upright picture (first row = top of the screen).
  bool readScreen(engine::Image& out);
  // Reads the pixels just before the next swap.
  void captureNextFrame() { _captureRequested = true; }
  // Reads the pixels when the view ends (the quit path) unless a capture
  // exists already; a headless framebuffer still holds the last frame then.
  void setCaptureOnEnd(bool on) { _captureOnEnd = on; }
  // The last capture (empty when none was made).
  const engine::Image& lastCapture() const { return _capture; }
  bool hasCapture() const { return !_capture.isEmpty(); }

  // Pause / resume notifications (focus lost / gained). Defaults call the
  // application delegate and stop / start the director's animation.
  void setPauseHandler(std::function<void()> fn) { _onPause = std::move(fn); }
  void setResumeHandler(std::function<void()> fn) { _onResume = std::move(fn); }
  bool isInBackground() const { return _background; }
  // The notifications themselves (focus events call them; each runs its
  // handler once per change).
  void pause();
  void resume();

  // Feeds one SDL event (pollEvents does this for every queued one; tests
  // call it with made-up events).
  void handleEvent(const SDL_Event& event);
  void requestClose() { _shouldClose = true; }

  // Android key code of an SDL key (0 when unmapped).
  static int androidKeyCode(int sdlKeycode);

 private:
  DesktopGLView(std::unique_ptr<GLContext> context, bool headless);
  float pixelScaleX() const;
  float pixelScaleY() const;

  std::unique_ptr<GLContext> _context;
  bool _headless;
  bool _shouldClose = false;
  bool _captureRequested = false;
  bool _captureOnEnd = false;
  bool _touchDown = false;
  bool _background = false;
  engine::Image _capture;
  std::function<void()> _onPause, _onResume;
};

}  // namespace host
