// UTF-8 / UTF-16 / extended GBK conversion and the tables every text
// operation shares (built from the generated data in TextTables.cpp).
#include "src/text/Encoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/base/Log.h"
#include "src/text/TextTablesInternal.h"
#include "src/text/TextTables.h"

namespace text {

namespace detail {

uint16_t gGbk2Utf16[32768];
uint16_t gUtf162Gbk[65536];
uint32_t gTrad2SimpGbk[32768];
uint16_t gSimp2TradGbk[32768];
uint16_t gTrad2SimpUtf16[65536];
uint16_t gPlainUtf16[65536];
uint8_t gUpper2Lower[128];
uint8_t gLower2Upper[128];
uint8_t gPlain[128];
bool gInitialized = false;

// UTF-8 of each GBK to UTF-16 entry: up to three bytes in memory order, then
// their count (0 = not mapped). gbk_to_utf8 copies all four bytes at once and
// advances by the count, without branching; byte 3 is always overwritten.
uint8_t gGbk2Utf8[32768][4];

}  // namespace detail

namespace {

using namespace detail;

void _initGbk2Utf16() {
  std::memset(gGbk2Utf16, 0, sizeof gGbk2Utf16);
  for (size_t i = 0; i + 1 < tables::kGbkSinglesLength; i += 2) {
    gGbk2Utf16[tables::kGbkSingles[i] - 0x8000] = tables::kGbkSingles[i + 1];
  }
  for (size_t i = 0; i + 2 < tables::kGbkRunsLength; i += 3) {
    const unsigned first = tables::kGbkRuns[i], last = tables::kGbkRuns[i + 1];
    for (unsigned c = first; c <= last; ++c) {
      gGbk2Utf16[c - 0x8000] = uint16_t(tables::kGbkRuns[i + 2] + (c - first));
    }
  }
}

void _initUtf162Gbk() {
  std::memset(gUtf162Gbk, 0, sizeof gUtf162Gbk);
  for (unsigned i = 0; i < 32768; ++i) {
    if (gGbk2Utf16[i]) gUtf162Gbk[gGbk2Utf16[i]] = uint16_t(i + 0x8000);
  }
}

// Identity over every code 0x8000-0xFFFF, so escapes keep their first byte.
void _initTrad2Simp_gbk() {
  for (unsigned i = 0; i < 32768; ++i) {
    const unsigned code = i + 0x8000;
    gTrad2SimpGbk[i] = (code >> 8) | ((code & 0xFF) << 8);
  }
}

void _initSimp2Trad_gbk() {
  for (unsigned i = 0; i < 32768; ++i) {
    const unsigned code = i + 0x8000;
    gSimp2TradGbk[i] = uint16_t((code >> 8) | ((code & 0xFF) << 8));
  }
}

// The pair list, except the pairs whose traditional code lies in the GB2312
// area (those characters are also in use as simplified ones).
void _initTrad2Simp_utf16() {
  for (unsigned u = 0; u < 65536; ++u) gTrad2SimpUtf16[u] = uint16_t(u);
  for (size_t i = 0; i + 1 < tables::kTradSimplPairsLength; i += 2) {
    const uint16_t t = tables::kTradSimplPairs[i], s = tables::kTradSimplPairs[i + 1];
    if (inGb2312(t >> 8, t & 0xFF)) continue;
    const uint16_t tu = gGbk2Utf16[t - 0x8000], su = gGbk2Utf16[s - 0x8000];
    // Both are ideographs; a unit below 0x800 would not fit the in-place
    // three-byte rewrite.
    if (tu >= 0x800 && su >= 0x800) gTrad2SimpUtf16[tu] = su;
  }
}

void _initPlain_utf16() {
  for (unsigned u = 0; u < 65536; ++u) gPlainUtf16[u] = uint16_t(u);
}

void _initUpper2Lower() {
  for (unsigned b = 0; b < 128; ++b) gUpper2Lower[b] = uint8_t(b >= 'A' && b <= 'Z' ? b + 32 : b);
}

void _initLower2Upper() {
  for (unsigned b = 0; b < 128; ++b) gLower2Upper[b] = uint8_t(b >= 'a' && b <= 'z' ? b - 32 : b);
}

void _initPlain() {
  for (unsigned b = 0; b < 128; ++b) gPlain[b] = uint8_t(b);
}

inline void putUtf8(unsigned char*& o, unsigned u) {
  if (u < 0x80) {
    *o++ = uint8_t(u);
  } else if (u < 0x800) {
    *o++ = uint8_t(0xC0 | (u >> 6));
    *o++ = uint8_t(0x80 | (u & 0x3F));
  } else {
    *o++ = uint8_t(0xE0 | (u >> 12));
    *o++ = uint8_t(0x80 | ((u >> 6) & 0x3F));
    *o++ = uint8_t(0x80 | (u & 0x3F));
  }
}

void _initGbk2Utf8() {
  for (unsigned i = 0; i < 32768; ++i) {
    const unsigned u = gGbk2Utf16[i];
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (u) {
      unsigned char* o = bytes;
      putUtf8(o, u);
      bytes[3] = uint8_t(o - bytes);
    }
    std::memcpy(gGbk2Utf8[i], bytes, 4);
  }
}

// Copies ASCII eight bytes at a time while there is no high bit; most game
// text is markup and digits around the Chinese. In extended GBK 0x7F starts
// an escape, so there the block must also hold no 0x7F (adding 1 to each
// byte sets its high bit exactly for 0x7F; a carry only leaves a byte that
// had its high bit already) and no zero byte (the classic has-zero test).
template <bool kStopAt7F>
inline void copyAscii(const unsigned char* s, size_t len, size_t& i, unsigned char*& o) {
  constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
  while (i + 8 <= len) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    // In GBK a zero byte also leaves the block, so the caller sees each one.
    if ((kStopAt7F ? ((w + kOnes) | w | ((w - kOnes) & ~w)) : w) & kHigh) break;
    std::memcpy(o, &w, 8);
    o += 8;
    i += 8;
  }
}

// Runs a conversion into a fresh string with the Utf8ToGbk/GbkToUtf8 result
// rules: cut at the first zero byte, the input itself when nothing was written.
// A text too big to convert in memory gives the empty string. convert
// returns the output length and whether it copied a zero byte (else the
// search for the first one is skipped).
template <typename Convert>
std::string convertString(std::string_view in, size_t capacity, Convert convert) {
  if (in.empty() || capacity <= in.size()) return std::string();
  try {
    std::string out(capacity, '\0');
    bool copiedZero = true;
    const size_t written = convert(in, out.data(), capacity, &copiedZero);
    if (written == 0) return std::string(in);
    const void* zero = copiedZero ? std::memchr(out.data(), 0, written) : nullptr;
    out.resize(zero ? size_t(static_cast<const char*>(zero) - out.data()) : written);
    return out;
  } catch (const std::exception&) {  // bad_alloc, length_error
    engine::logError("ERROR: text conversion of %zu bytes: out of memory", in.size());
    return std::string();
  }
}

}  // namespace

