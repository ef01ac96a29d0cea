// Fuzz target: inflating a compressed frame body into the 40,960-byte area;
// a bad stream or one too large for the area is refused.
#include <cstdint>

#include "src/net/Frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* out = new uint8_t[rpgcore::kMaxBody];
  if (size > static_cast<size_t>(rpgcore::kMaxBody)) return 0;
  const int n = rpgcore::InflateBody(data, static_cast<int>(size), out, rpgcore::kMaxBody);
  if (n > rpgcore::kMaxBody) __builtin_trap();
  return 0;
}
