// Differential test: the cryptor against OpenSSL's DES and triple DES (its
// legacy provider) over random keys, IVs, lengths, modes, padding and ways
// of cutting the input into update calls.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/pack/cipher/Cryptor.h"

namespace {

using Bytes = std::vector<unsigned char>;

// OpenSSL 3 keeps DES in the legacy provider; load it once beside the default.
bool loadLegacy() {
  static bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                       OSSL_PROVIDER_load(nullptr, "default") != nullptr;
  return loaded;
}

const EVP_CIPHER* opensslCipher(uint32_t alg, bool ecb) {
  if (alg == CC_ALGORITHM_DES) return ecb ? EVP_des_ecb() : EVP_des_cbc();
  return ecb ? EVP_des_ede3_ecb() : EVP_des_ede3_cbc();
}

bool opensslCrypt(bool encrypt, uint32_t alg, bool ecb, bool padding, const Bytes& key,
                  const Bytes& iv, const Bytes& in, Bytes& out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  out.assign(in.size() + 16, 0);
  int n = 0, f = 0;
  bool ok = EVP_CipherInit_ex(ctx, opensslCipher(alg, ecb), nullptr, key.data(),
                              iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n, &f) == 1;
  EVP_CIPHER_CTX_free(ctx);
  out.resize(ok ? size_t(n + f) : 0);
  return ok;
}

// Ours, streaming: the input in random pieces (empty ones included), each
// update given exactly the output room it asks for.
CC_Status oursStreaming(uint32_t op, uint32_t alg, uint32_t options, const Bytes& key,
                        const Bytes& iv, const Bytes& in, std::mt19937& rng, Bytes& out) {
  CC_CryptorRef c = nullptr;
  CC_Status st = CC_CryptorCreate(op, alg, options, key.data(), key.size(),
                                  iv.empty() ? nullptr : iv.data(), &c);
  if (st != CC_SUCCESS) return st;
  out.clear();
  size_t pos = 0;
  while (st == CC_SUCCESS && pos < in.size()) {
    size_t piece = std::uniform_int_distribution<size_t>(0, 20)(rng);
    if (piece > in.size() - pos) piece = in.size() - pos;
    size_t room = CC_CryptorGetOutputLength(c, piece, false);
    Bytes chunk(room + 1);
    size_t w = 0;
    st = CC_CryptorUpdate(c, in.data() + pos, piece, chunk.data(), room, &w);
    if (st == CC_SUCCESS) {
      EXPECT_LE(w, room);
      out.insert(out.end(), chunk.begin(), chunk.begin() + w);
    }
    pos += piece;
  }
  if (st == CC_SUCCESS) {
    Bytes last(16);
    size_t w = 0;
    st = CC_CryptorFinal(c, last.data(), last.size(), &w);
    if (st == CC_SUCCESS) out.insert(out.end(), last.begin(), last.begin() + w);
  }
  CC_CryptorRelease(c);
  return st;
}

TEST(CryptorVersusOpenSSL, RandomMessages) {
  ASSERT_TRUE(loadLegacy()) << "OpenSSL legacy provider not available";
  std::mt19937 rng(20261223);
  auto byte = [&] { return static_cast<unsigned char>(rng() & 0xff); };
  for (int round = 0; round < 3000; ++round) {
    uint32_t alg = (rng() & 1) ? CC_ALGORITHM_DES : CC_ALGORITHM_3DES;
    bool ecb = rng() & 1, padding = rng() & 1;
    uint32_t options = (ecb ? CC_OPTION_ECB_MODE : 0) | (padding ? CC_OPTION_PKCS7_PADDING : 0);
    Bytes key(alg == CC_ALGORITHM_DES ? 8 : 24), iv;
    for (auto& b : key) b = byte();
    if (!ecb && rng() % 4 != 0) {
      iv.resize(8);
      for (auto& b : iv) b = byte();
    }
    size_t length = std::uniform_int_distribution<size_t>(0, rng() % 8 == 0 ? 700 : 70)(rng);
    if (!padding) length -= length % 8;
    Bytes plain(length);
    for (auto& b : plain) b = byte();
    SCOPED_TRACE("round " + std::to_string(round) + " alg " + std::to_string(alg) +
                 (ecb ? " ECB" : " CBC") + (padding ? " padded" : "") + " length " +
                 std::to_string(length));

    // OpenSSL reads a missing CBC IV as zeros too, but say it explicitly.
    Bytes sslIv = iv.empty() && !ecb ? Bytes(8, 0) : iv;
    Bytes expected;
    ASSERT_TRUE(opensslCrypt(true, alg, ecb, padding, key, sslIv, plain, expected));

    Bytes streamed;
    ASSERT_EQ(oursStreaming(CC_ENCRYPT, alg, options, key, iv, plain, rng, streamed), CC_SUCCESS);
    ASSERT_EQ(streamed, expected);

    Bytes oneShot(expected.size());
    size_t n = 0;
    ASSERT_EQ(
        CC_Crypt(CC_ENCRYPT, alg, options, key.data(), key.size(), iv.empty() ? nullptr : iv.data(),
                 plain.data(), plain.size(), oneShot.data(), oneShot.size(), &n),
        CC_SUCCESS);
    oneShot.resize(n);
    ASSERT_EQ(oneShot, expected);

    Bytes back;
    ASSERT_EQ(oursStreaming(CC_DECRYPT, alg, options, key, iv, expected, rng, back), CC_SUCCESS);
    ASSERT_EQ(back, plain);
  }
}

// Random ciphertexts: whatever OpenSSL accepts we accept with the same
// plaintext, and what it refuses for bad padding we refuse too (except a
// last byte of 0, which ours takes as "no padding").
TEST(CryptorVersusOpenSSL, RandomCiphertextsWithPadding) {
  ASSERT_TRUE(loadLegacy());
  std::mt19937 rng(7);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    uint32_t alg = (rng() & 1) ? CC_ALGORITHM_DES : CC_ALGORITHM_3DES;
    bool ecb = rng() & 1;
    Bytes key(alg == CC_ALGORITHM_DES ? 8 : 24), iv(8), ct(8 * (1 + rng() % 4));
    for (auto& b : key) b = static_cast<unsigned char>(rng());
    for (auto& b : iv) b = static_cast<unsigned char>(rng());
    for (auto& b : ct) b = static_cast<unsigned char>(rng());
    // Make a valid padding likely: choose the last plaintext block.
    if (rng() & 1) {
      Bytes raw;
      ASSERT_TRUE(opensslCrypt(false, alg, ecb, false, key, iv, ct, raw));
      size_t n = 1 + rng() % 8;
      Bytes fixedPlain = raw;
      std::memset(fixedPlain.data() + fixedPlain.size() - n, int(n), n);
      ASSERT_TRUE(opensslCrypt(true, alg, ecb, false, key, iv, fixedPlain, ct));
    }
    Bytes expected, ours;
    bool sslOk = opensslCrypt(false, alg, ecb, true, key, iv, ct, expected);
    CC_Status st =
        oursStreaming(CC_DECRYPT, alg, (ecb ? CC_OPTION_ECB_MODE : 0) | CC_OPTION_PKCS7_PADDING,
                      key, iv, ct, rng, ours);
    if (sslOk) {
      ++accepted;
      ASSERT_EQ(st, CC_SUCCESS);
      ASSERT_EQ(ours, expected);
    } else {
      Bytes raw;
      ASSERT_TRUE(opensslCrypt(false, alg, ecb, false, key, iv, ct, raw));
      ASSERT_EQ(st, raw.back() == 0 ? CC_SUCCESS : CC_DECODE_ERROR);
    }
  }
  EXPECT_GT(accepted, 1000);
}

}  // namespace
