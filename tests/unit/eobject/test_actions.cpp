// The action classes as scripts use them: what every action does to a node
// at chosen times (and its clone the same), what its reverse undoes, the
// constructor formats and defaults, sequences and spawns from lists and from
// two actions, and the counts and durations scripts pass as floats.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/scene/Node.h"
#include "src/script/wrap/Wrapper.h"
#include "tests/unit/eobject/ScriptFixture.h"

namespace testing_eobject {
namespace {

// Frames of a quarter second: every sample time below is exact in binary.
constexpr float kStep = 0.25f;

struct Case;
struct Timed;

class Actions : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    run("scene = CScene()\nCDirector.GetInstance().RunWithScene(scene)\n"
        "def numbers(v):\n"
        "    return tuple(map(float, v)) if isinstance(v, tuple) else (float(v),)\n");
    step(1);
  }
  // n frames of kStep seconds.
  void step(int n) {
    auto* d = engine::Director::getInstance();
    d->setFixedDeltaTime(kStep);
    for (int i = 0; i < n; ++i) d->mainLoop();
  }
  // A fresh node `n` in the running scene, after `setup` ran.
  void freshNode(const std::string& setup) {
    run("n = CNode()\nscene.AddChild(n)\n" + setup + "\n");
  }
  // The numbers `expr` gives (a number or a tuple of them).
  std::vector<double> numbers(const std::string& expr) {
    std::vector<double> out;
    PyObject* r = eval("numbers(" + expr + ")");
    if (!r) return out;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(r); ++i)
      out.push_back(PyFloat_AsDouble(PyTuple_GET_ITEM(r, i)));
    Py_DECREF(r);
    return out;
  }
  void runCase(const Case& c, const std::string& action);
  void expectRuns(const std::vector<Timed>& runs);
  engine::Node* nodeOf(const std::string& expr) {
    PyObject* w = eval(expr);
    engine::Ref* ref = w ? reinterpret_cast<PY_RefBase*>(w)->object : nullptr;
    Py_XDECREF(w);
    return dynamic_cast<engine::Node*>(ref);
  }
};

void expectNear(const std::vector<double>& got, const std::vector<double>& want,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-3) << what << " [" << i << "]";
}

// ---- interpolation ------------------------------------------------------------

struct Sample {
  float time;  // seconds since the action started
  std::vector<double> want;
};

struct Case {
  const char* action;  // the constructor call
  const char* setup;   // run on the fresh node first
  const char* read;    // what is compared
  std::vector<Sample> samples;
};

