// Engine events reaching scripts: node callbacks, touch claiming, timers,
// call-function actions and the application-wide targets.
#include <gtest/gtest.h>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "src/script/events/AppEvents.h"
#include "src/script/wrap/Wrapper.h"
#include "tests/support/SurfacelessView.h"
#include "tests/unit/eobject/ScriptFixture.h"

namespace testing_eobject {
namespace {

using TouchView = testsupport::SurfacelessView;

// Drives scripts through a real director and a view without a window: a test runs Python source,
// lets frames pass, feeds touches or keys to the view, then reads back the lists the script's
// callbacks filled. The view is set up afresh for each test, after the base fixture.
class Events : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    view_ = new TouchView();
    engine::Director::getInstance()->setOpenGLView(view_);
    // Gives up the reference that new made. view_ is then a borrowed pointer, usable in the tests
    // because the director holds the view, so this has to come after setOpenGLView.
    view_->release();
  }
  // One finger down, moved and up at a screen point (origin top-left).
  void touch(float x, float y, bool up = true) {
    // The same id in all the calls makes them one finger's touch. The move goes one pixel to the
    // right, and up = false leaves the finger down so that a test can look at a touch half way.
    intptr_t id = 0;
    view_->handleTouchesBegin(1, &id, &x, &y);
    float x2 = x + 1;
    view_->handleTouchesMove(1, &id, &x2, &y);
    if (up) view_->handleTouchesEnd(1, &id, &x2, &y);
  }
  TouchView* view_ = nullptr;
};

// Running this again starts over with an empty calls list and a new scene, which lets a test loop
// over cases. Pad returns its claim argument unchanged from OnTouchBegan, and looks up keep when
// the touch ends, so a test can set keep after this script has run.
const char* kTouchScene =
    "calls = []\n"
    "keep = False\n"
    "class Pad(CLayer):\n"
    "    def __init__(self, claim):\n"
    "        CLayer.__init__(self)\n"
    "        self.claim = claim\n"
    "    def OnTouchBegan(self, touch, event):\n"
    "        calls.append(('began', touch.Index(), type(event).__name__))\n"
    "        return self.claim\n"
    "    def OnTouchMoved(self, touch, event):\n"
    "        calls.append(('moved',))\n"
    "    def OnTouchEnded(self, touch, event):\n"
    "        calls.append(('ended',))\n"
    "        if keep:\n"
    "            global kept\n"
    "            kept = event\n"
    "scene = CScene()\n"
    "CDirector.GetInstance().RunWithScene(scene)\n";

// An unclaimed touch leaves one entry in calls, its 'began'; a claimed one leaves three: began,
// moved, ended. None is what a handler without a return statement gives, so such a handler claims
// nothing, while 1 counts as true.
TEST_F(Events, TouchBeganClaimsOnlyWhenTrue) {
  struct Case {
    const char* claim;
    int calls;
  };
  for (const Case& c : {Case{"None", 1}, Case{"False", 1}, Case{"True", 3}, Case{"1", 3}}) {
    run(kTouchScene);
    run(std::string("pad = Pad(") + c.claim +
        ")\npad.SetTouchEnabled(1)\npad.SetTouchMode(1)\n"
        "scene.AddChild(pad)\n");
    frames(2);
    touch(100, 100);
    EXPECT_EQ(evalInt("len(calls)"), c.calls) << "claim " << c.claim;
    EXPECT_TRUE(evalTrue("calls[0] == ('began', 0, 'CEventTouch')")) << c.claim;
  }
  // Wrappers the handlers did not keep go quietly.
  EXPECT_EQ(log().find("tp_dealloc"), std::string::npos) << log();
}

