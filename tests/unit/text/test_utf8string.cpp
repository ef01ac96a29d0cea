// UTF8String: character cutting and the character-indexed operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/text/UTF8String.h"

using text::UTF8String;

// The three characters take one, two and three bytes, so an index that counted bytes would give
// wrong answers here: character 1 starts at byte 1, but character 2 starts at byte 3.
TEST(UTF8String, IndexingByCharacters) {
  UTF8String s("a\xC3\xA9\xE4\xB8\xAD");  // "aé中"
  EXPECT_EQ(s.length(), 3u);
  EXPECT_EQ(s.getCharAt(1), "\xC3\xA9");
  EXPECT_EQ(s.getCharAt(7), "\xE4\xB8\xAD");             // past the end: the last
  EXPECT_EQ(s.getCharAt(uint32_t(-1)), "\xE4\xB8\xAD");  // a script's -1
  EXPECT_EQ(s.getCharTuple(), (std::vector<std::string>{"a", "\xC3\xA9", "\xE4\xB8\xAD"}));
}

// The range is half-open, and a negative index counts from the end, so with three characters {-2,
// 3} becomes 1 to 3 and {1, -1} becomes 1 to 2. What still lies outside is clamped: -100 to 0 and
// 100 to 3. A start at or past the end gives an empty string.
TEST(UTF8String, SubStrings) {
  UTF8String s("a\xC3\xA9\xE4\xB8\xAD");
  struct Case {
    long start, end;
    std::string out;
  } cases[] = {
      {-2, 3, "\xC3\xA9\xE4\xB8\xAD"},
      {2, 1, ""},
      {0, 100, "a\xC3\xA9\xE4\xB8\xAD"},
      {-100, 1, "a"},
      {1, -1, "\xC3\xA9"},
      {3, 3, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(s.getSubString(c.start, c.end), c.out) << c.start << "," << c.end;
}

TEST(UTF8String, FourByteCharacterIsOne) {
  UTF8String s("x\xF0\x9F\x98\x80y");
  EXPECT_EQ(s.length(), 3u);
  EXPECT_EQ(s.getCharAt(1), "\xF0\x9F\x98\x80");
}

TEST(UTF8String, MalformedTailIsDroppedByTheNextChange) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\x80b" would
  // be read as one escape, not as the byte 80 and the letter b.
  UTF8String s(
      "a\x80"
      "b");
  EXPECT_EQ(s.length(), 1u);
  EXPECT_EQ(s.getString(),
            "a\x80"
            "b");  // unchanged until a change
  // The change rebuilds the text from the characters that were cut. Cutting stopped at the byte
  // 80, so the b behind it goes too, although it is valid by itself.
  s.appendString("c");
  EXPECT_EQ(s.getString(), "ac");

  struct Case {
    const char* name;
    std::string text;
    size_t length;
  } cases[] = {
      {"cut two-byte", "ab\xC3", 2},
      {"cut three-byte", "ab\xE4\xB8", 2},
      {"bad continuation",
       "a\xE4"
       "bc",
       1},
      {"cut four-byte", "\xF0\x9F\x98", 0},
      {"leading continuation",
       "\xBF"
       "abc",
       0},
      {"embedded zero is a character", std::string("a\0b", 3), 3},
  };
  // The length counts only whole characters before the first bad byte. In "bad continuation" E4
  // needs two continuation bytes but meets b, so only the a counts and the valid "bc" is not
  // picked up again.
  for (const auto& c : cases) EXPECT_EQ(UTF8String(c.text).length(), c.length) << c.name;
}

TEST(UTF8String, NothingValidAtTheStart) {
  UTF8String s(
      "\x80"
      "abc");
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.getCharAt(0), "");
  s.insertString("", 0);  // nothing to insert: the text stays
  EXPECT_EQ(s.getString(),
            "\x80"
            "abc");
  // There are no characters, so position 5 is past the end and the insert appends. As a change it
  // also drops the whole malformed text.
  s.insertString("\xE4\xB8\xAD", 5);
  EXPECT_EQ(s.getString(), "\xE4\xB8\xAD");
}

TEST(UTF8String, InsertAppendDelete) {
  UTF8String s("abc");
  s.insertString("\xE4\xB8\xAD\xE6\x96\x87", 1);
  EXPECT_EQ(s.getString(),
            "a\xE4\xB8\xAD\xE6\x96\x87"
            "bc");
  EXPECT_EQ(s.length(), 5u);
  s.insertString("Z", 99);  // past the end appends
  EXPECT_EQ(s.getString(),
            "a\xE4\xB8\xAD\xE6\x96\x87"
            "bcZ");
  // The second argument is a count, not an end: two characters from position 1 are both of the
  // inserted ones. An end of 2 would have removed just one.
  s.deleteCharactersInRange(1, 2);
  EXPECT_EQ(s.getString(), "abcZ");
  s.deleteCharactersInRange(9, 1);  // start past the end: nothing
  EXPECT_EQ(s.getString(), "abcZ");
  s.deleteCharactersInRange(1, 100);
  EXPECT_EQ(s.getString(), "a");
  s.appendString("\xC3\xA9\x80zz");  // only the valid start of s is taken
  EXPECT_EQ(s.getString(), "a\xC3\xA9");
  EXPECT_EQ(s.length(), 2u);
}

TEST(UTF8String, EmptyText) {
  UTF8String s("");
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.getCharAt(3), "");
  EXPECT_EQ(s.getSubString(0, 5), "");
  EXPECT_TRUE(s.getCharTuple().empty());
  s.deleteCharactersInRange(0, 5);
  s.appendString("\xE4\xB8\xAD");
  EXPECT_EQ(s.length(), 1u);
}

TEST(UTF8String, GbkAndChinese) {
  EXPECT_EQ(UTF8String("a\xE4\xB8\xAD").toGBK(), "a\xD6\xD0");
  EXPECT_TRUE(UTF8String("a\xE4\xB8\xAD").hasChineseChar(0));
  // The euro sign takes three bytes, as the Chinese characters here do, so sequence length cannot
  // decide the answer.
  EXPECT_FALSE(UTF8String("abc \xE2\x82\xAC").hasChineseChar(1));  // the euro sign
  EXPECT_FALSE(UTF8String("\xF0\x9F\x98\x80").hasChineseChar(0));  // an emoji
  EXPECT_FALSE(UTF8String("\xEF\xBC\xA1").hasChineseChar(0));      // full-width A
  // Text GBK drops entirely: toGBK() hands it back unchanged, but its UTF-8
  // bytes are not Chinese.
  EXPECT_EQ(UTF8String("\xED\x95\x9C\xEA\xB5\xAD").toGBK(), "\xED\x95\x9C\xEA\xB5\xAD");  // 한국
  EXPECT_FALSE(UTF8String("\xED\x95\x9C\xEA\xB5\xAD").hasChineseChar(0));
  EXPECT_FALSE(UTF8String("\xE0\xB8\x81").hasChineseChar(0));             // Thai
  EXPECT_TRUE(UTF8String("\xED\x95\x9C\xE4\xB8\xAD").hasChineseChar(0));  // 한中
}
