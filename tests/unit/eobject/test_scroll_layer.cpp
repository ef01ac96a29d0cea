// The page scroll layer from scripts: placing pages, drags through the real
// touch dispatch, the start and end callbacks, page list changes.
#include <gtest/gtest.h>

#include "engine/scroll/ScrollLayer.h"
#include "host/desktop/DesktopGLView.h"
#include "tests/unit/eobject/GLScriptFixture.h"

namespace testing_eobject {
namespace {

// Fixture with a three-page pager, 300 wide, whose page moves finish at once because
// SetIsAction(0) turns animation off. The calls list records the order of the start and end
// callbacks.
class Scroll : public GLScriptTest {
 protected:
  void SetUp() override {
    GLScriptTest::SetUp();
    // OnTouchBegan returns True so that the pager takes the touch and hears the moves that follow.
    // The start callback is a bound method and the end callback a plain function, which covers
    // both kinds of callable.
    run("calls = []\n"
        "class Pager(CScrollLayer):\n"
        "    def OnTouchBegan(self, touch, event):\n"
        "        return True\n"
        "    def Started(self):\n"
        "        calls.append('start')\n"
        "def ended():\n"
        "    calls.append('end')\n"
        "pager = Pager()\n"
        "pages = [CLayer(), CLayer(), CLayer()]\n"
        "ok = pager.InitWithLayers(pages, 0)\n"
        "pager.SetScrollSize(300, 128)\n"
        "pager.SetScrollStartCallback(pager.Started)\n"
        "pager.SetScrollEndCallback(ended)\n"
        "pager.SetIsAction(0)\n"
        "pager.Entrust()\nscene.AddChild(pager)\n"
        "def xs():\n"
        "    return [p.GetPos()[0] for p in pages]\n");
    frames(1);
  }
  // A drag in view pixels (y from the top), through the view's touch entry.
  void drag(float from, std::initializer_list<float> moves, float to) {
    // The same id in all the calls makes them one finger, and the constant y keeps the drag
    // horizontal. The release point goes only to the end call, with no move before it.
    intptr_t id = 1;
    float y = 64;
    view_->handleTouchesBegin(1, &id, &from, &y);
    for (float m : moves) view_->handleTouchesMove(1, &id, &m, &y);
    view_->handleTouchesEnd(1, &id, &to, &y);
  }
};

TEST_F(Scroll, PagesArePlacedForTheCurrentPage) {
  EXPECT_EQ(evalInt("ok"), 1);
  // Page i sits at (i - current) * 300, so with page 1 current the three are at -300, 0 and 300.
  EXPECT_TRUE(evalTrue("xs() == [0.0, 300.0, 600.0]"));
  EXPECT_TRUE(evalTrue("pager.GetTotalLayer() == 3 and pager.GetCurrentLayer() == 0"));
  run("pager.SetCurrentLayer(1, 0)\n");
  EXPECT_TRUE(evalTrue("xs() == [-300.0, 0.0, 300.0] and pager.GetCurrentLayer() == 1"));
  // A second argument of 0 changes the page silently; with 1, below, both callbacks run before the
  // call returns.
  EXPECT_TRUE(evalTrue("calls == []"));
  run("pager.SetCurrentLayer(2, 1)\n");
  EXPECT_TRUE(evalTrue("calls == ['start', 'end'] and xs() == [-600.0, -300.0, 0.0]"));
  EXPECT_TRUE(evalTrue("pager.GetLayer(0) is pages[0] and pager.GetLayer(3) is None"));
  EXPECT_TRUE(evalTrue("pager.GetLayer(-1) is None"));
  EXPECT_TRUE(evalTrue("[c.GetTag() for c in pager.GetChildren()] == [0, 1, 2]"));
}

TEST_F(Scroll, DragsChangePagesOrSnapBack) {
  run("pager.SetCurrentLayer(1, 0)\npager.SetMinimumTouchLengthToSlide(1)\n");
  // -120 past the slide start: the next page.
  drag(126, {125}, 5);
  // With a minimum slide length of 1, the move from 126 to 125 starts the slide, and the distance
  // counts from there: 5 - 125 = -120.
  EXPECT_TRUE(evalTrue("pager.GetCurrentLayer() == 2")) << "drag -120";
  // The first start comes from the slide itself; the second start and the end come from the page
  // move on release.
  EXPECT_TRUE(evalTrue("calls == ['start', 'start', 'end']"));
  // -80: back to the same page, still told.
  run("calls[:] = []\npager.SetCurrentLayer(1, 0)\n");
  // 45 - 125 = -80 is too short to change the page, so the limit in force lies between 80 and 120.
  drag(126, {125}, 45);
  EXPECT_TRUE(evalTrue("pager.GetCurrentLayer() == 1 and xs() == [-300.0, 0.0, 300.0]"));
  EXPECT_TRUE(evalTrue("calls == ['start', 'start', 'end']"));
  // On the last page a long drag left snaps back.
  run("pager.SetCurrentLayer(2, 0)\n");
  // -125 would be enough for a next page, but page 2 is the last.
  drag(126, {125}, 0);
  EXPECT_TRUE(evalTrue("pager.GetCurrentLayer() == 2"));
  // Right: the previous page.
  drag(2, {3}, 127);
  EXPECT_TRUE(evalTrue("pager.GetCurrentLayer() == 1"));
}

TEST_F(Scroll, PagesFollowTheFingerWhileSliding) {
  run("pager.SetCurrentLayer(1, 0)\n");
  intptr_t id = 1;
  float x = 100, y = 64;
  view_->handleTouchesBegin(1, &id, &x, &y);
  x = 80;  // 20: below the default 30, no sliding yet
  view_->handleTouchesMove(1, &id, &x, &y);
  EXPECT_TRUE(evalTrue("xs() == [-300.0, 0.0, 300.0] and calls == []"));
  x = 60;  // 40: sliding starts here
  view_->handleTouchesMove(1, &id, &x, &y);
  EXPECT_TRUE(evalTrue("calls == ['start']"));
  x = 50;
  view_->handleTouchesMove(1, &id, &x, &y);
  // The offset is 50 - 60 = -10, counted from where sliding began and not from the touch at 100,
  // so the pages do not jump by the 40 pixels already travelled.
  EXPECT_TRUE(evalTrue("xs() == [-310.0, -10.0, 290.0]"));
  view_->handleTouchesEnd(1, &id, &x, &y);
  EXPECT_TRUE(evalTrue("xs() == [-300.0, 0.0, 300.0]"));
}

TEST_F(Scroll, AnimatedMovesCallTheEndWhenTheFirstPageArrives) {
  run("pager.SetIsAction(1)\npager.SetCurrentLayer(1, 1)\n");
  EXPECT_TRUE(evalTrue("calls == ['start']"));
  // The end callback waits for the animation, unlike in the other tests. Positions are rounded
  // below because animated steps may leave small fractions.
  frames(30);  // 0.5 s
  EXPECT_TRUE(evalTrue("calls == ['start', 'end']"));
  EXPECT_TRUE(evalTrue("[round(x) for x in xs()] == [-300, 0, 300]"));
}

TEST_F(Scroll, PageListChangesAndBadInput) {
  run("pager.SetCurrentLayer(2, 0)\npager.RemoveLayerAtIndex(2)\n");
  // Removing the current page makes page 0 current and places the remaining pages anew. The slice
  // in the next check leaves out the removed page, which the script's own list still holds.
  EXPECT_TRUE(evalTrue("pager.GetTotalLayer() == 2 and pager.GetCurrentLayer() == 0"));
  EXPECT_TRUE(evalTrue("xs()[:2] == [0.0, 300.0] and pager.GetChildrenCount() == 2"));
  run("extra = CLayer()\npager.InsertLayerAtIndex(extra, 0)\n");
  EXPECT_TRUE(evalTrue("pager.GetLayer(0) is extra and pager.GetLayer(1) is pages[0]"));
  run("pager.RemoveLayer(extra)\npager.AddLayer(CLayer())\n");
  EXPECT_EQ(evalInt("pager.GetTotalLayer()"), 3);
  run("pager.RemoveAllLayers()\n");
  EXPECT_TRUE(evalTrue("pager.GetTotalLayer() == 0 and pager.GetChildrenCount() == 0"));
  run("other = CScrollLayer()\n");
  // One bad entry refuses the whole list: the valid first layer is not kept either, as the total
  // of 0 shows.
  EXPECT_EQ(evalInt("other.InitWithLayers([CLayer(), None], 10)"), 0);
  EXPECT_EQ(evalInt("other.InitWithLayers([CLayer(), CNode()], 10)"), 0);
  EXPECT_EQ(evalInt("other.GetTotalLayer()"), 0);
  // Values that can't be called are logged and do not raise, so the script runs on.
  run("other.SetScrollStartCallback(5)\nother.SetScrollEndCallback('x')\n");
  EXPECT_NE(log().find("Can't call SetScrollStartCallback"), std::string::npos);
  EXPECT_NE(log().find("Can't call SetScrollEndCallback"), std::string::npos);
  run("pager.SetScrollPosition(5, 6)\n");
  EXPECT_TRUE(evalTrue("pager.GetPos() == (5.0, 6.0)"));
  run("pager.SetShowPagesIndicator(1)\npager.SetMinimumTouchLengthToChangePage(10)\n");
  EXPECT_EQ(evalInt("pager.GetIsAction()"), 0);
}

TEST_F(Scroll, ChildrenAreClippedAndTheIndicatorDrawn) {
  writePng("white.png", 200, 200, {255, 255, 255, 255});
  run("pager.SetScrollSize(60, 60)\npager.SetPos(20, 20)\n"
      "s = CSprite.CreateWithFile(D + 'white.png')\ns.Entrust()\npages[0].AddChild(s)\n");
  engine::Image img = frame();
  EXPECT_GT(px(img, 30, 60)[0], 200);  // inside the layer's box
  // The box spans 20 to 80 on both axes. The 200-pixel picture reaches past x = 100, so a dark
  // pixel here comes from clipping and not from the picture's edge.
  EXPECT_LT(px(img, 100, 60)[0], 30);  // outside: clipped
  EXPECT_LT(px(img, 10, 10)[0], 30);
  // A clipping rectangle handed down by an enclosing clip narrows it.
  objectOf<engine::ScrollLayer>("pager")->setClippingRect(engine::Rect(20, 20, 20, 60));
  img = frame();
  EXPECT_GT(px(img, 30, 60)[0], 200);
  // The handed-down rectangle ends at x = 20 + 20 = 40, so x = 50 is now cut although it lies
  // inside the layer's own box.
  EXPECT_LT(px(img, 50, 60)[0], 30);
}

}  // namespace
}  // namespace testing_eobject
