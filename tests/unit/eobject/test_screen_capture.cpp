// CScreenShot and CScissorNode from scripts, checked by pixels: a capture
// hands the callback the frame the script drew; scissor nodes clip and put
// back what was in force, also inside a page scroll layer's own clipping
// and around one.
#include <gtest/gtest.h>

#include "engine/textures/Texture2D.h"
#include "tests/unit/eobject/GLScriptFixture.h"

namespace testing_eobject {
namespace {

class CaptureScript : public GLScriptTest {
 protected:
  void SetUp() override {
    GLScriptTest::SetUp();
    // Blue below, red in the top 32 rows.
    run("back = CLayerColor(0, 0, 255, 255, 128, 128)\n"
        "top = CLayerColor(255, 0, 0, 255, 128, 32)\n"
        "top.SetPos(0, 96)\n"
        "for n in (back, top):\n"
        "    n.Entrust()\n"
        "    scene.AddChild(n)\n"
        "got = []\n"
        "class Keeper:\n"
        "    def OnShot(self, texture, *extra):\n"
        "        got.append((texture, extra))\n"
        "keeper = Keeper()\n");
  }
};

TEST_F(CaptureScript, CallbackGetsTheFrameAsAnUprightTexture) {
  run("shot = CScreenShot()\n"
      "shot.GetTextureWithCallFunc(CCallFunc(keeper.OnShot, 'a', 2))\n"
      "assert got == []\n");
  frame();
  run("assert len(got) == 1, got\n"
      "t, extra = got[0]\n"
      "assert type(t) is CTexture2D and extra == ('a', 2)\n"
      "assert t.GetContentSize() == (128.0, 128.0)\n"
      "assert t.GetPixel(5, 5) == (255, 0, 0, 255), t.GetPixel(5, 5)\n"  // first row: the top
      "assert t.GetPixel(5, 100) == (0, 0, 255, 255)\n");
  auto* t = objectOf<engine::Texture2D>("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getTextureType(), 7);
  frame();
  EXPECT_EQ(evalInt("len(got)"), 1);  // one call per request
}

TEST_F(CaptureScript, PlainCallablesNoneAndWrongKinds) {
  run("calls = []\n"
      "shot = CScreenShot()\n"
      "shot.GetTextureWithCallFunc(lambda t: calls.append(t.GetPixel(0, 127)))\n");
  frame();
  EXPECT_TRUE(evalTrue("calls == [(0, 0, 255, 255)]"));
  // None drops the callback waiting for this frame; the later one wins.
  run("shot.GetTextureWithCallFunc(lambda t: calls.append('first'))\n"
      "shot.GetTextureWithCallFunc(None)\n");
  frame();
  run("shot.GetTextureWithCallFunc(lambda t: calls.append('early'))\n"
      "shot.GetTextureWithCallFunc(lambda t: calls.append('late'))\n");
  frame();
  EXPECT_TRUE(evalTrue("calls == [(0, 0, 255, 255), 'late']"));
  EXPECT_EQ(runRaising("shot.GetTextureWithCallFunc(5)"), "TypeError");
  EXPECT_EQ(runRaising("shot.GetTextureWithCallFunc(CLayer())"), "TypeError");
}

TEST_F(CaptureScript, DeadTargetsErrorsAndTheImmediateTexture) {
  run("class Gone:\n"
      "    def OnShot(self, t):\n"
      "        got.append('gone')\n"
      "g = Gone()\n"
      "shot = CScreenShot()\n"
      "shot.GetTextureWithCallFunc(CCallFunc(g.OnShot))\n"
      "del g\n");
  frame();
  EXPECT_TRUE(evalTrue("got == []"));  // a bound method's object that died: no call
  run("def bad(t):\n"
      "    raise ValueError('in the capture')\n"
      "shot.GetTextureWithCallFunc(bad)\n");
  frame();
  EXPECT_NE(log().find("in the capture"), std::string::npos) << log();
  frame();  // the host goes on
  // GetTexture reads what the framebuffer holds now: the last frame here.
  run("now = shot.GetTexture()\n"
      "assert type(now) is CTexture2D and now.GetPixel(1, 1) == (255, 0, 0, 255)\n");
  EXPECT_EQ(objectOf<engine::Texture2D>("now")->getTextureType(), 7);
}

TEST_F(CaptureScript, ScissorNodesInsideAndAroundAPageScrollLayer) {
  // A scroll layer of one page at (16, 16) 96 x 96; inside its page a
  // scissor node reaching past the layer's box; around it all, a scissor
  // node cutting the layer's right part.
  run("outer = CScissorNode(80, 128)\n"
      "pager = CScrollLayer()\n"
      "page = CLayer()\n"
      "assert pager.InitWithLayers([page], 0)\n"
      "pager.SetScrollSize(96, 96)\n"
      "pager.SetPos(16, 16)\n"
      "pager.SetShowPagesIndicator(0)\n"
      "inner = CScissorNode(200, 40)\n"
      "inner.SetPos(-40, 8)\n"
      "green = CLayerColor(0, 255, 0, 255, 256, 256)\n"
      "green.SetPos(-128, -128)\n"
      "yellow = CLayerColor(255, 255, 0, 255, 256, 256)\n"
      "yellow.SetPos(-128, -128)\n"
      "for n in (outer, pager, page, inner, green, yellow):\n"
      "    n.Entrust()\n"
      "scene.AddChild(outer)\n"
      "outer.AddChild(pager)\n"
      "page.AddChild(inner)\n"
      "inner.AddChild(green)\n"
      "page.AddChild(yellow, 1)\n");  // after the inner node: the layer's box again
  engine::Image img = frame();
  // Inner: world y 24..64, x cut to the layer (16..) and the outer node (..80).
  EXPECT_EQ(px(img, 20, 30), (std::array<int, 4>{255, 255, 0, 255}));  // yellow over green
  run("yellow.SetVisible(0)\n");
  img = frame();
  EXPECT_EQ(px(img, 20, 30), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(px(img, 79, 63), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(px(img, 81, 30), (std::array<int, 4>{0, 0, 255, 255}));  // beyond the outer node
  EXPECT_EQ(px(img, 10, 30), (std::array<int, 4>{0, 0, 255, 255}));  // left of the layer
  EXPECT_EQ(px(img, 30, 70), (std::array<int, 4>{0, 0, 255, 255}));  // above the inner node
  EXPECT_EQ(px(img, 30, 20), (std::array<int, 4>{0, 0, 255, 255}));  // below it
  run("yellow.SetVisible(1)\n");
  img = frame();
  // Yellow fills the layer's box within the outer node: 16..80 x 16..112.
  EXPECT_EQ(px(img, 17, 17), (std::array<int, 4>{255, 255, 0, 255}));
  EXPECT_EQ(px(img, 79, 111), (std::array<int, 4>{255, 255, 0, 255}));
  EXPECT_EQ(px(img, 17, 113), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(img, 85, 50), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(img, 81, 100), (std::array<int, 4>{255, 0, 0, 255}));
}

}  // namespace
}  // namespace testing_eobject
