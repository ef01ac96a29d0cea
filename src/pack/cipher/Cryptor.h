// Cryptor: streaming and one-shot DES / triple DES in ECB or CBC mode, with
// optional PKCS#7 padding. Plain C functions with unmangled names.
//
// Memory: CC_CryptorCreate allocates the context, CC_CryptorCreateFromData
// builds it in caller memory; CC_CryptorRelease zero-fills it in both cases
// and frees only what Create allocated. A context belongs to one caller at a
// time; the one-shot CC_Crypt keeps no state and may run on any thread.
//
// Output may be the input array itself only while nothing is held back (a
// fresh or reset context, or after updates of whole blocks); other overlaps
// are not allowed.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t CC_Status;

// Status codes.
constexpr CC_Status CC_SUCCESS = 0;
constexpr CC_Status CC_PARAM_ERROR = -4300;       // null argument, unknown operation or
                                                  // algorithm, bad key length
constexpr CC_Status CC_BUFFER_TOO_SMALL = -4301;  // output or context memory too small
constexpr CC_Status CC_MEMORY_FAILURE = -4302;    // allocation failed
constexpr CC_Status CC_DECODE_ERROR = -4304;      // bad padding on decryption
constexpr CC_Status CC_UNIMPLEMENTED = -4305;     // operation not implemented

// Operations, algorithms and option bits.
constexpr uint32_t CC_ENCRYPT = 0;
constexpr uint32_t CC_DECRYPT = 1;
constexpr uint32_t CC_ALGORITHM_DES = 1;   // 8-byte key
constexpr uint32_t CC_ALGORITHM_3DES = 2;  // 24-byte key, EDE with three keys
constexpr uint32_t CC_OPTION_PKCS7_PADDING = 1;
constexpr uint32_t CC_OPTION_ECB_MODE = 2;  // without it: CBC

typedef struct CC_Cryptor* CC_CryptorRef;

// Allocates and sets up a context. Without the ECB option the mode is CBC
// with the 8-byte iv (all zeros when iv is null).
CC_Status CC_CryptorCreate(uint32_t op, uint32_t alg, uint32_t options, const void* key,
                           size_t keyLength, const void* iv, CC_CryptorRef* cryptorOut);

// Sets up a context in caller memory. Too little memory gives
// CC_BUFFER_TOO_SMALL with the size required in *neededOut (when not null).
CC_Status CC_CryptorCreateFromData(uint32_t op, uint32_t alg, uint32_t options, const void* key,
                                   size_t keyLength, const void* iv, void* memory,
                                   size_t memoryLength, CC_CryptorRef* cryptorOut,
                                   size_t* neededOut);

// Processes every complete block of held-back bytes + input and holds the
// rest back; when decrypting with padding the last complete block is held
// back too. Too small an output gives CC_BUFFER_TOO_SMALL, the size required
// in *written, and consumes nothing.
CC_Status CC_CryptorUpdate(CC_CryptorRef cryptor, const void* in, size_t inLength, void* out,
                           size_t outCapacity, size_t* written);

// Ends the message: pads and writes the last block (encrypting with padding)
// or checks and strips the padding (decrypting with padding).
CC_Status CC_CryptorFinal(CC_CryptorRef cryptor, void* out, size_t outCapacity, size_t* written);

// 8 * floor((inLength + held back) / 8), plus 8 when final, encrypting and padding.
size_t CC_CryptorGetOutputLength(CC_CryptorRef cryptor, size_t inLength, bool final);

// Drops held-back bytes; in CBC mode restarts the chaining with iv (zeros when null).
CC_Status CCCryptorReset(CC_CryptorRef cryptor, const void* iv);

// Zero-fills the context and frees it when CC_CryptorCreate allocated it.
CC_Status CC_CryptorRelease(CC_CryptorRef cryptor);

// One shot: create, update, final, release. When outCapacity is below what
// the input may need, *written := that size and CC_BUFFER_TOO_SMALL.
CC_Status CC_Crypt(uint32_t op, uint32_t alg, uint32_t options, const void* key, size_t keyLength,
                   const void* iv, const void* in, size_t inLength, void* out, size_t outCapacity,
                   size_t* written);

}  // extern "C"