// Each node starts at (0, 0), scale 1, rotation 0, opacity 255, white.
const Case kCases[] = {
    {"CMoveBy(1, 8, -4)",
     "",
     "n.GetPos()",
     {{0, {0, 0}}, {0.25f, {2, -1}}, {1, {8, -4}}, {1.5f, {8, -4}}}},
    {"CMoveBy(1, 0, 0, 6)", "", "n.GetPos3D()", {{0.5f, {0, 0, 3}}, {1, {0, 0, 6}}}},
    {"CMoveTo(1, 10, 20)",
     "n.SetPos3D(2, 4, 5)",
     "n.GetPos3D()",
     {{0.5f, {6, 12, 2.5}}, {1, {10, 20, 0}}}},
    {"CMoveTo(1, 10, 20, 4)", "", "n.GetPos3D()", {{0.75f, {7.5, 15, 3}}, {2, {10, 20, 4}}}},
    {"CScaleTo(1, 3, 5)", "", "n.GetScale()", {{0.5f, {2, 3}}, {1, {3, 5}}}},
    {"CScaleBy(1, 3, 5)", "n.SetScale(2, 2)", "n.GetScale()", {{0.5f, {4, 6}}, {1, {6, 10}}}},
    {"CRotateTo(1, 90)", "", "n.GetRotation()", {{0.5f, {45}}, {1, {90}}}},
    {"CRotateTo(1, 10)", "n.SetRotation(350)", "n.GetRotation()", {{0.5f, {360}}, {1, {370}}}},
    {"CRotateTo.CreateWithAngle3D(1, 30, 60, 90)",
     "",
     "n.GetRotation3D()",
     {{0.5f, {15, 30, 45}}, {1, {30, 60, 90}}}},
    {"CRotateBy(1, 90)", "n.SetRotation(30)", "n.GetRotation()", {{0.5f, {75}}, {1, {120}}}},
    {"CRotateBy.CreateWithAngle3D(1, 30, -60, 90)",
     "",
     "n.GetRotation3D()",
     {{0.5f, {15, -30, 45}}, {1, {30, -60, 90}}}},
    {"CFadeTo(1, 55)", "", "n.GetOpacity()", {{0.5f, {155}}, {1, {55}}}},
    {"CFadeIn(1)", "n.SetOpacity(55)", "n.GetOpacity()", {{0.5f, {155}}, {1, {255}}}},
    {"CFadeOut(1)", "", "n.GetOpacity()", {{0.25f, {191}}, {1, {0}}}},
    {"CTintTo(1, 55, 155, 255)",
     "",
     "n.GetColor()",
     {{0.5f, {155, 205, 255}}, {1, {55, 155, 255}}}},
    {"CDelayTime(1)", "n.SetPos(3, 4)", "n.GetPos()", {{0.5f, {3, 4}}, {1, {3, 4}}}},
    {"CJumpBy(1, 8, 0, 4, 2)", "", "n.GetPos()", {{0.25f, {2, 4}}, {0.5f, {4, 0}}, {1, {8, 0}}}},
    {"CJumpBy(1, 8, 0, 4, 2.9)", "", "n.GetPos()", {{0.25f, {2, 4}}}},  // 2 jumps
    {"CBezierBy(1, 8, 0, 0, 8, 8, 8)",
     "n.SetPos(1, 1)",
     "n.GetPos()",
     {{0.5f, {5, 7}}, {1, {9, 1}}}},
    {"CBezierTo(1, 8, 0, 0, 8, 8, 8)",
     "n.SetPos(8, 8)",
     "n.GetPos()",
     {{0.5f, {5, 7}}, {1, {8, 0}}}},
    {"CShow()", "n.SetVisible(0)", "n.IsVisible()", {{0, {1}}}},
    {"CHide()", "", "n.IsVisible()", {{0, {0}}}},
    {"CSpeed(CMoveBy(1, 8, 0), 2)", "", "n.GetPos()", {{0.25f, {4, 0}}, {0.5f, {8, 0}}}},
    {"CSequence([CMoveBy(0.5, 4, 0), CMoveBy(0.5, 0, 4)])",
     "",
     "n.GetPos()",
     {{0.25f, {2, 0}}, {0.75f, {4, 2}}, {1, {4, 4}}}},
    {"CSequence([CMoveBy(1, 4, 0)])", "", "n.GetPos()", {{0.5f, {2, 0}}, {1, {4, 0}}}},
    {"CSequence.CreateWithTwoActions(CMoveBy(0.5, 4, 0), CFadeTo(0.5, 55))",
     "",
     "n.GetPos() + (n.GetOpacity(),)",
     {{0.5f, {4, 0, 255}}, {0.75f, {4, 0, 155}}}},
    {"CSpawn([CMoveBy(1, 8, 0), CFadeTo(0.5, 55), CScaleTo(0.25, 3, 3)])",
     "",
     "n.GetPos() + (n.GetOpacity(),) + n.GetScale()",
     {{0.25f, {2, 0, 155, 3, 3}}, {0.5f, {4, 0, 55, 3, 3}}, {1, {8, 0, 55, 3, 3}}}},
    {"CSpawn.CreateWithTwoActions(CMoveBy(1, 8, 0), CRotateBy(0.5, 90))",
     "",
     "n.GetPos() + (n.GetRotation(),)",
     {{0.25f, {2, 0, 45}}, {1, {8, 0, 90}}}},
    {"CRepeat(CMoveBy(0.5, 4, 0), 3)",
     "",
     "n.GetPos()",
     {{0.75f, {6, 0}}, {1.5f, {12, 0}}, {2, {12, 0}}}},
    {"CRepeat(CMoveBy(0.5, 4, 0), 2.9)", "", "n.GetPos()", {{2, {8, 0}}}},
    {"CRepeatForever(CMoveBy(0.5, 4, 0))", "", "n.GetPos()", {{1.75f, {14, 0}}, {5, {40, 0}}}},
    // Eases over a move of 16: the curve's value times 16.
    {"CEaseIn(CMoveBy(1, 16, 0), 2)", "", "n.GetPos()[0]", {{0.5f, {4}}, {1, {16}}}},
    {"CEaseOut(CMoveBy(1, 16, 0), 2)", "", "n.GetPos()[0]", {{0.5f, {11.3137}}, {1, {16}}}},
    {"CEaseInOut(CMoveBy(1, 16, 0), 2)",
     "",
     "n.GetPos()[0]",
     {{0.25f, {2}}, {0.5f, {8}}, {0.75f, {14}}}},
    {"CEaseExponentialIn(CMoveBy(1, 16, 0))", "", "n.GetPos()[0]", {{0, {0}}, {0.5f, {0.5}}}},
    {"CEaseExponentialOut(CMoveBy(1, 16, 0))", "", "n.GetPos()[0]", {{0.5f, {15.5}}, {1, {16}}}},
    {"CEaseExponentialInOut(CMoveBy(1, 16, 0))",
     "",
     "n.GetPos()[0]",
     {{0.25f, {0.25}}, {0.75f, {15.75}}}},
    {"CEaseSineIn(CMoveBy(1, 16, 0))", "", "n.GetPos()[0]", {{0.5f, {4.6863}}}},
    {"CEaseSineOut(CMoveBy(1, 16, 0))", "", "n.GetPos()[0]", {{0.5f, {11.3137}}}},
    {"CEaseSineInOut(CMoveBy(1, 16, 0))", "", "n.GetPos()[0]", {{0.25f, {2.3431}}, {0.5f, {8}}}},
    // Period 0.3 by default: at half time the curve is -2^-5 * sin(-23 pi / 6).
    {"CEaseElasticIn(CMoveBy(1, 16, 0))", "", "n.GetPos()[0]", {{0.5f, {-0.25}}, {1, {16}}}},
    {"CEaseElasticIn(CMoveBy(1, 16, 0), 0.3)", "", "n.GetPos()[0]", {{0.5f, {-0.25}}}},
    {"CEaseElasticOut(CMoveBy(1, 16, 0))", "", "n.GetPos()[0]", {{0.5f, {16.25}}, {1, {16}}}},
    {"CEaseElasticInOut(CMoveBy(1, 16, 0))",
     "",
     "n.GetPos()[0]",
     {{0.25f, {-0.125}}, {0.75f, {16.125}}}},
    // Another period: 0.5 gives -2^-5 * sin(-5 pi / 2) at half time.
    {"CEaseElasticIn(CMoveBy(1, 16, 0), 0.5)", "", "n.GetPos()[0]", {{0.5f, {0.5}}}},
};

