// Sprite2D playback: the order frames show in, key frames and the end,
// loops and ping-pong, play-and-delete, frame index control, the frame
// interval (and the rates that must not play), building animations from
// configurations, sheets and GIFs, sharing them, and asynchronous sheets.
// Real sheets on headless GL; time moves by stepping the scheduler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/scene/Node.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/GLContext.h"
#include "src/sprite/Sprite2D.h"
#include "src/sprite/Sprite2DCache.h"
#include "tests/unit/sprite/GifWriter.h"
#include "tests/unit/sprite/SpriteFixture.h"

using rpgcore::Sprite2D;
using rpgcore::Sprite2DCache;
using spritetest::pumpUntil;
using spritetest::runFrames;

namespace {

const char* kConfig = R"X(<Animations>
  <Anim name="walk" fps="8">
    <f id="w0.png"/><f id="w1.png"/><f id="w2.png"/><f id="w3.png"/>
  </Anim>
  <Anim name="keys" fps="8">
    <f id="w0.png" repeat="3" iskey="1" tag="step"/>
    <f id="w1.png" offset="(3,-2)"/>
    <f id="w2.png" iskey="1" tag="hit"/>
  </Anim>
  <Anim name="fast" fps="30"><f id="w0.png"/><f id="w1.png"/></Anim>
  <Anim name="still" fps="0"><f id="w0.png"/><f id="w1.png"/></Anim>
  <Anim name="one" fps="8"><f id="w2.png"/></Anim>
  <Anim name="turned" fps="8" flipX="1" rotation="30"><f id="w3.png"/></Anim>
  <Anim name="holes" fps="8"><f id="w0.png"/><f id="nowhere.png"/><f id="w1.png"/></Anim>
</Animations>)X";

class Sprite2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = host::HeadlessGLContext::create(16, 16);
    ASSERT_TRUE(ctx_) << "no headless GL ES 2.0 context";
    director_ = engine::Director::getInstance();
    engine::installCacheHooks(director_);
    Sprite2DCache::purgeSprite2DCache();
    spritetest::writeSheet(dir_, "hero.plist", {"w0.png", "w1.png", "w2.png", "w3.png"},
                           {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}});
    config_ = dir_.write("hero.xml", kConfig);
    parent_ = engine::Node::create();
    parent_->retain();
  }
  void TearDown() override {
    if (parent_) parent_->release();
    Sprite2DCache::purgeSprite2DCache();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::Director::destroyInstance();
    ctx_.reset();
  }

  // A sprite with the configuration's animations, in parent_.
  Sprite2D* makeSprite() {
    Sprite2D* s = Sprite2D::create();
    EXPECT_TRUE(s->initWithAnimConfig(config_));
    parent_->addChild(s);
    return s;
  }
  // Which sheet frame the sprite shows: its index in the sheet, -1 for none.
  static int shown(const Sprite2D* s) {
    if (!s->getTexture()) return -1;
    return static_cast<int>(s->getTextureRect().origin.x) / 4;
  }
  void step(float dt) { director_->getScheduler()->update(dt); }
  // What the end of a frame does: the pool drains, released objects go.
  void endFrame() {
    engine::AutoreleasePool::current().clear();
    director_->purgeDeferredDeletes();
  }
  // Steps n intervals of `interval` seconds, recording the shown slot after each.
  std::vector<int> play(Sprite2D* s, int n, float interval = 0.125f) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      step(interval);
      out.push_back(s->getCurFrameIndex());
    }
    return out;
  }

  std::unique_ptr<host::HeadlessGLContext> ctx_;
  engine::Director* director_ = nullptr;
  spritetest::TempDir dir_;
  std::string config_;
  engine::Node* parent_ = nullptr;
};

}  // namespace

