// Cryptor behaviour: argument checks and status codes, the held-back block,
// padding checks, output sizes, reset, caller memory and wiping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/pack/cipher/Cryptor.h"
#include "src/pack/cipher/Des.h"

namespace {

// The three 8-byte parts differ, because encrypt-decrypt-encrypt triple DES with equal
// neighbouring parts collapses into single DES. Tests that pass length 8 use just the first part,
// bytes 1 to 8.
const unsigned char kKey[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
// A run of distinct nonzero bytes, since the wiping test searches memory for it and a run of zeros
// could match cleared memory.
const unsigned char kIv[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

// One row of arguments that must give the same status from CC_CryptorCreate and from the one-shot
// CC_Crypt.
struct SetupCase {
  const char* what;
  uint32_t op;
  uint32_t alg;
  const void* key;
  size_t keyLength;
  CC_Status expected;
};

// Every row goes through both entry points, so a check present in one and absent from the other
// shows up as a mismatch under the row's trace label.
TEST(Cryptor, SetupChecksOperationAlgorithmAndKey) {
  const SetupCase cases[] = {
      {"DES, 8-byte key", CC_ENCRYPT, CC_ALGORITHM_DES, kKey, 8, CC_SUCCESS},
      {"triple DES, 24-byte key", CC_DECRYPT, CC_ALGORITHM_3DES, kKey, 24, CC_SUCCESS},
      {"DES key of 7 bytes", CC_ENCRYPT, CC_ALGORITHM_DES, kKey, 7, CC_PARAM_ERROR},
      {"DES key of 9 bytes", CC_ENCRYPT, CC_ALGORITHM_DES, kKey, 9, CC_PARAM_ERROR},
      {"DES key of 24 bytes", CC_ENCRYPT, CC_ALGORITHM_DES, kKey, 24, CC_PARAM_ERROR},
      {"triple DES key of 16 bytes", CC_ENCRYPT, CC_ALGORITHM_3DES, kKey, 16, CC_PARAM_ERROR},
      {"missing key", CC_ENCRYPT, CC_ALGORITHM_DES, nullptr, 8, CC_PARAM_ERROR},
      {"algorithm 0", CC_ENCRYPT, 0, kKey, 8, CC_PARAM_ERROR},
      {"algorithm 3", CC_ENCRYPT, 3, kKey, 8, CC_PARAM_ERROR},
      {"algorithm 6", CC_ENCRYPT, 6, kKey, 8, CC_PARAM_ERROR},
      {"algorithm 0xFFFFFFFF", CC_ENCRYPT, 0xFFFFFFFFu, kKey, 8, CC_PARAM_ERROR},
      {"operation 2", 2, CC_ALGORITHM_DES, kKey, 8, CC_PARAM_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CC_CryptorRef ref = nullptr;
    EXPECT_EQ(CC_CryptorCreate(c.op, c.alg, 0, c.key, c.keyLength, nullptr, &ref), c.expected);
    // Rows that expect an error leave ref null, and releasing null is itself an error, so the
    // release is tied to a context having been made.
    if (ref) {
      EXPECT_EQ(CC_CryptorRelease(ref), CC_SUCCESS);
    }
    unsigned char out[16];
    size_t n = 0;
    // Options are 0, so there is no padding, and the input is exactly one block with room to spare
    // in out. That leaves the setup arguments as the one possible cause of a failure.
    EXPECT_EQ(
        CC_Crypt(c.op, c.alg, 0, c.key, c.keyLength, nullptr, "12345678", 8, out, sizeof out, &n),
        c.expected);
  }
  // With nowhere to store the new context the call must fail even though the key and algorithm are
  // valid.
  EXPECT_EQ(CC_CryptorCreate(CC_ENCRYPT, CC_ALGORITHM_DES, 0, kKey, 8, nullptr, nullptr),
            CC_PARAM_ERROR);
}

TEST(Cryptor, NullArgumentsAreParameterErrors) {
  size_t n = 0;
  unsigned char out[16];
  EXPECT_EQ(CC_CryptorUpdate(nullptr, "x", 1, out, sizeof out, &n), CC_PARAM_ERROR);
  EXPECT_EQ(CC_CryptorFinal(nullptr, out, sizeof out, &n), CC_PARAM_ERROR);
  EXPECT_EQ(CCCryptorReset(nullptr, nullptr), CC_PARAM_ERROR);
  EXPECT_EQ(CC_CryptorRelease(nullptr), CC_PARAM_ERROR);
  // This call returns a size and not a status, so a null context can only show as 0.
  EXPECT_EQ(CC_CryptorGetOutputLength(nullptr, 100, true), 0u);

  CC_CryptorRef c = nullptr;
  ASSERT_EQ(
      CC_CryptorCreate(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, nullptr, &c),
      CC_SUCCESS);
  EXPECT_EQ(CC_CryptorUpdate(c, "12345678", 8, out, sizeof out, nullptr), CC_PARAM_ERROR);
  EXPECT_EQ(CC_CryptorUpdate(c, nullptr, 8, out, sizeof out, &n), CC_PARAM_ERROR);
  // Eight bytes complete a block when encrypting, so there is output to write and the null pointer
  // matters. The stated size of 8 rules out a too-small buffer as the reason for the error.
  EXPECT_EQ(CC_CryptorUpdate(c, "12345678", 8, nullptr, 8, &n), CC_PARAM_ERROR);
  EXPECT_EQ(CC_CryptorFinal(c, nullptr, 8, &n), CC_PARAM_ERROR);
  EXPECT_EQ(CC_CryptorFinal(c, out, sizeof out, nullptr), CC_PARAM_ERROR);
  // A null input of length 0 is an empty update.
  EXPECT_EQ(CC_CryptorUpdate(c, nullptr, 0, nullptr, 0, &n), CC_SUCCESS);
  // The same context still accepts this update after five refused calls, so a parameter error does
  // not make it unusable.
  EXPECT_EQ(n, 0u);
  CC_CryptorRelease(c);

  EXPECT_EQ(
      CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, 0, kKey, 8, nullptr, nullptr, 8, out, sizeof out, &n),
      CC_PARAM_ERROR);
  EXPECT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, 0, kKey, 8, nullptr, "12345678", 8, out,
                     sizeof out, nullptr),
            CC_PARAM_ERROR);
}

// Checks the output size CC_Crypt asks for. Padded encryption needs (length / 8 + 1) * 8 bytes: 7
// gives 8, 8 gives 16, 9 gives 16. Without padding the need equals the length. Padded decryption
// asks for the full ciphertext length, 16 for 16, although less remains once the padding is
// removed.
TEST(Cryptor, OneShotSizeRule) {
  struct Case {
    uint32_t op;
    uint32_t options;
    size_t length;
    // Smallest output size the call accepts, and the value it must report through its last
    // argument when given less.
    size_t needed;
  };
  const Case cases[] = {
      {CC_ENCRYPT, CC_OPTION_PKCS7_PADDING, 0, 8},   {CC_ENCRYPT, CC_OPTION_PKCS7_PADDING, 1, 8},
      {CC_ENCRYPT, CC_OPTION_PKCS7_PADDING, 7, 8},   {CC_ENCRYPT, CC_OPTION_PKCS7_PADDING, 8, 16},
      {CC_ENCRYPT, CC_OPTION_PKCS7_PADDING, 9, 16},  {CC_ENCRYPT, 0, 16, 16},
      {CC_DECRYPT, CC_OPTION_PKCS7_PADDING, 16, 16}, {CC_DECRYPT, 0, 0, 0},
  };
  std::vector<unsigned char> in(32, 'a'), out(64);
  for (const auto& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    // A starting value that matches no row, so the comparison with c.needed passes only if the
    // failing call wrote the size.
    size_t n = 12345;
    // With needed at 0 there is no shorter buffer to offer, and needed - 1 would wrap round to the
    // largest size_t.
    if (c.needed > 0) {
      EXPECT_EQ(CC_Crypt(c.op, CC_ALGORITHM_DES, c.options, kKey, 8, nullptr, in.data(), c.length,
                         out.data(), c.needed - 1, &n),
                CC_BUFFER_TOO_SMALL);
      EXPECT_EQ(n, c.needed);
    }
  }
  // The documented example: one byte into seven.
  size_t n = 0;
  EXPECT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING | CC_OPTION_ECB_MODE,
                     kKey, 8, nullptr, "x", 1, out.data(), 7, &n),
            CC_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 8u);
  // Eight bytes with padding give two blocks, none gives one block of padding.
  EXPECT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, nullptr,
                     in.data(), 8, out.data(), out.size(), &n),
            CC_SUCCESS);
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, nullptr,
                     nullptr, 0, out.data(), out.size(), &n),
            CC_SUCCESS);
  EXPECT_EQ(n, 8u);
}