// Runs `action` (a constructor call, or one with .Clone() after it) on a
// fresh node and checks every sample.
void Actions::runCase(const Case& c, const std::string& action) {
  freshNode(c.setup);
  run("a = " + action + "\nassert n.RunAction(a) is a\n");
  float at = 0;
  step(1);  // the first frame shows the start
  for (const Sample& s : c.samples) {
    step(static_cast<int>(std::lround((s.time - at) / kStep)));
    at = s.time;
    expectNear(numbers(c.read), s.want, action + " at " + std::to_string(s.time));
  }
  run("n.StopAllActions()\nscene.RemoveChild(n, 1)\n");
}

TEST_F(Actions, EveryActionAtChosenTimes) {
  for (const Case& c : kCases) runCase(c, c.action);
}

TEST_F(Actions, EveryCloneDoesWhatItsOriginalDoes) {
  for (const Case& c : kCases) {
    run(std::string("orig = ") + c.action + "\ncopy = orig.Clone()\n");
    EXPECT_TRUE(evalTrue("type(copy) is type(orig) and copy is not orig")) << c.action;
    // A clone of a clone too: nothing of the first run is carried over.
    runCase(c, "copy");
    runCase(c, "copy.Clone()");
  }
}

// ---- reverse ---------------------------------------------------------------------

struct Reversal {
  const char* action;
  const char* setup;
  const char* read;
};

