// Palette files: colour regions and the mask pictures that select them.
//
//   <palette>
//     <region1> <c id="1" value="1,0,0, 0,1,0, 0,0,1"/> ... </region1>
//     <region2> ... </region2>                             optional
//     <region3> ... </region3>                             optional
//     <sprites> <s name="hero" texture="role/hero_mask.png"/> ... </sprites>
//   </palette>
//
// A region entry maps an id to a 3 x 3 colour matrix (row-major: row r dotted
// with a texel's rgb gives output channel r); the mask's red channel says
// which region a texel belongs to. A sprite entry names the mask picture of
// one sprite (the sheet laid out like the mask).
//
// Memory: a configuration is a plain value; the palette manager owns them.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>

#include "engine/math/Mat4.h"

namespace rpgcore {

// Row-major 3 x 3.
using PaletteMatrix = std::array<float, 9>;

constexpr PaletteMatrix kPaletteIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct PaletteConfig {
  std::map<int, PaletteMatrix> regions[3];               // region 1, 2, 3
  std::unordered_map<std::string, std::string> sprites;  // sprite name -> mask picture

  // The matrix of `id` in region 1..3; the identity for an unknown id.
  const PaletteMatrix& regionMatrix(int region, int id) const;
  // Entries of all three regions together.
  size_t colorCount() const { return regions[0].size() + regions[1].size() + regions[2].size(); }
};

enum class PaletteParseStatus {
  Ok,
  NotXml,     // not well-formed, too deeply nested, or empty
  NoPalette,  // no "palette" root element
};

// Parses the bytes of a palette file (a UTF-8 byte-order mark is skipped).
// Entries the game cannot use are left out: a region entry without "id" or
// with a "value" that is absent, empty, not nine numbers or not finite; a
// sprite entry without "name" or "texture". A repeated region id replaces the
// earlier matrix, a repeated sprite name the earlier mask. Never throws.
PaletteParseStatus parsePaletteConfig(const char* data, size_t size, PaletteConfig& out);

// The three colour matrices a sprite draws with, from the region matrices a
// (region 1), b (region 2), c (region 3): out[0] (red) has row 0 of a, b, c as
// its columns 0, 1, 2; out[1] (green) rows 1; out[2] (blue) rows 2. Column 3
// stays (0, 0, 0, 1).
void paletteColorMatrices(const PaletteMatrix& a, const PaletteMatrix& b, const PaletteMatrix& c,
                          engine::Mat4 out[3]);
// What the matrices are with no palette: each region left as it is.
void defaultPaletteColorMatrices(engine::Mat4 out[3]);

}  // namespace rpgcore
