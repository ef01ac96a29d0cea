// WAV files: the header the decoder writes, reading what others write, the
// defaults standing in for zero or missing format fields, and the host's
// recording format block.
#include <gtest/gtest.h>

#include <cstring>

#include "src/voice/WavFormat.h"
#include "tests/unit/voice/VoiceTestUtil.h"

using namespace voice;
using voicetest::Bytes;

namespace {

// RIFF fields are little-endian, so the low byte goes first on whatever machine the test runs.
void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

// A WAV file with a format chunk of fmtSize bytes (cut from the standard 16
// or padded with zeros) and the given data.
Bytes wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data,
          uint32_t fmtSize = 16) {
  Bytes f;
  put16(f, format);
  put16(f, channels);
  put32(f, rate);
  put32(f, rate * channels * (bits / 8));
  put16(f, static_cast<uint16_t>(channels * (bits / 8)));
  put16(f, bits);
  f.resize(fmtSize, 0);
  Bytes b;
  tag(b, "RIFF");
  // The RIFF size leaves out its own 8-byte start. With a 16-byte format and 8 data bytes it is 4
  // + 8 + 16 + 8 + 8 = 44 for a file of 52.
  put32(b, static_cast<uint32_t>(4 + 8 + f.size() + 8 + data.size()));
  tag(b, "WAVE");
  tag(b, "fmt ");
  put32(b, fmtSize);
  b.insert(b.end(), f.begin(), f.end());
  tag(b, "data");
  put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// As little-endian 16-bit samples these are 1, 32767, -32768 and -2; some cases read the same 8
// bytes in other layouts.
const Bytes kFourSamples = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0xFE, 0xFF};

}  // namespace

TEST(Wav, DecoderHeaderIsTheGamesFortyEightBytes) {
  uint8_t h[kWavHeaderSize];
  // The argument counts data bytes, not samples: three frames of 320 give 960. The RIFF size is
  // 1000 because 40 of the 48 header bytes follow it.
  writeWavHeader(3 * 320, h);
  const uint8_t expected[kWavHeaderSize] = {'R',  'I',  'F', 'F', 0xE8, 0x03, 0,   0,  // 960 + 40
                                            'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',
                                            20,   0,    0,   0,   1,    0,    1,   0,  // PCM, mono
                                            0x40, 0x1F, 0,   0,                        // 8000 Hz
                                            0x80, 0x3E, 0,   0,  // 16000 bytes a second
                                            2,    0,    16,  0,  // block align, bits
                                            0,    0,    0,   0,  // the format block's 4 zero bytes
                                            'd',  'a',  't', 'a', 0xC0, 0x03, 0,   0};
  EXPECT_EQ(0, std::memcmp(h, expected, kWavHeaderSize));
}

TEST(Wav, ReadsWhatTheDecoderWrites) {
  const std::vector<int16_t> s = {1, -1, 32767, -32768, 0, 5};
  const Bytes file = makeWav(s.data(), s.size());
  WavAudio a;
  ASSERT_TRUE(readWav(file.data(), file.size(), &a).ok());
  EXPECT_EQ(a.format.sampleRate, 8000);
  EXPECT_EQ(a.format.channels, 1u);
  EXPECT_EQ(a.format.bitsPerSample, 16u);
  EXPECT_FALSE(a.defaulted);
  EXPECT_EQ(wavToMono16(a), s);
}

