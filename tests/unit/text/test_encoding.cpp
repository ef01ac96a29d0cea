// GBK / UTF-8 / UTF-16 conversion: the whole GBK double-byte set against
// glibc's iconv, the Private Use Area codes, the escapes, the round trip over
// every code point, and hostile input.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/text/Encoding.h"
#include "src/text/TextTables.h"
#include "tests/unit/text/ReferenceConvert.h"

using namespace text;

namespace {

// Converts with iconv; false when iconv refuses.
bool iconvConvert(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  std::string buf(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  char* op = buf.data();
  size_t il = in.size(), ol = buf.size();
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1);
  iconv_close(cd);
  if (ok) out->assign(buf.data(), buf.size() - ol);
  return ok;
}

std::string utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

bool isPua(unsigned code) {
  return code == 0xA8BC || code == 0xA8BF || (code >= 0xFE50 && code <= 0xFEA0);
}

}  // namespace

TEST(GbkMapping, EveryDoubleByteCharacterMatchesIconv) {
  int iconvCount = 0, puaCount = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {  // 0xFE7F is one of the 83
      const unsigned code = lead << 8 | trail;
      const std::string gbk{char(lead), char(trail)};
      std::string utf8;
      if (iconvConvert("UTF-8", "GBK", gbk, &utf8)) {
        ++iconvCount;
        ASSERT_EQ(GbkToUtf8(gbk), utf8) << std::hex << code;
        ASSERT_EQ(Utf8ToGbk(utf8), gbk) << std::hex << code;
        ASSERT_FALSE(isPua(code)) << std::hex << code;
      } else if (isPua(code)) {
        ++puaCount;
        const unsigned unit = code == 0xA8BC   ? 0xE7C7
                              : code == 0xA8BF ? 0xE7C8
                                               : 0xE815 + (code - 0xFE50);
        ASSERT_EQ(gbkToUtf16(uint16_t(code)), unit) << std::hex << code;
        ASSERT_EQ(utf16ToGbk(uint16_t(unit)), code) << std::hex << code;
        ASSERT_EQ(GbkToUtf8(gbk), utf8Of(unit));
        ASSERT_EQ(Utf8ToGbk(utf8Of(unit)), gbk);
      } else {
        ASSERT_EQ(gbkToUtf16(uint16_t(code)), 0) << std::hex << code;
        ASSERT_EQ(GbkToUtf8("a" + gbk + "b"), "ab") << std::hex << code;
      }
    }
  }
  EXPECT_EQ(iconvCount, 21791);
  EXPECT_EQ(puaCount, 83);
}

TEST(GbkMapping, GeneratedListsHaveTheDocumentedShape) {
  EXPECT_EQ(tables::kGbkSinglesLength, 7756u * 2);
  EXPECT_EQ(tables::kGbkRunsLength, 2599u * 3);
  // Codes outside 0x8140-0xFEA0 and every single-byte code stay unmapped.
  EXPECT_EQ(gbkToUtf16(0x8000), 0);
  EXPECT_EQ(gbkToUtf16(0xFEA1), 0);
  EXPECT_EQ(gbkToUtf16(0xFFFF), 0);
  EXPECT_EQ(utf16ToGbk(0x20AC), 0);  // the euro sign is an escape here
  unsigned lowest = 0xFFFF, highest = 0;
  for (unsigned c = 0x8000; c <= 0xFFFF; ++c) {
    if (const unsigned u = gbkToUtf16(uint16_t(c))) {
      lowest = std::min(lowest, u);
      highest = std::max(highest, u);
    }
  }
  EXPECT_EQ(lowest, 0xA4u);
  EXPECT_EQ(highest, 0xFFE5u);
}

