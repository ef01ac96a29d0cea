// Fuzz target: the AMR frame reader on arbitrary streams, and the decoder on
// short ones (opencore gets every frame the reader hands out).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/voice/AmrCodec.h"
#include "src/voice/AmrFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes as a stream after the header, whatever they start with.
  voice::AmrFrameReader reader(data, size);
  if (reader.start().ok()) {
    size_t total = 0;
    while (const uint8_t* frame = reader.next()) {
      volatile uint8_t last = frame[reader.frameBytes() - 1];
      (void)last;
      total += static_cast<size_t>(reader.frameBytes());
    }
    if (total + reader.skippedBytes() + reader.tailBytes() != size) __builtin_trap();
  }
  voice::AmrStreamInfo info;
  voice::inspectAmr(data, size, &info);
  if (size <= 4096) {
    std::vector<int16_t> pcm;
    voice::AmrDecodeStats stats;
    if (voice::decodeAmr(data, size, &pcm, &stats).ok() && pcm.size() != stats.frames * 160)
      __builtin_trap();
  }
  return 0;
}
