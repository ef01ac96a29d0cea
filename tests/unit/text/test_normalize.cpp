// Traditional/simplified conversion, case and full-width folding, and the
// script-supplied dictionary, in extended GBK and in UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "src/text/Encoding.h"
#include "src/text/TextTables.h"

using namespace text;

namespace {

// Every test starts from fresh tables: the dictionary is process-wide.
class Normalize : public ::testing::Test {
 protected:
  void SetUp() override { str_normalize_init(); }
};

std::string gbk(const char* utf8) { return Utf8ToGbk(utf8); }

}  // namespace

TEST_F(Normalize, TradToSimplThroughTheDictionary) {
  std::string text = "a" + gbk("國");
  ASSERT_EQ(text, "a\x87\xF8");
  // No dictionary: unchanged, and the first character outside GB2312 reported.
  EXPECT_EQ(Trad2Simpl(text, kNormalizeTradSimpl), 1);
  EXPECT_EQ(text, "a\x87\xF8");

  const uint32_t items[] = {0x87F8B9FA};
  EXPECT_EQ(AddTrad2SimplDict(items), 1);
  EXPECT_EQ(Trad2Simpl(text, kNormalizeTradSimpl), -1);
  EXPECT_EQ(text, "a" + gbk("国"));
  EXPECT_EQ(getTrad2SimplDict()[0x87F8 - 0x8000], 0x1FAB9u);

  Simpl2Trad(text);
  EXPECT_EQ(text, "a" + gbk("國"));
}

TEST_F(Normalize, SimplToTradWithoutItemsChangesNothing) {
  std::string text = gbk("国学 abc");
  const std::string before = text;
  Simpl2Trad(text);
  EXPECT_EQ(text, before);
}

TEST_F(Normalize, ZeroTerminatedForms) {
  char text[] = "a\x87\xF8z";
  EXPECT_EQ(Trad2Simpl(text, kNormalizeTradSimpl), 1);
  const uint32_t items[] = {0x87F8B9FA};
  AddTrad2SimplDict(items);
  EXPECT_EQ(Trad2Simpl(text, kNormalizeTradSimpl), -1);
  EXPECT_STREQ(text, "a\xB9\xFAz");
  EXPECT_STREQ(Simpl2Trad(text), "a\x87\xF8z");
}

TEST_F(Normalize, GbkCaseAndFullWidth) {
  struct Case {
    const char* name;
    std::string in;
    unsigned flags;
    std::string out;
  } cases[] = {
      {"lower", "AbC", kNormalizeLower, "abc"},
      {"upper", "AbC", kNormalizeUpper, "ABC"},
      {"lower wins over upper", "AbC", kNormalizeLower | kNormalizeUpper, "abc"},
      {"full-width space and capital A to lower", "\xA1\xA1\xA3\xC1",
       kNormalizeHalfWidth | kNormalizeLower, " a"},
      {"full-width without the flag", "\xA1\xA1\xA3\xC1", kNormalizeLower, "\xA1\xA1\xA3\xC1"},
      {"pairs keep their trail bytes", "\xB0\x41", kNormalizeLower, "\xB0\x41"},
      {"escapes untouched by case",
       "\x7F"
       "AB"
       "\xFF"
       "ABC"
       "D",
       kNormalizeLower,
       "\x7F"
       "AB"
       "\xFF"
       "ABC"
       "d"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(Trad2Simpl(text, c.flags), -1) << c.name;
    EXPECT_EQ(text, c.out) << c.name;
  }
}

// With flag 8 the walk reads escapes through the table: their entries must
// keep them whole, and a cut unit at the end stays within the text.
TEST_F(Normalize, GbkEscapesAndCutUnits) {
  const uint32_t items[] = {0x87F8B9FA};
  AddTrad2SimplDict(items);
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"euro escape", "\x7F\x82\xAC\x87\xF8", "\x7F\x82\xAC\xB9\xFA"},
      {"0x80 escape", std::string("\x80\x90\x80\x87\xF8", 5),
       std::string("\x80\x90\x80\xB9\xFA", 5)},
      {"emoji escape", "\xFF\x9F\x98\x80\x87\xF8", "\xFF\x9F\x98\x80\xB9\xFA"},
      {"lone lead at end", "\x87\xF8\x87", "\xB9\xFA\x87"},
      {"cut 0x7F escape", "a\x7F\x82", "a\x7F\x82"},
      {"lone 0x7F", "a\x7F", "a\x7F"},
      {"cut 0xFF escape", "a\xFF\x9F", "a\xFF\x9F"},
      {"cut 0xFF escape, three bytes", "a\xFF\x9F\x98", "a\xFF\x9F\x98"},
  };
  for (const auto& c : cases) {
    for (unsigned flags : {0u, unsigned(kNormalizeTradSimpl)}) {
      // An exact-size heap copy, so ASan sees any read or write past the end.
      char* heap = static_cast<char*>(std::malloc(c.in.size()));
      std::memcpy(heap, c.in.data(), c.in.size());
      size_t n = 0;
      str_normalize_gbk(heap, c.in.size(), flags, &n);
      const std::string got(heap, n);
      if (flags) {
        EXPECT_EQ(got, c.out) << c.name;
      } else {
        EXPECT_EQ(got, c.in) << c.name << " (flag 8 clear)";
      }
      std::free(heap);
      // And the zero-terminated form over the same bytes.
      std::string z = c.in;
      Simpl2Trad(z);
    }
  }
}

