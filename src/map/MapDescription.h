// The map description file (".map"): map size in pixels and the tile layers.
//
// Text tokens separated by space, CR, LF or NUL (a token counts only when a
// separator follows it): width, height, then (x, y, z, name) per tile. The
// last eight characters of a name start with the row and the column as two
// two-digit numbers ("...0203.png" is row 2, column 3); tiles are listed row
// by row with every row and column (0..39) present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace rpgcore {

struct SMapTile {
  int x = 0, y = 0;  // tile centre in map pixels
  int z = 0;
  int width = 0, height = 0;  // derived from the neighbours
  std::string name;
  int row = 0, column = 0;
};

struct SMapFile {
  int width = 0, height = 0;  // map size in pixels
  int columns = 0, rows = 0;
  std::vector<SMapTile> tiles;                 // file order, index = row * columns + column
  std::unordered_map<std::string, int> index;  // name -> index in tiles

  // First four characters of the first tile name: the maps' layer prefix.
  std::string layerPrefix() const;
};

// Parses a description. False with `error` set for a file under 21 bytes,
// bad numbers, a bad tile name, or tiles out of row-by-row order (neighbours
// are found by index, so a gap would read past the list).
bool parseMapDescription(const uint8_t* data, size_t size, SMapFile& out, std::string& error);

}  // namespace rpgcore
