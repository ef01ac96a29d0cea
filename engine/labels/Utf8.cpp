// UTF-8 decoding and encoding.
#include "engine/labels/Utf8.h"

namespace engine {

// Converts between UTF-8 bytes and code points. Decoding accepts a sequence only if it passes
// every check; otherwise it emits U+FFFD and moves on one byte, so a cut E2 80 gives two of them.
std::u32string utf8ToCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
      bool ok = i + need <= s.size();
      for (size_t k = 1; ok && k < need; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (d & 0x3F);
      }
      // Indexed by sequence length, this rejects overlong forms; surrogates and values above
      // 10FFFF fail below too. E2 80 A2 builds 2, 0x80, then 0x2022, which passes the 0x800
      // minimum.
      static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && v >= kMin[need] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        len = need;
      }
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Picks the shortest form by range: 0x2022 takes the three-byte branch and gives E2 80 A2.
std::string codePointsToUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace engine
