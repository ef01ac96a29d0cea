// A speech-like signal at 8000 Hz, for the desktop host's simulated
// microphone, the tests and the benchmarks: syllables of voiced sound (a
// glottal pulse train with a gliding pitch through three vowel formants),
// fricative noise bursts and pauses, each syllable shaped by an envelope.
// The same seed gives the same samples on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice {

// count samples of 16-bit mono speech-like sound, peaks near -6 dBFS.
std::vector<int16_t> makeSpeechLikeSignal(size_t count, uint32_t seed = 1);

}  // namespace voice
