// The packet body writer and reader, and both decoders over them, on the
// bytes a server sends: every width, the tagged forms, and hostile bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/net/PacketCodec.h"
#include "tests/unit/net/ValueTree.h"

using namespace rpgcore;
using nettest::Fmt;
using nettest::FmtAccess;
using nettest::I;
using nettest::L;
using nettest::R;
using nettest::S;
using nettest::T;
using nettest::TreeBuilder;

namespace {

// Turns digit pairs into bytes. Spaces may stand between pairs but not inside one, and a single
// digit left at the end is ignored.
std::vector<uint8_t> hex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    if (h[i] == ' ') {
      // Together with the loop's i += 2 this moves on by one character, just past the space. It
      // also works for a space at index 0, because unsigned wraparound is well defined.
      --i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Decodes one tagged value and returns its text. Bytes left over after the value are not reported,
// so a case that must consume its whole body needs its own check.
std::string tagged(const std::string& h) {
  std::vector<uint8_t> bytes = hex(h);
  CPacketPop in;
  in.Init(bytes.data(), static_cast<int>(bytes.size()));
  TreeBuilder b;
  return nettest::repr(UnPackMarshalLoads(in, b));
}

// Does the same with a format tree that says what to read; the bytes then carry no tags.
std::string formatted(const Fmt& f, const std::vector<uint8_t>& bytes) {
  CPacketPop in;
  in.Init(bytes.data(), static_cast<int>(bytes.size()));
  TreeBuilder b;
  FmtAccess a;
  return nettest::repr(PyUnPack(a, &f, in, b));
}

// Shows exactly the bytes written so far, as uppercase hex pairs with blanks between them.
std::string written(const CPacketPush& w) {
  std::string s;
  char t[4];
  for (int i = 0; i < w.GetLength(); ++i) {
    std::snprintf(t, sizeof t, "%02X", w.GetBuffer()[i]);
    s += (i ? " " : "") + std::string(t);
  }
  return s;
}

}  // namespace

TEST(PacketPush, WritesBigEndianIntegersAndNativeFloats) {
  uint8_t buf[64];
  CPacketPush w(buf, sizeof buf);
  EXPECT_EQ(w.PushUChar(0xAB), 1);
  EXPECT_EQ(w.PushShort(0x1170), 2);
  EXPECT_EQ(w.PushInt(0x01020304), 4);
  EXPECT_EQ(w.PushInt64(0x0102030405060708ull), 8);
  // As a double 1.5 is 3FF8000000000000, and it appears below with its low byte first. That is the
  // machine's own order, so the expected text holds on little-endian hosts.
  EXPECT_EQ(w.PushDouble(1.5), 8);
  // The result counts only the characters, although six bytes are written: a 4-byte length and
  // "ab".
  EXPECT_EQ(w.PushStr("ab"), 2);
  EXPECT_EQ(
      written(w),
      "AB 11 70 01 02 03 04 01 02 03 04 05 06 07 08 00 00 00 00 00 00 F8 3F 00 00 00 02 61 62");
}

TEST(PacketPush, ANumberThatDoesNotFitWritesNothing) {
  uint8_t buf[6];
  CPacketPush w(buf, sizeof buf);
  EXPECT_EQ(w.PushInt(1), 4);
  // Two of the six bytes are left, too few for an integer or for a string's length field. The
  // short that follows still fits, which proves that the failed pushes did not move the position.
  EXPECT_EQ(w.PushInt(2), -1);
  EXPECT_EQ(w.PushStr("x"), -1) << "length + 4 bytes must fit";
  EXPECT_EQ(w.PushShort(3), 2);
  EXPECT_EQ(w.GetLength(), 6);
  EXPECT_EQ(w.PushUChar(4), -1);

  CPacketPush none;
  EXPECT_EQ(none.PushUChar(1), -1) << "a writer without a buffer takes nothing";
  // Even an empty string needs four bytes for its length, so it fails without a buffer.
  EXPECT_EQ(none.PushStr("", 0), -1);
  uint8_t out[8];
  EXPECT_EQ(none.GetData(out, 8), 0);
}

TEST(PacketPush, StringsAreRefusedWhenMissingNegativeOrHuge) {
  std::vector<uint8_t> big(100);
  CPacketPush w(big.data(), 100);
  EXPECT_EQ(w.PushStr(nullptr, 1), -1);
  EXPECT_EQ(w.PushStr("x", -1), -1);
  // The source holds a single character, so the claimed length must be refused before anything is
  // copied from it.
  EXPECT_EQ(w.PushStr("x", kMaxPushedString + 1), -1);
  EXPECT_EQ(w.GetLength(), 0);
  EXPECT_EQ(w.PushStr("", 0), 0) << "an empty string is its length field";
  EXPECT_EQ(written(w), "00 00 00 00");
}

TEST(PacketPop, ReadsEveryWidthAndNeverPastTheEnd) {
  // One value of each width in a row, 19 bytes in all. The integers are big-endian; the last four
  // bytes are the float 1.5, 3FC00000, low byte first.
  const std::vector<uint8_t> b = hex("FF FFFF 80000000 FFFFFFFFFFFFFFFF 0000C03F");
  CPacketPop in;
  in.Init(b.data(), static_cast<int>(b.size()));
  uint8_t u8 = 0;
  int16_t s16 = 0;
  int32_t s32 = 0;
  uint64_t u64 = 0;
  float f = 0;
  EXPECT_EQ(in.PopUChar(u8), 1);
  EXPECT_EQ(u8, 255);
  EXPECT_EQ(in.PopShort(s16), 2);
  EXPECT_EQ(s16, -1);
  EXPECT_EQ(in.PopInt(s32), 4);
  EXPECT_EQ(s32, INT32_MIN);
  EXPECT_EQ(in.PopInt64(u64), 8);
  EXPECT_EQ(u64, UINT64_MAX);
  EXPECT_EQ(in.PopFloat(f), 4);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(in.PopUChar(u8), -1);
  EXPECT_EQ(in.GetOffset(), static_cast<int>(b.size()));

  // Init starts again at offset 0, so the same reader can be used for another body.
  in.Init(b.data(), 3);
  EXPECT_EQ(in.PopInt(s32), -1) << "too few bytes";
  EXPECT_EQ(in.GetOffset(), 0) << "a failed pop does not move";
  // A null body counts as empty whatever length comes with it.
  in.Init(nullptr, 10);
  EXPECT_EQ(in.PopUChar(u8), -1);
}

TEST(PacketPop, ByteStringsCheckTheirLengthAgainstWhatRemains) {
  struct Case {
    const char* bytes;
    int result, length;
  } cases[] = {
      {"00000002 6162", 6, 2},   {"00000000", 4, 0},  // empty: no view
      {"00000003 6162", -1, -1},                      // longer than the rest
      {"FFFFFFFF 6162", -1, -1},                      // negative
      {"7FFFFFFF", -1, -1},                           // near 2^31: computed in 64 bits
      {"0000", -1, -1},                               // the length field itself is cut
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = hex(c.bytes);
    CPacketPop in;
    in.Init(b.data(), static_cast<int>(b.size()));
    // The odd starting values show that PopBuff sets both outputs even when it fails: the view
    // becomes null and the length -1.
    const uint8_t* view = reinterpret_cast<const uint8_t*>(1);
    int length = 99;
    // The result includes the length field, so a two-byte string gives 6 and an empty one 4. That
    // keeps an empty string apart from a failure.
    EXPECT_EQ(in.PopBuff(&view, &length), c.result) << c.bytes;
    EXPECT_EQ(length, c.length) << c.bytes;
    if (c.length <= 0) {
      EXPECT_EQ(view, nullptr) << c.bytes;
    }
    if (c.result < 0) {
      EXPECT_EQ(in.GetOffset(), 0) << c.bytes;
    }
  }
  std::vector<uint8_t> b = hex("00000003 616263");
  CPacketPop in;
  in.Init(b.data(), static_cast<int>(b.size()));
  // "abc" needs four bytes with its terminating zero. The failed attempt leaves the offset at 0,
  // so the same string can be read again below, where 7 is 4 length bytes plus 3 characters.
  char small[3];
  EXPECT_EQ(in.PopStr(small, sizeof small), -1) << "no room for the terminating zero";
  EXPECT_EQ(in.GetOffset(), 0);
  char room[4];
  EXPECT_EQ(in.PopStr(room, sizeof room), 7);
  EXPECT_STREQ(room, "abc");
}

// A list carries a count: 5B 00000002 is followed by two tagged values, here 69 with 7 and 73 with
// one byte, giving [7, b'A']. A negative count gives an empty list. A dictionary has no count and
// takes key and value pairs until the data ends or a key has an unknown tag.
TEST(TaggedDecoder, DecodesEveryTag) {
  struct Case {
    const char* bytes;
    const char* value;
  } cases[] = {
      {"30", "None"},
      {"46", "0"},
      {"54", "1"},
      {"63 FF", "-1"},
      {"53 8000", "-32768"},
      {"69 FFFFFFFE", "-2"},
      {"49 FFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"64 000000000000F83F", "1.5"},
      {"73 00000002 4100", "b'A\\x00'"},
      {"5B 00000002 69 00000007 73 00000001 41", "[7, b'A']"},
      {"5B FFFFFFFF", "[]"},
      {"7B 69 00000001 30", "{1: None}"},
      {"7B 69 00000001 30 00", "{1: None}"},  // the dictionary ends at the unknown tag
      {"7B 30 30 54 46", "{None: None, 1: 0}"},
      {"5B 00000001 7B 73 00000001 6B 5B 00000000", "[{b'k': []}]"},
  };
  for (const Case& c : cases) EXPECT_EQ(tagged(c.bytes), c.value) << c.bytes;
}

// One bad element fails the whole list, and no partial value comes out. An unknown tag is
// tolerated only where a dictionary expects its next key.
TEST(TaggedDecoder, FailsOnUnknownOrCutData) {
  const char* bad[] = {
      "",                         // nothing
      "00",                       // unknown tag
      "69 000000",                // cut integer
      "73 00000005 41",           // string longer than the rest
      "5B 00000002 69 00000007",  // list with its second element missing
      "5B 00000001 00",           // list element with an unknown tag
      "7B 5B 00000000 30",        // an unhashable key
  };
  for (const char* b : bad) EXPECT_EQ(tagged(b), "<fail>") << b;
}

TEST(TaggedDecoder, HugeCountsAndDeepNestingFailWithoutAllocatingOrRecursingFar) {
  // A count of 2^31 - 1 with no elements: refused before anything is made.
  EXPECT_EQ(tagged("5B 7FFFFFFF 30 30"), "<fail>");
  // Nesting: [[[...]]] one level past the limit fails, at the limit it decodes.
  auto nested = [](int depth) {
    // Each level is a list of one element and the innermost value is None, so depth 1 gives
    // [None]. That None takes up a level too, which is why kMaxCodecDepth - 1 lists still decode
    // and kMaxCodecDepth do not.
    std::string h;
    for (int i = 0; i < depth; ++i) h += "5B00000001";
    return h + "30";
  };
  EXPECT_NE(tagged(nested(kMaxCodecDepth - 1)), "<fail>");
  EXPECT_EQ(tagged(nested(kMaxCodecDepth)), "<fail>");
  EXPECT_EQ(tagged(nested(100000)), "<fail>") << "a hostile depth stops at the limit";
}

// Widths 1 and 8 are read unsigned, 2 and 4 signed, so FF gives 255 but FFFF gives -1. With I(-1)
// a one-byte count comes first and the next format repeats: 02, then 01 0002 and 03 0004, gives
// two tuples. Empty formats read nothing.
TEST(FormatDecoder, ReadsEachWidthAsItsDocumentedKind) {
  struct Case {
    Fmt format;
    const char* bytes;
    const char* value;
  } cases[] = {
      {I(1), "FF", "255"},
      {I(2), "FFFF", "-1"},
      {I(4), "FFFFFFFF", "-1"},
      {I(8), "FFFFFFFFFFFFFFFF", "18446744073709551615"},
      {R(4.0), "0000C03F", "1.5"},
      {R(8.0), "000000000000F83F", "1.5"},
      {S(), "00000002 6162", "b'ab'"},
      {S(), "00000000", "b''"},
      {L({I(4), S()}), "00000001 00000002 6162", "[1, b'ab']"},
      {T({I(1), I(2)}), "01 0002", "(1, 2)"},
      {L({I(-1), T({I(1), I(2)})}), "02 01 0002 03 0004", "[(1, 2), (3, 4)]"},
      {L({I(-1), T({I(1)})}), "00", "[]"},
      {L({}), "", "[]"},
      {T({}), "", "()"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.format, hex(c.bytes)), c.value) << c.bytes;
}

// The first three cases have enough bytes, so only the format can make them fail. Most of the
// others run out of data, as when three records are counted and one is there, and the elements
// already read must not come back as a partial list.
TEST(FormatDecoder, BadFormatsAndShortBodiesFail) {
  struct Case {
    Fmt format;
    const char* bytes;
  } cases[] = {
      {I(3), "000000"},                        // no such width
      {R(2.0), "0000"},                        // no such float
      {nettest::None(), "00"},                 // nothing to decode with
      {S(), "00000009 41"},                    // string longer than the body
      {L({I(4), I(4)}), "00000001"},           // the second element is missing
      {L({I(-1)}), "01"},                      // a record list without its record format
      {L({I(-1), T({I(4)})}), "03 00000001"},  // fewer records than counted
  };
  for (const Case& c : cases) EXPECT_EQ(formatted(c.format, hex(c.bytes)), "<fail>") << c.bytes;
}

TEST(FormatDecoder, AFormatNestedPastTheLimitFails) {
  Fmt f = I(1);
  // Wraps the format in one more list each round. The single byte 01 would satisfy the innermost
  // I(1), so only the depth limit can cause the failure.
  for (int i = 0; i < kMaxCodecDepth + 5; ++i) f = L({f});
  EXPECT_EQ(formatted(f, hex("01")), "<fail>");
}
