// The message codec: canonical encodings of each value kind, the forms the
// decoder accepts beyond them, and hostile messages refused with the field
// path and reason.
#include <gtest/gtest.h>

#include <cmath>

#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Pack.h"
#include "tests/unit/sproto/SprotoTestUtil.h"

using namespace sprototest;
using sproto::Value;

namespace {

// Builds a struct with one field set, so that its encoding is one field record, after a skip
// record if the tag is not 0.
Value one(const char* name, Value v) {
  Value s = Value::makeStruct();
  s.set(name, std::move(v));
  return s;
}

// int64_t elements let a test mix values that need 4 bytes with values that need 8.
Value ints(std::initializer_list<int64_t> xs) {
  Value a = Value::makeArray();
  for (int64_t x : xs) a.items.push_back(Value::makeInteger(x));
  return a;
}

// A failed encoding comes back as text beginning "error: ", which cannot equal a hex string, so
// the comparison fails and prints the reason.
std::string encodeHex(const sproto::Schema& s, const std::string& type, const Value& v) {
  std::string out, error;
  if (!sproto::encodeValue(s, s.findType(type), v, &out, &error)) return "error: " + error;
  return toHex(out);
}

// Returns the reason for a refusal. If the message decodes after all, the result is the value in
// angle brackets, so the caller's search for a reason fails and shows what was accepted.
std::string decodeError(const sproto::Schema& s, const std::string& type, const std::string& hex) {
  Value v;
  const sproto::DecodeResult r = sproto::decodeValue(s, s.findType(type), fromHex(hex), &v);
  return r.ok ? "<decoded " + sproto::toJson(v) + ">" : r.error;
}

// Plain fields take tags 0 to 6 and arrays 7 to 12, without gaps. A message that sets one field
// with tag t above 0 therefore starts with a skip record of 2t-1: 1 for b, 9 for m, 0x0d for ai.
// The first tag unknown to K is 13.
const char kKinds[] =
    ".K { i 0 : integer  b 1 : boolean  d 2 : double  s 3 : string  x 4 : binary\n"
    "     m 5 : integer(2)  e 6 : E  ai 7 : *integer  ab 8 : *boolean  ad 9 : *double\n"
    "     as 10 : *string  ae 11 : *E  am 12 : *integer(1) }\n"
    ".E { }\n";

}  // namespace

TEST(Codec, WorkedExampleEncodesAndPacks) {
  auto s = schemaOf(".Pt { x 0 : integer  kids 2 : *Pt }");
  Value kid1 = one("x", Value::makeInteger(3));
  Value kids = Value::makeArray();
  kids.items = {kid1, Value::makeStruct()};
  Value pt = one("x", Value::makeInteger(-5));
  pt.set("kids", kids);
  std::string out, error;
  // Type index 0 is Pt, the one type of the schema. The three records are x in a chunk, a skip
  // over tag 1, and kids in a chunk. The chunks follow in the same order: -5 in 4 bytes, then 14
  // bytes of kids, where each element has its own length. 0100 0800 is x = 3 written inline as
  // (3+1)*2, and 0000 is the struct without fields.
  ASSERT_TRUE(sproto::encodeValue(*s, 0, pt, &out, &error)) << error;
  EXPECT_EQ(toHex(out),
            "0300000001000000"
            "04000000fbffffff"
            "0e000000"
            "04000000"
            "01000800"
            "02000000"
            "0000");
  EXPECT_EQ(out.size(), 34u);
  // Packing takes 8 bytes at a time and writes a bitmap of the non-zero ones, lowest bit first,
  // then those bytes. The first group has 03 at position 0 and 01 at position 4, giving 11 03 01.
  // The last two bytes of the 34 are padded with zeros to a full group, hence the final 00.
  EXPECT_EQ(toHex(sproto::pack(out)),
            "110301"
            "f104fbffffff"
            "110e04"
            "15010802"
            "00");
}

