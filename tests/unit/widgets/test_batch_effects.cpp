// The batch node of stretchable sprites: one effect for every slice, its own
// programs, the slices still drawn together, and slices added later.
#include <gtest/gtest.h>

#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/render/EffectPrograms.h"
#include "engine/render/Renderer.h"
#include "engine/sprite/ShaderSprite.h"
#include "engine/textures/Texture2D.h"
#include "src/widgets/ScaleSpriteBatchNode.h"
#include "tests/unit/widgets/WidgetsGL.h"

using engine::ShaderSprite;
using rpgcore::ScaleSpriteBatchNode;

namespace widgets_test {
namespace {

class BatchEffects : public WidgetsGL {
 protected:
  // A batch node on a red texture with two slices, the left and right halves.
  ScaleSpriteBatchNode* widget() {
    const unsigned char red[] = {255, 0, 0, 255};
    auto* tex = new engine::Texture2D();
    EXPECT_TRUE(tex->initWithData(red, 1, 1));
    ScaleSpriteBatchNode* b = ScaleSpriteBatchNode::createWithTexture(tex, 9);
    tex->release();
    scene_->addChild(b);
    for (int i = 0; i < 2; ++i) addSlice(b, float(16 + 32 * i));
    return b;
  }
  ShaderSprite* addSlice(ScaleSpriteBatchNode* b, float x) {
    ShaderSprite* s = ShaderSprite::createWithTexture(b->getTexture());
    s->setPosition(x, 32);
    s->setScale(32, 64);
    b->addChild(s);
    return s;
  }
  std::vector<ShaderSprite*> slices(ScaleSpriteBatchNode* b) {
    std::vector<ShaderSprite*> out;
    for (engine::Node* c : b->getChildren()) out.push_back(dynamic_cast<ShaderSprite*>(c));
    return out;
  }
};

TEST_F(BatchEffects, OneEffectForEverySliceWithTheBatchNodesPrograms) {
  ScaleSpriteBatchNode* b = widget();
  EXPECT_EQ(b->getCapacity(), 9);
  struct Step {
    void (*apply)(ScaleSpriteBatchNode*);
    int mode;
    const char* program;
    std::array<int, 4> colour;
  };
  const Step steps[] = {
      {[](ScaleSpriteBatchNode* n) { n->setGrey(true); }, 1, engine::effects::kGreyMVP,
       rgb(54, 54, 54)},
      {[](ScaleSpriteBatchNode* n) { n->setLight(4); }, 2, engine::effects::kBloomMVP,
       rgb(128, 0, 0)},
      {[](ScaleSpriteBatchNode* n) { n->setHSL(true, 120, 0, 0); }, 3, engine::effects::kHSLScale9,
       rgb(0, 255, 0)},
      {[](ScaleSpriteBatchNode* n) { n->setGrey(false); }, 3, engine::effects::kHSLScale9,
       rgb(0, 255, 0)},  // grey off leaves HSL on
      {[](ScaleSpriteBatchNode* n) { n->setHSL(false, 0, 0, 0); }, 0, "", rgb(255, 0, 0)},
      {[](ScaleSpriteBatchNode* n) { n->setLight(-3); }, 2, engine::effects::kBloomMVP,
       rgb(0, 0, 0)},
      {[](ScaleSpriteBatchNode* n) { n->setLight(8); }, 0, "", rgb(255, 0, 0)},
  };
  for (const Step& s : steps) {
    s.apply(b);
    EXPECT_EQ(b->getMode(), s.mode);
    EXPECT_STREQ(b->getModeProgramName(), s.program);
    engine::Image img = frame();
    for (int x : {8, 56}) {
      std::array<int, 4> p = px(img, x, 32);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], s.colour[c], 2) << s.program << " x " << x;
    }
    for (ShaderSprite* slice : slices(b)) EXPECT_EQ(slice->getModeProgramName(), s.program);
    // The slices share texture, program and values: one draw call.
    EXPECT_EQ(engine::Director::getInstance()->getRenderer()->getDrawCalls(), 1u) << s.program;
  }
  // Level 8 leaves grey alone.
  b->setGrey(true);
  b->setLight(8);
  EXPECT_TRUE(b->isGrey());
}

TEST_F(BatchEffects, SlicesAddedLaterTakeTheEffectAndTheProgramsComeBack) {
  ScaleSpriteBatchNode* b = widget();
  b->setHSL(true, 240, 0, 0);
  ShaderSprite* late = addSlice(b, 16);
  EXPECT_EQ(late->getMode(), ShaderSprite::kModeHSL);
  EXPECT_EQ(late->getModeProgramName(), engine::effects::kHSLScale9);
  EXPECT_NEAR(px(frame(), 8, 32)[2], 255, 2);  // red turned blue
  // A lost context: the programs are made again and the recovery event hands
  // them out again.
  engine::noteGLContextLost();
  engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(
      ShaderSprite::kTexturesRecovered);
  EXPECT_NEAR(px(frame(), 56, 32)[2], 255, 2);
}

}  // namespace
}  // namespace widgets_test
