// DES and triple DES against published known answers (NIST SP 800-17,
// FIPS 81 appendix examples, NIST SP 800-67), through the single-block
// primitives and through the cryptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/pack/cipher/Cryptor.h"
#include "src/pack/cipher/Des.h"

namespace {

// Checks DES and triple DES in both directions against fixed vectors kept as hex text in two
// tables. Each test turns its strings into bytes with unhex, sets a key, runs the cipher and turns
// the output back into text with hex, so that a mismatch prints readable digits. The block tests
// must call the setkey function on a context before they encrypt or decrypt with it, while the
// message test hands key, mode and IV to CC_Crypt in one call. Decryption is fed the ciphertext
// just produced, and the tests share no mutable state.
std::vector<unsigned char> unhex(const std::string& hex) {
  std::vector<unsigned char> out;
  // Testing i + 1 keeps substr on whole pairs and avoids the unsigned wrap that size() - 1 would
  // have on an empty string. "ABC" gives the single byte 0xAB, and "" gives no bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The digits are upper case because the results are compared as exact text with the tables. The
// high nibble comes first: 0x3F gives '3', then 'F'.
std::string hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Key, plain and cipher are 16 hex digits each, which is one 8-byte block. The test passes the
// decoded data on without a length, so a shorter string would make the cipher read past the
// vector.
struct BlockCase {
  const char* what;
  const char* key;
  const char* plain;
  const char* cipher;
};

// Single-block answers: variable plaintext, variable key, permutation and
// substitution tables of SP 800-17, and the first FIPS 81 ECB block.
const BlockCase kDesBlocks[] = {
    {"variable plaintext, bit 1", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"variable plaintext, bit 2", "0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"variable plaintext, bit 3", "0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"variable plaintext, bit 64", "0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"variable key, bit 1", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"variable key, bit 2", "4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"variable key, bit 63", "0101010101010180", "0000000000000000", "9CC62DF43B6EED74"},
    {"permutation", "1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"permutation", "1007103489988020", "0000000000000000", "0C0CC00C83EA48FD"},
    {"substitution", "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"substitution", "0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"substitution", "07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"substitution", "3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"substitution", "04B915BA43FEB5B6", "42FD443059577FA2", "AF37FB421F8C4095"},
    {"FIPS 81 ECB", "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
};

TEST(DesKnownAnswers, SingleBlocksBothWays) {
  for (const auto& c : kDesBlocks) {
    // Several rows share the same description, so the key is added to tell which one failed.
    SCOPED_TRACE(std::string(c.what) + " key " + c.key);
    auto key = unhex(c.key), plain = unhex(c.plain);
    osDesContext ctx;
    osDesSetkey(&ctx, key.data());
    unsigned char out[8], back[8];
    osDesEncrypt(&ctx, plain.data(), out);
    // hex returns a std::string, so this compares characters and not the address of the table's
    // literal.
    EXPECT_EQ(hex(out, 8), c.cipher);
    // One key setup serves both directions; the context is not set again before decrypting.
    osDesDecrypt(&ctx, out, back);
    EXPECT_EQ(hex(back, 8), c.plain);
  }
}

TEST(DesKnownAnswers, ParityBitsAreIgnored) {
  // Flipping the low bit of every key byte changes no round key.
  auto key = unhex("0123456789ABCDEF");
  auto flipped = key;
  // For example 0x01 becomes 0x00 and 0xEF becomes 0xEE; the seven upper bits of each byte stay.
  for (auto& b : flipped) b ^= 1;
  osDesContext a, b;
  osDesSetkey(&a, key.data());
  osDesSetkey(&b, flipped.data());
  // The input is arbitrary, since the two results are compared only with each other.
  unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, x[8], y[8];
  osDesEncrypt(&a, in, x);
  osDesEncrypt(&b, in, y);
  EXPECT_EQ(hex(x, 8), hex(y, 8));
}

// An options value of 0 means CBC without padding. The plaintexts must therefore be whole blocks:
// each is 24 bytes and gives 24 bytes of ciphertext.
struct MessageCase {
  const char* what;
  uint32_t alg;
  uint32_t options;
  const char* key;
  const char* iv;  // nullptr in ECB
  const char* plain;
  const char* cipher;
};

// FIPS 81's "Now is the time for all " in ECB and CBC, and SP 800-67's
// three-key EDE example.
const MessageCase kMessages[] = {
    {"FIPS 81 ECB", CC_ALGORITHM_DES, CC_OPTION_ECB_MODE, "0123456789ABCDEF", nullptr,
     "4E6F77206973207468652074696D6520666F7220616C6C20",
     "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
    {"FIPS 81 CBC", CC_ALGORITHM_DES, 0, "0123456789ABCDEF", "1234567890ABCDEF",
     "4E6F77206973207468652074696D6520666F7220616C6C20",
     "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6"},
    {"SP 800-67 TDEA ECB", CC_ALGORITHM_3DES, CC_OPTION_ECB_MODE,
     "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", nullptr,
     "54686520717566636B2062726F776E20666F78206A756D70",
     "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900"},
};

TEST(DesKnownAnswers, MessagesThroughTheCryptor) {
  for (const auto& c : kMessages) {
    SCOPED_TRACE(c.what);
    auto key = unhex(c.key), plain = unhex(c.plain);
    std::vector<unsigned char> iv = c.iv ? unhex(c.iv) : std::vector<unsigned char>{};
    // The pointer refers into the iv vector above, which has to stay alive until both CC_Crypt
    // calls are done.
    const void* ivp = c.iv ? iv.data() : nullptr;
    unsigned char out[64], back[64];
    size_t n = 0, m = 0;
    // ASSERT rather than EXPECT, because n and out feed the decryption below. A failure here ends
    // the whole test, so the remaining rows are not run.
    ASSERT_EQ(CC_Crypt(CC_ENCRYPT, c.alg, c.options, key.data(), key.size(), ivp, plain.data(),
                       plain.size(), out, sizeof out, &n),
              CC_SUCCESS);
    EXPECT_EQ(hex(out, n), c.cipher);
    ASSERT_EQ(CC_Crypt(CC_DECRYPT, c.alg, c.options, key.data(), key.size(), ivp, out, n, back,
                       sizeof back, &m),
              CC_SUCCESS);
    EXPECT_EQ(hex(back, m), c.plain);
  }
}

// Triple DES encrypts, decrypts and encrypts again. With three equal keys the first two steps
// cancel out, which leaves a single DES encryption.
TEST(DesKnownAnswers, TripleDesWithOneKeyThreeTimesIsDes) {
  auto key = unhex("0123456789ABCDEF");
  std::vector<unsigned char> key3;
  for (int i = 0; i < 3; ++i) key3.insert(key3.end(), key.begin(), key.end());
  osDesContext one;
  osDes3Context three;
  osDesSetkey(&one, key.data());
  osDes3Setkey(&three, key3.data());
  unsigned char in[8] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'}, a[8], b[8];
  osDesEncrypt(&one, in, a);
  osDes3Encrypt(&three, in, b);
  // Both results are held against the published block, so an error common to the two paths cannot
  // pass as agreement.
  EXPECT_EQ(hex(a, 8), "3FA40E8A984D4815");
  EXPECT_EQ(hex(b, 8), "3FA40E8A984D4815");
  osDes3Decrypt(&three, b, a);
  EXPECT_EQ(hex(a, 8), hex(in, 8));
}

}  // namespace
