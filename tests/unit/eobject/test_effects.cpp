// The colour effects, the progress actions and the grid actions as scripts
// use them: the shader sprite's creators and its keyword methods drawing
// what they say, progress timers moved by actions, and node grids bent by
// actions, with the sizes scripts may not give them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/draw/ProgressTimer.h"
#include "engine/grid/NodeGrid.h"
#include "engine/sprite/ShaderSprite.h"
#include "tests/unit/eobject/GLScriptFixture.h"

namespace testing_eobject {
namespace {

class Effects : public GLScriptTest {
 protected:
  // n frames of a quarter second (the first frame of an action shows its start).
  void step(int n) {
    auto* d = engine::Director::getInstance();
    d->setFixedDeltaTime(0.25f);
    for (int i = 0; i < n; ++i) d->mainLoop();
  }
  static bool near(const std::array<int, 4>& p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
  }
  engine::Grid3D* gridOf(const std::string& name) {
    auto* g = objectOf<engine::NodeGrid>(name);
    return g ? dynamic_cast<engine::Grid3D*>(g->getGrid()) : nullptr;
  }
};

TEST_F(Effects, ShaderSpriteEffectsFromScriptsWithTheirKeywords) {
  writePng("brown.png", 16, 16, {100, 50, 20, 255});
  run("s = CShaderSprite.CreateWithFile(D + 'brown.png')\ns.SetPos(64, 64)\ns.SetScale(8, 8)\n"
      "scene.AddChild(s)\n");
  auto* sprite = objectOf<engine::ShaderSprite>("s");
  ASSERT_NE(sprite, nullptr);
  EXPECT_TRUE(evalTrue("type(s) is CShaderSprite"));
  EXPECT_TRUE(near(px(frame(), 64, 64), 100, 50, 20));
  struct Call {
    const char* call;
    int mode;
    int r, g, b;
  };
  const Call calls[] = {
      {"s.SetLight(12)", 2, 150, 75, 30},
      {"s.SetLight(8)", 0, 100, 50, 20},
      {"s.SetGrey(1)", 1, 58, 58, 58},  // 0.2126 * 100 + 0.7152 * 50 + 0.0722 * 20
      {"s.SetHSL(1, 0, 0, 0)", 3, 100, 50, 20},
      {"s.SetHSL(1, hue=180)", 3, 20, 70, 100},
      {"s.SetHSL(1, saturation=-100)", 3, 60, 60, 60},
      {"s.SetHSL(1, 0, bright=-50)", 3, 50, 25, 10},
      {"s.SetHSL(0)", 0, 100, 50, 20},
      {"s.SetBlur(1, blurRadius=2.5)", 4, 100, 50, 20},  // one colour: blurred, the same
      {"s.SetBlur(0)", 0, 100, 50, 20},
  };
  for (const Call& c : calls) {
    run(std::string(c.call) + "\n");
    EXPECT_EQ(sprite->getMode(), c.mode) << c.call;
    EXPECT_TRUE(near(px(frame(), 64, 64), c.r, c.g, c.b)) << c.call;
  }
  run("s.SetBlur(1, blurRadius=2.5)\n");
  EXPECT_FLOAT_EQ(sprite->getBlurRadius(), 2.5f);
  run("s.SetBlur(1)\n");
  EXPECT_FLOAT_EQ(sprite->getBlurRadius(), 0);
  run("s.SetHSL(1, 90, bright=20)\n");
  EXPECT_NEAR(sprite->getHSL().x, 0.25f, 1e-6);
  EXPECT_NEAR(sprite->getHSL().y, 0, 1e-6);
  EXPECT_NEAR(sprite->getHSL().z, 0.2f, 1e-6);
  EXPECT_EQ(evalInt("s.IsGrey()"), 0);
  run("s.SetGrey(1)\n");
  EXPECT_EQ(evalInt("s.IsGrey()"), 1);
  // The first argument is positional only; other names are refused.
  EXPECT_EQ(runRaising("s.SetHSL(enable=1)"), "TypeError");
  EXPECT_EQ(runRaising("s.SetBlur(1, radius=2)"), "TypeError");
  EXPECT_EQ(runRaising("s.SetHSL(1, 2, hue=3)"), "TypeError");
  // Its sprite methods come after its own.
  EXPECT_TRUE(evalTrue("s.GetTexture() is not None and s.IsFlippedX() == 0"));
}

TEST_F(Effects, ShaderSpriteCreators) {
  writePng("pic.png", 16, 8, {0, 200, 0, 255});
  run("t = CTextureCache.GetInstance().AddImage(D + 'pic.png')\n");
  EXPECT_TRUE(evalTrue("type(CShaderSprite.CreateWithTexture(t)) is CShaderSprite"));
  EXPECT_TRUE(
      evalTrue("CShaderSprite.CreateWithTexture(t, 0, 0, 0, 4, 4).GetContentSize() == "
               "(4.0, 4.0)"));
  EXPECT_TRUE(
      evalTrue("CShaderSprite.CreateWithFile(D + 'pic.png', -1, 0, 0, 8, 8)"
               ".GetTextureRect() == (0.0, 0.0, 8.0, 8.0)"));
  EXPECT_TRUE(evalTrue("CShaderSprite.CreateWithFile(D + 'none.png') is None"));
  EXPECT_EQ(runRaising("CShaderSprite.CreateWithTexture(None)"), "TypeError");
  EXPECT_EQ(runRaising("CShaderSprite.CreateWithSpriteFrame(None)"), "TypeError");
  run("f = CSpriteFrame(t, 0, 0, 8, 8)\nfs = CShaderSprite.CreateWithSpriteFrame(f)\n");
  EXPECT_TRUE(evalTrue("type(fs) is CShaderSprite and fs.GetContentSize() == (8.0, 8.0)"));
  // Made empty, then initialised through the sprite's methods.
  run("e = CShaderSprite()\nok = e.InitWithFile(D + 'pic.png')\n");
  EXPECT_EQ(evalInt("ok"), 1);
  EXPECT_NE(objectOf<engine::ShaderSprite>("e"), nullptr);
  // The script owns what the creators made: dropping it takes it out of the scene.
  run("c = CShaderSprite.CreateWithTexture(t)\nscene.AddChild(c)\nn = scene.GetChildrenCount()\n"
      "del c\n");
  EXPECT_EQ(evalInt("scene.GetChildrenCount()"), evalInt("n") - 1);
}

TEST_F(Effects, ProgressActionsMoveATimersPercentage) {
  writePng("bar.png", 16, 16, {255, 255, 255, 255});
  run("p = CProgressTimer()\np.InitWithFile(D + 'bar.png')\np.SetType(1)\nscene.AddChild(p)\n"
      "plain = CNode()\nscene.AddChild(plain)\n");
  step(1);
  struct Case {
    const char* action;
    float start;
    std::vector<std::pair<int, float>> at;  // quarter seconds after the start, percentage
  };
  const Case cases[] = {
      {"CProgressTo(1, 60)", 0, {{2, 30}, {4, 60}, {6, 60}}},
      {"CProgressTo(1, 100)", 60, {{2, 80}, {4, 100}}},
      {"CProgressTo(1, 50)", 100, {{2, 25}}},  // a full timer starts from 0
      {"CProgressFromTo(1, 20, 80)", 0, {{0, 20}, {2, 50}, {4, 80}}},
      {"CProgressFromTo(1, 20, 80).Reverse()", 0, {{1, 65}, {4, 20}}},
      {"CProgressFromTo(1, 20, 80).Clone()", 0, {{2, 50}}},
      {"CProgressTo(1, 60).Clone()", 10, {{2, 35}}},
      {"CRepeat(CProgressTo(0.5, 100), 2)", 0, {{1, 50}, {3, 50}}},
      {"CEaseIn(CProgressFromTo(1, 0, 100), 2)", 0, {{2, 25}}},
  };
  for (const Case& c : cases) {
    run("p.StopAllActions()\np.SetPercentage(" + std::to_string(c.start) + ")\np.RunAction(" +
        c.action + ")\n");
    step(1);
    int at = 0;
    for (auto [quarters, want] : c.at) {
      step(quarters - at);
      at = quarters;
      PyObject* v = eval("p.GetPercentage()");
      EXPECT_NEAR(PyFloat_AsDouble(v), want, 1e-3) << c.action << " after " << quarters;
      Py_XDECREF(v);
    }
  }
  EXPECT_TRUE(evalTrue("CProgressTo(1, 2).Reverse() is None"));
  EXPECT_TRUE(evalTrue("type(CProgressFromTo(1, 2, 3).Reverse()) is CProgressFromTo"));
  // On a node that is no progress timer they do nothing.
  run("plain.RunAction(CProgressTo(0.5, 50))\nplain.RunAction(CProgressFromTo(0.5, 1, 50))\n");
  step(4);
  EXPECT_EQ(evalInt("plain.GetActionsCount()"), 0);
}

TEST_F(Effects, GridActionsBendTheNodeGridWhileTheyRun) {
  writePng("page.png", 32, 32, {255, 0, 0, 255});
  run("g = CNodeGrid()\ng.Entrust()\nscene.AddChild(g)\n"
      "s = CSprite.CreateWithFile(D + 'page.png')\ns.SetPos(64, 64)\ns.Entrust()\ng.AddChild(s)\n"
      "w = CWaves3D(1, 4, 4, 2, 10)\ng.RunAction(w)\n");
  step(1);
  engine::Grid3D* grid = gridOf("g");
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->isActive());
  EXPECT_EQ(grid->getGridSize().x, 4);
  EXPECT_EQ(grid->getGridSize().y, 4);
  EXPECT_FLOAT_EQ(static_cast<float>(PyFloat_AsDouble(eval("w.GetAmplitude()"))), 10);
  auto largestZ = [&] {
    float z = 0;
    for (int x = 0; x <= 4; ++x)
      for (int y = 0; y <= 4; ++y) z = std::max(z, std::fabs(grid->getVertex(x, y).z));
    return z;
  };
  step(1);
  float z = largestZ();
  EXPECT_GT(z, 1);
  EXPECT_LE(z, 10);
  run("w.SetAmplitude(4)\nw.SetAmplitudeRate(0.5)\n");
  EXPECT_TRUE(evalTrue("w.GetAmplitude() == 4.0 and w.GetAmplitudeRate() == 0.5"));
  step(1);
  EXPECT_LE(largestZ(), 2.0f + 1e-4f);
  frame();  // the content draws through the bent grid
  step(3);
  EXPECT_FALSE(grid->isActive());  // done: plain drawing again
  EXPECT_EQ(evalInt("g.GetActionsCount()"), 0);

