// ShaderSprite: a sprite with five colour-effect modes, each drawn with its
// program from the program cache (engine/render/EffectPrograms.h):
//
//   0 none   the sprite's own program
//   1 grey   "ShaderUIGrayScale"
//   2 light  "Bloom"  (u_BLOOM = the light value)
//   3 HSL    "HSL"    (u_HSL = hue shift in turns, saturation, lightness)
//   4 blur   "Blur"   (resolution = the texture's pixels, blurRadius, sampleNum 7)
//
// The program is looked up by name when the sprite draws, and again whenever
// the cache changed (a restart, a lost GL context), so an effect survives
// the context; it is borrowed, never retained. A custom-event listener for
// "event_textures_recovered" re-applies the program of the mode (resetProgram). The per-sprite
// values go out as uniforms of its quad command; only sprites with equal values batch together.
//
// Threads: frame-loop thread only.
#pragma once
#include <string>

#include "engine/sprite/Sprite.h"

namespace engine {

class ShaderSprite : public Sprite {
 public:
  enum Mode : int { kModeNone = 0, kModeGrey = 1, kModeLight = 2, kModeHSL = 3, kModeBlur = 4 };
  // The custom event the texture recovery sends when it is done.
  static constexpr const char* kTexturesRecovered = "event_textures_recovered";
  // The largest blur radius kept (texels); the blur's cost does not grow
  // with it, but an infinite one would sample nothing but NaN.
  static constexpr float kMaxBlurRadius = 1024;

  // As Sprite's creators (autoreleased; null on a missing texture or frame, logged).
  static ShaderSprite* create();
  static ShaderSprite* create(const std::string& file);
  static ShaderSprite* create(const std::string& file, const Rect& rect);
  static ShaderSprite* createWithTexture(Texture2D* texture);
  static ShaderSprite* createWithTexture(Texture2D* texture, const Rect& rect,
                                         bool rotated = false);
  static ShaderSprite* createWithSpriteFrame(SpriteFrame* frame);
  static ShaderSprite* createWithSpriteFrameName(const std::string& name);

  ShaderSprite();
  ~ShaderSprite() override;

  // Grey on (mode 1), or off when grey is on.
  void setGrey(bool on);
  bool isGrey() const { return _mode == kModeGrey; }
  // Light level 0..16, 8 neutral: (level - 8) / 8, below 0 -1 (black),
  // above 16 1 (double). Level 8 only turns light off (when it is on).
  void setLight(int level);
  // Hue in degrees, saturation and lightness in percent; off only turns HSL
  // off (when it is on).
  void setHSL(bool enable, int hue, int saturation, int lightness);
  // A blur of radius texels (NaN and negatives 0, at most kMaxBlurRadius);
  // off only turns blur off (when it is on).
  void setBlur(bool enable, float radius);
  // Mode 0, the sprite's own program.
  void clearShader();
  // Draws with the cache's program of that name from now on (the mode stays).
  void setModeProgram(const std::string& name);
  // Takes the program of the current mode again (after the context came back).
  void resetProgram();

  int getMode() const { return _mode; }
  float getLight() const { return _light; }
  const Vec3& getHSL() const { return _hsl; }
  float getBlurRadius() const { return _blurRadius; }
  // The program the mode draws with ("" for the sprite's own).
  const std::string& getModeProgramName() const { return _programName; }

  // The program the sprite draws with now (the cache's, looked up when needed).
  GLProgram* getDrawProgram() const { return programForDraw(); }

  // Without a texture, or one without a GL name, nothing is drawn.
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  GLProgram* programForDraw() const override;
  // The quad goes out with the effect's values as its uniforms.
  void queueQuad(Renderer* renderer, const Mat4& transform) override;

 private:
  // Sets the mode and takes its program.
  void enterMode(Mode mode);

  Mode _mode = kModeNone;
  float _light = 0.5f;
  Vec3 _hsl;
  float _blurRadius = 0;
  std::string _programName;  // empty: the sprite's own
  // The program of _programName, borrowed from the cache, and the cache
  // generation it is from (0: look it up again).
  mutable GLProgram* _effectProgram = nullptr;
  mutable uint32_t _effectGeneration = 0;
};

}  // namespace engine
