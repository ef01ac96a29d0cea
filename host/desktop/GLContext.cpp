// Headless EGL and SDL2 window contexts (see GLContext.h).
#include "host/desktop/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/render/Capture.h"
#include "engine/textures/Texture2D.h"
#include "host/desktop/HostLog.h"
#include "host/desktop/SdlLibrary.h"

namespace host {

bool GLContext::readPixels(int x, int y, int w, int h, std::vector<uint8_t>& rgba,
                           bool topDown) const {
  // The rectangle has to lie wholly inside the drawable and hold at least one pixel. On a 640x480
  // drawable, x = 600 with w = 40 passes because 640 is not above 640, while w = 41 is refused. A
  // refusal leaves rgba as it was.
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > width() || y + h > height()) {
    hostLog("GLContext: readPixels rectangle %d,%d %dx%d outside %dx%d", x, y, w, h, width(),
            height());
    return false;
  }
  return engine::readFramebuffer(x, y, w, h, rgba, topDown);
}

// ---------------------------------------------------------------------------
// Headless

namespace {

// The surfaceless display is one per process and stays initialised: Mesa
// hands back the same display to every caller, so terminating it when one
// context goes would pull the rug from under the others.
EGLDisplay surfacelessDisplay() {
  static std::once_flag once;
  static EGLDisplay display = EGL_NO_DISPLAY;
  // An early return from the lambda still counts as done for call_once, so a failed attempt is not
  // repeated: later callers get EGL_NO_DISPLAY without a second log line.
  std::call_once(once, [] {
    EGLDisplay d = EGL_NO_DISPLAY;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay)
      d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) {
      hostLog("GLContext: no EGL surfaceless display (EGL_MESA_platform_surfaceless missing)");
      return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
      hostLog("GLContext: eglInitialize failed (0x%04x)", eglGetError());
      return;
    }
    // Stored only after eglInitialize has succeeded, so callers never see a display that is not
    // ready for use.
    display = d;
  });
  return display;
}

}  // namespace

std::unique_ptr<HeadlessGLContext> HeadlessGLContext::create(int w, int h, Target target) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    hostLog("GLContext: bad headless size %dx%d", w, h);
    return nullptr;
  }
  EGLDisplay display = surfacelessDisplay();
  if (display == EGL_NO_DISPLAY) return nullptr;
  // The bound API is per-thread state that eglCreateContext reads, so it is set on each create and
  // not once with the display.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    hostLog("GLContext: eglBindAPI(GL ES) failed (0x%04x)", eglGetError());
    return nullptr;
  }

  const EGLint baseAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                EGL_RED_SIZE,        8,
                                EGL_GREEN_SIZE,      8,
                                EGL_BLUE_SIZE,       8,
                                EGL_ALPHA_SIZE,      8,
                                EGL_DEPTH_SIZE,      24,
                                EGL_STENCIL_SIZE,    8};
  // Adds the surface type and the terminator to the shared attributes and takes the first match. A
  // call can succeed with zero configs, hence the check of count as well.
  auto choose = [&](EGLint surfaceType, EGLConfig& config) {
    std::vector<EGLint> attribs(std::begin(baseAttribs), std::end(baseAttribs));
    attribs.insert(attribs.end(), {EGL_SURFACE_TYPE, surfaceType, EGL_NONE});
    EGLint count = 0;
    return eglChooseConfig(display, attribs.data(), &config, 1, &count) && count > 0;
  };

  // From here on every failed return runs the destructor, which releases whatever has been made up
  // to that point.
  std::unique_ptr<HeadlessGLContext> ctx(new HeadlessGLContext());
  ctx->display_ = display;
  ctx->width_ = w;
  ctx->height_ = h;
  EGLConfig config = nullptr;
  // Auto takes the pbuffer when a config for it exists and otherwise goes on to the framebuffer
  // object. Framebuffer skips the query, and Pbuffer fails below instead of falling back.
  bool pbuffer = target != Target::Framebuffer && choose(EGL_PBUFFER_BIT, config);
  if (!pbuffer) {
    if (target == Target::Pbuffer) {
      hostLog("GLContext: no pbuffer config with RGBA8/D24/S8");
      return nullptr;
    }
    // The zero mask has to be passed explicitly: when EGL_SURFACE_TYPE is left out, EGL asks for
    // window support, which a surfaceless display need not offer.
    if (!choose(0, config)) {
      hostLog("GLContext: no GL ES 2.0 config with RGBA8/D24/S8");
      return nullptr;
    }
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  ctx->context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (ctx->context_ == EGL_NO_CONTEXT) {
    ctx->context_ = nullptr;
    hostLog("GLContext: eglCreateContext failed (0x%04x)", eglGetError());
    return nullptr;
  }
  if (pbuffer) {
    const EGLint surfaceAttribs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    EGLSurface s = eglCreatePbufferSurface(display, config, surfaceAttribs);
    if (s == EGL_NO_SURFACE) {
      hostLog("GLContext: eglCreatePbufferSurface %dx%d failed (0x%04x)", w, h, eglGetError());
      return nullptr;
    }
    ctx->surface_ = s;
  }
  // The context must be current before createFramebuffer() issues GL calls. At this point fbo_ is
  // still 0, so makeCurrent() binds no framebuffer yet.
  if (!ctx->makeCurrent()) return nullptr;
  if (!pbuffer && !ctx->createFramebuffer()) return nullptr;
  // A context first made current without a surface has no size to take its viewport from, so it is
  // set here for both kinds of target.
  glViewport(0, 0, w, h);
  return ctx;
}