  // A shake moves every vertex at most its range from its place.
  run("g.RunAction(CShaky3D(1, 4, 4, 5, 1))\n");
  step(2);
  grid = gridOf("g");
  ASSERT_NE(grid, nullptr);
  bool moved = false;
  for (int x = 0; x <= 4; ++x)
    for (int y = 0; y <= 4; ++y) {
      engine::Vec3 v = grid->getVertex(x, y), o = grid->getOriginalVertex(x, y);
      EXPECT_LE(std::fabs(v.x - o.x), 5);
      EXPECT_LE(std::fabs(v.y - o.y), 5);
      EXPECT_LE(std::fabs(v.z - o.z), 5);
      moved = moved || v.x != o.x || v.y != o.y;
    }
  EXPECT_TRUE(moved);
  step(4);

  // A page turn: nothing turned at the start, part of it half way, all of
  // it at the end.
  run("g.RunAction(CPageTurn3D(1, 8, 8))\n");
  step(1);
  grid = gridOf("g");
  ASSERT_NE(grid, nullptr);
  auto turned = [&] {
    int n = 0;
    for (int x = 0; x <= 8; ++x)
      for (int y = 0; y <= 8; ++y) n += grid->getVertex(x, y).z > 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(turned(), 0);
  step(2);
  EXPECT_GT(turned(), 0);
  EXPECT_LT(turned(), 81);
  step(2);
  EXPECT_EQ(turned(), 81);
  EXPECT_FALSE(grid->isActive());
}

TEST_F(Effects, GridActionsRefuseSizesAGridCannotHave) {
  for (const char* ctor :
       {"CWaves3D(1, 0, 4, 1, 1)", "CWaves3D(1, 4, -2, 1, 1)", "CWaves3D(1, float('nan'), 4, 1, 1)",
        "CShaky3D(1, 1e9, 1e9, 1, 0)", "CShaky3D(1, 300, 300, 1, 0)", "CPageTurn3D(1, 0.5, 8)",
        "CPageTurn3D(1, float('inf'), 2)"}) {
    run(std::string("a = ") + ctor + "\n");
    EXPECT_TRUE(evalTrue("a.GetID() == 0")) << ctor;
  }
  EXPECT_NE(log().find("a grid of 0 x 4 cells refused"), std::string::npos);
  // The largest grid there is, fractions truncated; no reverse, a clone of its kind.
  for (const char* ctor : {"CWaves3D(1, 256.9, 256, 1, 1)", "CShaky3D(1, 2, 3, -2147483648, 1)",
                           "CPageTurn3D(1, 8, 8)"}) {
    run(std::string("a = ") + ctor + "\n");
    EXPECT_TRUE(evalTrue("a.GetID() != 0 and a.Reverse() is None and type(a.Clone()) is type(a)"))
        << ctor;
  }
  // On a node that is no node grid they do nothing.
  run("n = CNode()\nscene.AddChild(n)\nn.RunAction(CWaves3D(0.5, 2, 2, 1, 1))\n");
  step(4);
  EXPECT_EQ(evalInt("n.GetActionsCount()"), 0);
}

}  // namespace
}  // namespace testing_eobject
