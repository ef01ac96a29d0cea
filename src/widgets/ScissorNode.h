// ScissorNode: clips everything it draws, its own content and every
// descendant, to its rectangle on screen with the GL scissor test, so scroll
// views and masked panels need no stencil.
//
// The scissor rectangle is the node's bounding box in world space, cut to
// the clipping rectangle an outer clipping node handed it (when it was
// given one); it is recomputed on a visit after the transform or the content
// size changed or a clipping rectangle was given, and handed on to every
// child. A zero rectangle draws nothing at all, children included.
//
// Drawing goes through the renderer's scissor stack inside a render group:
// what the subtree queues is sorted inside the group, between the begin
// (lowest z) and the end (highest z), so no child escapes the clip by its
// global z, and the end puts back exactly the scissor state the begin found
// (an outer scissor node's, a page scroll layer's, a script's own).
//
// Clipping off: drawn as a plain node. Frame-loop thread only.
#pragma once

#include "engine/render/RenderCommand.h"
#include "engine/scene/Node.h"

namespace rpgcore {

class ScissorNode : public engine::Node {
 public:
  // Autoreleased; the content size is the window's (then `size`).
  static ScissorNode* create();
  static ScissorNode* create(const engine::Size& size);

  // On at creation.
  void setClippingEnabled(bool on) { _clippingEnabled = on; }
  bool isClippingEnabled() const { return _clippingEnabled; }

  // Records the rectangle an outer clipping node hands down (world space,
  // points); the scissor is recomputed on the next visit.
  void setClippingRect(const engine::Rect& rect) override;
  // The scissor rectangle in use (zero until the first visit).
  engine::Rect getClippingRect() const override { return _scissorRect; }
  bool hasGivenClippingRect() const { return _clippingRectGiven; }

  // World bounding box, cut to the given clipping rectangle; handed to the
  // children. Takes the tree's transform (a visit uses its own).
  void updateScissorRect() { updateScissorRect(getNodeToWorldTransform()); }

  void visit(engine::Renderer* renderer, const engine::Mat4& parentTransform,
             uint32_t parentFlags) override;

 protected:
  ScissorNode();
  void updateScissorRect(const engine::Mat4& nodeToWorld);

  bool _clippingEnabled = true;
  bool _clippingRectGiven = false;
  bool _scissorDirty = false;
  engine::Rect _clippingRect;  // given from outside
  engine::Rect _scissorRect;   // in use
  engine::GroupCommand _group;
  engine::CustomCommand _beforeCommand, _afterCommand;
};

}  // namespace rpgcore
