// Shared pieces of the sprite area's XML readers.
#include "src/sprite/SpriteXml.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace rpgcore {

// Turns raw bytes into a RapidXml document and reads numbers from text. Parsing drops the old
// document first, strips the byte-order mark, bounds the nesting with xmlNestingDepth, and only
// then lets RapidXml work on a zero-terminated private copy. The document is stored last, so after
// a failure root returns null.
bool SpriteXml::parse(const char* data, size_t size) {
  doc_.reset();
  if (!data || size == 0) return false;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    data += 3;
    size -= 3;
  }
  if (xmlNestingDepth(data, size) > kSpriteXmlMaxDepth) return false;
  text_.assign(data, data + size);
  text_.push_back('\0');
  auto doc = std::make_unique<rapidxml::xml_document<>>();
  try {
    doc->parse<0>(text_.data());
  } catch (const rapidxml::parse_error&) {
    return false;
  }
  doc_ = std::move(doc);
  return true;
}

int xmlNestingDepth(const char* s, size_t n) {
  int depth = 0, maxDepth = 0;
  size_t i = 0;
  auto skipPast = [&](const char* end) {
    const size_t k = std::strlen(end);
    while (i < n && !(i + k <= n && std::memcmp(s + i, end, k) == 0)) ++i;
    // Without a terminator the scan stops at n, which also ends the outer loop.
    i = i + k <= n ? i + k : n;
  };
  while (i < n) {
    if (s[i] != '<') {
      ++i;
      continue;
    }
    if (i + 4 <= n && std::memcmp(s + i, "<!--", 4) == 0) {
      i += 4;
      skipPast("-->");
    } else if (i + 9 <= n && std::memcmp(s + i, "<![CDATA[", 9) == 0) {
      i += 9;
      skipPast("]]>");
    } else if (i + 1 < n && (s[i + 1] == '!' || s[i + 1] == '?')) {
      i += 2;
      skipPast(">");
    } else if (i + 1 < n && s[i + 1] == '/') {
      --depth;
      i += 2;
      skipPast(">");
    } else {
      ++i;
      char quote = 0;
      // Last non-blank character outside quotes: <a/> leaves '/' and adds no level, while <a
      // b="/"> leaves the closing quote and counts as open.
      char last = 0;
      while (i < n) {
        const char c = s[i++];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        if (!quote && c != '>' && c != ' ' && c != '\t' && c != '\r' && c != '\n') last = c;
      }
      if (last != '/') {
        ++depth;
        if (depth > maxDepth) maxDepth = depth;
      }
    }
  }
  return maxDepth;
}

long xmlReadLong(const char* s) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (end == s) return 0;
  return v;
}

int32_t xmlReadInt32(const char* s) {
  const long v = xmlReadLong(s);
  // Where long has 64 bits, 3000000000 arrives intact and is clamped here to 2147483647; a 32-bit
  // long was already saturated by strtol.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace rpgcore