// Every BMP code point and a sample of the rest: the round trip keeps what GBK
// or an escape carries and drops the rest.
TEST(GbkRoundTrip, EveryCodePointIsKeptOrDropped) {
  for (uint32_t cp = 1; cp < 0x110000; cp = cp < 0x10000 ? cp + 1 : cp + 97) {
    if (cp == 0x7F || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    const std::string ch = utf8Of(cp);
    const bool carried = cp < 0x80 || cp >= 0x10000 || (cp >= 0x2000 && cp < 0x4000) ||
                         (cp <= 0xFFFF && utf16ToGbk(uint16_t(cp)) != 0);
    const std::string back = GbkToUtf8(Utf8ToGbk("a" + ch + "b"));
    // The four-byte escape keeps the last three bytes: planes 4-16 come back
    // led by 0xF0, that is in planes 0-3.
    const std::string expected = cp >= 0x40000 ? "\xF0" + ch.substr(1) : ch;
    ASSERT_EQ(back, carried ? "a" + expected + "b" : "ab") << std::hex << cp;
  }
}

TEST(GbkEscapes, DocumentedExamples) {
  struct Case {
    const char* name;
    std::string utf8, gbk;
  } cases[] = {
      {"euro sign", "\xE2\x82\xAC", "\x7F\x82\xAC"},
      {"hiragana (in GBK)", "\xE3\x81\x82", "\xA4\xA2"},
      {"CJK ext A via 0x80", "\xE3\x90\x80", std::string("\x80\x90\x80", 3)},
      {"emoji", "\xF0\x9F\x98\x80", "\xFF\x9F\x98\x80"},
      {"Chinese and ASCII",
       "a\xE4\xB8\xAD"
       "b",
       "a\xD6\xD0"
       "b"},
      {"Greek (two-byte UTF-8)", "\xCE\xB1", "\xA6\xC1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.name;
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8) << c.name;
  }
  // Any four-byte lead comes back as 0xF0.
  EXPECT_EQ(Utf8ToGbk("\xF3\xA0\x80\x81"), "\xFF\xA0\x80\x81");
  EXPECT_EQ(GbkToUtf8("\xFF\xA0\x80\x81"), "\xF0\xA0\x80\x81");
  // Only dropped characters (Thai): the input comes back unchanged.
  EXPECT_EQ(Utf8ToGbk("\xE0\xB8\x81\xE0\xB8\x82"), "\xE0\xB8\x81\xE0\xB8\x82");
  // 0x7F is copied from UTF-8 and starts an escape in GBK.
  EXPECT_EQ(Utf8ToGbk("a\x7F"), "a\x7F");
  EXPECT_EQ(GbkToUtf8("\x7F\x82\xAC"
                      "c"),
            "\xE2\x82\xAC"
            "c");
  EXPECT_EQ(Utf8ToGbk(""), "");
  EXPECT_EQ(GbkToUtf8(""), "");
}

// Cut-off units and junk: defined results, nothing read past the input (the
// ASan build checks the reads; the inputs are exact-size heap copies).
TEST(GbkEscapes, TruncatedAndMalformedInput) {
  struct Case {
    const char* name;
    std::string in, out;
    bool toGbk;
  } cases[] = {
      {"lone lead at end", "ab\xD6", "ab", false},
      {"cut three-byte escape", "ab\x7F\x82", "ab", false},
      {"cut 0x80 escape", "ab\x80", "ab", false},
      {"cut four-byte escape", "ab\xFF\x9F\x98", "ab", false},
      {"pair without a unit",
       "a\x81\x7F"
       "b",
       "ab", false},
      {"cut two-byte UTF-8", "ab\xCE", "ab", true},
      {"cut three-byte UTF-8", "ab\xE4\xB8", "ab", true},
      {"cut four-byte UTF-8", "ab\xF0\x9F\x98", "ab", true},
      {"stray continuation bytes",
       "a\x80\xBF"
       "b",
       "ab", true},
      {"overlong lead",
       "a\xC0\xAF"
       "b",
       "ab", true},
      {"embedded zero cuts the result", std::string("ab\0cd", 5), "ab", true},
      {"embedded zero cuts the result (GBK)", std::string("ab\0\xD6\xD0", 5), "ab", false},
  };
  for (const auto& c : cases) {
    auto* heap = static_cast<char*>(std::malloc(c.in.size()));
    std::memcpy(heap, c.in.data(), c.in.size());
    const std::string_view view(heap, c.in.size());
    EXPECT_EQ(c.toGbk ? Utf8ToGbk(view) : GbkToUtf8(view), c.out) << c.name;
    std::free(heap);
  }
}

TEST(GbkEscapes, LowLevelArgumentChecks) {
  char out[16];
  size_t n = 99;
  EXPECT_EQ(utf8_to_gbk(nullptr, 3, out, sizeof out, &n), -1);
  EXPECT_EQ(utf8_to_gbk("abc", 0, out, sizeof out, &n), -1);
  EXPECT_EQ(utf8_to_gbk("abc", 3, nullptr, sizeof out, &n), -1);
  EXPECT_EQ(utf8_to_gbk("abc", 3, out, 3, &n), -1);  // no room for the zero
  EXPECT_EQ(gbk_to_utf8("\xD6\xD0\xD6\xD0", 4, out, 6, &n), -1);
  EXPECT_EQ(n, 99u);
  EXPECT_EQ(gbk_to_utf8("\xD6\xD0\xD6\xD0", 4, out, sizeof out, &n), 0);
  EXPECT_EQ(std::string(out, n), "\xE4\xB8\xAD\xE4\xB8\xAD");
  EXPECT_EQ(out[n], 0);
}

// The worst case of each direction fills an exact-size heap buffer of the
// documented capacity and no more (ASan checks the writes).
TEST(GbkEscapes, WorstCaseOutputFitsTheCapacity) {
  for (size_t pairs : {1, 2, 7, 64}) {
    for (const char* tail : {"", "a", "\xD6"}) {
      std::string in;
      for (size_t k = 0; k < pairs; ++k) in += "\xD6\xD0";
      in += tail;
      const size_t capacity = gbkToUtf8Capacity(in.size());
      auto* out = static_cast<char*>(std::malloc(capacity));
      size_t n = 0;
      ASSERT_EQ(gbk_to_utf8(in.data(), in.size(), out, capacity, &n), 0);
      EXPECT_EQ(n, 3 * pairs + (tail[0] == 'a' ? 1 : 0));
      std::free(out);
    }
  }
  const std::string utf8 = "\xF0\x9F\x98\x80\xE2\x82\xAC";
  auto* out = static_cast<char*>(std::malloc(utf8.size() + 1));
  size_t n = 0;
  ASSERT_EQ(utf8_to_gbk(utf8.data(), utf8.size(), out, utf8.size() + 1, &n), 0);
  EXPECT_EQ(n, utf8.size());
  std::free(out);
}

// The fast paths (ASCII words, runs of Chinese) against the plain walks, on
// random mixes of every kind of unit, valid or not, cut anywhere.
TEST(GbkEscapes, FastPathsMatchThePlainWalks) {
  std::mt19937 rng(2024);
  const std::string pieces[] = {"a",
                                "hello world ",
                                "\xE4\xB8\xAD",
                                "\xE6\x96\x87\xE5\xAD\x97",
                                "\xE2\x82\xAC",
                                "\xE3\x90\x80",
                                "\xF0\x9F\x98\x80",
                                "\xCE\xB1",
                                "\xD6\xD0",
                                "\xB0\xA1\xB0\xA2",
                                "\x81\x40",
                                "\xA8\xBF",
                                "\x7F\x82\xAC",
                                std::string("\x80\x90\x80", 3),
                                "\xFF\x9F\x98\x80",
                                "\xE0\xB8\x81",
                                "\x80",
                                "\xC3",
                                "\xE4\xB8",
                                std::string(1, '\0'),
                                "\xFE\xFE",
                                "\x81\x7F",
                                "\x7F"
                                "ab",
                                "abcdefghij",
                                "\x7F"};
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    for (int k = 0, n = 1 + int(rng() % 24); k < n; ++k) in += pieces[rng() % std::size(pieces)];
    in.resize(in.size() - rng() % std::min<size_t>(in.size(), 3));
    if (in.empty()) continue;
    std::vector<char> out(gbkToUtf8Capacity(in.size()));
    size_t n = 0;
    ASSERT_EQ(utf8_to_gbk(in.data(), in.size(), out.data(), out.size(), &n), 0);
    ASSERT_EQ(std::string(out.data(), n), textref::utf8ToGbk(in)) << round;
    ASSERT_EQ(gbk_to_utf8(in.data(), in.size(), out.data(), out.size(), &n), 0);
    ASSERT_EQ(std::string(out.data(), n), textref::gbkToUtf8(in)) << round;
    ASSERT_EQ(Utf8ToGbk(in), textref::asResult(in, textref::utf8ToGbk(in))) << round;
    ASSERT_EQ(GbkToUtf8(in), textref::asResult(in, textref::gbkToUtf8(in))) << round;
  }
}

