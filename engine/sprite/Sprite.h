// Sprite: a node drawing a rectangle of a texture, tinted by its displayed
// colour and opacity, optionally flipped. Drawn through one QuadCommand, so
// consecutive sprites of one texture, program and blend batch together.
//
// Ownership: the sprite retains its texture and program.
// Threads: frame-loop thread only.
#pragma once
#include <string>

#include "engine/render/RenderCommand.h"
#include "engine/render/Types.h"
#include "engine/scene/Node.h"

namespace engine {

class GLProgram;
class SpriteFrame;
class Texture2D;

class Sprite : public Node {
 public:
  // Autoreleased. Without a texture the sprite draws nothing.
  static Sprite* create();
  // The whole texture; null texture: null (logged).
  static Sprite* createWithTexture(Texture2D* texture);
  // rect in texture points; rotated: the rectangle is stored turned 90 degrees
  // clockwise in the texture (sheet packers do that).
  static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
  // Through the texture cache; a missing or broken picture gives null (logged).
  static Sprite* create(const std::string& file);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  // By name in the sprite-frame cache; unknown names give null (logged).
  static Sprite* createWithSpriteFrameName(const std::string& name);

  Sprite();
  ~Sprite() override;

  // Initialisers of a sprite made empty (script-constructed sprites). Each
  // returns whether the sprite now shows a picture; a failure leaves it as
  // it was and logs why. An empty rect means the whole texture.
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
  bool initWithFile(const std::string& file, const Rect& rect = Rect());
  bool initWithSpriteFrame(SpriteFrame* frame);
  bool initWithSpriteFrameName(const std::string& name);

  // Replaces the texture; the rectangle becomes the whole texture when it was empty.
  virtual void setTexture(Texture2D* texture);
  Texture2D* getTexture() const { return _texture; }
  void setTextureRect(const Rect& rect);
  // untrimmedSize: the content size (a trimmed frame is smaller than its content).
  void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
  const Rect& getTextureRect() const { return _rect; }
  bool isTextureRectRotated() const { return _rectRotated; }
  // Shows a sheet frame: its texture, rectangle, rotation and trim offset.
  void setSpriteFrame(SpriteFrame* frame);
  // Shift of the trimmed rectangle's centre from the content's centre (y up).
  void setFrameOffset(const Vec2& offset);
  const Vec2& getFrameOffset() const { return _offset; }

  void setFlippedX(bool on);
  void setFlippedY(bool on);
  bool isFlippedX() const { return _flippedX; }
  bool isFlippedY() const { return _flippedY; }

  // With premultiplied textures, opacity also darkens RGB (on by default then).
  void setOpacityModifyRGB(bool on);
  bool isOpacityModifyRGB() const { return _opacityModifyRGB; }
  void setBlendFunc(const BlendFunc& f) { _blendFunc = f; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  // null restores the default program.
  void setGLProgram(GLProgram* program);
  GLProgram* getGLProgram() const;

  // Insets the texture coordinates by half a texel, so a scaled sprite from a
  // packed sheet does not bleed its neighbours' edge pixels.
  void setFixStretchTexel(bool on);
  bool isFixStretchTexel() const { return _fixStretchTexel; }
  // Kept for scripts; this renderer has one queue, so it changes nothing drawn.
  void setForce3DQueue(bool on) { _force3DQueue = on; }
  bool isForce3DQueue() const { return _force3DQueue; }

  const V3F_C4B_T2F_Quad& getQuad() const;
  // Where the texture's pixels sit in the content rectangle (node space): the
  // trimmed rectangle, centred and moved by the frame offset.
  Rect getSourceColorRect() const;

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  void updateDisplayedOpacity(uint8_t parentOpacity) override;
  void updateDisplayedColor(const Color3B& parentColor) override;

 protected:
  // The program a draw uses. Subclasses that pick a program per effect (the
  // shader sprite) override this; the default is getGLProgram().
  virtual GLProgram* programForDraw() const { return getGLProgram(); }
  // Queues the sprite's quad; draw() calls it after refreshing the quad.
  virtual void queueQuad(Renderer* renderer, const Mat4& transform);
  void refreshQuad(uint32_t flags);
  // Places the quad's corners in node space; subclasses that place trimmed
  // frames their own way override it.
  virtual void updateQuadVertices();
  // Texture coordinates from the rectangle, rotation and flips (slices of
  // stretchable sprites sample from texel centres instead).
  virtual void updateQuadTexCoords();
  // The quad's texture coordinates from its stored region's edges (u left
  // to right, v top to bottom), turned for a rotated rect, swapped for flips.
  void setQuadTexCoords(float left, float right, float top, float bottom);
  void updateQuadColor();

  Texture2D* _texture = nullptr;         // retained
  GLProgram* _program = nullptr;         // retained; null: the default
  GLProgram* _defaultProgram = nullptr;  // borrowed from the cache
  uint32_t _programGeneration = 0;
  Rect _rect;
  bool _rectRotated = false;
  Vec2 _offset;
  bool _flippedX = false, _flippedY = false;
  bool _opacityModifyRGB = false;
  bool _fixStretchTexel = false, _force3DQueue = false;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  V3F_C4B_T2F_Quad _quad{};
  bool _quadDirty = true;
  QuadCommand _command;
};

}  // namespace engine
