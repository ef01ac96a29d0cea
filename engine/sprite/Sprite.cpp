// Sprite: quad geometry, texture coordinates, colour, and its quad command.
#include "engine/sprite/Sprite.h"

#include <utility>

#include "engine/core/Log.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"

namespace engine {

Sprite* Sprite::create() {
  auto* s = new Sprite();
  s->autorelease();
  return s;
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
  if (!texture) {
    logError("Engine: Sprite without a texture");
    return nullptr;
  }
  return createWithTexture(texture, Rect(Vec2(), texture->getContentSize()));
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  if (!texture) {
    logError("Engine: Sprite without a texture");
    return nullptr;
  }
  auto* s = new Sprite();
  s->setTexture(texture);
  s->setTextureRect(rect, rotated, rect.size);
  s->autorelease();
  return s;
}

Sprite* Sprite::create(const std::string& file) {
  Texture2D* t = TextureCache::getInstance()->addImage(file);
  // Nothing has been allocated yet, so a failed load leaves no sprite behind.
  if (!t) return nullptr;  // the cache logged why
  return createWithTexture(t);
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  if (!frame || !frame->getTexture()) {
    logError("Engine: Sprite without a sprite frame");
    return nullptr;
  }
  auto* s = new Sprite();
  s->setSpriteFrame(frame);
  s->autorelease();
  return s;
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
  SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!f) {
    logError("Engine: no sprite frame named \"%s\"", name.c_str());
    return nullptr;
  }
  return createWithSpriteFrame(f);
}

Sprite::Sprite() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  if (!texture) {
    logError("Engine: Sprite without a texture");
    return false;
  }
  // Only a rectangle with zero size and zero origin stands for the whole texture; a zero size at,
  // say, x = 10 is kept as given.
  Rect r = rect.size.isZero() && rect.origin.x == 0 && rect.origin.y == 0
               ? Rect(Vec2(), texture->getContentSize())
               : rect;
  setTexture(texture);
  // A sprite that showed a trimmed frame before still holds that frame's offset, which would shift
  // the new picture off centre.
  _offset = Vec2();
  setTextureRect(r, rotated, r.size);
  return true;
}

bool Sprite::initWithFile(const std::string& file, const Rect& rect) {
  Texture2D* t = TextureCache::getInstance()->addImage(file);
  if (!t) return false;  // the cache logged why
  return initWithTexture(t, rect, false);
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  if (!frame || !frame->getTexture()) {
    logError("Engine: Sprite without a sprite frame");
    return false;
  }
  // Reached only after the frame and its texture were checked, so a refused frame leaves the
  // sprite's picture untouched.
  setSpriteFrame(frame);
  return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& name) {
  SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!f) {
    logError("Engine: no sprite frame named \"%s\"", name.c_str());
    return false;
  }
  return initWithSpriteFrame(f);
}

// Content of 100 by 80 with a trimmed rectangle of 60 by 40 and offset (5, -10) gives x = 20 + 5 =
// 25 and y = 20 - 10 = 10.
Rect Sprite::getSourceColorRect() const {
  float w = _rect.size.width, h = _rect.size.height;
  return Rect((_contentSize.width - w) / 2 + _offset.x, (_contentSize.height - h) / 2 + _offset.y,
              w, h);
}

Sprite::~Sprite() {
  // Just the two retained references are given back; _defaultProgram is borrowed from the cache
  // and must not be released.
  clearRef(_texture);
  clearRef(_program);
}

