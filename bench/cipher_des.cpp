// DES and triple DES throughput on 1 MiB, ECB and CBC: the cryptor beside
// OpenSSL's DES (legacy provider, EVP) in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <vector>

#include "src/pack/cipher/Cryptor.h"

namespace {

constexpr size_t kSize = 1 << 20;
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
  static bool loaded = OSSL_PROVIDER_load(nullptr, "legacy") && OSSL_PROVIDER_load(nullptr, "default");
  if (!loaded) {
    state.SkipWithError("OpenSSL legacy provider not available");
    return;
  }
  bool des = state.range(0) == CC_ALGORITHM_DES, ecb = state.range(1) != 0;
  const EVP_CIPHER* cipher = des ? (ecb ? EVP_des_ecb() : EVP_des_cbc())
                                 : (ecb ? EVP_des_ede3_ecb() : EVP_des_ede3_cbc());
  auto in = input();
  std::vector<unsigned char> out(kSize + 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, cipher, nullptr, kKey, kIv, state.range(2) ? 0 : 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int n = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"alg", "ecb", "decrypt"});
  for (int alg : {1, 2})
    for (int ecb : {1, 0})
      for (int dec : {0, 1}) b->Args({alg, ecb, dec});
}

}  // namespace

BENCHMARK(Rpgcore)->Apply(modes);
BENCHMARK(OpenSSL)->Apply(modes);

BENCHMARK_MAIN();
