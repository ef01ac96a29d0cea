// Map fixtures from ASCII art: tests draw a grid and get cells, file bytes
// or a loaded map.
//
//   '#' occupied   '.' free   'S' start   'G' goal   digits: that many occupants
// The first text line is the top row (highest y), as the map is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/map/MyMap.h"

namespace maptest {

struct Ascii {
  rpgcore::GridData grid;
  rpgcore::SIntPos start{-1, -1}, goal{-1, -1};
};

inline Ascii parseAscii(const std::vector<std::string>& rows) {
  Ascii a;
  a.grid.height = static_cast<int>(rows.size());
  a.grid.width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  a.grid.cells.assign(static_cast<size_t>(a.grid.width) * a.grid.height, 0);
  for (int r = 0; r < a.grid.height; ++r) {
    const int y = a.grid.height - 1 - r;
    for (int x = 0; x < a.grid.width && x < static_cast<int>(rows[r].size()); ++x) {
      char c = rows[r][x];
      int8_t v = 0;
      if (c == '#')
        v = 1;
      else if (c >= '1' && c <= '9')
        v = static_cast<int8_t>(c - '0');
      else if (c == 'S')
        a.start = {x, y};
      else if (c == 'G')
        a.goal = {x, y};
      a.grid.cells[static_cast<size_t>(x) + static_cast<size_t>(y) * a.grid.width] = v;
    }
  }
  return a;
}

// The grid as a ".mbk"/".mmk" file.
inline std::vector<uint8_t> gridFileBytes(const rpgcore::GridData& g) {
  std::vector<uint8_t> b{static_cast<uint8_t>(g.width & 0xFF), static_cast<uint8_t>(g.width >> 8),
                         static_cast<uint8_t>(g.height & 0xFF),
                         static_cast<uint8_t>(g.height >> 8)};
  for (int8_t c : g.cells) b.push_back(static_cast<uint8_t>(c));
  return b;
}

inline std::vector<uint8_t> gridFileBytes(const std::vector<std::string>& rows) {
  return gridFileBytes(parseAscii(rows).grid);
}

// Puts the drawn grid in as the map's block grid (unit 20).
inline Ascii loadBlocks(rpgcore::MyMap& map, const std::vector<std::string>& rows) {
  Ascii a = parseAscii(rows);
  map.blockGrid().assign(a.grid, 20, 20);
  return a;
}

inline rpgcore::MapVec2 centre(rpgcore::SIntPos c) { return rpgcore::gridToPixel(c, 20); }

}  // namespace maptest
