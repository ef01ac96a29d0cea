// Cryptor over the DES cores: argument checks, the held-back block, padding.
#include "src/pack/cipher/Cryptor.h"

#include <string.h>  // explicit_bzero: a wipe the compiler may not drop

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "src/pack/cipher/Des.h"

namespace {

// Both algorithms work on 8-byte blocks, so the buffer, the chaining value and each length sum
// below share this constant.
constexpr size_t kBlock = 8;

// A context runs one algorithm for its whole life, so the two schedules can share storage. Only
// the member that setKey filled may be read.
union KeySchedule {
  osDesContext des;
  osDes3Context des3;
};

// What the cryptor needs of one algorithm.
struct Algorithm {
  // The lambdas below capture nothing, so they convert to these plain function pointers. Within
  // one entry, setKey, ecb and cbc must all use the same union member.
  size_t keyLength;  // the only accepted length
  void (*setKey)(KeySchedule& ks, const uint8_t* key);
  void (*ecb)(const KeySchedule& ks, bool decrypt, const uint8_t* in, uint8_t* out, size_t blocks);
  void (*cbc)(const KeySchedule& ks, bool decrypt, uint8_t chain[8], const uint8_t* in,
              uint8_t* out, size_t blocks);
};

constexpr Algorithm kDes = {
    8, [](KeySchedule& ks, const uint8_t* key) { osDesSetkey(&ks.des, key); },
    [](const KeySchedule& ks, bool d, const uint8_t* in, uint8_t* out, size_t n) {
      rpgcore::cipher::desEcb(ks.des, d, in, out, n);
    },
    [](const KeySchedule& ks, bool d, uint8_t chain[8], const uint8_t* in, uint8_t* out, size_t n) {
      rpgcore::cipher::desCbc(ks.des, d, chain, in, out, n);
    }};

constexpr Algorithm kDes3 = {
    24, [](KeySchedule& ks, const uint8_t* key) { osDes3Setkey(&ks.des3, key); },
    [](const KeySchedule& ks, bool d, const uint8_t* in, uint8_t* out, size_t n) {
      rpgcore::cipher::des3Ecb(ks.des3, d, in, out, n);
    },
    [](const KeySchedule& ks, bool d, uint8_t chain[8], const uint8_t* in, uint8_t* out, size_t n) {
      rpgcore::cipher::des3Cbc(ks.des3, d, chain, in, out, n);
    }};

// Indexed by algorithm number; 0 is not an algorithm.
constexpr std::array<const Algorithm*, 3> kAlgorithms = {nullptr, &kDes, &kDes3};
// Ties the table size to the highest algorithm number; adding an algorithm means extending both.
static_assert(kAlgorithms.size() == CC_ALGORITHM_3DES + 1);

const Algorithm* findAlgorithm(uint32_t alg) {
  return alg < kAlgorithms.size() ? kAlgorithms[alg] : nullptr;
}

// The table lookup must succeed before a->keyLength is read. The iv is not checked here because
// null is a valid choice.
CC_Status checkSetup(uint32_t op, uint32_t alg, const void* key, size_t keyLength,
                     CC_CryptorRef* cryptorOut) {
  const Algorithm* a = findAlgorithm(alg);
  if (!cryptorOut || !a || (op != CC_ENCRYPT && op != CC_DECRYPT) || !key ||
      keyLength != a->keyLength)
    return CC_PARAM_ERROR;
  return CC_SUCCESS;
}

}  // namespace

struct CC_Cryptor {
  const Algorithm* algorithm;
  bool decrypt;
  bool padding;
  bool cbc;
  bool allocated;
  // Stays below 8 between calls except when decrypting with padding, where a full block waits
  // until it is known whether it is the last one.
  size_t buffered;         // bytes held back in buffer (0..8)
  uint8_t buffer[kBlock];  // the held-back bytes
  // Carries the CBC state from one update to the next; in ECB mode it stays zero and unread.
  uint8_t chain[kBlock];   // CBC chaining value
  KeySchedule schedule;
};

