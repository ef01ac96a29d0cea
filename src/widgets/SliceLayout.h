// The geometry of stretchable pictures, apart from any drawing: how a
// picture is cut into nine (or three) slices by its cap insets, and where
// the slices go, at what scale, for a content size.
//
// Every size that comes out is 0 or more and finite: insets larger than the
// picture are cut to it, a content size below the fixed slices leaves no
// free length (never a negative, mirroring one), a slice of size 0 is
// scaled by 0 (never divided by), and NaN counts as 0. Pure functions, any
// thread.
#pragma once

#include <array>
#include <utility>

#include "engine/math/Rect.h"

namespace rpgcore {

// The nine slices, in this order. Z-order among them: centre 0, edges 1,
// corners 2 (kSliceZ).
enum Slice9 : int {
  kTopLeft,
  kTop,
  kTopRight,
  kLeft,
  kCentre,
  kRight,
  kBottomLeft,
  kBottom,
  kBottomRight,
  kNineSlices
};
inline constexpr int kSlice9Z[kNineSlices] = {2, 1, 2, 1, 0, 1, 2, 1, 2};

// The three slices along an axis: first is the left (horizontal) or the top
// (vertical) end. Z-order: centre 0, ends 1.
enum Slice3 : int { kFirst, kMiddle, kLast, kThreeSlices };
inline constexpr int kSlice3Z[kThreeSlices] = {1, 0, 1};

// Where one slice goes: its position in the widget (anchor (0, 0) in stretch
// mode, its centre in repeat mode), its scale, and for a tiled slice (repeat
// mode) the size of its texture rectangle, which tiles instead of scaling.
struct Placement {
  engine::Vec2 position;
  float scaleX = 1, scaleY = 1;
  bool tiled = false;
  engine::Size repeat;  // when tiled
};

// The cap insets in force for a picture of `picture` size: `given`, or
// (w/3, h/3, w/3, h/3) when it is the zero rectangle; cut so that the left
// and top parts, the centre and the right and bottom parts all lie inside
// the picture (x = left width, y = top height, width and height the centre's).
engine::Rect capInsetsFor(const engine::Rect& given, const engine::Size& picture);
// The cap insets four inset values stand for: all 0, the zero rectangle
// (thirds); otherwise (left, top, width - left - right, height - top - bottom).
engine::Rect capInsetsFromInsets(float left, float top, float right, float bottom,
                                 const engine::Size& picture);

// The nine slice rectangles inside `rect` (texture space, y downward,
// offset by rect's origin) for cap insets already cut by capInsetsFor. For a
// rotated rect (stored turned 90 degrees clockwise in the texture, rect
// holding the upright size) each comes back as a rotated rect of the same
// kind: the origin of its stored region and its upright size.
std::array<engine::Rect, kNineSlices> nineSliceRects(const engine::Rect& rect,
                                                     const engine::Rect& insets, bool rotated);
// Three slices along one axis: horizontal uses the insets' x and width,
// vertical their y and height.
std::array<engine::Rect, kThreeSlices> threeSliceRects(const engine::Rect& rect,
                                                       const engine::Rect& insets, bool horizontal,
                                                       bool rotated);

// Layout of nine slices of the given sizes for a content size (the widget
// lays out only when its four corners and its centre exist).
using NineSizes = std::array<engine::Size, kNineSlices>;
using NinePlaces = std::array<Placement, kNineSlices>;
// Stretch: the edges and the centre are scaled; positions are whole numbers.
NinePlaces stretchLayout(const engine::Size& content, const NineSizes& slices);
// Repeat: nothing scaled; the centre and the edges tile their texture
// rectangles over the free length.
NinePlaces repeatLayout(const engine::Size& content, const NineSizes& slices);

using ThreeSizes = std::array<engine::Size, kThreeSlices>;
using ThreePlaces = std::array<Placement, kThreeSlices>;
// Along the axis the centre takes what the ends leave; across it every slice
// is scaled to the content size. Stretch scales the centre along the axis,
// repeat tiles it (slices centred on their positions).
ThreePlaces stretchLayout3(const engine::Size& content, const ThreeSizes& slices, bool horizontal);
ThreePlaces repeatLayout3(const engine::Size& content, const ThreeSizes& slices, bool horizontal);

// Texture coordinates that put a span's two outer edges on the centres of
// its first and last texels, so neighbouring slices never sample each
// other: for `length` texels from `start` in a texture `size` texels long,
// (2 start + 1) / 2 size and that plus (2 length - 2) / 2 size. A span under
// one texel samples the centre of its first one (never runs backwards).
std::pair<float, float> texelCentreSpan(float start, float length, float size);

}  // namespace rpgcore
