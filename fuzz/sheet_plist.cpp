// Fuzz target: sprite-sheet property lists on arbitrary text: the parser,
// then every string value through the number-tuple reader the frames use.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/Log.h"
#include "engine/textures/PropertyList.h"

namespace {

void walk(const engine::PlistValue& v, int depth) {
  if (depth > 64) return;
  float numbers[4];
  engine::parsePlistNumbers(v.text, numbers, 2);
  engine::parsePlistNumbers(v.text, numbers, 4);
  (void)v.asNumber();
  for (const auto& [key, child] : v.dict) walk(child, depth + 1);
  for (const auto& child : v.array) walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (engine::setLogSink([](engine::LogLevel, const std::string&) {}), true);
  (void)quiet;
  engine::PlistValue root;
  if (engine::parsePropertyList(std::string(reinterpret_cast<const char*>(data), size), root,
                                "fuzz.plist")) {
    walk(root, 0);
  }
  return 0;
}
