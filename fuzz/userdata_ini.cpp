// Fuzz target: the user-data key settings ("Config/userdata.ini"). Any text
// must give two valid keys or a reason, and never crash.
#include <cstdint>
#include <string>
#include <string_view>

#include "src/pack/cipher/CipherHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  rpgcore::UserDataKeyConfig keys;
  std::string why;
  if (rpgcore::ParseUserDataKeys(text, keys, why)) {
    if (!rpgcore::IsValidUserDataKey(keys.first) || !rpgcore::IsValidUserDataKey(keys.second))
      __builtin_trap();
  } else if (why.empty()) {
    __builtin_trap();
  }
  return 0;
}
