// The recording meter's arithmetic.
#include "src/voice/RecordLevel.h"

#include <cmath>

namespace voice {
namespace {

// Three straight pieces that meet at 0.4 (giving 0.2) and 0.8 (giving 0.9), so the level has no
// jumps. In the steep middle, 0.6 becomes 0.2 + 0.2 * 1.75 = 0.55.
float displayCurve(double x) {
  if (x < 0.4) return static_cast<float>(x * 0.5);
  if (x < 0.8) return static_cast<float>(0.2 + (x - 0.4) * 1.75);
  return static_cast<float>(0.9 + (x - 0.8) * 0.5);
}

}  // namespace

bool recordLevel(const uint8_t* pcm, size_t bytes, uint32_t bitsPerSample, float* level) {
  double x;
  if (bitsPerSample == 8) {
    if (bytes == 0) return false;
    double sum = 0;
    for (size_t k = 0; k < bytes; ++k) sum += ((pcm[k] & 0x7F) + 1) / 128.0;
    x = sum / static_cast<double>(bytes);
  } else if (bitsPerSample == 16) {
    const size_t samples = bytes / 2;
    if (samples == 0) return false;
    double sum = 0;
    for (size_t k = 0; k < samples; ++k) {
      const unsigned s = pcm[2 * k] | pcm[2 * k + 1] << 8;
      // m runs from 1 to 32768, so the logarithm is never taken of zero: samples 0 and -1 both
      // give 1.
      const unsigned m = (s & 0x8000) ? 65536 - s : s + 1;
      sum += std::log(static_cast<double>(m));
    }
    x = 0.1 * sum / static_cast<double>(samples);
  } else {
    return false;
  }
  *level = displayCurve(x);
  return true;
}

int recordVolume(const float* levels, int n) {
  if (n <= 0) return 0;
  // In float: a level of 0.42 shows as 42, not 41.
  const float newest = levels[n - 1];
  float value = newest;
  if (n >= 2 && levels[n - 2] > 0) {
    int k = 0;
    for (int i = 1; i < n; ++i)
      if (levels[i] >= levels[k]) k = i;  // the newest of equal maxima
    // The peak's weight shrinks as it ages. With n = 25, a peak of 0.9 at k = 14 and a newest
    // level of 0.1, w is 11/25 = 0.44 and the value 0.044 + 0.504 = 0.548, shown as 54.
    const float w = static_cast<float>(n - k) / static_cast<float>(n);
    value = w * newest + (1 - w) * levels[k];
  }
  return static_cast<int>(value * 100.0f);
}

int64_t recordMilliseconds(size_t bytes, double sampleRate, uint32_t channels,
                           uint32_t bitsPerSample) {
  const double ms = static_cast<double>(bytes) * 8000.0 / sampleRate / channels / bitsPerSample;
  // The cap keeps the cast defined; NaN fails the comparison and takes the cap too.
  return ms < 9.0e15 ? static_cast<int64_t>(ms) : static_cast<int64_t>(9.0e15);
}

}  // namespace voice
