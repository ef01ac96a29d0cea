// GIF LZW decoding. Each string-table entry is kept as the place in the
// output where its string was first written plus its length, so emitting a
// code is one forward copy from earlier output instead of a walk down a
// prefix chain; the copy goes in 8-byte words where source and destination
// are 8 or more bytes apart.
#include "src/sprite/GifLzw.h"

#include <bit>
#include <cstring>

namespace rpgcore {

namespace {

constexpr uint32_t kMaxCodes = 4096;
constexpr int kMaxCodeBits = 12;

inline uint64_t loadLE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Copies n bytes from out+src to out+dst, src + n <= dst (or dst - src >= 8
// when words are used). May write up to 7 bytes past dst + n.
inline void copyForward(uint8_t* out, size_t src, size_t dst, size_t n) {
  if (dst - src >= 8) {
    uint8_t* d = out + dst;
    const uint8_t* s = out + src;
    for (size_t i = 0; i < n; i += 8) std::memcpy(d + i, s + i, 8);
  } else {
    for (size_t i = 0; i < n; ++i) out[dst + i] = out[src + i];
  }
}

}  // namespace

size_t GifLzwDecode(const uint8_t* in, size_t inSize, int minCodeSize, uint8_t* out,
                    size_t outSize) {
  if (minCodeSize < 1 || minCodeSize > kMaxCodeBits - 1) return 0;
  const uint32_t clearCode = 1u << minCodeSize;
  const uint32_t endCode = clearCode + 1;

  uint32_t start[kMaxCodes];  // where the code's string was first written
  uint16_t length[kMaxCodes];

  uint32_t next = endCode + 1;
  int codeBits = minCodeSize + 1;
  uint32_t mask = (1u << codeBits) - 1;
  const uint64_t bitEnd = static_cast<uint64_t>(inSize) * 8;
  uint64_t bitPos = 0;

  size_t cur = 0;
  bool havePrev = false;
  size_t prevStart = 0;
  uint32_t prevLen = 0;

  while (cur < outSize) {
    if (bitPos + static_cast<uint64_t>(codeBits) > bitEnd) break;  // input ended
    const uint32_t code =
        static_cast<uint32_t>(loadLE64(in + (bitPos >> 3)) >> (bitPos & 7)) & mask;
    bitPos += static_cast<uint64_t>(codeBits);

    if (code == clearCode) {
      next = endCode + 1;
      codeBits = minCodeSize + 1;
      mask = (1u << codeBits) - 1;
      havePrev = false;
      continue;
    }
    if (code == endCode) break;

    if (!havePrev) {
      // First code after a clear: a literal, nothing enters the table.
      if (code > clearCode) break;  // no string to refer to yet
      out[cur] = static_cast<uint8_t>(code);
      prevStart = cur++;
      prevLen = 1;
      havePrev = true;
      continue;
    }

    size_t s;
    uint32_t n;
    if (code < clearCode) {
      s = cur;
      n = 1;
      out[cur] = static_cast<uint8_t>(code);
    } else if (code < next) {
      s = start[code];
      n = length[code];
    } else if (code == next && next < kMaxCodes) {
      // The string being defined: previous string plus its own first byte.
      s = prevStart;
      n = prevLen + 1;
    } else {
      break;  // corrupt: a code beyond the table
    }

    // The new entry is the previous string plus this string's first byte,
    // which sits right after the previous string in the output.
    if (next < kMaxCodes) {
      start[next] = static_cast<uint32_t>(prevStart);
      length[next] = static_cast<uint16_t>(prevLen + 1);
      ++next;
      if (next > mask && codeBits < kMaxCodeBits) {
        ++codeBits;
        mask = (1u << codeBits) - 1;
      }
    }

    const size_t room = outSize - cur;
    const size_t take = n < room ? n : room;
    if (s != cur) {
      if (s + n > cur) {
        // Only the string being defined overlaps: copy the previous string,
        // then its first byte.
        copyForward(out, s, cur, n - 1 < take ? n - 1 : take);
        if (take == n) out[cur + n - 1] = out[s];
      } else {
        copyForward(out, s, cur, take);
      }
    }
    prevStart = cur;
    prevLen = n;
    cur += take;
  }
  return cur;
}

}  // namespace rpgcore
