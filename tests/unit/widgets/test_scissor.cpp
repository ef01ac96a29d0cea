// The scissor node and the renderer's scissor stack, drawn headless and read
// back: clipping to the world box, nesting, restoring whatever scissor state
// was in force, render groups, clipping off, boxes off screen.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/render/Renderer.h"
#include "engine/scene/Layer.h"
#include "src/widgets/ScissorNode.h"
#include "tests/unit/widgets/WidgetsGL.h"

using namespace engine;
using rpgcore::ScissorNode;

namespace widgets_test {
namespace {

// The scissor state GL holds.
struct ScissorProbe {
  bool enabled = false;
  GLint box[4] = {0, 0, 0, 0};
  std::vector<GLint> boxVector() const { return {box[0], box[1], box[2], box[3]}; }
};

// Reads GL at the moment of the call: inside a RunAt callback that is the state in mid-frame,
// after frame() it is what the frame left behind. The box is read even with the test off, since GL
// keeps both separately and both must be restored.
ScissorProbe readScissor() {
  ScissorProbe p;
  p.enabled = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  glGetIntegerv(GL_SCISSOR_BOX, p.box);
  return p;
}

// A node that runs `fn` at its place in the frame's drawing.
struct RunAt : Node {
  std::function<void()> fn;
  // A member, because the renderer is handed its address in draw() and runs it later in the frame;
  // a local in draw() would be gone by then.
  CustomCommand command;
  void draw(Renderer* r, const Mat4&, uint32_t) override {
    command.init(_globalZOrder, fn);
    r->addCommand(&command);
  }
  // The node comes back autoreleased, so add it to a parent at once. Callbacks that capture locals
  // by reference need those locals to outlive every frame() that draws the node.
  static RunAt* create(std::function<void()> fn) {
    auto* n = new RunAt();
    n->fn = std::move(fn);
    n->autorelease();
    return n;
  }
};

// Counts the times it is asked to draw.
struct CountDraws : Node {
  // Goes up when the node is visited, whether or not a pixel shows, so it tells a skipped subtree
  // from one that was drawn and clipped away.
  int draws = 0;
  void draw(Renderer*, const Mat4&, uint32_t) override { ++draws; }
};

// Larger than the boxes it is put into, so the visible edge comes from the scissor and not from
// the layer.
LayerColor* fill(Color4B c) { return LayerColor::create(c, 64, 64); }

ScissorNode* scissorAt(float x, float y, float w, float h) {
  ScissorNode* s = ScissorNode::create(Size(w, h));
  s->setPosition(x, y);
  return s;
}

using ScissorNodeTest = WidgetsGL;

TEST_F(ScissorNodeTest, ClipsItsChildrenToItsBoxAndEndsWithScissoringOff) {
  ScissorNode* clip = scissorAt(8, 16, 24, 32);
  clip->addChild(fill(Color4B(0, 255, 0, 255)));
  scene_->addChild(clip);
  Image shot = frame();
  // The box covers x 8 to 31 and y 16 to 47. These two are its opposite corner pixels; the loop
  // below takes one pixel just past each side, and one far away.
  EXPECT_EQ(px(shot, 8, 16), rgb(0, 255, 0));
  EXPECT_EQ(px(shot, 31, 47), rgb(0, 255, 0));
  for (auto [x, y] : {std::pair{7, 20}, {32, 20}, {20, 15}, {20, 48}, {60, 60}})
    EXPECT_EQ(px(shot, x, y), kBlack) << x << "," << y;
  EXPECT_FALSE(readScissor().enabled);
  EXPECT_EQ(Director::getInstance()->getRenderer()->getScissorDepth(), 0u);
  EXPECT_TRUE(clip->getClippingRect() == Rect(8, 16, 24, 32));
}

TEST_F(ScissorNodeTest, NestedNodesClipToTheIntersectionAndRestoreTheOuterBox) {
  ScissorNode* outer = scissorAt(4, 4, 40, 40);
  outer->addChild(fill(Color4B(255, 0, 0, 255)), 0);
  ScissorNode* inner = scissorAt(20, 20, 40, 40);  // world (24, 24)-(64, 64)
  inner->addChild(fill(Color4B(0, 255, 0, 255)));
  outer->addChild(inner, 1);
  ScissorProbe inside, afterInner, afterOuter;
  // Local z orders the probes: this one runs after the inner fill at 0, and the next, at 2 in the
  // outer node, runs once the inner node at 1 has finished.
  inner->addChild(RunAt::create([&] { inside = readScissor(); }), 1);
  outer->addChild(RunAt::create([&] { afterInner = readScissor(); }), 2);
  scene_->addChild(outer);
  scene_->addChild(RunAt::create([&] { afterOuter = readScissor(); }));
  Image shot = frame();
  EXPECT_EQ(px(shot, 10, 10), rgb(255, 0, 0));  // the outer box only
  EXPECT_EQ(px(shot, 30, 30), rgb(0, 255, 0));  // both boxes
  EXPECT_EQ(px(shot, 43, 43), rgb(0, 255, 0));
  EXPECT_EQ(px(shot, 50, 50), kBlack);  // the inner box alone does not draw
  EXPECT_EQ(px(shot, 2, 2), kBlack);
  EXPECT_TRUE(inside.enabled);
  // The outer box spans 4 to 44 and the inner 24 to 64 on both axes, so the common part starts at
  // 24 and is 20 wide and high.
  EXPECT_EQ(inside.boxVector(), (std::vector<GLint>{24, 24, 20, 20}));
  EXPECT_TRUE(afterInner.enabled);
  EXPECT_EQ(afterInner.boxVector(), (std::vector<GLint>{4, 4, 40, 40}));
  EXPECT_FALSE(afterOuter.enabled);
  // The inner node was handed its parent's rectangle and uses the common part.
  EXPECT_TRUE(inner->getClippingRect() == Rect(24, 24, 20, 20));
}

TEST_F(ScissorNodeTest, ScissorStateOfAnOuterOwnerIsRestoredExactly) {
  // Whoever set it: here foreign GL code, on and off, with odd boxes.
  struct Case {
    bool enabled;
    GLint box[4];
  };
  // With the test on, the foreign box spans x 1 to 51 and cuts the node's 10 to 70 down to 41
  // wide. With it off, the box must not clip, yet its numbers still have to come back.
  for (const Case& c : {Case{true, {1, 2, 50, 60}}, Case{false, {3, 4, 5, 6}}}) {
    scene_->removeAllChildren();
    ScissorProbe after, inside;
    scene_->addChild(RunAt::create([&] {
      glScissor(c.box[0], c.box[1], c.box[2], c.box[3]);
      if (c.enabled)
        glEnable(GL_SCISSOR_TEST);
      else
        glDisable(GL_SCISSOR_TEST);
    }));
    ScissorNode* clip = scissorAt(10, 10, 60, 20);
    clip->addChild(RunAt::create([&] { inside = readScissor(); }));
    scene_->addChild(clip);
    scene_->addChild(RunAt::create([&] {
      after = readScissor();
      glDisable(GL_SCISSOR_TEST);  // leave the next frame's clear alone
    }));
    frame();
    EXPECT_EQ(after.enabled, c.enabled);
    EXPECT_EQ(after.boxVector(), (std::vector<GLint>{c.box[0], c.box[1], c.box[2], c.box[3]}));
    // Clipped to what was in force when scissoring was on.
    EXPECT_EQ(inside.boxVector(), c.enabled ? (std::vector<GLint>{10, 10, 41, 20})
                                            : (std::vector<GLint>{10, 10, 60, 20}));
  }
}

TEST_F(ScissorNodeTest, ScissorRectangleIsTheBoundingBoxInWorldSpace) {
  struct Case {
    const char* what;
    Vec2 position;
    float scale, rotation;
    Rect expected;
  };
  // For the quarter turn, the 20 long side points down from (8, 30) and the 10 long side points
  // right, giving x 8 to 18 and y 10 to 30.
  const Case cases[] = {
      {"plain", {8, 8}, 1, 0, {8, 8, 20, 10}},
      {"half size", {8, 8}, 0.5f, 0, {8, 8, 10, 5}},
      {"turned a quarter (clockwise, about its corner)", {8, 30}, 1, 90, {8, 10, 10, 20}},
      {"partly off screen: the box is not cut", {-10, -4}, 1, 0, {-10, -4, 20, 10}},
  };
  for (const Case& c : cases) {
    scene_->removeAllChildren();
    // A parent in between lets the second frame change the world box without touching the clip
    // node itself.
    Node* parent = Node::create();
    ScissorNode* clip = ScissorNode::create(Size(20, 10));
    clip->setPosition(c.position);
    clip->setScale(c.scale);
    clip->setRotation(c.rotation);
    parent->addChild(clip);
    scene_->addChild(parent);
    frame();
    Rect r = clip->getClippingRect();
    EXPECT_NEAR(r.origin.x, c.expected.origin.x, 1e-3) << c.what;
    EXPECT_NEAR(r.origin.y, c.expected.origin.y, 1e-3) << c.what;
    EXPECT_NEAR(r.size.width, c.expected.size.width, 1e-3) << c.what;
    EXPECT_NEAR(r.size.height, c.expected.size.height, 1e-3) << c.what;
    // Moving the parent moves the scissor on the next frame.
    parent->setPosition(5, 6);
    frame();
    EXPECT_NEAR(clip->getClippingRect().origin.x, c.expected.origin.x + 5, 1e-3) << c.what;
    EXPECT_NEAR(clip->getClippingRect().origin.y, c.expected.origin.y + 6, 1e-3) << c.what;
  }
}

TEST_F(ScissorNodeTest, PartlyOffScreenClipsToTheVisiblePartEntirelyOffDrawsNothing) {
  ScissorNode* clip = scissorAt(-20, -20, 40, 40);
  clip->addChild(fill(Color4B(0, 0, 255, 255)));
  scene_->addChild(clip);
  Image shot = frame();
  EXPECT_EQ(px(shot, 0, 0), rgb(0, 0, 255));
  EXPECT_EQ(px(shot, 19, 19), rgb(0, 0, 255));
  EXPECT_EQ(px(shot, 21, 21), kBlack);

  auto* counter = new CountDraws();
  clip->addChild(counter);
  // Drops the reference from new; the clip node's own reference keeps the counter alive for the
  // checks below.
  counter->release();
  frame();
  EXPECT_EQ(counter->draws, 1);
  // Beyond a given clipping rectangle: an empty scissor, nothing drawn at all.
  clip->setClippingRect(Rect(100, 100, 10, 10));
  shot = frame();
  // Still 1 from the frame before: an empty scissor skips the visit of the children altogether.
  EXPECT_EQ(counter->draws, 1);
  EXPECT_EQ(px(shot, 5, 5), kBlack);
  EXPECT_TRUE(clip->getClippingRect() == Rect());
}

TEST_F(ScissorNodeTest, ZeroSizeDrawsNothingAndClippingOffDrawsLikeAPlainNode) {
  ScissorNode* clip = scissorAt(8, 8, 0, 0);
  auto* counter = new CountDraws();
  clip->addChild(counter);
  counter->release();
  clip->addChild(fill(Color4B(255, 255, 0, 255)));
  scene_->addChild(clip);
  Image shot = frame();
  EXPECT_EQ(counter->draws, 0);
  EXPECT_EQ(px(shot, 20, 20), kBlack);

  clip->setClippingEnabled(false);
  shot = frame();
  EXPECT_EQ(counter->draws, 1);
  EXPECT_EQ(px(shot, 60, 60), rgb(255, 255, 0));  // beyond the box: drawn
  EXPECT_FALSE(readScissor().enabled);
}

TEST_F(ScissorNodeTest, ChildWithAHigherGlobalZStaysInsideTheClip) {
  ScissorNode* clip = scissorAt(0, 0, 16, 16);
  LayerColor* high = fill(Color4B(0, 255, 255, 255));
  // Global z outranks tree order, so in a queue shared with the scissor's begin and end this fill
  // would run after the end, unclipped.
  high->setGlobalZOrder(5);
  clip->addChild(high);
  scene_->addChild(clip);
  Image shot = frame();
  EXPECT_EQ(px(shot, 8, 8), rgb(0, 255, 255));
  EXPECT_EQ(px(shot, 30, 30), kBlack);
}

TEST_F(ScissorNodeTest, ScissorStackAloneRestoresAndAFrameLeftOpenIsPutBack) {
  Renderer* r = Director::getInstance()->getRenderer();
  std::vector<ScissorProbe> seen;
  scene_->addChild(RunAt::create([&] {
    r->beginScissor(Rect(2, 2, 30, 30));
    // Across, centre 10.5 is past 10.4, so it starts at 10 and the outer box ends it at 32: 22
    // wide. Upwards, 10.5 is below 10.6, so it starts at 11, and 15.5 is the last centre before
    // 15.8: 5 high.
    r->beginScissor(Rect(10.4f, 10.6f, 40, 5.2f));  // pixels whose centres are inside
    seen.push_back(readScissor());
    r->endScissor();
    seen.push_back(readScissor());
    r->beginScissor(Rect(0, 0, 8, 8));  // never ended
  }));
  frame();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].boxVector(), (std::vector<GLint>{10, 11, 22, 5}));
  EXPECT_EQ(seen[1].boxVector(), (std::vector<GLint>{2, 2, 30, 30}));
  // The frame's end has to unwind both scissors still open here, the first and the last begun, or
  // they would clip the next frame.
  EXPECT_EQ(r->getScissorDepth(), 0u);
  EXPECT_FALSE(readScissor().enabled);
}

}  // namespace
}  // namespace widgets_test
