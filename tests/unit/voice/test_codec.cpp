// PCM -> AMR -> PCM through opencore-amr: lengths, frame layout and how close
// a speech-like signal comes back.
#include <gtest/gtest.h>

#include "src/voice/AmrCodec.h"
#include "src/voice/AmrFormat.h"
#include "src/voice/SpeechSignal.h"
#include "src/voice/WavFormat.h"
#include "tests/unit/voice/VoiceTestUtil.h"

using namespace voice;
using voicetest::Bytes;

namespace {

// The encoder looks 5 ms ahead: the decoded signal lags by 40 samples.
constexpr size_t kCodecDelay = 40;
// Measured on the speech-like signal: 6.6 to 7.1 dB over seeds 1-3 (the
// full band without the high-pass gives about 3.5 dB, see segmentalSnr). A
// broken chain lands near or below 0 dB: silence gives 0, an unrelated or
// misaligned signal less (checked below), so 5 dB leaves room for the
// signal's details while catching any real fault.
constexpr double kMinSegmentalSnr = 5.0;

std::vector<int16_t> roundTrip(const std::vector<int16_t>& in, Bytes* amrOut = nullptr) {
  const Bytes pcm = voicetest::pcmBytes(in);
  Bytes amr;
  EXPECT_TRUE(encodePcmToAmr(pcm.data(), pcm.size(), &amr).ok());
  std::vector<int16_t> out;
  EXPECT_TRUE(decodeAmr(amr.data(), amr.size(), &out).ok());
  if (amrOut) *amrOut = amr;
  return out;
}

}  // namespace

TEST(AmrCodec, FrameSizesFollowTheBitRates) {
  for (int mode = 0; mode < kAmrModeCount; ++mode) {
    const double bytes = std::floor(std::floor(kAmrBitRate[mode] / 50.0 / 8 + 0.5) + 0.5 + 0.5);
    EXPECT_EQ(amrFrameBytes(mode), static_cast<int>(bytes)) << "mode " << mode;
  }
  for (int mode = kAmrModeCount; mode < 16; ++mode) EXPECT_EQ(amrFrameBytes(mode), 0) << mode;
}

TEST(AmrCodec, EncoderMakesOneFullRateFramePerChunkTheLastCompletedWithSilence) {
  struct Case {
    size_t bytes;
    size_t frames;
  } cases[] = {{320, 1}, {321, 2}, {4000, 13}, {4001, 13}, {3200, 10}, {1, 1}};
  for (const Case& c : cases) {
    Bytes pcm(c.bytes, 0x11);
    Bytes amr;
    ASSERT_TRUE(encodePcmToAmr(pcm.data(), pcm.size(), &amr).ok());
    ASSERT_EQ(amr.size(), kAmrMagicSize + c.frames * 32) << c.bytes;
    EXPECT_TRUE(hasAmrMagic(amr.data(), amr.size()));
    for (size_t f = 0; f < c.frames; ++f)
      EXPECT_EQ(amr[kAmrMagicSize + 32 * f], 0x3C) << "frame " << f << " mode 7, quality bit";
  }
}

TEST(AmrCodec, SpeechComesBackWithItsLengthAndCloseToTheOriginal) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<int16_t> in = makeSpeechLikeSignal(8000 * 10, seed);
    const std::vector<int16_t> out = roundTrip(in);
    ASSERT_EQ(out.size(), in.size()) << "80000 samples are 500 whole frames";
    EXPECT_EQ(voicetest::bestDelay(in, out, 160), kCodecDelay);
    const double snr = voicetest::segmentalSnr(in, out, kCodecDelay);
    EXPECT_GT(snr, kMinSegmentalSnr) << "seed " << seed;
  }
}

TEST(AmrCodec, TheMeasureRejectsAWrongResult) {
  const std::vector<int16_t> in = makeSpeechLikeSignal(8000 * 5, 1);
  const std::vector<int16_t> out = roundTrip(in);
  const std::vector<int16_t> other = roundTrip(makeSpeechLikeSignal(8000 * 5, 9));
  const std::vector<int16_t> silence(in.size(), 0);
  EXPECT_LT(voicetest::segmentalSnr(in, other, kCodecDelay), 1.0);
  EXPECT_LT(voicetest::segmentalSnr(in, silence, kCodecDelay), 1.0);
  EXPECT_LT(voicetest::segmentalSnr(in, out, kCodecDelay + 160), 1.0) << "one frame off";
}