TEST_F(Sprite2DTest, BuildsEveryConfiguredAnimation) {
  Sprite2D* s = makeSprite();
  EXPECT_EQ(s->getAnimationCount(), 7u);
  EXPECT_TRUE(s->findAnimation("walk"));
  EXPECT_FALSE(s->findAnimation("run"));
  EXPECT_EQ(s->getFirstAnimationName(), "fast");  // the sorted map's first
  // A frame repeated three times fills three slots with one frame object.
  auto* keys = s->getAnimation("keys");
  ASSERT_EQ(keys->count(), 5);
  EXPECT_EQ(keys->getFrameAtIndex(0), keys->getFrameAtIndex(2));
  EXPECT_NE(keys->getFrameAtIndex(2), keys->getFrameAtIndex(3));
  EXPECT_EQ(keys->getFrameAtIndex(3)->offset.x, 3);
  EXPECT_EQ(keys->getFrameAtIndex(-1), nullptr);
  EXPECT_EQ(keys->getFrameAtIndex(5), nullptr);
  // A frame the sheet lacks is left out.
  EXPECT_EQ(s->getAnimation("holes")->count(), 2);
  // Sheet textures are Sprite2D textures (type 9).
  EXPECT_EQ(keys->getFrameAtIndex(0)->getSpriteFrame()->getTexture()->getTextureType(), 9);
  // Names the sprite has are kept: loading again adds nothing.
  auto* walk = s->getAnimation("walk");
  EXPECT_TRUE(s->addFramesWithAnimConfig(config_));
  EXPECT_EQ(s->getAnimation("walk"), walk);
  // A configuration that cannot be had.
  EXPECT_FALSE(s->initWithAnimConfig(dir_.file("none.xml")));
}

TEST_F(Sprite2DTest, PlaysForwardAndLoops) {
  Sprite2D* s = makeSprite();
  ASSERT_TRUE(s->playAnimation("walk", 0, 0, nullptr));
  EXPECT_TRUE(s->isPlaying());
  EXPECT_FLOAT_EQ(s->getFrameInterval(), 0.125f);
  EXPECT_EQ(shown(s), 0);
  EXPECT_EQ(play(s, 9), (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1}));
  EXPECT_EQ(shown(s), 1);
  // Less than an interval changes nothing; the rest carries over.
  step(0.1f);
  EXPECT_EQ(s->getCurFrameIndex(), 1);
  step(0.03f);
  EXPECT_EQ(s->getCurFrameIndex(), 2);
  // At most one frame change per update, however long the frame took.
  step(1.0f);
  EXPECT_EQ(s->getCurFrameIndex(), 3);
  s->stopAnimation();
  EXPECT_FALSE(s->isPlaying());
  play(s, 4);
  EXPECT_EQ(s->getCurFrameIndex(), 3);
}