TEST_F(Normalize, FirstUncoveredOffset) {
  // 丢 (GB2312) then 丟 (GBK only): offset 2; flag 8 clear: always -1.
  std::string text = gbk("丢丟");
  EXPECT_EQ(Trad2Simpl(text, kNormalizeTradSimpl), 2);
  std::string again = gbk("丢丟");
  EXPECT_EQ(Trad2Simpl(again, kNormalizeLower), -1);
  // Dictionary results are covered even when outside GB2312.
  const uint32_t items[] = {0xB6AA8147};  // 丢 -> 丟, on purpose backwards
  AddTrad2SimplDict(items);
  std::string marked = gbk("丢");
  EXPECT_EQ(Trad2Simpl(marked, kNormalizeTradSimpl), -1);
  EXPECT_EQ(marked, gbk("丟"));
}

TEST_F(Normalize, DictionaryRefusesItemsThatWouldBreakTheText) {
  struct Case {
    uint32_t item;
    bool accepted;
  } cases[] = {
      {0x87F8B9FA, true},  {0x0041B9FA, false},  // ASCII half
      {0x87F80041, false}, {0x80418141, false},  // escape lead: 0x80 units must stay escapes
      {0x8141FF41, false}, {0x8141B900, false},  // a zero trail would cut the text
      {0x81418100, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(addTrad2SimplItem(c.item), c.accepted) << std::hex << c.item;
  // The last item with a given simplified code decides the way back.
  const uint32_t items[] = {0xE1E1BAF3, 0x8C57BAF3};
  AddTrad2SimplDict(items);
  EXPECT_EQ(getSimpl2TradDict()[0xBAF3 - 0x8000], 0x578C);
}

TEST_F(Normalize, InitialisingAgainDropsTheDictionary) {
  const uint32_t items[] = {0x87F8B9FA};
  AddTrad2SimplDict(items);
  str_normalize_init();
  std::string text = "\x87\xF8";
  Trad2Simpl(text);
  EXPECT_EQ(text, "\x87\xF8");
}

TEST_F(Normalize, Utf8Cases) {
  struct Case {
    const char* name;
    std::string in;
    unsigned flags;
    std::string out;
  } cases[] = {
      {"traditional to simplified", "國學門 abc", kNormalizeTradSimpl, "国学门 abc"},
      {"GB2312-area traditional characters stay", "後於", kNormalizeTradSimpl, "後於"},
      {"plain without flag 8", "國", kNormalizeLower, "國"},
      {"full-width to ASCII, upper", "\xE3\x80\x80Ａｂ！～", kNormalizeHalfWidth | kNormalizeUpper,
       " AB!~"},
      // U+FF5F is a bracket, not an ASCII form; folding it to 0x7F would
      // plant an escape byte in the GBK made from this text.
      {"U+FF5F is not folded", "\xEF\xBD\x9F", kNormalizeHalfWidth, "\xEF\xBD\x9F"},
      {"overlong forms are copied",
       "\xE0\x81\x81"
       "A",
       kNormalizeLower | kNormalizeHalfWidth,
       "\xE0\x81\x81"
       "a"},
      {"two-byte and four-byte characters copied", "\xC3\x89\xF0\x9F\x98\x80", kNormalizeLower,
       "\xC3\x89\xF0\x9F\x98\x80"},
      {"cut sequence copied", "A\xE4\xB8", kNormalizeLower, "a\xE4\xB8"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    str_normalize_utf8(text, c.flags);
    EXPECT_EQ(text, c.out) << c.name;
  }
  char z[] =
      "\xE5\x9C\x8B"
      "X";
  EXPECT_STREQ(str_normalize_utf8(z, kNormalizeTradSimpl | kNormalizeLower),
               "\xE5\x9B\xBD"
               "x");
}

TEST_F(Normalize, BuiltInPairListShape) {
  const size_t pairs = tables::kTradSimplPairsLength / 2;
  EXPECT_EQ(pairs, 2841u);
  unsigned previous = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const unsigned t = tables::kTradSimplPairs[2 * i], s = tables::kTradSimplPairs[2 * i + 1];
    ASSERT_GT(t, previous);  // sorted, each traditional code once
    previous = t;
    ASSERT_NE(gbkToUtf16(uint16_t(t)), 0);
    ASSERT_NE(gbkToUtf16(uint16_t(s)), 0);
  }
  // The documented examples are among them.
  auto simplOf = [&](unsigned t) -> unsigned {
    for (size_t i = 0; i < pairs; ++i) {
      if (tables::kTradSimplPairs[2 * i] == t) return tables::kTradSimplPairs[2 * i + 1];
    }
    return 0;
  };
  EXPECT_EQ(simplOf(0x8147), 0xB6AAu);  // 丟 丢
  EXPECT_EQ(simplOf(0x814B), 0xB2A2u);  // 並 并
  EXPECT_EQ(simplOf(0x87F8), 0xB9FAu);  // 國 国
  EXPECT_EQ(simplOf(0x8C57), 0xD1A7u);  // 學 学
  EXPECT_EQ(simplOf(0xE954), 0xC3C5u);  // 門 门
  EXPECT_EQ(simplOf(0xE1E1), 0xBAF3u);  // 後 后
  EXPECT_EQ(simplOf(0xECB6), 0xD3DAu);  // 於 于
}
