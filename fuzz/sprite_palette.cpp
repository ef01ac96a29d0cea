// Fuzz target: the palette file parser on arbitrary bytes, then the colour
// matrices of whatever it read. Malformed, truncated or deeply nested XML
// must end in a status, never a crash, a hang or a read past the data; every
// matrix kept is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/sprite/PaletteConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rpgcore::PaletteConfig config;
  if (rpgcore::parsePaletteConfig(reinterpret_cast<const char*>(data), size, config) !=
      rpgcore::PaletteParseStatus::Ok)
    return 0;
  for (const auto& region : config.regions)
    for (const auto& [id, m] : region) {
      engine::Mat4 out[3];
      rpgcore::paletteColorMatrices(m, config.regionMatrix(2, id), config.regionMatrix(3, id), out);
      for (const engine::Mat4& mat : out)
        for (float v : mat.m)
          if (!std::isfinite(v)) std::abort();
    }
  size_t names = 0;
  for (const auto& [name, texture] : config.sprites) names += name.size() + texture.size();
  volatile size_t sink = names;
  (void)sink;
  return 0;
}
