// The scrambled voice file: how voice messages are stored and exchanged.
//
//   offset 0   "ZWA000"
//   offset 6   mask length n (the writer uses 4, 8, ... 32)
//   offset 7   n mask bytes (the writer makes none of them 0)
//   offset 7+n AMR storage stream(s), data byte i (counted from 0 here) XORed
//              with mask byte (i * (i - 1) + 1) mod n
//
// More audio may be appended: it reuses the mask, continues the count i and
// carries its own "#!AMR\n" header inside the scrambled stream.
//
// The mask index depends only on i mod n, so it is taken from i mod n: exact
// for every position (a 32-bit product overflows from the 46,342nd byte on)
// and the same as the plain formula wherever that formula fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "src/voice/VoiceStatus.h"

namespace voice {

inline constexpr char kVoiceMagic[] = "ZWA000";
inline constexpr size_t kVoiceMagicSize = sizeof kVoiceMagic - 1;
// Bytes before the mask: the magic and the mask length.
inline constexpr size_t kVoiceMaskOffset = kVoiceMagicSize + 1;
inline constexpr size_t kVoiceMaxMask = 32;

// The mask byte index for data byte i of a mask of n bytes (n > 0).
constexpr size_t voiceMaskIndex(uint64_t i, size_t n) {
  const uint64_t r = i % n;
  const uint64_t rMinus1 = (r + n - 1) % n;
  return static_cast<size_t>((r * rMinus1 + 1) % n);
}

// XORs size bytes in place, data[k] being data byte first + k of the stream.
// The same call scrambles and unscrambles. n must be > 0.
void scrambleVoiceData(uint8_t* data, size_t size, const uint8_t* mask, size_t n,
                       uint64_t first = 0);

// A parsed voice file: views into the caller's bytes.
struct VoiceFileView {
  const uint8_t* mask = nullptr;
  size_t maskLength = 0;
  const uint8_t* data = nullptr;  // the scrambled stream
  size_t dataSize = 0;
};

// True when the bytes start with "ZWA000".
bool hasVoiceMagic(const uint8_t* data, size_t size);

// Parses the header. Errors: VoiceNoMagic; VoiceBadMask for a mask length of
// 0 or a mask running past the end of the file.
VoiceStatus readVoiceFile(const uint8_t* file, size_t size, VoiceFileView* out);

// The same for the bytes after the magic (mask length, mask, stream).
VoiceStatus readVoiceBody(const uint8_t* body, size_t size, VoiceFileView* out);

// The unscrambled stream of a parsed file.
std::vector<uint8_t> unscrambleVoiceFile(const VoiceFileView& file);

// A fresh mask as the game makes them: 4 x (1..8) random bytes, a zero byte
// replaced by a fixed non-zero byte for its position in its group of four.
std::vector<uint8_t> makeVoiceMask(std::mt19937& random);
std::vector<uint8_t> makeVoiceMask();  // from a process-wide generator seeded by the system

// A new voice file: header, mask and the scrambled stream; empty when the
// mask does not have 1 to 255 bytes.
std::vector<uint8_t> makeVoiceFile(const std::vector<uint8_t>& mask, const uint8_t* stream,
                                   size_t size);

// Appends a stream to a voice file held in memory, with its mask and count.
// Fails as readVoiceFile does, leaving file as it was.
VoiceStatus appendVoiceFile(std::vector<uint8_t>* file, const uint8_t* stream, size_t size);

}  // namespace voice