// Each runs forward, then its reverse: the node ends where it began.
const Reversal kReversible[] = {
    {"CMoveBy(0.5, 8, -4, 2)", "n.SetPos3D(1, 2, 3)", "n.GetPos3D()"},
    {"CScaleBy(0.5, 2, 4)", "n.SetScale(3, 3)", "n.GetScale()"},
    {"CRotateBy(0.5, 90)", "n.SetRotation(10)", "n.GetRotation()"},
    {"CRotateBy.CreateWithAngle3D(0.5, 10, 20, 30)", "", "n.GetRotation3D()"},
    {"CJumpBy(0.5, 8, 4, 10, 3)", "", "n.GetPos()"},
    {"CBezierBy(0.5, 8, 0, 0, 8, 8, 8)", "n.SetPos(1, 1)", "n.GetPos()"},
    {"CFadeOut(0.5)", "", "n.GetOpacity()"},
    {"CFadeIn(0.5)", "n.SetOpacity(0)", "n.GetOpacity()"},
    {"CDelayTime(0.5)", "", "n.GetPos()"},
    {"CShow()", "n.SetVisible(0)", "n.IsVisible()"},
    {"CHide()", "", "n.IsVisible()"},
    {"CSequence([CMoveBy(0.25, 4, 0), CScaleBy(0.25, 2, 2), CRotateBy(0.25, 30)])", "",
     "n.GetPos() + n.GetScale() + (n.GetRotation(),)"},
    {"CSpawn([CMoveBy(0.5, 4, 0), CFadeOut(0.25)])", "", "n.GetPos() + (n.GetOpacity(),)"},
    {"CRepeat(CMoveBy(0.25, 4, 1), 3)", "", "n.GetPos()"},
    {"CSpeed(CMoveBy(1, 4, 1), 4)", "", "n.GetPos()"},
    {"CEaseIn(CMoveBy(0.5, 8, 0), 3)", "", "n.GetPos()"},
    {"CEaseOut(CMoveBy(0.5, 8, 0), 3)", "", "n.GetPos()"},
    {"CEaseInOut(CMoveBy(0.5, 8, 0), 3)", "", "n.GetPos()"},
    {"CEaseExponentialIn(CMoveBy(0.5, 8, 0))", "", "n.GetPos()"},
    {"CEaseExponentialOut(CMoveBy(0.5, 8, 0))", "", "n.GetPos()"},
    {"CEaseExponentialInOut(CMoveBy(0.5, 8, 0))", "", "n.GetPos()"},
    {"CEaseSineIn(CMoveBy(0.5, 8, 0))", "", "n.GetPos()"},
    {"CEaseSineOut(CMoveBy(0.5, 8, 0))", "", "n.GetPos()"},
    {"CEaseSineInOut(CMoveBy(0.5, 8, 0))", "", "n.GetPos()"},
    {"CEaseElasticIn(CMoveBy(0.5, 8, 0))", "", "n.GetPos()"},
    {"CEaseElasticOut(CMoveBy(0.5, 8, 0), 0.4)", "", "n.GetPos()"},
    {"CEaseElasticInOut(CMoveBy(0.5, 8, 0))", "", "n.GetPos()"},
};

TEST_F(Actions, ReverseUndoesWhatTheActionDid) {
  for (const Reversal& r : kReversible) {
    freshNode(r.setup);
    std::vector<double> start = numbers(r.read);
    run(std::string("a = ") + r.action + "\nb = a.Reverse()\n");
    EXPECT_TRUE(evalTrue("type(b) is type(a) and b is not a")) << r.action;
    run("n.RunAction(a)\n");
    step(6);
    EXPECT_TRUE(evalTrue("n.GetActionsCount() == 0")) << r.action;
    if (std::string(r.action) != "CDelayTime(0.5)") {
      EXPECT_FALSE(numbers(r.read) == start) << r.action << " did nothing";
    }
    run("n.RunAction(b)\n");
    step(6);
    expectNear(numbers(r.read), start, std::string(r.action) + " reversed");
    run("scene.RemoveChild(n, 1)\n");
  }
}

TEST_F(Actions, ActionsToAnAbsoluteEndHaveNoReverse) {
  for (const char* a : {"CMoveTo(1, 2, 3)", "CScaleTo(1, 2, 2)", "CRotateTo(1, 90)",
                        "CFadeTo(1, 9)", "CTintTo(1, 1, 2, 3)", "CBezierTo(1, 1, 2, 3, 4, 5, 6)",
                        "CRotateTo.CreateWithAngle3D(1, 2, 3, 4)",
                        "CSequence([CMoveBy(1, 1, 1), CMoveTo(1, 2, 2)])",
                        "CEaseIn(CMoveTo(1, 2, 3), 2)", "CRepeatForever(CFadeTo(1, 0))"}) {
    EXPECT_TRUE(evalTrue(std::string(a) + ".Reverse() is None")) << a;
    EXPECT_TRUE(evalTrue(std::string(a) + ".Clone() is not None")) << a;
  }
}

