// SDL2 / headless GL view (see DesktopGLView.h).
#include "host/desktop/DesktopGLView.h"

#include "engine/base/Application.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/labels/IME.h"
#include "engine/render/Capture.h"
#include "host/desktop/HostProcess.h"
#include "host/desktop/SdlLibrary.h"

namespace host {

DesktopGLView* DesktopGLView::createHeadless(int width, int height) {
  keepFrameMemory();
  auto ctx = HeadlessGLContext::create(width, height);
  if (!ctx) return nullptr;
  return new DesktopGLView(std::move(ctx), true);
}

DesktopGLView* DesktopGLView::createWindow(const std::string& title, int width, int height) {
  keepFrameMemory();
  auto ctx = WindowGLContext::create(title, width, height);
  if (!ctx) return nullptr;
  return new DesktopGLView(std::move(ctx), false);
}

// The body reads _context, not the context parameter, because the initializer has already moved
// the pointer out and left the parameter null.
DesktopGLView::DesktopGLView(std::unique_ptr<GLContext> context, bool headless)
    : _context(std::move(context)), _headless(headless) {
  setViewName(headless ? "rpgcore (headless)" : "rpgcore");
  setFrameSize(float(_context->width()), float(_context->height()));
  // Default hooks look up the application and director when they run, not here, so an application
  // created after the view is still found. The director is touched only when there is no
  // application.
  _onPause = [] {
    if (auto* app = engine::Application::getInstance())
      app->applicationDidEnterBackground();
    else if (auto* d = engine::Director::peekInstance())
      d->stopAnimation();
  };
  _onResume = [] {
    if (auto* app = engine::Application::getInstance())
      app->applicationWillEnterForeground();
    else if (auto* d = engine::Director::peekInstance())
      d->startAnimation();
  };
}

DesktopGLView::~DesktopGLView() = default;

// The request flag is cleared before the read, so a failed read drops the request instead of
// retrying on every later swap. Once end() has released the context this does nothing.
void DesktopGLView::swapBuffers() {
  if (!_context) return;
  if (_captureRequested) {
    _captureRequested = false;
    readScreen(_capture);
  }
  _context->swapBuffers();
}

void DesktopGLView::end() {
  // A capture made before the last swap is the better picture; otherwise
  // take what the framebuffer holds now (a headless one keeps the last frame).
  if ((_captureRequested || _captureOnEnd) && _context && _capture.isEmpty()) readScreen(_capture);
  _captureRequested = false;
  // This has to follow the capture above, which needs the context. From here on isOpenGLReady() is
  // false, and swapBuffers, pollEvents and readScreen return early.
  _context.reset();
  _shouldClose = true;
}

bool DesktopGLView::readScreen(engine::Image& out) {
  // captureScreen is given only a size and no context, so this view's context is made current
  // first.
  if (!_context || !_context->makeCurrent()) return false;
  return engine::captureScreen(_context->width(), _context->height(), out);
}

// Ratio of framebuffer pixels to window units, since SDL reports the mouse in window units while
// the frame size is in pixels. With a 2560 pixel framebuffer in a 1280 unit window the result is
// 2, so a mouse x of 100 becomes a touch x of 200. A headless or released context fails the cast
// and gives 1.
float DesktopGLView::pixelScaleX() const {
  auto* w = dynamic_cast<WindowGLContext*>(_context.get());
  if (!w) return 1;
  int ww = 0, wh = 0;
  sdl()->GetWindowSize(w->window(), &ww, &wh);
  return ww > 0 ? float(w->width()) / float(ww) : 1.f;
}

float DesktopGLView::pixelScaleY() const {
  auto* w = dynamic_cast<WindowGLContext*>(_context.get());
  if (!w) return 1;
  int ww = 0, wh = 0;
  sdl()->GetWindowSize(w->window(), &ww, &wh);
  return wh > 0 ? float(w->height()) / float(wh) : 1.f;
}

// Losing focus and being minimized can both arrive for one change; the flag lets only the first
// run the hook. It is set before the call, so a hook that calls pause() again returns at once.
void DesktopGLView::pause() {
  if (_background) return;
  _background = true;
  if (_onPause) _onPause();
}

void DesktopGLView::resume() {
  // A new view starts in the foreground, so a focus gain with no earlier loss runs no hook.
  if (!_background) return;
  _background = false;
  if (_onResume) _onResume();
}

void DesktopGLView::pollEvents() {
  if (_headless || !_context) return;
  SDL_Event event;
  while (sdl()->PollEvent(&event)) handleEvent(event);
}

int DesktopGLView::androidKeyCode(int key) {
  // SDL letter and digit keycodes are their ASCII values, so each range maps by offset: SDLK_c
  // gives 29 + 2 = 31 and SDLK_5 gives 7 + 5 = 12.
  if (key >= SDLK_a && key <= SDLK_z) return 29 + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return 7 + (key - SDLK_0);
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
    case SDLK_BACKSPACE:
      return 4;  // back
    case SDLK_F1:
    case SDLK_MENU:
      return 82;  // menu
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 66;
    case SDLK_SPACE:
      return 62;
    case SDLK_TAB:
      return 61;
    case SDLK_DELETE:
      return 67;
    case SDLK_UP:
      return 19;
    case SDLK_DOWN:
      return 20;
    case SDLK_LEFT:
      return 21;
    case SDLK_RIGHT:
      return 22;
    default:
      return 0;
  }
}