TEST(Wav, ZeroOrMissingFormatFieldsTakeTheDefaults) {
  // A format chunk of 14 bytes ends just before the bits field. One of 6 bytes holds two of the
  // rate's four bytes, and part of a field counts as missing, so the channels are kept and the
  // rate becomes 8000. Format tag 0 is accepted too, in the case with all fields 0.
  struct Case {
    const char* name;
    Bytes file;
    double rate;
    uint32_t channels, bits;
  } cases[] = {
      {"rate 0", wav(1, 1, 0, 16, kFourSamples), 8000, 1, 16},
      {"channels 0", wav(1, 0, 8000, 16, kFourSamples), 8000, 1, 16},
      {"bits 0", wav(1, 1, 8000, 0, kFourSamples), 8000, 1, 16},
      {"all 0", wav(0, 0, 0, 0, kFourSamples), 8000, 1, 16},
      {"format chunk of 14 bytes (no bits)", wav(1, 2, 16000, 8, kFourSamples, 14), 16000, 2, 16},
      {"format chunk of 6 bytes (no rate)", wav(1, 2, 16000, 8, kFourSamples, 6), 8000, 2, 16},
      {"format chunk of 0 bytes", wav(1, 2, 16000, 8, kFourSamples, 0), 8000, 1, 16},
      {"others kept", wav(1, 2, 11025, 8, kFourSamples), 11025, 2, 8},
  };
  for (const Case& c : cases) {
    WavAudio a;
    const VoiceStatus s = readWav(c.file.data(), c.file.size(), &a);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.message;
    EXPECT_EQ(a.format.sampleRate, c.rate) << c.name;
    EXPECT_EQ(a.format.channels, c.channels) << c.name;
    EXPECT_EQ(a.format.bitsPerSample, c.bits) << c.name;
    EXPECT_EQ(a.bytes, 8u) << c.name;
    // A frame here is one sample for every channel: two 16-bit channels take 4 bytes, so the 8
    // bytes hold 2 frames.
    EXPECT_EQ(a.frames, 8u / (c.channels * c.bits / 8)) << c.name;
  }
}

TEST(Wav, OtherLayoutsBecomeSixteenBitMono) {
  // Stereo pairs are averaged: (1 + 32767) / 2 = 16384 and (-32768 - 2) / 2 = -16385. Unsigned
  // 8-bit is centred on 128 and scaled by 256, so 0xFF becomes 127 * 256 = 32512. Wider samples
  // lose their low bytes: 11 34 12 becomes 0x1234. The extensible case is patched after the table
  // by its index, which must change if a case is added before it.
  struct Case {
    const char* name;
    Bytes file;
    std::vector<int16_t> mono;
  } cases[] = {
      {"stereo averaged", wav(1, 2, 8000, 16, kFourSamples), {16384, -16385}},
      {"8-bit unsigned", wav(1, 1, 8000, 8, {0x80, 0xFF, 0x00, 0x81}), {0, 32512, -32768, 256}},
      {"24-bit keeps the top 16",
       wav(1, 1, 8000, 24, {0x11, 0x34, 0x12, 0xAA, 0x00, 0x80}),
       {0x1234, -32768}},
      {"32-bit keeps the top 16", wav(1, 1, 8000, 32, {0, 0, 0xFF, 0x7F, 0, 0, 1, 0}), {32767, 1}},
      {"extensible PCM", wav(0xFFFE, 1, 8000, 16, {0x02, 0x00}, 40), {2}},
      {"odd byte left out", wav(1, 1, 8000, 16, {0x03, 0x00, 0x09}), {3}},
  };
  // The extensible case's sub-format must say PCM.
  cases[4].file[12 + 8 + 24] = 1;
  for (const Case& c : cases) {
    WavAudio a;
    const VoiceStatus s = readWav(c.file.data(), c.file.size(), &a);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.message;
    EXPECT_EQ(wavToMono16(a), c.mono) << c.name;
  }
}

TEST(Wav, ChunksBeforeTheDataAreSkippedAndAStreamingSizeReadsToTheEnd) {
  Bytes b;
  tag(b, "RIFF");
  put32(b, 0);  // the RIFF size is not relied on
  tag(b, "WAVE");
  tag(b, "LIST");
  // The chunk size excludes the pad byte: a reader that skipped 3 bytes instead of 4 would look
  // for the next tag one byte early.
  put32(b, 3);  // odd: padded with one byte
  b.insert(b.end(), {'a', 'b', 'c', 0});
  const Bytes fmt = wav(1, 1, 8000, 16, {});
  b.insert(b.end(), fmt.begin() + 12, fmt.begin() + 12 + 24);  // its "fmt " chunk
  tag(b, "data");
  // This size exceeds the bytes that follow and must be accepted, while an ordinary size that runs
  // past the end is refused as cut short. The 8 bytes present give 4 frames.
  put32(b, 0xFFFFFFFF);
  b.insert(b.end(), kFourSamples.begin(), kFourSamples.end());
  WavAudio a;
  ASSERT_TRUE(readWav(b.data(), b.size(), &a).ok());
  EXPECT_EQ(a.frames, 4u);
}

