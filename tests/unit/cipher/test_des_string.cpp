// Hex and DES string helpers, and the URL helpers' local form coding.
#include <gtest/gtest.h>

#include <string>

#include "src/pack/cipher/Cryptor.h"
#include "src/pack/cipher/DesString.h"

namespace {

using rpgcore::Byte2Hex;
using rpgcore::DesDecrypt;
using rpgcore::DesEncrypt;
using rpgcore::Hex2Byte;
using rpgcore::StrDesDecrypt;
using rpgcore::StrDesEncrypt;

// Checks the text-level helpers: hex coding, DES over strings, and URL form coding. Encrypted text
// travels as hex, and StrDesDecrypt takes that hex back, while DesDecrypt wants raw bytes and so
// needs Hex2Byte first. The two DES families differ in argument order, with the key first in the
// StrDes functions and third in DesEncrypt. They also differ on failure: DesEncrypt and DesDecrypt
// leave the output as it was, and the StrDes functions empty it. Outputs are therefore preset to a
// marker text where that difference matters.
TEST(HexHelpers, Byte2HexIsUpperCaseTwoDigitsPerByte) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x10};
  std::string out = "old";
  Byte2Hex(bytes, 3, out);
  EXPECT_EQ(out, "00AB10");
  // The string still holds "00AB10" here, so a zero length has to clear it and not just append
  // nothing.
  Byte2Hex(bytes, 0, out);
  EXPECT_EQ(out, "");
}

TEST(HexHelpers, Hex2ByteAcceptsOnlyEvenNonEmptyHex) {
  struct Case {
    const char* text;
    bool ok;
    // Used only when ok is true. It is a std::string built with an explicit length where the bytes
    // start with NUL, which would end a C string at once.
    std::string bytes;
  };
  const Case cases[] = {
      {"00AB10", true, std::string("\x00\xAB\x10", 3)},
      {"00ab10", true, std::string("\x00\xAB\x10", 3)},
      {"fF", true, "\xFF"},
      {"", false, ""},
      {"ABC", false, ""},
      {"0g", false, ""},
      {"g0", false, ""},
      {"0 ", false, ""},
      {"12-4", false, ""},
      {"AB\n", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = "untouched";
    EXPECT_EQ(Hex2Byte(c.text, bytes), c.ok);
    // A refused text must leave the output alone, even when valid digits come before the bad one,
    // as in "12-4".
    EXPECT_EQ(bytes, c.ok ? c.bytes : "untouched");
  }
  std::string bytes = "untouched";
  EXPECT_FALSE(Hex2Byte(std::string("AB\0C", 4), bytes));  // an embedded NUL is not a digit
  EXPECT_EQ(bytes, "untouched");
}

TEST(DesStrings, EncryptGivesHexOfPaddedEcb) {
  // FIPS 81's first block, then one block of padding.
  std::string out;
  ASSERT_EQ(DesEncrypt("Now is t", out, "\x01\x23\x45\x67\x89\xAB\xCD\xEF", ""), CC_SUCCESS);
  // The 8-byte text fills one block and the padding adds another: 16 bytes, or 32 hex digits.
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out.substr(0, 16), "3FA40E8A984D4815");
  std::string back;
  ASSERT_EQ(StrDesDecrypt("\x01\x23\x45\x67\x89\xAB\xCD\xEF", out, back), CC_SUCCESS);
  EXPECT_EQ(back, "Now is t");
}

TEST(DesStrings, EveryLengthFitsAndRoundTrips) {
  // The empty text and exact multiples of 8 need a whole block of padding:
  // the output buffer must have room for it.
  std::string text;
  // The text grows by one byte at the end of each pass, so at this point its size equals length.
  for (size_t length = 0; length <= 70; ++length) {
    SCOPED_TRACE(length);
    std::string hex;
    ASSERT_EQ(StrDesEncrypt("gamekey1", text, hex), CC_SUCCESS);
    // Padding rounds up to the next multiple of 8 and never adds zero bytes: length 7 gives 16
    // digits, length 8 gives 32 and length 70 gives 144.
    EXPECT_EQ(hex.size(), 2 * (length / 8 + 1) * 8);
    // A non-empty start value shows that decrypting to the empty text really overwrites the
    // output.
    std::string back = "x";
    ASSERT_EQ(StrDesDecrypt("gamekey1", hex, back), CC_SUCCESS);
    EXPECT_EQ(back, text);
    text += static_cast<char>(length * 37);  // binary, NULs included
  }
  std::string hex;
  ASSERT_EQ(StrDesEncrypt("gamekey1", "", hex), CC_SUCCESS);
  EXPECT_EQ(hex.size(), 16u);
}

