// Rendering on Mesa's headless GL ES 2.0: colour layers, blending, scissor,
// and GL errors naming their call. Pixels are read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/Application.h"
#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/base/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/GL.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/Texture2D.h"
#include "host/desktop/GLContext.h"

using namespace engine;

namespace {

// Draws small scenes into a 64 by 32 offscreen GL surface and checks what comes out: pixel
// colours, draw-call and quad counts, the order of the stages in a frame, and logged GL errors.
// The fixture puts a headless context in a view, gives the view to the Director and runs an empty
// scene. A drawing test adds nodes to that scene, runs one main-loop pass with frame() and then
// reads pixels, so state set on a node shows up after the next frame() call. The helper nodes hold
// their renderer commands as members and queue them while the scene is visited.
constexpr int kW = 64, kH = 32;

// The engine's view over a headless context.
struct HeadlessView : GLView {
  // Holding the context is what makes the view ready: isOpenGLReady turns false once end() drops
  // it.
  std::unique_ptr<host::HeadlessGLContext> ctx;
  bool isOpenGLReady() override { return ctx != nullptr; }
  void swapBuffers() override {}  // keep the frame readable
  void end() override { ctx.reset(); }
};

// Clips its children to a rectangle through the renderer's scissor stack.
struct ClipNode : Node {
  Rect clip;
  // The renderer is handed the addresses of these commands, so they are members; locals of visit
  // would be gone when it returns.
  CustomCommand begin, finish;
  void visit(Renderer* r, const Mat4& parent, uint32_t flags) override {
    // Begin, children and finish are queued in this order with the node's own global z. A child
    // with a different global z would be sorted out of the pair and escape the clip.
    begin.init(_globalZOrder, [r, this] { r->beginScissor(clip); });
    r->addCommand(&begin);
    Node::visit(r, parent, flags);
    finish.init(_globalZOrder, [r] { r->endScissor(); });
    r->addCommand(&finish);
  }
};

struct RenderTest : ::testing::Test {
  HeadlessView* view = nullptr;
  Scene* scene = nullptr;
  void SetUp() override {
    // Made before the Director is touched, so a machine without a context skips with view still
    // null. TearDown runs after a skip too, hence its null check.
    auto ctx = host::HeadlessGLContext::create(kW, kH);
    if (!ctx) GTEST_SKIP() << "no headless GL ES 2.0 here";
    view = new HeadlessView();
    view->ctx = std::move(ctx);
    view->setFrameSize(kW, kH);
    // The design size equals the frame size, so one design point is one pixel and node positions
    // compare directly with pixel coordinates.
    view->setDesignResolutionSize(kW, kH, ResolutionPolicy::EXACT_FIT);
    Director* d = Director::getInstance();
    d->setOpenGLView(view);
    // A fixed step keeps frame time independent of the machine's speed.
    d->setFixedDeltaTime(1.0f / 60);
    scene = Scene::create();
    d->runWithScene(scene);
  }
  void TearDown() override {
    // The Director was given the view, so it goes first; the reference from new keeps the view
    // alive until then.
    Director::destroyInstance();
    if (view) view->release();
  }
  // RGBA at (x, y), y from the bottom (GL's convention).
  std::vector<int> pixel(int x, int y) {
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(view->ctx->readPixels(x, y, 1, 1, rgba, false));
    // Widened to int so that a failed check prints numbers; uint8_t would be printed as
    // characters.
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
  }
  void frame() { Director::getInstance()->mainLoop(); }
};

// Compares channel by channel with a tolerance for blending and rounding: 127 wanted accepts 125
// to 129.
bool near(const std::vector<int>& got, const std::vector<int>& want, int tol = 2) {
  // Runs over the wanted values, so a three-entry list leaves alpha unchecked.
  for (size_t i = 0; i < want.size(); ++i)
    if (std::abs(got[i] - want[i]) > tol) return false;
  return true;
}

TEST_F(RenderTest, LayerColorFillsItsRectangle) {
  Director::getInstance()->setClearColor(0, 0, 1, 1);
  LayerColor* l = LayerColor::create(Color4B(255, 0, 0, 255), 32, 16);
  l->setPosition(8, 8);
  scene->addChild(l);
  frame();
  EXPECT_TRUE(near(pixel(10, 10), {255, 0, 0, 255}));
  // The layer spans x 8 to 39 and y 8 to 23, so this is its last pixel at the top right.
  EXPECT_TRUE(near(pixel(39, 23), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixel(4, 4), {0, 0, 255, 255}));  // outside: clear colour
  EXPECT_TRUE(near(pixel(41, 10), {0, 0, 255, 255}));
}

TEST_F(RenderTest, HalfTransparentLayerBlendsOverTheOneBelow) {
  scene->addChild(LayerColor::create(Color4B(255, 255, 255, 255)));
  scene->addChild(LayerColor::create(Color4B(255, 0, 0, 128)));
  frame();
  // Red at 128/255 over white leaves 255 * 127 / 255 = 127 in green and blue, while red stays 255.
  EXPECT_TRUE(near(pixel(5, 5), {255, 127, 127}))
      << pixel(5, 5)[0] << "," << pixel(5, 5)[1] << "," << pixel(5, 5)[2];
  // Global z beats the scene order: drawn first means covered.
  LayerColor* under = LayerColor::create(Color4B(0, 255, 0, 255), 10, 10);
  // Added last, this opaque layer would turn the pixel green if scene order alone decided.
  under->setGlobalZOrder(-1);
  scene->addChild(under);
  frame();
  EXPECT_TRUE(near(pixel(5, 5), {255, 127, 127}))
      << pixel(5, 5)[0] << "," << pixel(5, 5)[1] << "," << pixel(5, 5)[2];
}

TEST_F(RenderTest, ScissorClipsChildrenAndIsOffAfterwards) {
  Director::getInstance()->setClearColor(0, 0, 0, 1);
  auto* clip = new ClipNode();
  // Covers the left quarter, x 0 to 15, over the full height.
  clip->clip = Rect(0, 0, 16, 32);
  clip->addChild(LayerColor::create(Color4B(0, 255, 0, 255)));
  scene->addChild(clip);
  // Gives up the reference from new; the scene now keeps the node alive.
  clip->release();
  LayerColor* after = LayerColor::create(Color4B(0, 0, 255, 255), 8, 8);
  // Lies outside the clip rectangle, so it would be missing if the scissor stayed on.
  after->setPosition(40, 0);
  scene->addChild(after);
  frame();
  EXPECT_TRUE(near(pixel(8, 16), {0, 255, 0, 255}));
  EXPECT_TRUE(near(pixel(30, 16), {0, 0, 0, 255}));   // clipped away
  EXPECT_TRUE(near(pixel(42, 2), {0, 0, 255, 255}));  // drawn after the clip ended
  // Zero means that the begin and end commands were both run and balanced.
  EXPECT_EQ(Director::getInstance()->getRenderer()->getScissorDepth(), 0u);
}

// A layer that records when it is drawn.
struct TraceLayer : LayerColor {
  // Must be set before the first frame, since draw uses it without a check.
  std::vector<std::string>* trace = nullptr;
  void draw(Renderer* r, const Mat4& t, uint32_t f) override {
    trace->push_back("draw");
    LayerColor::draw(r, t, f);
  }
};

struct TraceApp : Application {
  std::vector<std::string>* trace = nullptr;
  void applicationUpdate(float) override { trace->push_back("update"); }
};

TEST_F(RenderTest, FrameDrawsBetweenTheUpdateHookAndTheEndOfFrameWork) {
  std::vector<std::string> trace;
  // The app is not passed to the Director; the expected "update" entry shows that constructing it
  // is enough for its hook to be called.
  TraceApp app;
  app.trace = &trace;
  Director* d = Director::getInstance();
  auto* layer = new TraceLayer();
  layer->trace = &trace;
  scene->addChild(layer);
  layer->release();
  // The address of trace serves here as the key that identifies the scheduled target.
  d->getScheduler()->scheduleUpdate(&trace, 0, false, [&](float) { trace.push_back("scheduler"); });
  d->getEventDispatcher()->addCustomEventListener(
      Director::EVENT_AFTER_DRAW, [&](EventCustom*) { trace.push_back("after-draw"); });
  d->setMemoryWarningHook([&] { trace.push_back("memory warning"); });
  d->setCleanupHook([&](uint32_t) { trace.push_back("cleanup"); });
  // Both requests come before the frame, yet their hooks are expected last: a request is kept
  // until the end of the frame. Run at once, they would head the list.
  d->requestMemoryWarning();
  d->requestCleanup(1);
  frame();
  // Comparing the whole list checks the order and also that no stage ran twice.
  EXPECT_EQ(trace, (std::vector<std::string>{"scheduler", "update", "draw", "after-draw",
                                             "memory warning", "cleanup"}));
}

TEST_F(RenderTest, GLErrorIsLoggedWithTheCallThatRaisedIt) {
  std::vector<std::string> lines;
  setLogSink([&](LogLevel, const std::string& m) { lines.push_back(m); });
  ENGINE_GL(glEnable(0x1234));
  // The sink captures a local by reference, so it is taken out before the test returns.
  setLogSink(nullptr);
  // Exactly one line also shows that the fixture's setup left no earlier GL error to be reported.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("GL_INVALID_ENUM"), std::string::npos);
  // The argument is matched as it is spelled above, so the message has to carry the source text of
  // the call.
  EXPECT_NE(lines[0].find("glEnable(0x1234)"), std::string::npos);
}

TEST_F(RenderTest, EmptySceneOnlyClearsAndProgramsSurviveAReset) {
  Director* d = Director::getInstance();
  d->setClearColor(1, 1, 0, 1);
  frame();
  // The scene has no children, so the yellow comes from the clear alone.
  EXPECT_TRUE(near(pixel(1, 1), {255, 255, 0, 255}));
  d->reset();  // a restart: programs and the renderer are made again
  // The reset ended the fixture's scene, so a new one is needed and the scene member is not used
  // again. The view and its context carry on, as the read-back below relies on them.
  Scene* s = Scene::create();
  s->addChild(LayerColor::create(Color4B(0, 255, 0, 255)));
  d->runWithScene(s);
  frame();
  EXPECT_TRUE(near(pixel(1, 1), {0, 255, 0, 255}));
}

// A 2x2 texture, top row red | green, bottom row blue | white, nearest filtered.
Texture2D* quadrants() {
  const uint8_t px[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto* t = new Texture2D();
  EXPECT_TRUE(t->initWithData(px, 2, 2));
  // Linear filtering would fail the colour checks: pixel (12, 20) is centred half a pixel off the
  // texel centre, 1/16 of a scaled texel, which mixes in about 16 of 255.
  t->setAliasTexParameters();
  // Callers get a texture they need not release.
  t->autorelease();
  return t;
}

// The sprite scaled to 16x16 at (8, 8)-(24, 24): quadrant centres at 12 and 20.
Sprite* bigSprite(Texture2D* t) {
  Sprite* s = Sprite::createWithTexture(t);
  // With the anchor at the corner, scaling grows the 2x2 sprite up and to the right from its
  // position.
  s->setAnchorPoint(Vec2());
  s->setPosition(8, 8);
  s->setScale(8);
  return s;
}

TEST_F(RenderTest, SpriteShowsItsTextureUprightAndFlipped) {
  Texture2D* t = quadrants();
  Sprite* s = bigSprite(t);
  scene->addChild(s);
  frame();
  EXPECT_TRUE(near(pixel(12, 20), {255, 0, 0, 255}));  // top-left
  EXPECT_TRUE(near(pixel(20, 20), {0, 255, 0, 255}));  // top-right
  EXPECT_TRUE(near(pixel(12, 12), {0, 0, 255, 255}));  // bottom-left
  EXPECT_TRUE(near(pixel(20, 12), {255, 255, 255, 255}));
  EXPECT_TRUE(near(pixel(4, 4), {0, 0, 0, 255}));
  s->setFlippedX(true);
  frame();
  EXPECT_TRUE(near(pixel(12, 20), {0, 255, 0, 255}));
  // Undone before the vertical flip, because both flips together would bring white to this spot
  // instead of blue.
  s->setFlippedX(false);
  s->setFlippedY(true);
  frame();
  EXPECT_TRUE(near(pixel(12, 20), {0, 0, 255, 255}));
}

TEST_F(RenderTest, SpriteTextureRectColourAndOpacity) {
  Texture2D* t = quadrants();
  Sprite* s = bigSprite(t);
  s->setTextureRect(Rect(1, 1, 1, 1));  // the white pixel only
  // The sprite is now one texel in size, so scale 16 gives the same 16x16 square as before and
  // (15, 15) stays inside.
  s->setScale(16);
  scene->addChild(s);
  s->setColor(Color3B(255, 128, 0));
  frame();
  // The tint multiplies the texel, and a white texel returns the tint unchanged.
  EXPECT_TRUE(near(pixel(15, 15), {255, 128, 0, 255}));
  s->setColor(Color3B::white());
  s->setOpacity(128);  // premultiplied: half white over black
  frame();
  EXPECT_TRUE(near(pixel(15, 15), {128, 128, 128}));
  s->setVisible(false);
  frame();
  // Black here shows that the clear removed the previous frame's sprite.
  EXPECT_TRUE(near(pixel(15, 15), {0, 0, 0, 255}));
}

TEST_F(RenderTest, FixStretchTexelInsetsTextureCoordinatesByHalfATexel) {
  Sprite* s = Sprite::createWithTexture(quadrants());
  EXPECT_FLOAT_EQ(s->getQuad().tl.texCoords.u, 0);
  // The setter recomputes the quad itself, so it can be read without drawing a frame.
  s->setFixStretchTexel(true);
  EXPECT_FLOAT_EQ(s->getQuad().tl.texCoords.u, 0.25f);  // half of one of 2 texels
  // The bottom edge moves inwards as well: 1 - 0.25 = 0.75.
  EXPECT_FLOAT_EQ(s->getQuad().br.texCoords.v, 0.75f);
  s->setForce3DQueue(true);
  EXPECT_TRUE(s->isForce3DQueue());
}

TEST_F(RenderTest, RotatedSheetRectShowsTheFrameUpright) {
  // A 1x2 frame (red over blue) stored turned clockwise as a 2x1 strip: blue | red.
  const uint8_t px[] = {0, 0, 255, 255, 255, 0, 0, 255};
  auto* t = new Texture2D();
  ASSERT_TRUE(t->initWithData(px, 2, 1));
  t->setAliasTexParameters();
  // The rectangle gives the frame's upright size, 1 wide and 2 tall, although the texture is 2
  // wide and 1 tall; the flag says that it is stored turned.
  Sprite* s = Sprite::createWithTexture(t, Rect(0, 0, 1, 2), true);
  t->release();
  s->setAnchorPoint(Vec2());
  // Makes the frame 8 wide and 16 tall from the origin, so its halves meet at y 8.
  s->setScale(8);
  scene->addChild(s);
  frame();
  EXPECT_TRUE(near(pixel(4, 12), {255, 0, 0, 255}));  // upper half
  EXPECT_TRUE(near(pixel(4, 4), {0, 0, 255, 255}));
}

TEST_F(RenderTest, ConsecutiveSpritesOfOneTextureBatchIntoOneDrawCall) {
  Texture2D* a = quadrants();
  for (int i = 0; i < 5; ++i) scene->addChild(bigSprite(a));
  frame();
  Renderer* r = Director::getInstance()->getRenderer();
  EXPECT_EQ(r->getDrawCalls(), 1u);
  EXPECT_EQ(r->getDrawnQuads(), 5u);
  // The same pixels in another texture object: batching goes by texture, not by content.
  Texture2D* b = quadrants();
  scene->addChild(bigSprite(b));
  // Cannot join the first batch, because it would then be drawn before the sprite that uses b.
  scene->addChild(bigSprite(a));
  frame();
  EXPECT_EQ(r->getDrawCalls(), 3u);  // a a a a a | b | a
  // Counts start afresh with each frame; a running total would be 12 here.
  EXPECT_EQ(r->getDrawnQuads(), 7u);
}

// One quad command holding many quads (what a batch node queues).
struct QuadField : Node {
  std::vector<V3F_C4B_T2F_Quad> quads;
  // Not owned: whoever sets it must keep the texture alive while the field can still be drawn.
  Texture2D* texture = nullptr;
  QuadCommand command;
  void draw(Renderer* r, const Mat4& transform, uint32_t) override {
    GLProgram* p =
        GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR);
    // The quads' address and count are taken anew at every draw, so a vector that was reallocated
    // between frames is picked up.
    command.init(_globalZOrder, texture->getName(), p, BlendFunc::ALPHA_PREMULTIPLIED, quads.data(),
                 quads.size(), transform);
    r->addCommand(&command);
  }
};

V3F_C4B_T2F_Quad square(float x, float y, float w, float h, Color4B c) {
  V3F_C4B_T2F_Quad q;
  // Texture v runs downwards while y runs upwards, so the bottom corners get v 1 and the top ones
  // v 0.
  q.bl = {Vec3(x, y, 0), c, {0, 1}};
  q.br = {Vec3(x + w, y, 0), c, {1, 1}};
  q.tl = {Vec3(x, y + h, 0), c, {0, 0}};
  q.tr = {Vec3(x + w, y + h, 0), c, {1, 0}};
  return q;
}

TEST_F(RenderTest, CommandLargerThanOneBatchIsDrawnInPiecesInOrder) {
  const uint8_t white[] = {255, 255, 255, 255};
  auto* t = new Texture2D();
  ASSERT_TRUE(t->initWithData(white, 1, 1));
  auto* field = new QuadField();
  field->texture = t;
  // One full batch and 100 more, which forces a second draw call.
  const size_t n = Renderer::kMaxQuadsPerBatch + 100;
  // Stops one short of n, leaving the last place for the green quad.
  for (size_t i = 0; i + 1 < n; ++i)
    field->quads.push_back(square(0, 0, kW, kH, Color4B(255, 0, 0, 255)));
  field->quads.push_back(square(0, 0, 8, 8, Color4B(0, 255, 0, 255)));  // the very last one
  scene->addChild(field);
  field->release();
  frame();
  Renderer* r = Director::getInstance()->getRenderer();
  EXPECT_EQ(r->getDrawCalls(), 2u);
  EXPECT_EQ(r->getDrawnQuads(), n);
  // Green wins only if the second piece is drawn after the first, since a red quad covers the same
  // pixel.
  EXPECT_TRUE(near(pixel(4, 4), {0, 255, 0, 255}));
  EXPECT_TRUE(near(pixel(20, 20), {255, 0, 0, 255}));
  // Later frames of other sizes reuse the batches' buffers: each draws its own quads.
  const std::vector<V3F_C4B_T2F_Quad> big = field->quads;
  field->quads.assign(1, square(16, 16, 8, 8, Color4B(0, 0, 255, 255)));
  frame();
  EXPECT_EQ(r->getDrawCalls(), 1u);
  EXPECT_TRUE(near(pixel(20, 20), {0, 0, 255, 255}));
  // The one quad left does not reach this corner, so green here would come from old buffer
  // contents.
  EXPECT_FALSE(near(pixel(4, 4), {0, 255, 0, 255}));
  field->quads = big;
  // Inserts from the copy, as a vector must not insert a range of its own elements. The total is
  // two full batches plus 200 quads.
  field->quads.insert(field->quads.end(), big.begin(), big.end());  // three batches now
  frame();
  EXPECT_EQ(r->getDrawCalls(), 3u);
  EXPECT_EQ(r->getDrawnQuads(), 2 * n);
  EXPECT_TRUE(near(pixel(4, 4), {0, 255, 0, 255}));
  EXPECT_TRUE(near(pixel(20, 20), {255, 0, 0, 255}));
  // Removed before the texture is released, because the field holds a bare pointer to it.
  scene->removeChild(field, true);
  t->release();
}

TEST_F(RenderTest, AddedProgramByNameWithAUniformDrawsASprite) {
  // Neither shader reads a vertex colour, so the sprite's own colour plays no part and u_tint
  // decides the result.
  const char* vs = R"(#version 100
attribute vec4 a_position;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying mediump vec2 v_texCoord;
void main() { gl_Position = u_MVPMatrix * a_position; v_texCoord = a_texCoord; }
)";
  const char* fs = R"(#version 100
precision mediump float;
uniform sampler2D u_texture;
uniform vec4 u_tint;
varying mediump vec2 v_texCoord;
void main() { gl_FragColor = u_tint * texture2D(u_texture, v_texCoord).a; }
)";
  GLProgram* p = GLProgram::createWithSources(vs, fs);
  ASSERT_NE(p, nullptr);
  GLProgramCache::getInstance()->addGLProgram(p, "TintEffect");
  GLProgram* byName = GLProgramCache::getInstance()->getGLProgram("TintEffect");
  ASSERT_EQ(byName, p);
  byName->setUniform4f("u_tint", 0, 0.5f, 1, 1);
  byName->setUniform1f("u_missing", 3);  // unknown names do nothing
  Sprite* s = bigSprite(quadrants());
  s->setGLProgram(byName);
  scene->addChild(s);
  frame();
  // The tint's 0.5 becomes about 128. This spot is red in the texture and the next one white, yet
  // both show the tint, because the shader takes just the texel's alpha.
  EXPECT_TRUE(near(pixel(12, 20), {0, 128, 255, 255}));
  EXPECT_TRUE(near(pixel(20, 12), {0, 128, 255, 255}));
  EXPECT_EQ(GLProgramCache::getInstance()->getGLProgram("NoSuchProgram"), nullptr);
  std::vector<std::string> lines;
  setLogSink([&](LogLevel, const std::string& m) { lines.push_back(m); });
  // The vertex source is the one that compiled above, so the failure must come from the fragment
  // stage, and the first logged line has to name it.
  EXPECT_EQ(GLProgram::createWithSources(vs, "#version 100\nvoid main() { oops }"), nullptr);
  setLogSink(nullptr);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("fragment shader failed to compile"), std::string::npos);
}

}  // namespace