TEST(Codec, CanonicalEncodingOfEachKind) {
  auto s = schemaOf(kKinds);
  // A record holds a non-negative integer v as (v+1)*2 if that fits 16 bits: 32766 gives 0xfffe,
  // while 32767 would give 65536 and goes to a chunk. Negative numbers take a chunk too, of 4
  // bytes if they fit and otherwise 8. Decimals follow the same rule after scaling: 19.99 becomes
  // 1999, then 4000 = 0x0fa0. A non-empty integer array starts with its element width, and one
  // wide element widens the whole array: 1 + 3*8 = 0x19 bytes.
  struct Case {
    const char* field;
    Value value;
    const char* hex;  // the whole message
  } cases[] = {
      {"i", Value::makeInteger(0), "01000200"},
      {"i", Value::makeInteger(32766), "0100feff"},
      {"i", Value::makeInteger(32767), "0100000004000000ff7f0000"},
      {"i", Value::makeInteger(-1), "0100000004000000ffffffff"},
      {"i", Value::makeInteger(INT32_MIN), "010000000400000000000080"},
      {"i", Value::makeInteger(int64_t(INT32_MAX) + 1), "01000000080000000000008000000000"},
      {"i", Value::makeInteger(INT64_MIN), "01000000080000000000000000000080"},
      {"b", Value::makeBoolean(false), "020001000200"},
      {"b", Value::makeBoolean(true), "020001000400"},
      // Doubles are always chunks, 0.0 too.
      {"d", Value::makeReal(0.0),
       "020003000000"
       "08000000"
       "0000000000000000"},
      {"d", Value::makeReal(3.75),
       "020003000000"
       "08000000"
       "0000000000000e40"},
      // The integer given to a double field is its value as a double.
      {"d", Value::makeInteger(2),
       "020003000000"
       "08000000"
       "0000000000000040"},
      {"s", Value::makeBytes(""),
       "020005000000"
       "00000000"},
      {"x", Value::makeBytes(std::string("\x00\xff", 2), true),
       "020007000000"
       "02000000"
       "00ff"},
      // Decimals: round(x * 100), halves away from zero.
      {"m", Value::makeReal(19.99), "02000900a00f"},
      {"m", Value::makeReal(-0.005),
       "020009000000"
       "04000000ffffffff"},
      {"m", Value::makeReal(0.005), "020009000400"},
      {"m", Value::makeInteger(3), "020009005a02"},
      {"e", Value::makeStruct(),
       "02000b000000"
       "02000000"
       "0000"},
      {"ai", ints({}),
       "02000d000000"
       "00000000"},
      {"ai", ints({7, -7, 100000}),
       "02000d000000"
       "0d000000"
       "04"
       "07000000f9ffffffa0860100"},
      {"ai", ints({-1, int64_t(1) << 32, 3}),
       "02000d000000"
       "19000000"
       "08"
       "ffffffffffffffff"
       "0000000001000000"
       "0300000000000000"},
      // Widening in the middle: earlier elements are sign-extended.
      {"ai", ints({-2, int64_t(1) << 40, 5}),
       "02000d000000"
       "19000000"
       "08"
       "feffffffffffffff"
       "0000000000010000"
       "0500000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeHex(*s, "K", one(c.field, c.value)), c.hex)
        << c.field << " " << sproto::toJson(c.value);
  }
}

TEST(Codec, ArraysOfEachElementKind) {
  auto s = schemaOf(kKinds);
  Value v = Value::makeStruct();
  Value ab = Value::makeArray();
  ab.items = {Value::makeBoolean(true), Value::makeBoolean(false)};
  Value ad = Value::makeArray();
  ad.items = {Value::makeReal(0.5)};
  Value as = Value::makeArray();
  as.items = {Value::makeBytes("a"), Value::makeBytes("")};
  Value ae = Value::makeArray();
  ae.items = {Value::makeStruct(), Value::makeStruct()};
  Value am = Value::makeArray();
  am.items = {Value::makeReal(-1.5), Value::makeReal(20.2)};
  v.set("ab", ab);
  v.set("ad", ad);
  v.set("as", as);
  v.set("ae", ae);
  v.set("am", am);
  std::string out, error;
  ASSERT_TRUE(sproto::encodeValue(*s, s->findType("K"), v, &out, &error)) << error;
  // Five arrays in tag order after a skip of 8 tags (2*8-1 = 0x0f). Booleans take one byte each
  // with no width byte, doubles are led by the width 8, strings and structs carry a 4-byte length
  // per element, and the decimals -1.5 and 20.2 are stored as -15 and 202.
  EXPECT_EQ(toHex(out),
            "0600"
            "0f00"
            "0000"
            "0000"
            "0000"
            "0000"
            "0000"
            "02000000"
            "0100"
            "09000000"
            "08"
            "000000000000e03f"
            "09000000"
            "0100000061"
            "00000000"
            "0c000000"
            "020000000000"
            "020000000000"
            "09000000"
            "04"
            "f1ffffff"
            "ca000000");
  Value back;
  const sproto::DecodeResult r = sproto::decodeValue(*s, s->findType("K"), out, &back);
  ASSERT_TRUE(r.ok) << r.error;
  // Equality needs the stored 202 to decode to exactly the double that 20.2 denotes.
  EXPECT_EQ(back, v) << sproto::toJson(back);
}

TEST(Codec, DecoderAcceptsWhatPeersAccept) {
  auto s = schemaOf(kKinds);
  // In the unknown tag case the record fdff is 65533, a skip of 32767 tags, so the last record has
  // tag 32768 and its chunk "abc" is stepped over by length. The inline boolean 0800 stands for 3,
  // which reads as true. An integer array may hold its width byte alone and is then empty, like a
  // chunk of length 0.
  struct Case {
    const char* what;
    const char* hex;
    const char* json;
  } cases[] = {
      {"small integer in 8 bytes",
       "0100000008000000"
       "0700000000000000",
       R"({"i": 7})"},
      {"double in 4 bytes, sign-extended bits",
       "020003000000"
       "04000000ffffffff",
       R"({"d": null})"},
      {"integer array of one width byte",
       "02000d000000"
       "01000000"
       "04",
       R"({"ai": []})"},
      {"empty double array",
       "020011000000"
       "00000000",
       R"({"ad": []})"},
      {"any non-zero boolean is true", "020001000800", R"({"b": true})"},
      {"boolean array bytes",
       "02000f000000"
       "03000000"
       "000102",
       R"({"ab": [false, true, true]})"},
      {"unknown tag skipped with its chunk",
       "0300"
       "0000"
       "fdff"
       "0000"
       "04000000ffffffff"
       "03000000616263",
       R"({"i": -1})"},
      {"unknown inline tag skipped", "02001900feff", R"({})"},
      {"trailing bytes after the message",
       "01000200"
       "deadbeef",
       R"({"i": 0})"},
      {"decimal inline", "02000900a00f", R"({"m": 19.99})"},
  };
  for (const Case& c : cases) {
    Value v;
    const std::string data = fromHex(c.hex);
    const sproto::DecodeResult r = sproto::decodeValue(*s, s->findType("K"), data, &v);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    // JSON has no NaN, so the 4-byte double prints as null here; the check after the loop looks at
    // the number itself.
    EXPECT_EQ(sproto::toJson(v), c.json) << c.what;
  }
  // A 4-byte double chunk reads its bits sign-extended: 0xffffffff is -1,
  // all bits set, a NaN.
  Value v;
  ASSERT_TRUE(
      sproto::decodeValue(*s, s->findType("K"), fromHex("02000300000004000000ffffffff"), &v).ok);
  EXPECT_TRUE(std::isnan(v.get("d")->real));
  // The consumed size stops before trailing bytes.
  EXPECT_EQ(sproto::decodeValue(*s, s->findType("K"), fromHex("01000200deadbeef"), &v).consumed,
            4u);
}

TEST(Codec, HostileMessagesAreRefusedWithPathAndReason) {
  auto s = schemaOf(kKinds + std::string(".Pt { x 0 : integer  kids 2 : *Pt  one 3 : Pt }\n"));
  // A chunk length has to be compared with the bytes that remain, without adding to it in 32 bits:
  // 0xfffffffc plus the 4 bytes of the length field wraps to 0 and would seem to fit. A nested
  // struct must use up its chunk, so the ff after 0000 is refused, whereas trailing bytes at the
  // top level are accepted.
  struct Case {
    const char* what;
    const char* type;
    std::string hex;
    // Searched for as a substring of the error. A leading path names the struct that failed: at
    // one.one the innermost struct has two bytes left where a 4-byte length should be, and kids[1]
    // is the second element, counted from 0.
    const char* reason;
  } cases[] = {
      {"empty input", "K", "", "truncated header"},
      {"one byte", "K", "01", "truncated header"},
      {"records past the end", "K", "0300000000", "truncated header"},
      {"chunk length cut", "K", "01000000ffff", "truncated chunk length"},
      {"chunk length near 2^32", "K", "01000000fdffffff00", "runs past the end"},
      {"chunk length wrapping 32 bits", "K",
       "01000000fcffffff"
       "0000000000",
       "runs past the end"},
      {"unknown tag's chunk past the end", "K", "02001d0000000a000000ff", "runs past the end"},
      {"integer of 3 bytes", "K", "0100000003000000010203", "i: integer of 3 bytes"},
      {"boolean in a chunk", "K",
       "020001000000"
       "0100000001",
       "b: boolean in a chunk"},
      {"double of 5 bytes", "K",
       "020003000000"
       "05000000"
       "0102030405",
       "d: double of 5 bytes"},
      {"inline string", "K", "020005000400", "s: inline value for a non-integer field"},
      {"inline struct", "K",
       "02000b00"
       "0400",
       "e: inline value for a non-integer field"},
      {"inline array", "K",
       "02000d00"
       "0400",
       "ai: inline value for an array"},
      {"array width 3", "K",
       "02000d000000"
       "04000000"
       "03"
       "010203",
       "ai: array element width 3"},
      {"array length not whole elements", "K",
       "02000d000000"
       "06000000"
       "04"
       "0102030405",
       "whole number of 4-byte elements"},
      {"string element past the array", "K",
       "020013000000"
       "06000000"
       "03000000"
       "6162",
       "as: element 0 runs past the array"},
      {"element length cut", "K",
       "020013000000"
       "02000000"
       "0100",
       "as: element 0 length is cut off"},
      {"nested struct leaving bytes", "K",
       "02000b000000"
       "03000000"
       "0000ff",
       "e: struct leaves 1 bytes of its chunk unread"},
      {"nested struct truncated", "K",
       "02000b000000"
       "01000000"
       "00",
       "e: truncated header"},
      {"error inside an array element", "Pt",
       "0200"
       "0300"
       "0000"
       "0b000000"
       "02000000"
       "0000"
       "01000000"
       "00",
       "kids[1]: truncated header"},
      {"path through nested structs", "Pt",
       "0200"
       "0500"
       "0000"
       "10000000"
       "0200"
       "0500"
       "0000"
       "06000000"
       "0100"
       "0000"
       "0300",
       "one.one: truncated chunk length"},
  };
  for (const Case& c : cases) {
    const std::string why = decodeError(*s, c.type, c.hex);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

TEST(Codec, NestingIsBoundedBothWays) {
  auto s = schemaOf(".Pt { x 0 : integer  one 3 : Pt }");
  // depth levels of `one`, the innermost holding x = 1.
  auto nestedValue = [](int depth) {
    // Depth 1 is the struct holding x, so the loop wraps it depth - 1 times.
    Value v = one("x", Value::makeInteger(1));
    for (int i = 1; i < depth; ++i) v = one("one", std::move(v));
    return v;
  };
  std::string out, error;
  ASSERT_TRUE(sproto::encodeValue(*s, 0, nestedValue(sproto::kMaxDepth), &out, &error)) << error;
  Value back;
  sproto::DecodeResult r = sproto::decodeValue(*s, 0, out, &back);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(back, nestedValue(sproto::kMaxDepth));

  EXPECT_FALSE(sproto::encodeValue(*s, 0, nestedValue(sproto::kMaxDepth + 1), &out, &error));
  EXPECT_NE(error.find("nested deeper than 64"), std::string::npos) << error;

  // A message one level deeper than the bound, written by hand.
  std::string deep = fromHex("01000200");
  // encodeValue refuses to build this, so each round puts the message so far into field one of a
  // new struct. The loop runs kMaxDepth times around a struct that is already level 1, which gives
  // kMaxDepth + 1 levels.
  for (int i = 1; i <= sproto::kMaxDepth; ++i) {
    std::string len(4, '\0');
    // Two length bytes are enough: a level adds 10 bytes (6 of header, 4 of length) to the initial
    // 4, so the last length written is 4 + 63*10 = 634.
    len[0] = static_cast<char>(deep.size() & 0xff);
    len[1] = static_cast<char>(deep.size() >> 8);
    deep = fromHex(
               "02000500"
               "0000") +
           len + deep;
  }
  r = sproto::decodeValue(*s, 0, deep, &back);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("nested deeper than 64"), std::string::npos) << r.error;
}

TEST(Codec, ValuesThatDoNotFitTheirFieldsAreRefused) {
  auto s = schemaOf(kKinds + std::string(".Pt { x 0 : integer  kids 2 : *Pt }\n"));
  Value kids = Value::makeArray();
  kids.items = {Value::makeStruct(), one("x", Value::makeBytes("no"))};
  // Integers are accepted for double and decimal fields, but an integer is not taken for a
  // boolean, nor a string for an integer. 1e300 * 100 does not fit int64_t, and NaN has no integer
  // value at all, so both get the range message.
  struct Case {
    const char* what;
    const char* type;
    Value value;
    const char* reason;
  } cases[] = {
      {"string for an integer", "K", one("i", Value::makeBytes("1")),
       "i: a string for an integer field"},
      {"real for an integer", "K", one("i", Value::makeReal(1.5)),
       "i: a real for an integer field"},
      {"integer for a boolean", "K", one("b", Value::makeInteger(1)),
       "b: an integer for a boolean field"},
      {"struct for a string", "K", one("s", Value::makeStruct()), "s: a struct for a string field"},
      {"array for a plain field", "K", one("i", ints({1})),
       "i: an array where a single value belongs"},
      {"plain value for an array", "K", one("ai", Value::makeInteger(1)), "ai: expected an array"},
      {"wrong element", "K",
       one("ai",
           [] {
             // ints takes integers, so the string is appended afterwards; it lands at index 2,
             // which the expected path names.
             Value a = ints({1, 2});
             a.items.push_back(Value::makeBytes("x"));
             return a;
           }()),
       "ai[2]: a string for an integer field"},
      {"decimal beyond 64 bits", "K", one("m", Value::makeReal(1e300)),
       "m: decimal out of the 64-bit range"},
      {"decimal NaN", "K", one("m", Value::makeReal(NAN)), "m: decimal out of the 64-bit range"},
      {"error inside an element", "Pt", one("kids", kids),
       "kids[1].x: a string for an integer field"},
      {"not a struct", "K", Value::makeInteger(1), "expected a struct"},
  };
  for (const Case& c : cases) {
    std::string out = "keep", error;
    EXPECT_FALSE(sproto::encodeValue(*s, s->findType(c.type), c.value, &out, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(out, "keep") << c.what;  // a failed encoding leaves the output as it was
  }
}

TEST(Codec, MessagesAreCappedAtSixteenMebibytes) {
  auto s = schemaOf(".T { a 0 : string  b 1 : string }");
  Value v = Value::makeStruct();
  // With a alone the message adds 8 bytes around the text (record count, one record, chunk length)
  // and stays 56 below the limit. The 128 bytes of b plus its record and length then bring it 78
  // bytes over, so the limit applies to the whole message and not to a single string.
  v.set("a", Value::makeBytes(std::string(sproto::kMaxMessageSize - 64, 'a')));
  std::string out, error;
  ASSERT_TRUE(sproto::encodeValue(*s, 0, v, &out, &error)) << error;
  v.set("b", Value::makeBytes(std::string(128, 'b')));
  out.clear();
  EXPECT_FALSE(sproto::encodeValue(*s, 0, v, &out, &error));
  EXPECT_NE(error.find("message larger than 16777216 bytes"), std::string::npos) << error;
  EXPECT_TRUE(out.empty());
}

TEST(Codec, FieldsAbsentOrNilAreLeftOut) {
  auto s = schemaOf(".T { a 0 : integer  b 5 : integer  c 300 : integer }");
  Value v = Value::makeStruct();
  v.set("c", Value::makeInteger(1));
  v.set("a", Value());                    // nil
  v.set("other", Value::makeInteger(9));  // not in the type
  // One skip of 300 tags (2*300-1 = 599 = 0x257), then c.
  EXPECT_EQ(encodeHex(*s, "T", v), "020057020400");
  // b was set after c but is written in tag order. The records are a skip of 5 tags (9), b as
  // (2+1)*2 = 6, a skip of tags 6 to 299 (2*294-1 = 587 = 0x24b) and c. A skip counts from the
  // previous field, not from 0.
  v.set("b", Value::makeInteger(2));
  EXPECT_EQ(encodeHex(*s, "T", v),
            "0400"
            "0900"
            "0600"
            "4b02"
            "0400");
}
