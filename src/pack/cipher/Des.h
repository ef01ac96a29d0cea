// DES and three-key triple DES (EDE) block primitives, after FIPS 46-3.
//
// Blocks and keys are 8-byte arrays in the standard byte order (first byte
// holds bits 1-8). Key parity bits are ignored. The functions keep no state
// beyond the caller's schedule and may run on any thread; a schedule may be
// shared by readers once set up.
//
// WARNING: a schedule is key material; wipe it (explicit_bzero) when done.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One DES key schedule: 16 round keys, two words each, in encryption order.
typedef struct osDesContext {
  uint32_t sk[32];
} osDesContext;

// Three DES schedules for EDE: key 1 (bytes 0-7), key 2 (8-15), key 3 (16-23).
typedef struct osDes3Context {
  osDesContext k[3];
} osDes3Context;

// Builds the schedule of an 8-byte key.
void osDesSetkey(osDesContext* ctx, const unsigned char key[8]);
// Encrypts or decrypts one 8-byte block; in and out may be the same array.
void osDesEncrypt(const osDesContext* ctx, const unsigned char in[8], unsigned char out[8]);
void osDesDecrypt(const osDesContext* ctx, const unsigned char in[8], unsigned char out[8]);

// Builds the three schedules of a 24-byte key.
void osDes3Setkey(osDes3Context* ctx, const unsigned char key[24]);
// Encrypt: E(k1), D(k2), E(k3). Decrypt: D(k3), E(k2), D(k1).
void osDes3Encrypt(const osDes3Context* ctx, const unsigned char in[8], unsigned char out[8]);
void osDes3Decrypt(const osDes3Context* ctx, const unsigned char in[8], unsigned char out[8]);

}  // extern "C"

namespace rpgcore::cipher {

// Bulk forms used by the cryptor: `blocks` whole blocks from in to out
// (in == out allowed, other overlaps not). The CBC forms read the chaining
// value from chain and leave the last ciphertext block there.
void desEcb(const osDesContext& ctx, bool decrypt, const uint8_t* in, uint8_t* out, size_t blocks);
void desCbc(const osDesContext& ctx, bool decrypt, uint8_t chain[8], const uint8_t* in,
            uint8_t* out, size_t blocks);
void des3Ecb(const osDes3Context& ctx, bool decrypt, const uint8_t* in, uint8_t* out,
             size_t blocks);
void des3Cbc(const osDes3Context& ctx, bool decrypt, uint8_t chain[8], const uint8_t* in,
             uint8_t* out, size_t blocks);

}  // namespace rpgcore::cipher
