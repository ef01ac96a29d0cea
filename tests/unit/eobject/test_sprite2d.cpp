// CSprite2D as game scripts use it, drawn headless: playback order, key-frame
// and end callbacks, looping, ping-pong and play-and-delete, frame index
// control, the Init forms (adding, replacing, sharing), background sheets,
// palettes recolouring what is drawn, and the faults the first version of
// this class had: an animation freed while it played, a palette mask a purge
// could delete, one sprite's destruction cancelling another's load, a frame
// interval that spun the update, a preload finishing into a freed cache, a
// palette manager destroyed under its wrapper.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/textures/TextureCache.h"
#include "src/sprite/PaletteManager.h"
#include "src/sprite/Sprite2D.h"
#include "src/sprite/Sprite2DCache.h"
#include "src/sprite/bind/Sprite2DScript.h"
#include "tests/unit/eobject/GLScriptFixture.h"

namespace testing_eobject {
namespace {

using rpgcore::Sprite2D;
using Rgb = std::array<int, 3>;

// Frame i of the sheet, 8 x 8 pixels of kColours[i] at x = 8 i.
constexpr Rgb kColours[5] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}};

class Sprite2DScript : public GLScriptTest {
 protected:
  void SetUp() override {
    GLScriptTest::SetUp();
    writePng("hero.png", 40, 8, [](int x, int) {
      const Rgb& c = kColours[x / 8];
      return std::array<uint8_t, 4>{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255};
    });
    std::string frames;
    for (int i = 0; i < 5; ++i)
      frames += "<key>f" + std::to_string(i) + "</key><dict><key>frame</key><string>{{" +
                std::to_string(8 * i) + ",0},{8,8}}</string></dict>";
    sheet_ = writeText("hero.plist",
                       "<plist><dict><key>frames</key><dict>" + frames +
                           "</dict><key>metadata</key><dict><key>format</key><integer>1</integer>"
                           "<key>textureFileName</key><string>hero.png</string></dict></dict>"
                           "</plist>");
    // At 60 frames a second, each director frame of the fixture is one slot.
    config_ = writeText("hero.xml", R"X(<Animations>
  <Plist path=")X" + sheet_ + R"X("/>
  <Anim name="walk" fps="60">
    <f id="f0" offset="(0,0)" repeat="1"/>
    <f id="f1" offset="(0,0)" repeat="1" iskey="1" tag="step"/>
    <f id="f2" offset="(0,0)" repeat="1"/>
    <f id="f3" offset="(0,0)" repeat="1" iskey="1" tag="land"/>
  </Anim>
  <Anim name="idle" fps="60"><f id="f4" offset="(0,0)" repeat="2"/></Anim>
  <Anim name="slow" fps="8"><f id="f0" offset="(0,0)" repeat="1"/><f id="f1" offset="(0,0)" repeat="1"/></Anim>
</Animations>)X");
    // Another character: a different walk of two slots.
    other_ = writeText("other.xml", R"X(<Animations>
  <Plist path=")X" + sheet_ + R"X("/>
  <Anim name="walk" fps="60"><f id="f4" offset="(0,0)" repeat="1"/><f id="f2" offset="(0,0)" repeat="1"/></Anim>
  <Anim name="run" fps="60"><f id="f3" offset="(0,0)" repeat="1"/></Anim>
</Animations>)X");
    run("CFG = D + 'hero.xml'\nOTHER = D + 'other.xml'\nSHEET = D + 'hero.plist'\n"
        "events = []\n"
        "class Hero:\n"
        "    def __init__(self, keep=None):\n"
        "        self.keep = keep\n"
        "        self.s = CSprite2D()\n"
        "        self.s.SetPos(64, 64)\n"
        "        self.s.SetScale(4, 4)\n"
        "    def OnKey(self, tag): events.append((tag, self.s.GetCurFrameIndex()))\n"
        "    def OnEnd(self):\n"
        "        events.append('end')\n"
        "        return self.keep\n");
  }
  void TearDown() override {
    run("events = None\nh = None\nh2 = None\n");
    rpgcore::Sprite2DCache::purgeSprite2DCache();
    rpgcore::PaletteManager::destroyInstance();
    GLScriptTest::TearDown();
  }
  // The colour drawn at the middle of the screen.
  Rgb centre() {
    auto p = px(frame(), 64, 64);
    return {p[0], p[1], p[2]};
  }
  // Indices the sprite shows after each of n frames.
  std::vector<int> indices(const std::string& sprite, int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
      frames(1);
      out.push_back(static_cast<int>(evalInt(sprite + ".GetCurFrameIndex()")));
    }
    return out;
  }
  Sprite2D* sprite(const std::string& name) { return objectOf<Sprite2D>(name); }

  std::string sheet_, config_, other_;
};

