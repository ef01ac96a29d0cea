// ScaleSpriteBatchNode: the batch node of a stretchable sprite's slices, with
// four effect modes applied to the whole widget at once:
//
//   0 none   the slices' own program
//   1 grey   "Grey_MVP"
//   2 light  "Bloom_MVP"   (u_BLOOM)
//   3 HSL    "HSL_SCALE9"  (u_HSL)
//
// The slices are shader sprites on the batch node's texture (a slice of
// another kind keeps its own look); the node hands its mode, with the same
// rules as ShaderSprite (levels, keywords, what turns an effect off), to every
// slice it holds and to every slice added later. Slices of one texture and
// equal effect values still go out in one draw call. After the GL context
// came back and the textures were recovered ("event_textures_recovered"),
// the node and its slices take their programs again.
//
// Threads: frame-loop thread only.
#pragma once
#include <string>

#include "engine/math/Vec3.h"
#include "engine/sprite/SpriteBatchNode.h"

namespace engine {
class ShaderSprite;
class Texture2D;
}  // namespace engine

namespace rpgcore {

class ScaleSpriteBatchNode : public engine::SpriteBatchNode {
 public:
  enum Mode : int { kModeNone = 0, kModeGrey = 1, kModeLight = 2, kModeHSL = 3 };

  // Autoreleased; null (logged) without a picture or texture.
  static ScaleSpriteBatchNode* create(const std::string& file, int capacity = kDefaultCapacity);
  static ScaleSpriteBatchNode* createWithTexture(engine::Texture2D* texture,
                                                 int capacity = kDefaultCapacity);
  ScaleSpriteBatchNode();

  void setGrey(bool on);
  bool isGrey() const { return _mode == kModeGrey; }
  // Level 0..16, 8 neutral (ShaderSprite::setLight).
  void setLight(int level);
  // Hue in degrees, saturation and lightness in percent (ShaderSprite::setHSL).
  void setHSL(bool enable, int hue, int saturation, int lightness);
  void clearShader();
  // Gives every slice the program of the current mode again.
  void resetProgram();
  int getMode() const { return _mode; }
  // The program name of the current mode ("" for none).
  const char* getModeProgramName() const;

  void addChild(engine::Node* child, int localZOrder, int tag) override;
  using engine::SpriteBatchNode::addChild;

 private:
  void applyTo(engine::ShaderSprite* slice) const;
  void applyToAll() const;

  Mode _mode = kModeNone;
  int _lightLevel = 8;                            // as given to setLight
  int _hue = 0, _saturation = 0, _lightness = 0;  // as given to setHSL
};

}  // namespace rpgcore