// Without padding the input must be whole blocks in both directions: 9 bytes are a parameter
// error, 8 bytes give 8 bytes.
TEST(Cryptor, WithoutPaddingPartialBlocksAreRefused) {
  unsigned char out[32];
  size_t n = 0;
  for (uint32_t op : {CC_ENCRYPT, CC_DECRYPT}) {
    EXPECT_EQ(CC_Crypt(op, CC_ALGORITHM_DES, CC_OPTION_ECB_MODE, kKey, 8, nullptr, "123456789", 9,
                       out, sizeof out, &n),
              CC_PARAM_ERROR);
    EXPECT_EQ(CC_Crypt(op, CC_ALGORITHM_DES, CC_OPTION_ECB_MODE, kKey, 8, nullptr, "12345678", 8,
                       out, sizeof out, &n),
              CC_SUCCESS);
    EXPECT_EQ(n, 8u);
  }
  // Decrypting with padding needs exactly one block left for the final call.
  EXPECT_EQ(CC_Crypt(CC_DECRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, nullptr,
                     "123456789", 9, out, sizeof out, &n),
            CC_PARAM_ERROR);
  // Padded encryption yields at least one block even for empty text, so an empty ciphertext cannot
  // come from it and is refused.
  EXPECT_EQ(CC_Crypt(CC_DECRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, nullptr,
                     nullptr, 0, out, sizeof out, &n),
            CC_PARAM_ERROR);
}

