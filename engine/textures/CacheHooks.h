// Ties the texture and sprite-frame caches to the director's frame and reset.
#pragma once

#include <cstdint>

namespace engine {

class Director;

// Bits of the director's end-of-frame clean-up request.
constexpr uint32_t kCleanupUnusedSpriteFrames = 0x1;
constexpr uint32_t kCleanupUnusedTextures = 0x2000;

// One end-of-frame clean-up: bit 0x1 removes unused sprite frames; then bit
// 0x2000 removes every unused texture, otherwise the request goes to
// remove-by-type (each set bit 1 << type purges unused textures of that type).
// Bit 0x1 is the sprite-frame purge's alone and is not passed on: it is also
// the type bit of untagged textures (type 0), so passing it would make every
// frame purge drop every unused untagged texture as well. Untagged textures
// go only with 0x2000.
void runCacheCleanup(uint32_t request);

// Installs runCacheCleanup as the director's clean-up hook and a reset hook
// that empties the sprite-frame cache, then the texture cache (pending
// asynchronous loads included). Call once per director.
void installCacheHooks(Director* director);

}  // namespace engine
