// The wrapper rules scripts rely on: entrusting, one wrapper per object,
// dead wrappers, comparison and hashing, subclasses, constructor errors.
#include <gtest/gtest.h>

#include "tests/unit/eobject/ScriptFixture.h"

namespace testing_eobject {
namespace {

using Wrappers = ScriptTest;

TEST_F(Wrappers, NodeDroppedWithoutEntrustLeavesItsLayerAtOnce) {
  run("layer = CLayer()\n"
      "n = CNode()\n"
      "layer.AddChild(n)\n"
      "assert layer.GetChildrenCount() == 1\n"
      "del n\n");
  EXPECT_EQ(evalInt("layer.GetChildrenCount()"), 0);
}

TEST_F(Wrappers, EntrustedNodeStaysInItsLayer) {
  for (const char* entrust : {"n.Entrust()", "n.Entrust(1)"}) {
    run(std::string("layer = CLayer()\nn = CNode()\nn.SetTag(7)\nlayer.AddChild(n)\n") + entrust +
        "\ndel n\n");
    EXPECT_EQ(evalInt("layer.GetChildrenCount()"), 1) << entrust;
    EXPECT_EQ(evalInt("layer.GetChildByTag(7).GetTag()"), 7) << entrust;
    frames(1);
    EXPECT_EQ(evalInt("layer.GetChildrenCount()"), 1) << entrust;
  }
}

TEST_F(Wrappers, OneWrapperPerObject) {
  run("layer = CLayer()\nn = CNode()\nn.Entrust()\nlayer.AddChild(n)\n");
  EXPECT_TRUE(evalTrue("n.GetParent() is n.GetParent()"));
  EXPECT_TRUE(evalTrue("n.GetParent() is layer"));
  EXPECT_TRUE(evalTrue("layer.GetChildren()[0] is n"));
  // A wrapper made by a getter is entrusted: dropping it keeps the node.
  run("p = n.GetParent()\ndel p\n");
  EXPECT_EQ(evalInt("layer.GetChildrenCount()"), 1);
}

TEST_F(Wrappers, ChildSeenFirstTimeComesBackAsNode) {
  run("layer = CLayer()\ninner = CLayer()\ninner.Entrust()\nlayer.AddChild(inner)\ndel inner\n");
  EXPECT_TRUE(evalTrue("type(layer.GetChildren()[0]) is CNode"));
  EXPECT_TRUE(evalTrue("CNode().GetChildren() == ()"));
}

TEST_F(Wrappers, ComparisonHashAndWeakReference) {
  run("a = CNode()\nb = CNode()\n");
  EXPECT_TRUE(evalTrue("a == a and not (a != a)"));
  EXPECT_TRUE(evalTrue("a != b and not (a == b)"));
  EXPECT_TRUE(evalTrue("a != 3"));
  EXPECT_EQ(runRaising("hash(a)"), "TypeError");
  EXPECT_TRUE(evalTrue("weakref.ref(a)() is a"));
  EXPECT_TRUE(evalTrue("a.GetID() > 0 and a.GetID() != b.GetID()"));
}

TEST_F(Wrappers, DeadWrapperWarnsAndReturnsNone) {
  // An event wrapper lives for one dispatch; here one made for a touch that
  // never reaches a node is killed by a director reset instead.
  run("class Sub(CNode):\n"
      "    def __init__(self):\n"
      "        self.x = 1\n"
      "s = Sub()\n");
  EXPECT_TRUE(evalTrue("s.GetPos() is None"));
  EXPECT_TRUE(evalTrue("s.GetID() == 0"));
  EXPECT_TRUE(evalTrue("s.x == 1"));
  EXPECT_NE(log().find("Warning: Node GetPos failed( 0x"), std::string::npos) << log();
  run("del s\ngc.collect()\n");
  EXPECT_NE(log().find("Error: tp_dealloc() c++ instance is null <Sub>"), std::string::npos)
      << log();
}

TEST_F(Wrappers, ConstructorsWithoutArgumentsCreateTheirObjects) {
  // Classes that read no arguments still make their engine object; only the
  // singletons and abstract bases stay empty.
  for (const char* cls : {"CRef", "CNode", "CTouch", "CEventTouch", "CLayer", "CScene",
                          "CXmlDocument", "CXmlElement"}) {
    EXPECT_TRUE(evalTrue(std::string(cls) + "().GetID() > 0")) << cls;
  }
  for (const char* cls : {"CDirector", "CScheduler", "CTimerScriptHandler"}) {
    EXPECT_TRUE(evalTrue(std::string(cls) + "().GetID() == 0")) << cls;
  }
  EXPECT_TRUE(evalTrue("CTouch().Index() == 0 and CTouch().GetLocationInView() == (0.0, 0.0)"));
  EXPECT_TRUE(evalTrue("CEventTouch().IsStopped() == 0"));
}

TEST_F(Wrappers, EmptyTimerWrapperDiesQuietly) {
  run("t = CTimerScriptHandler()\ndel t\n");
  EXPECT_EQ(log().find("tp_dealloc"), std::string::npos) << log();
}

TEST_F(Wrappers, SubclassWithBaseInitWorks) {
  run("class Hero(CNode):\n"
      "    def __init__(self):\n"
      "        CNode.__init__(self)\n"
      "        self.hp = 10\n"
      "h = Hero()\n"
      "h.SetPos(3, 4)\n");
  EXPECT_TRUE(evalTrue("h.GetPos() == (3.0, 4.0)"));
  EXPECT_TRUE(evalTrue("isinstance(h, CNode) and h.hp == 10"));
}

TEST_F(Wrappers, ArgumentErrors) {
  struct Case {
    const char* code;
    const char* error;
  };
  const Case cases[] = {
      {"CNode().SetPos('a', 1)", "TypeError"},
      {"CNode().AddChild(None)", "TypeError"},
      {"CNode().AddChild(CTimerScriptHandler())", "TypeError"},
      {"CNode().AddChild(3)", "TypeError"},
      {"CNode().AddChild(CDirector.GetInstance())", "TypeError"},
      {"CNode().RunAction(None)", "TypeError"},
      {"CLayerColor('x')", "Exception"},
      {"CGLView(1, 2, 3)", "Exception"},
  };
  for (const Case& c : cases) EXPECT_EQ(runRaising(c.code), c.error) << c.code;
  // Optional object arguments take None and empty wrappers as "nothing".
  run("n = CNode()\nn.RemoveChild(None, 1)\nn.SetParent(None)\nn.RemoveChild(CNode(), 1)\n");
}

TEST_F(Wrappers, ConstructorErrorNamesTheClass) {
  run("try:\n"
      "    CLayerColor('x')\n"
      "except Exception as e:\n"
      "    msg = str(e)\n");
  EXPECT_TRUE(evalTrue("msg == 'LayerColor'"));
}

TEST_F(Wrappers, DestroyDetachesOnceWithoutExitCallbacks) {
  run("exits = []\n"
      "class N(CNode):\n"
      "    def OnNodeExit(self):\n"
      "        exits.append(1)\n"
      "scene = CScene()\n"
      "CDirector.GetInstance().RunWithScene(scene)\n");
  frames(1);
  run("n = N()\nscene.AddChild(n)\n");
  frames(1);
  run("n.Destroy()\nn.Destroy()\n");
  EXPECT_EQ(evalInt("scene.GetChildrenCount()"), 0);
  EXPECT_EQ(evalInt("len(exits)"), 0);
  // The node is still usable as a script object.
  EXPECT_TRUE(evalTrue("n.GetTag() == -1"));
}

TEST_F(Wrappers, MethodTablesAreFlattenedOwnFirst) {
  EXPECT_TRUE(evalTrue("'AddChild' in dir(CLayerColor) and 'GetID' in dir(CLayerColor)"));
  EXPECT_TRUE(evalTrue("'ChangeWidthAndHeight' in dir(CLayerGradient)"));
  EXPECT_TRUE(evalTrue("CLayerColor.__bases__ == (object,)"));
  // CTimerScriptHandler's own Destroy comes before the root's.
  EXPECT_TRUE(evalTrue("CTimerScriptHandler.Destroy is not CRef.Destroy"));
  EXPECT_TRUE(evalTrue("not hasattr(EObject, 'CEvent') and not hasattr(EObject, 'CAction')"));
  // Module attributes keep the documented class order.
  EXPECT_TRUE(
      evalTrue("[k for k in EObject.__dict__ if k.startswith('C')][:10] == "
               "['CRef', 'CNode', 'CEventTouch', 'CTouch', 'CDirector', 'CGLView', "
               "'CLayer', 'CLayerColor', 'CLayerGradient', 'CScene']"));
}

}  // namespace
}  // namespace testing_eobject