// Leaves fbo_ bound on success, so drawing can start at once. On failure the names stay in the
// members and the destructor deletes them.
bool HeadlessGLContext::createFramebuffer() {
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glGenRenderbuffers(1, &colorRb_);
  glBindRenderbuffer(GL_RENDERBUFFER, colorRb_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, width_, height_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb_);
  glGenRenderbuffers(1, &depthRb_);
  glBindRenderbuffer(GL_RENDERBUFFER, depthRb_);
  // One packed buffer holds both depth and stencil, which is why depthRb_ is attached at two
  // points below.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width_, height_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRb_);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    hostLog("GLContext: headless framebuffer incomplete (0x%04x)", status);
    return false;
  }
  return true;
}

// GL objects go first, while the context can still be made current, then the surface and the
// context. The display is not terminated because other contexts share it. Without a context there
// is nothing to release.
HeadlessGLContext::~HeadlessGLContext() {
  if (!context_) return;
  engine::Texture2D::contextLost();
  auto display = static_cast<EGLDisplay>(display_);
  // The delete calls act on whichever context is current, so this one is switched in first;
  // otherwise the same names in another context could be deleted.
  if (fbo_ && makeCurrent()) {
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &colorRb_);
    glDeleteRenderbuffers(1, &depthRb_);
  }
  // EGL puts off destroying a context that is still current, so it is unbound first. The test
  // leaves a different context on this thread undisturbed.
  if (eglGetCurrentContext() == static_cast<EGLContext>(context_))
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_) eglDestroySurface(display, static_cast<EGLSurface>(surface_));
  eglDestroyContext(display, static_cast<EGLContext>(context_));
}

bool HeadlessGLContext::makeCurrent() {
  auto s = surface_ ? static_cast<EGLSurface>(surface_) : EGL_NO_SURFACE;
  if (!eglMakeCurrent(static_cast<EGLDisplay>(display_), s, s, static_cast<EGLContext>(context_))) {
    hostLog("GLContext: eglMakeCurrent failed (0x%04x)", eglGetError());
    return false;
  }
  // Without a surface, framebuffer 0 has no storage to draw into, so the object that stands in for
  // the screen is bound again on each switch.
  if (fbo_) glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  return true;
}

void HeadlessGLContext::swapBuffers() {
  // A pbuffer has a single buffer, so there is nothing to swap; finishing keeps
  // frame timing honest and makes the frame's pixels readable.
  glFinish();
}

// ---------------------------------------------------------------------------
// SDL2 window

