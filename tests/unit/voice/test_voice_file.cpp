// The scrambled voice file: its mask arithmetic, byte-for-byte round trips,
// appending, and files that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "src/voice/AmrCodec.h"
#include "src/voice/SpeechSignal.h"
#include "src/voice/VoiceFile.h"
#include "tests/unit/voice/VoiceTestUtil.h"

using namespace voice;
using voicetest::Bytes;

namespace {

// The result is a 6-byte header and one 32-byte frame for every 160 samples, so 1600 samples give
// 326 bytes.
Bytes amrOf(size_t samples, uint32_t seed) {
  const Bytes pcm = voicetest::pcmBytes(makeSpeechLikeSignal(samples, seed));
  Bytes amr;
  EXPECT_TRUE(encodePcmToAmr(pcm.data(), pcm.size(), &amr).ok());
  return amr;
}

}  // namespace

TEST(VoiceFile, FourByteMaskUsesTheOddPositionsInTheDescribedOrder) {
  const Bytes mask = {0x10, 0x20, 0x30, 0x40};
  // Zero data shows the mask bytes themselves, since XOR with 0 changes nothing. Byte i takes M[(i
  // * (i - 1) + 1) mod n]: for i = 0 to 5 and n = 4 the index is 1, 1, 3, 3, 1, 1. i * (i - 1) is
  // even, so an even mask length leaves the even positions unused.
  const Bytes zeros(6, 0);
  const Bytes file = makeVoiceFile(mask, zeros.data(), zeros.size());
  ASSERT_EQ(file.size(), 7u + 4 + 6);
  EXPECT_EQ(0, std::memcmp(file.data(), "ZWA000\x04", 7));
  EXPECT_EQ(Bytes(file.begin() + 7, file.begin() + 11), mask);
  // Bytes 0..5 use M[1], M[1], M[3], M[3], M[1], M[1].
  EXPECT_EQ(Bytes(file.begin() + 11, file.end()), (Bytes{0x20, 0x20, 0x40, 0x40, 0x20, 0x20}));
}

TEST(VoiceFile, MaskIndexIsExactForEveryPosition) {
  // The mask length is stored in one byte, hence 1 to 255. For i = 46341 the plain formula gives
  // 2147441941, which still fits a signed 32-bit value; for 46342 it exceeds 2147483647.
  for (size_t n = 1; n <= 255; ++n) {
    // Where the 32-bit product of the plain formula fits, the index is the same.
    for (int64_t i = 0; i <= 46341; i += (i < 300 ? 1 : 97)) {
      const int32_t plain = static_cast<int32_t>(i * (i - 1) + 1) % static_cast<int32_t>(n);
      ASSERT_EQ(voiceMaskIndex(static_cast<uint64_t>(i), n), static_cast<size_t>(plain))
          << "i " << i << " n " << n;
    }
    // Beyond, it is the exact residue (the 32-bit product has overflowed).
    for (uint64_t i : {46342ull, 46343ull, 100000ull, 1ull << 31, (1ull << 32) + 7, ~0ull}) {
      // 128 bits hold the product even for i = 2^64 - 1, where 64-bit arithmetic would wrap and
      // could change the residue for lengths that are not a power of two.
      const unsigned __int128 exact = static_cast<unsigned __int128>(i) * (i - 1) + 1;
      ASSERT_EQ(voiceMaskIndex(i, n), static_cast<size_t>(exact % n)) << "i " << i << " n " << n;
    }
  }
}

TEST(VoiceFile, LongMessageScramblesWithTheExactIndexPastTheOverflowPoint) {
  const Bytes amr = amrOf(8000 * 40, 3);  // 40 s: 64,006 bytes
  ASSERT_GT(amr.size(), 46342u);
  // Length 12 matters: dropping a multiple of 2^32 can change a residue modulo 12, but not modulo
  // 4, 8, 16 or 32, so a mask of such a length could hide an overflow.
  const Bytes mask = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  const Bytes file = makeVoiceFile(mask, amr.data(), amr.size());
  for (size_t i = 0; i < amr.size(); ++i) {
    // For i = 0, i - 1 wraps to the largest value, but the factor 0 makes the product 0 and the
    // index 1.
    const unsigned __int128 exact = static_cast<unsigned __int128>(i) * (i - 1) + 1;
    const uint8_t m = mask[static_cast<size_t>(exact % mask.size())];
    ASSERT_EQ(file[7 + mask.size() + i], static_cast<uint8_t>(amr[i] ^ m)) << "byte " << i;
  }
}

