// What the sprite area's XML readers (animation configurations, palettes)
// share: one way to parse a file (byte-order mark, nesting bound, RapidXml),
// and the number readings the files were written for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rapidxml.hpp"

namespace rpgcore {

// RapidXml descends recursively per element level; a hostile file of a few
// megabytes of "<a>" would exhaust the stack. The sprite files are three
// levels deep, so anything past this is refused before parsing.
constexpr int kSpriteXmlMaxDepth = 128;

// Upper bound of the element nesting of a document, scanning tags while
// respecting quoted attribute values, comments, CDATA and declarations.
int xmlNestingDepth(const char* s, size_t n);

// A sprite file parsed whole. RapidXml parses in place: the document keeps
// its own copy of the text.
class SpriteXml {
 public:
  // Parses data, a UTF-8 byte-order mark at its start skipped. False when
  // it is empty, nested deeper than kSpriteXmlMaxDepth, or no XML.
  bool parse(const char* data, size_t size);
  // The first top-level element of that name, or null.
  const rapidxml::xml_node<>* root(const char* name) const {
    return doc_ ? doc_->first_node(name) : nullptr;
  }

 private:
  std::vector<char> text_;
  std::unique_ptr<rapidxml::xml_document<>> doc_;  // 64 KB pool: not on the stack
};

// atoi's reading (leading blanks, sign, digits; 0 when none) without its
// undefined overflow: out-of-range values saturate.
long xmlReadLong(const char* s);
int32_t xmlReadInt32(const char* s);

}  // namespace rpgcore