// Covers a script that holds on to a touch wrapper longer than the engine holds the touch. The
// finger is left down first so that the engine object can be reached through the wrapper while
// both are alive.
TEST_F(Events, TouchKeptPastItsEndGoesBackToTheEngine) {
  run(kTouchScene);
  run("class Keeper(Pad):\n"
      "    def OnTouchBegan(self, touch, event):\n"
      "        global keptTouch\n"
      "        keptTouch = touch\n"
      "        return True\n"
      "pad = Keeper(True)\npad.SetTouchEnabled(1)\npad.SetTouchMode(1)\nscene.AddChild(pad)\n");
  frames(2);
  touch(5, 5, false);
  PyObject* kept = eval("keptTouch");
  ASSERT_NE(kept, nullptr);
  // A raw pointer taken without a reference of its own, so that the count checked below is not
  // disturbed. Dropping the reference eval returned leaves the wrapper alive in the script's
  // global keptTouch.
  engine::Ref* engineTouch = reinterpret_cast<PY_RefBase*>(kept)->object;
  Py_DECREF(kept);
  ASSERT_NE(engineTouch, nullptr);
  float x = 6, y = 5;
  intptr_t id = 0;
  view_->handleTouchesEnd(1, &id, &x, &y);
  // The kept wrapper is dead and holds nothing: the touch waits for the
  // frame's end to go, whoever drops what first.
  EXPECT_TRUE(evalTrue("keptTouch.GetID() == 0 and keptTouch.GetLocation() is None"));
  // Reading the object at a count of 0 works because its deletion is put off to the end of the
  // frame. These two checks therefore have to stand before frames(1); after it engineTouch
  // dangles.
  EXPECT_EQ(engineTouch->getReferenceCount(), 0u);
  EXPECT_EQ(engineTouch->pendingDelete, 1);
  frames(1);
  // The wrapper goes last, when the engine's touch is already gone, so its deallocation must not
  // reach for the object.
  run("del keptTouch\n");
}

TEST_F(Events, SwallowingNodeHidesTheTouchFromNodesBelow) {
  run(kTouchScene);
  // top has the higher z order, 2 against 1, and is asked first. Both pads would claim the touch,
  // so the single 'began' comes from the swallowing and not from below turning it down.
  run("top = Pad(True)\ntop.SetTouchEnabled(1)\ntop.SetTouchMode(1)\ntop.SetSwallowsTouches(1)\n"
      "below = Pad(True)\nbelow.SetTouchEnabled(1)\nbelow.SetTouchMode(1)\n"
      "scene.AddChild(below, 1)\nscene.AddChild(top, 2)\n");
  frames(2);
  touch(10, 10);
  EXPECT_EQ(evalInt("len([c for c in calls if c[0] == 'began'])"), 1);
  // Empties the list in place, so the count of 2 that follows belongs to the second touch alone.
  run("top.SetSwallowsTouches(0)\ndel calls[:]\n");
  touch(10, 10);
  EXPECT_EQ(evalInt("len([c for c in calls if c[0] == 'began'])"), 2);
}

TEST_F(Events, EventKeptAfterTheHandlerIsDead) {
  run(kTouchScene);
  // keep has to be set after kTouchScene, which resets it to False. With it on, OnTouchEnded
  // stores the event wrapper in the global kept, where it outlives the event.
  run("keep = True\npad = Pad(True)\npad.SetTouchEnabled(1)\npad.SetTouchMode(1)\n"
      "scene.AddChild(pad)\n");
  frames(2);
  touch(5, 5);
  // Using a dead event raises nothing: the method returns None and leaves a warning in the log.
  EXPECT_TRUE(evalTrue("kept.GetType() is None"));
  EXPECT_NE(log().find("Warning: Event GetType failed"), std::string::npos) << log();
}

TEST_F(Events, NodeLifecycleCallbacks) {
  run("seen = []\n"
      "class N(CNode):\n"
      "    def OnNodeEnter(self): seen.append('enter')\n"
      "    def OnNodeExit(self): seen.append('exit')\n"
      "    def OnNodeCleanup(self): seen.append('cleanup')\n"
      "scene = CScene()\nCDirector.GetInstance().RunWithScene(scene)\n");
  frames(1);
  // The scene is already running after the frame above, so AddChild calls OnNodeEnter at once,
  // with no further frame.
  run("n = N()\nn.Entrust()\nscene.AddChild(n)\n");
  EXPECT_TRUE(evalTrue("seen == ['enter']"));
  run("scene.RemoveChild(n, 1)\n");
  // Compares just the first two entries, which fixes the order of enter and exit; a cleanup entry
  // may follow them.
  EXPECT_TRUE(evalTrue("seen[:2] == ['enter', 'exit']"));
}

// Tick appends before it compares, so the count is at least 1 and a stopAt of 0 never matches:
// such a timer runs until something else ends it. destroyAt of 0 is switched off as well. Tick
// destroys through self.timer, so a test using destroyAt has to store the timer there.
const char* kTimerScene =
    "ticks = []\n"
    "class T(CNode):\n"
    "    def __init__(self, stopAt, destroyAt=0):\n"
    "        CNode.__init__(self)\n"
    "        self.stopAt, self.destroyAt = stopAt, destroyAt\n"
    "    def Tick(self, node, dt):\n"
    "        ticks.append(dt)\n"
    "        assert node is self\n"
    "        if self.destroyAt and len(ticks) == self.destroyAt:\n"
    "            self.timer.Destroy()\n"
    "        return len(ticks) == self.stopAt\n"
    "scene = CScene()\nCDirector.GetInstance().RunWithScene(scene)\n";

