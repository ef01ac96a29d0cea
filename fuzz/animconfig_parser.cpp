// Fuzz target: the animation configuration parser on arbitrary bytes.
// Malformed, truncated or deeply nested XML must end in a status, never a
// crash, a hang or a read past the data.
#include <cstddef>
#include <cstdint>

#include "src/sprite/Sprite2DConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rpgcore::Sprite2DConfigDocument doc;
  rpgcore::parseSprite2DConfig(reinterpret_cast<const char*>(data), size, doc);
  if (doc.config) {
    size_t frames = 0;
    for (const auto& [name, anim] : doc.config->animations)
      frames += anim->frames.size() + name.size();
    volatile size_t sink = frames;
    (void)sink;
  }
  return 0;
}
