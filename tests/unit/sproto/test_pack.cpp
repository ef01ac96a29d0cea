// Zero-packing: the word rules, the raw-run rules and their limits, and
// truncated packed data.
#include <gtest/gtest.h>

#include <random>

#include "src/net/sproto/Pack.h"
#include "tests/unit/sproto/SprotoTestUtil.h"

using namespace sprototest;

// Each case is checked in both directions. In the output, a bitmap byte has one bit for each byte
// of the word, and the non-zero bytes follow it: bytes 0 and 7 set gives 0x81, then 01 80. A
// bitmap of ff instead opens a raw run, and the next byte is the number of words minus one.
TEST(Pack, WordsAndRuns) {
  struct Case {
    const char* what;
    std::string in;  // hex
    std::string out;
  } cases[] = {
      {"empty input packs to nothing", "", ""},
      {"the empty message", "0000", "00"},
      {"a zero word", "0000000000000000", "00"},
      {"bitmap bit 0 is the first byte", "0100000000000080", "810180"},
      {"a full word is a one-word run", "0102030405060708", "ff000102030405060708"},
      {"six non-zero bytes outside a run stay a normal word", "0102030405060000", "3f010203040506"},
      {"seven too", "0102030405060700", "7f01020304050607"},
      {"a run takes words with six or more non-zero bytes",
       "0102030405060708"
       "0102030405060000"
       "0102030400000000",
       "ff01"
       "0102030405060708"
       "0102030405060000"
       "0f01020304"},
      {"padding zeros inside a final run are data",
       "0102030405060708"
       "010203040506",
       "ff01"
       "0102030405060708"
       "0102030405060000"},
      {"a short last word is padded",
       "0102030405060708"
       "01",
       "ff00"
       "0102030405060708"
       "0101"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHex(sproto::pack(fromHex(c.in))), c.out) << c.what;
    std::string back, error;
    ASSERT_TRUE(sproto::unpack(fromHex(c.out), &back, &error)) << c.what << ": " << error;
    std::string padded = fromHex(c.in);
    // Packing does not record the input length, so unpacking gives whole words. The 9-byte case
    // comes back as (9 + 7) / 8 * 8 = 16 bytes.
    padded.resize((padded.size() + 7) / 8 * 8, '\0');
    EXPECT_EQ(toHex(back), toHex(padded)) << c.what;
  }
}

TEST(Pack, RunsStopAt256Words) {
  const std::string in(257 * 8, '\x11');
  const std::string out = sproto::pack(in);
  // The count byte holds words minus one, so 256 words is the longest run. The 257th word needs
  // its own two-byte header: 2 + 2048 + 2 + 8 = 2060.
  ASSERT_EQ(out.size(), 2 + 256 * 8 + 2 + 8u);
  EXPECT_EQ(toHex(out.substr(0, 2)), "ffff");
  EXPECT_EQ(toHex(out.substr(2 + 2048, 2)), "ff00");
  // After a capped run a word with six non-zero bytes is judged afresh.
  const std::string six = in.substr(0, 256 * 8) + fromHex("1111111111110000");
  // Offset 2 + 2048 skips the first run. Inside a run this word would be copied raw with its
  // zeros; here it gets bitmap 3f and its six bytes.
  EXPECT_EQ(toHex(sproto::pack(six).substr(2 + 2048)), "3f111111111111");
  std::string back, error;
  ASSERT_TRUE(sproto::unpack(out, &back, &error));
  EXPECT_EQ(back, in);
}

// The inputs stop at different points: ff00 promises 8 raw bytes and has 6, while 0080 holds a
// complete zero word and then a bitmap whose one byte is absent.
TEST(Pack, TruncatedPackedDataIsRefused) {
  struct Case {
    const char* hex;
    const char* reason;
  } cases[] = {
      {"ff", "ends before a run's length"},
      {"ff00010203040506", "ends inside a run"},
      {"ff01"
       "0102030405060708",
       "ends inside a run"},
      {"03", "ends inside a word"},
      {"0301", "ends inside a word"},
      {"00"
       "80",
       "ends inside a word"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_FALSE(sproto::unpack(fromHex(c.hex), &out, &error)) << c.hex;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.hex << ": " << error;
  }
}

TEST(Pack, RandomDataRoundTrips) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(17);
  for (int round = 0; round < 500; ++round) {
    const size_t n = rng() % 3000;
    // The share of zeros is drawn once per round, from 0 to 100 percent, so both long raw runs and
    // sparse words come up.
    const unsigned zeroPercent = rng() % 101;
    std::string in(n, '\0');
    for (char& c : in) {
      // The value is 1 to 255, so this branch cannot add zeros beyond the chosen share.
      if (rng() % 100 >= zeroPercent) c = static_cast<char>(1 + rng() % 255);
    }
    const std::string packed = sproto::pack(in);
    // At most 2 bytes of overhead per 256 words, plus a partial last word's
    // bitmap or padding.
    EXPECT_LE(packed.size(), n + 2 * ((n + 2047) / 2048) + 2);
    std::string back, error;
    ASSERT_TRUE(sproto::unpack(packed, &back, &error)) << error;
    ASSERT_EQ(back.size(), (n + 7) / 8 * 8);
    EXPECT_EQ(back.substr(0, n), in);
    // When n is a multiple of 8, zero included, there is no padding and the search starts at the
    // end, which also gives npos.
    EXPECT_EQ(back.find_first_not_of('\0', n), std::string::npos);
  }
}
