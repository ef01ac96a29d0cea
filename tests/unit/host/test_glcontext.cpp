// The headless context really renders: clear, scissor and read back pixels
// on both the pbuffer and the framebuffer-object targets.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "host/desktop/GLContext.h"

namespace {

using host::HeadlessGLContext;

// One parameter of the suite. The name ends up in the generated test name, so it must be unique
// and hold only letters, digits or underscores.
struct TargetCase {
  const char* name;
  HeadlessGLContext::Target target;
};

class HeadlessTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(HeadlessTarget, ClearsAndReadsBackTopRowFirst) {
  auto ctx = HeadlessGLContext::create(64, 32, GetParam().target);
  ASSERT_TRUE(ctx) << "no headless GL ES 2.0 context";
  EXPECT_EQ(ctx->usesPbuffer(), GetParam().target != HeadlessGLContext::Target::Framebuffer);

  GLint bits[6] = {};
  const GLenum names[6] = {GL_RED_BITS,   GL_GREEN_BITS, GL_BLUE_BITS,
                           GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
  // These queries, like the clears below, act on the current context. No makeCurrent() comes
  // first, so the test relies on create() leaving the new context current.
  for (int i = 0; i < 6; ++i) glGetIntegerv(names[i], &bits[i]);
  EXPECT_EQ(bits[0], 8);
  EXPECT_EQ(bits[1], 8);
  EXPECT_EQ(bits[2], 8);
  EXPECT_EQ(bits[3], 8);
  EXPECT_GE(bits[4], 24);
  EXPECT_EQ(bits[5], 8);

  // Whole surface blue, then the bottom 8 GL rows red through the scissor.
  glClearColor(0.f, 0.f, 1.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // The scissor origin is the lower left corner, so this covers GL rows 0 to 7, which are rows 24
  // to 31 when the picture is read top row first.
  glScissor(0, 0, 64, 8);
  // An alpha of 0.5 is 127.5 in eight bits and may be stored as 127 or 128, hence the tolerance of
  // 1 below.
  glClearColor(1.f, 0.f, 0.f, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ctx->swapBuffers();

  std::vector<uint8_t> px;
  ASSERT_TRUE(ctx->readPixels(px));
  ASSERT_EQ(px.size(), 64u * 32u * 4u);
  // Four bytes a pixel, 64 pixels a row: at(60, 31) is byte (31 * 64 + 60) * 4 = 8176 of 8192.
  auto at = [&](int x, int row) { return &px[(size_t(row) * 64 + size_t(x)) * 4]; };
  const uint8_t* top = at(5, 0);
  EXPECT_EQ(top[0], 0);
  EXPECT_EQ(top[2], 255);
  EXPECT_EQ(top[3], 255);
  const uint8_t* bottom = at(60, 31);
  EXPECT_EQ(bottom[0], 255);
  EXPECT_EQ(bottom[2], 0);
  EXPECT_NEAR(bottom[3], 128, 1);

  // GL's own order when asked: row 0 is the bottom.
  std::vector<uint8_t> raw;
  // Byte 0 is now the red of the lower left pixel, inside the scissored band. Read top row first
  // it would be 0, from the blue area.
  ASSERT_TRUE(ctx->readPixels(0, 0, 64, 32, raw, false));
  EXPECT_EQ(raw[0], 255);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HeadlessTarget,
    ::testing::Values(TargetCase{"Pbuffer", HeadlessGLContext::Target::Pbuffer},
                      TargetCase{"Framebuffer", HeadlessGLContext::Target::Framebuffer}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessGLContext, RejectsBadSizesAndRectangles) {
  EXPECT_FALSE(HeadlessGLContext::create(0, 10));
  EXPECT_FALSE(HeadlessGLContext::create(10, -1));
  EXPECT_FALSE(HeadlessGLContext::create(100000, 10));
  auto ctx = HeadlessGLContext::create(16, 16);
  ASSERT_TRUE(ctx);
  std::vector<uint8_t> px;
  // 8 + 16 = 24 runs past the 16 pixel edge and is refused, while 8 + 8 = 16 below ends exactly on
  // it and is accepted.
  EXPECT_FALSE(ctx->readPixels(8, 8, 16, 16, px));
  EXPECT_FALSE(ctx->readPixels(-1, 0, 4, 4, px));
  EXPECT_TRUE(ctx->readPixels(8, 8, 8, 8, px));
  EXPECT_EQ(px.size(), 8u * 8u * 4u);
}

TEST(HeadlessGLContext, TwoContextsKeepTheirOwnPixels) {
  auto a = HeadlessGLContext::create(8, 8);
  auto b = HeadlessGLContext::create(8, 8);
  ASSERT_TRUE(a && b);
  // GL calls go to whichever context is current on the thread, so each clear needs its own
  // makeCurrent() first.
  ASSERT_TRUE(a->makeCurrent());
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(b->makeCurrent());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  b.reset();  // destroying one context leaves the display to the other
  ASSERT_TRUE(a->makeCurrent());
  std::vector<uint8_t> px;
  ASSERT_TRUE(a->readPixels(px));
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);
}

}  // namespace