void Sprite::setTexture(Texture2D* texture) {
  // Setting the same texture again keeps a blend function or opacity mode chosen by the caller; a
  // different texture resets both below.
  if (texture == _texture) return;
  setRef(_texture, texture);
  bool premultiplied = texture && texture->hasPremultipliedAlpha();
  // Blending and vertex colour must agree: premultiplied texels already carry their alpha in RGB,
  // so updateQuadColor has to scale the tint the same way. A null texture counts as not
  // premultiplied.
  _blendFunc = premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
  _opacityModifyRGB = premultiplied;
  // A rectangle that is already set survives the swap, so another sheet with the same layout can
  // be put in without setting it again.
  if (texture && _rect.size.isZero()) setTextureRect(Rect(Vec2(), texture->getContentSize()));
  _quadDirty = true;
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

// The rectangle's size is that of the upright picture even when rotated; updateQuadTexCoords swaps
// the sides for the stored region. The content size comes from untrimmedSize, so layout and anchor
// ignore the trimming.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
  _rect = rect;
  _rectRotated = rotated;
  setContentSize(untrimmedSize);
  _quadDirty = true;
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
  if (!frame) return;
  // The texture goes first because setTexture may fill an empty rectangle with the whole texture;
  // setTextureRect below then puts the frame's own in place, and also marks the quad dirty for the
  // new offset.
  setTexture(frame->getTexture());
  _offset = frame->getOffset();
  Size original = frame->getOriginalSize();
  // A frame that gives no original size is treated as untrimmed, so the content does not shrink to
  // nothing.
  if (original.isZero()) original = frame->getRect().size;
  setTextureRect(frame->getRect(), frame->isRotated(), original);
  // A frame without an anchor leaves the sprite's current one, which may come from an earlier
  // frame.
  if (frame->hasAnchorPoint()) setAnchorPoint(frame->getAnchorPoint());
}

void Sprite::setFrameOffset(const Vec2& offset) {
  _offset = offset;
  _quadDirty = true;
}

void Sprite::setFlippedX(bool on) {
  if (on == _flippedX) return;
  _flippedX = on;
  _quadDirty = true;
}

void Sprite::setFlippedY(bool on) {
  if (on == _flippedY) return;
  _flippedY = on;
  _quadDirty = true;
}

void Sprite::setOpacityModifyRGB(bool on) {
  _opacityModifyRGB = on;
  _quadDirty = true;
}

void Sprite::setGLProgram(GLProgram* program) { setRef(_program, program); }

void Sprite::setFixStretchTexel(bool on) {
  if (on == _fixStretchTexel) return;
  _fixStretchTexel = on;
  _quadDirty = true;
}

// Brings the quad up to date for callers outside a draw. Clearing the flag here spares the next
// refreshQuad the same work, unless the content size changed.
const V3F_C4B_T2F_Quad& Sprite::getQuad() const {
  if (_quadDirty) {
    auto* self = const_cast<Sprite*>(this);
    self->updateQuadVertices();
    self->updateQuadTexCoords();
    self->updateQuadColor();
    self->_quadDirty = false;
  }
  return _quad;
}

GLProgram* Sprite::getGLProgram() const {
  if (_program) return _program;
  auto* self = const_cast<Sprite*>(this);
  // The borrowed default is fetched again when the cache's generation moved on, and also while it
  // is null, so a failed look-up is retried at the next call.
  if (!_defaultProgram || _programGeneration != GLProgramCache::generation()) {
    self->_defaultProgram =
        GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR);
    self->_programGeneration = GLProgramCache::generation();
  }
  return _defaultProgram;
}

void Sprite::updateDisplayedOpacity(uint8_t parentOpacity) {
  Node::updateDisplayedOpacity(parentOpacity);
  // The displayed opacity is baked into the four vertex colours, so a change from a parent needs a
  // new quad as well.
  _quadDirty = true;
}

void Sprite::updateDisplayedColor(const Color3B& parentColor) {
  Node::updateDisplayedColor(parentColor);
  _quadDirty = true;
}

void Sprite::updateQuadVertices() {
  // The trimmed rectangle sits centred in the content, moved by the offset.
  float w = _rect.size.width, h = _rect.size.height;
  // A flip mirrors the trim offset too. With content 100 wide, a rectangle 60 wide and offset 5,
  // the left edge is at 25 and the right margin is 15; flipped, the left edge moves to 15.
  float ox = (_contentSize.width - w) / 2 + (_flippedX ? -_offset.x : _offset.x);
  float oy = (_contentSize.height - h) / 2 + (_flippedY ? -_offset.y : _offset.y);
  _quad.bl.vertices = Vec3(ox, oy, 0);
  _quad.br.vertices = Vec3(ox + w, oy, 0);
  _quad.tl.vertices = Vec3(ox, oy + h, 0);
  _quad.tr.vertices = Vec3(ox + w, oy + h, 0);
}