// ---- construction ------------------------------------------------------------------

TEST_F(Actions, DefaultsOfTheOptionalArguments) {
  // CScaleTo's z scale defaults to 1.0, CMoveTo's z to 0.
  freshNode("n.SetScale(1, 1, 3)\nn.SetPosZ(5)");
  run("n.RunAction(CScaleTo(0.25, 2, 2))\nn.RunAction(CMoveTo(0.25, 10, 20))\n");
  step(2);
  engine::Node* node = nodeOf("n");
  ASSERT_NE(node, nullptr);
  EXPECT_FLOAT_EQ(node->getScaleZ(), 1.0f);
  expectNear(numbers("n.GetPos3D()"), {10, 20, 0}, "CMoveTo z");
  // SetEndPos changes where a move-to ends; z defaults to 0 there too.
  run("m = CMoveTo(0.25, 1, 1, 1)\nm.SetEndPos(7, 8)\nn.RunAction(m)\n");
  step(2);
  expectNear(numbers("n.GetPos3D()"), {7, 8, 0}, "SetEndPos");
  run("m = CMoveTo(0.25, 1, 1)\nm.SetEndPos(7, 8, 9)\nn.RunAction(m)\n");
  step(2);
  expectNear(numbers("n.GetPos3D()"), {7, 8, 9}, "SetEndPos with z");
}

TEST_F(Actions, ClassesTagsAndTheTypesScriptsMeet) {
  freshNode("");
  run("a = CMoveBy(1, 1, 1)\na.SetTag(42)\nn.RunAction(a)\n");
  EXPECT_EQ(evalInt("a.GetTag()"), 42);
  EXPECT_TRUE(evalTrue("n.GetActionByTag(42) is a"));
  EXPECT_EQ(evalInt("n.GetActionsCount()"), 1);
  // An action first seen through a node comes back as a CAction.
  run("n.RunAction(CDelayTime(1)).SetTag(5)\n");
  EXPECT_TRUE(evalTrue("type(n.GetActionByTag(5)).__name__ == 'CAction'"));
  // The static creators hand back their class, entrusted like every action.
  EXPECT_TRUE(evalTrue("type(CRotateTo.CreateWithAngle3D(1, 2, 3, 4)) is CRotateTo"));
  EXPECT_TRUE(evalTrue("type(CRotateBy.CreateWithAngle3D(1, 2, 3, 4)) is CRotateBy"));
  EXPECT_TRUE(evalTrue("type(CSpawn.CreateWithTwoActions(a, a.Clone())) is CSpawn"));
  // CMoveTo offers its own SetEndPos, then the list of CMoveBy (CAction's).
  EXPECT_TRUE(evalTrue("hasattr(CMoveTo, 'SetEndPos') and not hasattr(CMoveBy, 'SetEndPos')"));
  EXPECT_TRUE(evalTrue("hasattr(CMoveTo, 'Reverse') and hasattr(CScaleBy, 'Clone')"));
  // The hidden bases exist only as types.
  for (const char* name : {"CFiniteTimeAction", "CEaseRateAction", "CEaseElastic", "CAction"})
    EXPECT_TRUE(evalTrue(std::string("not hasattr(EObject, '") + name + "')")) << name;
  run("n.StopAllActions()\n");
  EXPECT_EQ(evalInt("n.GetActionsCount()"), 0);
}

TEST_F(Actions, AnInnerActionIsKeptByItsOuterOne) {
  freshNode("");
  run("inner = CMoveBy(0.5, 4, 0)\nouter = CRepeat(inner, 2)\ndel inner\ngc.collect()\n"
      "n.RunAction(outer)\ndel outer\n");
  step(6);
  expectNear(numbers("n.GetPos()"), {8, 0}, "repeat of a dropped inner action");
}

