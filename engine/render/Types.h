// Rendering value types: blend functions and the quad vertex layout.
#pragma once
#include <cstdint>

#include "engine/math/Color.h"
#include "engine/math/Vec3.h"

namespace engine {

// GL blend factors (the graphics library's enumeration values).
struct BlendFunc {
  uint32_t src;
  uint32_t dst;
  bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
  bool operator!=(const BlendFunc& o) const { return !(*this == o); }
  static const BlendFunc DISABLE;                  // ONE, ZERO
  static const BlendFunc ALPHA_PREMULTIPLIED;      // ONE, ONE_MINUS_SRC_ALPHA
  static const BlendFunc ALPHA_NON_PREMULTIPLIED;  // SRC_ALPHA, ONE_MINUS_SRC_ALPHA
  static const BlendFunc ADDITIVE;                 // SRC_ALPHA, ONE
};

struct Tex2F {
  float u = 0, v = 0;
};

// One vertex of a textured, coloured quad: 24 bytes.
struct V3F_C4B_T2F {
  Vec3 vertices;
  Color4B colors;
  Tex2F texCoords;
};
static_assert(sizeof(V3F_C4B_T2F) == 24, "vertex layout is shared with the shaders");

// Corners in the order the index pattern expects: top-left, bottom-left,
// top-right, bottom-right (two triangles 0-1-2, 3-2-1).
struct V3F_C4B_T2F_Quad {
  V3F_C4B_T2F tl, bl, tr, br;
};

}  // namespace engine
