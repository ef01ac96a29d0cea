// ScrollLayer: pages, drags and the page indicator.
#include "engine/scroll/ScrollLayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Director.h"
#include "engine/draw/Geometry.h"
#include "engine/events/Touch.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/textures/Texture2D.h"

namespace engine {

// Lays pages side by side, one page width apart, with the 1-based _currentPage at x 0. A drag
// shifts the pages directly; on release place() settles them, animated or at once. _pages holds
// its own reference to each page beside the one the child list takes. Adding or removing a page
// ends in relayout(), which renumbers tags and restores positions. visit() draws the children
// inside a scissored command group and queues the dots after it.
ScrollLayer* ScrollLayer::create() {
  auto* s = new ScrollLayer();
  s->autorelease();
  return s;
}

ScrollLayer::ScrollLayer() { setTouchMode(TOUCH_ONE_BY_ONE); }

ScrollLayer::~ScrollLayer() {
  for (Layer* p : _pages) p->release();
}

bool ScrollLayer::initWithLayers(const std::vector<Layer*>& layers, int margin) {
  for (Layer* l : layers)
    if (!l) return false;
  setTouchEnabled(true);
  _margin = margin;
  Size win = Director::getInstance()->getWinSize();
  _pageWidth = int(win.width) - margin;
  _pageHeight = int(win.height);
  _currentPage = 1;
  _scrollPos = Vec2();
  for (size_t i = 0; i < layers.size(); ++i) {
    Layer* l = layers[i];
    l->retain();
    _pages.push_back(l);
    l->setPosition(float(_pageWidth) * float(i), 0);
    if (!l->getParent()) addChild(l, _localZOrder, int(i));
  }
  return true;
}

// setContentSize() lays pages out as if page 1 were current, so place() must follow it. A current
// page beyond the list falls back to 1, not to the last page.
void ScrollLayer::relayout() {
  for (size_t i = 0; i < _pages.size(); ++i) _pages[i]->setTag(int(i));
  setContentSize(_contentSize);
  if (_currentPage > int(_pages.size()) || _currentPage < 1) _currentPage = 1;
  bool animate = _animate;
  _animate = false;
  place(_currentPage, false);
  _animate = animate;
}

void ScrollLayer::addLayer(Layer* layer) {
  if (!layer) return;
  layer->retain();
  _pages.push_back(layer);
  if (!layer->getParent()) addChild(layer, _localZOrder, int(_pages.size() - 1));
  relayout();
}

void ScrollLayer::insertLayer(Layer* layer, int index) {
  if (!layer) return;
  // A negative index inserts at the front and one past the end appends: with 3 pages, 9 becomes 3.
  index = std::clamp(index, 0, int(_pages.size()));
  layer->retain();
  _pages.insert(_pages.begin() + index, layer);
  if (!layer->getParent()) addChild(layer, _localZOrder, index);
  relayout();
}

void ScrollLayer::removeLayer(Layer* layer) {
  auto it = std::find(_pages.begin(), _pages.end(), layer);
  if (it == _pages.end()) return;
  removeLayerAtIndex(int(it - _pages.begin()));
}

void ScrollLayer::removeLayerAtIndex(int index) {
  if (index < 0 || index >= int(_pages.size())) return;
  Layer* l = _pages[size_t(index)];
  _pages.erase(_pages.begin() + index);
  // The reference from _pages keeps l valid through removeChild(); a page with another parent
  // stays there and only loses that reference.
  if (l->getParent() == this) removeChild(l, true);
  l->release();
  relayout();
}

void ScrollLayer::removeAllLayers() {
  auto pages = std::move(_pages);
  _pages.clear();
  for (Layer* l : pages) {
    if (l->getParent() == this) removeChild(l, true);
    l->release();
  }
  relayout();
}

// Page i goes to (i - p + 1) page widths: with width 300 and p 2, the first three pages land at
// -300, 0 and 300. Without animation start() and end() run back to back.
void ScrollLayer::place(int p, bool notify) {
  _currentPage = p;
  if (!_animate) {
    for (size_t i = 0; i < _pages.size(); ++i)
      _pages[i]->setPosition(float(_pageWidth) * float(int(i) - p + 1), 0);
    if (notify) {
      start();
      end();
    }
    return;
  }
  if (notify) start();
  for (size_t i = 0; i < _pages.size(); ++i) {
    Layer* page = _pages[i];
    // Also drops an unfinished move from an earlier call, together with its pending end().
    page->stopAllActions();
    Vec2 to(float(_pageWidth) * float(int(i) - p + 1), 0);
    ActionInterval* move = ActionEase::create(ActionEase::Curve::SineOut, MoveTo::create(0.3f, to));
    if (i == 0 && notify) {
      // The end call waits for the first page's move.
      std::weak_ptr<bool> alive = _alive;
      // The page may outlive this layer through another reference, so the callback checks a weak
      // pointer before touching this.
      page->runAction(Sequence::createWithTwoActions(move, CallFunc::create([this, alive] {
                                                       if (!alive.expired()) end();
                                                     })));
    } else {
      page->runAction(move);
    }
  }
  // No page means no action to carry the end call, so it is made here.
  if (_pages.empty() && notify) end();
}

void ScrollLayer::setCurrentLayer(int index, bool notify) { place(index + 1, notify); }

Layer* ScrollLayer::getLayer(int index) const {
  return index >= 0 && index < int(_pages.size()) ? _pages[size_t(index)] : nullptr;
}

void ScrollLayer::setContentSize(const Size& size) {
  Layer::setContentSize(size);
  _pageWidth = int(size.width) - _margin;
  _pageHeight = int(size.height);
  for (size_t i = 0; i < _pages.size(); ++i)
    _pages[i]->setPosition(float(_pageWidth) * float(i), 0);
}

void ScrollLayer::setScrollSize(float w, float h) { setContentSize(Size(w, h)); }

// visit() places the dots from _scrollPos with an identity matrix, so a plain setPosition() would
// not move them.
void ScrollLayer::setScrollPosition(float x, float y) {
  _scrollPos = Vec2(x, y);
  setPosition(x, y);
}

bool ScrollLayer::onTouchBegan(Touch* touch, Event* event) {
  _touchStartX = int(convertTouchToNodeSpace(touch).x);
  _sliding = 0;
  return Layer::onTouchBegan(touch, event);
}

void ScrollLayer::onTouchMoved(Touch* touch, Event* event) {
  int x = int(convertTouchToNodeSpace(touch).x);
  if (!_sliding) {
    if (std::abs(x - _touchStartX) >= _minSlide) {
      _sliding = 1;
      // Restarting from the crossing point avoids a jump: with _minSlide 10, a touch from 100 to
      // 112 shifts nothing yet, then 130 shifts the pages by 18.
      _touchStartX = x;
      start();
    }
  }
  if (_sliding) {
    for (size_t i = 0; i < _pages.size(); ++i)
      _pages[i]->setPosition(
          float(_pageWidth) * float(int(i) - _currentPage + 1) + float(x - _touchStartX), 0);
  }
  Layer::onTouchMoved(touch, event);
}

// Calls place() even when the page stays the same, since dragged pages must return. With
// _minChange 50, a delta of -50 stays and -51 goes one page on.
void ScrollLayer::onTouchEnded(Touch* touch, Event* event) {
  int delta = int(convertTouchToNodeSpace(touch).x) - _touchStartX;
  int p = _currentPage;
  if (delta < -_minChange && p < int(_pages.size()))
    p = p + 1;
  else if (delta > _minChange && p > 1)
    p = p - 1;
  place(p, true);
  Layer::onTouchEnded(touch, event);
}

Rect ScrollLayer::clipRect() const {
  Mat4 m = getNodeToWorldTransform();
  Vec2 a = m.transformPoint(Vec2()),
       b = m.transformPoint(Vec2(_contentSize.width, _contentSize.height));
  Rect r(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
  // An outer clip without area counts as none. When the two do not overlap, the width is held at
  // 0: 0 to 300 against 400 to 600 gives x0 400, x1 300.
  if (_clipRect.size.width > 0 && _clipRect.size.height > 0) {
    float x0 = std::max(r.getMinX(), _clipRect.getMinX()),
          y0 = std::max(r.getMinY(), _clipRect.getMinY());
    float x1 = std::min(r.getMaxX(), _clipRect.getMaxX()),
          y1 = std::min(r.getMaxY(), _clipRect.getMaxY());
    r = Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
  }
  return r;
}

void ScrollLayer::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  Rect clip = clipRect();
  for (Node* child : _children) child->setClippingRect(clip);
  _group.init(_globalZOrder);
  renderer->pushGroup(&_group);
  // The lowest and highest float as global z put the scissor commands around the children's,
  // whatever global z those use; clip is captured by value because the callback runs later.
  _beginClip.init(std::numeric_limits<float>::lowest(),
                  [renderer, clip] { renderer->beginScissor(clip); });
  renderer->addCommand(&_beginClip);
  Layer::visit(renderer, parentTransform, parentFlags);
  _endClip.init(std::numeric_limits<float>::max(), [renderer] { renderer->endScissor(); });
  renderer->addCommand(&_endClip);
  renderer->popGroup();
  if (!_showIndicator || _pages.empty()) return;
  // One 6 x 6 dot per page, the current one again in white.
  _dots.clear();
  float n = float(_pages.size());
  float y = std::ceil(_contentSize.height * 0.125f) + _scrollPos.y;
  auto dot = [&](size_t i, const Color4B& c) {
    // Dots sit 16 apart, centred on the width: 3 pages at width 300 give x 134, 150 and 166.
    float x = _scrollPos.x + _contentSize.width / 2 + (float(i) - (n - 1) / 2) * 16;
    appendTriangle(_dots, Vec2(x - 3, y + 3), Vec2(x - 3, y - 3), Vec2(x + 3, y + 3), c);
    appendTriangle(_dots, Vec2(x + 3, y + 3), Vec2(x - 3, y - 3), Vec2(x + 3, y - 3), c);
  };
  for (size_t i = 0; i < _pages.size(); ++i) dot(i, Color4B(150, 150, 150, 255));
  dot(size_t(_currentPage - 1), Color4B(255, 255, 255, 255));
  _dotsCommand.init(
      _globalZOrder, whiteTexture()->getName(),
      GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR),
      BlendFunc::ALPHA_PREMULTIPLIED, _dots.data(), _dots.size(), Mat4());
  renderer->addCommand(&_dotsCommand);
}

}  // namespace engine