TEST_F(Sprite2DScript, PlaysInOrderWithKeyFramesThenEnds) {
  run("h = Hero()\nscene.AddChild(h.s)\n"
      "assert h.s.InitWithAnimConfig(CFG) == 1\n"
      "assert h.s.FindAnimation('walk') == 1 and h.s.FindAnimation('jump') == 0\n"
      "h.s.SetKeyFrameCallback(h.OnKey)\n"
      "h.s.PlayAnimation('walk', 2, 0, h.OnEnd)\n");
  EXPECT_EQ(evalInt("h.s.GetCurAnimFrameAmount()"), 4);
  // What is drawn follows the slots: f1, f2, f3, f0, ...
  const Rgb drawn[4] = {kColours[1], kColours[2], kColours[3], kColours[0]};
  for (const Rgb& want : drawn) EXPECT_EQ(centre(), want);
  // The last step ends the second loop: the index reads as the start again.
  EXPECT_EQ(indices("h.s", 4), (std::vector<int>{1, 2, 3, 0}));
  // Two loops: 0 1 2 3 0 1 2 3, then the end callback once; key frames on
  // every pass, each seeing its own slot.
  EXPECT_TRUE(evalTrue("events == [('step', 1), ('land', 3), ('step', 1), ('land', 3), 'end']"))
      << evalInt("len(events)");
  EXPECT_FALSE(sprite("h.s")->isPlaying());
  EXPECT_TRUE(evalTrue("h.s.GetParent() is not None"));
  frames(5);
  EXPECT_EQ(evalInt("len(events)"), 5);
}