// With T(3) the first two calls return False and the third True, so seven of the ten frames pass
// without a tick.
TEST_F(Events, TimerStopsWhenTheCallbackReturnsTrue) {
  run(kTimerScene);
  run("t = T(3)\nscene.AddChild(t)\nt.timer = t.CreateTimer(t.Tick, 0)\n");
  frames(10);
  EXPECT_EQ(evalInt("len(ticks)"), 3);
  EXPECT_TRUE(evalTrue("t.timer.GetID() == 0"));  // cancelled: the wrapper is dead
}

// T(0) never stops itself, so the end comes from the call under test: through the node, its
// cleanup, its removal from the scene, or the scheduler as a whole. In each case the script's
// wrapper must be dead at once, since the script may still hold it.
TEST_F(Events, EveryWayATimerEndsUnlinksItsWrapper) {
  for (const char* end : {"t.UnscheduleAll()", "t.Cleanup()", "scene.RemoveChild(t, 1)",
                          "CDirector.GetInstance().GetScheduler().UnscheduleAll()"}) {
    run(kTimerScene);
    run("t = T(0)\nscene.AddChild(t)\nt.timer = t.CreateTimer(t.Tick, 0)\n");
    frames(2);
    EXPECT_TRUE(evalTrue("t.timer.GetID() != 0")) << end;
    run(std::string(end) + "\n");
    EXPECT_TRUE(evalTrue("t.timer.GetID() == 0")) << end;
    // Further frames show that the wrapper stays dead once the scheduler has run again.
    frames(2);
    EXPECT_TRUE(evalTrue("t.timer.GetID() == 0")) << end;
  }
}

// With T(0, 2) the second tick destroys its own timer and then returns False, so the stop is owed
// to Destroy alone. The running callback still finishes normally.
TEST_F(Events, TimerDestroyedInsideItsCallbackStopsAfterIt) {
  run(kTimerScene);
  run("t = T(0, 2)\nscene.AddChild(t)\nt.timer = t.CreateTimer(t.Tick, 0)\n");
  frames(10);
  EXPECT_EQ(evalInt("len(ticks)"), 2);
}

// Python makes a new bound method each time t.Tick is read, so the scheduler's match cannot rest
// on that object being the same one. The second call hands back the first wrapper and replaces the
// interval 0 by 10.
TEST_F(Events, SameCallbackTwiceChangesTheInterval) {
  run(kTimerScene);
  run("t = T(0)\nscene.AddChild(t)\na = t.CreateTimer(t.Tick, 0)\nb = t.CreateTimer(t.Tick, 10)\n");
  EXPECT_TRUE(evalTrue("a is b"));
  frames(5);
  EXPECT_EQ(evalInt("len(ticks)"), 0);  // one timer, now every 10 seconds
}

TEST_F(Events, TimerDoesNotKeepItsObjectAlive) {
  run(kTimerScene);
  // Entrust lets the node outlive its script object, so del t leaves a node in the scene whose
  // timer points at a method of an object that is gone.
  run("t = T(0)\nt.Entrust()\nscene.AddChild(t)\nt.CreateTimer(t.Tick, 0)\nr = weakref.ref(t)\n"
      "del t\n");
  frames(3);
  // The node lives in the scene, but its script object went: nothing is called.
  EXPECT_EQ(evalInt("len(ticks)"), 0);
  EXPECT_TRUE(evalTrue("r() is None"));
  // A callback that cannot be called gives None and a log line instead of an exception.
  run("bad = CNode().CreateTimer(3, 1)\n");
  EXPECT_TRUE(evalTrue("bad is None"));
  EXPECT_NE(log().find("Can't call CreateTimer"), std::string::npos);
}