// Ciphertext of one block whose plaintext is `last8` (ECB, no padding).
std::vector<unsigned char> encryptRaw(const std::vector<unsigned char>& plain) {
  // Without padding the ciphertext is as long as the plaintext. The plaintext must therefore be
  // whole blocks; the padding test passes 16 bytes, a prefix block and the block under test.
  std::vector<unsigned char> out(plain.size());
  size_t n = 0;
  // EXPECT and not ASSERT, because a fatal assertion returns from the function without a value and
  // does not compile in one that returns a vector.
  EXPECT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_ECB_MODE, kKey, 8, nullptr,
                     plain.data(), plain.size(), out.data(), out.size(), &n),
            CC_SUCCESS);
  return out;
}

// Builds the final plaintext block by hand and encrypts it without padding, so that decryption
// with padding meets endings a padded encryption would never produce. For "three of 3" the last
// byte claims 3, the last three bytes agree, and 8 + 5 = 13 bytes come back.
TEST(Cryptor, PaddingIsCheckedOnDecryption) {
  struct Case {
    const char* what;
    std::vector<unsigned char> lastBlock;
    CC_Status expected;
    // Bytes of the last block that remain after the padding is taken off; not looked at in rows
    // that expect an error.
    size_t kept;
  };
  const Case cases[] = {
      {"one byte of 1", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 1}, CC_SUCCESS, 7},
      {"full block of 8", {8, 8, 8, 8, 8, 8, 8, 8}, CC_SUCCESS, 0},
      {"three of 3", {'a', 'b', 'c', 'd', 'e', 3, 3, 3}, CC_SUCCESS, 5},
      {"last byte 9", {9, 9, 9, 9, 9, 9, 9, 9}, CC_DECODE_ERROR, 0},
      {"last byte 0xFF", {1, 2, 3, 4, 5, 6, 7, 0xFF}, CC_DECODE_ERROR, 0},
      {"three claimed, two present", {'a', 'b', 'c', 'd', 'e', 'f', 3, 3}, CC_DECODE_ERROR, 0},
      {"eight claimed, one differs", {7, 8, 8, 8, 8, 8, 8, 8}, CC_DECODE_ERROR, 0},
      // Taken as "no padding", as stored data may rely on.
      {"last byte 0", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}, CC_SUCCESS, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An ordinary block in front of the tested one shows that removing padding shortens the last
    // block alone, which is why the expected length is 8 + kept.
    std::vector<unsigned char> plain = {'p', 'r', 'e', 'f', 'i', 'x', '!', '!'};
    plain.insert(plain.end(), c.lastBlock.begin(), c.lastBlock.end());
    auto ct = encryptRaw(plain);
    unsigned char out[16];
    // Larger than out, so it cannot be a real result. Finding it unchanged after CC_DECODE_ERROR
    // shows that the call did not touch the length.
    size_t n = 999;
    EXPECT_EQ(CC_Crypt(CC_DECRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING | CC_OPTION_ECB_MODE,
                       kKey, 8, nullptr, ct.data(), ct.size(), out, sizeof out, &n),
              c.expected);
    if (c.expected == CC_SUCCESS) {
      // Has to stop the test on a mismatch, since the comparison below reads n bytes from both
      // buffers.
      ASSERT_EQ(n, 8 + c.kept);
      EXPECT_EQ(0, std::memcmp(out, plain.data(), n));
    } else {
      EXPECT_EQ(n, 999u);  // nothing reported as written
    }
  }
}

