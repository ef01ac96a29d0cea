// Hex and DES string helpers, and the URL helpers routed to the host.
#include "src/pack/cipher/DesString.h"

#include <string.h>  // explicit_bzero

#include <vector>

#include "src/pack/cipher/CipherHost.h"
#include "src/pack/cipher/Cryptor.h"

namespace rpgcore {
namespace {

// Turns short texts into hexadecimal DES ciphertext and back, and codes text for URLs, either with
// the form coding here or through the functions in CipherSeam. Encryption runs CC_Crypt into a
// local buffer and then writes the digits with Byte2Hex; StrDesDecrypt goes the other way, and
// Hex2Byte must accept the whole text before the cipher runs. Results are built in locals, so a
// failing step leaves the caller's string alone until the Str forms clear it.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// -1 marks a character that is no hex digit, so callers test the sign before they combine two
// values. 'b' gives 98 - 97 + 10 = 11.
int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// The IV as the cryptor reads it: 8 bytes, zero-filled, or none when empty
// (a short IV must not make the cryptor read past its end).
const unsigned char* ivBytes(std::string_view iv, unsigned char (&block)[8]) {
  if (iv.empty()) return nullptr;
  memset(block, 0, sizeof block);
  // A 3-byte IV keeps the five zero bytes set above; a longer one is cut to 8. The returned
  // pointer is the caller's block, which must outlive the cipher call.
  memcpy(block, iv.data(), iv.size() < 8 ? iv.size() : 8);
  return block;
}

// Bytes from 0x80 up fail all these ranges, so a multi-byte UTF-8 character is escaped byte by
// byte, whatever the locale.
bool isFormSafe(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '.' || ch == '-' || ch == '*' || ch == '_';
}

std::string formEncode(std::string_view text) {
  std::string out;
  // An escaped byte takes three characters, so this is the worst case.
  out.reserve(text.size() * 3);
  // The unsigned type keeps ch >> 4 within 0 to 15 for high bytes: 0xE4 indexes 14 and 4 and gives
  // "%E4".
  for (unsigned char ch : text) {
    if (isFormSafe(ch)) {
      out += char(ch);
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHexDigits[ch >> 4];
      out += kHexDigits[ch & 15];
    }
  }
  return out;
}

// '+' is a space; a '%' not followed by two hex digits stays as it is.
std::string formDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '+') {
      out += ' ';
    } else if (ch == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, a '/'. The extra step of i then passes both digits.
      out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

void Byte2Hex(const unsigned char* bytes, size_t length, std::string& out) {
  std::string hex(2 * length, '\0');
  for (size_t i = 0; i < length; ++i) {
    hex[2 * i] = kHexDigits[bytes[i] >> 4];
    hex[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
  // Swapped in last, so bytes may point into out's own storage.
  out.swap(hex);
}

bool Hex2Byte(std::string_view text, std::string& bytes) {
  if (text.empty() || text.size() % 2 != 0) return false;
  std::string result(text.size() / 2, '\0');
  for (size_t i = 0; i < result.size(); ++i) {
    int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "4a" gives 4 * 16 + 10 = 74, the letter 'J'.
    result[i] = char(hi * 16 + lo);
  }
  bytes.swap(result);
  return true;
}

int32_t DesEncrypt(std::string_view plain, std::string& out, std::string_view key,
                   std::string_view iv) {
  if (key.size() != 8) return CC_PARAM_ERROR;
  // Room for the padded result: one more block than the whole blocks of the
  // text, so the empty text and exact multiples of 8 fit too.
  std::vector<unsigned char> buffer((plain.size() / 8 + 1) * 8);
  unsigned char ivBlock[8];
  size_t written = 0;
  CC_Status st =
      CC_Crypt(CC_ENCRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING | CC_OPTION_ECB_MODE,
               key.data(), key.size(), ivBytes(iv, ivBlock), plain.data(), plain.size(),
               buffer.data(), buffer.size(), &written);
  if (st == CC_SUCCESS) Byte2Hex(buffer.data(), written, out);
  return st;
}

int32_t DesDecrypt(const unsigned char* bytes, size_t length, std::string& out,
                   std::string_view key, std::string_view iv) {
  if (key.size() != 8 || (!bytes && length > 0)) return CC_PARAM_ERROR;
  // The extra byte keeps the buffer non-empty when length is 0.
  std::vector<unsigned char> buffer(length + 1);
  unsigned char ivBlock[8];
  size_t written = 0;
  CC_Status st = CC_Crypt(
      CC_DECRYPT, CC_ALGORITHM_DES, CC_OPTION_PKCS7_PADDING | CC_OPTION_ECB_MODE, key.data(),
      key.size(), ivBytes(iv, ivBlock), bytes, length, buffer.data(), buffer.size(), &written);
  if (st == CC_SUCCESS) out.assign(reinterpret_cast<const char*>(buffer.data()), written);
  // Runs on success and failure alike, after out has its copy, so the plaintext does not stay
  // behind in this buffer's freed memory.
  explicit_bzero(buffer.data(), buffer.size());
  return st;
}

int32_t StrDesEncrypt(std::string_view key, std::string_view plain, std::string& out) {
  int32_t st = DesEncrypt(plain, out, key, {});
  if (st != CC_SUCCESS) out.clear();
  return st;
}

int32_t StrDesDecrypt(std::string_view key, std::string_view hex, std::string& out) {
  std::string bytes;
  // This status stands when the text is not valid hex, and the cipher is then not called.
  int32_t st = CC_PARAM_ERROR;
  if (Hex2Byte(hex, bytes))
    st = DesDecrypt(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, key,
                    {});
  if (st != CC_SUCCESS) out.clear();
  return st;
}

std::string FormURLEncode(std::string_view text) { return formEncode(text); }
std::string FormURLDecode(std::string_view text) { return formDecode(text); }

std::string StrURLEncode(std::string_view text) {
  return CipherSeam::get().strURLEncode(std::string(text));
}

std::string StrURLDecode(std::string_view text) {
  return CipherSeam::get().strURLDecode(std::string(text));
}

}  // namespace rpgcore
