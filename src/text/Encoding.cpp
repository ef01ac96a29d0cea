// UTF-8 / UTF-16 / extended GBK conversion and the tables every text
// operation shares (built from the generated data in TextTables.cpp).
#include "src/text/Encoding.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/Log.h"
#include "src/text/TextTables.h"
#include "src/text/TextTablesInternal.h"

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

// The UTF-8 that a unit of one or two bytes starts, indexed by its first byte
// plus 256 times the next one (a little-endian 16-bit load of both): up to
// three bytes from the lowest bits up, then their count (0 = not mapped) in
// the top byte. An ASCII first byte maps to itself, count 1, whatever follows;
// a lead byte with its trail to the pair's character. gbk_to_utf8 stores all
// four bytes at once and advances by the count, without branching.
uint32_t gGbk2Utf8[65536];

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
  for (unsigned next = 0; next < 256; ++next) {
    for (unsigned first = 0; first < 256; ++first) {
      uint32_t entry = 0;
      if (first < 0x80) {
        entry = first | 1u << 24;
      } else if (const unsigned u = gGbk2Utf16[((first & 0x7F) << 8) | next]) {
        uint8_t bytes[3] = {0, 0, 0};
        unsigned char* o = bytes;
        putUtf8(o, u);
        entry = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(o - bytes) << 24;
      }
      gGbk2Utf8[first | next << 8] = entry;
    }
  }
}

// Copies ASCII eight bytes at a time while there is no high bit; most game
// text is markup and digits around the Chinese.
inline void copyAscii(const unsigned char* s, size_t len, size_t& i, unsigned char*& o) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  while (i + 8 <= len) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (w & kHigh) break;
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
      copyAscii(s, len, i, o);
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

// Extended GBK is read 64 bytes at a time where it is plain ASCII and
// double-byte characters (no zero byte, no escape byte 0x7F, 0x80, 0xFF):
// there the units follow from the high-bit mask alone, so their table
// look-ups need not wait for one another. A block that holds any other byte,
// and the last 64 bytes, go unit by unit (gbkUnit).
constexpr size_t kBlock = 64;

// Bit k of high is set when byte k of the block has its high bit set. False
// when the block holds a zero byte or a byte that may start an escape.
inline bool scanBlock(const unsigned char* p, uint64_t* high) {
#if defined(__SSE2__)
  const __m128i low7 = _mm_set1_epi8(0x7F);
  __m128i special = _mm_setzero_si128();
  uint64_t h = 0;
  for (unsigned k = 0; k < kBlock / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    h |= uint64_t(uint16_t(_mm_movemask_epi8(v))) << (16 * k);
    // 0x00, 0x7F, 0x80 and 0xFF are the bytes whose low seven bits are all
    // clear or all set.
    const __m128i z = _mm_and_si128(v, low7);
    special = _mm_or_si128(
        special, _mm_or_si128(_mm_cmpeq_epi8(z, _mm_setzero_si128()), _mm_cmpeq_epi8(z, low7)));
  }
  *high = h;
  return _mm_movemask_epi8(special) == 0;
#else
  constexpr uint64_t kHigh = 0x8080808080808080ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  uint64_t h = 0, special = 0;
  for (unsigned k = 0; k < kBlock / 8; ++k) {
    uint64_t w;
    std::memcpy(&w, p + 8 * k, 8);
    // Byte j's high bit to bit j (little-endian load; no product terms collide).
    h |= ((((w >> 7) & kOnes) * 0x0102040810204080ull) >> 56) << (8 * k);
    // Per byte, without carries between bytes: z + 1 has the high bit for
    // 0x7F, z + 0x7F lacks it for 0.
    const uint64_t z = w & kLow7;
    special |= ((z + kOnes) | ~(z + kLow7)) & kHigh;
  }
  *high = h;
  return special == 0;
#endif
}