namespace {
std::mutex g_sdlMutex;
// Counts the window contexts that hold SDL's video subsystem, guarded by g_sdlMutex. With two
// windows it goes 1, 2, 1, 0: the first starts video and the return to 0 shuts it down.
int g_sdlVideoUsers = 0;

// A window means one on the user's display: SDL on its own would fall back
// to drivers that show nothing (offscreen, a console's KMS), so only the
// display servers the environment names are tried. SDL_VIDEODRIVER, when
// set, is the user's choice and used as is.
bool initSdlVideo() {
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  std::vector<const char*> drivers;
  if (forced && *forced) {
    // Null means that no hint is set, so SDL reads the variable itself.
    drivers.push_back(nullptr);
  } else {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    // The order is the order of the attempts: with both variables set, x11 is tried only after
    // wayland has failed.
    if (wayland && *wayland) drivers.push_back("wayland");
    if (x11 && *x11) drivers.push_back("x11");
  }
  if (drivers.empty()) {
    hostLog("GLContext: no display (DISPLAY and WAYLAND_DISPLAY are not set)");
    return false;
  }
  std::string errors;
  for (const char* driver : drivers) {
    // The hint has to come before InitSubSystem, which is where SDL picks its driver.
    if (driver) sdl()->SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (sdl()->InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    errors += std::string(errors.empty() ? "" : "; ") + (driver ? driver : "SDL_VIDEODRIVER") +
              ": " + sdl()->GetError();
  }
  hostLog("GLContext: SDL video init failed: %s", errors.c_str());
  return false;
}
}  // namespace

std::unique_ptr<WindowGLContext> WindowGLContext::create(const std::string& title, int w, int h) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    hostLog("GLContext: bad window size %dx%d", w, h);
    return nullptr;
  }
  if (!sdl()) return nullptr;  // logged
  {
    std::lock_guard<std::mutex> lock(g_sdlMutex);
    // A failed start returns before the count is raised, so a later create() tries again.
    if (g_sdlVideoUsers == 0 && !initSdlVideo()) return nullptr;
    ++g_sdlVideoUsers;
  }
  // The count is already taken, so the destructor gives it back on each failed return below.
  std::unique_ptr<WindowGLContext> ctx(new WindowGLContext());
  // These attributes are global to SDL and are read when the window and context are created, so
  // they are reset and set before CreateWindow.
  sdl()->GL_ResetAttributes();
  sdl()->GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  sdl()->GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  sdl()->GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  sdl()->GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  sdl()->GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  sdl()->GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  sdl()->GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  sdl()->GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  sdl()->GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  sdl()->GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  ctx->window_ =
      sdl()->CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!ctx->window_) {
    hostLog("GLContext: SDL_CreateWindow failed: %s", sdl()->GetError());
    return nullptr;
  }
  ctx->context_ = sdl()->GL_CreateContext(ctx->window_);
  if (!ctx->context_) {
    hostLog("GLContext: GL ES 2.0 context failed: %s", sdl()->GetError());
    return nullptr;
  }
  if (!ctx->makeCurrent()) return nullptr;
  // Needs the current context made above. The result is not checked: where the driver refuses,
  // swaps simply do not wait for vsync.
  sdl()->GL_SetSwapInterval(1);
  // Uses the drawable's size and not w and h, because a high-DPI window of 800x600 may have a
  // drawable of 1600x1200 pixels.
  glViewport(0, 0, ctx->width(), ctx->height());
  return ctx;
}

// Also runs for a half-built object, hence the null checks. The context goes before its window,
// and the video subsystem is given up last.
WindowGLContext::~WindowGLContext() {
  if (context_) {
    engine::Texture2D::contextLost();
    sdl()->GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  }
  if (window_) sdl()->DestroyWindow(window_);
  std::lock_guard<std::mutex> lock(g_sdlMutex);
  if (--g_sdlVideoUsers == 0) sdl()->QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowGLContext::makeCurrent() {
  if (sdl()->GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_)) != 0) {
    hostLog("GLContext: SDL_GL_MakeCurrent failed: %s", sdl()->GetError());
    return false;
  }
  return true;
}

void WindowGLContext::swapBuffers() { sdl()->GL_SwapWindow(window_); }

// Asked of SDL on each call, since the user can resize the window at any time.
int WindowGLContext::width() const {
  int w = 0, h = 0;
  sdl()->GL_GetDrawableSize(window_, &w, &h);
  return w;
}

int WindowGLContext::height() const {
  int w = 0, h = 0;
  sdl()->GL_GetDrawableSize(window_, &w, &h);
  return h;
}

uint32_t WindowGLContext::windowId() const { return sdl()->GetWindowID(window_); }

}  // namespace host