namespace detail {

void ensureInit() {
  if (!gInitialized) {
    str_normalize_init();
    gInitialized = true;
  }
}

}  // namespace detail

void str_normalize_init() {
  _initGbk2Utf16();
  _initGbk2Utf8();
  _initUtf162Gbk();
  _initTrad2Simp_gbk();
  _initSimp2Trad_gbk();
  _initTrad2Simp_utf16();
  _initPlain_utf16();
  _initUpper2Lower();
  _initLower2Upper();
  _initPlain();
}

int utf8_to_gbk(const char* src, size_t len, char* out, size_t capacity, size_t* outLen) {
  if (!src || len == 0 || !out || !outLen || capacity <= len) return -1;
  ensureInit();
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* o = reinterpret_cast<unsigned char*>(out);
  auto* const start = o;
  // Held locally: the byte stores below may alias any global, which would
  // make the compiler reload the table's address for every character.
  const uint16_t* const toGbk = gUtf162Gbk;
  size_t i = 0;
  while (i < len) {
    const unsigned b = s[i];
    if (b < 0x80) {
      *o++ = uint8_t(b);
      i += 1;
      copyAscii<false>(s, len, i, o);
    } else if (b >= 0xE0 && b < 0xF0) {
      // A run of three-byte characters that GBK holds (almost every Chinese
      // one): the fixed advance lets the stores go ahead without waiting for
      // the table loads. Anything else is handled one by one below.
      while (i + 2 < len) {
        const unsigned c = s[i];
        if (c - 0xE0 >= 0x10) break;
        const uint16_t g = toGbk[((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F)];
        if (!g) break;
        o[0] = uint8_t(g >> 8);
        o[1] = uint8_t(g);
        o += 2;
        i += 3;
      }
      if (i >= len || s[i] - 0xE0u >= 0x10) continue;
      if (i + 2 >= len) break;
      const unsigned lead = s[i], b1 = s[i + 1], b2 = s[i + 2];
      const unsigned u = ((lead & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
      if (const uint16_t g = toGbk[u]) {
        o[0] = uint8_t(g >> 8);
        o[1] = uint8_t(g);
        o += 2;
      } else if (lead == 0xE2 || lead == 0xE3) {
        *o++ = lead == 0xE2 ? 0x7F : 0x80;
        *o++ = uint8_t(b1);
        *o++ = uint8_t(b2);
      }
      i += 3;
    } else if (b < 0xC2) {
      i += 1;  // stray continuation byte or overlong lead
    } else if (b < 0xE0) {
      if (i + 1 >= len) break;
      const unsigned u = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F);
      if (const uint16_t g = toGbk[u]) {
        *o++ = uint8_t(g >> 8);
        *o++ = uint8_t(g);
      }
      i += 2;
    } else if (b >= 0xF0) {
      if (i + 3 >= len) break;
      *o++ = 0xFF;
      *o++ = s[i + 1];
      *o++ = s[i + 2];
      *o++ = s[i + 3];
      i += 4;
    }
  }
  *o = 0;
  *outLen = size_t(o - start);
  return 0;
}

size_t gbkToUtf8Capacity(size_t len) {
  return len > (SIZE_MAX - 2) / 3 * 2 ? SIZE_MAX : len + len / 2 + 2;
}

namespace {

// gbk_to_utf8 after its checks; *copiedZero tells whether a zero byte was
// copied into the output (the only way one gets there).
size_t gbkToUtf8Core(const char* src, size_t len, char* out, bool* copiedZero) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* o = reinterpret_cast<unsigned char*>(out);
  auto* const start = o;
  const uint8_t(*const toUtf8)[4] = gGbk2Utf8;  // held locally, as in utf8_to_gbk
  bool zero = false;
  size_t i = 0;
  while (i < len) {
    const unsigned b = s[i];
    if (b - 0x81 < 0x7E) {
      // Each pair copies four bytes and keeps the entry's count of them (0
      // drops the pair); spare bytes are overwritten next or lie past the
      // end, inside the capacity (at most 1.5 bytes of output a byte of
      // input, plus 2). Two pairs a step while both are three-byte
      // characters (almost every Chinese one): the fixed advance lets the
      // stores go ahead without waiting for the table loads.
      while (i + 3 < len) {
        const unsigned l0 = s[i], l1 = s[i + 2];
        if (l0 - 0x81 >= 0x7E || l1 - 0x81 >= 0x7E) break;
        const uint8_t* e0 = toUtf8[((l0 & 0x7F) << 8) | s[i + 1]];
        const uint8_t* e1 = toUtf8[((l1 & 0x7F) << 8) | s[i + 3]];
        if ((e0[3] & e1[3]) != 3) break;  // both counts 3
        std::memcpy(o, e0, 4);
        std::memcpy(o + 3, e1, 4);
        o += 6;
        i += 4;
      }
      // Then one pair, whatever it holds.
      if (i >= len || s[i] - 0x81u >= 0x7E) continue;
      if (i + 1 >= len) break;  // a lead byte pending at the end is dropped
      const uint8_t* e = toUtf8[((s[i] & 0x7F) << 8) | s[i + 1]];
      std::memcpy(o, e, 4);
      o += e[3];
      i += 2;
    } else if (b < 0x7F) {
      zero |= b == 0;
      *o++ = uint8_t(b);
      i += 1;
      copyAscii<true>(s, len, i, o);
    } else if (b == 0xFF) {
      if (i + 3 >= len) break;
      zero |= !s[i + 1] || !s[i + 2] || !s[i + 3];
      *o++ = 0xF0;
      *o++ = s[i + 1];
      *o++ = s[i + 2];
      *o++ = s[i + 3];
      i += 4;
    } else if (b == 0x7F || b == 0x80) {
      if (i + 2 >= len) break;
      zero |= !s[i + 1] || !s[i + 2];
      *o++ = b == 0x7F ? 0xE2 : 0xE3;
      *o++ = s[i + 1];
      *o++ = s[i + 2];
      i += 3;
    }
  }
  *o = 0;
  *copiedZero = zero;
  return size_t(o - start);
}

}  // namespace

int gbk_to_utf8(const char* src, size_t len, char* out, size_t capacity, size_t* outLen) {
  if (!src || len == 0 || !out || !outLen || capacity < gbkToUtf8Capacity(len)) return -1;
  ensureInit();
  bool zero = false;
  *outLen = gbkToUtf8Core(src, len, out, &zero);
  return 0;
}



std::string Utf8ToGbk(std::string_view utf8) {
  ensureInit();
  return convertString(utf8, utf8.size() + 1,
                       [](std::string_view in, char* out, size_t capacity, bool*) {
                         size_t n = 0;
                         utf8_to_gbk(in.data(), in.size(), out, capacity, &n);
                         return n;
                       });
}

std::string GbkToUtf8(std::string_view gbk) {
  ensureInit();
  return convertString(gbk, gbkToUtf8Capacity(gbk.size()),
                       [](std::string_view in, char* out, size_t, bool* copiedZero) {
                         return gbkToUtf8Core(in.data(), in.size(), out, copiedZero);
                       });
}

uint16_t gbkToUtf16(uint16_t code) {
  ensureInit();
  return code >= 0x8000 ? gGbk2Utf16[code - 0x8000] : 0;
}

uint16_t utf16ToGbk(uint16_t unit) {
  ensureInit();
  return gUtf162Gbk[unit];
}

bool HasChineseChar(std::string_view gbk, int /*flag*/) {
  const auto* s = reinterpret_cast<const unsigned char*>(gbk.data());
  const size_t n = gbk.size();
  size_t i = 0;
  while (i < n) {
    const unsigned b = s[i];
    if (b == 0x7F) {
      i += 3;  // U+2000-U+2FFF: punctuation, symbols, radicals
    } else if (b < 0x80) {
      i += 1;
    } else if (b == 0x80) {
      // U+3000-U+3FFF: CJK punctuation and kana below U+3400, ideographs above.
      if (i + 2 < n && (s[i + 1] & 0x3F) >= 0x10) return true;
      i += 3;
    } else if (b == 0xFF) {
      // Planes 2 and 3 (second byte 0xA0-0xBF) hold only ideographs.
      if (i + 3 < n && s[i + 1] >= 0xA0 && s[i + 1] <= 0xBF) return true;
      i += 4;
    } else {
      if (i + 1 >= n) break;
      const unsigned code = (b << 8) | s[i + 1];
      if ((code >= 0x8140 && code <= 0xA0FE) || (code >= 0xAA40 && code <= 0xFEA0)) return true;
      i += 2;
    }
  }
  return false;
}

int Unicode2Utf8(const uint16_t* units, size_t byteLen, char** out) {
  if (!out) return -1;
  const size_t count = units ? byteLen / 2 : 0;
  auto* buf = static_cast<unsigned char*>(std::calloc(3 * count + 1, 1));
  if (!buf) {
    *out = nullptr;
    return -1;
  }
  unsigned char* o = buf;
  for (size_t k = 0; k < count; ++k) putUtf8(o, units[k]);
  *o = 0;
  *out = reinterpret_cast<char*>(buf);
  return 0;
}

int Utf82Unicode(const char* text, uint16_t** out, size_t* byteLen) {
  if (!out || !byteLen) return -1;
  const size_t len = text ? std::strlen(text) : 0;
  auto* buf = static_cast<unsigned char*>(std::calloc(2 * (len + 1), 1));
  if (!buf) {
    *out = nullptr;
    *byteLen = 0;
    return -1;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t units = 0;
  auto store = [&](unsigned u) {
    buf[2 * units] = uint8_t(u);
    buf[2 * units + 1] = uint8_t(u >> 8);
    ++units;
  };
  for (size_t i = 0; i < len;) {
    const unsigned b = s[i];
    if (b < 0x80) {
      store(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0) {
      if (i + 1 >= len) break;
      store(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else if ((b & 0xF0) == 0xE0) {
      if (i + 2 >= len) break;
      store(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      i += 3;
    } else {
      i += 1;
    }
  }
  // The zero unit is already there (calloc).
  *out = reinterpret_cast<uint16_t*>(buf);
  *byteLen = 2 * (units + 1);
  return 0;
}

}  // namespace text
