// ScissorNode: scissor rectangle and the bracketed visit.
#include "src/widgets/ScissorNode.h"

#include <algorithm>
#include <limits>

#include "engine/base/Director.h"
#include "engine/render/Renderer.h"

using engine::Director;
using engine::Mat4;
using engine::Rect;
using engine::Renderer;
using engine::Size;
using engine::Vec2;

namespace rpgcore {

namespace {

// The axis-aligned bounds of a rectangle under a transform.
Rect boundsOf(const Mat4& m, const Rect& r) {
  // All four corners are needed, since under rotation or skew any of them can be the outermost: a
  // 10 x 10 square turned by 45 degrees has bounds about 14.1 wide.
  Vec2 p[4] = {m.transformPoint(Vec2(r.getMinX(), r.getMinY())),
               m.transformPoint(Vec2(r.getMaxX(), r.getMinY())),
               m.transformPoint(Vec2(r.getMinX(), r.getMaxY())),
               m.transformPoint(Vec2(r.getMaxX(), r.getMaxY()))};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Vec2& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// The common part of two rectangles; a zero rectangle when they do not meet.
Rect intersection(const Rect& a, const Rect& b) {
  float x0 = std::max(a.getMinX(), b.getMinX()), y0 = std::max(a.getMinY(), b.getMinY());
  float x1 = std::min(a.getMaxX(), b.getMaxX()), y1 = std::min(a.getMaxY(), b.getMaxY());
  // Rectangles that merely touch count as not meeting. Written as a negation, the test also turns
  // NaN coordinates into the zero rectangle.
  if (!(x1 > x0 && y1 > y0)) return Rect();
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

ScissorNode* ScissorNode::create() {
  auto* node = new ScissorNode();
  node->autorelease();
  return node;
}

ScissorNode* ScissorNode::create(const Size& size) {
  ScissorNode* node = create();
  node->setContentSize(size);
  return node;
}

ScissorNode::ScissorNode() {
  // A node made without a size covers the window; create(size) replaces this afterwards.
  setContentSize(Director::getInstance()->getWinSize());
  // Run at draw time on whichever renderer draws the frame.
  _beforeCommand.init(std::numeric_limits<float>::lowest(), [this] {
    // Reads _scissorRect when the command runs, not when it is queued.
    Director::getInstance()->getRenderer()->beginScissor(_scissorRect);
  });
  // The lowest and highest possible orders keep the opening command first and the closing one last
  // when the group is sorted, whatever global order the children use.
  _afterCommand.init(std::numeric_limits<float>::max(),
                     [] { Director::getInstance()->getRenderer()->endScissor(); });
}

void ScissorNode::setClippingRect(const Rect& rect) {
  _clippingRect = rect;
  // A separate flag lets an empty rectangle count as given: it then clips everything away instead
  // of meaning no limit.
  _clippingRectGiven = true;
  _scissorDirty = true;
}

void ScissorNode::updateScissorRect(const Mat4& nodeToWorld) {
  Rect box = boundsOf(nodeToWorld, Rect(0, 0, _contentSize.width, _contentSize.height));
  // The given rectangle is compared with the transformed box, so both must be in the same space. A
  // box (0, 0, 200, 100) and a given (150, 50, 100, 100) leave (150, 50, 50, 50).
  _scissorRect = _clippingRectGiven ? intersection(box, _clippingRect) : box;
  if (!(_scissorRect.size.width > 0 && _scissorRect.size.height > 0)) _scissorRect = Rect();
  // Children receive the cut-down result, not the rectangle this node was given.
  for (Node* child : _children) child->setClippingRect(_scissorRect);
  _scissorDirty = false;
}

void ScissorNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  // Runs before the scissor update, which needs the current transform and the dirty flags returned
  // here.
  uint32_t flags = processParentFlags(parentTransform, parentFlags);
  if (_clippingEnabled) {
    if ((flags & (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY)) || _scissorDirty)
      updateScissorRect(_modelViewTransform);
    // Leaves before the group is pushed, so an empty scissor skips the whole subtree without
    // upsetting the push and pop pairing.
    if (_scissorRect.size.width <= 0 || _scissorRect.size.height <= 0) return;
    // The group takes this node's global order, so the subtree is sorted among other nodes as one
    // unit.
    _group.init(_globalZOrder);
    renderer->pushGroup(&_group);
    renderer->addCommand(&_beforeCommand);
  }
  sortAllChildren();
  // The index carries over between the two loops: children with a negative local order are visited
  // before this node's own draw, the rest after it.
  size_t i = 0;
  for (; i < _children.size() && _children[i]->getLocalZOrder() < 0; ++i)
    _children[i]->visit(renderer, _modelViewTransform, flags);
  if (_cameraMask & getVisitingCameraFlag()) draw(renderer, _modelViewTransform, flags);
  for (; i < _children.size(); ++i) _children[i]->visit(renderer, _modelViewTransform, flags);
  // Must give the same answer as the check above, because pushGroup and popGroup are paired
  // through it.
  if (_clippingEnabled) {
    // Queued before popGroup so that it lands inside the group it closes.
    renderer->addCommand(&_afterCommand);
    renderer->popGroup();
  }
}

}  // namespace rpgcore
