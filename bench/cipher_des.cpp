// DES and triple DES throughput on 1 MiB, ECB and CBC: the cryptor beside
// OpenSSL's DES (legacy provider, EVP) in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <vector>

#include "src/pack/cipher/Cryptor.h"

namespace {

// A whole number of 8-byte DES blocks, so the bulk runs need no padding, and small enough for the
// int length EVP_CipherUpdate takes.
constexpr size_t kSize = 1 << 20;
// Single DES uses the first 8 bytes and triple DES all 24, so one array serves both algorithms.
const unsigned char kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01,
                                0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
const unsigned char kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

std::vector<unsigned char> input() {
  std::vector<unsigned char> v(kSize);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
  return v;
}

// args: algorithm, ECB (1) or CBC (0), decrypt (1) or encrypt (0)
void Rpgcore(benchmark::State& state) {
  uint32_t alg = uint32_t(state.range(0));
  uint32_t options = state.range(1) ? CC_OPTION_ECB_MODE : 0;
  uint32_t op = state.range(2) ? CC_DECRYPT : CC_ENCRYPT;
  auto in = input();
  std::vector<unsigned char> out(kSize);
  CC_CryptorRef c = nullptr;
  // Key set-up comes once, before the timed loop, so the bulk figure covers the update calls
  // alone.
  if (CC_CryptorCreate(op, alg, options, kKey, alg == CC_ALGORITHM_DES ? 8 : 24, kIv, &c) !=
      CC_SUCCESS) {
    state.SkipWithError("cryptor set-up failed");
    return;
  }
  for (auto _ : state) {
    size_t w = 0;
    CC_CryptorUpdate(c, in.data(), in.size(), out.data(), out.size(), &w);
    benchmark::DoNotOptimize(out.data());
  }
  CC_CryptorRelease(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void OpenSSL(benchmark::State& state) {
  // The static makes the load run once per process. Loading a provider by hand stops OpenSSL from
  // bringing in the default one by itself, so both are named.
  static bool loaded =
      OSSL_PROVIDER_load(nullptr, "legacy") && OSSL_PROVIDER_load(nullptr, "default");
  if (!loaded) {
    state.SkipWithError("OpenSSL legacy provider not available");
    return;
  }
  bool des = state.range(0) == CC_ALGORITHM_DES, ecb = state.range(1) != 0;
  const EVP_CIPHER* cipher =
      des ? (ecb ? EVP_des_ecb() : EVP_des_cbc()) : (ecb ? EVP_des_ede3_ecb() : EVP_des_ede3_cbc());
  auto in = input();
  // EVP_CipherUpdate may write up to one block more than it is given, hence the 8 spare bytes.
  std::vector<unsigned char> out(kSize + 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The last argument is 1 to encrypt and 0 to decrypt, the reverse of the benchmark's own decrypt
  // argument.
  EVP_CipherInit_ex(ctx, cipher, nullptr, kKey, kIv, state.range(2) ? 0 : 1);
  // With padding on, decryption would hold back the last block for a final call, and none is made
  // here.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int n = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// Gives 2 x 2 x 2 = 8 argument sets, applied alike to both sides so their rows pair up.
void modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"alg", "ecb", "decrypt"});
  for (int alg : {1, 2})
    for (int ecb : {1, 0})
      for (int dec : {0, 1}) b->Args({alg, ecb, dec});
}

// The game's common case: a short text under a fresh key each call (key
// set-up, padding and one-shot), DES ECB.
const char kShortText[] = "account=player-0001;token=4f2a9c";

void RpgcoreShortOneShot(benchmark::State& state) {
  // The 32-character text fills four blocks, so PKCS7 adds a whole fifth: 40 bytes of output,
  // which fits in 48.
  unsigned char out[48];
  for (auto _ : state) {
    size_t n = 0;
    CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING | CC_OPTION_ECB_MODE, kKey, 8,
             nullptr, kShortText, sizeof kShortText - 1, out, sizeof out, &n);
    benchmark::DoNotOptimize(out);
  }
}

void OpenSSLShortOneShot(benchmark::State& state) {
  static bool loaded =
      OSSL_PROVIDER_load(nullptr, "legacy") && OSSL_PROVIDER_load(nullptr, "default");
  if (!loaded) {
    state.SkipWithError("OpenSSL legacy provider not available");
    return;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char out[48];
  for (auto _ : state) {
    int n = 0, f = 0;
    // Setting the key on each pass repeats the key schedule, to match the one-shot call; only the
    // context is reused.
    EVP_EncryptInit_ex(ctx, EVP_des_ecb(), nullptr, kKey, nullptr);
    EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(kShortText),
                      int(sizeof kShortText - 1));
    // Writes the padding block after the n = 32 bytes already out.
    EVP_EncryptFinal_ex(ctx, out + n, &f);
    benchmark::DoNotOptimize(out);
  }
  EVP_CIPHER_CTX_free(ctx);
}

}  // namespace

BENCHMARK(Rpgcore)->Apply(modes);
BENCHMARK(OpenSSL)->Apply(modes);
BENCHMARK(RpgcoreShortOneShot);
BENCHMARK(OpenSSLShortOneShot);

BENCHMARK_MAIN();
