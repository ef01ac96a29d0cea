// Formant synthesis of a speech-like test signal.
#include "src/voice/SpeechSignal.h"

#include <algorithm>
#include <cmath>

namespace voice {
namespace {

constexpr double kRate = 8000.0;
constexpr double kPi = 3.14159265358979323846;

// xorshift32: the same numbers everywhere (the standard distributions are not).
struct Random {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  double uniform() { return next() / 4294967296.0; }  // [0, 1)
  double between(double a, double b) { return a + (b - a) * uniform(); }
};

// A two-pole resonator at frequency f with bandwidth bw, unit gain at f.
struct Resonator {
  double a1 = 0, a2 = 0, g = 0, y1 = 0, y2 = 0;
  void tune(double f, double bw) {
    const double r = std::exp(-kPi * bw / kRate);
    a1 = 2 * r * std::cos(2 * kPi * f / kRate);
    a2 = -r * r;
    g = (1 - r) * std::sqrt(1 - 2 * r * std::cos(4 * kPi * f / kRate) + r * r);
  }
  double step(double x) {
    const double y = g * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

struct Vowel {
  double f1, f2, f3;
};
constexpr Vowel kVowels[] = {
    {730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480}, {570, 840, 2410}};

}  // namespace

std::vector<int16_t> makeSpeechLikeSignal(size_t count, uint32_t seed) {
  std::vector<double> x(count, 0.0);
  Random rnd{seed ? seed : 1u};
  Resonator f[3];
  Resonator hiss;
  size_t at = 0;
  while (at < count) {
    // A pause, sometimes a fricative, then a voiced syllable.
    at += static_cast<size_t>(rnd.between(0.04, 0.18) * kRate);
    if (rnd.uniform() < 0.4) {
      const size_t len = static_cast<size_t>(rnd.between(0.05, 0.12) * kRate);
      hiss.tune(rnd.between(2500, 3500), 900);
      for (size_t k = 0; k < len && at < count; ++k, ++at) {
        const double env = std::sin(kPi * k / len);
        x[at] = 0.35 * env * hiss.step(rnd.between(-1, 1));
      }
    }
    const size_t len = static_cast<size_t>(rnd.between(0.12, 0.32) * kRate);
    const Vowel& v0 = kVowels[rnd.next() % 5];
    const Vowel& v1 = kVowels[rnd.next() % 5];
    const double p0 = rnd.between(95, 230), p1 = p0 * rnd.between(0.8, 1.25);
    const double loud = rnd.between(0.5, 1.0);
    double phase = 0;
    for (size_t k = 0; k < len && at < count; ++k, ++at) {
      const double t = static_cast<double>(k) / len;
      if (k % 40 == 0) {  // formants glide from one vowel to the next
        f[0].tune(v0.f1 + (v1.f1 - v0.f1) * t, 70);
        f[1].tune(v0.f2 + (v1.f2 - v0.f2) * t, 100);
        f[2].tune(v0.f3 + (v1.f3 - v0.f3) * t, 140);
      }
      // Rosenberg-style glottal pulse: a rounded opening, a quick close.
      phase += (p0 + (p1 - p0) * t) / kRate;
      phase -= std::floor(phase);
      const double g = phase < 0.4    ? 0.5 * (1 - std::cos(kPi * phase / 0.4))
                       : phase < 0.56 ? std::cos(kPi * (phase - 0.4) / 0.32)
                                      : 0.0;
      const double env = std::min(1.0, 8 * t) * std::min(1.0, 5 * (1 - t));
      const double source = g + 0.02 * rnd.between(-1, 1);
      x[at] = loud * env * (f[0].step(source) + 0.6 * f[1].step(source) + 0.3 * f[2].step(source));
    }
  }
  // Radiation at the lips: a first difference, which also takes out the
  // pulse train's DC.
  for (size_t k = count; k-- > 1;) x[k] -= x[k - 1];
  double peak = 1e-9;
  for (double s : x) peak = std::max(peak, std::fabs(s));
  std::vector<int16_t> out(count);
  const double scale = 16000.0 / peak;
  for (size_t k = 0; k < count; ++k) out[k] = static_cast<int16_t>(std::lround(x[k] * scale));
  return out;
}

}  // namespace voice
