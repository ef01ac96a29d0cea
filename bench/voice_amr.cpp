// A minute of 8 kHz speech through AMR-NB 12.2: our encoder and decoder
// beside opencore-amr called directly on the same samples in a bare loop.
// The "message" rows add what the game does around the codec (the scrambled
// voice file's mask on the way in, unscrambling and the WAV layout on the way
// out), all in memory; file writes are left out of both sides.
#include <benchmark/benchmark.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>
#include <vector>

#include "src/voice/AmrCodec.h"
#include "src/voice/SpeechSignal.h"
#include "src/voice/VoiceFile.h"
#include "src/voice/WavFormat.h"

namespace {

constexpr size_t kMinute = 8000 * 60;

struct Minute {
  std::vector<int16_t> samples = voice::makeSpeechLikeSignal(kMinute, 11);
  std::vector<uint8_t> pcm;
  std::vector<uint8_t> amr;
  std::vector<uint8_t> message;
  Minute() {
    const auto* p = reinterpret_cast<const uint8_t*>(samples.data());
    pcm.assign(p, p + samples.size() * 2);
    voice::encodePcmToAmr(pcm.data(), pcm.size(), &amr);
    message = voice::makeVoiceFile({0x5A, 0x17, 0xC3, 0xE9, 0xA4, 0xB2, 0xD6, 0x81}, amr.data(),
                                   amr.size());
  }
};

const Minute& minute() {
  static const Minute m;
  return m;
}

void perMinute(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));  // minutes
}

void BM_Encode_Rpgcore(benchmark::State& state) {
  const Minute& m = minute();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    voice::encodePcmToAmr(m.pcm.data(), m.pcm.size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  perMinute(state);
}

void BM_Encode_Opencore(benchmark::State& state) {
  const Minute& m = minute();
  std::vector<uint8_t> out(6 + kMinute / 160 * 32);
  for (auto _ : state) {
    void* enc = Encoder_Interface_init(0);
    std::memcpy(out.data(), "#!AMR\n", 6);
    size_t at = 6;
    for (size_t f = 0; f < kMinute / 160; ++f)
      at += static_cast<size_t>(
          Encoder_Interface_Encode(enc, MR122, m.samples.data() + f * 160, out.data() + at, 0));
    Encoder_Interface_exit(enc);
    benchmark::DoNotOptimize(out.data());
  }
  perMinute(state);
}

void BM_Decode_Rpgcore(benchmark::State& state) {
  const Minute& m = minute();
  std::vector<int16_t> out;
  for (auto _ : state) {
    out.clear();
    voice::decodeAmr(m.amr.data(), m.amr.size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  perMinute(state);
}

void BM_Decode_Opencore(benchmark::State& state) {
  const Minute& m = minute();
  std::vector<int16_t> out(kMinute);
  for (auto _ : state) {
    void* dec = Decoder_Interface_init();
    for (size_t f = 0; f < kMinute / 160; ++f)
      Decoder_Interface_Decode(dec, m.amr.data() + 6 + f * 32, out.data() + f * 160, 0);
    Decoder_Interface_exit(dec);
    benchmark::DoNotOptimize(out.data());
  }
  perMinute(state);
}

// Recording to stored message, and stored message to the WAV the host plays.
void BM_MessageEncode_Rpgcore(benchmark::State& state) {
  const Minute& m = minute();
  std::vector<uint8_t> amr;
  for (auto _ : state) {
    amr.clear();
    voice::encodePcmToAmr(m.pcm.data(), m.pcm.size(), &amr);
    std::vector<uint8_t> file =
        voice::makeVoiceFile(voice::makeVoiceMask(), amr.data(), amr.size());
    benchmark::DoNotOptimize(file.data());
  }
  perMinute(state);
}

void BM_MessageDecode_Rpgcore(benchmark::State& state) {
  const Minute& m = minute();
  for (auto _ : state) {
    voice::VoiceFileView view;
    voice::readVoiceFile(m.message.data(), m.message.size(), &view);
    const std::vector<uint8_t> amr = voice::unscrambleVoiceFile(view);
    std::vector<int16_t> wav(voice::kWavHeaderSize / 2);
    voice::decodeAmr(amr.data(), amr.size(), &wav);
    voice::writeWavHeader((wav.size() - voice::kWavHeaderSize / 2) * 2,
                          reinterpret_cast<uint8_t*>(wav.data()));
    benchmark::DoNotOptimize(wav.data());
  }
  perMinute(state);
}

}  // namespace

BENCHMARK(BM_Encode_Rpgcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_Opencore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageEncode_Rpgcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Rpgcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Opencore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageDecode_Rpgcore)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
