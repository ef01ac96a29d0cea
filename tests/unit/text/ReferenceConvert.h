// Plain, byte-at-a-time forms of the two conversions, written straight from
// their rules with no fast paths: the fast ones are checked against them.
#pragma once

#include <string>
#include <string_view>

#include "src/text/Encoding.h"

namespace textref {

inline void putUtf8(std::string& o, unsigned u) {
  if (u < 0x80) {
    o += char(u);
  } else if (u < 0x800) {
    o += char(0xC0 | (u >> 6));
    o += char(0x80 | (u & 0x3F));
  } else {
    o += char(0xE0 | (u >> 12));
    o += char(0x80 | ((u >> 6) & 0x3F));
    o += char(0x80 | (u & 0x3F));
  }
}

// utf8_to_gbk's output (before the cut at a zero byte).
inline std::string utf8ToGbk(std::string_view in) {
  std::string o;
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const unsigned b = s[i];
    if (b < 0x80) {
      o += char(b);
      i += 1;
    } else if (b < 0xC2) {
      i += 1;
    } else if (b < 0xE0) {
      if (i + 1 >= n) break;
      const unsigned g = text::utf16ToGbk(uint16_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F)));
      if (g) o += {char(g >> 8), char(g)};
      i += 2;
    } else if (b < 0xF0) {
      if (i + 2 >= n) break;
      const unsigned u = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      const unsigned g = text::utf16ToGbk(uint16_t(u));
      if (g) {
        o += {char(g >> 8), char(g)};
      } else if (b == 0xE2 || b == 0xE3) {
        o += {char(b == 0xE2 ? 0x7F : 0x80), char(s[i + 1]), char(s[i + 2])};
      }
      i += 3;
    } else {
      if (i + 3 >= n) break;
      o += {char(0xFF), char(s[i + 1]), char(s[i + 2]), char(s[i + 3])};
      i += 4;
    }
  }
  return o;
}

// gbk_to_utf8's output, as the lead-pending walk.
inline std::string gbkToUtf8(std::string_view in) {
  std::string o;
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  int pending = -1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned b = s[i];
    if (pending >= 0) {
      if (const unsigned u = text::gbkToUtf16(uint16_t(pending << 8 | b))) putUtf8(o, u);
      pending = -1;
    } else if (b == 0xFF) {
      if (i + 3 >= n) break;
      o += {char(0xF0), char(s[i + 1]), char(s[i + 2]), char(s[i + 3])};
      i += 3;
    } else if (b == 0x7F || b == 0x80) {
      if (i + 2 >= n) break;
      o += {char(b == 0x7F ? 0xE2 : 0xE3), char(s[i + 1]), char(s[i + 2])};
      i += 2;
    } else if (b >= 0x81) {
      pending = int(b);
    } else {
      o += char(b);
    }
  }
  return o;
}

// The string forms' rules over a conversion's output: cut at the first zero
// byte; the input itself when nothing was written.
inline std::string asResult(std::string_view in, const std::string& out) {
  if (in.empty()) return std::string();
  if (out.empty()) return std::string(in);
  return out.substr(0, out.find('\0'));
}

}  // namespace textref
