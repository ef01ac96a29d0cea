// Sprite2D: the frame-animated sprite of the game's characters.
//
// A sprite owns named animations (from an animation configuration, a sheet
// alone, a GIF file, or shared with another Sprite2D), plays one at a time on
// the scheduler's per-frame update, moves each frame by its configured
// displacement, tells a callback about key frames and about the end of
// playback, and can recolour itself with a palette: three colour regions,
// chosen per texel by a mask picture laid out like the sheet, each with its
// own 3 x 3 colour matrix, drawn by the "Palette" program.
//
// Playback: startAnimation() plays slots start..end of the current animation
// at fps x speed (at most 60 frame changes a second), forwards or ping-pong,
// `loops` times (0 or less: forever), then calls the end callback and, for
// play-and-delete, leaves its parent unless the callback answered false. At
// most one visible frame change happens per update. A frame interval that is
// not a positive number (fps x speed <= 0) plays nothing: the current frame
// stays and the update returns at once.
//
// Loads: with asynchronous textures, an animation configuration's
// animations exist at once with their slots; frames whose sheet is still
// loading show nothing (the previous picture stays) until it arrives. Each
// sprite has its own request key: destroying a sprite cancels its own pending
// completions and nobody else's.
//
// Callbacks may do anything to the sprite (stop it, play another animation,
// drop every animation, remove it from its parent): the sprite keeps itself
// and the animation it plays alive across every call.
//
// Ownership: the sprite holds one reference to each of its animations and
// one more to the one playing (so an animation replaced while it plays stays
// valid); a palette's mask texture is retained, so a purge of texture type 9
// cannot delete it under the sprite. Callbacks are std::functions the script
// side builds; they are copied before each call.
// Threads: frame-loop thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/math/Mat4.h"
#include "engine/sprite/ShaderSprite.h"
#include "src/sprite/PaletteConfig.h"
#include "src/sprite/Sprite2DAnimation.h"

namespace engine {
class SpriteFrame;
class Texture2D;
}  // namespace engine

namespace rpgcore {

struct tagSprite2DConfig;

// What Sprite2D is drawn as: a shader sprite, whose colour effects it keeps
// (grey and light also apply on top of a palette).
using Sprite2DBase = engine::ShaderSprite;

class Sprite2D : public Sprite2DBase {
 public:
  // Called when playback ends; false keeps a play-and-delete sprite in its
  // parent. Empty: no callback (the sprite leaves).
  using EndCallback = std::function<bool()>;
  // Called with the frame's tag when a key frame shows.
  using KeyFrameCallback = std::function<void(const std::string& tag)>;

  // Autoreleased, without animations or picture.
  static Sprite2D* create();
  Sprite2D();
  ~Sprite2D() override;

  // ---- Building animations (a name the sprite has is never replaced, but
  // initWithSprite2D overwrites)

  // Adds every animation of the configuration (through the configuration
  // cache) whose name the sprite lacks. The sheet is loaded now, or with
  // asyncTexture in the background (frames appear when it is in). False
  // (logged) when the configuration cannot be had.
  bool initWithAnimConfig(const std::string& config, bool asyncTexture = false);
  bool addFramesWithAnimConfig(const std::string& config, bool asyncTexture = false) {
    return initWithAnimConfig(config, asyncTexture);
  }
  // One animation (fps 8) of every frame of the sheet, in byte order of the
  // frame names. True when the name exists already; false when the sheet
  // cannot be read or has no frames.
  bool initWithPlistFile(const std::string& name, const std::string& sheet);
  // One animation (fps 8) of the GIF's composed frames, each a texture of
  // type 12. True when the name exists already; false when the file does
  // not decode (all of it: frames made before a failure are not used).
  bool initWithGif(const std::string& name, const std::string& gifPath);
  // Shares every animation of other under the same names (overwriting).
  void initWithSprite2D(const Sprite2D* other);
  // Stops, drops both callbacks and every animation, shows no picture.
  void removeAllAnimations();
  bool findAnimation(const std::string& name) const { return animations_.count(name) != 0; }
  // The first name in the sprite's (sorted) animation map, or "".
  std::string getFirstAnimationName() const;
  Sprite2DAnimation* getAnimation(const std::string& name) const;
  size_t getAnimationCount() const { return animations_.size(); }

  // ---- Playing

  // Selects the animation and shows its slot 0. False (logged) when the
  // sprite has no animation of that name.
  bool setCurAnimation(const std::string& name);
  // start -1: slot 0; end negative or past the last slot: the last slot;
  // first outside the animation: start. speed multiplies the fps.
  void startAnimation(int start, int end, int loops, int first, EndCallback onEnd, bool pingPong,
                      bool removeOnEnd, float speed);
  // setCurAnimation(name), then plays the whole animation at speed 1;
  // false when there is no such animation (nothing starts).
  bool playAnimation(const std::string& name, int loops, int first, EndCallback onEnd);
  // The same, leaving the parent when done.
  bool playAnimationAndDelItself(const std::string& name, int loops, int first, EndCallback onEnd);
  void stopAnimation();
  // Shows slot i, clamped to start..end.
  bool setFrameIndex(int i);
  int getCurFrameIndex() const;
  // Slots of the current animation, 0 without one.
  int getCurAnimFrameAmount() const;
  Sprite2DFrame* getSprite2DFrame(int i) const;
  void setKeyFrameCallback(KeyFrameCallback onKeyFrame);
  // Frame-based play changes frames every base fps x interval updates
  // instead of by elapsed time.
  void setIsFrameBasePlay(bool on) { frameBasePlay_ = on; }
  void setAnimBaseFPS(int fps);