namespace testing_eobject {
namespace {

// What scripts see of a wrapper's attributes, on a fresh wrapper, one made
// by a getter, an empty one and a script subclass alike: attributes set,
// read and deleted, no __dict__ attribute (the types declare the instance
// dictionary only as their slot), weak references, a class attribute shadowed.
TEST_F(Wrappers, AttributesAndWeakReferencesOnEveryKindOfWrapper) {
  run("class Mine(CNode):\n"
      "    kind = 'class'\n"
      "    def __init__(self):\n"
      "        CNode.__init__(self)\n"
      "layer = CLayer()\n"
      "n = CNode()\n"
      "n.Entrust()\n"
      "layer.AddChild(n)\n"
      "kinds = {'fresh': CNode(), 'getter': layer.GetChildren()[0], 'sub': Mine(),\n"
      "         'empty': CTimerScriptHandler()}\n");
  for (const char* k : {"fresh", "getter", "sub", "empty"}) {
    SCOPED_TRACE(k);
    const std::string w = std::string("kinds['") + k + "']";
    EXPECT_EQ(runRaising(w + ".__dict__"), "AttributeError");
    EXPECT_EQ(runRaising("vars(" + w + ")"), "TypeError");
    EXPECT_EQ(runRaising(w + ".missing"), "AttributeError");
    EXPECT_EQ(runRaising("del " + w + ".missing"), "AttributeError");
    EXPECT_TRUE(evalTrue("not hasattr(" + w + ", 'x')"));
    run(w + ".x = 1\n" + w + ".y = 'two'\n");
    EXPECT_TRUE(evalTrue(w + ".x == 1 and " + w + ".y == 'two'"));
    run("del " + w + ".x\n");
    EXPECT_EQ(runRaising(w + ".x"), "AttributeError");
    EXPECT_TRUE(evalTrue(w + ".y == 'two'"));
    EXPECT_TRUE(evalTrue("weakref.ref(" + w + ")() is " + w));
  }
  EXPECT_TRUE(evalTrue("kinds['sub'].kind == 'class'"));
  run("kinds['sub'].kind = 'own'\n");
  EXPECT_TRUE(evalTrue("kinds['sub'].kind == 'own' and Mine.kind == 'class'"));
  // A weak reference dies with its wrapper; its callback runs.
  run("seen = []\n"
      "r = weakref.ref(kinds['fresh'], lambda _: seen.append(1))\n"
      "del kinds['fresh']\n");
  EXPECT_TRUE(evalTrue("r() is None and seen == [1]"));
}

}  // namespace
}  // namespace testing_eobject