// A padded decryption cannot know whether a block is the last one, whose padding must be checked,
// until more input arrives or the final call is made. The pieces of 8, 8, 3 and 13 bytes therefore
// write 0, 8, 8 and 8 bytes, and the final call writes 0.
TEST(Cryptor, DecryptionHoldsBackTheLastBlock) {
  // Encrypt 24 bytes with padding (32 bytes out), then decrypt block by block.
  unsigned char plain[24], ct[32], out[64];
  // The values run from 0 to 161 without wrapping, so no two bytes are equal and a block lost,
  // repeated or out of place would fail the comparison.
  for (int i = 0; i < 24; ++i) plain[i] = static_cast<unsigned char>(i * 7);
  size_t n = 0;
  ASSERT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, kIv, plain, 24,
                     ct, sizeof ct, &n),
            CC_SUCCESS);
  // 24 bytes already fill three blocks, so the padding is a whole fourth block of eights.
  ASSERT_EQ(n, 32u);
  CC_CryptorRef c = nullptr;
  ASSERT_EQ(
      CC_CryptorCreate(CC_DECRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, kIv, &c),
      CC_SUCCESS);
  size_t total = 0, w = 0;
  // First block: held back entirely.
  ASSERT_EQ(CC_CryptorUpdate(c, ct, 8, out, sizeof out, &w), CC_SUCCESS);
  EXPECT_EQ(w, 0u);
  // Each further whole block releases the previous one.
  ASSERT_EQ(CC_CryptorUpdate(c, ct + 8, 8, out, sizeof out, &w), CC_SUCCESS);
  EXPECT_EQ(w, 8u);
  total += w;
  // Three bytes: still one whole block held back plus a partial one, so the
  // held-back block goes out.
  ASSERT_EQ(CC_CryptorUpdate(c, ct + 16, 3, out + total, sizeof out - total, &w), CC_SUCCESS);
  EXPECT_EQ(w, 8u);
  total += w;
  // The answer is an upper bound. Three bytes are waiting and 13 more make 16, two whole blocks,
  // but the update below writes only 8 because the second of them is held back.
  EXPECT_EQ(CC_CryptorGetOutputLength(c, 13, false), 16u);
  ASSERT_EQ(CC_CryptorUpdate(c, ct + 19, 13, out + total, sizeof out - total, &w), CC_SUCCESS);
  EXPECT_EQ(w, 8u);
  total += w;
  ASSERT_EQ(CC_CryptorFinal(c, out + total, sizeof out - total, &w), CC_SUCCESS);
  EXPECT_EQ(w, 0u);  // the last block was all padding
  total += w;
  EXPECT_EQ(total, 24u);
  EXPECT_EQ(0, std::memcmp(out, plain, 24));
  CC_CryptorRelease(c);
}

