/*
 * Builds reference-counted frames that tie a texture rectangle to its rotation, trim offset and
 * untrimmed size. The short factory forwards to the full one as an unrotated, untrimmed frame.
 * Both return autoreleased objects, so whoever keeps one must retain it.
 */
#include "engine/textures/SpriteFrame.h"

#include "engine/textures/Texture2D.h"

namespace engine {

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
  return createWithTexture(texture, rect, false, Vec2(), rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                            const Vec2& offset, const Size& originalSize) {
  if (!texture) return nullptr;
  auto* frame = new SpriteFrame();
  frame->initWithTexture(texture, rect, rotated, offset, originalSize);
  frame->autorelease();
  return frame;
}

SpriteFrame::SpriteFrame() = default;

SpriteFrame::~SpriteFrame() { clearRef(_texture); }

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                  const Vec2& offset, const Size& originalSize) {
  setTexture(texture);
  _rect = rect;
  _rotated = rotated;
  _offset = offset;
  _originalSize = originalSize;
  // The other fields are stored even when the texture is null and the result is false.
  return texture != nullptr;
}

void SpriteFrame::setTexture(Texture2D* texture) { setRef(_texture, texture); }

}  // namespace engine
