// What the sprite code needs from the engine, in one seam
// (engine/core/Seam.h): file lookups and reads (packs first, then disk) and
// sprite-sheet loads, asynchronous ones completing on the frame-loop thread.
// The defaults are the engine's file utilities and sprite-frame cache; tests
// set their own. Log lines go to the engine's base log (engine/core/Log.h).
#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Seam.h"

namespace rpgcore {

struct SpriteFiles {
  // Reads a whole game file by name into out. False when it cannot be read.
  bool (*readFile)(const std::string& path, std::vector<unsigned char>& out) = nullptr;
  // Full path of a game file name; "" when it is not found.
  std::string (*fullPath)(const std::string& name) = nullptr;
  // True when a game file of that name or path exists.
  bool (*fileExists)(const std::string& path) = nullptr;
  // Loads a sprite sheet and its texture now into the sprite-frame cache
  // (frame-loop thread, GL context current). True when its frames are there.
  bool (*loadSheet)(const std::string& sheetPath) = nullptr;
  // Loads a sprite sheet (its texture in the background) and calls done on
  // the frame-loop thread once its frames are in the cache (at once when the
  // sheet was loaded before).
  void (*loadSheetAsync)(const std::string& sheetPath, std::function<void(bool ok)> done) = nullptr;

  static SpriteFiles defaults();
  static constexpr auto kMembers =
      std::make_tuple(&SpriteFiles::readFile, &SpriteFiles::fullPath, &SpriteFiles::fileExists,
                      &SpriteFiles::loadSheet, &SpriteFiles::loadSheetAsync);
};

using SpriteSeam = engine::Seam<SpriteFiles>;

// The calls of the seam in force.
inline bool spriteReadFile(const std::string& path, std::vector<unsigned char>& out) {
  return SpriteSeam::get().readFile(path, out);
}
inline std::string spriteFullPath(const std::string& name) {
  return SpriteSeam::get().fullPath(name);
}
inline bool spriteFileExists(const std::string& path) { return SpriteSeam::get().fileExists(path); }
inline bool spriteLoadSheet(const std::string& sheetPath) {
  return SpriteSeam::get().loadSheet(sheetPath);
}
inline void spriteLoadSheetAsync(const std::string& sheetPath, std::function<void(bool ok)> done) {
  SpriteSeam::get().loadSheetAsync(sheetPath, std::move(done));
}

}  // namespace rpgcore