namespace {

// Caller memory may start at any address, so the size includes the most that rounding up to the
// alignment can cost.
constexpr size_t kContextMemory = sizeof(CC_Cryptor) + alignof(CC_Cryptor) - 1;

// Expects arguments that checkSetup has accepted: the algorithm lookup is not tested for null
// again. Both ways of creating a context leave its members uninitialised, so every one is set
// here.
void setUp(CC_Cryptor& c, uint32_t op, uint32_t alg, uint32_t options, const void* key,
           const void* iv, bool allocated) {
  c.algorithm = findAlgorithm(alg);
  c.decrypt = op == CC_DECRYPT;
  c.padding = (options & CC_OPTION_PKCS7_PADDING) != 0;
  c.cbc = (options & CC_OPTION_ECB_MODE) == 0;
  c.allocated = allocated;
  c.buffered = 0;
  explicit_bzero(c.buffer, kBlock);
  if (c.cbc && iv)
    memcpy(c.chain, iv, kBlock);
  else
    explicit_bzero(c.chain, kBlock);
  c.algorithm->setKey(c.schedule, static_cast<const uint8_t*>(key));
}

void process(CC_Cryptor& c, const uint8_t* in, uint8_t* out, size_t blocks) {
  if (c.cbc)
    c.algorithm->cbc(c.schedule, c.decrypt, c.chain, in, out, blocks);
  else
    c.algorithm->ecb(c.schedule, c.decrypt, in, out, blocks);
}

// Whole blocks an update of inLength bytes writes out.
size_t updateBlocks(const CC_Cryptor& c, size_t inLength) {
  size_t total = c.buffered + inLength;
  size_t blocks = total / kBlock;
  // If the total ends on a block boundary, its last block could hold the padding, so it is left
  // for CC_CryptorFinal. With nothing buffered, 16 bytes give one block written and 8 bytes held;
  // 20 bytes give two blocks and 4 held.
  if (c.decrypt && c.padding && blocks > 0 && total % kBlock == 0) --blocks;
  return blocks;
}

}  // namespace

