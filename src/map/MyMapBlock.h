// A walkability grid of the map: the block grid (decides walkability), the
// mask grid (roles drawn half-transparent) and the building footprints.
//
// Grid file (".mbk", ".mmk", ".obk", ".omk"), little-endian:
//   u16 width, u16 height, then width * height signed bytes, row-major from row 0;
//   bytes after the cells are ignored (shipped maps may be padded).
// A cell above 0 is occupied; the value counts overlapping occupants.
// Memory: the cell array is owned here and sized once per load. The grid is
// an engine node of the map that draws nothing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/Node.h"
#include "src/map/MapTypes.h"

namespace rpgcore {

// Cells of one parsed grid file.
struct GridData {
  int width = 0;
  int height = 0;
  std::vector<int8_t> cells;  // width * height, index x + y * width
};

// Parses a grid file. False with `error` set for a short, oversized or
// zero-sized file; `out` is left empty then. Bytes past the width x height
// cells are ignored. Sizes are checked before the cell array is allocated.
bool parseGridFile(const uint8_t* data, size_t size, GridData& out, std::string& error);

class MyMapBlock : public engine::Node {
 public:
  // Loads a grid file through the map file reader. On failure logs a map
  // error line and leaves the grid empty.
  bool load(const std::string& path, int unitX, int unitY);
  // Same from bytes in memory; `name` only labels the log line.
  bool loadFromBuffer(const uint8_t* data, size_t size, int unitX, int unitY,
                      const std::string& name);
  // Takes parsed cells (tests and tools build grids this way).
  void assign(GridData grid, int unitX, int unitY);
  void clear();

  bool isLoaded() const { return width_ > 0 && height_ > 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  int unitX() const { return unitX_; }
  int unitY() const { return unitY_; }
  const std::vector<int8_t>& cells() const { return cells_; }

  bool inRange(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Cell value; 0 for a cell outside the grid.
  int value(int x, int y) const { return inRange(x, y) ? cells_[index(x, y)] : 0; }
  // True outside the grid; else the cell is occupied.
  bool isBlock(int x, int y) const { return !inRange(x, y) || cells_[index(x, y)] > 0; }
  // WARNING: no range check; the caller has checked (x, y).
  bool isBlockUnsafe(int x, int y) const { return cells_[index(x, y)] > 0; }

  // One more occupant, saturating at 127 so a full count never wraps into
  // "free". A negative (free) cell counts up towards 0 and stays free there.
  void add(int x, int y);
  // One occupant less, never below 0 (a negative cell stays as it is).
  void remove(int x, int y);

  // Pixel position to cell by truncation; false when the cell is outside.
  bool realPos2GridPos(MapVec2 p, SIntPos& out) const;

  // (2n)^2 for n occupied cells among the 8 neighbours (outside counts occupied).
  float getBlockWeight(int x, int y) const;

  // Occupancy of the 3 x 3 cells around an in-range (x, y) as 9 bits, cells
  // outside the grid set: bit (dx + 1) + 3 * (dy + 1) for the cell (x + dx, y + dy).
  // WARNING: no range check; the caller has checked (x, y).
  uint32_t windowUnsafe(int x, int y) const {
    const size_t px = static_cast<size_t>(x);                             // padded column of x - 1
    const uint64_t* row = &bits_[static_cast<size_t>(y) * wordsPerRow_];  // padded row of y - 1
    if constexpr (std::endian::native == std::endian::little) {
      // One unaligned 8-byte load per row holds all 3 bits, whatever word
      // boundary they straddle; it stays inside the row, whose last word is
      // spare.
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row) + (px >> 3);
      const size_t rowBytes = wordsPerRow_ * sizeof(uint64_t);
      const unsigned shift = static_cast<unsigned>(px & 7);
      auto take = [shift](const unsigned char* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<uint32_t>(v >> shift) & 7;
      };
      return take(bytes) | take(bytes + rowBytes) << 3 | take(bytes + 2 * rowBytes) << 6;
    } else {
      return take3(row, px) | take3(row + wordsPerRow_, px) << 3 |
             take3(row + 2 * wordsPerRow_, px) << 6;
    }
  }

  // Adds (or removes) one occupant on every map cell under a non-zero byte of
  // the footprint placed with its top-left cell at (x, y), inside the grid.
  void applyFootprint(const GridData& footprint, int x, int y, bool add);

 private:
  static uint32_t take3(const uint64_t* row, size_t px) {
    const size_t w = px >> 6, b = px & 63;
    uint64_t v = row[w] >> b;
    if (b > 61) v |= row[w + 1] << (64 - b);
    return static_cast<uint32_t>(v & 7);
  }
  void rebuildBits();
  void setBit(int x, int y, bool occupied);

  size_t index(int x, int y) const {
    return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width_);
  }

  std::vector<int8_t> cells_;
  int width_ = 0;
  int height_ = 0;
  int unitX_ = 20;
  int unitY_ = 20;
  // Occupancy bits, one row per grid row plus a set border row and column
  // on each side (outside counts as occupied); kept in step with cells_ by
  // every edit. Cell (x, y) is bit x + 1 of padded row y + 1.
  std::vector<uint64_t> bits_;
  size_t wordsPerRow_ = 0;
};

}  // namespace rpgcore
