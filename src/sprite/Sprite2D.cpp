// Sprite2D: building animations, playback, frame displacement, palettes.
#include "src/sprite/Sprite2D.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/base/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/render/EffectPrograms.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/textures/PropertyList.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "src/sprite/GifTextures.h"
#include "src/sprite/PaletteManager.h"
#include "src/sprite/Sprite2DCache.h"
#include "src/sprite/SpriteEngine.h"

namespace rpgcore {

namespace {

// Frame changes a second at most, whatever fps x speed asks for.
constexpr float kMaxFrameRate = 60;
// Slots one animation may have: a configuration of many frames each
// repeated 32767 times would otherwise ask for gigabytes.
constexpr int kMaxSlots = 1 << 20;

// Request keys: each sprite has its own, and a pending completion reaches
// its sprite only while the key is registered (the sprite's destructor
// cancels it).
int g_lastRequestKey = 0;
std::unordered_map<int, Sprite2D*>& pendingRequests() {
  static std::unordered_map<int, Sprite2D*> requests;
  return requests;
}

int nextRequestKey() {
  g_lastRequestKey = g_lastRequestKey == INT_MAX ? 1 : g_lastRequestKey + 1;
  return g_lastRequestKey;
}

// Holds a reference for a scope: callbacks may drop the last one elsewhere.
template <class T>
class Hold {
 public:
  explicit Hold(T* object) : object_(object) {
    if (object_) object_->retain();
  }
  ~Hold() {
    if (object_) object_->release();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  T* object_;
};

}  // namespace

Sprite2D* Sprite2D::create() {
  auto* s = new Sprite2D();
  s->autorelease();
  return s;
}

Sprite2D::Sprite2D() : requestKey_(nextRequestKey()) {
  const engine::Mat4* defaults = PaletteManager::defaultMatrices();
  for (int i = 0; i < 3; ++i) paletteUniforms_.matrices[i] = defaults[i];
}

Sprite2D::~Sprite2D() {
  stopAnimation();
  pendingRequests().erase(requestKey_);
  onEnd_ = nullptr;
  onKeyFrame_ = nullptr;
  engine::clearRef(cur_);
  for (auto& [name, animation] : animations_) animation->release();
  animations_.clear();
  engine::clearRef(shownFrame_);
  engine::clearRef(paletteMask_);
}

// ---- Building animations

bool Sprite2D::initWithAnimConfig(const std::string& config, bool asyncTexture) {
  tagSprite2DConfig* c = Sprite2DCache::getInstance()->addSprite2DConfig(config);
  if (!c) {
    engine::log("Sprite2D xml->0 %s", config.c_str());
    return false;
  }
  if (!asyncTexture) {
    spriteLoadSheet(c->sheetPath);  // logs its own failure; the frames then are missing
    addConfiguredAnimations(config, *c, true);
    return true;
  }
  if (addConfiguredAnimations(config, *c, false)) {
    // Some frames wait for the sheet: the completion finds this sprite only
    // while its key is registered.
    const int key = requestKey_;
    pendingRequests()[key] = this;
    spriteLoadSheetAsync(c->sheetPath, [key](bool) {
      auto& requests = pendingRequests();
      auto it = requests.find(key);
      if (it != requests.end()) it->second->onSheetLoaded();
    });
  }
  return true;
}

bool Sprite2D::addConfiguredAnimations(const std::string& config, const tagSprite2DConfig& c,
                                       bool sheetLoaded) {
  engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
  bool pending = false;
  for (const auto& [name, anim] : c.animations) {
    if (findAnimation(name)) continue;
    auto* animation = new Sprite2DAnimation();
    animation->fps = anim->fps;
    animation->flipX = anim->flipX;
    animation->flipY = anim->flipY;
    animation->rotation = anim->rotation;
    animation->source = config;
    for (const auto& f : anim->frames) {
      engine::SpriteFrame* sf = frames->getSpriteFrameByName(f->frameName);
      if (!sf && sheetLoaded) {
        engine::log("Sprite2D xml->4 %s,%s", config.c_str(), f->frameName.c_str());
        continue;
      }
      if (animation->count() + f->repeat > kMaxSlots) {
        engine::log("Sprite2D: %s of %s has more than %d slots; the rest are left out",
                    name.c_str(), config.c_str(), kMaxSlots);
        break;
      }
      auto* frame = new Sprite2DFrame();
      if (sf) {
        frame->setSpriteFrame(sf);
      } else {
        frame->setPending();
        animation->markPendingFrames();
        pending = true;
      }
      frame->name = f->frameName;
      frame->offset = engine::Vec2(f->offsetX, f->offsetY);
      frame->tag = f->tag;
      frame->isKeyFrame = f->isKey;
      for (int r = 0; r < f->repeat; ++r) {
        frame->retain();
        animation->addFrame(frame);
      }
      frame->release();
    }
    if (animation->count() == 0) engine::log("Sprite2D xml->6 %s", name.c_str());
    animations_.emplace(name, animation);
  }
  return pending;
}

void Sprite2D::onSheetLoaded() {
  for (auto& [name, animation] : animations_) animation->resolvePending();
  // The slot on screen may have been waiting: show it now.
  if (cur_ && !shownFrame_) {
    if (Sprite2DFrame* f = cur_->getFrameAtIndex(current_))
      if (engine::SpriteFrame* sf = f->getSpriteFrame(); sf && f->isVisible) {
        setFrameOffset(f->offset);
        setSpriteFrame(sf);
        engine::setRef(shownFrame_, sf);
      }
  }
}

bool Sprite2D::initWithPlistFile(const std::string& name, const std::string& sheet) {
  if (findAnimation(name)) return true;
  std::vector<unsigned char> bytes;
  engine::PlistValue doc;
  if (!spriteReadFile(sheet, bytes) || bytes.empty() ||
      !engine::parsePropertyList(std::string(bytes.begin(), bytes.end()), doc, sheet))
    return false;
  const engine::PlistValue& entries = doc["frames"];
  if (entries.type != engine::PlistValue::Type::Dict || entries.dict.empty()) return false;
  spriteLoadSheet(sheet);
  engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
  auto* animation = new Sprite2DAnimation();
  animation->source = sheet;
  // The dictionary is ordered by the bytes of the names: "f10" before "f2".
  for (const auto& [frameName, entry] : entries.dict) {
    engine::SpriteFrame* sf = frames->getSpriteFrameByName(frameName);
    if (!sf) continue;
    auto* frame = new Sprite2DFrame();
    frame->setSpriteFrame(sf);
    frame->name = frameName;
    animation->addFrame(frame);
  }
  animations_.emplace(name, animation);
  return true;
}

bool Sprite2D::initWithGif(const std::string& name, const std::string& gifPath) {
  if (findAnimation(name)) return true;
  std::vector<engine::Texture2D*> textures;
  if (!loadGifFrameTextures(gifPath, textures)) return false;
  auto* animation = new Sprite2DAnimation();
  animation->source = gifPath;
  for (engine::Texture2D* texture : textures) {
    engine::SpriteFrame* sf = engine::SpriteFrame::createWithTexture(
        texture, engine::Rect(engine::Vec2(), texture->getContentSize()));
    if (!sf) continue;
    auto* frame = new Sprite2DFrame();
    frame->setSpriteFrame(sf);
    frame->name = gifFrameTextureKey(gifPath, animation->count());
    texture->setTextureType(kTextureTypeGifFrame);  // a GIF frame, not a sheet
    animation->addFrame(frame);
  }
  animations_.emplace(name, animation);
  return true;
}

void Sprite2D::initWithSprite2D(const Sprite2D* other) {
  if (!other || other == this) return;
  for (const auto& [name, animation] : other->animations_) {
    animation->retain();
    auto [it, added] = animations_.emplace(name, animation);
    if (!added) {
      // The playing one keeps its own reference (cur_), so it stays valid.
      it->second->release();
      it->second = animation;
    }
  }
}

void Sprite2D::removeAllAnimations() {
  stopAnimation();
  start_ = end_ = current_ = increment_ = frameCount_ = 0;
  loopsPlayed_ = loopLimit_ = 0;
  frameCounter_ = 0;
  elapsed_ = 0;
  pingPong_ = removeOnEnd_ = false;
  forward_ = true;
  clearCallbacks();
  setCurrent(nullptr);
  curName_.clear();
  // Released after the map is empty: a destructor running now sees a
  // consistent sprite.
  std::map<std::string, Sprite2DAnimation*> old;
  old.swap(animations_);
  for (auto& [name, animation] : old) animation->release();
  // The base sprite shows nothing again.
  engine::clearRef(shownFrame_);
  setTexture(nullptr);
  setTextureRect(engine::Rect());
  setFrameOffset(engine::Vec2());
}

std::string Sprite2D::getFirstAnimationName() const {
  return animations_.empty() ? std::string() : animations_.begin()->first;
}

Sprite2DAnimation* Sprite2D::getAnimation(const std::string& name) const {
  auto it = animations_.find(name);
  return it == animations_.end() ? nullptr : it->second;
}

// ---- Playing

void Sprite2D::setCurrent(Sprite2DAnimation* animation) { engine::setRef(cur_, animation); }

bool Sprite2D::setCurAnimation(const std::string& name) {
  Sprite2DAnimation* animation = getAnimation(name);
  if (!animation) {
    engine::log("Sprite2D: setCurAnimation Animation(%s) hasnot exist!", name.c_str());
    return false;
  }
  curName_ = name;
  setCurrent(animation);
  frameCount_ = animation->count();
  if (frameCount_ == 0) return true;
  start_ = 0;
  end_ = frameCount_ - 1;
  current_ = 0;
  setFlippedX(animation->flipX);
  setFlippedY(animation->flipY);
  if (animation->rotation != 0) setRotation(animation->rotation);
  Sprite2DFrame* first = animation->getFrameAtIndex(0);
  first->resolve(animation->source, false);
  if (engine::SpriteFrame* sf = first->getSpriteFrame()) {
    if (first->isVisible) {
      setFrameOffset(first->offset);
      if (sf != shownFrame_) {
        setSpriteFrame(sf);
        engine::setRef(shownFrame_, sf);
      }
    }
  } else if (!first->isPending()) {
    engine::log("Sprite2D: setCurAnimation Frame0(%s) hasnot exist!", name.c_str());
  }
  return true;
}

void Sprite2D::setIncrement() { increment_ = start_ == end_ ? 0 : (forward_ ? 1 : -1); }

void Sprite2D::startAnimation(int start, int end, int loops, int first, EndCallback onEnd,
                              bool pingPong, bool removeOnEnd, float speed) {
  stopAnimation();
  onEnd_ = std::move(onEnd);
  int count = 0;
  if (cur_) {
    count = cur_->count();
    if (end < 0 || end >= count) end = count > 0 ? count - 1 : 0;
    if (start == -1) start = 0;
    loopLimit_ = loops;
    const float rate = static_cast<float>(cur_->fps) * speed;
    // Not a positive rate (fps or speed 0, negative, NaN): nothing advances.
    interval_ = rate > kMaxFrameRate ? 1 / kMaxFrameRate : (rate > 0 ? 1 / rate : 0);
  } else {
    if (start == -1) start = 0;
    end = 0;
    loopLimit_ = loops;
    interval_ = 0.125f;
  }
  start_ = start;
  end_ = end;
  frameCount_ = count;
  if (frameBasePlay_) {
    frameCounter_ = 0;
    setAnimBaseFPS(baseFps_);
  }
  current_ = first >= 0 && first < count ? first : start;
  pingPong_ = pingPong;
  removeOnEnd_ = removeOnEnd;
  loopsPlayed_ = 0;
  forward_ = true;
  setIncrement();
  elapsed_ = 0;
  if (_scheduler) _scheduler->scheduleUpdate(this, 0, false, [this](float dt) { update(dt); });
  playing_ = true;
  ++playGeneration_;
  Hold<Sprite2D> self(this);
  setFrame(current_);
}

bool Sprite2D::playAnimation(const std::string& name, int loops, int first, EndCallback onEnd) {
  if (!setCurAnimation(name)) return false;
  startAnimation(-1, -1, loops, first, std::move(onEnd), false, false, 1.0f);
  return true;
}

bool Sprite2D::playAnimationAndDelItself(const std::string& name, int loops, int first,
                                         EndCallback onEnd) {
  if (!setCurAnimation(name)) return false;
  startAnimation(-1, -1, loops, first, std::move(onEnd), false, true, 1.0f);
  return true;
}

void Sprite2D::stopAnimation() {
  if (!playing_) return;
  playing_ = false;
  elapsed_ = 0;
  ++playGeneration_;
  if (_scheduler) _scheduler->unscheduleUpdate(this);
}

bool Sprite2D::setFrameIndex(int i) {
  int target;
  if (i < start_)
    target = start_;
  else if (i <= end_)
    target = i;
  else
    target = end_ < 0 ? frameCount_ - 1 : end_;
  if (frameBasePlay_)
    frameCounter_ = 0;
  else
    elapsed_ = 0;
  current_ = target;
  Hold<Sprite2D> self(this);
  return setFrame(target);
}

int Sprite2D::getCurFrameIndex() const {
  if (current_ >= start_ && current_ <= end_) return current_;
  if (current_ < start_) return pingPong_ ? start_ : end_;
  return pingPong_ ? end_ : start_;
}

int Sprite2D::getCurAnimFrameAmount() const { return cur_ ? cur_->count() : 0; }

Sprite2DFrame* Sprite2D::getSprite2DFrame(int i) const {
  return cur_ ? cur_->getFrameAtIndex(i) : nullptr;
}

void Sprite2D::setKeyFrameCallback(KeyFrameCallback onKeyFrame) {
  onKeyFrame_ = std::move(onKeyFrame);
}

void Sprite2D::setAnimBaseFPS(int fps) {
  baseFps_ = fps;
  // At least one update per step, so a rate above the base one still plays
  // (at the base rate) instead of stopping.
  const float steps = static_cast<float>(fps) * interval_;
  framesPerStep_ = steps >= 1 && steps < static_cast<float>(INT_MAX) ? static_cast<int>(steps) : 1;
}

void Sprite2D::clearCallbacks() {
  onEnd_ = nullptr;
  onKeyFrame_ = nullptr;
}

bool Sprite2D::setFrame(int i) {
  if (!cur_) return false;
  Sprite2DFrame* frame = cur_->getFrameAtIndex(i);
  if (!frame) return false;
  if (!frame->getSpriteFrame()) frame->resolve(cur_->source, false);
  engine::SpriteFrame* sf = frame->getSpriteFrame();
  if (sf && frame->isVisible && sf != shownFrame_) {
    setFrameOffset(frame->offset);
    setSpriteFrame(sf);  // the texture's blend function comes with it
    engine::setRef(shownFrame_, sf);
  }
  if (frame->isKeyFrame && onKeyFrame_) {
    // Copies: the callback may replace itself or drop every animation.
    KeyFrameCallback call = onKeyFrame_;
    const std::string tag = frame->tag;
    call(tag);
  }
  return true;
}

bool Sprite2D::switchFrame() {
  current_ += increment_;
  if (cur_ && current_ >= start_ && current_ <= end_) {
    // A one-slot run (start = end) never moves: each step is one loop, so
    // a loop limit still ends it.
    if (increment_ != 0) return setFrame(current_);
    ++loopsPlayed_;
    if (loopLimit_ > 0 && loopsPlayed_ >= loopLimit_) {
      finish();
      return true;
    }
    return setFrame(current_);
  }
  if (current_ > end_) return passEnd(start_, end_, false);
  if (current_ < start_) {
    if (forward_ && increment_ != 0) return false;
    return passEnd(end_, start_, true);
  }
  return false;
}

bool Sprite2D::passEnd(int again, int turn, bool forwardAfterTurn) {
  ++loopsPlayed_;
  if (loopLimit_ > 0 && loopsPlayed_ == loopLimit_) {
    finish();
    return true;
  }
  if (!pingPong_) {
    current_ = again;
    setFrame(current_);
    return true;
  }
  // The turn itself shows no frame: the end slot stays one step longer.
  current_ = turn;
  forward_ = forwardAfterTurn;
  setIncrement();
  return false;
}

void Sprite2D::finish() {
  stopAnimation();
  const unsigned generation = playGeneration_;
  engine::Node* parent = getParent();
  Hold<engine::Node> holdParent(parent);
  if (onEnd_) {
    EndCallback call = onEnd_;
    if (!call()) return;
  }
  // A callback that started playback again keeps the sprite where it is.
  if (generation != playGeneration_) return;
  if (removeOnEnd_ && parent && getParent() == parent) removeFromParentAndCleanup(true);
}

void Sprite2D::update(float dt) {
  if (!playing_ || !(interval_ > 0)) return;
  // Most updates change no frame and touch nothing but these fields; the
  // sprite and its animation are held only around frame steps, where
  // callbacks may run.
  if (frameBasePlay_) {
    if (++frameCounter_ < framesPerStep_) return;
    frameCounter_ = 0;
    Hold<Sprite2D> self(this);
    Hold<Sprite2DAnimation> playing(cur_);
    switchFrame();
    return;
  }
  if (!std::isfinite(dt) || dt < 0) return;
  elapsed_ += dt;
  if (elapsed_ < interval_) return;
  Hold<Sprite2D> self(this);
  Hold<Sprite2DAnimation> playing(cur_);
  const unsigned generation = playGeneration_;
  do {
    elapsed_ -= interval_;
    if (switchFrame()) break;
    if (generation != playGeneration_) break;  // a callback stopped or restarted it
  } while (elapsed_ >= interval_);
}

// ---- Frame displacement and vertices

void Sprite2D::setFrameOffset(const engine::Vec2& offset) {
  if (offset.x == frameOffset_.x && offset.y == frameOffset_.y) return;
  frameOffset_ = offset;
  markTransformDirty();
}

const engine::Mat4& Sprite2D::getNodeToParentTransform() const {
  const engine::Mat4& base = Sprite2DBase::getNodeToParentTransform();
  if (frameOffset_.x == 0 && frameOffset_.y == 0) return base;
  // The node's transform with the position moved by the displacement: a
  // translation in front of an affine transform adds to its last column.
  offsetTransform_ = base;
  offsetTransform_.m[12] += frameOffset_.x;
  offsetTransform_.m[13] += frameOffset_.y;
  return offsetTransform_;
}

void Sprite2D::updateQuadVertices() {
  // (ux, uy): the frame's offset as the game's sheets give it; the trimmed
  // rectangle sits at ux from the left and uy from the top of the untrimmed
  // frame, mirrored inside it when flipped.
  const float ux = _offset.x, uy = _offset.y;
  const float cw = _contentSize.width, ch = _contentSize.height;
  const float rw = _rect.size.width, rh = _rect.size.height;
  float ow = cw, oh = ch;
  if (shownFrame_ && !shownFrame_->getOriginalSize().isZero()) {
    ow = shownFrame_->getOriginalSize().width;
    oh = shownFrame_->getOriginalSize().height;
  }
  const float sx = _flippedX ? -1.f : 1.f, sy = _flippedY ? -1.f : 1.f;
  const float ox = sx * (ux - (cw - rw) / 2) + (ow - rw) / 2;
  const float oy = sy * ((ch - rh) / 2 - uy) + (oh - rh) / 2;
  _quad.bl.vertices = engine::Vec3(ox, oy, 0);
  _quad.br.vertices = engine::Vec3(ox + rw, oy, 0);
  _quad.tl.vertices = engine::Vec3(ox, oy + rh, 0);
  _quad.tr.vertices = engine::Vec3(ox + rw, oy + rh, 0);
}

// ---- Palette

bool Sprite2D::usePalette(const PaletteConfig* config, const std::string& spriteName) {
  const std::string* maskPath = nullptr;
  if (config) {
    auto it = config->sprites.find(spriteName);
    if (it != config->sprites.end()) maskPath = &it->second;
  }
  if (!maskPath) {
    clearPalette();
    return false;
  }
  if (paletteActive_ && spriteName == paletteSprite_) return true;  // its mask is in use
  // Retained: a purge of type 9 only drops textures nobody holds.
  engine::Texture2D* mask = engine::TextureCache::getInstance()->addImage(*maskPath);
  if (mask) mask->setTextureType(engine::Texture2D::kTypeSprite2D);
  engine::setRef(paletteMask_, mask);
  paletteSprite_ = spriteName;
  return true;
}

void Sprite2D::enterPalette() {
  paletteActive_ = true;
  // FNV-1a over the matrices: equal palettes batch.
  uint64_t h = 1469598103934665603ull;
  for (const engine::Mat4& m : paletteUniforms_.matrices)
    for (float v : m.m) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    }
  paletteKey_ = h;
}

engine::GLProgram* Sprite2D::programForDraw() const {
  if (!paletteActive_) return Sprite2DBase::programForDraw();
  if (paletteGeneration_ != engine::GLProgramCache::generation()) {
    paletteProgram_ =
        engine::GLProgramCache::getInstance()->getGLProgram(engine::effects::kPalette);
    if (!paletteProgram_) engine::logError("Engine: Sprite2D: no program \"Palette\"");
    paletteGeneration_ = engine::GLProgramCache::generation();
  }
  return paletteProgram_ ? paletteProgram_ : Sprite2DBase::programForDraw();
}

void Sprite2D::setPaletteUniforms(engine::GLProgram* p, const void* block) {
  const auto& u = *static_cast<const PaletteUniforms*>(block);
  p->setUniform1i(engine::effects::kUniformTexture1, 1);
  p->setUniform1i(engine::effects::kUniformMode, u.mode);
  p->setUniform1f(engine::effects::kUniformBloom, u.bloom);
  p->setUniformMat4(engine::effects::kUniformPaletteR, u.matrices[0]);
  p->setUniformMat4(engine::effects::kUniformPaletteG, u.matrices[1]);
  p->setUniformMat4(engine::effects::kUniformPaletteB, u.matrices[2]);
}

void Sprite2D::queueQuad(engine::Renderer* renderer, const engine::Mat4& transform) {
  if (!paletteActive_) {
    Sprite2DBase::queueQuad(renderer, transform);
    return;
  }
  engine::Sprite::queueQuad(renderer, transform);  // the effect's own uniforms do not apply
  // Grey and light still apply on top of the palette.
  paletteUniforms_.mode = getMode() == kModeGrey ? 1 : getMode() == kModeLight ? 2 : 0;
  paletteUniforms_.bloom = paletteUniforms_.mode == 2 ? getLight() : 0;
  uint32_t bloomBits;
  std::memcpy(&bloomBits, &paletteUniforms_.bloom, sizeof bloomBits);
  const uint64_t key = paletteKey_ ^ (uint64_t(paletteUniforms_.mode) << 32) ^ bloomBits;
  _command.setUniformBlock(setPaletteUniforms, &paletteUniforms_, key,
                           paletteMask_ ? paletteMask_->getName() : 0);
}

bool Sprite2D::setPaletteColor(int id1, int id2, int id3, const std::string& spriteName,
                               const std::string& path) {
  if (id1 < 1 && id2 < 1 && id3 < 1) {
    clearPalette();
    return true;
  }
  const bool sameIds = id1 == paletteIds_[0] && id2 == paletteIds_[1] && id3 == paletteIds_[2];
  if (paletteActive_ && sameIds && spriteName == paletteSprite_ && path == palettePath_)
    return true;
  PaletteManager* manager = PaletteManager::getInstance();
  const PaletteConfig* config = manager->getColorVector(path);
  if (!config && manager->addWithConfig(path, false)) config = manager->getColorVector(path);
  if (!usePalette(config, spriteName)) return false;
  paletteIds_[0] = id1;
  paletteIds_[1] = id2;
  paletteIds_[2] = id3;
  palettePath_ = path;
  paletteColorMatrices(config->regionMatrix(1, id1), config->regionMatrix(2, id2),
                       config->regionMatrix(3, id3), paletteUniforms_.matrices);
  enterPalette();
  return true;
}

bool Sprite2D::testPaletteColor(const PaletteMatrix& m1, const PaletteMatrix& m2,
                                const PaletteMatrix& m3, const std::string& spriteName,
                                const std::string& path) {
  PaletteManager* manager = PaletteManager::getInstance();
  const PaletteConfig* config = manager->getColorVector(path);
  if (!config && manager->addWithConfig(path, false)) {
    config = manager->getColorVector(path);
    if (config && config->sprites.empty()) {
      // Loaded for nothing: a palette without sprites is no palette here.
      manager->removeConfig(path);
      config = nullptr;
    }
  }
  if (!usePalette(config, spriteName)) return false;
  paletteColorMatrices(m1, m2, m3, paletteUniforms_.matrices);
  // The next setPaletteColor always recomputes.
  paletteIds_[0] = paletteIds_[1] = paletteIds_[2] = 0;
  palettePath_ = path;
  enterPalette();
  return true;
}

void Sprite2D::clearPalette() {
  if (!paletteActive_) return;
  paletteSprite_.clear();
  palettePath_.clear();
  paletteIds_[0] = paletteIds_[1] = paletteIds_[2] = 0;
  const engine::Mat4* defaults = PaletteManager::defaultMatrices();
  for (int i = 0; i < 3; ++i) paletteUniforms_.matrices[i] = defaults[i];
  engine::clearRef(paletteMask_);
  paletteActive_ = false;
}

}  // namespace rpgcore
