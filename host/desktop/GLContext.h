// GL ES 2.0 contexts of the desktop host.
//
// HeadlessGLContext renders without any display: EGL on Mesa's surfaceless
// platform (software rasteriser), which is what tests and CI use. It prefers a
// pbuffer surface of the requested size (Mesa's surfaceless platform offers
// one); when the driver has no pbuffer config it makes the context current
// with no surface and binds a framebuffer object of the same size, which then
// serves as the default target (framebuffer() says which name to bind back).
//
// WindowGLContext is an SDL2 window with a GL ES 2.0 context. Both ask for
// 8/8/8/8 colour, 24 bits of depth and 8 of stencil.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace host {

class GLContext {
 public:
  virtual ~GLContext() = default;
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  virtual bool makeCurrent() = 0;
  virtual void swapBuffers() = 0;
  // Size of the drawable in pixels.
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The framebuffer name that stands for "the screen" (0 except for the
  // headless FBO fallback). Code that binds its own framebuffers binds this back.
  virtual unsigned framebuffer() const { return 0; }

  // Reads a rectangle of the current drawable as RGBA8, tightly packed.
  // topDown flips GL's bottom-up rows so row 0 is the top of the picture.
  // Needs this context current; false (and a log line) on a bad rectangle.
  bool readPixels(int x, int y, int w, int h, std::vector<uint8_t>& rgba,
                  bool topDown = true) const;
  // The whole drawable, top row first.
  bool readPixels(std::vector<uint8_t>& rgba) const {
    return readPixels(0, 0, width(), height(), rgba, true);
  }

 protected:
  GLContext() = default;
};

class HeadlessGLContext final : public GLContext {
 public:
  enum class Target { Auto, Pbuffer, Framebuffer };

  // A current context of w x h pixels, or null (with a log line) when EGL or
  // GL ES 2.0 is not available.
  static std::unique_ptr<HeadlessGLContext> create(int w, int h, Target target = Target::Auto);
  ~HeadlessGLContext() override;

  bool makeCurrent() override;
  void swapBuffers() override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  unsigned framebuffer() const override { return fbo_; }
  // True when drawing goes to a pbuffer surface, false for the FBO fallback.
  bool usesPbuffer() const { return surface_ != nullptr; }

 private:
  HeadlessGLContext() = default;
  bool createFramebuffer();

  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
  void* surface_ = nullptr;  // EGLSurface, null for the FBO fallback
  unsigned fbo_ = 0, colorRb_ = 0, depthRb_ = 0;
  int width_ = 0, height_ = 0;
};

class WindowGLContext final : public GLContext {
 public:
  // Opens a resizable window of w x h pixels with a current GL ES 2.0 context,
  // or null (with a log line) when there is no display or no such context.
  static std::unique_ptr<WindowGLContext> create(const std::string& title, int w, int h);
  ~WindowGLContext() override;

  bool makeCurrent() override;
  void swapBuffers() override;
  int width() const override;
  int height() const override;
  SDL_Window* window() const { return window_; }
  uint32_t windowId() const;

 private:
  WindowGLContext() = default;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;  // SDL_GLContext
};

}  // namespace host