// GBK to UTF-8 reads plain stretches (ASCII and pairs, no zero byte, no
// escape) many bytes at a time. Long texts made mostly of such units, with a
// rare zero byte or escape, odd lone high bytes that shift the pairing, pairs
// that make two bytes of UTF-8 or none, and long runs of Chinese; each into a
// buffer of exactly the documented capacity (ASan checks the spare stores).
TEST(GbkEscapes, LongPlainStretchesMatchThePlainWalk) {
  std::mt19937 rng(77);
  const std::string plain[] = {"a",        "ok ",      "<font color=#ff0000>",
                               "\n",       "\xD6\xD0", "\xB0\xA1\xB0\xA2",
                               "\xA3\xAC", "\xA6\xC1", "\xA1\xA4",
                               "\x81\x40", "\xFE\xFE", "\xB0",
                               "\xFE",     "\xA8\xBF", "\x95\x7E",
                               "\xC0\x80", "\xA1\x7F"};
  const std::string rare[] = {std::string(1, '\0'), "\x7F\x82\xAC", std::string("\x80\x90\x80", 3),
                              "\xFF\x9F\x98\x80", "\x7F"};
  for (int round = 0; round < 600; ++round) {
    std::string in;
    const size_t target = 1 + rng() % 700;
    while (in.size() < target) {
      const unsigned pick = rng() % 100;
      if (pick < 3) {
        in += rare[rng() % std::size(rare)];
      } else if (pick < 10) {
        for (unsigned k = 0, n = 20 + rng() % 60; k < n; ++k) in += "\xD6\xD0";
      } else {
        in += plain[rng() % std::size(plain)];
      }
    }
    std::vector<char> out(gbkToUtf8Capacity(in.size()));
    size_t n = 0;
    ASSERT_EQ(gbk_to_utf8(in.data(), in.size(), out.data(), out.size(), &n), 0);
    const std::string expected = textref::gbkToUtf8(in);
    ASSERT_EQ(std::string(out.data(), n), expected) << round;
    ASSERT_EQ(out[n], '\0') << round;
    ASSERT_EQ(GbkToUtf8(in), textref::asResult(in, expected)) << round;
  }
}

