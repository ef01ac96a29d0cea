// Layer: a node the size of the window, the usual parent of a screen's
// content. LayerColor fills its content with one colour; LayerGradient with a
// linear gradient between two colours along a direction.
#pragma once
#include "engine/render/RenderCommand.h"
#include "engine/render/Types.h"
#include "engine/scene/Node.h"

namespace engine {

class Layer : public Node {
 public:
  static Layer* create();  // autoreleased, window-sized, anchored at (0.5, 0.5), ignoring it
  Layer();
};

class LayerColor : public Layer {
 public:
  // A negative width or height takes the window's.
  static LayerColor* create(const Color4B& color, float width = -1, float height = -1);
  LayerColor();

  void changeWidthAndHeight(float w, float h) { setContentSize(Size(w, h)); }
  void setBlendFunc(const BlendFunc& f) { _blendFunc = f; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  bool initWithColor(const Color4B& color, float width, float height);
  // Corner colours: bottom-left, bottom-right, top-left, top-right.
  virtual void updateCornerColors();
  Color4F _corners[4];
  BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
  CustomCommand _command;
  Mat4 _drawTransform;
};

class LayerGradient : public LayerColor {
 public:
  // A zero direction is replaced by (0, -1), downwards.
  static LayerGradient* create(const Color4B& start, const Color4B& end,
                               const Vec2& direction = Vec2(0, -1));
  void setStartColor(const Color4B& c) {
    _start = c;
    updateCornerColors();
  }
  void setEndColor(const Color4B& c) {
    _end = c;
    updateCornerColors();
  }
  void setVector(const Vec2& v);
  const Vec2& getVector() const { return _vector; }

 protected:
  void updateCornerColors() override;
  Color4B _start, _end;
  Vec2 _vector{0, -1};
};

}  // namespace engine
