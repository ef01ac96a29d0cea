// GIF frame textures in the engine's texture cache.
#include "src/sprite/GifTextures.h"

#include "engine/core/Log.h"
#include "engine/textures/TextureCache.h"
#include "src/sprite/SpriteEngine.h"

namespace rpgcore {

// Turns the frames of a decoded GIF into cached textures. Keys join path and frame index, so frame
// 3 of a.gif is "a.gif#3". loadGifFrameTextures decodes the file, then addGifFrameTextures takes
// each frame's texture from the cache or uploads its pixels, filling out in frame order.
std::string gifFrameTextureKey(const std::string& gifPath, int index) {
  return gifPath + "#" + std::to_string(index);
}

bool addGifFrameTextures(const std::string& gifPath, const GifDecoder& decoder,
                         std::vector<engine::Texture2D*>& out) {
  out.clear();
  engine::TextureCache* cache = engine::TextureCache::getInstance();
  for (int i = 0; i < decoder.TotalFrames(); ++i) {
    const GifFrame* frame = decoder.getFrameByIndex(i);
    const std::string key = gifFrameTextureKey(gifPath, i);
    engine::Texture2D* texture = cache->getTextureForKey(key);
    if (!texture) {
      // Straight from the frame's pixels: no intermediate picture copy.
      auto* made = new engine::Texture2D();
      if (made->initWithData(frame->getData(), frame->getWidth(), frame->getHeight(), false))
        texture = cache->addUserTexture(made, key);
      // Gives up the creator's reference: the cache holds its own, and a texture that failed to
      // initialise has no other holder.
      made->release();
    }
    if (!texture) {
      engine::log("GifDecoder: %s: frame %d cannot become a texture", gifPath.c_str(), i);
      // Only the list is emptied; textures cached for earlier frames are not removed here.
      out.clear();
      return false;
    }
    texture->setTextureType(kTextureTypeGifFrame);
    out.push_back(texture);
  }
  return true;
}

bool loadGifFrameTextures(const std::string& gifPath, std::vector<engine::Texture2D*>& out) {
  out.clear();
  GifDecoder decoder;
  if (!decoder.initWithPath(gifPath)) return false;
  return addGifFrameTextures(gifPath, decoder, out);
}

}  // namespace rpgcore
