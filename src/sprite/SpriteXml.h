// What the sprite area's XML readers (animation configurations, palettes)
// share: the nesting bound checked before RapidXml parses, and the number
// readings the files were written for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rpgcore {

// RapidXml descends recursively per element level; a hostile file of a few
// megabytes of "<a>" would exhaust the stack. The sprite files are three
// levels deep, so anything past this is refused before parsing.
constexpr int kSpriteXmlMaxDepth = 128;

// Upper bound of the element nesting of a document, scanning tags while
// respecting quoted attribute values, comments, CDATA and declarations.
int xmlNestingDepth(const char* s, size_t n);

// atoi's reading (leading blanks, sign, digits; 0 when none) without its
// undefined overflow: out-of-range values saturate.
long xmlReadLong(const char* s);
int32_t xmlReadInt32(const char* s);

}  // namespace rpgcore
