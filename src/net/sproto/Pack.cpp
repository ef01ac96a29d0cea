// Zero-packing: one pass over the 8-byte words, a raw run looked ahead
// word by word.
#include "src/net/sproto/Pack.h"

#include <cstdint>
#include <cstring>

namespace sproto {
namespace {

constexpr size_t kMaxRun = 256;  // words in one raw run

// The word at index i, zero-padded past the end of the input.
void word(std::string_view data, size_t i, uint8_t w[8]) {
  const size_t at = i * 8;
  const size_t n = data.size() - at < 8 ? data.size() - at : 8;
  std::memcpy(w, data.data() + at, n);
  std::memset(w + n, 0, 8 - n);
}

int nonZero(const uint8_t w[8]) {
  int z = 0;
  for (int i = 0; i < 8; ++i) z += w[i] != 0;
  return z;
}

}  // namespace

std::string pack(std::string_view data) {
  std::string out;
  const size_t words = (data.size() + 7) / 8;
  out.reserve(data.size() + data.size() / 128 + 16);
  uint8_t w[8];
  for (size_t i = 0; i < words;) {
    word(data, i, w);
    const int z = nonZero(w);
    if (z == 8) {
      size_t k = 1;
      uint8_t next[8];
      while (i + k < words && k < kMaxRun) {
        word(data, i + k, next);
        if (nonZero(next) < 6) break;
        ++k;
      }
      out.push_back(static_cast<char>(0xff));
      out.push_back(static_cast<char>(k - 1));
      for (size_t j = 0; j < k; ++j) {
        word(data, i + j, next);
        out.append(reinterpret_cast<const char*>(next), 8);
      }
      i += k;
      continue;
    }
    uint8_t bitmap = 0;
    const size_t at = out.size();
    out.push_back(0);
    for (int b = 0; b < 8; ++b) {
      if (w[b]) {
        bitmap = static_cast<uint8_t>(bitmap | (1u << b));
        out.push_back(static_cast<char>(w[b]));
      }
    }
    out[at] = static_cast<char>(bitmap);
    ++i;
  }
  return out;
}

bool unpack(std::string_view packed, std::string* out, std::string* error) {
  out->clear();
  out->reserve(packed.size() * 2);
  const auto* p = reinterpret_cast<const uint8_t*>(packed.data());
  const size_t n = packed.size();
  size_t pos = 0;
  while (pos < n) {
    const uint8_t b = p[pos++];
    if (b == 0xff) {
      if (pos >= n) {
        if (error) *error = "packed data ends before a run's length";
        return false;
      }
      const size_t bytes = (static_cast<size_t>(p[pos++]) + 1) * 8;
      if (n - pos < bytes) {
        if (error) *error = "packed data ends inside a run";
        return false;
      }
      out->append(reinterpret_cast<const char*>(p + pos), bytes);
      pos += bytes;
      continue;
    }
    char w[8];
    for (int i = 0; i < 8; ++i) {
      if (b & (1u << i)) {
        if (pos >= n) {
          if (error) *error = "packed data ends inside a word";
          return false;
        }
        w[i] = static_cast<char>(p[pos++]);
      } else {
        w[i] = 0;
      }
    }
    out->append(w, 8);
  }
  return true;
}

}  // namespace sproto
