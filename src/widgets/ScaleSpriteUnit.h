// ScaleSpriteUnit: one slice of a stretchable sprite. A shader sprite (so
// the widget's colour effects reach it) whose texture coordinates put the
// quad's edges on the centres of its rectangle's outer texels: a stretched
// slice never samples its neighbours in the sheet, so no seam bleeds in.
// Rotated sheet frames and flips are handled as the engine's sprite does.
//
// createPOT loads a picture for tiling: as a power-of-two texture (a
// picture whose sides are not powers of two is resampled up to the next
// ones, wrapping at its edges so tiles join) with linear filtering and
// repeat wrapping, shown at the picture's own size. A texture rectangle
// larger than the picture then tiles it.
//
// Threads: frame-loop thread only.
#pragma once

#include <string>

#include "engine/sprite/ShaderSprite.h"

namespace rpgcore {

class ScaleSpriteUnit : public engine::ShaderSprite {
 public:
  // Autoreleased; null (logged) for a missing picture, texture or frame.
  static ScaleSpriteUnit* create();
  static ScaleSpriteUnit* create(const std::string& file);
  static ScaleSpriteUnit* createWithTexture(engine::Texture2D* texture);
  // rect may be empty (a slice of no size draws nothing; it never means
  // "the whole texture" here).
  static ScaleSpriteUnit* createWithTexture(engine::Texture2D* texture, const engine::Rect& rect,
                                            bool rotated = false);
  static ScaleSpriteUnit* createWithSpriteFrame(engine::SpriteFrame* frame);
  static ScaleSpriteUnit* createWithSpriteFrameName(const std::string& name);
  static ScaleSpriteUnit* createPOT(const std::string& file);

  // Texture pixels per point of the rectangle (1 except for resampled
  // power-of-two textures).
  const engine::Vec2& getPixelsPerPoint() const { return _pixelsPerPoint; }

 protected:
  void updateQuadTexCoords() override;

  engine::Vec2 _pixelsPerPoint{1, 1};
};

}  // namespace rpgcore