extern "C" {

CC_Status CC_CryptorCreateFromData(uint32_t op, uint32_t alg, uint32_t options, const void* key,
                                   size_t keyLength, const void* iv, void* memory,
                                   size_t memoryLength, CC_CryptorRef* cryptorOut,
                                   size_t* neededOut) {
  if (CC_Status st = checkSetup(op, alg, key, keyLength, cryptorOut)) return st;
  // The arguments are checked first, so asking for the size with null memory still needs a valid
  // key, operation and cryptorOut.
  if (!memory || memoryLength < kContextMemory) {
    if (neededOut) *neededOut = kContextMemory;
    return CC_BUFFER_TOO_SMALL;
  }
  uintptr_t p = reinterpret_cast<uintptr_t>(memory);
  // Rounds up to the next aligned address: with an alignment of 8, 0x1001 becomes 0x1008.
  p = (p + alignof(CC_Cryptor) - 1) & ~uintptr_t(alignof(CC_Cryptor) - 1);
  CC_Cryptor* c = new (reinterpret_cast<void*>(p)) CC_Cryptor;
  setUp(*c, op, alg, options, key, iv, false);
  *cryptorOut = c;
  if (neededOut) *neededOut = kContextMemory;
  return CC_SUCCESS;
}

CC_Status CC_CryptorCreate(uint32_t op, uint32_t alg, uint32_t options, const void* key,
                           size_t keyLength, const void* iv, CC_CryptorRef* cryptorOut) {
  if (CC_Status st = checkSetup(op, alg, key, keyLength, cryptorOut)) return st;
  // The nothrow form turns a failed allocation into a status instead of an exception leaving a C
  // function.
  CC_Cryptor* c = new (std::nothrow) CC_Cryptor;
  if (!c) return CC_MEMORY_FAILURE;
  setUp(*c, op, alg, options, key, iv, true);
  *cryptorOut = c;
  return CC_SUCCESS;
}

CC_Status CC_CryptorUpdate(CC_CryptorRef c, const void* inData, size_t inLength, void* outData,
                           size_t outCapacity, size_t* written) {
  // At most 8 bytes are held back, so this length limit keeps buffered + inLength from
  // overflowing.
  if (!c || !written || (!inData && inLength > 0) || inLength > SIZE_MAX - kBlock)
    return CC_PARAM_ERROR;
  const uint8_t* in = static_cast<const uint8_t*>(inData);
  uint8_t* out = static_cast<uint8_t*>(outData);
  size_t blocks = updateBlocks(*c, inLength);
  size_t needed = blocks * kBlock;
  if (outCapacity < needed) {
    *written = needed;
    return CC_BUFFER_TOO_SMALL;
  }
  if (needed > 0 && !out) return CC_PARAM_ERROR;

  size_t consumed = 0;
  // Held-back bytes come first in the message, so they are completed and processed before the
  // direct input. With 3 held, 5 input bytes are taken; with 8 held, none are, and the buffer goes
  // out as it is.
  if (blocks > 0 && c->buffered > 0) {
    consumed = kBlock - c->buffered;
    memcpy(c->buffer + c->buffered, in, consumed);
    process(*c, c->buffer, out, 1);
    c->buffered = 0;
    out += kBlock;
    --blocks;
  }
  if (blocks > 0) {
    process(*c, in + consumed, out, blocks);
    consumed += blocks * kBlock;
  }
  size_t rest = inLength - consumed;  // at most one block, by updateBlocks
  // When no block was processed, the new bytes join those already held: 3 held plus 4 new gives 7.
  // The test also keeps a null input of length 0 away from memcpy.
  if (rest > 0) memcpy(c->buffer + c->buffered, in + consumed, rest);
  c->buffered += rest;
  *written = needed;
  return CC_SUCCESS;
}

CC_Status CC_CryptorFinal(CC_CryptorRef c, void* outData, size_t outCapacity, size_t* written) {
  if (!c || !written) return CC_PARAM_ERROR;
  uint8_t* out = static_cast<uint8_t*>(outData);
  if (!c->padding) {
    // Without padding a partial block cannot be processed, so the message length must be a
    // multiple of 8.
    if (c->buffered != 0) return CC_PARAM_ERROR;
    *written = 0;
    return CC_SUCCESS;
  }
  if (!c->decrypt) {
    if (outCapacity < kBlock) {
      *written = kBlock;
      return CC_BUFFER_TOO_SMALL;
    }
    if (!out) return CC_PARAM_ERROR;
    // When encrypting, at most 7 bytes are held, so n is 1 to 8. With 5 held, three bytes of value
    // 3 are added; with none held, a whole block of eights is written, so that decryption always
    // finds padding to strip.
    uint8_t n = uint8_t(kBlock - c->buffered);
    memset(c->buffer + c->buffered, n, n);
    process(*c, c->buffer, out, 1);
    explicit_bzero(c->buffer, kBlock);
    // The chaining value is left at the last ciphertext block; CCCryptorReset is needed before a
    // new message that starts from an iv.
    c->buffered = 0;
    *written = kBlock;
    return CC_SUCCESS;
  }

  // Decrypting with padding: the held-back block carries the padding. Work on
  // copies so that a failure leaves the context as it was.
  if (c->buffered != kBlock) return CC_PARAM_ERROR;
  uint8_t plain[kBlock];
  uint8_t chain[kBlock];
  memcpy(chain, c->chain, kBlock);
  if (c->cbc)
    c->algorithm->cbc(c->schedule, true, chain, c->buffer, plain, 1);
  else
    c->algorithm->ecb(c->schedule, true, c->buffer, plain, 1);
  CC_Status st = CC_SUCCESS;
  // A last byte of 0 is taken as "no padding": stored data may rely on it.
  size_t n = plain[kBlock - 1];
  // A larger n would make kBlock - n wrap around. The loop then does not run and keep is not used,
  // since both depend on st. A block ending in 3, 3, 3 passes with n = 3 and keep = 5.
  if (n > kBlock) st = CC_DECODE_ERROR;
  for (size_t i = kBlock - n; st == CC_SUCCESS && i < kBlock; ++i)
    if (plain[i] != n) st = CC_DECODE_ERROR;
  size_t keep = kBlock - n;
  if (st == CC_SUCCESS && outCapacity < keep) {
    *written = keep;
    st = CC_BUFFER_TOO_SMALL;
  }
  if (st == CC_SUCCESS && keep > 0 && !out) st = CC_PARAM_ERROR;
  // The context changes only on success, so after CC_BUFFER_TOO_SMALL the caller can repeat the
  // call with more room.
  if (st == CC_SUCCESS) {
    memcpy(out, plain, keep);
    memcpy(c->chain, chain, kBlock);
    explicit_bzero(c->buffer, kBlock);
    c->buffered = 0;
    *written = keep;
  }
  explicit_bzero(plain, kBlock);
  return st;
}

// An upper bound when decrypting with padding: for 16 bytes on a fresh context it gives 16, while
// the update itself writes 8. A result of 0 can also mean a null context or too large a length.
size_t CC_CryptorGetOutputLength(CC_CryptorRef c, size_t inLength, bool final) {
  if (!c || inLength > SIZE_MAX - 2 * kBlock) return 0;
  size_t n = (inLength + c->buffered) / kBlock * kBlock;
  if (final && !c->decrypt && c->padding) n += kBlock;
  return n;
}

// The key schedule, direction and options stay, so another message under the same key needs no new
// key setup.
CC_Status CCCryptorReset(CC_CryptorRef c, const void* iv) {
  if (!c) return CC_PARAM_ERROR;
  if (c->cbc) {
    if (iv)
      memcpy(c->chain, iv, kBlock);
    else
      explicit_bzero(c->chain, kBlock);
  }
  explicit_bzero(c->buffer, kBlock);
  c->buffered = 0;
  return CC_SUCCESS;
}

CC_Status CC_CryptorRelease(CC_CryptorRef c) {
  if (!c) return CC_PARAM_ERROR;
  // Must be read before the wipe clears it. The memory is released without a destructor call, so
  // the members have to remain trivially destructible.
  bool allocated = c->allocated;
  explicit_bzero(c, sizeof *c);
  if (allocated) ::operator delete(c);
  return CC_SUCCESS;
}

CC_Status CC_Crypt(uint32_t op, uint32_t alg, uint32_t options, const void* key, size_t keyLength,
                   const void* iv, const void* in, size_t inLength, void* out, size_t outCapacity,
                   size_t* written) {
  if (!written || (!in && inLength > 0) || inLength > SIZE_MAX - 2 * kBlock) return CC_PARAM_ERROR;
  // Rounds up to whole blocks: 13 bytes need 16. Padding a partial block fits in that, but
  // encrypting 16 bytes with padding takes one more block, 24 in all.
  size_t needed = (inLength + kBlock - 1) / kBlock * kBlock;
  if (op == CC_ENCRYPT && (options & CC_OPTION_PKCS7_PADDING) && inLength % kBlock == 0)
    needed += kBlock;
  // Tested before the key and operation, so a short output is reported first even when those are
  // invalid too.
  if (outCapacity < needed) {
    *written = needed;
    return CC_BUFFER_TOO_SMALL;
  }

  // The context lives on the stack: no allocation, and it is wiped on every path.
  alignas(CC_Cryptor) unsigned char memory[kContextMemory];
  CC_CryptorRef c = nullptr;
  CC_Status st = CC_CryptorCreateFromData(op, alg, options, key, keyLength, iv, memory,
                                          sizeof memory, &c, nullptr);
  if (st != CC_SUCCESS) return st;
  uint8_t* o = static_cast<uint8_t*>(out);
  size_t updated = 0;
  if (inLength > 0) st = CC_CryptorUpdate(c, in, inLength, o, outCapacity, &updated);
  size_t finished = 0;
  // Final continues right after what the update wrote. Decrypting 16 padded bytes that hold 13,
  // the update writes 8 and Final the other 5.
  if (st == CC_SUCCESS)
    st = CC_CryptorFinal(c, o ? o + updated : nullptr, outCapacity - updated, &finished);
  CC_CryptorRelease(c);
  explicit_bzero(memory, sizeof memory);
  if (st == CC_SUCCESS) *written = updated + finished;
  return st;
}

}  // extern "C"
