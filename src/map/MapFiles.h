// How the map reads its files, in one seam (engine/core/Seam.h): the
// defaults go through the engine's file utilities (search paths first, then
// packs or disk); tests and tools set their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/Seam.h"

namespace rpgcore {

struct MapFileHooks {
  // True when a map file path resolves.
  bool (*exists)(const std::string& path) = nullptr;
  // Reads the whole file into `out`. False (and `out` empty) when it is
  // missing, unreadable or larger than kMaxMapFileBytes; `error` says which.
  bool (*read)(const std::string& path, std::vector<uint8_t>& out, std::string& error) = nullptr;

  static MapFileHooks defaults();
  static constexpr auto kMembers = std::make_tuple(&MapFileHooks::exists, &MapFileHooks::read);
};

using MapFileSeam = engine::Seam<MapFileHooks>;

// Largest map file the map accepts (grids up to 8192 x 8192 cells); anything
// bigger is refused before it is read.
inline constexpr size_t kMaxMapFileBytes = size_t{64} << 20;

// The calls of the seam in force.
inline bool mapFileExists(const std::string& path) { return MapFileSeam::get().exists(path); }
inline bool readMapFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  return MapFileSeam::get().read(path, out, error);
}

}  // namespace rpgcore
