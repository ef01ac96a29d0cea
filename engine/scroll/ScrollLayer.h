// ScrollLayer: a layer showing a row of page layers side by side; the user
// drags horizontally from page to page.
//
// Pages are held in the layer's own list (retained) and are its children
// (tag = index). Page width is the content width less the margin, page
// height the content height. Placing the pages for page p (1-based) puts
// page i at x = width * (i - p + 1); with animation each page eases (sine
// out, 0.3 s) to its place. Touches: a drag starts sliding once it went the
// minimum slide length (the start callback is told); while sliding the
// pages follow the finger; on release a drag past the minimum change length
// goes to the next or previous page, otherwise back to the current one
// (every release tells start and end, so a tap does too).
//
// Drawing: children are clipped to the layer's box in world space, cut to
// the clipping rectangle the layer was given, through the renderer's
// scissor stack; the box goes to every child's setClippingRect. The page
// indicator dots are drawn after them in world space.
//
// Ownership: pages retained; callbacks are std::functions the script side
// sets. Threads: frame-loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/render/RenderCommand.h"
#include "engine/scene/Layer.h"

namespace engine {

class ScrollLayer : public Layer {
 public:
  static ScrollLayer* create();
  ScrollLayer();
  ~ScrollLayer() override;

  // False (nothing changed) when a page is null.
  bool initWithLayers(const std::vector<Layer*>& layers, int margin);
  void addLayer(Layer* layer);
  void insertLayer(Layer* layer, int index);
  void removeLayer(Layer* layer);
  void removeLayerAtIndex(int index);
  void removeAllLayers();
  // index 0-based; notify: tell the start and end callbacks.
  void setCurrentLayer(int index, bool notify);
  Layer* getLayer(int index) const;
  int getTotalLayer() const { return int(_pages.size()); }
  int getCurrentLayer() const { return _currentPage - 1; }

  void setShowPagesIndicator(bool on) { _showIndicator = on; }
  bool isShowPagesIndicator() const { return _showIndicator; }
  void setMinimumTouchLengthToSlide(int n) { _minSlide = n; }
  void setMinimumTouchLengthToChangePage(int n) { _minChange = n; }
  void setIsAction(bool on) { _animate = on; }
  bool getIsAction() const { return _animate; }
  void setScrollSize(float w, float h);
  void setScrollPosition(float x, float y);
  const Vec2& getScrollPosition() const { return _scrollPos; }
  int getPageWidth() const { return _pageWidth; }
  int getPageHeight() const { return _pageHeight; }
  void setScrollStartCallback(std::function<void()> f) { _onStart = std::move(f); }
  void setScrollEndCallback(std::function<void()> f) { _onEnd = std::move(f); }
  // The clipping rectangle an enclosing clipping node hands down (world
  // space; empty: none). The layer clips to its box within it and hands that
  // box on to its children.
  void setClippingRect(const Rect& r) override { _clipRect = r; }
  Rect getClippingRect() const override { return _clipRect; }

  void setContentSize(const Size& size) override;
  bool onTouchBegan(Touch* touch, Event* event) override;
  void onTouchMoved(Touch* touch, Event* event) override;
  void onTouchEnded(Touch* touch, Event* event) override;
  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

 private:
  void place(int page, bool notify);
  void relayout();  // after the page list changed
  void start() {
    if (_onStart) _onStart();
  }
  void end() {
    if (_onEnd) _onEnd();
  }
  Rect clipRect() const;
  std::vector<Layer*> _pages;  // retained
  int _pageWidth = 0, _pageHeight = 0, _currentPage = 1, _margin = 0;
  int _minSlide = 30, _minChange = 100;
  bool _showIndicator = true, _animate = true;
  int _touchStartX = 0;
  int _sliding = 0;
  Vec2 _scrollPos;
  std::function<void()> _onStart, _onEnd;
  Rect _clipRect;
  GroupCommand _group;  // keeps the children between the clip's begin and end
  CustomCommand _beginClip, _endClip;
  std::vector<V3F_C4B_T2F_Quad> _dots;
  QuadCommand _dotsCommand;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);  // for the end call of a move
};

}  // namespace engine
