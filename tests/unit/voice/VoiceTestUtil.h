// Shared pieces of the voice tests: a temporary folder, whole-file reads
// and writes, running the `rpgcore` command, the speech quality measure and
// a guard against deadlocks.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunCommand.h"

namespace voicetest {

using Bytes = std::vector<uint8_t>;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/rpgcore_voice_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string fixture(const std::string& name) {
  return std::string(RPGCORE_SOURCE_DIR) + "/tests/fixtures/voice/" + name;
}

// `rpgcore ARGS`, stdout and stderr together.
using CliRun = testsupport::CommandResult;
inline CliRun runCli(const std::string& args) { return testsupport::runRpgcore(args); }

inline int countLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Samples as the little-endian bytes the host hands over.
inline Bytes pcmBytes(const std::vector<int16_t>& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return Bytes(p, p + s.size() * 2);
}

// The host's recording format block (40 bytes, a stream description): rate
// as a double at 0, channels at 28, bits at 32.
inline Bytes streamDescription(double rate, uint32_t channels, uint32_t bits) {
  Bytes b(40, 0);
  std::memcpy(b.data(), &rate, 8);
  std::memcpy(b.data() + 28, &channels, 4);
  std::memcpy(b.data() + 32, &bits, 4);
  return b;
}

// The quality measure of a codec round trip.
//
// Segmental SNR: the mean over 20 ms segments of 10 log10(signal / error),
// each clamped to [-10, 35] dB (a silent or perfect segment does not swamp
// the mean), over the segments where the original is active (rms of 300 or
// more). Both signals first pass the same 300 Hz high-pass (4th-order
// Butterworth): AMR's own 80 Hz input filter and its post-filter turn the
// phase of the low band where the pitch harmonics sit, which the ear does not
// hear but a waveform difference counts in full; above 300 Hz (the telephone
// band) the waveforms are comparable. `delay` is how far the decoded signal
// lags the original.
inline std::vector<double> telephoneBand(const std::vector<int16_t>& x) {
  std::vector<double> y(x.begin(), x.end());
  const double kPi = 3.14159265358979323846;
  const double w = std::tan(kPi * 300.0 / 8000.0);
  // Two equal 2nd-order sections with the 4th-order Butterworth Q values.
  for (double q : {0.5411961, 1.3065630}) {
    const double a0 = 1 + w / q + w * w;
    const double b0 = 1 / a0, b1 = -2 / a0, b2 = 1 / a0;
    const double a1 = 2 * (w * w - 1) / a0, a2 = (1 - w / q + w * w) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : y) {
      const double in = v;
      const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1, x1 = in, y2 = y1, y1 = out;
      v = out;
    }
  }
  return y;
}

inline double segmentalSnr(const std::vector<int16_t>& original,
                           const std::vector<int16_t>& decoded, size_t delay) {
  const std::vector<double> x = telephoneBand(original), y = telephoneBand(decoded);
  double sum = 0;
  int segments = 0;
  for (size_t at = 0; at + 160 <= x.size() && at + 160 + delay <= y.size(); at += 160) {
    double raw = 0, sig = 0, err = 0;
    for (size_t n = at; n < at + 160; ++n) {
      raw += static_cast<double>(original[n]) * original[n];
      sig += x[n] * x[n];
      const double e = x[n] - y[n + delay];
      err += e * e;
    }
    if (std::sqrt(raw / 160) < 300) continue;
    const double snr = 10 * std::log10(sig / std::max(err, 1e-9));
    sum += std::fmin(35.0, std::fmax(-10.0, snr));
    ++segments;
  }
  return segments ? sum / segments : -100;
}

// The lag (0..maxLag samples) at which decoded matches original best.
inline size_t bestDelay(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded,
                        size_t maxLag) {
  size_t best = 0;
  double bestCorr = -1e300;
  for (size_t d = 0; d <= maxLag; ++d) {
    double c = 0;
    for (size_t n = 0; n < original.size() && n + d < decoded.size(); ++n)
      c += static_cast<double>(original[n]) * decoded[n + d];
    if (c > bestCorr) bestCorr = c, best = d;
  }
  return best;
}

// Runs f, failing the test (and the program: a deadlocked thread cannot be
// joined) when it does not return within a few seconds.
inline void finishesSoon(const char* what, std::function<void()> f) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ready = done->get_future();
  std::thread([f, done] {
    f();
    done->set_value();
  }).detach();
  if (ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "%s: the engine deadlocked\n", what);
    std::_Exit(1);
  }
}

}  // namespace voicetest
