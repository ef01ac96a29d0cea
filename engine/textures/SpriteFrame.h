// SpriteFrame: a rectangle of a texture, as a sprite shows it.
//
// The rectangle is in texture pixels with its origin at the texture's
// top-left corner (the picture's first row), as sheet files give it. A
// rotated frame is stored turned 90 degrees clockwise in the texture: its
// rectangle keeps the frame's own (unrotated) width and height, and takes
// height x width pixels in the texture. offset and originalSize describe the
// trimmed-away border: originalSize is the untrimmed size, offset the shift
// of the trimmed centre from the untrimmed centre (y up).
#pragma once

#include "engine/core/Ref.h"
#include "engine/math/Rect.h"

namespace engine {

class Texture2D;

class SpriteFrame : public Ref {
 public:
  // Autoreleased frames; null when texture is null.
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                        const Vec2& offset, const Size& originalSize);

  SpriteFrame();
  ~SpriteFrame() override;
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                       const Size& originalSize);

  Texture2D* getTexture() const { return _texture; }
  void setTexture(Texture2D* texture);  // retained
  const Rect& getRect() const { return _rect; }
  void setRect(const Rect& rect) { _rect = rect; }
  const Rect& getRectInPixels() const { return _rect; }  // one pixel per point here
  bool isRotated() const { return _rotated; }
  void setRotated(bool rotated) { _rotated = rotated; }
  const Vec2& getOffset() const { return _offset; }
  void setOffset(const Vec2& offset) { _offset = offset; }
  const Size& getOriginalSize() const { return _originalSize; }
  void setOriginalSize(const Size& size) { _originalSize = size; }
  const Size& getOriginalSizeInPixels() const { return _originalSize; }
  const Vec2& getAnchorPoint() const { return _anchorPoint; }
  void setAnchorPoint(const Vec2& anchor) {
    _anchorPoint = anchor;
    _hasAnchorPoint = true;
  }
  bool hasAnchorPoint() const { return _hasAnchorPoint; }

  // References a script took with its own Retain and has not given back: a
  // script may only give back what it took, never the cache's or a sprite's.
  unsigned scriptRetains = 0;

 private:
  Texture2D* _texture = nullptr;
  Rect _rect;
  bool _rotated = false;
  Vec2 _offset;
  Size _originalSize;
  Vec2 _anchorPoint;
  bool _hasAnchorPoint = false;
};

}  // namespace engine
