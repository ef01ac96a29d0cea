// File access of the picture, texture and sheet code, in one seam
// (engine/core/Seam.h): the defaults go through the engine's file utilities
// (search paths, then packs or disk); tests and tools set their own. Log
// lines go to the engine's base log (engine/core/Log.h).
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Seam.h"

namespace engine {

struct ImageFiles {
  // Whole-file read of a picture or sheet by name.
  bool (*readFile)(const std::string& path, std::vector<unsigned char>& out) = nullptr;
  // The full path a name resolves to (the name itself when not found).
  std::string (*fullPath)(const std::string& path) = nullptr;

  static ImageFiles defaults();
  static constexpr auto kMembers = std::make_tuple(&ImageFiles::readFile, &ImageFiles::fullPath);
};

using ImageSeam = Seam<ImageFiles>;

inline bool readImageFile(const std::string& path, std::vector<unsigned char>& out) {
  return ImageSeam::get().readFile(path, out);
}
inline std::string fullImagePath(const std::string& path) {
  return ImageSeam::get().fullPath(path);
}

}  // namespace engine
