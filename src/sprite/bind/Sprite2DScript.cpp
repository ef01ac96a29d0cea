// The animation-configuration preload for scripts.
#include "src/sprite/bind/Sprite2DScript.h"

#include "src/script/wrap/ValueCallback.h"
#include "src/sprite/Sprite2DCache.h"

namespace rpgcore {

// Forwards script calls to the shared Sprite2DCache instance, adapting the Python callback through
// wrap::valueCallback; neither function keeps state of its own.
void PreloadSpriteAnimConfigAsync(const std::string& name, PyObject* callback, int value) {
  Sprite2DCache::getInstance()->addSprite2DConfigAsync(name, wrap::valueCallback(callback), value);
}

void ClearAllSpriteAnimConfig() { Sprite2DCache::getInstance()->clear(); }

}  // namespace rpgcore
