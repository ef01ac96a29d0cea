// ShaderSprite: mode switching, program look-up and the effect uniforms.
#include "engine/sprite/ShaderSprite.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/render/EffectPrograms.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/textures/Texture2D.h"

namespace engine {
namespace {

// The empty name is the agreed value for "no effect": programForDraw answers it with the sprite's
// own program, so kModeNone and any unlisted mode fall back to plain drawing.
const char* programOf(int mode) {
  switch (mode) {
    case ShaderSprite::kModeGrey:
      return effects::kGrey;
    case ShaderSprite::kModeLight:
      return effects::kBloom;
    case ShaderSprite::kModeHSL:
      return effects::kHSL;
    case ShaderSprite::kModeBlur:
      return effects::kBlur;
    default:
      return "";
  }
}

// The three setters below unpack the four floats that queueQuad packs, so the index order in each
// must match the list passed there; slots a mode has no use for are sent as 0.
void setLightUniform(GLProgram* p, const float* v) {
  p->setUniform1f(effects::kUniformBloom, v[0]);
}
void setHSLUniform(GLProgram* p, const float* v) {
  p->setUniform3f(effects::kUniformHSL, v[0], v[1], v[2]);
}
void setBlurUniforms(GLProgram* p, const float* v) {
  p->setUniform2f(effects::kUniformResolution, v[0], v[1]);
  p->setUniform1f(effects::kUniformBlurRadius, v[2]);
  p->setUniform1f(effects::kUniformSampleNum, v[3]);
}

template <class T>
T* autoreleased(T* p) {
  p->autorelease();
  return p;
}

}  // namespace

ShaderSprite* ShaderSprite::create() { return autoreleased(new ShaderSprite()); }

namespace {
// An autoreleased shader sprite the initialiser accepted, or null.
template <class Init>
ShaderSprite* made(Init init) {
  ShaderSprite* s = ShaderSprite::create();
  // The sprite is already in the autorelease pool when the initialiser runs, so a refused one
  // needs no delete here.
  return init(s) ? s : nullptr;
}
}  // namespace

ShaderSprite* ShaderSprite::create(const std::string& file) {
  return made([&](ShaderSprite* s) { return s->initWithFile(file); });
}

ShaderSprite* ShaderSprite::create(const std::string& file, const Rect& rect) {
  return made([&](ShaderSprite* s) { return s->initWithFile(file, rect); });
}

ShaderSprite* ShaderSprite::createWithTexture(Texture2D* texture) {
  // The zero rectangle makes initWithTexture take the whole texture.
  return made([&](ShaderSprite* s) { return s->initWithTexture(texture, Rect()); });
}

ShaderSprite* ShaderSprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  return made([&](ShaderSprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

ShaderSprite* ShaderSprite::createWithSpriteFrame(SpriteFrame* frame) {
  return made([&](ShaderSprite* s) { return s->initWithSpriteFrame(frame); });
}

ShaderSprite* ShaderSprite::createWithSpriteFrameName(const std::string& name) {
  return made([&](ShaderSprite* s) { return s->initWithSpriteFrameName(name); });
}

ShaderSprite::ShaderSprite() {
  // Heard while the sprite is in a running scene; the dispatcher lets go of
  // the listener when the sprite goes.
  if (EventDispatcher* d = getEventDispatcher()) {
    d->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create(kTexturesRecovered, [this](EventCustom*) { resetProgram(); }),
        this);
  }
}

ShaderSprite::~ShaderSprite() = default;

// Callers enter only when the mode really changes. A new value within the same mode then keeps the
// program already looked up and just reaches the next draw through queueQuad.
void ShaderSprite::enterMode(Mode mode) {
  _mode = mode;
  setModeProgram(programOf(mode));
}

void ShaderSprite::setGrey(bool on) {
  if (on) {
    if (_mode != kModeGrey) enterMode(kModeGrey);
  } else if (_mode == kModeGrey) {
    clearShader();
  }
}

// Levels map in steps of 1/8: level 12 gives (12 - 8) * 0.125 = 0.5, level 0 gives -1 and level 16
// gives 1.
void ShaderSprite::setLight(int level) {
  float light;
  if (level < 0) {
    light = -1;
  } else if (level > 16) {
    light = 1;
  } else if (level == 8) {
    // Neutral returns before _light is written, so getLight keeps reporting the last level that
    // was not neutral.
    if (_mode == kModeLight) clearShader();
    return;
  } else {
    light = float(level - 8) * 0.125f;
  }
  _light = light;
  if (_mode != kModeLight) enterMode(kModeLight);
}

// fmod keeps the sign of the hue: 450 degrees becomes 0.25 turns and -450 becomes -0.25.
// Saturation and lightness are only scaled, not clamped, so 150 percent goes on as 1.5.
void ShaderSprite::setHSL(bool enable, int hue, int saturation, int lightness) {
  if (!enable) {
    if (_mode == kModeHSL) clearShader();
    return;
  }
  // Whole turns change nothing: the shift is kept inside one turn either way
  // round, which the program's single wrap needs.
  _hsl = Vec3(float(std::fmod(double(hue), 360.0) / 360.0), float(saturation) / 100.0f,
              float(lightness) / 100.0f);
  if (_mode != kModeHSL) enterMode(kModeHSL);
}

void ShaderSprite::setBlur(bool enable, float radius) {
  if (!enable) {
    if (_mode == kModeBlur) clearShader();
    return;
  }
  // The negated test also catches NaN, for which every comparison is false, and turns it into 0.
  // Infinity fails the second test and ends at kMaxBlurRadius.
  _blurRadius = !(radius > 0) ? 0 : radius < kMaxBlurRadius ? radius : kMaxBlurRadius;
  if (_mode != kModeBlur) enterMode(kModeBlur);
}

// Only the mode and its program go; the light, HSL and blur values stay readable through their
// getters.
void ShaderSprite::clearShader() {
  _mode = kModeNone;
  setModeProgram("");
}

void ShaderSprite::setModeProgram(const std::string& name) {
  _programName = name;
  _effectGeneration = 0;  // looked up when the sprite next draws (a GL context is there then)
}

void ShaderSprite::resetProgram() { _effectGeneration = 0; }

// The borrowed pointer is used only after its generation matched the cache's, so one left from
// before a cache change is replaced before use.
GLProgram* ShaderSprite::programForDraw() const {
  if (_programName.empty()) return getGLProgram();
  if (_effectGeneration != GLProgramCache::generation()) {
    _effectProgram = GLProgramCache::getInstance()->getGLProgram(_programName);
    if (!_effectProgram) logError("Engine: ShaderSprite: no program \"%s\"", _programName.c_str());
    // Recorded even when the look-up failed, so a missing program is logged once per cache
    // generation instead of at each draw; until the next change the sprite's own program stands
    // in.
    _effectGeneration = GLProgramCache::generation();
  }
  return _effectProgram ? _effectProgram : getGLProgram();
}

void ShaderSprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  // Leaving before Sprite::draw also skips refreshQuad, so a dirty quad stays dirty until the
  // texture can be drawn.
  if (!_texture || !_texture->getName()) return;
  Sprite::draw(renderer, transform, flags);
}

void ShaderSprite::queueQuad(Renderer* renderer, const Mat4& transform) {
  // The base call fills the command with the program from programForDraw, which is the mode's own;
  // the values for that program are attached below.
  Sprite::queueQuad(renderer, transform);
  // The command is queued; its uniforms are read when the frame renders.
  switch (_mode) {
    case kModeLight:
      _command.setUniforms(setLightUniform, {_light, 0, 0, 0});
      break;
    case kModeHSL:
      _command.setUniforms(setHSLUniform, {_hsl.x, _hsl.y, _hsl.z, 0});
      break;
    case kModeBlur: {
      // Measured in pixels, not points, because the blur radius counts texels.
      Size px = _texture->getContentSizeInPixels();
      _command.setUniforms(setBlurUniforms,
                           {px.width, px.height, _blurRadius, effects::kBlurSamples});
      break;
    }
    default:
      break;
  }
}

}  // namespace engine
