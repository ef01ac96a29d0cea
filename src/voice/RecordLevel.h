// Level metering of a recording: what the meter on the record button shows.
//
// Each block of PCM the host streams in gives one display level; the engine
// keeps the last 25 and recordVolume() blends the newest with the loudest of
// them, so the meter falls back slowly after a peak.
#pragma once

#include <cstddef>
#include <cstdint>

namespace voice {

inline constexpr int kLevelHistory = 25;

// The display level of one block: for 8-bit data the mean of
// ((byte & 0x7F) + 1) / 128, for 16-bit data 0.1 x the mean of ln(m) with m
// = 65536 - s for a sample s with the sign bit set and s + 1 otherwise,
// then bent by the meter's curve. False (no level) for other widths and for
// blocks without a whole sample.
bool recordLevel(const uint8_t* pcm, size_t bytes, uint32_t bitsPerSample, float* level);

// The meter of a history (oldest first, count 0..25) as 0..about 100.
int recordVolume(const float* levels, int count);

// Milliseconds of audio in bytes of PCM in a format (integer part); the
// format's fields must be non-zero (readStreamDescription sees to that).
int64_t recordMilliseconds(size_t bytes, double sampleRate, uint32_t channels,
                           uint32_t bitsPerSample);

}  // namespace voice