// A call refused for lack of room must leave the context as it was, so the caller can repeat it
// with the same input and a larger buffer. The 20 input bytes go in as 5 and 15; 16 come out of
// the updates, and the last 4 are padded to a block of 8.
TEST(Cryptor, ShortOutputConsumesNothing) {
  CC_CryptorRef c = nullptr;
  ASSERT_EQ(
      CC_CryptorCreate(CC_ENCRYPT, CC_ALGORITHM_3DES, CC_OPTION_PKCS7_PADDING, kKey, 24, kIv, &c),
      CC_SUCCESS);
  unsigned char in[20] = {}, out[32], ref[32];
  size_t w = 0;
  // A zero-sized output is accepted because five bytes do not complete a block and nothing has to
  // be written.
  ASSERT_EQ(CC_CryptorUpdate(c, in, 5, out, 0, &w), CC_SUCCESS);  // all held back
  // 5 waiting plus 15 new bytes make 20, so two blocks are due; 15 bytes of room are one short,
  // and w reports the 16 needed.
  EXPECT_EQ(CC_CryptorUpdate(c, in, 15, out, 15, &w), CC_BUFFER_TOO_SMALL);
  EXPECT_EQ(w, 16u);
  ASSERT_EQ(CC_CryptorUpdate(c, in, 15, out, 16, &w), CC_SUCCESS);
  ASSERT_EQ(w, 16u);
  // The final call follows the same rule: after the refusal the context can still be finished with
  // 8 bytes of room.
  EXPECT_EQ(CC_CryptorFinal(c, out + 16, 7, &w), CC_BUFFER_TOO_SMALL);
  ASSERT_EQ(CC_CryptorFinal(c, out + 16, 8, &w), CC_SUCCESS);
  CC_CryptorRelease(c);
  size_t n = 0;
  // The one-shot result for the same 20 bytes is the reference. Had a refused call advanced the
  // chain or kept its input, the streamed bytes would differ from it.
  ASSERT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_3DES, CC_OPTION_PKCS7_PADDING, kKey, 24, kIv, in, 20,
                     ref, sizeof ref, &n),
            CC_SUCCESS);
  ASSERT_EQ(n, 24u);
  EXPECT_EQ(0, std::memcmp(out, ref, 24));
}

TEST(Cryptor, OutputLengthAndReset) {
  CC_CryptorRef c = nullptr;
  ASSERT_EQ(
      CC_CryptorCreate(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, kIv, &c),
      CC_SUCCESS);
  // The last argument asks whether to count the final call. No input still gives a block of
  // padding, and 8 bytes give one block plus one of padding, 16.
  EXPECT_EQ(CC_CryptorGetOutputLength(c, 0, true), 8u);
  EXPECT_EQ(CC_CryptorGetOutputLength(c, 7, false), 0u);
  EXPECT_EQ(CC_CryptorGetOutputLength(c, 8, true), 16u);
  unsigned char first[16], second[16], tmp[16];
  size_t w = 0, f = 0;
  ASSERT_EQ(CC_CryptorUpdate(c, "abcde", 5, tmp, sizeof tmp, &w), CC_SUCCESS);
  // The 5 bytes already held count too: 5 + 3 = 8 completes one block, and the final call adds a
  // padding block to make 16.
  EXPECT_EQ(CC_CryptorGetOutputLength(c, 3, false), 8u);
  EXPECT_EQ(CC_CryptorGetOutputLength(c, 3, true), 16u);
  // Reset drops the held-back bytes and restarts the chain: the same message
  // gives the same ciphertext twice.
  ASSERT_EQ(CCCryptorReset(c, kIv), CC_SUCCESS);
  EXPECT_EQ(CC_CryptorGetOutputLength(c, 0, false), 0u);
  ASSERT_EQ(CC_CryptorUpdate(c, "12345678", 8, first, 16, &w), CC_SUCCESS);
  // An encrypting context holds back no whole block, unlike a decrypting one, so the update has
  // filled the first 8 bytes and the padding block goes after them.
  ASSERT_EQ(CC_CryptorFinal(c, first + 8, 8, &f), CC_SUCCESS);
  // The context is used again after its final call. Reset takes an IV but no key, so the key from
  // creation stays in force.
  ASSERT_EQ(CCCryptorReset(c, kIv), CC_SUCCESS);
  ASSERT_EQ(CC_CryptorUpdate(c, "12345678", 8, second, 16, &w), CC_SUCCESS);
  ASSERT_EQ(CC_CryptorFinal(c, second + 8, 8, &f), CC_SUCCESS);
  EXPECT_EQ(0, std::memcmp(first, second, 16));
  // A null IV means zeros.
  unsigned char zeros[8] = {}, a[16], b[16];
  ASSERT_EQ(CCCryptorReset(c, nullptr), CC_SUCCESS);
  ASSERT_EQ(CC_CryptorUpdate(c, "12345678", 8, a, 16, &w), CC_SUCCESS);
  ASSERT_EQ(CCCryptorReset(c, zeros), CC_SUCCESS);
  ASSERT_EQ(CC_CryptorUpdate(c, "12345678", 8, b, 16, &w), CC_SUCCESS);
  // The final call was skipped for these two messages, so just the first 8 bytes of a and b hold
  // ciphertext.
  EXPECT_EQ(0, std::memcmp(a, b, 8));
  // Guards against an IV that is ignored: the same plaintext block and key under two different IVs
  // must encrypt differently.
  EXPECT_NE(0, std::memcmp(a, first, 8));
  CC_CryptorRelease(c);
}

