// Slice geometry without drawing: insets, slice rectangles (also of rotated
// sheet frames), the stretch and repeat layouts, texel-centre coordinates,
// and the cases that used to mirror a slice or divide by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/widgets/SliceLayout.h"

using engine::Rect;
using engine::Size;
using engine::Vec2;
using namespace rpgcore;

namespace {

::testing::AssertionResult sameRect(const Rect& got, const Rect& want) {
  if (std::abs(got.origin.x - want.origin.x) < 1e-4f &&
      std::abs(got.origin.y - want.origin.y) < 1e-4f &&
      std::abs(got.size.width - want.size.width) < 1e-4f &&
      std::abs(got.size.height - want.size.height) < 1e-4f)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << got.origin.x << ", " << got.origin.y << ", " << got.size.width << ", "
         << got.size.height << "), expected (" << want.origin.x << ", " << want.origin.y << ", "
         << want.size.width << ", " << want.size.height << ")";
}

bool finiteAndSane(const Placement& p) {
  return std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.scaleX) &&
         std::isfinite(p.scaleY) && p.scaleX >= 0 && p.scaleY >= 0 && p.repeat.width >= 0 &&
         p.repeat.height >= 0 && std::isfinite(p.repeat.width) && std::isfinite(p.repeat.height);
}

NineSizes sizesOf(const std::array<Rect, kNineSlices>& rects) {
  NineSizes s;
  for (int i = 0; i < kNineSlices; ++i) s[i] = rects[i].size;
  return s;
}

