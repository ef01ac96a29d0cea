// DES core: the FIPS 46-3 tables, turned at compile time into the lookup
// tables the rounds run on.
//
// Bit numbering follows the standard: bit 1 is the most significant bit of a
// block, key, half or subkey. A block is held as a big-endian 64-bit word.
//
// Speed comes from three tables built from the standard ones:
// - SP: each S-box merged with the P permutation (8 x 64 words), so a round
//   is eight lookups and XORs;
// - the expansion E becomes two rotations of the right half, which line the
//   eight 6-bit groups up on byte boundaries (groups 1,3,5,7 and 2,4,6,8);
//   the round keys are stored in that same layout;
// - IP and its inverse are bit-matrix transposes, so each is one 256-entry
//   table applied to every input byte with a per-byte shift.
#include "src/pack/cipher/Des.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

using Table8x64 = std::array<std::array<uint32_t, 64>, 8>;

constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                             38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                             36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                             34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kS[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                   {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                   {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                   {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                  {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                   {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                   {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                   {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                  {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                   {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                   {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                   {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                  {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                   {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                   {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                   {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                  {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                   {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                   {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                   {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                  {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                   {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                   {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                   {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                  {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                   {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                   {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                   {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                  {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                   {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                   {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                   {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Every S-box row is a permutation of 0..15: catches a mistyped table entry.
constexpr bool sboxRowsArePermutations() {
  for (const auto& box : kS)
    for (const auto& row : box) {
      unsigned seen = 0;
      for (uint8_t v : row) seen |= 1u << v;
      if (seen != 0xffffu) return false;
    }
  return true;
}
static_assert(sboxRowsArePermutations());

// Applies a standard permutation table: output bit i+1 := input bit table[i].
template <size_t N>
constexpr uint64_t permute(uint64_t in, int inBits, const uint8_t (&table)[N]) {
  uint64_t out = 0;
  for (size_t i = 0; i < N; ++i) out = (out << 1) | ((in >> (inBits - table[i])) & 1);
  return out;
}

constexpr Table8x64 makeSP() {
  Table8x64 sp{};
  for (int box = 0; box < 8; ++box)
    for (int v = 0; v < 64; ++v) {
      int row = ((v >> 4) & 2) | (v & 1);
      int col = (v >> 1) & 15;
      uint64_t s = uint64_t(kS[box][row][col]) << (28 - 4 * box);
      sp[box][v] = uint32_t(permute(s, 32, kP));
    }
  return sp;
}

// IP sends bit b of input byte j to row colmap(b), column 7 - j: the table
// holds byte 7's contribution; byte j's is it shifted right by 7 - j.
constexpr std::array<uint64_t, 256> makeIP() {
  std::array<uint64_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = permute(uint64_t(v), 64, kIP);
  return t;
}

// The inverse sends bit 7 - a of input byte j to row a, column colmap(j):
// the table holds byte 4's contribution (column 0).
constexpr std::array<uint64_t, 256> makeFP() {
  std::array<uint64_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = permute(uint64_t(v) << 24, 64, kFP);
  return t;
}

constexpr Table8x64 kSP = makeSP();
constexpr std::array<uint64_t, 256> kIPT = makeIP();
constexpr std::array<uint64_t, 256> kFPT = makeFP();
constexpr int kFPShift[8] = {1, 3, 5, 7, 0, 2, 4, 6};

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline void store64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

inline uint64_t initialPermutation(uint64_t x) {
  uint64_t out = 0;
  for (int j = 0; j < 8; ++j) out |= kIPT[(x >> (56 - 8 * j)) & 0xff] >> (7 - j);
  return out;
}

inline uint64_t finalPermutation(uint64_t x) {
  uint64_t out = 0;
  for (int j = 0; j < 8; ++j) out |= kFPT[(x >> (56 - 8 * j)) & 0xff] >> kFPShift[j];
  return out;
}

// The cipher function f(R, K) for round key words k[0], k[1].
inline uint32_t feistel(uint32_t r, const uint32_t* k) {
  uint32_t y = std::rotr(r, 3) ^ k[0];
  uint32_t z = std::rotl(r, 1) ^ k[1];
  return kSP[0][(y >> 24) & 63] ^ kSP[2][(y >> 16) & 63] ^ kSP[4][(y >> 8) & 63] ^ kSP[6][y & 63] ^
         kSP[1][(z >> 24) & 63] ^ kSP[3][(z >> 16) & 63] ^ kSP[5][(z >> 8) & 63] ^ kSP[7][z & 63];
}

// Sixteen rounds on (l, r); afterwards r holds R16 and l holds L16.
template <bool Decrypt>
inline void rounds(uint32_t& l, uint32_t& r, const uint32_t* sk) {
  for (int i = 0; i < 16; i += 2) {
    int a = Decrypt ? 15 - i : i;
    int b = Decrypt ? 14 - i : i + 1;
    l ^= feistel(r, sk + 2 * a);
    r ^= feistel(l, sk + 2 * b);
  }
}

template <bool Decrypt>
inline uint64_t desBlock(const osDesContext& c, uint64_t x) {
  uint64_t t = initialPermutation(x);
  uint32_t l = uint32_t(t >> 32), r = uint32_t(t);
  rounds<Decrypt>(l, r, c.sk);
  return finalPermutation((uint64_t(r) << 32) | l);
}

// The inner FP/IP pairs of EDE cancel; only the half swap between stages stays.
template <bool Decrypt>
inline uint64_t des3Block(const osDes3Context& c, uint64_t x) {
  uint64_t t = initialPermutation(x);
  uint32_t l = uint32_t(t >> 32), r = uint32_t(t);
  rounds<Decrypt>(l, r, c.k[Decrypt ? 2 : 0].sk);
  rounds<!Decrypt>(r, l, c.k[1].sk);
  rounds<Decrypt>(l, r, c.k[Decrypt ? 0 : 2].sk);
  return finalPermutation((uint64_t(r) << 32) | l);
}

template <typename Ctx, uint64_t (*Block)(const Ctx&, uint64_t)>
void ecbBlocks(const Ctx& c, const uint8_t* in, uint8_t* out, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) store64(out + 8 * i, Block(c, load64(in + 8 * i)));
}

template <typename Ctx, uint64_t (*Encrypt)(const Ctx&, uint64_t)>
void cbcEncryptBlocks(const Ctx& c, uint8_t chain[8], const uint8_t* in, uint8_t* out,
                      size_t blocks) {
  uint64_t v = load64(chain);
  for (size_t i = 0; i < blocks; ++i) {
    v = Encrypt(c, v ^ load64(in + 8 * i));
    store64(out + 8 * i, v);
  }
  store64(chain, v);
}

template <typename Ctx, uint64_t (*Decrypt)(const Ctx&, uint64_t)>
void cbcDecryptBlocks(const Ctx& c, uint8_t chain[8], const uint8_t* in, uint8_t* out,
                      size_t blocks) {
  uint64_t v = load64(chain);
  for (size_t i = 0; i < blocks; ++i) {
    uint64_t ct = load64(in + 8 * i);
    store64(out + 8 * i, Decrypt(c, ct) ^ v);
    v = ct;
  }
  store64(chain, v);
}

// Packs a 48-bit round key into the two words feistel() XORs: groups
// 1,3,5,7 and 2,4,6,8 of six bits, one group per byte.
constexpr uint64_t packRoundKey(uint64_t k) {
  uint32_t odd = 0, even = 0;
  for (int g = 0; g < 8; ++g) {
    uint32_t bits = uint32_t(k >> (42 - 6 * g)) & 63;
    if (g % 2 == 0)
      odd |= bits << (24 - 8 * (g / 2));
    else
      even |= bits << (24 - 8 * (g / 2));
  }
  return (uint64_t(odd) << 32) | even;
}

// PC2 plus packing, as lookups: table [half * 4 + chunk][v] holds what the
// 7-bit chunk v of C (half 0) or D (half 1) contributes to the packed key.
using Pc2Table = std::array<std::array<uint64_t, 128>, 8>;

constexpr Pc2Table makePC2() {
  Pc2Table t{};
  for (int half = 0; half < 2; ++half)
    for (int chunk = 0; chunk < 4; ++chunk)
      for (int v = 0; v < 128; ++v) {
        uint64_t cd = uint64_t(v) << (21 - 7 * chunk) << (half == 0 ? 28 : 0);
        t[half * 4 + chunk][v] = packRoundKey(permute(cd, 56, kPC2));
      }
  return t;
}

constexpr Pc2Table kPC2T = makePC2();

inline uint32_t rotl28(uint32_t v, int n) { return ((v << n) | (v >> (28 - n))) & 0x0fffffff; }

void setKey(osDesContext& ctx, const uint8_t key[8]) {
  uint64_t cd = permute(load64(key), 64, kPC1);
  uint32_t c = uint32_t(cd >> 28) & 0x0fffffff, d = uint32_t(cd) & 0x0fffffff;
  for (int round = 0; round < 16; ++round) {
    c = rotl28(c, kShifts[round]);
    d = rotl28(d, kShifts[round]);
    uint64_t k = 0;
    for (int chunk = 0; chunk < 4; ++chunk) {
      int shift = 21 - 7 * chunk;
      k |= kPC2T[chunk][(c >> shift) & 127] | kPC2T[4 + chunk][(d >> shift) & 127];
    }
    ctx.sk[2 * round] = uint32_t(k >> 32);
    ctx.sk[2 * round + 1] = uint32_t(k);
  }
}

}  // namespace

extern "C" {

void osDesSetkey(osDesContext* ctx, const unsigned char key[8]) { setKey(*ctx, key); }

void osDesEncrypt(const osDesContext* ctx, const unsigned char in[8], unsigned char out[8]) {
  store64(out, desBlock<false>(*ctx, load64(in)));
}

void osDesDecrypt(const osDesContext* ctx, const unsigned char in[8], unsigned char out[8]) {
  store64(out, desBlock<true>(*ctx, load64(in)));
}

void osDes3Setkey(osDes3Context* ctx, const unsigned char key[24]) {
  for (int i = 0; i < 3; ++i) setKey(ctx->k[i], key + 8 * i);
}

void osDes3Encrypt(const osDes3Context* ctx, const unsigned char in[8], unsigned char out[8]) {
  store64(out, des3Block<false>(*ctx, load64(in)));
}

void osDes3Decrypt(const osDes3Context* ctx, const unsigned char in[8], unsigned char out[8]) {
  store64(out, des3Block<true>(*ctx, load64(in)));
}

}  // extern "C"

namespace rpgcore::cipher {

void desEcb(const osDesContext& ctx, bool decrypt, const uint8_t* in, uint8_t* out, size_t blocks) {
  if (decrypt)
    ecbBlocks<osDesContext, desBlock<true>>(ctx, in, out, blocks);
  else
    ecbBlocks<osDesContext, desBlock<false>>(ctx, in, out, blocks);
}

void desCbc(const osDesContext& ctx, bool decrypt, uint8_t chain[8], const uint8_t* in,
            uint8_t* out, size_t blocks) {
  if (decrypt)
    cbcDecryptBlocks<osDesContext, desBlock<true>>(ctx, chain, in, out, blocks);
  else
    cbcEncryptBlocks<osDesContext, desBlock<false>>(ctx, chain, in, out, blocks);
}

void des3Ecb(const osDes3Context& ctx, bool decrypt, const uint8_t* in, uint8_t* out,
             size_t blocks) {
  if (decrypt)
    ecbBlocks<osDes3Context, des3Block<true>>(ctx, in, out, blocks);
  else
    ecbBlocks<osDes3Context, des3Block<false>>(ctx, in, out, blocks);
}

void des3Cbc(const osDes3Context& ctx, bool decrypt, uint8_t chain[8], const uint8_t* in,
             uint8_t* out, size_t blocks) {
  if (decrypt)
    cbcDecryptBlocks<osDes3Context, des3Block<true>>(ctx, chain, in, out, blocks);
  else
    cbcEncryptBlocks<osDes3Context, des3Block<false>>(ctx, chain, in, out, blocks);
}

}  // namespace rpgcore::cipher
