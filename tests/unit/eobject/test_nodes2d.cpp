// Draw nodes, progress timers, clipping nodes and render textures from
// scripts, checked by their pixels, and the inputs they refuse.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <sstream>

#include "engine/draw/DrawNode.h"
#include "engine/draw/MotionStreak.h"
#include "engine/grid/NodeGrid.h"
#include "engine/particles/ParticleSystem.h"
#include "src/script/wrap/Wrapper.h"
#include "tests/unit/eobject/GLScriptFixture.h"

namespace testing_eobject {
namespace {

// Fixture for the pixel tests: scripts put nodes into `scene`, and the C++ side reads colours back
// from a rendered frame. The two predicates leave a gap between them, so a half-covered pixel such
// as (120, 0, 0) is neither red nor black and fails whichever check looks at it.
class Nodes2D : public GLScriptTest {
 protected:
  // All three colour channels are tested, so white fails here through its green and blue; alpha is
  // ignored by both predicates.
  static bool red(const std::array<int, 4>& p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
  static bool black(const std::array<int, 4>& p) { return p[0] < 30 && p[1] < 30 && p[2] < 30; }
};

// The shapes are spaced so that a probed point lies in one shape at most, and a wrong colour
// points at the call that drew it.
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
  // The slanted edge is the line x + y = 40: (5, 5) sums to 10 and is inside, while (35, 35) sums
  // to 70 and is outside although it lies within the triangle's bounding box.
  EXPECT_TRUE(red(px(img, 5, 5)));
  EXPECT_TRUE(black(px(img, 35, 35)));  // beyond the hypotenuse
  EXPECT_EQ(px(img, 100, 100)[1], 255);
  EXPECT_EQ(px(img, 75, 25)[2], 255);
  EXPECT_EQ(px(img, 25, 80)[0], 255);
  EXPECT_EQ(px(img, 25, 84)[0] < 30, true);
  EXPECT_GT(px(img, 25, 120)[2], 200);
  EXPECT_TRUE(evalTrue("d.GetBlendFunc() == (1, 771)"));
  // The earlier picture is a finished copy, so a new frame has to be rendered before the same
  // probe can show that the red triangle is gone.
  run("d.Clear()\n");
  EXPECT_TRUE(black(px(frame(), 5, 5)));
}

// Two kinds of refusal are told apart: arguments of the wrong form raise a Python exception, while
// empty, zero-segment, oversized or non-finite shapes let the script go on and add no geometry.
TEST_F(Nodes2D, DrawNodeRefusesBadInput) {
  run("d = CDrawNode()\n");
  // In turn: items that are no pairs, a point with three coordinates, a coordinate that is no
  // number, and an argument that is no sequence.
  for (const char* bad : {"d.DrawPolygon([1, 2, 3], 1, 1, 1, 1, 0, 0, 0, 0, 0)",
                          "d.DrawPolygon([(1, 2, 3)], 1, 1, 1, 1, 0, 0, 0, 0, 0)",
                          "d.DrawPolygon(((1, 2), ('a', 3)), 1, 1, 1, 1, 0, 0, 0, 0, 0)",
                          "d.DrawPolygon(5, 1, 1, 1, 1, 0, 0, 0, 0, 0)"}) {
    EXPECT_EQ(runRaising(bad), "TypeError") << bad;
  }
  // Each point is a valid pair, so only the number of points can be refused, hence ValueError
  // instead of TypeError.
  EXPECT_EQ(runRaising("d.DrawPolygon([(0, 0)] * 70000, 1, 1, 1, 1, 0, 0, 0, 0, 0)"), "ValueError");
  run("d.DrawPolygon([], 1, 1, 1, 1, 0, 0, 0, 0, 0)\n"
      "d.DrawCubicBezier(0, 0, 1, 1, 2, 2, 3, 3, 0, 1, 1, 1, 1)\n"
      "d.DrawQuadraticBezier(0, 0, 1, 1, 2, 2, 4000000000, 1, 1, 1, 1)\n"
      "d.DrawDot(0, 0, float('nan'), 1, 1, 1, 1)\n"
      "d.DrawLine(0, 0, float('inf'), 0, 1, 1, 1, 1)\n");
  // The node has received nothing but refused or empty shapes, so a single triangle left behind by
  // an earlier call, including those that raised, would show here.
  EXPECT_EQ(objectOf<engine::DrawNode>("d")->getTriangleCount(), 0u);
  EXPECT_NE(log().find("cubic Bezier of 0 segments refused"), std::string::npos);
  // 4000000000 does not fit a signed 32-bit int; finding it unchanged in the message shows that
  // the count was not turned negative on the way.
  EXPECT_NE(log().find("quadratic Bezier of 4000000000 segments refused"), std::string::npos);
}

// The 40 by 40 picture is centred on (30, 30) for the radial timer and on (90, 90) for the bar, so
// they cover 10 to 50 and 70 to 110 and never overlap. The radial probes lie 10 from the centre,
// one in each quadrant.
TEST_F(Nodes2D, ProgressShapes) {
  writePng("bar.png", 40, 40, {255, 0, 0, 255});
  run("radial = CProgressTimer()\nradial.InitWithFile(D + 'bar.png')\n"
      "radial.SetPos(30, 30)\nradial.SetPercentage(25)\nradial.Entrust()\nscene.AddChild(radial)\n"
      "bar = CProgressTimer()\nbar.InitWithSprite(CSprite.CreateWithFile(D + 'bar.png'))\n"
      "bar.SetType(1)\nbar.SetMidpoint(0, 0)\nbar.SetBarChangeRate(1, 0)\nbar.SetPercentage(50)\n"
      "bar.SetPos(90, 90)\nbar.Entrust()\nscene.AddChild(bar)\n");
  EXPECT_TRUE(evalTrue("radial.GetType() == 0 and radial.GetPercentage() == 25.0"));
  EXPECT_TRUE(evalTrue("bar.GetType() == 1 and bar.GetMidpoint() == (0.0, 0.0)"));
  EXPECT_TRUE(
      evalTrue("bar.GetBarChangeRate() == (1.0, 0.0) and type(bar.GetSprite()) is CSprite"));
  engine::Image img = frame();
  // Radial, a quarter from twelve o'clock clockwise: the top-right quadrant.
  EXPECT_TRUE(red(px(img, 40, 40)));
  EXPECT_TRUE(black(px(img, 20, 40)));
  EXPECT_TRUE(black(px(img, 20, 20)));
  EXPECT_TRUE(black(px(img, 40, 20)));
  // Bar from the left, half: the left half only, whole height.
  EXPECT_TRUE(red(px(img, 75, 75)));
  // Half of the bar's 70 to 110 ends at x 90, so x 85 is filled and x 100 is not; y 105 lies near
  // the top edge and, with the probe at y 75, shows that the fill spans the height.
  EXPECT_TRUE(red(px(img, 85, 105)));
  EXPECT_TRUE(black(px(img, 100, 90)));
  // Reversed radial: the top-left quadrant.
  run("radial.SetReverseProgress(1)\n");
  img = frame();
  EXPECT_TRUE(red(px(img, 20, 40)));
  EXPECT_TRUE(black(px(img, 40, 40)));
  EXPECT_EQ(evalInt("radial.IsReverseDirection()"), 1);
  // A percentage above the range is clamped to 100, not refused.
  run("radial.SetPercentage(150)\n");
  EXPECT_TRUE(evalTrue("radial.GetPercentage() == 100.0"));
  // A file that cannot be loaded is reported by the result 0; no exception is raised.
  EXPECT_EQ(evalInt("CProgressTimer().InitWithFile(D + 'none.png')"), 0);
}

// The stencil covers 54 to 74 and the content 14 to 114 on both axes. That makes (64, 64) a point
// in both, (30, 64) one in the content only, and (5, 5) one in neither, which is enough to tell
// plain from inverted clipping.
TEST_F(Nodes2D, ClippingAndInvertedClipping) {
  writePng("square.png", 20, 20, {255, 255, 255, 255});
  writePng("big.png", 100, 100, {255, 0, 0, 255});
  // A stencil sprite whose left half is transparent: only with an alpha
  // threshold does it clip to its right half.
  writePng("half.png", 20, 20, [](int x, int) -> std::array<uint8_t, 4> {
    // Once the sprite is centred on x 64, its transparent columns fall on 54 to 63 and its opaque
    // ones on 64 to 73, so the later probes at 58 and 70 hit one half each.
    return x < 10 ? std::array<uint8_t, 4>{0, 0, 0, 0} : std::array<uint8_t, 4>{255, 255, 255, 255};
  });
  run("clip = CClippingNode(128, 128)\nclip.Entrust()\nscene.AddChild(clip)\n"
      "stencil = CSprite.CreateWithFile(D + 'square.png')\nstencil.SetPos(64, 64)\n"
      "clip.SetStencil(stencil)\n"
      "content = CSprite.CreateWithFile(D + 'big.png')\ncontent.SetPos(64, 64)\n"
      "content.Entrust()\nclip.AddChild(content)\n");
  // `is` demands the same wrapper objects that the script passed in, not new wrappers around the
  // same native nodes.
  EXPECT_TRUE(evalTrue("clip.GetStencil() is stencil and clip.GetChildren()[0] is content"));
  engine::Image img = frame();
  EXPECT_TRUE(red(px(img, 64, 64)));
  EXPECT_TRUE(black(px(img, 30, 64)));
  // A child drawn later in the frame (a higher global z) is clipped all the same.
  run("content.SetGlobalZ(5)\n");
  img = frame();
  EXPECT_TRUE(red(px(img, 64, 64)));
  EXPECT_TRUE(black(px(img, 30, 64)));
  // The draw order is put back first, so that the inverted checks depend on the stencil alone.
  run("content.SetGlobalZ(0)\n");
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
  // The stencil's alpha at x 58 is 0, below the threshold of 0.5, so that column no longer lets
  // the content through; at x 70 the alpha is full and it does.
  EXPECT_TRUE(black(px(img, 58, 64)));
  EXPECT_TRUE(red(px(img, 70, 64)));
  // 0.5 has an exact float form, so comparing with == survives the trip through a native float.
  EXPECT_TRUE(evalTrue("clip.GetAlphaThreshold() == 0.5 and clip.IsInverted() == 0"));
}

// The sprite is never added to the scene: it is drawn by its own Visit between BeginWithClear and
// End, and so lands in the 32 by 16 texture. Centred on (4, 12), it fills x 0 to 8 and y 8 to 16.
TEST_F(Nodes2D, RenderTextureContentsSavedAndReadBack) {
  writePng("dot.png", 8, 8, {0, 255, 0, 255});
  run("rt = CRenderTexture(32, 16)\nrt.SetPos(64, 64)\nrt.Entrust()\nscene.AddChild(rt)\n"
      "s = CSprite.CreateWithFile(D + 'dot.png')\ns.SetPos(4, 12)\n"
      "rt.BeginWithClear(255, 0, 0, 255)\ns.Visit()\nrt.End()\n"
      "ok_png = rt.SaveToFile(D + 'out.png', 1)\nok_jpg = rt.SaveToFile(D + 'out.jpg', 0)\n");
  EXPECT_EQ(evalInt("ok_png"), 1);
  EXPECT_EQ(evalInt("ok_jpg"), 1);
  engine::Image saved;
  // Load and size are asserted, not just expected, because the lambda below indexes the pixel data
  // with a fixed width of 32 and no bounds check.
  ASSERT_TRUE(saved.initWithFile((dir_ / "out.png").string()));
  ASSERT_EQ(saved.getWidth(), 32);
  ASSERT_EQ(saved.getHeight(), 16);
  // Rows are counted from the top, with four bytes a pixel: at(4, 4) starts at byte (4 * 32 + 4) *
  // 4 = 528.
  auto at = [&](int x, int yFromTop) {
    const unsigned char* p = saved.getData() + (size_t(yFromTop) * 32 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // The dot sits at the top left (y 12 of 16 counted from the bottom).
  EXPECT_EQ(at(4, 4), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(20, 8), (std::array<int, 4>{255, 0, 0, 255}));
  // JPEG is lossy, so exact colours cannot be compared as for the PNG; it is enough that the file
  // decodes.
  engine::Image jpg;
  EXPECT_TRUE(jpg.initWithFile((dir_ / "out.jpg").string()));
  // And on screen, upright where the node stands.
  engine::Image img = frame();
  // The node covers 48 to 80 across and 56 to 72 up, which puts the dot at 48 to 56 by 64 to 72.
  // Drawn upside down, the dot would lie below y 64 and this probe would find red.
  EXPECT_EQ(px(img, 52, 68)[1], 255);
  EXPECT_TRUE(red(px(img, 70, 60)));
  EXPECT_TRUE(evalTrue("rt.GetTexture().GetContentSize() == (32.0, 16.0)"));
  // Clear works outside a Begin and End pair, and the next frame shows the new contents.
  run("rt.Clear(0, 0, 255, 255)\n");
  EXPECT_EQ(px(frame(), 70, 60)[2], 255);
  EXPECT_EQ(evalInt("rt.SaveToFile(D + 'x.gif', 5)"), 0);
}

// Negative, NaN, huge and zero sizes, and one with a single side too long, must each yield a
// wrapper with ID 0 instead of raising.
TEST_F(Nodes2D, RenderTextureSizesAreChecked) {
  for (const char* size : {"-1, 10", "10, float('nan')", "1e9, 10", "0, 0", "10, 5000"}) {
    run(std::string("r = CRenderTexture(") + size + ")\n");
    EXPECT_TRUE(evalTrue("r.GetID() == 0")) << size;
  }
  EXPECT_NE(log().find("RenderTexture: size"), std::string::npos);
  // Fractions are cut off, not rounded: 4.9 becomes 4, where rounding would give 5.
  run("r = CRenderTexture(4.9, 3.2, 2, 0)\n");
  EXPECT_TRUE(evalTrue("r.GetContentSize() == (4.0, 3.0)"));
}

// Encodes three bytes at a time as a 24-bit number cut into four 6-bit indexes. "Man" gives
// "TWFu"; a remainder is padded, so "Ma" gives "TWE=" and "M" gives "TQ==". Empty input gives an
// empty string.
std::string base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The cast to uint8_t comes first because plain char may be signed: a byte such as 0x8b would
    // otherwise be sign-extended and overwrite the bits of its neighbours.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                 uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
  }
  // One or two bytes are left here; for a length divisible by three, i equals the size and no
  // padding is written.
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Builds an emitter that differs between callers only in its texture keys. Angle 90 and speed 20
// with a one-second life send particles upwards, and equal start and finish colours keep them red
// throughout. The keys are inserted as they are, so callers must pass well-formed XML.
std::string particleFile(const std::string& textureKeys) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
         "<key>maxParticles</key><integer>50</integer><key>duration</key><real>-1</real>"
         "<key>emitterType</key><integer>0</integer><key>angle</key><real>90</real>"
         "<key>speed</key><real>20</real><key>particleLifespan</key><real>1</real>"
         "<key>startParticleSize</key><real>16</real><key>finishParticleSize</key><real>16</real>"
         "<key>startColorRed</key><real>1</real><key>startColorGreen</key><real>0</real>"
         "<key>startColorBlue</key><real>0</real><key>startColorAlpha</key><real>1</real>"
         "<key>finishColorRed</key><real>1</real><key>finishColorGreen</key><real>0</real>"
         "<key>finishColorBlue</key><real>0</real><key>finishColorAlpha</key><real>1</real>"
         "<key>blendFuncSource</key><integer>770</integer>"
         "<key>blendFuncDestination</key><integer>771</integer>" +
         textureKeys + "</dict></plist>";
}

TEST_F(Nodes2D, ParticleSystemsFromFilesWithTheirTextures) {
  writePng("spark.png", 4, 4, {255, 255, 255, 255});
  writeText("fire.plist", particleFile("<key>textureFileName</key><string>spark.png</string>"));
  // The same picture embedded: gzip of the PNG, base64.
  std::ifstream png((dir_ / "spark.png").string(), std::ios::binary);
  std::stringstream raw;
  raw << png.rdbuf();
  std::string data = raw.str();
  // compressBound allows for zlib's own short wrapper; the gzip header and trailer are longer, so
  // 32 spare bytes let a single deflate call finish.
  std::string packed(compressBound(uLong(data.size())) + 32, '\0');
  z_stream z{};
  // Adding 16 to the window bits of 15 makes deflate write a gzip wrapper instead of a zlib one.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = uInt(packed.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case; without this cut its trailing zero bytes would be
  // encoded along with the picture.
  packed.resize(z.total_out);
  deflateEnd(&z);
  // The named file does not exist, so a working system can only have taken its texture from the
  // embedded data.
  writeText("embedded.plist", particleFile("<key>textureFileName</key><string>gone.png</string>"
                                           "<key>textureImageData</key><string>" +
                                           base64(packed) + "</string>"));
  run("p = CParticleSystemQuad(D + 'fire.plist')\np.SetPos(64, 40)\np.Entrust()\n"
      "scene.AddChild(p)\n"
      "e = CParticleSystemQuad(D + 'embedded.plist')\n");
  EXPECT_TRUE(evalTrue("type(p) is CParticleSystemQuad and p.GetID() > 0 and e.GetID() > 0"));
  EXPECT_TRUE(evalTrue("p.GetDuration() == -1.0 and p.GetParticleParam(22) == 50.0"));
  EXPECT_TRUE(evalTrue("p.GetParticleParam(0) == 50.0 and p.GetParticleParam(99) == 0.0"));
  engine::Image img;
  for (int i = 0; i < 30; ++i) img = frame();
  auto* ps = objectOf<engine::ParticleSystem>("p");
  ASSERT_TRUE(ps);
  EXPECT_GT(ps->getParticleCount(), 20u);
  // Rising from the emitter: red above it, nothing below.
  int above = 0;
  // 25 rows are sampled and more than 5 must be red, so the result does not hang on where a single
  // particle happens to be in this frame.
  for (int y = 45; y < 70; ++y) above += red(px(img, 64, y)) ? 1 : 0;
  EXPECT_GT(above, 5);
  // Particles are 16 wide, so even one still at the emitter, y 40, reaches down only to about y
  // 32.
  EXPECT_TRUE(black(px(img, 64, 20)));
  // Stopping ends emission but leaves living particles to finish, so enough frames must pass to
  // outlast their one-second life.
  run("p.StopSystem()\n");
  frames(70);
  EXPECT_EQ(ps->getParticleCount(), 0u);
  run("p.ResetSystem()\n");
  frames(10);
  EXPECT_GT(ps->getParticleCount(), 0u);
  run("p.SetPositionType(2)\np.SetBlendAdditive(1)\np.SetParticleParam(5, 40)\n"
      "p.SetParticleParam(22, 0)\np.SetDuration(2)\n");
  EXPECT_TRUE(evalTrue("p.GetPositionType() == 2 and p.IsBlendAdditive() == 1"));
  // The write of 0 to parameter 22 is not taken and the old 50 stays, while parameter 5 accepts
  // its new value.
  EXPECT_TRUE(evalTrue("p.GetParticleParam(5) == 40.0 and p.GetParticleParam(22) == 50.0"));
  EXPECT_TRUE(evalTrue("p.GetBlendFunc() == (1, 1) and p.GetDuration() == 2.0"));
  // The additive flag follows the blend pair: it was on with (1, 1) and goes off when another pair
  // is set.
  run("p.SetBlendFunc(1, 771)\n");
  EXPECT_EQ(evalInt("p.IsBlendAdditive()"), 0);
}

TEST_F(Nodes2D, BrokenParticleFilesGiveEmptyWrappers) {
  writeText("nomax.plist",
            "<?xml version=\"1.0\"?><plist><dict><key>angle</key><real>1</real>"
            "</dict></plist>");
  writeText("huge.plist", particleFile("").replace(particleFile("").find("<integer>50<"), 13,
                                                   "<integer>9999999<"));
  // The same missing picture as in the embedded case, but with no data to fall back on, so loading
  // has to fail.
  writeText("notex.plist", particleFile("<key>textureFileName</key><string>gone.png</string>"));
  writeText("junk.plist", "not a plist");
  for (const char* f :
       {"missing.plist", "nomax.plist", "huge.plist", "notex.plist", "junk.plist"}) {
    run(std::string("b = CParticleSystemQuad(D + '") + f + "')\n");
    EXPECT_TRUE(evalTrue("b.GetID() == 0")) << f;
    // The file names are all different, so each search can only be met by the message about its
    // own file.
    EXPECT_NE(log().find(f), std::string::npos) << f;
  }
  EXPECT_TRUE(evalTrue("CParticleSystem().GetID() == 0"));
}

// The square covers 44 to 84. Moved by 30 it covers 74 to 114, so x 50 is lit only without the
// grid and x 94 only with it; the later steps rely on these two probes.
TEST_F(Nodes2D, NodeGridDrawsThroughItsGrid) {
  writePng("square.png", 40, 40, {255, 0, 0, 255});
  run("g = CNodeGrid()\ng.Entrust()\nscene.AddChild(g)\n"
      "s = CSprite.CreateWithFile(D + 'square.png')\ns.SetPos(64, 64)\ns.Entrust()\n"
      "g.AddChild(s)\n");
  EXPECT_TRUE(evalTrue("g.GetGrid() is None"));
  EXPECT_TRUE(red(px(frame(), 64, 64)));
  // A grid whose every vertex is moved 30 to the right moves the picture.
  auto* node = objectOf<engine::NodeGrid>("g");
  ASSERT_TRUE(node);
  engine::Grid3D* grid = engine::Grid3D::create({4, 4}, engine::Rect());
  ASSERT_TRUE(grid);
  // Four cells a side have five vertices a side, hence the inclusive bounds; stopping at 3 would
  // leave the last row and column unmoved and stretch the picture.
  for (int x = 0; x <= 4; ++x)
    for (int y = 0; y <= 4; ++y) {
      engine::Vec3 v = grid->getOriginalVertex(x, y);
      grid->setVertex(x, y, engine::Vec3(v.x + 30, v.y, 0));
    }
  grid->setActive(true);
  node->setGrid(grid);
  engine::Image img = frame();
  EXPECT_TRUE(red(px(img, 94, 64)));
  EXPECT_TRUE(black(px(img, 50, 64)));
  EXPECT_TRUE(evalTrue("type(g.GetGrid()) is CRef"));
  // Handed back, then cleared: plain drawing again.
  run("kept = g.GetGrid()\ng.SetGrid(None)\n");
  EXPECT_TRUE(red(px(frame(), 50, 64)));
  // The script's reference kept the grid alive while the node had none, so its moved vertices are
  // still in effect.
  run("g.SetGrid(kept)\n");
  EXPECT_TRUE(red(px(frame(), 94, 64)));
  EXPECT_EQ(runRaising("g.SetGrid(CNode())"), "TypeError");
  run("t = CSprite.CreateWithFile(D + 'square.png')\nt.SetPos(20, 20)\ng.SetTarget(t)\n"
      "g.SetGridRect(0, 0, 64, 64)\n");
  // The target was never added to the scene and is drawn only through g. Its 0 to 40 moves to 30
  // to 70, an area the shifted square does not reach.
  EXPECT_TRUE(red(px(frame(), 20 + 30, 20)));
  // Inside a clipping node the grid still draws its own content through itself.
  run("g.SetTarget(None)\nclip = CClippingNode(128, 128)\nclip.Entrust()\nscene.AddChild(clip)\n"
      "window = CSprite.CreateWithFile(D + 'square.png')\nwindow.SetScale(3, 3)\n"
      "window.SetPos(64, 64)\nclip.SetStencil(window)\n"
      "g.Entrust()\nscene.RemoveChild(g, 0)\nclip.AddChild(g)\n");
  img = frame();
  // The stencil is 40 wide scaled by 3, covering 4 to 124, so both probes lie inside it and the
  // dark one is due to the grid, not to clipping.
  EXPECT_TRUE(red(px(img, 94, 64)));
  EXPECT_TRUE(black(px(img, 50, 64)));
  // Both a zero side and a million tiles are refused with a null grid.
  EXPECT_EQ(engine::Grid3D::create({0, 3}, engine::Rect()), nullptr);
  EXPECT_EQ(engine::TiledGrid3D::create({1000, 1000}, engine::Rect()), nullptr);
}

TEST_F(Nodes2D, MotionStreaksFollowAndFade) {
  writePng("streak.png", 4, 4, {255, 255, 255, 255});
  run("m = CMotionStreak()\nok = m.InitWithFile(D + 'streak.png', 0.5, 1, 8, 0, 255, 0)\n"
      "m.Entrust()\nscene.AddChild(m)\n"
      "m3 = CMotionStreak3D()\nok3 = m3.InitWithTexture(m.GetTexture(), 0.5, 1, 8)\n"
      "m3.SetSweepAxis(0, 1, 0)\n");
  EXPECT_EQ(evalInt("ok"), 1);
  EXPECT_EQ(evalInt("ok3"), 1);
  auto* streak = objectOf<engine::MotionStreak>("m");
  ASSERT_TRUE(streak);
  engine::Image img;
  // The node moves from x 10 to x 105 in steps of 5, with a frame rendered after each move so that
  // the streak can follow. The probe at x 90 therefore lies 15 behind its end.
  for (int i = 0; i < 20; ++i) {
    run("m.SetPos(" + std::to_string(10 + i * 5) + ", 64)\n");
    img = frame();
  }
  EXPECT_GE(streak->getPointCount(), 10u);
  // The ribbon lies behind the node along its path.
  EXPECT_GT(px(img, 90, 64)[1], 100);
  EXPECT_LT(px(img, 90, 90)[1], 30);
  frames(40);  // still: the points fade out
  // One point may remain, since the node itself still stands there.
  EXPECT_LE(streak->getPointCount(), 1u);
  run("m.Reset()\nm.SetStroke(4)\nm.SetColor(1, 2, 3)\nm.SetBlendFunc(1, 1)\n");
  EXPECT_TRUE(evalTrue("m.GetBlendFunc() == (1, 1) and m3.GetTexture() is m.GetTexture()"));
  // These calls differ from the accepted one above in the fade time, zero or NaN, or in the
  // missing texture, and each returns 0.
  EXPECT_EQ(evalInt("CMotionStreak().InitWithFile(D + 'streak.png', 0, 1, 8)"), 0);
  EXPECT_EQ(evalInt("CMotionStreak().InitWithFile(D + 'streak.png', float('nan'), 1, 8)"), 0);
  EXPECT_EQ(evalInt("CMotionStreak().InitWithTexture(None, 1, 1, 8)"), 0);
}

}  // namespace
}  // namespace testing_eobject
