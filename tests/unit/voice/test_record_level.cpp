// The recording meter: levels of PCM blocks, the meter's blend of the
// newest level with the loudest, and the record time per format.
#include <gtest/gtest.h>

#include <cmath>

#include "src/voice/RecordLevel.h"

using namespace voice;

namespace {

// The meter's curve applied to a raw level x.
float curve(double x) {
  return static_cast<float>(x < 0.4   ? x * 0.5
                            : x < 0.8 ? 0.2 + (x - 0.4) * 1.75
                                      : 0.9 + (x - 0.8) * 0.5);
}

}  // namespace

TEST(RecordLevel, SixteenBitLevelIsATenthOfTheMeanLogMagnitude) {
  // Samples 0, -1, 32767, -32768: m = 1, 1, 32768, 32768.
  const uint8_t pcm[] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80};
  float level;
  ASSERT_TRUE(recordLevel(pcm, sizeof pcm, 16, &level));
  const double x = 0.1 * (2 * std::log(32768.0)) / 4;  // 0.52
  EXPECT_FLOAT_EQ(level, curve(x));
  // A loud steady block lands on the curve's top part.
  const uint8_t loud[] = {0x00, 0x80, 0x00, 0x80};
  ASSERT_TRUE(recordLevel(loud, sizeof loud, 16, &level));
  EXPECT_FLOAT_EQ(level, curve(0.1 * std::log(32768.0)));
}

TEST(RecordLevel, EightBitLevelIsTheMeanOfTheLowSevenBits) {
  const uint8_t pcm[] = {0x00, 0x7F, 0x80, 0xFF};  // (1 + 128 + 1 + 128) / 128 / 4
  float level;
  ASSERT_TRUE(recordLevel(pcm, sizeof pcm, 8, &level));
  EXPECT_FLOAT_EQ(level, curve(258.0 / 128 / 4));
}

TEST(RecordLevel, CurveBendsAtPointFourAndPointEight) {
  // One 8-bit byte b gives x = (b + 1) / 128.
  struct Case {
    uint8_t byte;
    double display;
  } cases[] = {
      {31, 0.125},        // x 0.25: x / 2
      {50, 0.19921875},   // x just below 0.4
      {51, 0.2109375},    // x just above 0.4: 0.2 + (x - 0.4) x 1.75
      {63, 0.375},        // x 0.5: 0.2 + 0.1 x 1.75
      {101, 0.89453125},  // x just below 0.8
      {102, 0.90234375},  // x just above 0.8: 0.9 + (x - 0.8) / 2
      {127, 1.0},         // x 1
  };
  for (const Case& c : cases) {
    float level;
    ASSERT_TRUE(recordLevel(&c.byte, 1, 8, &level));
    EXPECT_NEAR(level, c.display, 1e-6) << "byte " << int(c.byte);
  }
}

TEST(RecordLevel, OtherWidthsAndEmptyBlocksGiveNoLevel) {
  const uint8_t pcm[6] = {};
  float level = -1;
  EXPECT_FALSE(recordLevel(pcm, 6, 24, &level));
  EXPECT_FALSE(recordLevel(pcm, 6, 32, &level));
  EXPECT_FALSE(recordLevel(pcm, 0, 8, &level));
  EXPECT_FALSE(recordLevel(pcm, 1, 16, &level)) << "half a sample";
  EXPECT_EQ(level, -1);
}

TEST(RecordLevel, VolumeBlendsTheNewestWithTheLoudest) {
  struct Case {
    std::vector<float> levels;
    int volume;
  } cases[] = {
      {{}, 0},
      {{0.42f}, 42},
      {{0.2f, 0.9f, 0.5f}, 63},  // (2/3 x 0.5 + 1/3 x 0.9) x 100
      {{0.9f, 0.0f, 0.5f}, 50},  // second newest is 0: the newest alone
      {{0.5f, -0.1f, 0.3f}, 30},
      {{0.3f, 0.6f}, 60},              // the newest is the loudest
      {{0.8f, 0.2f, 0.8f, 0.4f}, 60},  // newest of equal maxima: k = 2, w = 2/4
  };
  for (const Case& c : cases)
    EXPECT_EQ(recordVolume(c.levels.data(), static_cast<int>(c.levels.size())), c.volume)
        << ::testing::PrintToString(c.levels);
}

TEST(RecordLevel, RecordTimeFollowsTheFormat) {
  EXPECT_EQ(recordMilliseconds(3200, 8000, 1, 16), 200);
  EXPECT_EQ(recordMilliseconds(3200, 16000, 2, 16), 50) << "a quarter as much per byte";
  EXPECT_EQ(recordMilliseconds(3201, 8000, 1, 16), 200) << "integer part";
  EXPECT_EQ(recordMilliseconds(800, 8000, 1, 8), 100);
  EXPECT_EQ(recordMilliseconds(0, 8000, 1, 16), 0);
}
