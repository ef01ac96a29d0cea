// GIF frames as textures: one texture per composed frame, tagged with the
// GIF-frame texture type (12) so the texture cache purges them by type.
//
// The textures live in the engine's texture cache under "PATH#INDEX" keys, so
// two sprites playing the same file share them; the cache holds one
// reference, holders (sprite frames) retain their own.
// Threads: frame-loop thread (needs the GL context current).
#pragma once

#include <string>
#include <vector>

#include "engine/textures/Texture2D.h"
#include "src/sprite/GifDecoder.h"

namespace rpgcore {

constexpr int kTextureTypeGifFrame = engine::Texture2D::kTypeGifFrame;

// The cache key of frame `index` of the GIF at `gifPath`.
std::string gifFrameTextureKey(const std::string& gifPath, int index);

// Uploads every frame of a decoded GIF (or finds it cached) and tags it with
// type 12. False, with out emptied, when any upload fails.
bool addGifFrameTextures(const std::string& gifPath, const GifDecoder& decoder,
                         std::vector<engine::Texture2D*>& out);

// Decodes the file (through the file utilities, so packs apply) and uploads
// its frames. A file that fails to decode gives no textures at all, even
// when some frames were made before the failure.
bool loadGifFrameTextures(const std::string& gifPath, std::vector<engine::Texture2D*>& out);

}  // namespace rpgcore
