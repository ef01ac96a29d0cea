// GLView: sizes, resolution policies, scissor, and host input to engine events.
#include "engine/base/GLView.h"

#include <algorithm>
#include <vector>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/render/GL.h"

namespace engine {

// Maps a design coordinate space onto a frame measured in pixels and turns host input into events
// for the director's dispatcher. A change of frame or design size recomputes the two scales and
// the centred viewport rectangle, and the viewport, scissor and touch conversions read that shared
// state. Touches go through one routine that ties a host finger id to a slot from its begin to its
// end or cancel, so the same Touch object serves the whole gesture. Both sizes have to be set
// before points convert meaningfully.
GLView::GLView() = default;

GLView::~GLView() {
  for (auto& t : _touches) clearRef(t);
}

void GLView::setFrameSize(float width, float height) {
  _frameSize = Size(width, height);
  // With no design size yet, the frame's is taken, which gives scale 1 on both axes. Once one is
  // set, a new frame size only rescales.
  if (_designSize.isZero()) _designSize = _frameSize;
  updateDesignResolutionSize();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  if (width <= 0 || height <= 0 || policy == ResolutionPolicy::UNKNOWN) {
    logError("Engine: design resolution %gx%g policy %d ignored", width, height, int(policy));
    return;
  }
  _designSize = Size(width, height);
  _policy = policy;
  updateDesignResolutionSize();
}

void GLView::updateDesignResolutionSize() {
  // Waits until both sizes are known, in whichever order they arrive. Until then the scales keep
  // their previous values, so the divisions by them elsewhere do not meet a zero.
  if (_frameSize.width <= 0 || _frameSize.height <= 0 || _designSize.width <= 0 ||
      _designSize.height <= 0)
    return;
  _scaleX = _frameSize.width / _designSize.width;
  _scaleY = _frameSize.height / _designSize.height;
  switch (_policy) {
    case ResolutionPolicy::NO_BORDER:
      // The larger scale fills the frame: design 960x640 on frame 1280x720 gives max(1.333, 1.125)
      // = 1.333, so the design is 853 pixels high and overhangs the frame.
      _scaleX = _scaleY = std::max(_scaleX, _scaleY);
      break;
    case ResolutionPolicy::SHOW_ALL:
      // The smaller scale fits the design: the same sizes give 1.125, a width of 1080 pixels and a
      // 100-pixel bar on either side.
      _scaleX = _scaleY = std::min(_scaleX, _scaleY);
      break;
    case ResolutionPolicy::FIXED_HEIGHT:
      _scaleX = _scaleY;
      // The given width is replaced: 1280 / 1.125 = 1137.8 becomes 1138 points, rounded up so the
      // design still covers the frame. Later recomputes are not disturbed by this, as this policy
      // takes its scale from the height alone.
      _designSize.width = std::ceil(_frameSize.width / _scaleX);
      break;
    case ResolutionPolicy::FIXED_WIDTH:
      _scaleY = _scaleX;
      _designSize.height = std::ceil(_frameSize.height / _scaleY);
      break;
    default:
      break;  // EXACT_FIT, UNKNOWN: stretch
  }
  float vpW = _designSize.width * _scaleX, vpH = _designSize.height * _scaleY;
  // Centred on the frame. The origin is negative when the scaled design is larger than the frame,
  // as with NO_BORDER (y = -66.7 in the example above).
  _viewPortRect = Rect((_frameSize.width - vpW) / 2, (_frameSize.height - vpH) / 2, vpW, vpH);
  // Peeks, so that sizing a view never creates a director, and leaves the director alone when it
  // shows another view.
  if (Director* d = Director::peekInstance())
    if (d->getOpenGLView() == this) d->updateViewport();
}

Size GLView::getVisibleSize() const {
  if (_policy == ResolutionPolicy::NO_BORDER)
    return Size(_frameSize.width / _scaleX, _frameSize.height / _scaleY);
  return _designSize;
}

Vec2 GLView::getVisibleOrigin() const {
  if (_policy == ResolutionPolicy::NO_BORDER) {
    Size v = getVisibleSize();
    // The cut is equal on opposite edges: of 640 design points 540 are visible in the example
    // above, so the visible area starts at y = 50.
    return Vec2((_designSize.width - v.width) / 2, (_designSize.height - v.height) / 2);
  }
  return Vec2();
}

void GLView::setViewPortInPoints(float x, float y, float w, float h) {
  // The added offset is that of the centred design area, so point (0, 0) is the design's corner
  // and not the frame's. The rectangle is stored even without a ready context; just the GL call is
  // skipped then.
  _viewPortRect = Rect(x * _scaleX + (_frameSize.width - _designSize.width * _scaleX) / 2,
                       y * _scaleY + (_frameSize.height - _designSize.height * _scaleY) / 2,
                       w * _scaleX, h * _scaleY);
  if (isOpenGLReady())
    ENGINE_GL(glViewport(GLint(_viewPortRect.origin.x), GLint(_viewPortRect.origin.y),
                         GLsizei(_viewPortRect.size.width), GLsizei(_viewPortRect.size.height)));
}

void GLView::setScissorInPoints(float x, float y, float w, float h) {
  if (!isOpenGLReady()) return;
  float ox = (_frameSize.width - _designSize.width * _scaleX) / 2;
  float oy = (_frameSize.height - _designSize.height * _scaleY) / 2;
  ENGINE_GL(glScissor(GLint(std::floor(x * _scaleX + ox)), GLint(std::floor(y * _scaleY + oy)),
                      GLsizei(std::ceil(w * _scaleX)), GLsizei(std::ceil(h * _scaleY))));
}

bool GLView::isScissorEnabled() const {
  // The cast is needed because isOpenGLReady() is not const. It is asked first so that GL is not
  // queried without a context.
  return const_cast<GLView*>(this)->isOpenGLReady() && glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

Rect GLView::getScissorRect() const {
  if (!isScissorEnabled()) return Rect(Vec2(), _designSize);
  GLint box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  float ox = (_frameSize.width - _designSize.width * _scaleX) / 2;
  float oy = (_frameSize.height - _designSize.height * _scaleY) / 2;
  // Inverts the mapping of setScissorInPoints, apart from the rounding to whole pixels done there.
  return Rect((box[0] - ox) / _scaleX, (box[1] - oy) / _scaleY, box[2] / _scaleX, box[3] / _scaleY);
}

// --- input ---

void GLView::handleTouchesBegin(int n, const intptr_t ids[], const float xs[], const float ys[]) {
  handleTouches(Phase::Begin, n, ids, xs, ys);
}
void GLView::handleTouchesMove(int n, const intptr_t ids[], const float xs[], const float ys[]) {
  handleTouches(Phase::Move, n, ids, xs, ys);
}
void GLView::handleTouchesEnd(int n, const intptr_t ids[], const float xs[], const float ys[]) {
  handleTouches(Phase::End, n, ids, xs, ys);
}
void GLView::handleTouchesCancel(int n, const intptr_t ids[], const float xs[], const float ys[]) {
  handleTouches(Phase::Cancel, n, ids, xs, ys);
}

void GLView::handleTouches(Phase phase, int num, const intptr_t ids[], const float xs[],
                           const float ys[]) {
  Director* director = Director::getInstance();
  float ox = (_frameSize.width - _designSize.width * _scaleX) / 2;
  // Screen y runs down from the frame's top; the viewport's top edge is the same distance from it.
  float oyTop = _frameSize.height - _viewPortRect.origin.y - _viewPortRect.size.height;
  std::vector<Touch*> touches;
  // Entries past the first 40 are ignored, whatever count the host passes.
  for (int i = 0; i < num && i < kMaxTouches * 4; ++i) {
    float x = (xs[i] - ox) / _scaleX, y = (ys[i] - oyTop) / _scaleY;
    int slot = -1;
    for (int k = 0; k < kMaxTouches; ++k)
      if (_touches[k] && _touchIds[k] == ids[i]) slot = k;
    if (phase == Phase::Begin) {
      if (slot >= 0) continue;  // already down: ignore the repeat
      if (!_multiTouch) {
        bool any = false;
        for (auto* t : _touches) any = any || t;
        if (any) continue;
      }
      for (int k = 0; k < kMaxTouches && slot < 0; ++k)
        if (!_touches[k]) slot = k;
      if (slot < 0) continue;  // every slot in use
      _touches[slot] = new Touch();
      _touchIds[slot] = ids[i];
      // The touch is given the slot number, 0 to 9, instead of the host's id, which may be any
      // value.
      _touches[slot]->setTouchInfo(slot, x, y);
    } else {
      // Also drops the moves and the end of a finger whose begin was refused above, so listeners
      // get no gesture without a start.
      if (slot < 0) continue;  // unknown finger
      _touches[slot]->setTouchInfo(slot, x, y);
    }
    touches.push_back(_touches[slot]);
  }
  if (touches.empty()) return;
  for (Touch* t : touches) t->retain();  // alive through the dispatch even when ended
  EventTouch event;
  event.setTouches(touches);
  event.setEventCode(phase == Phase::Begin  ? EventTouch::EventCode::BEGAN
                     : phase == Phase::Move ? EventTouch::EventCode::MOVED
                     : phase == Phase::End  ? EventTouch::EventCode::ENDED
                                            : EventTouch::EventCode::CANCELLED);
  event.retain();  // stack object: never let a script's release delete it
  director->getEventDispatcher()->dispatchEvent(&event);
  if (phase == Phase::End || phase == Phase::Cancel) {
    for (Touch* t : touches) {
      // A script that kept this touch now holds a dead wrapper; the
      // reference the wrapper held comes back to the engine.
      if (t->brokenRef()) t->release();
      // The slot is emptied after the dispatch, so the finger counts as down while listeners run.
      // From here the host may reuse the id and gets a new Touch.
      for (int k = 0; k < kMaxTouches; ++k)
        if (_touches[k] == t) clearRef(_touches[k]);
    }
  }
  for (Touch* t : touches) t->release();
}

void GLView::handleKey(int keyCode, bool pressed, bool alt, bool ctrl) {
  EventKeyboard event(keyCode, pressed, alt, ctrl);
  // Lives on the stack like the touch event, so it needs the same extra reference.
  event.retain();
  Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void GLView::handleScroll(float dx, float dy) {
  EventMouse event(EventMouse::MouseEventType::SCROLL);
  event.scrollX = dx;
  event.scrollY = dy;
  event.retain();
  Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

}  // namespace engine
