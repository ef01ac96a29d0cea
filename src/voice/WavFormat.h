// WAV files and PCM format blocks.
//
// Reading: a RIFF/WAVE file of integer PCM (format tag 1, or the extensible
// tag with a PCM sub-format) at any rate, channel count and a sample width of
// 8, 16, 24 or 32 bits. A rate, channel count or sample width of 0, and a
// field missing from a format chunk shorter than the standard 16 bytes, take
// the defaults (8000 Hz, 1 channel, 16 bits) instead of making a divisor of
// 0. The "data" chunk must be whole; a size of 0xFFFFFFFF (a writer that
// streamed without coming back) means "up to the end of the file".
//
// Writing: the header the game's decoder writes, 48 bytes: "RIFF", size =
// data + 40, "WAVE", a 20-byte "fmt " chunk (PCM, mono, 8000 Hz, 16 bits,
// then 4 zero bytes) and "data".
//
// The host's recording format block (the layout of a stream description)
// carries the rate as a 64-bit float at offset 0, channels at 28 and bits at
// 32 (32-bit unsigned); the same defaults stand in for zero or missing fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/voice/VoiceStatus.h"

namespace voice {

struct PcmFormat {
  double sampleRate = 8000;
  uint32_t channels = 1;
  uint32_t bitsPerSample = 16;
};

// A WAV file's audio: a view into the caller's bytes.
struct WavAudio {
  PcmFormat format;
  const uint8_t* data = nullptr;  // interleaved samples, whole frames only
  size_t bytes = 0;
  size_t frames = 0;       // sample frames (one sample per channel)
  bool defaulted = false;  // a field of the format chunk took its default
};

// Parses a whole WAV file. Errors: WavNotRiff, WavTruncated, WavNoFormat,
// WavNoData, WavNotPcm, WavSampleWidth.
VoiceStatus readWav(const uint8_t* file, size_t size, WavAudio* out);

// The audio as 16-bit mono: channels averaged, other widths scaled to 16
// bits. The rate is left as it is.
std::vector<int16_t> wavToMono16(const WavAudio& audio);

inline constexpr size_t kWavHeaderSize = 48;
// The game's WAV header for dataBytes of samples (the decoder's frames x 320).
// Sizes beyond 32 bits are capped at the largest the fields hold.
void writeWavHeader(uint64_t dataBytes, uint8_t out[kWavHeaderSize]);
// A whole WAV file of 8000 Hz mono samples in the game's layout.
std::vector<uint8_t> makeWav(const int16_t* samples, size_t count);

inline constexpr size_t kStreamDescriptionSize = 40;
// The host's recording format block; null or short blocks give defaults.
PcmFormat readStreamDescription(const uint8_t* block, size_t size);
// The block a recorder sends with its PCM: the whole stream description of
// packed signed integer PCM in format (native byte order, as the host's own
// structure), of which readStreamDescription reads rate, channels and bits.
void writeStreamDescription(const PcmFormat& format, uint8_t out[kStreamDescriptionSize]);

}  // namespace voice
