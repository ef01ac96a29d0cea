// CScissorNode as scripts see it: the box from the constructor (the window's
// when a side is missing or negative), the clipping switch, the node methods
// that follow its own, constructor errors and dead wrappers. Its drawing is
// tested on pixels with the widgets.
#include <gtest/gtest.h>

#include "tests/unit/eobject/ScriptFixture.h"

namespace testing_eobject {
namespace {

using ScissorNodeScript = ScriptTest;

TEST_F(ScissorNodeScript, BoxFromTheConstructorOrTheWindow) {
  run("win = CDirector.GetInstance().GetWinSize()\n");
  struct Case {
    const char* make;
    const char* size;  // expression for the expected content size
  } cases[] = {
      {"CScissorNode()", "win"},
      {"CScissorNode(100, 50)", "(100.0, 50.0)"},
      {"CScissorNode(100)", "(100.0, win[1])"},
      {"CScissorNode(-3, 20.5)", "(win[0], 20.5)"},
      {"CScissorNode(0, 0)", "(0.0, 0.0)"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(evalTrue(std::string(c.make) + ".GetContentSize() == " + c.size)) << c.make;
}

TEST_F(ScissorNodeScript, ClippingSwitchAndNodeMethods) {
  run("s = CScissorNode(40, 30)\n"
      "assert s.IsEnabled() == 1\n"
      "s.SetEnabled(0)\n"
      "assert s.IsEnabled() == 0 and type(s.IsEnabled()) is int\n"
      "s.SetEnabled(1)\n"
      "s.SetPos(5, 6)\n"
      "assert s.GetPos() == (5.0, 6.0)\n"
      "c = CLayer()\n"
      "s.AddChild(c)\n"
      "assert s.GetChildrenCount() == 1 and s.GetChildren()[0] is c\n"
      "assert c.GetParent() is s\n");
}

TEST_F(ScissorNodeScript, BadArgumentsAndDeadWrappers) {
  EXPECT_EQ(runRaising("CScissorNode('wide')"), "Exception");
  EXPECT_EQ(runRaising("CScissorNode(1, 2, 3)"), "Exception");
  EXPECT_EQ(runRaising("CScissorNode().SetEnabled('x')"), "TypeError");
  run("class Bare(CScissorNode):\n"
      "    def __init__(self): pass\n"
      "b = Bare()\n"
      "assert b.IsEnabled() is None and b.SetEnabled(1) is None\n");
  EXPECT_NE(log().find("Warning: ScissorNode IsEnabled failed("), std::string::npos) << log();
}

}  // namespace
}  // namespace testing_eobject