// The lead bytes of a block that starts at a unit: in each run of high bytes
// the first, third, fifth... (each lead takes the byte after it, whatever
// that is, so a trail never starts a run).
inline uint64_t leadMask(uint64_t high) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint64_t starts = high & ~(high << 1);
  // Adding a run's start bit clears the run, so this leaves the runs that
  // start at an even position.
  const uint64_t evenRuns = high & ~(high + (starts & kEven));
  const uint64_t oddRuns = high & ~evenRuns;
  return (evenRuns & kEven) | (oddRuns & ~kEven);
}

// One unit at s[i] (i < len); a pair stores three bytes and keeps its
// count of them, so no unit stores more than 1.5 bytes a byte of input.
// False when the end cuts the unit off (an escape, or a lead byte without its
// trail: dropped).
inline bool gbkUnit(const unsigned char* s, size_t len, size_t& i, unsigned char*& o,
                    const uint32_t* toUtf8, bool& zero) {
  const unsigned b = s[i];
  if (b - 0x81 < 0x7E) {
    if (i + 1 >= len) return false;
    const uint32_t e = toUtf8[b | s[i + 1] << 8];
    o[0] = uint8_t(e);
    o[1] = uint8_t(e >> 8);
    o[2] = uint8_t(e >> 16);
    o += e >> 24;
    i += 2;
  } else if (b < 0x7F) {
    zero |= b == 0;
    *o++ = uint8_t(b);
    i += 1;
  } else if (b == 0xFF) {
    if (i + 3 >= len) return false;
    zero |= !s[i + 1] || !s[i + 2] || !s[i + 3];
    *o++ = 0xF0;
    *o++ = s[i + 1];
    *o++ = s[i + 2];
    *o++ = s[i + 3];
    i += 4;
  } else {  // 0x7F or 0x80
    if (i + 2 >= len) return false;
    zero |= !s[i + 1] || !s[i + 2];
    *o++ = b == 0x7F ? 0xE2 : 0xE3;
    *o++ = s[i + 1];
    *o++ = s[i + 2];
    i += 3;
  }
  return true;
}

// gbk_to_utf8 after its checks; *copiedZero tells whether a zero byte was
// copied into the output (the only way one gets there).
size_t gbkToUtf8Core(const char* src, size_t len, char* out, bool* copiedZero) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* o = reinterpret_cast<unsigned char*>(out);
  auto* const start = o;
  const uint32_t* const toUtf8 = gGbk2Utf8;  // held locally, as in utf8_to_gbk
  bool zero = false;
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // A block also reads the byte after it (the trail of a last lead).
    while (i + kBlock < len) {
      const unsigned char* p = s + i;
      uint64_t high;
      if (!scanBlock(p, &high)) {
        for (const size_t end = i + kBlock; i < end;) {
          if (!gbkUnit(s, len, i, o, toUtf8, zero)) break;
        }
        continue;
      }
      if (high == 0) {
        std::memcpy(o, p, kBlock);
        o += kBlock;
        i += kBlock;
        continue;
      }
      if (high == ~0ull) {
        // Only pairs (long Chinese text): a fixed stride while each makes
        // three bytes, so the stores need not wait for the counts.
        uint32_t counts = ~0u;
        for (unsigned k = 0; k < kBlock; k += 2) {
          uint16_t both;
          std::memcpy(&both, p + k, 2);
          const uint32_t v = toUtf8[both];
          std::memcpy(o + k / 2 * 3, &v, 4);
          counts &= v;
        }
        if (counts >> 24 == 3) {
          o += kBlock / 2 * 3;
          i += kBlock;
          continue;
        }
      }
      const uint64_t leads = leadMask(high);
      // Every unit stores its entry's four bytes and keeps as many as it
      // makes (0 drops a pair): ASCII and pairs alike, without a branch. A unit
      // starting in the block ends at most one byte past it, so the spare
      // bytes stay inside the capacity.
      for (uint64_t units = ~(leads << 1); units; units &= units - 1) {
        const unsigned k = unsigned(std::countr_zero(units));
        uint16_t both;
        std::memcpy(&both, p + k, 2);
        const uint32_t v = toUtf8[both];
        std::memcpy(o, &v, 4);
        o += v >> 24;
      }
      i += kBlock + (leads >> 63);
    }
  }
  while (i < len && gbkUnit(s, len, i, o, toUtf8, zero)) {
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