// ECB uses no IV, so an empty, a full and a one-byte IV must all be accepted and give the same
// ciphertext.
TEST(DesStrings, IvHasNoEffectAndMayBeShort) {
  std::string a, b, c;
  ASSERT_EQ(DesEncrypt("payload", a, "gamekey1", ""), CC_SUCCESS);
  ASSERT_EQ(DesEncrypt("payload", b, "gamekey1", "12345678"), CC_SUCCESS);
  ASSERT_EQ(DesEncrypt("payload", c, "gamekey1", "1"), CC_SUCCESS);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

TEST(DesStrings, FailuresLeaveOutputOrEmptyIt) {
  // The lengths are 0, 7, 9 and 24. Only 8 is taken, so even a key of triple DES size is refused.
  for (const char* key : {"", "1234567", "123456789", "0123456789ABCDEF01234567"}) {
    SCOPED_TRACE(key);
    std::string out = "untouched";
    EXPECT_EQ(DesEncrypt("text", out, key, ""), CC_PARAM_ERROR);
    EXPECT_EQ(out, "untouched");
    const unsigned char block[8] = {};
    EXPECT_EQ(DesDecrypt(block, 8, out, key, ""), CC_PARAM_ERROR);
    EXPECT_EQ(out, "untouched");
    // This call comes last because it empties out, which the checks above need untouched.
    EXPECT_EQ(StrDesEncrypt(key, "text", out), CC_PARAM_ERROR);
    EXPECT_EQ(out, "");
  }
  std::string good;
  ASSERT_EQ(StrDesEncrypt("gamekey1", "secret", good), CC_SUCCESS);
  struct Case {
    const char* what;
    std::string hex;
  };
  // "secret" pads to one block of 16 hex digits. Cutting it to 14 leaves 7 bytes and adding "00"
  // makes 9, so neither is a whole number of blocks.
  const Case bad[] = {
      {"not hex", "0g"},
      {"odd length", "ABC"},
      {"empty", ""},
      {"partial block", good.substr(0, 14)},
      {"extra byte", good + "00"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    EXPECT_NE(StrDesDecrypt("gamekey1", c.hex, out), CC_SUCCESS);
    EXPECT_EQ(out, "");
  }
  // The wrong key almost always leaves bad padding behind.
  std::string out = "untouched";
  std::string bytes;
  ASSERT_TRUE(Hex2Byte(good, bytes));
  int32_t st = DesDecrypt(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out,
                          "otherkey", "");
  // A wrong key can still happen to produce valid padding, so the outcome is checked only when the
  // call fails.
  if (st != CC_SUCCESS) {
    EXPECT_EQ(st, CC_DECODE_ERROR);
    EXPECT_EQ(out, "untouched");
  }
  // A last block ending in 9 is bad padding.
  std::string nine(8, '\x09'), raw(8, '\0'), hex9;
  size_t n = 0;
  // Encrypting without the padding option makes the eight 9s the entire message. The later
  // decryption then finds 9 as its padding length, more than the 8 bytes of a block.
  ASSERT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_ECB_MODE, "gamekey1", 8, nullptr,
                     nine.data(), 8, raw.data(), 8, &n),
            CC_SUCCESS);
  Byte2Hex(reinterpret_cast<const unsigned char*>(raw.data()), 8, hex9);
  EXPECT_EQ(StrDesDecrypt("gamekey1", hex9, out), CC_DECODE_ERROR);
  EXPECT_EQ(out, "");
}

TEST(UrlStrings, FormCodingWithoutHost) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  // Space becomes '+', so a literal '+' has to be escaped as %2B to survive the round trip. '~' is
  // escaped, while '*', '-', '.' and '_' are not.
  const Case cases[] = {
      {"abcXYZ019.-*_", "abcXYZ019.-*_"},       {"a b", "a+b"},
      {"a+b&c=d/e?f", "a%2Bb%26c%3Dd%2Fe%3Ff"}, {"\xE4\xB8\xAD", "%E4%B8%AD"},
      {std::string("\0~", 2), "%00%7E"},        {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(rpgcore::StrURLEncode(c.text), c.encoded);
    EXPECT_EQ(rpgcore::StrURLDecode(c.encoded), c.text);
  }
  // Lower-case escapes decode; broken escapes stay as they are.
  EXPECT_EQ(rpgcore::StrURLDecode("%e4%b8%ad"), "\xE4\xB8\xAD");
  EXPECT_EQ(rpgcore::StrURLDecode("100%"), "100%");
  EXPECT_EQ(rpgcore::StrURLDecode("%4"), "%4");
  // A broken escape does not stop the decoding: "%zz" is copied as it is and the following "%41"
  // still becomes 'A'.
  EXPECT_EQ(rpgcore::StrURLDecode("%zz%41"), "%zzA");
}

}  // namespace
