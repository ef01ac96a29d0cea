/*
 * Turns the director's clean-up request bits into calls on the sprite-frame and texture caches,
 * and hooks the emptying of both into the director's reset.
 */
#include "engine/textures/CacheHooks.h"

#include "engine/base/Director.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"

namespace engine {

void runCacheCleanup(uint32_t request) {
  if (!request) return;
  // Frames first: they hold their textures, which only then become unused.
  if (request & kCleanupUnusedSpriteFrames)
    SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
  // A request of 0x5 purges frames above, then passes 0x4 to remove-by-type. With 0x2000 set, type
  // bits are ignored.
  if (request & kCleanupUnusedTextures)
    TextureCache::getInstance()->removeUnusedTextures();
  else
    TextureCache::getInstance()->removeTexturesByType(request & ~kCleanupUnusedSpriteFrames);
}

void installCacheHooks(Director* director) {
  if (!director) return;
  director->setCleanupHook(runCacheCleanup);
  director->addResetHook([] {
    SpriteFrameCache::getInstance()->reset();
    TextureCache::getInstance()->reset();
  });
}

}  // namespace engine
