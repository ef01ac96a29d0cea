// Fuzzes decryption (one-shot and streamed in pieces) and the hex helpers.
//
// Input: one selector byte (algorithm, ECB, padding, piece size), the key
// (8 or 24 bytes), the IV (8 bytes), then the ciphertext. The same bytes
// are also read as hex text for Hex2Byte and StrDesDecrypt.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/pack/cipher/Cryptor.h"
#include "src/pack/cipher/DesString.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  if (rpgcore::Hex2Byte(text, bytes)) check(bytes.size() * 2 == size);
  std::string plain;
  rpgcore::StrDesDecrypt("fuzzkey1", text, plain);
  std::string hex;
  rpgcore::Byte2Hex(data, size, hex);
  check(hex.size() == 2 * size);
  if (size > 0) check(rpgcore::Hex2Byte(hex, bytes) && bytes == text);

  if (size < 1) return 0;
  uint8_t sel = data[0];
  uint32_t alg = (sel & 1) ? CC_ALGORITHM_3DES : CC_ALGORITHM_DES;
  uint32_t options =
      ((sel & 2) ? CC_OPTION_ECB_MODE : 0) | ((sel & 4) ? CC_OPTION_PKCS7_PADDING : 0);
  size_t piece = 1 + (sel >> 3);
  size_t keyLength = alg == CC_ALGORITHM_DES ? 8 : 24;
  if (size < 1 + keyLength + 8) return 0;
  const uint8_t* key = data + 1;
  const uint8_t* iv = key + keyLength;
  const uint8_t* ct = iv + 8;
  size_t ctLength = size - (1 + keyLength + 8);

  // One shot into exactly the room the size rule asks for.
  size_t needed = 0;
  std::vector<uint8_t> probe(1);
  CC_Status st = CC_Crypt(CC_DECRYPT, alg, options, key, keyLength, iv, ct, ctLength, probe.data(),
                          0, &needed);
  std::vector<uint8_t> oneShot(needed);
  size_t n = 0;
  if (st == CC_BUFFER_TOO_SMALL)
    st = CC_Crypt(CC_DECRYPT, alg, options, key, keyLength, iv, ct, ctLength, oneShot.data(),
                  oneShot.size(), &n);
  if (st == CC_SUCCESS) check(n <= oneShot.size());

  // Streamed in pieces: the same status and the same bytes.
  CC_CryptorRef c = nullptr;
  check(CC_CryptorCreate(CC_DECRYPT, alg, options, key, keyLength, iv, &c) == CC_SUCCESS);
  std::vector<uint8_t> streamed;
  CC_Status sst = CC_SUCCESS;
  for (size_t pos = 0; sst == CC_SUCCESS && pos < ctLength; pos += piece) {
    size_t len = ctLength - pos < piece ? ctLength - pos : piece;
    std::vector<uint8_t> out(CC_CryptorGetOutputLength(c, len, false));
    size_t w = 0;
    sst = CC_CryptorUpdate(c, ct + pos, len, out.data(), out.size(), &w);
    if (sst == CC_SUCCESS) streamed.insert(streamed.end(), out.begin(), out.begin() + w);
  }
  if (sst == CC_SUCCESS) {
    uint8_t last[8];
    size_t w = 0;
    sst = CC_CryptorFinal(c, last, sizeof last, &w);
    if (sst == CC_SUCCESS) streamed.insert(streamed.end(), last, last + w);
  }
  check(CC_CryptorRelease(c) == CC_SUCCESS);
  check(sst == st);
  if (st == CC_SUCCESS)
    check(streamed.size() == n && (n == 0 || std::memcmp(streamed.data(), oneShot.data(), n) == 0));

  // A plaintext that came back with real padding encrypts to the same ciphertext.
  bool zeroPad = (options & CC_OPTION_PKCS7_PADDING) && ctLength > 0 && n == ctLength;
  if (st == CC_SUCCESS && !zeroPad) {
    std::vector<uint8_t> again(ctLength + 8);
    size_t m = 0;
    check(CC_Crypt(CC_ENCRYPT, alg, options, key, keyLength, iv, oneShot.data(), n, again.data(),
                   again.size(), &m) == CC_SUCCESS);
    check(m == ctLength && (m == 0 || std::memcmp(again.data(), ct, m) == 0));
  }

  // The string form over the ciphertext as DES with the first 8 key bytes.
  std::string out = "untouched";
  int32_t dst = rpgcore::DesDecrypt(ct, ctLength, out,
                                    std::string(reinterpret_cast<const char*>(key), 8), "");
  if (dst != CC_SUCCESS) check(out == "untouched");
  return 0;
}