TEST(HasChineseChar, Cases) {
  struct Case {
    const char* name;
    std::string gbk;
    bool expected;
  } cases[] = {
      {"ASCII", "hello", false},
      {"GB2312 hanzi", "\xB0\xA1", true},
      {"GBK/3 hanzi", "\x81\x40", true},
      {"high byte in last position", "ab\xB0", false},
      {"full-width letter (row A3)", "\xA3\xC1", false},
      {"Greek (row A6)", "\xA6\xC1", false},
      {"euro sign escape", "\x7F\x82\xAC", false},
      {"emoji escape", "\xFF\x9F\x98\x80", false},
      {"ideographic space escape region", std::string("\x80\x80\x80", 3), false},
      {"CJK extension A escape", std::string("\x80\x90\x80", 3), true},
      {"CJK extension B escape", "\xFF\xA0\x80\x80", true},
      {"cut escape at the end", "a\xFF\xA0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasChineseChar(c.gbk, 1), c.expected) << c.name;
}

TEST(Utf16, EncodeAndDecode) {
  const uint16_t units[] = {'A', 0xE9, 0x4E2D, 0xD83D, 0xDE00};
  char* utf8 = nullptr;
  ASSERT_EQ(Unicode2Utf8(units, sizeof units, &utf8), 0);
  // Surrogate halves are encoded one by one.
  EXPECT_STREQ(utf8, "A\xC3\xA9\xE4\xB8\xAD\xED\xA0\xBD\xED\xB8\x80");
  std::free(utf8);

  uint16_t* back = nullptr;
  size_t bytes = 0;
  ASSERT_EQ(Utf82Unicode("A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", &back, &bytes), 0);
  // The four-byte emoji is skipped byte by byte; a zero unit ends the list.
  const uint16_t expected[] = {'A', 0xE9, 0x4E2D, 'z', 0};
  ASSERT_EQ(bytes, sizeof expected);
  EXPECT_EQ(std::memcmp(back, expected, bytes), 0);
  std::free(back);

  ASSERT_EQ(Utf82Unicode("", &back, &bytes), 0);
  EXPECT_EQ(bytes, 2u);
  EXPECT_EQ(back[0], 0);
  std::free(back);

  ASSERT_EQ(Utf82Unicode("ab\xE4\xB8", &back, &bytes), 0);  // cut-off sequence ends it
  EXPECT_EQ(bytes, 6u);
  std::free(back);
}