TEST(Wav, BrokenFilesFailWithOneReason) {
  // 52 bytes: the format chunk header at 12, its fields at 20, the data chunk header at 36 and the
  // data at 44. Cutting at 12 or 36 ends between chunks, so a chunk is absent; 16, 30 and 51 end
  // inside one, so the file is truncated.
  const Bytes good = wav(1, 1, 8000, 16, kFourSamples);
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  Bytes noFmt = good;
  // The size after the tag stays valid, so the chunk is skipped as unknown and the data chunk is
  // reached with no format read.
  std::memcpy(noFmt.data() + 12, "junk", 4);
  Bytes dataFirst;
  {
    const Bytes d = {'R', 'I', 'F', 'F', 0,   0, 0, 0, 'W', 'A', 'V',
                     'E', 'd', 'a', 't', 'a', 2, 0, 0, 0,   1,   2};
    dataFirst = d;
  }
  struct Case {
    const char* name;
    Bytes file;
    VoiceError error;
  } cases[] = {
      {"empty", {}, VoiceError::WavNotRiff},
      {"garbage", Bytes(64, 0x5A), VoiceError::WavNotRiff},
      {"AMR file", Bytes{'#', '!', 'A', 'M', 'R', '\n', 0x3C, 0, 0, 0, 0, 0, 0},
       VoiceError::WavNotRiff},
      {"RIFF header only", cut(12), VoiceError::WavNoFormat},
      {"cut in a chunk header", cut(16), VoiceError::WavTruncated},
      {"cut in the format chunk", cut(30), VoiceError::WavTruncated},
      {"no data chunk", cut(36), VoiceError::WavNoData},
      {"cut in the data", cut(good.size() - 1), VoiceError::WavTruncated},
      {"no format chunk", noFmt, VoiceError::WavNoFormat},
      {"data before format", dataFirst, VoiceError::WavNoFormat},
      {"A-law", wav(6, 1, 8000, 8, kFourSamples), VoiceError::WavNotPcm},
      {"float", wav(3, 1, 8000, 32, kFourSamples), VoiceError::WavNotPcm},
      {"12-bit", wav(1, 1, 8000, 12, kFourSamples), VoiceError::WavSampleWidth},
  };
  for (const Case& c : cases) {
    WavAudio a;
    const VoiceStatus s = readWav(c.file.data(), c.file.size(), &a);
    EXPECT_EQ(s.error, c.error) << c.name << ": " << s.message;
    EXPECT_FALSE(s.message.empty()) << c.name;
    EXPECT_EQ(a.data, nullptr) << c.name;
  }
}

TEST(Wav, RecordingFormatBlockFallsBackFieldByField) {
  Bytes block = voicetest::streamDescription(16000, 2, 8);
  ASSERT_EQ(block.size(), kStreamDescriptionSize);
  PcmFormat f = readStreamDescription(block.data(), block.size());
  EXPECT_EQ(f.sampleRate, 16000);
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(f.bitsPerSample, 8u);

  f = readStreamDescription(nullptr, 0);
  EXPECT_EQ(f.sampleRate, 8000);
  EXPECT_EQ(f.channels, 1u);
  EXPECT_EQ(f.bitsPerSample, 16u);

  // 30 bytes reach two bytes into the channel count at 28, so it takes the default 1 although the
  // block says 2.
  f = readStreamDescription(block.data(), 30);  // cut before the bits
  EXPECT_EQ(f.sampleRate, 16000);
  EXPECT_EQ(f.channels, 1u) << "a field the block does not wholly hold is not read";
  EXPECT_EQ(f.bitsPerSample, 16u);

  // NaN fails every ordered comparison, so a check for too small a rate alone would let it
  // through; infinity and a positive rate below 1 must fall back too.
  for (double bad : {0.0, -8000.0, 0.5, std::nan(""), HUGE_VAL}) {
    std::memcpy(block.data(), &bad, 8);
    EXPECT_EQ(readStreamDescription(block.data(), block.size()).sampleRate, 8000) << bad;
  }
  std::memset(block.data() + 28, 0, 8);
  f = readStreamDescription(block.data(), block.size());
  EXPECT_EQ(f.channels, 1u);
  EXPECT_EQ(f.bitsPerSample, 16u);
}
