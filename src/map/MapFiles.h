// How the map reads its files: through the engine's file utilities (search
// paths first, then packs or disk), all in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rpgcore {

// Largest map file the map accepts (grids up to 8192 x 8192 cells); anything
// bigger is refused before it is read.
inline constexpr size_t kMaxMapFileBytes = size_t{64} << 20;

// True when a map file path resolves through the file utilities.
bool mapFileExists(const std::string& path);

// Reads the whole file into `out`. False (and `out` empty) when it is missing,
// unreadable or larger than kMaxMapFileBytes; `error` says which.
bool readMapFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

}  // namespace rpgcore
