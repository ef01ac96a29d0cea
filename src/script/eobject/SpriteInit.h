// What the sprite classes' creators and initialisers share (CSprite here, the
// shader sprite and its subclasses elsewhere): the pixel-format override of a
// load, and one initialiser per documented form, on any engine sprite.
//
// Frame-loop thread, interpreter lock held.
#pragma once

#include <string_view>

#include "engine/textures/Texture2D.h"

namespace engine {
class Sprite;
class SpriteFrame;
}  // namespace engine

namespace eobject {

// A pixel-format argument of 0 or more loads with that format: the engine's
// default is saved, set for the duration of the load, then put back. -1 (and
// every other negative value) leaves the default alone.
class PixelFormatOverride {
 public:
  explicit PixelFormatOverride(int format);
  ~PixelFormatOverride();
  PixelFormatOverride(const PixelFormatOverride&) = delete;
  PixelFormatOverride& operator=(const PixelFormatOverride&) = delete;

 private:
  bool active_ = false;
  engine::Texture2D::PixelFormat saved_ = engine::Texture2D::PixelFormat::DEFAULT;
};

// file, format, rectangle (all zero: the whole picture).
bool initSpriteWithFile(engine::Sprite* sprite, std::string_view file, int format, float x, float y,
                        float w, float h);
// texture, rotated, rectangle (all zero: the whole texture).
bool initSpriteWithTexture(engine::Sprite* sprite, engine::Texture2D* texture, bool rotated,
                           float x, float y, float w, float h);
bool initSpriteWithFrame(engine::Sprite* sprite, engine::SpriteFrame* frame);
bool initSpriteWithFrameName(engine::Sprite* sprite, std::string_view name);

// Makes an autoreleased T and runs `init` on it with the arguments; null when
// the initialiser fails.
template <class T, class Init, class... A>
T* createSprite(Init init, A... args) {
  auto* sprite = new T();
  sprite->autorelease();
  return init(sprite, args...) ? sprite : nullptr;
}

}  // namespace eobject