TEST_F(Sprite2DScript, LoopsForeverPingPongsAndStartsWhereAsked) {
  run("h = Hero()\nscene.AddChild(h.s)\nh.s.InitWithAnimConfig(CFG)\n");
  struct Case {
    const char* start;
    std::vector<int> shown;  // after each frame
  };
  const Case cases[] = {
      // loops 0: forever.
      {"h.s.PlayAnimation('walk', 0, 0, None)", {1, 2, 3, 0, 1, 2, 3, 0, 1, 2}},
      // first inside the animation, then outside it (start).
      {"h.s.PlayAnimation('walk', 0, 2, None)", {3, 0, 1}},
      {"h.s.PlayAnimation('walk', 0, 9, None)", {1, 2, 3}},
      // ping-pong: each turn takes one step, so the ends stay two frames.
      {"h.s.StartAnimation(0, 3, 0, 0, None, 1.0, 1, 0)", {1, 2, 3, 3, 2, 1, 0, 0, 1, 2}},
      // slots 1..2 only, end past the last slot clamps to it.
      {"h.s.StartAnimation(1, 2, 0, -1, None, 1.0, 0, 0)", {2, 1, 2, 1}},
      {"h.s.StartAnimation(2, 99, 0, -1, None, 1.0, 0, 0)", {3, 2, 3}},
      // half speed: one slot every other frame.
      {"h.s.StartAnimation(0, -1, 0, 0, None, 0.5, 0, 0)", {0, 1, 1, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    run(std::string(c.start) + "\n");
    EXPECT_EQ(indices("h.s", static_cast<int>(c.shown.size())), c.shown) << c.start;
    EXPECT_TRUE(sprite("h.s")->isPlaying()) << c.start;
  }
  // A loop limit ends a ping-pong too, with the callback.
  run("h.s.StartAnimation(0, 3, 2, 0, h.OnEnd, 1.0, 1, 0)\n");
  frames(12);
  EXPECT_TRUE(evalTrue("events == ['end']"));
  EXPECT_FALSE(sprite("h.s")->isPlaying());
  // Stopping keeps the frame; frame index control clamps to the run.
  run("h.s.StartAnimation(1, 2, 0, 1, None, 1.0, 0, 0)\nh.s.StopAnimation()\n");
  EXPECT_EQ(indices("h.s", 3), (std::vector<int>{1, 1, 1}));
  const std::pair<int, int> clamps[] = {{0, 1}, {2, 2}, {7, 2}, {-5, 1}};
  for (auto [asked, got] : clamps) {
    run("h.s.SetFrameIndex(" + std::to_string(asked) + ")\n");
    EXPECT_EQ(evalInt("h.s.GetCurFrameIndex()"), got) << asked;
  }
  run("h.s.SetFrameIndex(2)\n");
  EXPECT_EQ(centre(), kColours[2]);
}

TEST_F(Sprite2DScript, PlayAndDeleteLeavesTheParentUnlessTheCallbackSaysNo) {
  struct Case {
    const char* keep;  // what OnEnd answers
    bool leaves;
  };
  const Case cases[] = {{"None", true},   {"True", true}, {"1", true},
                        {"False", false}, {"0", false},   {"'no'", true}};  // no number: as yes
  for (const Case& c : cases) {
    run(std::string("events.clear()\nh = Hero(") + c.keep +
        ")\nscene.AddChild(h.s)\n"
        "h.s.InitWithAnimConfig(CFG)\n"
        "h.s.PlayAnimationAndDelItself('idle', 1, 0, h.OnEnd)\n");
    frames(4);
    EXPECT_TRUE(evalTrue("events == ['end']")) << c.keep;
    EXPECT_EQ(evalTrue("h.s.GetParent() is None"), c.leaves) << c.keep;
    run("if h.s.GetParent(): scene.RemoveChild(h.s, 1)\n");
  }
  // Without a callback, and with one whose instance is gone, it leaves.
  run("h = Hero()\nscene.AddChild(h.s)\nh.s.InitWithAnimConfig(CFG)\n"
      "h.s.PlayAnimationAndDelItself('walk', 1, 0, None)\n");
  frames(5);
  EXPECT_TRUE(evalTrue("h.s.GetParent() is None"));
  run("events.clear()\nh = Hero(False)\ns = h.s\nscene.AddChild(s)\ns.InitWithAnimConfig(CFG)\n"
      "s.PlayAnimationAndDelItself('walk', 1, 0, h.OnEnd)\nh = None\n");
  frames(5);
  EXPECT_TRUE(evalTrue("events == [] and s.GetParent() is None"));
  run("s = None\n");
  // A name the sprite lacks plays nothing and calls nothing.
  run("h = Hero()\nscene.AddChild(h.s)\nh.s.InitWithAnimConfig(CFG)\n"
      "h.s.PlayAnimationAndDelItself('jump', 1, 0, h.OnEnd)\n");
  frames(3);
  EXPECT_TRUE(evalTrue("events == [] and h.s.GetParent() is not None"));
  EXPECT_NE(log().find("Sprite2D: setCurAnimation Animation(jump) hasnot exist!"),
            std::string::npos);
}

TEST_F(Sprite2DScript, CallbacksThatRaiseAreReportedAndPlaybackGoesOn) {
  run("h = Hero()\nscene.AddChild(h.s)\nh.s.InitWithAnimConfig(CFG)\n"
      "def bad(tag): raise ValueError('key ' + tag)\n"
      "def badEnd(): raise KeyError('end')\n"
      "h.s.SetKeyFrameCallback(bad)\n"
      "h.s.PlayAnimationAndDelItself('walk', 2, 0, badEnd)\n");
  EXPECT_EQ(indices("h.s", 4), (std::vector<int>{1, 2, 3, 0}));
  frames(4);
  const std::string text = log();
  EXPECT_NE(text.find("<class 'ValueError'>: key step"), std::string::npos) << text;
  EXPECT_NE(text.find("<class 'KeyError'>: 'end'"), std::string::npos) << text;
  // The raise counts as yes: the sprite left.
  EXPECT_TRUE(evalTrue("h.s.GetParent() is None"));
  // Callbacks may replace themselves and drop everything from inside.
  run("h = Hero()\nscene.AddChild(h.s)\nh.s.InitWithAnimConfig(CFG)\n"
      "def drop(tag):\n"
      "    events.append(tag)\n"
      "    h.s.SetKeyFrameCallback(None)\n"
      "    h.s.InitWithAnimConfig(OTHER, -1, 1)\n"
      "h.s.SetKeyFrameCallback(drop)\n"
      "h.s.PlayAnimation('walk', 0, 0, None)\n");
  frames(6);
  EXPECT_TRUE(evalTrue("events == ['step']"));
  EXPECT_FALSE(sprite("h.s")->isPlaying());
  EXPECT_EQ(evalInt("h.s.FindAnimation('run')"), 1);
  EXPECT_EQ(evalInt("h.s.FindAnimation('idle')"), 0);
}

TEST_F(Sprite2DScript, InitFormsAddReplaceAndShare) {
  run("h = Hero()\nscene.AddChild(h.s)\n");
  struct Case {
    const char* call;
    long result;
    std::vector<const char*> has, lacks;
  };
  const Case cases[] = {
      {"h.s.InitWithAnimConfig(CFG)", 1, {"walk", "idle", "slow"}, {"run"}},
      // Adding keeps the sprite's own walk (four slots).
      {"h.s.AddFramesWithAnimConfig(OTHER)", 1, {"walk", "idle", "run"}, {}},
      {"h.s.InitWithPlistFile('sheet', SHEET)", 1, {"sheet", "walk"}, {}},
      {"h.s.InitWithPlistFile('none', D + 'missing.plist')", 0, {"sheet"}, {"none"}},
      {"h.s.InitWithAnimConfig(D + 'missing.xml')", 0, {"walk"}, {}},
      {"h.s.InitWithGif('gif', D + 'missing.gif')", 0, {"walk"}, {"gif"}},
      // Replacing drops what was there first.
      {"h.s.InitWithPlistFile('only', SHEET, -1, 1)", 1, {"only"}, {"walk", "sheet", "run"}},
      {"h.s.InitWithAnimConfig(OTHER, -1, 1)", 1, {"walk", "run"}, {"only", "idle"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evalInt(c.call), c.result) << c.call;
    for (const char* name : c.has)
      EXPECT_EQ(evalInt(std::string("h.s.FindAnimation('") + name + "')"), 1) << c.call << name;
    for (const char* name : c.lacks)
      EXPECT_EQ(evalInt(std::string("h.s.FindAnimation('") + name + "')"), 0) << c.call << name;
  }
  EXPECT_NE(log().find("Sprite2D xml->0"), std::string::npos);
  // A sheet's frames in byte order of their names.
  run("h.s.InitWithPlistFile('sheet', SHEET)\nassert h.s.SetCurAnimation('sheet') == 1\n");
  EXPECT_EQ(evalInt("h.s.GetCurAnimFrameAmount()"), 5);
  EXPECT_EQ(centre(), kColours[0]);
  run("h.s.SetFrameIndex(4)\n");
  EXPECT_EQ(centre(), kColours[4]);
  EXPECT_EQ(evalInt("h.s.SetCurAnimation('nothing')"), 0);

  // Sharing: the other sprite's animations under the same names, the same
  // objects; replacing first drops the sprite's own.
  run("h2 = Hero()\nh2.s.InitWithAnimConfig(CFG)\n"
      "h.s.InitWithSprite2D(h2.s)\n");
  EXPECT_EQ(sprite("h.s")->getAnimation("walk"), sprite("h2.s")->getAnimation("walk"));
  EXPECT_EQ(evalInt("h.s.FindAnimation('sheet')"), 1);
  run("h.s.InitWithSprite2D(h2.s, 1)\n");
  EXPECT_EQ(evalInt("h.s.FindAnimation('sheet')"), 0);
  EXPECT_EQ(evalInt("h.s.FindAnimation('idle')"), 1);
  run("h.s.InitWithSprite2D(None)\nh.s.InitWithSprite2D(h.s, 1)\n");  // nothing happens
  EXPECT_EQ(evalInt("h.s.FindAnimation('idle')"), 1);
  EXPECT_EQ(runRaising("h.s.InitWithSprite2D(scene)"), "TypeError");
  run("h.s.InitWithSprite2D(None, 1)\n");  // None drops nothing either
  EXPECT_EQ(evalInt("h.s.FindAnimation('idle')"), 1);
  // The map's flying flag.
  run("h.s.SetIsFlying(1)\n");
  EXPECT_TRUE(sprite("h.s")->isFlying());
}

// Re-initialising a sprite while it plays: the animation it plays stays
// valid (the sprite holds it) and playback goes on through it.
TEST_F(Sprite2DScript, ReinitialisingWhilePlayingKeepsThePlayingAnimation) {
  run("h = Hero()\nscene.AddChild(h.s)\nh.s.InitWithAnimConfig(CFG)\n"
      "h2 = Hero()\nh2.s.InitWithAnimConfig(OTHER)\n"
      "h.s.PlayAnimation('walk', 0, 0, None)\n");
  frames(1);
  rpgcore::Sprite2DAnimation* playing = sprite("h.s")->getCurAnimation();
  // Overwrites walk with h2's; drop h2 so only h holds its old walk.
  run("h.s.InitWithSprite2D(h2.s)\nh2.s.Destroy()\nh2 = None\n");
  EXPECT_NE(sprite("h.s")->getAnimation("walk"), playing);
  EXPECT_EQ(indices("h.s", 4), (std::vector<int>{2, 3, 0, 1}));
  EXPECT_EQ(sprite("h.s")->getCurAnimation(), playing);
  EXPECT_EQ(centre(), kColours[2]);
  // Playing the name again takes the new walk.
  run("h.s.PlayAnimation('walk', 0, 0, None)\n");
  EXPECT_EQ(evalInt("h.s.GetCurAnimFrameAmount()"), 2);
  EXPECT_EQ(centre(), kColours[2]);  // slot 1 of the other walk
}

// A zero, negative or NaN frame interval plays nothing and returns at once.
TEST_F(Sprite2DScript, NoPositiveFrameRatePlaysNothing) {
  run("h = "
      "Hero()\nscene.AddChild(h.s)\nh.s.InitWithAnimConfig(CFG)\nh.s.SetCurAnimation('walk')\n");
  for (const char* speed : {"0.0", "-1.0", "float('nan')", "-float('inf')"}) {
    run(std::string("h.s.StartAnimation(0, -1, 0, 1, None, ") + speed + ", 0, 0)\n");
    EXPECT_EQ(indices("h.s", 3), (std::vector<int>{1, 1, 1})) << speed;
    EXPECT_EQ(centre(), kColours[1]) << speed;
  }
  // A huge speed is capped at 60 changes a second: one slot a frame.
  run("h.s.StartAnimation(0, -1, 0, 0, None, 1e30, 0, 0)\n");
  EXPECT_EQ(indices("h.s", 3), (std::vector<int>{1, 2, 3}));
}

// Each sprite loads in the background under its own key: destroying one
// leaves the other's load alone.
TEST_F(Sprite2DScript, DestroyingOneSpriteKeepsTheOthersPendingLoad) {
  run("h = Hero()\nh2 = Hero()\nscene.AddChild(h2.s)\n"
      "assert h.s.InitWithAnimConfigAsync(CFG) == 1\n"
      "assert h2.s.AddFramesWithAnimConfigAsync(CFG) == 1\n"
      "h2.s.PlayAnimation('walk', 0, 0, None)\n");
  EXPECT_NE(sprite("h.s")->getRequestKey(), sprite("h2.s")->getRequestKey());
  run("h.s.Destroy()\n");
  Sprite2D* s = sprite("h2.s");
  for (int i = 0; i < 300 && !s->getTexture(); ++i) frames(1);
  ASSERT_NE(s->getTexture(), nullptr);
  frames(1);
  const int shown = static_cast<int>(evalInt("h2.s.GetCurFrameIndex()"));
  frames(1);
  EXPECT_EQ(centre(), kColours[(shown + 2) % 4]);
}

// A preload whose cache was purged before its sheet came in calls nothing
// and touches nothing.
TEST_F(Sprite2DScript, PreloadFinishingAfterAPurge) {
  run("def loaded(v): events.append(v)\n");
  PyObject* cb = eval("loaded");
  rpgcore::PreloadSpriteAnimConfigAsync(config_, cb, 7);
  rpgcore::Sprite2DCache::purgeSprite2DCache();
  rpgcore::PreloadSpriteAnimConfigAsync(other_, cb, 8);
  rpgcore::ClearAllSpriteAnimConfig();
  Py_DECREF(cb);
  for (int i = 0; i < 300 && engine::TextureCache::getInstance()->getPendingAsyncCount(); ++i)
    frames(1);
  frames(3);
  EXPECT_TRUE(evalTrue("events == []"));
  // The cache works on: a new preload is answered.
  cb = eval("loaded");
  rpgcore::PreloadSpriteAnimConfigAsync(config_, cb, 9);
  Py_DECREF(cb);
  for (int i = 0; i < 300 && !evalTrue("events"); ++i) frames(1);
  EXPECT_TRUE(evalTrue("events == [9]"));
}

// Scripts preload through module ESys: the callback hears the caller's value
// once the sheet is in, at once for a cached name and for a name that fails;
// after a clear the next preload reads the file again; wrong arguments raise.
TEST_F(Sprite2DScript, ScriptsPreloadThroughESys) {
  run("import ESys\n"
      "def loaded(v): events.append(v)\n"
      "class Loader:\n"
      "    def Done(self, v): events.append(('method', v))\n"
      "loader = Loader()\n"
      "ESys.PreloadSpriteAnimConfigAsync(CFG, loader.Done, 1)\n"
      "ESys.PreloadSpriteAnimConfigAsync(CFG.encode(), loaded, 2)\n");
  for (int i = 0; i < 300 && !evalTrue("len(events) == 2"); ++i) frames(1);
  EXPECT_TRUE(evalTrue("sorted(events, key=repr) == [('method', 1), 2]"));
  run("events[:] = []\n"
      "ESys.PreloadSpriteAnimConfigAsync(CFG, loaded, 3)\n"
      "ESys.PreloadSpriteAnimConfigAsync(D + 'missing.xml', loaded, 4)\n");
  EXPECT_TRUE(evalTrue("events == [3, 4]"));
  run("events[:] = []\n"
      "ESys.ClearAllSpriteAnimConfig()\n"
      "ESys.PreloadSpriteAnimConfigAsync(OTHER, loaded, 5)\n");
  for (int i = 0; i < 300 && !evalTrue("events"); ++i) frames(1);
  EXPECT_TRUE(evalTrue("events == [5]"));
  const char* wrong[] = {"ESys.PreloadSpriteAnimConfigAsync(CFG, loaded)",
                         "ESys.PreloadSpriteAnimConfigAsync(3, loaded, 1)",
                         "ESys.PreloadSpriteAnimConfigAsync(CFG, loaded, 'x')",
                         "ESys.ClearAllSpriteAnimConfig(1)"};
  for (const char* call : wrong) {
    run(std::string("try:\n    ") + call +
        "\n    refused = False\nexcept TypeError:\n    refused = True\n");
    EXPECT_TRUE(evalTrue("refused")) << call;
  }
}

class Sprite2DPalette : public Sprite2DScript {
 protected:
  void SetUp() override {
    Sprite2DScript::SetUp();
    // The mask: the left half of every frame region 1, the right half untouched.
    writePng("hero_mask.png", 40, 8, [](int x, int) {
      return std::array<uint8_t, 4>{uint8_t(x % 8 < 4 ? 0 : 255), 0, 0, 255};
    });
    palette_ = writeText("hero.pal",
                         "<palette><region1>"
                         "<c id=\"1\" value=\"0,1,0, 1,0,0, 0,0,1\"/>"
                         "<c id=\"2\" value=\"0.5,0,0, 0,0.5,0, 0,0,0.5\"/>"
                         "</region1><sprites><s name=\"hero\" texture=\"" +
                             (dir_ / "hero_mask.png").string() + "\"/></sprites></palette>");
    run("PAL = D + 'hero.pal'\nh = Hero()\nscene.AddChild(h.s)\nh.s.InitWithAnimConfig(CFG)\n"
        "h.s.SetCurAnimation('walk')\n");
  }
  // Left and right half of the sprite on screen.
  std::pair<Rgb, Rgb> halves() {
    engine::Image img = frame();
    auto l = px(img, 56, 64), r = px(img, 72, 64);
    return {{l[0], l[1], l[2]}, {r[0], r[1], r[2]}};
  }
  std::string palette_;
};

TEST_F(Sprite2DPalette, SetPaletteRecoloursTheMaskedRegion) {
  const Rgb red = kColours[0];
  struct Case {
    const char* call;
    long result;
    Rgb left;
  };
  const Case cases[] = {
      {"h.s.SetPalette((1,), PAL, 'hero')", 1, {0, 200, 0}},  // red and green swapped
      {"h.s.SetPalette([2, 0], PAL, 'hero')", 1, {100, 0, 0}},
      {"h.s.SetPalette((1, 0, 0), PAL, 'hero')", 1, {0, 200, 0}},
      // Other lengths and kinds change nothing.
      {"h.s.SetPalette((), PAL, 'hero')", 0, {0, 200, 0}},
      {"h.s.SetPalette((1, 1, 1, 1), PAL, 'hero')", 0, {0, 200, 0}},
      {"h.s.SetPalette(1, PAL, 'hero')", 0, {0, 200, 0}},
      // All ids below 1 clear it.
      {"h.s.SetPalette((0,), PAL, 'hero')", 1, red},
      // A sprite name or file the palette lacks: refused, cleared.
      {"h.s.SetPalette((1,), PAL, 'villain')", 0, red},
      {"h.s.SetPalette((1,), D + 'none.pal', 'hero')", 0, red},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(evalInt(c.call), c.result) << c.call;
    auto [left, right] = halves();
    EXPECT_EQ(left, c.left) << c.call;
    EXPECT_EQ(right, red) << c.call;
  }
  EXPECT_EQ(runRaising("h.s.SetPalette(('a',), PAL, 'hero')"), "TypeError");

  // A preview of explicit matrices; None regions stay as they are.
  run("h.s.TestPalette(PAL, 'hero', (0,0,1, 0,1,0, 1,0,0))\n");
  EXPECT_EQ(halves().first, (Rgb{0, 0, 200}));
  run("h.s.TestPalette(PAL, 'hero', [1,0,0, 0,1,0, 0,0,1], None, None)\n");
  EXPECT_EQ(halves().first, red);
  EXPECT_EQ(runRaising("h.s.TestPalette(PAL, 'hero', (1, 2))"), "TypeError");
  EXPECT_EQ(runRaising("h.s.TestPalette(PAL, 'hero', None, 'x')"), "TypeError");
  run("h.s.ClearPalette()\n");
  EXPECT_FALSE(sprite("h.s")->isPaletteActive());
  EXPECT_EQ(halves().first, red);

  // The palette follows the frames as they play.
  run("h.s.SetPalette((1,), PAL, 'hero')\nh.s.PlayAnimation('walk', 0, 0, None)\n");
  EXPECT_EQ(halves().first, (Rgb{200, 0, 0}));  // frame 1 green, swapped to red
}

// The mask is a texture the sprite holds: a purge of unused Sprite2D
// textures (type 9, bit 0x200) at the end of a frame keeps it drawing.
TEST_F(Sprite2DPalette, MaskSurvivesAPurgeOfSprite2DTextures) {
  ASSERT_EQ(evalInt("h.s.SetPalette((1,), PAL, 'hero')"), 1);
  run("CTextureCache.GetInstance().RemoveUnusedTextureBit(0x200)\n");
  frames(2);
  ASSERT_NE(sprite("h.s")->getPaletteMask(), nullptr);
  EXPECT_NE(sprite("h.s")->getPaletteMask()->getName(), 0u);
  EXPECT_EQ(halves().first, (Rgb{0, 200, 0}));
}

// Destroy lets the manager go and unlinks its wrapper: later calls through
// it warn and answer None; the sprites keep their palettes.
TEST_F(Sprite2DPalette, DestroyedManagerWarnsThroughItsWrapper) {
  run("m = CPaletteManager.GetInstance()\n"
      "assert m.LoadPalette(PAL) == 1 and m.GetColorCount(PAL) == 2\n"
      "assert h.s.SetPalette((1,), PAL, 'hero') == 1\n"
      "CPaletteManager.Destroy()\n");
  EXPECT_TRUE(evalTrue("m.LoadPalette(PAL) is None"));
  EXPECT_TRUE(evalTrue("m.GetColorCount(PAL) is None"));
  EXPECT_NE(log().find("Warning: PaletteManager LoadPalette failed("), std::string::npos);
  EXPECT_EQ(halves().first, (Rgb{0, 200, 0}));
  // A new manager comes with the next use.
  EXPECT_TRUE(evalTrue("CPaletteManager.GetInstance().GetColorCount(PAL) == 2"));
  run("m = None\n");
}

}  // namespace
}  // namespace testing_eobject
