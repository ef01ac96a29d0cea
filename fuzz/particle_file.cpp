// Fuzz target: particle descriptions on arbitrary text: the property-list
// parser, then the particle reader with its base64 and inflate of the
// embedded picture; what it keeps stays inside its bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "engine/particles/ParticleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (engine::setLogSink([](engine::LogLevel, const std::string&) {}), true);
  (void)quiet;
  engine::ParticleConfig config;
  std::string error;
  if (engine::parseParticleFile(std::string(reinterpret_cast<const char*>(data), size), config,
                                error)) {
    if (config.maxParticles < 1 || config.maxParticles > engine::ParticleConfig::kMaxParticles ||
        config.textureData.size() > engine::ParticleConfig::kMaxEmbeddedBytes ||
        !std::isfinite(config.life) || !std::isfinite(config.speed) ||
        !std::isfinite(config.emissionRate()))
      std::abort();
  }
  return 0;
}