TEST_F(Sprite2DTest, StartArguments) {
  struct Case {
    const char* name;
    int start, end, first;
    bool pingPong;
    std::vector<int> slots;  // shown after each interval
    int firstShown;
  };
  const Case cases[] = {
      {"whole run", -1, -1, 0, false, {1, 2, 3, 0, 1}, 0},
      {"first outside the run starts at start", 1, 2, 7, false, {2, 1, 2, 1}, 1},
      {"first inside the run", 0, 3, 2, false, {3, 0, 1}, 2},
      {"end past the last slot is the last slot", 2, 99, -1, false, {3, 2, 3}, 2},
      // The turns use up an interval each: both ends stay for two.
      {"ping-pong", 0, 3, 0, true, {1, 2, 3, 3, 2, 1, 0, 0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sprite2D* s = makeSprite();
    ASSERT_TRUE(s->setCurAnimation("walk"));
    s->startAnimation(c.start, c.end, 0, c.first, nullptr, c.pingPong, false, 1);
    EXPECT_EQ(s->getCurFrameIndex(), c.firstShown);
    EXPECT_EQ(play(s, static_cast<int>(c.slots.size())), c.slots);
    s->removeFromParent();
  }
}

TEST_F(Sprite2DTest, LoopLimitEndsWithTheCallback) {
  Sprite2D* s = makeSprite();
  int ends = 0;
  ASSERT_TRUE(s->playAnimation("walk", 2, 0, [&] {
    ++ends;
    return true;
  }));
  EXPECT_EQ(play(s, 7), (std::vector<int>{1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(ends, 0);
  step(0.125f);  // runs past the end of the second loop
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->getLoopsPlayed(), 2);
  EXPECT_EQ(s->getParent(), parent_);  // plain play stays
  play(s, 8);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(shown(s), 3);  // the last frame stays on screen

  // Ping-pong counts a loop at each turn.
  s->setCurAnimation("walk");
  s->startAnimation(
      -1, -1, 2, 0, [&] { return ++ends, true; }, true, false, 1);
  EXPECT_EQ(play(s, 4), (std::vector<int>{1, 2, 3, 3}));
  EXPECT_EQ(ends, 1);
  play(s, 3);
  step(0.125f);
  EXPECT_EQ(ends, 2);
}

TEST_F(Sprite2DTest, PlayAndDeleteLeavesTheParentUnlessTheCallbackSaysNo) {
  struct Case {
    const char* name;
    bool callback, answer;
    bool stays;
  };
  const Case cases[] = {
      {"no callback", false, false, false},
      {"callback answers true", true, true, false},
      {"callback answers false", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sprite2D* s = makeSprite();
    s->retain();
    Sprite2D::EndCallback end;
    if (c.callback) end = [&c] { return c.answer; };
    ASSERT_TRUE(s->playAnimationAndDelItself("walk", 1, 0, end));
    play(s, 4);
    EXPECT_EQ(s->getParent() == parent_, c.stays);
    s->removeFromParent();
    s->release();
  }
}

TEST_F(Sprite2DTest, OneSlotRunEndsAfterItsLoops) {
  // A one-frame effect played and deleted once: each interval is one loop.
  Sprite2D* s = makeSprite();
  s->retain();
  ASSERT_TRUE(s->playAnimationAndDelItself("one", 2, 0, nullptr));
  step(0.125f);
  EXPECT_EQ(s->getParent(), parent_);
  step(0.125f);
  EXPECT_EQ(s->getParent(), nullptr);
  s->release();
}

TEST_F(Sprite2DTest, KeyFramesFireOnEverySlot) {
  Sprite2D* s = makeSprite();
  std::vector<std::string> tags;
  s->setKeyFrameCallback([&](const std::string& tag) { tags.push_back(tag); });
  ASSERT_TRUE(s->playAnimation("keys", 1, 0, nullptr));
  // Slot 0 shows (and fires) at the start.
  EXPECT_EQ(tags, std::vector<std::string>{"step"});
  play(s, 5);
  EXPECT_EQ(tags, (std::vector<std::string>{"step", "step", "step", "hit"}));
  // The picture of a repeated frame is set once; a displaced frame moves
  // the node's transform by its offset.
  ASSERT_TRUE(s->setCurAnimation("keys"));
  s->setPosition(engine::Vec2(10, 20));
  s->setFrameIndex(3);
  EXPECT_EQ(s->getFrameDisplacement().x, 3);
  const engine::Mat4& m = s->getNodeToParentTransform();
  engine::Vec2 origin = m.transformPoint(s->getAnchorPointInPoints());
  EXPECT_FLOAT_EQ(origin.x, 13);
  EXPECT_FLOAT_EQ(origin.y, 18);
  s->setFrameIndex(4);
  origin = s->getNodeToParentTransform().transformPoint(s->getAnchorPointInPoints());
  EXPECT_FLOAT_EQ(origin.x, 10);
  EXPECT_FLOAT_EQ(origin.y, 20);
}

TEST_F(Sprite2DTest, CallbacksMayChangeEverything) {
  // A key-frame callback that drops every animation, one that restarts
  // another, an end callback that destroys the sprite's parent link and
  // starts again: playback goes on or stops without touching freed frames.
  Sprite2D* s = makeSprite();
  s->setKeyFrameCallback([s](const std::string&) { s->removeAllAnimations(); });
  ASSERT_TRUE(s->playAnimation("keys", 0, 0, nullptr));
  EXPECT_EQ(s->getAnimationCount(), 0u);
  EXPECT_FALSE(s->isPlaying());
  play(s, 3);

  Sprite2D* t = makeSprite();
  int restarts = 0;
  t->setKeyFrameCallback([t, &restarts](const std::string& tag) {
    if (tag == "hit" && restarts++ == 0) t->playAnimation("walk", 0, 0, nullptr);
  });
  ASSERT_TRUE(t->playAnimation("keys", 0, 0, nullptr));
  play(t, 4);  // slot 4 is "hit": walk starts at slot 0
  EXPECT_EQ(t->getCurAnimationName(), "walk");
  EXPECT_EQ(play(t, 2), (std::vector<int>{1, 2}));

  // An end callback that starts another play-and-delete keeps the sprite.
  Sprite2D* u = makeSprite();
  bool again = true;
  ASSERT_TRUE(u->playAnimationAndDelItself("walk", 1, 0, [u, &again] {
    if (again) u->playAnimationAndDelItself("walk", 1, 0, nullptr);
    again = false;
    return true;
  }));
  play(u, 4);
  EXPECT_EQ(u->getParent(), parent_);
  EXPECT_TRUE(u->isPlaying());
}

TEST_F(Sprite2DTest, FrameIntervalFromFpsAndSpeed) {
  struct Case {
    const char* animation;
    float speed;
    float interval;  // 0: nothing advances
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"walk", 1, 0.125f}, {"walk", 2, 0.0625f}, {"fast", 3, 1.0f / 60}, {"fast", 100, 1.0f / 60},
      {"still", 1, 0},     {"walk", 0, 0},       {"walk", -1, 0},        {"walk", nan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.animation) + " x " + std::to_string(c.speed));
    Sprite2D* s = makeSprite();
    ASSERT_TRUE(s->setCurAnimation(c.animation));
    s->startAnimation(-1, -1, 0, 0, nullptr, false, false, c.speed);
    EXPECT_FLOAT_EQ(s->getFrameInterval(), c.interval);
    step(0.5f);
    EXPECT_EQ(s->getCurFrameIndex(), c.interval > 0 ? 1 : 0);
    s->removeFromParent();
  }
}

TEST_F(Sprite2DTest, FrameBasedPlay) {
  Sprite2D* s = makeSprite();
  s->setIsFrameBasePlay(true);
  ASSERT_TRUE(s->playAnimation("walk", 0, 0, nullptr));  // 60 x 0.125: every 7th update
  std::vector<int> after;
  for (int i = 0; i < 14; ++i) {
    step(0);
    after.push_back(s->getCurFrameIndex());
  }
  EXPECT_EQ(after, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2}));
  // A rate above the base one changes frames on every update.
  s->setAnimBaseFPS(30);
  ASSERT_TRUE(s->playAnimation("fast", 0, 0, nullptr));
  step(0);
  EXPECT_EQ(s->getCurFrameIndex(), 1);
}

TEST_F(Sprite2DTest, FrameIndexControl) {
  Sprite2D* s = makeSprite();
  ASSERT_TRUE(s->setCurAnimation("walk"));
  s->startAnimation(1, 2, 0, -1, nullptr, false, false, 1);
  s->stopAnimation();
  struct Case {
    int asked, current;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{-5, 1}}) {
    EXPECT_TRUE(s->setFrameIndex(c.asked));
    EXPECT_EQ(s->getCurFrameIndex(), c.current) << "asked " << c.asked;
    EXPECT_EQ(shown(s), c.current);
  }
  EXPECT_EQ(s->getCurAnimFrameAmount(), 4);
  EXPECT_EQ(s->getSprite2DFrame(3)->getSpriteFrame()->getRect().origin.x, 12);
  EXPECT_EQ(s->getSprite2DFrame(4), nullptr);
  // Without an animation nothing shows.
  Sprite2D* empty = Sprite2D::create();
  EXPECT_FALSE(empty->setFrameIndex(0));
  EXPECT_EQ(empty->getCurAnimFrameAmount(), 0);
  empty->startAnimation(-1, -1, 1, 0, nullptr, false, false, 1);
  EXPECT_FLOAT_EQ(empty->getFrameInterval(), 0.125f);
  empty->stopAnimation();
}

