// VolatileTextureMgr: uploading textures again after the GL context was lost.
//
// A phone's GL surface can be destroyed and re-created (the app went to the
// background, the driver reset): every texture name dies with it. Textures
// remember where their pixels came from: a file (read again through
// FileUtils) or, when keeping is on, a copy of the pixels they were made
// from (render targets, captures, GIF frames, pictures decoded in memory).
// The recovery screen uploads them a few per frame (recoverTextures) and
// draws its own first (recoverTexture). Each texture keeps its pixel format,
// filtering, wrap parameters and mipmaps.
//
// Threads: frame-loop thread only.
#pragma once

#include <cstddef>

namespace engine {

class Texture2D;

class VolatileTextureMgr {
 public:
  // Keep a copy of the pixels of textures made from data (off by default:
  // the desktop never loses its context, and copies double the memory).
  static void setKeepData(bool on);
  static bool isKeepingData();

  // Textures alive, and those lost that can be uploaded again.
  static size_t getTextureCount();
  static size_t getLostCount();

  // The context is gone: every texture's name is dead (nothing is deleted).
  static void contextLost();
  // Uploads one lost texture now; false when it was not lost or cannot be.
  static bool recoverTexture(Texture2D* texture);
  // Uploads up to count lost textures (all when count < 0); true when none
  // is left to upload. A texture whose source is gone stays empty, logged.
  static bool recoverTextures(int count);
  // All at once; returns how many were lost.
  static size_t reloadAllTextures();
};

}  // namespace engine