// No inner action leaves the wrapper empty; an inner object of the wrong kind
// is a constructor error (Exception with the class's native name).
TEST_F(Actions, MissingOrWrongInnerActions) {
  for (const char* ctor : {"CSpeed(None, 2)",
                           "CRepeat(None, 2)",
                           "CRepeatForever(None)",
                           "CEaseIn(None, 2)",
                           "CEaseOut(None, 2)",
                           "CEaseInOut(None, 2)",
                           "CEaseExponentialIn(None)",
                           "CEaseExponentialOut(None)",
                           "CEaseExponentialInOut(None)",
                           "CEaseSineIn(None)",
                           "CEaseSineOut(None)",
                           "CEaseSineInOut(None)",
                           "CEaseElasticIn(None)",
                           "CEaseElasticOut(None, 0.4)",
                           "CEaseElasticInOut(None)",
                           "CSequence([])",
                           "CSequence([CMoveBy(1, 1, 1), None])",
                           "CSequence((CMoveBy(1, 1, 1), CDelayTime(1)))",
                           "CSequence(CMoveBy(1, 1, 1))",
                           "CSpawn([])",
                           "CSpawn([None])",
                           "CSpawn((CMoveBy(1, 1, 1),))",
                           "CSequence([CSpeed(None, 1)])"}) {
    run(std::string("w = ") + ctor + "\n");
    EXPECT_TRUE(evalTrue("w.GetID() == 0 and w.Reverse() is None and w.Clone() is None")) << ctor;
  }
  EXPECT_NE(log().find("Warning: Action Reverse failed( 0x"), std::string::npos);
  // RunAction and the two-action creators refuse nothing with an error.
  run("n = CNode()\n");
  EXPECT_EQ(runRaising("n.RunAction(None)"), "TypeError");
  EXPECT_EQ(runRaising("n.RunAction(CSequence([]))"), "TypeError");
  EXPECT_EQ(runRaising("CSequence.CreateWithTwoActions(CMoveBy(1, 1, 1), None)"), "TypeError");
  EXPECT_EQ(runRaising("CSpawn.CreateWithTwoActions(CSequence([]), CMoveBy(1, 1, 1))"),
            "TypeError");
  for (const char* ctor : {"CSpeed(CCallFunc(len), 2)", "CSequence([CMoveBy(1, 1, 1), CNode()])",
                           "CSpawn([3])", "CRepeat(CNode(), 2)", "CEaseIn(CCallFunc(len), 2)",
                           "CSequence([CSpeed(CMoveBy(1, 1, 1), 2)])", "CMoveBy(1, 2)",
                           "CFadeTo('a', 2)", "CSequence()", "CEaseElasticIn()"}) {
    run(std::string("try:\n    ") + ctor +
        "\n    err = None\nexcept Exception as e:\n    err = (type(e).__name__, str(e))\n");
    std::string native = std::string(ctor).substr(1, std::string(ctor).find('(') - 1);
    EXPECT_TRUE(evalTrue("err == ('Exception', '" + native + "')")) << ctor;
  }
  // Instant actions and callbacks go into sequences and repeats.
  run("calls = []\nn = CNode()\nscene.AddChild(n)\n"
      "n.RunAction(CRepeat(CSequence([CCallFunc(calls.append, 1), CHide(), CShow()]), 3))\n");
  step(3);
  EXPECT_TRUE(evalTrue("calls == [1, 1, 1] and n.IsVisible() == 1"));
}

// ---- counts and durations from script floats -------------------------------------------

// An action run on a fresh node: where the node is `after` seconds on, and
// whether the action still runs.
struct Timed {
  const char* action;
  float after;
  std::vector<double> pos;
  bool running;
};

void Actions::expectRuns(const std::vector<Timed>& runs) {
  for (const Timed& c : runs) {
    freshNode("");
    run(std::string("n.RunAction(") + c.action + ")\n");
    step(1 + static_cast<int>(std::lround(c.after / kStep)));
    expectNear(numbers("n.GetPos()"), c.pos, c.action);
    EXPECT_EQ(evalInt("n.GetActionsCount()"), c.running ? 1 : 0) << c.action;
    run("n.StopAllActions()\nscene.RemoveChild(n, 1)\n");
  }
}