TEST_F(Sprite2DTest, SelectingAnAnimation) {
  Sprite2D* s = makeSprite();
  s->setRotation(5);
  ASSERT_TRUE(s->setCurAnimation("turned"));
  EXPECT_TRUE(s->isFlippedX());
  EXPECT_FLOAT_EQ(s->getRotation(), 30);
  EXPECT_EQ(shown(s), 3);
  ASSERT_TRUE(s->setCurAnimation("walk"));  // rotation 0 keeps the node's
  EXPECT_FALSE(s->isFlippedX());
  EXPECT_FLOAT_EQ(s->getRotation(), 30);
  EXPECT_EQ(shown(s), 0);
  // A missing name changes nothing and does not block a later one of that name.
  EXPECT_FALSE(s->setCurAnimation("sheet"));
  EXPECT_EQ(s->getCurAnimationName(), "walk");
  EXPECT_FALSE(s->playAnimation("sheet", 0, 0, nullptr));
  EXPECT_FALSE(s->isPlaying());
  EXPECT_TRUE(s->initWithPlistFile("sheet", dir_.file("hero.plist")));
  EXPECT_TRUE(s->setCurAnimation("sheet"));
}

TEST_F(Sprite2DTest, SheetAnimationInNameOrder) {
  spritetest::writeSheet(dir_, "abc.plist", {"a1", "a10", "a2"},
                         {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}});
  Sprite2D* s = Sprite2D::create();
  ASSERT_TRUE(s->initWithPlistFile("abc", dir_.file("abc.plist")));
  auto* a = s->getAnimation("abc");
  ASSERT_EQ(a->count(), 3);
  EXPECT_EQ(a->fps, 8);
  // Byte order: a1 (x 0), a10 (x 4), a2 (x 8).
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(a->getFrameAtIndex(i)->getSpriteFrame()->getRect().origin.x, 4 * i);
  // A name that exists already answers true without reading anything.
  EXPECT_TRUE(s->initWithPlistFile("abc", dir_.file("missing.plist")));
  EXPECT_FALSE(s->initWithPlistFile("x", dir_.file("missing.plist")));
  dir_.write("empty.plist", "<plist><dict><key>frames</key><dict/></dict></plist>");
  EXPECT_FALSE(s->initWithPlistFile("x", dir_.file("empty.plist")));
  dir_.write("broken.plist", "<plist><dict><key>frames</key>");
  EXPECT_FALSE(s->initWithPlistFile("x", dir_.file("broken.plist")));
  EXPECT_FALSE(s->findAnimation("x"));
}

