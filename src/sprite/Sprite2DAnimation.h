// The frames a Sprite2D plays: one Sprite2DFrame per configured frame, and
// a Sprite2DAnimation holding them as an ordered run of slots (a frame
// configured with a repeat count fills that many consecutive slots).
//
// A frame whose sheet is still loading knows only its frame name; it finds
// its sprite frame in the sprite-frame cache the first time it is shown after
// the sheet arrived (resolve()). Sprites that share an animation
// (initWithSprite2D) share its frames, resolved once for all.
//
// Ownership: each slot holds one reference to its frame; a frame retains its
// sprite frame. Animations are reference counted and shared between sprites.
// Threads: frame-loop thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/math/Vec2.h"

namespace engine {
class SpriteFrame;
}

namespace rpgcore {

class Sprite2DFrame : public engine::Ref {
 public:
  // Count 1 (the creator's reference).
  Sprite2DFrame() = default;
  ~Sprite2DFrame() override;

  // Shows `frame` (retained); its texture is tagged as a Sprite2D texture
  // (type 9), so the texture cache can purge Sprite2D pictures by type.
  void setSpriteFrame(engine::SpriteFrame* frame);
  engine::SpriteFrame* getSpriteFrame() const { return spriteFrame_; }

  // The frame waits for its sheet: `name` is looked up once it is loaded.
  void setPending() { pending_ = true; }
  bool isPending() const { return pending_; }
  // Looks a pending name up; true when the frame has a sprite frame now.
  // A name the cache does not have is logged (with `source`, the
  // configuration) and forgotten once its sheet is known to be loaded.
  bool resolve(const std::string& source, bool sheetLoaded);

  std::string name;     // the sprite frame's name (sheet frame, "GIF#index"), for tools and logs
  engine::Vec2 offset;  // displacement of the sprite while this frame shows
  std::string tag;      // handed to the key-frame callback
  bool isKeyFrame = false;
  bool isVisible = true;

 private:
  engine::SpriteFrame* spriteFrame_ = nullptr;  // retained
  bool pending_ = false;
};

class Sprite2DAnimation : public engine::Ref {
 public:
  Sprite2DAnimation() = default;
  ~Sprite2DAnimation() override;

  // Appends one slot, taking over one reference to frame.
  void addFrame(Sprite2DFrame* frame);
  int count() const { return static_cast<int>(frames_.size()); }
  // Slot i, or null when i is negative or not below the count.
  Sprite2DFrame* getFrameAtIndex(int i) const {
    return i < 0 || i >= count() ? nullptr : frames_[static_cast<size_t>(i)];
  }
  // True when some slot may still wait for its sheet.
  bool hasPendingFrames() const { return pendingFrames_; }
  void markPendingFrames() { pendingFrames_ = true; }
  // The sheet arrived (or failed): every waiting slot looks its name up;
  // names the sheet did not have are logged once and forgotten.
  void resolvePending();

  bool flipX = false;
  bool flipY = false;
  float rotation = 0;  // degrees
  int fps = 8;
  std::string source;  // the configuration (or file) it came from, for log lines

 private:
  std::vector<Sprite2DFrame*> frames_;  // one reference per slot
  bool pendingFrames_ = false;
};

}  // namespace rpgcore