void DesktopGLView::handleEvent(const SDL_Event& event) {
  // The mouse is a single pointer, so every touch call below shares this one id.
  const intptr_t id = 0;
  switch (event.type) {
    case SDL_QUIT:
      _shouldClose = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          _shouldClose = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
          pause();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
          resume();
          break;
        case SDL_WINDOWEVENT_LEAVE:
          // Clearing _touchDown ends the gesture: motion and release are then ignored until a new
          // press, even if the pointer returns with the button held. The cancel carries -1, -1
          // instead of a real position.
          if (_touchDown) {
            _touchDown = false;
            float x = -1, y = -1;
            handleTouchesCancel(1, &id, &x, &y);
          }
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if (_context) {
            setFrameSize(float(_context->width()), float(_context->height()));
            if (auto* d = engine::Director::peekInstance()) d->updateViewport();
          }
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      // A begin is sent only when no touch is down, and moves and the end only while one is, so
      // the engine sees each touch as a matched sequence and plain hovering sends nothing.
      if (event.button.button == SDL_BUTTON_LEFT && !_touchDown) {
        _touchDown = true;
        float x = float(event.button.x) * pixelScaleX(), y = float(event.button.y) * pixelScaleY();
        handleTouchesBegin(1, &id, &x, &y);
      }
      break;
    case SDL_MOUSEMOTION:
      if (_touchDown) {
        float x = float(event.motion.x) * pixelScaleX(), y = float(event.motion.y) * pixelScaleY();
        handleTouchesMove(1, &id, &x, &y);
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT && _touchDown) {
        _touchDown = false;
        float x = float(event.button.x) * pixelScaleX(), y = float(event.button.y) * pixelScaleY();
        handleTouchesEnd(1, &id, &x, &y);
      }
      break;
    case SDL_MOUSEWHEEL:
      handleScroll(float(event.wheel.x), float(event.wheel.y));
      break;
    case SDL_TEXTINPUT:
      // Typed text goes to the text field attached to the keyboard, if any.
      engine::IMEDispatcher::instance().dispatchInsertText(event.text.text);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      auto& ime = engine::IMEDispatcher::instance();
      // While a text field is attached, Backspace and Enter presses edit the text and stop here,
      // so Backspace does not also act as back. Other mapped keys are reported to the field and
      // then still go on to handleKey.
      if (event.type == SDL_KEYDOWN && ime.attached()) {
        SDL_Keycode sym = event.key.keysym.sym;
        if (sym == SDLK_BACKSPACE) {
          ime.dispatchDeleteBackward();
          break;
        }
        if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
          ime.dispatchInsertText("\n");
          break;
        }
        // Other keys the field's delegate hears too ("OnKeyPressed").
        if (int code = androidKeyCode(sym)) ime.dispatchKeyPressed(code);
      }
      // Auto-repeat is dropped only after the text field had its turn, so holding Backspace keeps
      // deleting while handleKey gets one press per hold.
      if (event.key.repeat) break;
      int code = androidKeyCode(event.key.keysym.sym);
      if (!code) break;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      const bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
      handleKey(code, event.type == SDL_KEYDOWN, alt, ctrl);
      break;
    }
    default:
      break;
  }
}

}  // namespace host