TEST(VoiceFile, RoundTripsByteForByte) {
  const Bytes amr = amrOf(8000 * 3, 1);
  std::mt19937 random(7);
  for (int k = 0; k < 20; ++k) {
    const Bytes mask = makeVoiceMask(random);
    const Bytes file = makeVoiceFile(mask, amr.data(), amr.size());
    VoiceFileView v;
    ASSERT_TRUE(readVoiceFile(file.data(), file.size(), &v).ok());
    EXPECT_EQ(Bytes(v.mask, v.mask + v.maskLength), mask);
    const Bytes back = unscrambleVoiceFile(v);
    EXPECT_EQ(back, amr);
    // And back again: the same mask makes the same file.
    EXPECT_EQ(makeVoiceFile(mask, back.data(), back.size()), file);
  }
}

TEST(VoiceFile, FreshMasksHaveTheWritersShape) {
  // The seed is fixed, so the generator's sequence repeats from run to run and the count of
  // lengths below does not depend on luck.
  std::mt19937 random(1);
  std::set<size_t> lengths;
  for (int k = 0; k < 400; ++k) {
    const Bytes mask = makeVoiceMask(random);
    ASSERT_EQ(mask.size() % 4, 0u);
    ASSERT_GE(mask.size(), 4u);
    ASSERT_LE(mask.size(), 32u);
    // A zero mask byte would leave the data bytes under it unscrambled.
    for (uint8_t b : mask) ASSERT_NE(b, 0);
    lengths.insert(mask.size());
  }
  EXPECT_EQ(lengths.size(), 8u) << "every length 4..32 turns up";
  EXPECT_NE(makeVoiceMask(), makeVoiceMask());
}

TEST(VoiceFile, AppendingContinuesTheCountUnderTheSameMask) {
  const Bytes a = amrOf(1600, 1), b = amrOf(3200, 2);
  const Bytes mask = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes file = makeVoiceFile(mask, a.data(), a.size());
  // The appended bytes are scrambled from position 326, where the index modulo 8 is 7, not from 0,
  // where it is 1. Restarting the count would give other bytes than masking the joined data in one
  // go.
  ASSERT_TRUE(appendVoiceFile(&file, b.data(), b.size()).ok());
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  EXPECT_EQ(file, makeVoiceFile(mask, joined.data(), joined.size()));
}

TEST(VoiceFile, BadHeadersAreRefused) {
  struct Case {
    const char* name;
    Bytes file;
    VoiceError error;
  } cases[] = {
      {"empty", {}, VoiceError::VoiceNoMagic},
      {"plain AMR", {'#', '!', 'A', 'M', 'R', '\n', 0x3C}, VoiceError::VoiceNoMagic},
      {"magic only", {'Z', 'W', 'A', '0', '0', '0'}, VoiceError::VoiceBadMask},
      {"mask length 0",
       {'Z', 'W', 'A', '0', '0', '0', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       VoiceError::VoiceBadMask},
      {"mask past the end",
       {'Z', 'W', 'A', '0', '0', '0', 8, 1, 2, 3, 4, 5, 6, 7},
       VoiceError::VoiceBadMask},
      {"mask of 255 in 20 bytes",
       [] {
         Bytes b = {'Z', 'W', 'A', '0', '0', '0', 255};
         // 27 bytes are the 7-byte start plus 20, far short of the 255 announced.
         b.resize(27, 9);
         return b;
       }(),
       VoiceError::VoiceBadMask},
  };
  for (Case& c : cases) {
    VoiceFileView v;
    const VoiceStatus s = readVoiceFile(c.file.data(), c.file.size(), &v);
    EXPECT_EQ(s.error, c.error) << c.name << ": " << s.message;
    EXPECT_FALSE(s.message.empty()) << c.name;
    EXPECT_EQ(v.mask, nullptr) << c.name;
    Bytes copy = c.file;
    const Bytes more = {1, 2, 3};
    EXPECT_FALSE(appendVoiceFile(&copy, more.data(), more.size()).ok()) << c.name;
    EXPECT_EQ(copy, c.file) << c.name << ": a refused append leaves the file alone";
  }
  // A mask that exactly fills the file is a message without audio, not a fault.
  const Bytes bare = {'Z', 'W', 'A', '0', '0', '0', 4, 1, 2, 3, 4};
  VoiceFileView v;
  ASSERT_TRUE(readVoiceFile(bare.data(), bare.size(), &v).ok());
  EXPECT_EQ(v.dataSize, 0u);
}