TEST(AmrCodec, PartialLastChunkRoundsUpToAWholeFrame) {
  const std::vector<int16_t> in = makeSpeechLikeSignal(8000 + 37, 4);
  const std::vector<int16_t> out = roundTrip(in);
  EXPECT_EQ(out.size(), 8160u);
}

TEST(AmrCodec, DecoderWalksAppendedPartsAndDropsACutLastFrame) {
  Bytes a, b;
  const std::vector<int16_t> first = roundTrip(makeSpeechLikeSignal(1600, 5), &a);
  roundTrip(makeSpeechLikeSignal(3200, 6), &b);
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());  // b brings its own header
  joined.insert(joined.end(), b.begin() + kAmrMagicSize, b.begin() + kAmrMagicSize + 20);
  std::vector<int16_t> out;
  AmrDecodeStats stats;
  ASSERT_TRUE(decodeAmr(joined.data(), joined.size(), &out, &stats).ok());
  EXPECT_EQ(stats.frames, 10u + 20u);
  EXPECT_EQ(stats.skippedBytes, kAmrMagicSize);
  EXPECT_EQ(stats.tailBytes, 20u);
  EXPECT_EQ(out.size(), 30u * 160);
  // The first part decodes as it did alone.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
}

TEST(AmrCodec, BadStreamsFailWithOneReason) {
  Bytes good;
  roundTrip(makeSpeechLikeSignal(800, 7), &good);
  auto with = [&](size_t cut, int toc) {
    Bytes b(good.begin(), good.begin() + static_cast<long>(cut));
    if (toc >= 0) b[kAmrMagicSize] = static_cast<uint8_t>(toc);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    VoiceError error;
  } cases[] = {
      {"empty", {}, VoiceError::AmrNoMagic},
      {"header cut", with(4, -1), VoiceError::AmrNoMagic},
      {"wav bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
       VoiceError::AmrNoMagic},
      {"header only", with(kAmrMagicSize, -1), VoiceError::AmrNoFrame},
      {"first frame cut", with(kAmrMagicSize + 31, -1), VoiceError::AmrShortFrame},
      {"mode 8 (silence descriptor)", with(good.size(), 8 << 3 | 4), VoiceError::AmrUnknownMode},
      {"mode 15 (no data)", with(good.size(), 15 << 3 | 4), VoiceError::AmrUnknownMode},
      {"mode 12 (reserved)", with(good.size(), 12 << 3), VoiceError::AmrUnknownMode},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> out;
    const VoiceStatus s = decodeAmr(c.bytes.data(), c.bytes.size(), &out);
    EXPECT_EQ(s.error, c.error) << c.name << ": " << s.message;
    EXPECT_FALSE(s.message.empty()) << c.name;
    EXPECT_EQ(s.message.find('\n'), std::string::npos) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

TEST(AmrCodec, LowerModesDecodeWithTheirOwnFrameSize) {
  // A stream written elsewhere in mode 0 (13-byte frames): the decoder reads
  // its frames by the first TOC byte's mode, whatever the speech bits say.
  Bytes amr(kAmrMagic, kAmrMagic + kAmrMagicSize);
  for (int f = 0; f < 5; ++f) {
    amr.push_back(0x04);  // mode 0, quality bit
    for (int k = 1; k < 13; ++k) amr.push_back(static_cast<uint8_t>(f * 31 + k));
  }
  std::vector<int16_t> out;
  AmrDecodeStats stats;
  ASSERT_TRUE(decodeAmr(amr.data(), amr.size(), &out, &stats).ok());
  EXPECT_EQ(stats.mode, 0);
  EXPECT_EQ(stats.frames, 5u);
  EXPECT_EQ(stats.skippedBytes, 0u);
}
