// Sprite2D frames and animations.
#include "src/sprite/Sprite2DAnimation.h"

#include "engine/core/Log.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"

namespace rpgcore {

// Gives back the reference that setSpriteFrame took.
Sprite2DFrame::~Sprite2DFrame() { engine::clearRef(spriteFrame_); }

// Swaps the held reference. A null frame just empties the slot, and a frame without a texture is
// kept untagged.
void Sprite2DFrame::setSpriteFrame(engine::SpriteFrame* frame) {
  engine::setRef(spriteFrame_, frame);
  if (frame && frame->getTexture())
    frame->getTexture()->setTextureType(engine::Texture2D::kTypeSprite2D);
}

bool Sprite2DFrame::resolve(const std::string& source, bool sheetLoaded) {
  if (spriteFrame_) return true;
  if (!pending_) return false;
  // A miss while the sheet is still loading keeps the frame pending for another try. With
  // sheetLoaded the miss is final, so later calls stop at the pending test and log nothing more.
  if (engine::SpriteFrame* f =
          engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(name)) {
    setSpriteFrame(f);
    pending_ = false;
    return true;
  }
  if (sheetLoaded) {
    engine::log("Sprite2D xml->4 %s,%s", source.c_str(), name.c_str());
    pending_ = false;
  }
  return false;
}

Sprite2DAnimation::~Sprite2DAnimation() {
  // A frame repeated 3 times sits in 3 slots and is released 3 times.
  for (Sprite2DFrame* f : frames_) f->release();
}

void Sprite2DAnimation::addFrame(Sprite2DFrame* frame) {
  // Null adds no slot, so getFrameAtIndex returns null only outside the range.
  if (frame) frames_.push_back(frame);
}

void Sprite2DAnimation::resolvePending() {
  if (!pendingFrames_) return;
  pendingFrames_ = false;
  const Sprite2DFrame* last = nullptr;
  for (Sprite2DFrame* f : frames_) {
    if (f == last) continue;  // a repeated frame fills consecutive slots
    last = f;
    f->resolve(source, true);
  }
}

}  // namespace rpgcore