void Sprite::updateQuadTexCoords() {
  if (!_texture) return;
  float tw = float(_texture->getPixelsWide()), th = float(_texture->getPixelsHigh());
  // Guards the divisions below; the quad then keeps its previous coordinates.
  if (tw <= 0 || th <= 0) return;
  // Texture rows run top-down (the picture's first row is v = 0).
  float inset = _fixStretchTexel ? 0.5f : 0;
  // A rotated rect's stored region is its height wide and its width high.
  float w = _rectRotated ? _rect.size.height : _rect.size.width;
  // A picture of 60 by 40 packed turned occupies 40 across and 60 down in the texture.
  float h = _rectRotated ? _rect.size.width : _rect.size.height;
  // For an upright 60 by 40 rectangle at (10, 20) in a 200 by 100 texture, u runs from 0.05 to
  // 0.35 and v from 0.2 to 0.6. With the half-texel inset, u runs from 0.0525 to 0.3475.
  setQuadTexCoords((_rect.origin.x + inset) / tw, (_rect.origin.x + w - inset) / tw,
                   (_rect.origin.y + inset) / th, (_rect.origin.y + h - inset) / th);
}

void Sprite::setQuadTexCoords(float left, float right, float top, float bottom) {
  if (_rectRotated) {
    // Stored turned 90 degrees clockwise: the frame's top edge is the region's right edge.
    _quad.tl.texCoords = {right, top};
    // Going along the picture's top edge from left to right means going down the region's right
    // edge, from top to bottom; its bottom edge lies along the region's left edge in the same way.
    _quad.tr.texCoords = {right, bottom};
    _quad.bl.texCoords = {left, top};
    _quad.br.texCoords = {left, bottom};
  } else {
    _quad.tl.texCoords = {left, top};
    _quad.tr.texCoords = {right, top};
    _quad.bl.texCoords = {left, bottom};
    _quad.br.texCoords = {right, bottom};
  }
  // Swapped after the rotation was resolved, so the flips act on the upright picture and need no
  // case of their own for rotated frames. With both on, the picture is turned by 180 degrees.
  if (_flippedX) {
    std::swap(_quad.tl.texCoords, _quad.tr.texCoords);
    std::swap(_quad.bl.texCoords, _quad.br.texCoords);
  }
  if (_flippedY) {
    std::swap(_quad.tl.texCoords, _quad.bl.texCoords);
    std::swap(_quad.tr.texCoords, _quad.br.texCoords);
  }
}

void Sprite::updateQuadColor() {
  Color4B c(_displayedColor, _displayedOpacity);
  if (_opacityModifyRGB) {
    // The product is computed as int, so it does not overflow eight bits: 200 at opacity 128 gives
    // 25600 / 255 = 100, rounded down. Alpha itself is left as it is.
    c.r = uint8_t(c.r * c.a / 255);
    c.g = uint8_t(c.g * c.a / 255);
    c.b = uint8_t(c.b * c.a / 255);
  }
  _quad.tl.colors = _quad.tr.colors = _quad.bl.colors = _quad.br.colors = c;
}

void Sprite::refreshQuad(uint32_t flags) {
  // The content size can change through the node without setting _quadDirty; the flag catches
  // that, because the rectangle is centred in the content and has to move with it.
  if (_quadDirty || (flags & FLAGS_CONTENT_SIZE_DIRTY)) {
    updateQuadVertices();
    updateQuadTexCoords();
    updateQuadColor();
    _quadDirty = false;
  }
}

void Sprite::queueQuad(Renderer* renderer, const Mat4& transform) {
  // programForDraw is virtual, which is how a subclass gets its effect program in; calling
  // getGLProgram here would bypass it. The texture is used unchecked, so callers must have made
  // sure there is one, as draw does.
  _command.init(_globalZOrder, _texture->getName(), programForDraw(), _blendFunc, &_quad, 1,
                transform);
  renderer->addCommand(&_command);
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  if (!_texture) return;
  // Must come before queueQuad, which hands the quad's address to the command and expects its
  // corners, coordinates and colours to be current.
  refreshQuad(flags);
  queueQuad(renderer, transform);
}

}  // namespace engine
