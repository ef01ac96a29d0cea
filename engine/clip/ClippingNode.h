// ClippingNode: draws its children only where its stencil node drew (or,
// inverted, only where it did not), through the stencil buffer. With an
// alpha threshold below 1 a stencil sprite counts only where its texture's
// alpha is above the threshold; at 1 every fragment of the stencil counts.
//
// Nested clipping nodes each take one stencil bit (up to 8) and clip by all
// of their ancestors' stencils as well. The node itself draws nothing.
//
// Ownership: retains its stencil (which is not a child). Threads: frame-loop
// thread only.
#pragma once

#include <vector>

#include "engine/render/RenderCommand.h"
#include "engine/scene/Node.h"

namespace engine {

class ClippingNode : public Node {
 public:
  static ClippingNode* create(const Size& size = Size());
  ~ClippingNode() override;

  Node* getStencil() const { return _stencil; }
  void setStencil(Node* stencil);
  bool isInverted() const { return _inverted; }
  void setInverted(bool on) { _inverted = on; }
  float getAlphaThreshold() const { return _alphaThreshold; }
  void setAlphaThreshold(float t);

  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
  void onEnter() override;
  void onExit() override;

 private:
  void beginStencil();
  void beginContent();
  void endClip();
  Node* _stencil = nullptr;
  bool _inverted = false;
  float _alphaThreshold = 1;
  int _layer = -1;  // the stencil bit while drawing
  // The group keeps the stencil (its own group, first) and the children
  // between the begin and end commands, whatever their global z.
  GroupCommand _group, _stencilGroup;
  CustomCommand _before, _afterStencil, _after;
};

}  // namespace engine
