// String helpers over the cryptor: DES of short texts carried as upper-case
// hexadecimal, as the system-services module and the host use them.
//
// All keep no state and may run on any thread. Failures leave `out` as it
// was (DesEncrypt, DesDecrypt, Hex2Byte) or empty it (the Str* helpers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rpgcore {

// out := two upper-case hexadecimal digits per byte ("%02X").
void Byte2Hex(const unsigned char* bytes, size_t length, std::string& out);

// bytes := one byte per pair of hexadecimal digits (either case), first digit
// high. The text must have an even, non-zero length of hex digits only;
// otherwise nothing is written and the result is false.
bool Hex2Byte(std::string_view text, std::string& bytes);

// DES, PKCS#7 padding, ECB; out := upper-case hex of the ciphertext. The key
// must be exactly 8 bytes (else CC_PARAM_ERROR). The IV has no effect in ECB.
// Returns a CC_Status.
int32_t DesEncrypt(std::string_view plain, std::string& out, std::string_view key,
                   std::string_view iv);

// Reverse of DesEncrypt on the raw ciphertext bytes; out := the plaintext
// (binary, may hold NUL). Returns a CC_Status (CC_DECODE_ERROR on bad padding).
int32_t DesDecrypt(const unsigned char* bytes, size_t length, std::string& out,
                   std::string_view key, std::string_view iv);

// DesEncrypt with an empty IV; out is empty on failure.
int32_t StrDesEncrypt(std::string_view key, std::string_view plain, std::string& out);

// Hex text to bytes, then DesDecrypt; out is empty on failure.
int32_t StrDesDecrypt(std::string_view key, std::string_view hex, std::string& out);

// The host's URL encoding and decoding of text (CipherHooks, CipherHost.h);
// without a host, the form coding below.
std::string StrURLEncode(std::string_view text);
std::string StrURLDecode(std::string_view text);

// Form coding as the host does it: UTF-8 bytes, letters, digits and ".-*_"
// kept, space as '+', every other byte as %XX (decoding the reverse).
std::string FormURLEncode(std::string_view text);
std::string FormURLDecode(std::string_view text);

}  // namespace rpgcore
