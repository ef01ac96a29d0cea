// Fuzz target: zero-packing. unpack over arbitrary bytes; what unpacks packs
// and unpacks again to the same bytes, and any input packs and unpacks back
// to itself (zero-padded to whole words).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/net/sproto/Pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string out, error;
  if (sproto::unpack(in, &out, &error)) {
    if (out.size() % 8 != 0) std::abort();
    std::string again;
    if (!sproto::unpack(sproto::pack(out), &again, &error) || again != out) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  std::string back;
  if (!sproto::unpack(sproto::pack(in), &back, &error)) std::abort();
  if (back.size() != (size + 7) / 8 * 8 || back.compare(0, size, in) != 0) std::abort();
  if (back.find_first_not_of('\0', size) != std::string::npos) std::abort();
  return 0;
}