// The lambda has no other holder and is still called, so the action keeps a plain function alive,
// while a bound method's object is held weakly. Of the eleven extra arguments the first ten, 0 to
// 9, arrive.
TEST_F(Events, CallFuncRunsAndHoldsItsObjectWeakly) {
  run("got = []\n"
      "class Obj:\n"
      "    def Hit(self, *a): got.append(a)\n"
      "o = Obj()\n"
      "scene = CScene()\nCDirector.GetInstance().RunWithScene(scene)\n"
      "n = CNode()\nscene.AddChild(n)\n"
      "n.RunAction(CCallFunc(o.Hit, 1, 'x'))\n"
      "n.RunAction(CCallFunc(lambda *a: got.append(('lambda',) + a), *range(11)))\n");
  frames(2);
  EXPECT_TRUE(evalTrue("(1, 'x') in got"));
  EXPECT_TRUE(evalTrue("('lambda',) + tuple(range(10)) in got"));
  // r() is checked before any frame passes: the waiting action must not keep o alive. When the
  // action then runs, it finds no object and calls nothing.
  run("del got[:]\nr = weakref.ref(o)\nn.RunAction(CCallFunc(o.Hit))\ndel o\n");
  EXPECT_TRUE(evalTrue("r() is None"));
  frames(2);
  EXPECT_TRUE(evalTrue("got == []"));
  // A bad or absent function makes a dead wrapper with ID 0; the constructor does not raise.
  EXPECT_TRUE(evalTrue("CCallFunc(3).GetID() == 0"));
  EXPECT_TRUE(evalTrue("CCallFunc().GetID() == 0"));
}

TEST_F(Events, RunActionReturnsTheWrapperPassedIn) {
  run("n = CNode()\na = CCallFunc(len, 'abc')\n");
  EXPECT_TRUE(evalTrue("n.RunAction(a) is a"));
}

TEST_F(Events, AppTargetsAreHeldWeaklyAndCleared) {
  // The last two registrations are meant to be refused: 3 cannot be called, and print can be
  // called but is a built-in, which is refused too.
  run("hits = []\n"
      "class App:\n"
      "    def Back(self): hits.append('back')\n"
      "def fore(): hits.append('fore')\n"
      "app = App()\n"
      "d = CDirector.GetInstance()\n"
      "d.SetAppEnterBackTarget(app.Back)\n"
      "d.SetAppEnterForeTarget(fore)\n"
      "d.SetAppWillTerminateTarget(3)\n"
      "d.SetAppEnterForeTarget(print)\n");
  EXPECT_NE(log().find("can not call SetAppWillTerminateTarget"), std::string::npos);
  // A refused registration changes nothing: fore() stays the target.
  EXPECT_NE(log().find("can not call SetAppEnterForeTarget"), std::string::npos);
  events::AppEvents::instance().enterBackground();
  events::AppEvents::instance().enterForeground();
  EXPECT_TRUE(evalTrue("hits == ['back', 'fore']"));
  run("del app\n");
  events::AppEvents::instance().enterBackground();
  EXPECT_TRUE(evalTrue("hits == ['back', 'fore']"));
  // None is accepted and clears the target. fore() is still defined at this point, so the
  // unchanged hits show that the clearing stopped it, not a dead reference.
  run("d.SetAppEnterForeTarget(None)\n");
  events::AppEvents::instance().enterForeground();
  EXPECT_TRUE(evalTrue("hits == ['back', 'fore']"));
}

TEST_F(Events, OpenUrlBeforeTheHandlerIsDeliveredAtRegistration) {
  EXPECT_EQ(events::AppEvents::instance().openUrl("mygame://invite?x=1", "mail"), 1);
  run("urls = []\n"
      "def onUrl(text, source):\n"
      "    urls.append((text, source))\n"
      "    return 1\n"
      "CDirector.GetInstance().SetOpenUrlCallbackTarget(onUrl)\n");
  EXPECT_TRUE(evalTrue("urls == [('invite?x=1', 'mail')]"));
  EXPECT_EQ(events::AppEvents::instance().openUrl("no-scheme", "web"), 1);
  EXPECT_TRUE(evalTrue("urls[-1] == ('no-scheme', 'web')"));
}

TEST_F(Events, KeysReachTheKeyTargetWeakly) {
  run("keys = []\n"
      "class K:\n"
      "    def OnKeyPressed(self, k): keys.append(('k', k))\n"
      "    def OnCtrlAndKeyPressed(self, k): keys.append(('ctrl', k))\n"
      "k = K()\n"
      "CDirector.GetInstance().SetKeyPressedTarget(k)\n");
  view_->handleKey(65, true, false, false);
  // With the last flag set the key goes to OnCtrlAndKeyPressed instead of OnKeyPressed, not to
  // both, hence one entry per key.
  view_->handleKey(66, true, false, true);
  EXPECT_TRUE(evalTrue("keys == [('k', 65), ('ctrl', 66)]"));
  // Registration does not keep k alive, so the next key finds no target and the count stays at 2.
  run("del k\n");
  view_->handleKey(67, true, false, false);
  EXPECT_EQ(evalInt("len(keys)"), 2);
}

}  // namespace
}  // namespace testing_eobject
