// ScaleSpriteBatchNode: one effect mode for all slices.
#include "src/widgets/ScaleSpriteBatchNode.h"

#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/render/EffectPrograms.h"
#include "engine/sprite/ShaderSprite.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"

using engine::ShaderSprite;

namespace rpgcore {

// Keeps one effect mode with its values for a whole batch and passes it on to the shader sprites
// it holds. A setter records the mode and values first and then runs applyToAll, while addChild
// gives the recorded state to a newcomer, so early and late slices end up alike. When textures are
// recovered, resetProgram has the slices take their programs again without touching the mode.
ScaleSpriteBatchNode* ScaleSpriteBatchNode::create(const std::string& file, int capacity) {
  engine::Texture2D* t = engine::TextureCache::getInstance()->addImage(file);
  return t ? createWithTexture(t, capacity) : nullptr;  // the cache logged why
}

ScaleSpriteBatchNode* ScaleSpriteBatchNode::createWithTexture(engine::Texture2D* texture,
                                                              int capacity) {
  if (!texture) {
    engine::logError("Engine: ScaleSpriteBatchNode without a texture");
    return nullptr;
  }
  auto* b = new ScaleSpriteBatchNode();
  b->initWithTexture(texture, capacity);
  b->autorelease();
  return b;
}

ScaleSpriteBatchNode::ScaleSpriteBatchNode() {
  // Heard while the node is in a running scene; the dispatcher lets go of
  // the listener when the node goes.
  if (engine::EventDispatcher* d = getEventDispatcher()) {
    // The callback captures a bare this, so it depends on the listener not outliving the node.
    d->addEventListenerWithSceneGraphPriority(
        engine::EventListenerCustom::create(ShaderSprite::kTexturesRecovered,
                                            [this](engine::EventCustom*) { resetProgram(); }),
        this);
  }
}

const char* ScaleSpriteBatchNode::getModeProgramName() const {
  switch (_mode) {
    case kModeGrey:
      return engine::effects::kGreyMVP;
    case kModeLight:
      return engine::effects::kBloomMVP;
    case kModeHSL:
      return engine::effects::kHSLScale9;
    default:
      return "";
  }
}

void ScaleSpriteBatchNode::applyTo(ShaderSprite* slice) const {
  switch (_mode) {
    case kModeGrey:
      slice->setGrey(true);
      break;
    case kModeLight:
      slice->setLight(_lightLevel);
      break;
    case kModeHSL:
      slice->setHSL(true, _hue, _saturation, _lightness);
      break;
    default:
      // Returns before setModeProgram, so the empty name that stands for no mode is not passed to
      // a slice.
      slice->clearShader();
      return;
  }
  // Set after the effect call, so the batch node's choice of program for the mode is the last one
  // made.
  slice->setModeProgram(getModeProgramName());
}

void ScaleSpriteBatchNode::applyToAll() const {
  for (engine::Node* child : _children)
    if (auto* slice = dynamic_cast<ShaderSprite*>(child)) applyTo(slice);
}

void ScaleSpriteBatchNode::setGrey(bool on) {
  if (on) {
    // Grey has no level that could differ, and slices added since then got the mode in addChild,
    // so there is nothing to pass on.
    if (_mode == kModeGrey) return;
    _mode = kModeGrey;
    applyToAll();
  } else if (_mode == kModeGrey) {
    // Reached only while grey is the current mode; setGrey(false) leaves a running light or HSL
    // effect alone.
    clearShader();
  }
}

void ScaleSpriteBatchNode::setLight(int level) {
  if (level == 8) {  // neutral: only turns light off
    // Level 8 is not stored: after setLight(12), setLight(8) ends in kModeNone with _lightLevel
    // still 12. In grey or HSL mode the call changes nothing.
    if (_mode == kModeLight) clearShader();
    return;
  }
  _lightLevel = level;
  _mode = kModeLight;
  applyToAll();
}

void ScaleSpriteBatchNode::setHSL(bool enable, int hue, int saturation, int lightness) {
  if (!enable) {
    if (_mode == kModeHSL) clearShader();
    return;
  }
  _hue = hue;
  _saturation = saturation;
  _lightness = lightness;
  _mode = kModeHSL;
  applyToAll();
}

void ScaleSpriteBatchNode::clearShader() {
  // The mode must change before applyToAll, because applyTo reads it to decide that the slices are
  // to be cleared.
  _mode = kModeNone;
  applyToAll();
}

void ScaleSpriteBatchNode::resetProgram() {
  for (engine::Node* child : _children)
    if (auto* slice = dynamic_cast<ShaderSprite*>(child)) slice->resetProgram();
}

void ScaleSpriteBatchNode::addChild(engine::Node* child, int localZOrder, int tag) {
  engine::SpriteBatchNode::addChild(child, localZOrder, tag);
  // This runs in kModeNone too, so a slice that arrives with an effect of its own is cleared to
  // match the batch.
  if (auto* slice = dynamic_cast<ShaderSprite*>(child)) applyTo(slice);
}

}  // namespace rpgcore