TEST_F(Sprite2DTest, GifAnimation) {
  giftest::File f;
  f.width = 3;
  f.height = 2;
  f.globalTable = {{255, 0, 0}, {0, 255, 0}};
  for (uint8_t k = 0; k < 2; ++k) {
    giftest::Image im;
    im.w = 3, im.h = 2;
    im.pixels.assign(6, k);
    f.images.push_back(im);
  }
  const std::vector<uint8_t> bytes = giftest::encode(f);
  const std::string path = dir_.write("anim.gif", std::string(bytes.begin(), bytes.end()));
  Sprite2D* s = Sprite2D::create();
  ASSERT_TRUE(s->initWithGif("gif", path));
  auto* a = s->getAnimation("gif");
  ASSERT_EQ(a->count(), 2);
  EXPECT_EQ(a->fps, 8);
  engine::Texture2D* t = a->getFrameAtIndex(1)->getSpriteFrame()->getTexture();
  EXPECT_EQ(t->getTextureType(), 12);
  uint8_t px[4];
  ASSERT_TRUE(t->getPixel(2, 1, px));
  EXPECT_EQ(px[1], 255);
  // A broken file gives no animation at all.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  const std::string bad = dir_.write("cut.gif", std::string(cut.begin(), cut.end()));
  EXPECT_FALSE(s->initWithGif("cut", bad));
  EXPECT_FALSE(s->findAnimation("cut"));
  EXPECT_TRUE(s->initWithGif("gif", bad));  // the name is there already
}

