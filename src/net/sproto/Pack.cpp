// Zero-packing: one pass over the 8-byte words, a raw run looked ahead
// word by word.
#include "src/net/sproto/Pack.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "src/net/sproto/Wire.h"

namespace sproto {
namespace {

constexpr size_t kMaxRun = 256;  // words in one raw run

// The word at index i as a little-endian number, zero-padded past the end.
inline uint64_t word(const uint8_t* data, size_t size, size_t i) {
  const size_t at = i * 8;
  if (size - at >= 8) return wire::u64(data + at);
  uint8_t w[8] = {};
  std::memcpy(w, data + at, size - at);
  return wire::u64(w);
}

// Bit i set when byte i of the word is non-zero: each byte's flag lands in
// its high bit, then one multiplication gathers the eight flags.
inline uint32_t nonZeroBits(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  const uint64_t high = (((x & kLow7) + kLow7) | x) & ~kLow7;
  return static_cast<uint32_t>(((high >> 7) * 0x0102040810204080ull) >> 56);
}

}  // namespace

std::string pack(std::string_view input) {
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  const size_t size = input.size();
  const size_t words = (size + 7) / 8;
  // Worst case: every word a one-word run (10 bytes).
  std::string out(words * 10, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  for (size_t i = 0; i < words;) {
    const uint64_t w = word(data, size, i);
    uint32_t bits = nonZeroBits(w);
    if (bits == 0xff) {
      // A raw run: this word and the following ones with at most two zeros.
      size_t k = 1;
      while (i + k < words && k < kMaxRun &&
             std::popcount(nonZeroBits(word(data, size, i + k))) >= 6)
        ++k;
      *o++ = 0xff;
      *o++ = static_cast<uint8_t>(k - 1);
      for (size_t j = 0; j < k; ++j, o += 8) wire::putU64(o, word(data, size, i + j));
      i += k;
      continue;
    }
    *o++ = static_cast<uint8_t>(bits);
    for (; bits; bits &= bits - 1) *o++ = static_cast<uint8_t>(w >> (8 * std::countr_zero(bits)));
    ++i;
  }
  out.resize(static_cast<size_t>(o - reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

bool unpack(std::string_view packed, std::string* out, std::string* error) {
  const auto* p = reinterpret_cast<const uint8_t*>(packed.data());
  const size_t n = packed.size();
  // Each input byte gives at most 8 output bytes; the output grows as needed.
  size_t len = 0;
  out->resize(std::max<size_t>(64, n * 2));
  auto fail = [&](const char* why) {
    out->clear();
    if (error) *error = why;
    return false;
  };
  size_t pos = 0;
  while (pos < n) {
    const uint32_t b = p[pos++];
    const size_t bytes = b == 0xff ? 0 : 8;
    if (b == 0xff) {
      if (pos >= n) return fail("packed data ends before a run's length");
      const size_t run = (static_cast<size_t>(p[pos++]) + 1) * 8;
      if (n - pos < run) return fail("packed data ends inside a run");
      if (out->size() - len < run) out->resize(std::max(out->size() * 2, len + run));
      std::memcpy(out->data() + len, p + pos, run);
      len += run;
      pos += run;
      continue;
    }
    if (static_cast<size_t>(std::popcount(b)) > n - pos)
      return fail("packed data ends inside a word");
    if (out->size() - len < bytes) out->resize(out->size() * 2);
    uint64_t w = 0;
    for (uint32_t bits = b; bits; bits &= bits - 1)
      w |= static_cast<uint64_t>(p[pos++]) << (8 * std::countr_zero(bits));
    wire::putU64(reinterpret_cast<uint8_t*>(out->data() + len), w);
    len += 8;
  }
  out->resize(len);
  return true;
}

}  // namespace sproto