TEST(CapInsets, ZeroMeansThirdsAndEverythingIsCutToThePicture) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Rect given;
    Size picture;
    Rect expected;
  } cases[] = {
      {"zero: thirds", {}, {30, 30}, {10, 10, 10, 10}},
      {"as given", {4, 5, 6, 7}, {30, 30}, {4, 5, 6, 7}},
      {"left past the picture", {40, 40, 10, 10}, {30, 30}, {30, 30, 0, 0}},
      {"centre past the right edge", {20, 20, 50, 50}, {30, 30}, {20, 20, 10, 10}},
      {"negative parts", {-5, -5, -1, 8}, {30, 30}, {0, 0, 0, 8}},
      {"not a number", {nan, 3, nan, nan}, {30, 30}, {0, 3, 0, 0}},
      {"zero centre kept", {10, 10, 0, 0}, {30, 30}, {10, 10, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(sameRect(capInsetsFor(c.given, c.picture), c.expected)) << c.what;
  EXPECT_TRUE(sameRect(capInsetsFromInsets(0, 0, 0, 0, {30, 30}), Rect()));
  EXPECT_TRUE(sameRect(capInsetsFromInsets(4, 5, 6, 7, {30, 30}), Rect(4, 5, 20, 18)));
  // Insets larger than the picture: the centre comes out negative, then is cut.
  EXPECT_TRUE(sameRect(capInsetsFor(capInsetsFromInsets(20, 0, 20, 0, {30, 30}), {30, 30}),
                       Rect(20, 0, 0, 30)));
}

TEST(SliceRects, NineRectanglesInsideTheSourceRectangle) {
  auto r = nineSliceRects(Rect(100, 200, 30, 20), Rect(5, 4, 15, 10), false);
  EXPECT_TRUE(sameRect(r[kTopLeft], Rect(100, 200, 5, 4)));
  EXPECT_TRUE(sameRect(r[kTop], Rect(105, 200, 15, 4)));
  EXPECT_TRUE(sameRect(r[kTopRight], Rect(120, 200, 10, 4)));
  EXPECT_TRUE(sameRect(r[kLeft], Rect(100, 204, 5, 10)));
  EXPECT_TRUE(sameRect(r[kCentre], Rect(105, 204, 15, 10)));
  EXPECT_TRUE(sameRect(r[kRight], Rect(120, 204, 10, 10)));
  EXPECT_TRUE(sameRect(r[kBottomLeft], Rect(100, 214, 5, 6)));
  EXPECT_TRUE(sameRect(r[kBottom], Rect(105, 214, 15, 6)));
  EXPECT_TRUE(sameRect(r[kBottomRight], Rect(120, 214, 10, 6)));
}

TEST(SliceRects, RotatedFrameSlicesAreRotatedRectsOfTheStoredRegion) {
  // A 30 x 20 frame stored turned clockwise as a 20 x 30 region at (100, 200):
  // the frame's top-left corner is the region's top-right.
  auto r = nineSliceRects(Rect(100, 200, 30, 20), Rect(5, 4, 15, 10), true);
  EXPECT_TRUE(sameRect(r[kTopLeft], Rect(100 + 20 - 4, 200, 5, 4)));
  EXPECT_TRUE(sameRect(r[kBottomRight], Rect(100, 200 + 20, 10, 6)));
  EXPECT_TRUE(sameRect(r[kCentre], Rect(100 + 6, 205, 15, 10)));
  auto three = threeSliceRects(Rect(0, 0, 30, 20), Rect(5, 0, 15, 0), true, true);
  EXPECT_TRUE(sameRect(three[kFirst], Rect(0, 0, 5, 20)));
  EXPECT_TRUE(sameRect(three[kLast], Rect(0, 20, 10, 20)));
}

TEST(StretchLayout, EdgesKeepTheirSizeAndTheCentreFills) {
  // 30 x 30 with thirds, at 100 x 40: centre scale (8, 2), right column at 90.
  NineSizes s = sizesOf(nineSliceRects(Rect(0, 0, 30, 30), capInsetsFor({}, {30, 30}), false));
  NinePlaces p = stretchLayout(Size(100, 40), s);
  EXPECT_FLOAT_EQ(p[kCentre].scaleX, 8);
  EXPECT_FLOAT_EQ(p[kCentre].scaleY, 2);
  EXPECT_EQ(p[kCentre].position, Vec2(10, 10));
  EXPECT_EQ(p[kBottomRight].position, Vec2(90, 0));
  EXPECT_EQ(p[kTopRight].position, Vec2(90, 30));
  EXPECT_EQ(p[kTopLeft].position, Vec2(0, 30));
  EXPECT_FLOAT_EQ(p[kTop].scaleX, 8);
  EXPECT_FLOAT_EQ(p[kTop].scaleY, 1);
  EXPECT_FLOAT_EQ(p[kLeft].scaleY, 2);
  EXPECT_FLOAT_EQ(p[kTopLeft].scaleX, 1);
  // A fractional fill still puts the right column on a whole pixel.
  p = stretchLayout(Size(100.6f, 40), s);
  EXPECT_EQ(p[kBottomRight].position, Vec2(90, 0));
}

TEST(RepeatLayout, SlicesCentredAndTheFreeLengthTiled) {
  NineSizes s;
  s.fill(Size(8, 8));
  NinePlaces p = repeatLayout(Size(40, 24), s);
  EXPECT_TRUE(p[kCentre].tiled && p[kTop].tiled && p[kLeft].tiled);
  EXPECT_FALSE(p[kTopLeft].tiled || p[kBottomRight].tiled);
  EXPECT_EQ(p[kCentre].repeat, Size(24, 8));
  EXPECT_EQ(p[kTop].repeat, Size(24, 8));
  EXPECT_EQ(p[kLeft].repeat, Size(8, 8));
  EXPECT_EQ(p[kCentre].position, Vec2(20, 12));
  EXPECT_EQ(p[kTopRight].position, Vec2(36, 20));
  EXPECT_EQ(p[kBottomLeft].position, Vec2(4, 4));
  EXPECT_FLOAT_EQ(p[kCentre].scaleX, 1);
}

TEST(ThreeSliceLayout, AlongTheAxisTheCentreTakesTheRestAcrossEverythingIsScaled) {
  ThreeSizes s = {Size(10, 20), Size(5, 20), Size(6, 20)};
  ThreePlaces h = stretchLayout3(Size(100, 40), s, true);
  EXPECT_FLOAT_EQ(h[kMiddle].scaleX, 84.0f / 5);
  for (const Placement& q : h) EXPECT_FLOAT_EQ(q.scaleY, 2);
  EXPECT_EQ(h[kMiddle].position, Vec2(10, 0));
  EXPECT_EQ(h[kLast].position, Vec2(94, 0));
  ThreeSizes v = {Size(20, 10), Size(20, 5), Size(20, 6)};
  ThreePlaces vp = stretchLayout3(Size(40, 100), v, false);
  EXPECT_EQ(vp[kLast].position, Vec2(0, 0));
  EXPECT_EQ(vp[kMiddle].position, Vec2(0, 6));
  EXPECT_EQ(vp[kFirst].position, Vec2(0, 90));
  for (const Placement& q : vp) EXPECT_FLOAT_EQ(q.scaleX, 2);
  ThreePlaces r = repeatLayout3(Size(100, 40), s, true);
  EXPECT_EQ(r[kMiddle].repeat, Size(84, 20));
  EXPECT_EQ(r[kLast].position, Vec2(97, 20));
}

// The fault: a content size below the fixed parts, a centre of width 0, or
// insets past the picture gave negative or infinite scales (a mirrored
// centre, NaN positions). Each now gives a clamped layout.
TEST(SliceLayoutFaults, NeverMirroredNeverNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Rect insets;  // before capInsetsFor
    Size content;
  } cases[] = {
      {"content smaller than the corners", {}, {12, 5}},
      {"zero centre", {10, 10, 0, 0}, {100, 40}},
      {"insets larger than the picture", {40, 40, 30, 30}, {100, 40}},
      {"negative content", {}, {-50, -1}},
      {"content not a number", {}, {nan, nan}},
      {"infinite content", {}, {std::numeric_limits<float>::infinity(), 10}},
  };
  for (const Case& c : cases) {
    NineSizes s =
        sizesOf(nineSliceRects(Rect(0, 0, 30, 30), capInsetsFor(c.insets, {30, 30}), false));
    for (const Size& z : s) EXPECT_TRUE(z.width >= 0 && z.height >= 0) << c.what;
    for (const NinePlaces& p : {stretchLayout(c.content, s), repeatLayout(c.content, s)}) {
      for (const Placement& q : p) EXPECT_TRUE(finiteAndSane(q)) << c.what;
      // Columns never cross: the right one starts where the left one ends or later.
      EXPECT_GE(p[kBottomRight].position.x, p[kBottomLeft].position.x) << c.what;
      EXPECT_GE(p[kTopLeft].position.y, p[kBottomLeft].position.y) << c.what;
    }
    ThreeSizes t = {s[kLeft], s[kCentre], s[kRight]};
    for (bool horizontal : {true, false})
      for (const ThreePlaces& p :
           {stretchLayout3(c.content, t, horizontal), repeatLayout3(c.content, t, horizontal)})
        for (const Placement& q : p) EXPECT_TRUE(finiteAndSane(q)) << c.what;
  }
  // Smaller than the corners: the free length is 0, the centre scaled by 0.
  NineSizes thirds = sizesOf(nineSliceRects(Rect(0, 0, 30, 30), capInsetsFor({}, {30, 30}), false));
  NinePlaces small = stretchLayout(Size(12, 5), thirds);
  EXPECT_EQ(small[kCentre].scaleX, 0);
  EXPECT_EQ(small[kBottomRight].position, Vec2(10, 0));
  NinePlaces tiles = repeatLayout(Size(12, 5), thirds);
  EXPECT_TRUE(tiles[kCentre].tiled);  // tiled over nothing: drawn as nothing
  EXPECT_EQ(tiles[kCentre].repeat, Size(0, 0));
  // A zero centre keeps the corners at the content's edges.
  NineSizes gap =
      sizesOf(nineSliceRects(Rect(0, 0, 30, 30), capInsetsFor({10, 10, 0, 0}, {30, 30}), false));
  NinePlaces wide = stretchLayout(Size(100, 40), gap);
  EXPECT_EQ(wide[kCentre].scaleX, 0);
  EXPECT_EQ(wide[kBottomRight].position.x + gap[kBottomRight].width, 100);
}

TEST(TexelCentres, EdgesOnTheCentresOfTheFirstAndLastTexel) {
  auto [a, b] = texelCentreSpan(4, 8, 32);
  EXPECT_FLOAT_EQ(a, 9.0f / 64);
  EXPECT_FLOAT_EQ(b, (9.0f + 14) / 64);
  auto [c, d] = texelCentreSpan(0, 1, 16);  // one texel: its centre only
  EXPECT_FLOAT_EQ(c, 1.0f / 32);
  EXPECT_FLOAT_EQ(d, 1.0f / 32);
  auto [e, f] = texelCentreSpan(3, 0, 16);  // nothing: never backwards
  EXPECT_FLOAT_EQ(e, f);
  auto [g, h] = texelCentreSpan(0, 4, 0);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(h, 0);
}

}  // namespace