  bool isPlaying() const { return playing_; }
  const std::string& getCurAnimationName() const { return curName_; }
  Sprite2DAnimation* getCurAnimation() const { return cur_; }
  float getFrameInterval() const { return interval_; }
  int getLoopsPlayed() const { return loopsPlayed_; }
  int getStartIndex() const { return start_; }
  int getEndIndex() const { return end_; }
  const engine::Vec2& getFrameDisplacement() const { return frameOffset_; }

  // ---- The map's flying flag (flying roles ignore blocks)
  void setIsFlying(bool flying) { flying_ = flying; }
  bool isFlying() const { return flying_; }

  // ---- Palette

  // Recolours regions 1, 2, 3 with ids id1, id2, id3 of the palette file at
  // path (loaded on first use), through the mask the file names for
  // spriteName. All ids below 1 clear the palette. False, with the palette
  // cleared, when the file or the sprite name is not there; true otherwise.
  bool setPaletteColor(int id1, int id2, int id3, const std::string& spriteName,
                       const std::string& path);
  // Previews explicit region matrices with the mask of spriteName. False,
  // with the palette cleared, when the file or the sprite name is not there.
  bool testPaletteColor(const PaletteMatrix& m1, const PaletteMatrix& m2, const PaletteMatrix& m3,
                        const std::string& spriteName, const std::string& path);
  void clearPalette();
  bool isPaletteActive() const { return paletteActive_; }
  // Red, green and blue matrices (see paletteColorMatrices).
  const engine::Mat4* getPaletteMatrices() const { return paletteUniforms_.matrices; }
  engine::Texture2D* getPaletteMask() const { return paletteMask_; }
  const std::string& getPaletteSpriteName() const { return paletteSprite_; }

  // The key this sprite's asynchronous loads are made and cancelled with.
  int getRequestKey() const { return requestKey_; }

  void update(float dt) override;
  const engine::Mat4& getNodeToParentTransform() const override;

 protected:
  // Places the trimmed rectangle the way the game's sheets were made for.
  void updateQuadVertices() override;
  // With a palette: the "Palette" program, whatever the effect mode says.
  engine::GLProgram* programForDraw() const override;
  // With a palette: its matrices, the mode's grey or light, and the mask in
  // texture unit 1 go out with the quad; sprites of equal palettes batch.
  void queueQuad(engine::Renderer* renderer, const engine::Mat4& transform) override;

 private:
  bool addConfiguredAnimations(const std::string& config, const tagSprite2DConfig& c,
                               bool sheetLoaded);
  // Shows slot i; false without a current animation or such a slot.
  bool setFrame(int i);
  // One frame step; true when a frame was shown or playback ended.
  bool switchFrame();
  // Ran past one end of the run: counts a loop (finishing at the limit),
  // then goes on at `again`, or with ping-pong turns at `turn`.
  bool passEnd(int again, int turn, bool forwardAfterTurn);
  void finish();
  void setFrameOffset(const engine::Vec2& offset);
  void setIncrement();
  void clearCallbacks();
  void setCurrent(Sprite2DAnimation* animation);
  // The sheet of a pending load arrived (or failed).
  void onSheetLoaded();
  // Takes the mask config names for spriteName (kept when it is the one in
  // use); false, with the palette cleared, without config or such a name.
  bool usePalette(const PaletteConfig* config, const std::string& spriteName);
  void enterPalette();

  // What the palette program reads, handed to the quad command by address.
  struct PaletteUniforms {
    engine::Mat4 matrices[3];
    int mode = 0;  // 1 grey, 2 light
    float bloom = 0;
  };
  static void setPaletteUniforms(engine::GLProgram* program, const void* block);

  // What every update reads (most change no frame), then what a frame step
  // reads, side by side: one or two cache lines a sprite and frame.
  bool playing_ = false;
  bool frameBasePlay_ = false;
  bool paletteActive_ = false;  // read by every draw
  float interval_ = 0.125f;
  float elapsed_ = 0;
  int framesPerStep_ = 1, frameCounter_ = 0;
  int start_ = 0, end_ = 0, current_ = 0, increment_ = 0;
  Sprite2DAnimation* cur_ = nullptr;           // one more reference
  engine::SpriteFrame* shownFrame_ = nullptr;  // retained: the picture set last
  engine::Vec2 frameOffset_;

  std::map<std::string, Sprite2DAnimation*> animations_;  // one reference each
  std::string curName_;
  int frameCount_ = 0;
  int loopsPlayed_ = 0, loopLimit_ = 0;
  EndCallback onEnd_;
  KeyFrameCallback onKeyFrame_;
  bool pingPong_ = false, forward_ = true, removeOnEnd_ = false;
  // Bumped by every start and stop, so an update loop notices that a
  // callback restarted or stopped playback under it.
  unsigned playGeneration_ = 0;
  mutable engine::Mat4 offsetTransform_;
  int baseFps_ = 60;
  bool flying_ = false;
  int requestKey_ = 0;

  engine::Texture2D* paletteMask_ = nullptr;  // retained
  int paletteIds_[3] = {0, 0, 0};
  std::string paletteSprite_;
  std::string palettePath_;
  uint64_t paletteKey_ = 0;  // stands for the matrices when batching
  PaletteUniforms paletteUniforms_;
  mutable engine::GLProgram* paletteProgram_ = nullptr;  // borrowed from the cache
  mutable uint32_t paletteGeneration_ = 0;
};

}  // namespace rpgcore
