// Slice geometry: insets cut to the picture, slice rectangles, layouts.
#include "src/widgets/SliceLayout.h"

#include <algorithm>
#include <cmath>

using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace rpgcore {

namespace {

// 0 or more and finite; NaN and negatives are 0.
float nonNegative(float v) {
  // The negated test is also true for NaN, which fails every ordered comparison, so only positive
  // infinity is left for the isfinite test to turn into 0.
  if (!(v > 0)) return 0;
  return std::isfinite(v) ? v : 0;
}

// v / d, or 0 when there is nothing to divide by.
float ratio(float v, float d) { return d > 0 ? nonNegative(v) / d : 0; }

// Cuts a run of three parts (first, middle, rest) to a total length.
void cutRun(float total, float& first, float& middle) {
  // The first part is cut before the middle because the middle's limit is what the cut first part
  // leaves. With total 10, first 8 and middle 5, the result is 8 and 2, and the caller's rest
  // comes to 0.
  total = nonNegative(total);
  first = std::min(nonNegative(first), total);
  middle = std::min(nonNegative(middle), total - first);
}

// Compared exactly, so a rectangle with a single nonzero field counts as given, even when its
// width and height are 0.
bool isZero(const Rect& r) {
  return r.origin.x == 0 && r.origin.y == 0 && r.size.width == 0 && r.size.height == 0;
}

// A slice (x, y, w, h) of an upright w x h frame (y down) as the rotated rect
// of the stored region: the frame was turned clockwise, so its left edge is
// the region's top and its top edge the region's right.
Rect turned(const Rect& frame, const Rect& s) {
  // For an upright 30 x 20 frame at (100, 50), the slice (0, 0, 10, 5) gets x = 100 + 20 - 0 - 5 =
  // 115 and y = 50. Its stored region is 5 wide and 10 tall, so it ends at x 120, the right edge
  // of the 20 wide stored frame. The size stays upright.
  return Rect(frame.origin.x + (frame.size.height - s.origin.y - s.size.height),
              frame.origin.y + s.origin.x, s.size.width, s.size.height);
}

}  // namespace

Rect capInsetsFor(const Rect& given, const Size& picture) {
  float w = nonNegative(picture.width), h = nonNegative(picture.height);
  // A 90 x 60 picture with the zero rectangle gives (30, 20, 30, 20). A given x of 40 with width
  // 70 on the same picture is cut to 40 and 50, which leaves nothing for the right part.
  Rect r = isZero(given) ? Rect(w / 3, h / 3, w / 3, h / 3) : given;
  float left = r.origin.x, centreW = r.size.width, top = r.origin.y, centreH = r.size.height;
  cutRun(w, left, centreW);
  cutRun(h, top, centreH);
  return Rect(left, top, centreW, centreH);
}

Rect capInsetsFromInsets(float left, float top, float right, float bottom, const Size& picture) {
  // The zero rectangle must come back unchanged here, since capInsetsFor reads it as a request for
  // thirds.
  if (left == 0 && top == 0 && right == 0 && bottom == 0) return Rect();
  // Nothing is cut at this point. Left 60 and right 70 on a width of 100 give a centre of -30,
  // which capInsetsFor later turns into 0, leaving 60 for the left and 40 for the right.
  return Rect(left, top, picture.width - left - right, picture.height - top - bottom);
}

std::array<Rect, kNineSlices> nineSliceRects(const Rect& rect, const Rect& insets, bool rotated) {
  const float w = nonNegative(rect.size.width), h = nonNegative(rect.size.height);
  // The right and bottom parts are not stored in the insets but are whatever the first two leave:
  // width 90 with l 30 and cw 40 gives r 20.
  const float l = insets.origin.x, cw = insets.size.width, r = nonNegative(w - l - cw);
  const float t = insets.origin.y, ch = insets.size.height, b = nonNegative(h - t - ch);
  std::array<Rect, kNineSlices> s;
  s[kTopLeft] = Rect(0, 0, l, t);
  s[kTop] = Rect(l, 0, cw, t);
  s[kTopRight] = Rect(l + cw, 0, r, t);
  s[kLeft] = Rect(0, t, l, ch);
  s[kCentre] = Rect(l, t, cw, ch);
  s[kRight] = Rect(l + cw, t, r, ch);
  s[kBottomLeft] = Rect(0, t + ch, l, b);
  s[kBottom] = Rect(l, t + ch, cw, b);
  s[kBottomRight] = Rect(l + cw, t + ch, r, b);
  Rect frame(rect.origin, Size(w, h));
  // The slices are built relative to the frame's corner and moved only now, because turning one
  // needs its offset inside the frame. turned() adds the origin itself, so each branch adds it
  // once.
  for (Rect& slice : s) {
    slice = rotated ? turned(frame, slice)
                    : Rect(slice.origin.x + rect.origin.x, slice.origin.y + rect.origin.y,
                           slice.size.width, slice.size.height);
  }
  return s;
}

std::array<Rect, kThreeSlices> threeSliceRects(const Rect& rect, const Rect& insets,
                                               bool horizontal, bool rotated) {
  const float w = nonNegative(rect.size.width), h = nonNegative(rect.size.height);
  std::array<Rect, kThreeSlices> s;
  if (horizontal) {
    const float l = insets.origin.x, cw = insets.size.width, r = nonNegative(w - l - cw);
    // Listed in the order kFirst, kMiddle, kLast. Each slice spans the full height, so the insets'
    // y and height play no part: a 60 x 20 rect with x 15 and width 30 gives widths 15, 30 and 15,
    // all 20 high.
    s = {Rect(0, 0, l, h), Rect(l, 0, cw, h), Rect(l + cw, 0, r, h)};
  } else {
    const float t = insets.origin.y, ch = insets.size.height, b = nonNegative(h - t - ch);
    s = {Rect(0, 0, w, t), Rect(0, t, w, ch), Rect(0, t + ch, w, b)};
  }
  Rect frame(rect.origin, Size(w, h));
  for (Rect& slice : s) {
    slice = rotated ? turned(frame, slice)
                    : Rect(slice.origin.x + rect.origin.x, slice.origin.y + rect.origin.y,
                           slice.size.width, slice.size.height);
  }
  return s;
}

NinePlaces stretchLayout(const Size& content, const NineSizes& s) {
  // The free length between the corners, from which scales and positions follow. Content 200 x 100
  // with 30 x 20 corners leaves 140 x 60; a 40 x 20 centre is then scaled by 3.5 and 3, the right
  // column starts at x 170 and the top row at y 80.
  const float a = nonNegative(content.width - s[kTopLeft].width - s[kTopRight].width);
  const float c = nonNegative(content.height - s[kTopLeft].height - s[kBottomRight].height);
  // The edges reuse the centre's factors below, which relies on the top and bottom being as wide
  // as the centre and the left and right as high.
  const float sx = ratio(a, s[kCentre].width), sy = ratio(c, s[kCentre].height);
  // Whole numbers, so no seam opens between the columns and rows. A centre
  // without width still leaves its columns where the free length puts them.
  const float cw = std::floor(s[kCentre].width > 0 ? s[kCentre].width * sx : a);
  const float ch = std::floor(s[kCentre].height > 0 ? s[kCentre].height * sy : c);
  // Rounded down like the centre, so a fractional size makes neighbours overlap by less than one
  // unit: a left column 10.5 wide is followed by one starting at 10.
  const float lw = std::floor(nonNegative(s[kBottomLeft].width));
  const float bh = std::floor(nonNegative(s[kBottomLeft].height));
  NinePlaces p;
  // Here y runs upward, unlike in the slice rectangles, so the bottom row sits at 0 and the top
  // row above the centre.
  p[kBottomLeft].position = Vec2(0, 0);
  p[kBottomRight].position = Vec2(cw + lw, 0);
  p[kTopLeft].position = Vec2(0, ch + bh);
  p[kTopRight].position = Vec2(cw + lw, ch + bh);
  p[kLeft].position = Vec2(0, bh);
  p[kLeft].scaleY = sy;
  p[kRight].position = Vec2(cw + lw, bh);
  p[kRight].scaleY = sy;
  p[kBottom].position = Vec2(lw, 0);
  p[kBottom].scaleX = sx;
  p[kTop].position = Vec2(lw, ch + bh);
  p[kTop].scaleX = sx;
  p[kCentre].position = Vec2(lw, bh);
  p[kCentre].scaleX = sx;
  p[kCentre].scaleY = sy;
  return p;
}

NinePlaces repeatLayout(const Size& content, const NineSizes& s) {
  const float a = nonNegative(content.width - s[kTopLeft].width - s[kTopRight].width);
  const float c = nonNegative(content.height - s[kTopLeft].height - s[kBottomRight].height);
  const Size &tl = s[kTopLeft], &tr = s[kTopRight], &bl = s[kBottomLeft], &br = s[kBottomRight];
  const Size &t = s[kTop], &l = s[kLeft], &r = s[kRight], &b = s[kBottom];
  NinePlaces p;
  // Only records the rectangle to tile and leaves the scale at 1; SlicedSprite::place applies it
  // to the part.
  auto tile = [&p](int slice, Size size) {
    p[slice].tiled = true;
    p[slice].repeat = size;
  };
  tile(kCentre, Size(a, c));
  // An edge tiles along its free length only and keeps its own thickness across it.
  tile(kTop, Size(a, t.height));
  tile(kBottom, Size(a, b.height));
  tile(kLeft, Size(l.width, c));
  tile(kRight, Size(r.width, c));
  // Positions are centres, hence the half sizes. With content 200 x 100 and corners 30 x 20, c is
  // 60 and the top left centre is (15, 60 + 10 + 20) = (15, 90), so its upper edge meets the
  // content's at 100.
  p[kTopLeft].position = Vec2(tl.width / 2, c + tl.height / 2 + bl.height);
  p[kTopRight].position = Vec2(a + tl.width + tr.width / 2, c + tr.height / 2 + br.height);
  p[kBottomLeft].position = Vec2(bl.width / 2, bl.height / 2);
  p[kBottomRight].position = Vec2(a + bl.width + br.width / 2, br.height / 2);
  p[kTop].position = Vec2(a / 2 + tl.width, c + t.height / 2 + b.height);
  p[kLeft].position = Vec2(l.width / 2, c / 2 + b.height);
  p[kRight].position = Vec2(a + l.width + r.width / 2, c / 2 + b.height);
  p[kBottom].position = Vec2(a / 2 + l.width, b.height / 2);
  p[kCentre].position = Vec2(a / 2 + l.width, c / 2 + b.height);
  return p;
}

ThreePlaces stretchLayout3(const Size& content, const ThreeSizes& s, bool horizontal) {
  ThreePlaces p;
  if (horizontal) {
    const float free = nonNegative(content.width - s[kFirst].width - s[kLast].width);
    const float sx = ratio(free, s[kMiddle].width);
    // Across the axis each slice gets its own factor, so ends of different heights still fill the
    // content: heights 20 and 10 in a content of 40 are scaled by 2 and 4.
    for (int i = 0; i < kThreeSlices; ++i) p[i].scaleY = ratio(content.height, s[i].height);
    p[kMiddle].scaleX = sx;
    const float cw = std::floor(s[kMiddle].width > 0 ? s[kMiddle].width * sx : free);
    p[kFirst].position = Vec2(0, 0);
    p[kMiddle].position = Vec2(s[kFirst].width, 0);
    p[kLast].position = Vec2(cw + s[kFirst].width, 0);
  } else {
    const float free = nonNegative(content.height - s[kFirst].height - s[kLast].height);
    const float sy = ratio(free, s[kMiddle].height);
    for (int i = 0; i < kThreeSlices; ++i) p[i].scaleX = ratio(content.width, s[i].width);
    p[kMiddle].scaleY = sy;
    const float ch = std::floor(s[kMiddle].height > 0 ? s[kMiddle].height * sy : free);
    // The last slice is the bottom one and y runs upward, so placing starts from it and the first
    // slice ends up on top.
    p[kLast].position = Vec2(0, 0);
    p[kMiddle].position = Vec2(0, s[kLast].height);
    p[kFirst].position = Vec2(0, ch + s[kLast].height);
  }
  return p;
}

ThreePlaces repeatLayout3(const Size& content, const ThreeSizes& s, bool horizontal) {
  ThreePlaces p;
  if (horizontal) {
    const float free = nonNegative(content.width - s[kFirst].width - s[kLast].width);
    const float y = nonNegative(content.height) / 2;
    for (int i = 0; i < kThreeSlices; ++i) p[i].scaleY = ratio(content.height, s[i].height);
    p[kMiddle].tiled = true;
    // The rectangle keeps the slice's own height because scaleY stretches it as well: a slice 20
    // high in a content of 40 is drawn 20 x 2 = 40 high, while a rectangle of the content's height
    // would come out at 80.
    p[kMiddle].repeat = Size(free, s[kMiddle].height);
    p[kFirst].position = Vec2(s[kFirst].width / 2, y);
    p[kMiddle].position = Vec2(s[kFirst].width + free / 2, y);
    p[kLast].position = Vec2(s[kFirst].width + free + s[kLast].width / 2, y);
  } else {
    const float free = nonNegative(content.height - s[kFirst].height - s[kLast].height);
    const float x = nonNegative(content.width) / 2;
    for (int i = 0; i < kThreeSlices; ++i) p[i].scaleX = ratio(content.width, s[i].width);
    p[kMiddle].tiled = true;
    p[kMiddle].repeat = Size(s[kMiddle].width, free);
    p[kLast].position = Vec2(x, s[kLast].height / 2);
    p[kMiddle].position = Vec2(x, s[kLast].height + free / 2);
    p[kFirst].position = Vec2(x, s[kLast].height + free + s[kFirst].height / 2);
  }
  return p;
}

std::pair<float, float> texelCentreSpan(float start, float length, float size) {
  if (!(size > 0)) return {0, 0};
  // For start 10, length 4 and size 64 this is 21 / 128, the centre of texel 10. The span of 6 /
  // 128 then ends at 27 / 128, the centre of texel 13.
  float first = (2 * start + 1) / (2 * size);
  // Below one texel the formula would go negative (length 0.5 gives -1 / (2 size)), so the span is
  // held at 0.
  float span = length >= 1 ? (2 * length - 2) / (2 * size) : 0;
  return {first, first + span};
}

}  // namespace rpgcore
