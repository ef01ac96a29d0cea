// Fuzz target: the WAV reader and the recording format block on arbitrary
// bytes. Every read stays in the data; a hostile file ends in an error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/voice/WavFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  voice::WavAudio audio;
  if (voice::readWav(data, size, &audio).ok()) {
    const std::vector<int16_t> mono = voice::wavToMono16(audio);
    volatile int16_t sink = mono.empty() ? 0 : mono.back();
    (void)sink;
  }
  const voice::PcmFormat f = voice::readStreamDescription(data, size);
  volatile double rate = f.sampleRate / f.channels / f.bitsPerSample;  // never a divisor of 0
  (void)rate;
  return 0;
}