TEST_F(Actions, RepeatAndJumpCountsAreTruncatedAndClamped) {
  expectRuns({
      {"CRepeat(CMoveBy(0.25, 1, 0), -1)", 1, {0, 0}, false},
      {"CRepeat(CMoveBy(0.25, 1, 0), float('nan'))", 1, {0, 0}, false},
      {"CRepeat(CMoveBy(0.25, 1, 0), float('-inf'))", 1, {0, 0}, false},
      {"CRepeat(CMoveBy(0.25, 1, 0), 0.99)", 1, {0, 0}, false},
      {"CRepeat(CMoveBy(0.25, 1, 0), 3.7)", 2, {3, 0}, false},
      // The largest count: as good as forever, never an undefined conversion.
      {"CRepeat(CMoveBy(0.25, 1, 0), 1e20)", 2, {8, 0}, true},
      {"CRepeat(CMoveBy(0.25, 1, 0), float('inf'))", 2, {8, 0}, true},
      {"CJumpBy(1, 8, 0, 4, float('nan'))", 0.25f, {2, 0}, true},
      {"CJumpBy(1, 8, 0, 4, -3)", 0.25f, {2, 0}, true},
      {"CJumpBy(1, 8, 0, 4, 1e30)", 1, {8, 0}, false},
      {"CJumpBy(1, 8, 0, 4, 1.5)", 0.5f, {4, 4}, true},
  });
}

TEST_F(Actions, DurationsThatAreNotPositiveOrNotFinite) {
  expectRuns({
      // Negative and NaN durations are 0: done in the first frame.
      {"CMoveBy(-1, 8, 0)", 0, {8, 0}, false},
      {"CMoveBy(float('nan'), 8, 0)", 0, {8, 0}, false},
      {"CSequence([CMoveBy(float('nan'), 8, 0), CMoveBy(0.5, 0, 4)])", 0.25f, {8, 2}, true},
      // Infinite ones are very long: a sequence still waits for its first part.
      {"CSequence([CDelayTime(float('inf')), CMoveBy(0.5, 8, 0)])", 2, {0, 0}, true},
      {"CMoveBy(float('inf'), 8, 0)", 2, {0, 0}, true},
      {"CSpawn([CMoveBy(1e30, 8, 0), CMoveBy(1, 0, 4)])", 1, {0, 4}, true},
      {"CRepeat(CMoveBy(float('inf'), 8, 0), 3)", 2, {0, 0}, true},
      // A speed that is not a number moves no time; the action waits.
      {"CSpeed(CMoveBy(1, 8, 0), float('nan'))", 2, {0, 0}, true},
      {"CSpeed(CMoveBy(1, 8, 0), float('inf'))", 0.25f, {8, 0}, false},
  });
}

// An elastic ease runs its action a little before 0 and past 1: a fade or a
// tint stays inside 0..255 and a repeat takes the overshoot as a small step
// back, never as an out-of-range count.
TEST_F(Actions, EasesThatOvershootStayInRange) {
  struct Overshoot {
    const char* action;
    const char* setup;
    const char* read;
    float at;
    std::vector<double> want;
  };
  const Overshoot cases[] = {
      {"CEaseElasticIn(CFadeTo(1, 0))", "", "n.GetOpacity()", 0.5f, {255}},
      {"CEaseElasticOut(CFadeTo(1, 255))", "n.SetOpacity(0)", "n.GetOpacity()", 0.5f, {255}},
      {"CEaseElasticIn(CTintTo(1, 0, 0, 0))", "", "n.GetColor()", 0.5f, {255, 255, 255}},
      {"CEaseElasticIn(CRepeat(CMoveBy(0.5, 4, 0), 2))", "", "n.GetPos()", 0.5f, {-0.125, 0}},
      // Past the end the last round is complete: the repeat stays there.
      {"CEaseElasticOut(CRepeat(CMoveBy(0.5, 4, 0), 2))", "", "n.GetPos()", 0.5f, {8, 0}},
      {"CEaseElasticIn(CRepeat(CMoveBy(0.5, 4, 0), 2))", "", "n.GetPos()", 1, {8, 0}},
  };
  for (const Overshoot& c : cases) {
    freshNode(c.setup);
    run(std::string("n.RunAction(") + c.action + ")\n");
    step(1 + static_cast<int>(std::lround(c.at / kStep)));
    expectNear(numbers(c.read), c.want, c.action);
    run("n.StopAllActions()\nscene.RemoveChild(n, 1)\n");
  }
}

}  // namespace
}  // namespace testing_eobject
