// GLView: the drawable surface the host provides (an SDL window, a headless
// EGL surface, an Android view). Hosts subclass it for the context calls;
// this base holds the sizes, the design-resolution policy, the viewport and
// scissor, the keyboard settings, and turns host touches (screen pixels,
// origin top-left) into engine touches dispatched through the director's
// event dispatcher. Frame-loop thread only.
#pragma once
#include <cstdint>
#include <string>

#include "engine/core/Ref.h"
#include "engine/math/Rect.h"

namespace engine {

class Touch;

// How the design resolution maps onto the frame (codes are the script values).
enum class ResolutionPolicy {
  EXACT_FIT = 0,     // stretch each axis
  NO_BORDER = 1,     // uniform scale filling the frame, edges cut
  SHOW_ALL = 2,      // uniform scale, whole design visible, bars left over
  FIXED_HEIGHT = 3,  // design height kept, design width follows the frame
  FIXED_WIDTH = 4,   // design width kept, design height follows the frame
  UNKNOWN = 5,
};

class GLView : public Ref {
 public:
  static constexpr int kMaxTouches = 10;

  GLView();
  ~GLView() override;

  // --- the host's part ---
  virtual bool isOpenGLReady() = 0;
  virtual void swapBuffers() = 0;
  // Pumps window-system events (may call handleTouches*, key and scroll).
  virtual void pollEvents() {}
  // Releases the context; the view draws no more.
  virtual void end() = 0;
  virtual bool windowShouldClose() { return false; }

  // --- sizes (frame in pixels, design and visible in points) ---
  const Size& getFrameSize() const { return _frameSize; }
  virtual void setFrameSize(float width, float height);
  // Invalid sizes (zero or negative) are logged and ignored.
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  const Size& getDesignResolutionSize() const { return _designSize; }
  ResolutionPolicy getResolutionPolicy() const { return _policy; }
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  float getScaleX() const { return _scaleX; }
  float getScaleY() const { return _scaleY; }
  float getFrameZoomFactor() const { return _frameZoom; }
  void setFrameZoomFactor(float zoom) { _frameZoom = zoom; }
  const std::string& getViewName() const { return _viewName; }
  void setViewName(const std::string& name) { _viewName = name; }

  // --- viewport and scissor, in design points ---
  virtual void setViewPortInPoints(float x, float y, float w, float h);
  // Enables GL scissoring on that rectangle (the renderer's scissor commands use it).
  virtual void setScissorInPoints(float x, float y, float w, float h);
  bool isScissorEnabled() const;
  Rect getScissorRect() const;  // in points; the whole view when disabled
  const Rect& getViewPortRect() const { return _viewPortRect; }  // pixels

  // --- touches from the host: screen pixels, origin at the frame's top-left ---
  void handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[]);
  void handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]);
  void handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]);
  void handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]);
  // Keys and the scroll wheel, dispatched as keyboard and mouse events.
  void handleKey(int keyCode, bool pressed, bool alt, bool ctrl);
  void handleScroll(float dx, float dy);
  void setMultiTouchEnabled(bool on) { _multiTouch = on; }
  bool isMultiTouchEnabled() const { return _multiTouch; }

  // --- keyboard settings kept for the edit widgets (plain codes) ---
  int imeKeyboardType = 0;
  int imeKeyboardAppearance = 0;
  int imeReturnKeyType = 0;
  bool imeEnablesReturnKeyAutomatically = false;

 protected:
  void updateDesignResolutionSize();

  Size _frameSize;
  Size _designSize;
  Rect _viewPortRect;
  ResolutionPolicy _policy = ResolutionPolicy::UNKNOWN;
  float _scaleX = 1, _scaleY = 1, _frameZoom = 1;
  std::string _viewName;
  bool _multiTouch = true;

 private:
  enum class Phase { Begin, Move, End, Cancel };
  void handleTouches(Phase phase, int num, const intptr_t ids[], const float xs[],
                     const float ys[]);
  Touch* _touches[kMaxTouches] = {};
  intptr_t _touchIds[kMaxTouches] = {};
};

}  // namespace engine
