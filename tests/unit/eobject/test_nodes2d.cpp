// Draw nodes, progress timers, clipping nodes and render textures from
// scripts, checked by their pixels, and the inputs they refuse.
#include <gtest/gtest.h>

#include "engine/draw/DrawNode.h"
#include "src/script/wrap/Wrapper.h"
#include "tests/unit/eobject/GLScriptFixture.h"

namespace testing_eobject {
namespace {

class Nodes2D : public GLScriptTest {
 protected:
  template <class T>
  T* objectOf(const std::string& name) {
    PyObject* w = eval(name);
    engine::Ref* r = w ? reinterpret_cast<PY_RefBase*>(w)->object : nullptr;
    Py_XDECREF(w);
    return dynamic_cast<T*>(r);
  }
  static bool red(const std::array<int, 4>& p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
  static bool black(const std::array<int, 4>& p) { return p[0] < 30 && p[1] < 30 && p[2] < 30; }
};

TEST_F(Nodes2D, DrawNodeShapes) {
  run("d = CDrawNode()\nd.Entrust()\nscene.AddChild(d)\n"
      "d.DrawTriangle(0, 0, 40, 0, 0, 40, 255, 0, 0, 255)\n"
      "d.DrawDot(100, 100, 10, 0, 255, 0, 255)\n"
      "d.DrawPolygon([(60, 10), (90, 10), (90, 40), (60, 40)], 0, 0, 255, 255, 0, 0, 0, 0, 0)\n"
      "d.SetLineWidth(4)\n"
      "d.DrawLine(0, 80, 50, 80, 255, 255, 255, 255)\n"
      "d.DrawSegment(0, 120, 50, 120, 3, 255, 0, 255, 255)\n"
      "d.DrawQuadraticBezier(60, 60, 80, 90, 100, 60, 16, 255, 255, 0, 255)\n"
      "d.DrawCubicBezier(60, 50, 70, 55, 90, 55, 100, 50, 8, 255, 255, 0, 255)\n");
  engine::Image img = frame();
  EXPECT_TRUE(red(px(img, 5, 5)));
  EXPECT_TRUE(black(px(img, 35, 35)));  // beyond the hypotenuse
  EXPECT_EQ(px(img, 100, 100)[1], 255);
  EXPECT_EQ(px(img, 75, 25)[2], 255);
  EXPECT_EQ(px(img, 25, 80)[0], 255);
  EXPECT_EQ(px(img, 25, 84)[0] < 30, true);
  EXPECT_GT(px(img, 25, 120)[2], 200);
  EXPECT_TRUE(evalTrue("d.GetBlendFunc() == (1, 771)"));
  run("d.Clear()\n");
  EXPECT_TRUE(black(px(frame(), 5, 5)));
}

TEST_F(Nodes2D, DrawNodeRefusesBadInput) {
  run("d = CDrawNode()\n");
  for (const char* bad : {"d.DrawPolygon([1, 2, 3], 1, 1, 1, 1, 0, 0, 0, 0, 0)",
                          "d.DrawPolygon([(1, 2, 3)], 1, 1, 1, 1, 0, 0, 0, 0, 0)",
                          "d.DrawPolygon(((1, 2), ('a', 3)), 1, 1, 1, 1, 0, 0, 0, 0, 0)",
                          "d.DrawPolygon(5, 1, 1, 1, 1, 0, 0, 0, 0, 0)"}) {
    EXPECT_EQ(runRaising(bad), "TypeError") << bad;
  }
  EXPECT_EQ(runRaising("d.DrawPolygon([(0, 0)] * 70000, 1, 1, 1, 1, 0, 0, 0, 0, 0)"), "ValueError");
  run("d.DrawPolygon([], 1, 1, 1, 1, 0, 0, 0, 0, 0)\n"
      "d.DrawCubicBezier(0, 0, 1, 1, 2, 2, 3, 3, 0, 1, 1, 1, 1)\n"
      "d.DrawQuadraticBezier(0, 0, 1, 1, 2, 2, 4000000000, 1, 1, 1, 1)\n"
      "d.DrawDot(0, 0, float('nan'), 1, 1, 1, 1)\n"
      "d.DrawLine(0, 0, float('inf'), 0, 1, 1, 1, 1)\n");
  EXPECT_EQ(objectOf<engine::DrawNode>("d")->getTriangleCount(), 0u);
  EXPECT_NE(log().find("cubic Bezier of 0 segments refused"), std::string::npos);
  EXPECT_NE(log().find("quadratic Bezier of 4000000000 segments refused"), std::string::npos);
}

TEST_F(Nodes2D, ProgressShapes) {
  writePng("bar.png", 40, 40, {255, 0, 0, 255});
  run("radial = CProgressTimer()\nradial.InitWithFile(D + 'bar.png')\n"
      "radial.SetPos(30, 30)\nradial.SetPercentage(25)\nradial.Entrust()\nscene.AddChild(radial)\n"
      "bar = CProgressTimer()\nbar.InitWithSprite(CSprite.CreateWithFile(D + 'bar.png'))\n"
      "bar.SetType(1)\nbar.SetMidpoint(0, 0)\nbar.SetBarChangeRate(1, 0)\nbar.SetPercentage(50)\n"
      "bar.SetPos(90, 90)\nbar.Entrust()\nscene.AddChild(bar)\n");
  EXPECT_TRUE(evalTrue("radial.GetType() == 0 and radial.GetPercentage() == 25.0"));
  EXPECT_TRUE(evalTrue("bar.GetType() == 1 and bar.GetMidpoint() == (0.0, 0.0)"));
  EXPECT_TRUE(evalTrue("bar.GetBarChangeRate() == (1.0, 0.0) and type(bar.GetSprite()) is CSprite"));
  engine::Image img = frame();
  // Radial, a quarter from twelve o'clock clockwise: the top-right quadrant.
  EXPECT_TRUE(red(px(img, 40, 40)));
  EXPECT_TRUE(black(px(img, 20, 40)));
  EXPECT_TRUE(black(px(img, 20, 20)));
  EXPECT_TRUE(black(px(img, 40, 20)));
  // Bar from the left, half: the left half only, whole height.
  EXPECT_TRUE(red(px(img, 75, 75)));
  EXPECT_TRUE(red(px(img, 85, 105)));
  EXPECT_TRUE(black(px(img, 100, 90)));
  // Reversed radial: the top-left quadrant.
  run("radial.SetReverseProgress(1)\n");
  img = frame();
  EXPECT_TRUE(red(px(img, 20, 40)));
  EXPECT_TRUE(black(px(img, 40, 40)));
  EXPECT_EQ(evalInt("radial.IsReverseDirection()"), 1);
  run("radial.SetPercentage(150)\n");
  EXPECT_TRUE(evalTrue("radial.GetPercentage() == 100.0"));
  EXPECT_EQ(evalInt("CProgressTimer().InitWithFile(D + 'none.png')"), 0);
}

TEST_F(Nodes2D, ClippingAndInvertedClipping) {
  writePng("square.png", 20, 20, {255, 255, 255, 255});
  writePng("big.png", 100, 100, {255, 0, 0, 255});
  // A stencil sprite whose left half is transparent: only with an alpha
  // threshold does it clip to its right half.
  writePng("half.png", 20, 20, [](int x, int) -> std::array<uint8_t, 4> {
    return x < 10 ? std::array<uint8_t, 4>{0, 0, 0, 0} : std::array<uint8_t, 4>{255, 255, 255, 255};
  });
  run("clip = CClippingNode(128, 128)\nclip.Entrust()\nscene.AddChild(clip)\n"
      "stencil = CSprite.CreateWithFile(D + 'square.png')\nstencil.SetPos(64, 64)\n"
      "clip.SetStencil(stencil)\n"
      "content = CSprite.CreateWithFile(D + 'big.png')\ncontent.SetPos(64, 64)\n"
      "content.Entrust()\nclip.AddChild(content)\n");
  EXPECT_TRUE(evalTrue("clip.GetStencil() is stencil and clip.GetChildren()[0] is content"));
  engine::Image img = frame();
  EXPECT_TRUE(red(px(img, 64, 64)));
  EXPECT_TRUE(black(px(img, 30, 64)));
  run("clip.SetInverted(1)\n");
  img = frame();
  EXPECT_TRUE(black(px(img, 64, 64)));
  EXPECT_TRUE(red(px(img, 30, 64)));
  EXPECT_TRUE(black(px(img, 5, 5)));  // outside the content
  run("clip.SetInverted(0)\nclip.SetStencil(CSprite.CreateWithFile(D + 'half.png'))\n"
      "clip.GetStencil().SetPos(64, 64)\n");
  img = frame();
  EXPECT_TRUE(red(px(img, 58, 64)));  // no threshold: the whole square counts
  run("clip.SetAlphaThreshold(0.5)\n");
  img = frame();
  EXPECT_TRUE(black(px(img, 58, 64)));
  EXPECT_TRUE(red(px(img, 70, 64)));
  EXPECT_TRUE(evalTrue("clip.GetAlphaThreshold() == 0.5 and clip.IsInverted() == 0"));
}

TEST_F(Nodes2D, RenderTextureContentsSavedAndReadBack) {
  writePng("dot.png", 8, 8, {0, 255, 0, 255});
  run("rt = CRenderTexture(32, 16)\nrt.SetPos(64, 64)\nrt.Entrust()\nscene.AddChild(rt)\n"
      "s = CSprite.CreateWithFile(D + 'dot.png')\ns.SetPos(4, 12)\n"
      "rt.BeginWithClear(255, 0, 0, 255)\ns.Visit()\nrt.End()\n"
      "ok_png = rt.SaveToFile(D + 'out.png', 1)\nok_jpg = rt.SaveToFile(D + 'out.jpg', 0)\n");
  EXPECT_EQ(evalInt("ok_png"), 1);
  EXPECT_EQ(evalInt("ok_jpg"), 1);
  engine::Image saved;
  ASSERT_TRUE(saved.initWithFile((dir_ / "out.png").string()));
  ASSERT_EQ(saved.getWidth(), 32);
  ASSERT_EQ(saved.getHeight(), 16);
  auto at = [&](int x, int yFromTop) {
    const unsigned char* p = saved.getData() + (size_t(yFromTop) * 32 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // The dot sits at the top left (y 12 of 16 counted from the bottom).
  EXPECT_EQ(at(4, 4), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(20, 8), (std::array<int, 4>{255, 0, 0, 255}));
  engine::Image jpg;
  EXPECT_TRUE(jpg.initWithFile((dir_ / "out.jpg").string()));
  // And on screen, upright where the node stands.
  engine::Image img = frame();
  EXPECT_EQ(px(img, 52, 68)[1], 255);
  EXPECT_TRUE(red(px(img, 70, 60)));
  EXPECT_TRUE(evalTrue("rt.GetTexture().GetContentSize() == (32.0, 16.0)"));
  run("rt.Clear(0, 0, 255, 255)\n");
  EXPECT_EQ(px(frame(), 70, 60)[2], 255);
  EXPECT_EQ(evalInt("rt.SaveToFile(D + 'x.gif', 5)"), 0);
}

TEST_F(Nodes2D, RenderTextureSizesAreChecked) {
  for (const char* size : {"-1, 10", "10, float('nan')", "1e9, 10", "0, 0", "10, 5000"}) {
    run(std::string("r = CRenderTexture(") + size + ")\n");
    EXPECT_TRUE(evalTrue("r.GetID() == 0")) << size;
  }
  EXPECT_NE(log().find("RenderTexture: size"), std::string::npos);
  run("r = CRenderTexture(4.9, 3.2, 2, 0)\n");
  EXPECT_TRUE(evalTrue("r.GetContentSize() == (4.0, 3.0)"));
}

}  // namespace
}  // namespace testing_eobject