// The caller supplies the memory for the context, first finding its size through a refused call.
// The vector still owns that memory after release, which is what lets the test look inside it for
// leftovers.
TEST(Cryptor, ContextInCallerMemoryIsWipedOnRelease) {
  size_t needed = 0;
  CC_CryptorRef c = nullptr;
  unsigned char small[16];
  EXPECT_EQ(CC_CryptorCreateFromData(CC_ENCRYPT, CC_ALGORITHM_3DES, 0, kKey, 24, kIv, small,
                                     sizeof small, &c, &needed),
            CC_BUFFER_TOO_SMALL);
  EXPECT_GT(needed, sizeof small);
  EXPECT_EQ(c, nullptr);
  // Null memory of size 0 works as a size query: it fails as too small and reports the size
  // through needed.
  EXPECT_EQ(CC_CryptorCreateFromData(CC_ENCRYPT, CC_ALGORITHM_3DES, 0, kKey, 24, kIv, nullptr, 0,
                                     &c, &needed),
            CC_BUFFER_TOO_SMALL);

  // Deliberately misaligned memory, filled with a marker.
  std::vector<unsigned char> memory(needed + 1, 0x5A);
  // The vector has one byte more than needed, so starting at offset 1 still leaves exactly the
  // required size.
  ASSERT_EQ(CC_CryptorCreateFromData(CC_ENCRYPT, CC_ALGORITHM_3DES, 0, kKey, 24, kIv,
                                     memory.data() + 1, needed, &c, nullptr),
            CC_SUCCESS);
  unsigned char out[8];
  size_t w = 0;
  // Of the 11 bytes the first 8 are encrypted into out, and "ijk" stays in the context as an
  // incomplete block. No final call follows, so release has to clear it.
  ASSERT_EQ(CC_CryptorUpdate(c, "abcdefghijk", 11, out, sizeof out, &w), CC_SUCCESS);
  // The key schedule is somewhere in that memory now...
  osDes3Context schedule;
  // Expands the same key separately, giving a known byte pattern to search for without knowing the
  // layout of the context.
  osDes3Setkey(&schedule, kKey);
  auto contains = [&](const void* what, size_t n) {
    // Tries every byte offset, as the context may sit at an odd address; i + n <= size keeps the
    // comparison inside the vector.
    for (size_t i = 0; i + n <= memory.size(); ++i)
      if (std::memcmp(memory.data() + i, what, n) == 0) return true;
    return false;
  };
  // Must hold before release. Otherwise the search after it would succeed without showing that
  // anything was wiped.
  EXPECT_TRUE(contains(schedule.k[0].sk, sizeof schedule.k[0].sk));
  EXPECT_EQ(CC_CryptorRelease(c), CC_SUCCESS);
  // ...and gone after release, with the held-back plaintext and the chain.
  EXPECT_FALSE(contains(schedule.k[0].sk, sizeof schedule.k[0].sk));
  EXPECT_FALSE(contains("ijk", 3));
  EXPECT_FALSE(contains(kIv, sizeof kIv));
  EXPECT_EQ(memory[0], 0x5A);  // nothing written before the memory given
}

// Input and output are the same buffer. The 16 bytes read become 24 written, exactly the size of
// buf, so the padding block lands behind the input.
TEST(Cryptor, InPlaceOneShot) {
  unsigned char buf[24] = "in place, same buffer!", ref[24];
  size_t n = 0, m = 0;
  // The reference has to be made first, since the second call overwrites the plaintext in buf.
  ASSERT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, kIv, buf, 16,
                     ref, sizeof ref, &n),
            CC_SUCCESS);
  ASSERT_EQ(CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING, kKey, 8, kIv, buf, 16,
                     buf, sizeof buf, &m),
            CC_SUCCESS);
  ASSERT_EQ(n, m);
  EXPECT_EQ(0, std::memcmp(buf, ref, n));
}

}  // namespace