TEST_F(Sprite2DTest, SharedAnimationsSurviveReinitialisingWhilePlaying) {
  Sprite2D* a = makeSprite();
  Sprite2D* b = Sprite2D::create();
  b->retain();
  ASSERT_TRUE(b->initWithPlistFile("walk", dir_.file("hero.plist")));  // another "walk"
  ASSERT_TRUE(a->playAnimation("walk", 0, 0, nullptr));
  auto* playing = a->getCurAnimation();
  a->initWithSprite2D(b);  // overwrites a's "walk" while it plays
  EXPECT_EQ(a->getAnimation("walk"), b->getAnimation("walk"));
  EXPECT_EQ(a->getCurAnimation(), playing);  // still held: frames stay valid
  EXPECT_EQ(play(a, 4), (std::vector<int>{1, 2, 3, 0}));
  b->release();
  // Sharing: the same objects, one more reference each.
  Sprite2D* c = Sprite2D::create();
  c->initWithSprite2D(a);
  EXPECT_EQ(c->getAnimation("keys"), a->getAnimation("keys"));
  EXPECT_EQ(c->getAnimationCount(), a->getAnimationCount());
  c->initWithSprite2D(c);  // itself: nothing
  c->removeAllAnimations();
  EXPECT_EQ(c->getAnimationCount(), 0u);
  EXPECT_EQ(c->getTexture(), nullptr);
  EXPECT_TRUE(a->getAnimation("keys")->count() > 0);
}

TEST_F(Sprite2DTest, AsynchronousSheetsShowWhenTheyArrive) {
  Sprite2D* a = Sprite2D::create();
  Sprite2D* b = Sprite2D::create();
  a->retain();
  b->retain();
  EXPECT_NE(a->getRequestKey(), b->getRequestKey());
  ASSERT_TRUE(a->initWithAnimConfig(config_, true));
  ASSERT_TRUE(b->initWithAnimConfig(config_, true));
  // The animations are there at once with every configured slot; nothing shows yet.
  EXPECT_EQ(b->getAnimation("walk")->count(), 4);
  EXPECT_EQ(b->getAnimation("holes")->count(), 3);
  ASSERT_TRUE(b->setCurAnimation("walk"));
  ASSERT_TRUE(a->setCurAnimation("walk"));
  EXPECT_EQ(b->getTexture(), nullptr);
  // Destroying a cancels a's completion, not b's.
  a->release();
  endFrame();
  ASSERT_TRUE(pumpUntil([&] { return b->getTexture() != nullptr; }));
  EXPECT_EQ(shown(b), 0);
  // The frame the sheet lacks is known missing now and shows nothing.
  EXPECT_EQ(b->getAnimation("holes")->getFrameAtIndex(1)->getSpriteFrame(), nullptr);
  EXPECT_FALSE(b->getAnimation("holes")->getFrameAtIndex(1)->isPending());
  // A sheet loaded already: frames are found at once.
  Sprite2D* c = Sprite2D::create();
  ASSERT_TRUE(c->initWithAnimConfig(config_, true));
  EXPECT_TRUE(c->getAnimation("walk")->getFrameAtIndex(3)->getSpriteFrame());
  runFrames();
  b->release();
}

TEST_F(Sprite2DTest, AsynchronousSheetOfADestroyedSpriteStillReachesSharers) {
  Sprite2D* a = Sprite2D::create();
  a->retain();
  ASSERT_TRUE(a->initWithAnimConfig(config_, true));
  Sprite2D* b = makeSprite();  // loads nothing itself: shares a's animations
  b->removeAllAnimations();
  b->initWithSprite2D(a);
  a->release();
  endFrame();
  ASSERT_TRUE(pumpUntil([] {
    return engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("w3.png") != nullptr;
  }));
  // b finds the frames when it shows them.
  ASSERT_TRUE(b->playAnimation("walk", 0, 0, nullptr));
  EXPECT_EQ(shown(b), 0);
  play(b, 1);
  EXPECT_EQ(shown(b), 1);
}
