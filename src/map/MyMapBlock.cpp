// Walkability grids: parsing, occupant counts and neighbourhood weight.
#include "src/map/MyMapBlock.h"

#include <array>
#include <cmath>

#include "src/map/MapFiles.h"
#include "src/map/MapLog.h"

namespace rpgcore {

bool parseGridFile(const uint8_t* data, size_t size, GridData& out, std::string& error) {
  out = GridData{};
  if (size < 4) {
    error = "shorter than its 4-byte header";
    return false;
  }
  const uint64_t w = data[0] | (uint64_t{data[1]} << 8);
  const uint64_t h = data[2] | (uint64_t{data[3]} << 8);
  if (w == 0 || h == 0) {
    error = "has no cells (" + std::to_string(w) + "x" + std::to_string(h) + ")";
    return false;
  }
  const uint64_t cells = w * h;  // at most 65535^2: fits 64 bits, not int
  if (cells > kMaxMapFileBytes) {
    error = "grid of " + std::to_string(w) + "x" + std::to_string(h) + " cells is too large";
    return false;
  }
  if (size - 4 < cells) {
    error = "holds " + std::to_string(size - 4) + " cell bytes, needs " + std::to_string(cells);
    return false;
  }
  // Bytes past the cells are ignored: shipped maps may be padded.
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.cells.resize(static_cast<size_t>(cells));
  for (size_t i = 0; i < out.cells.size(); ++i) out.cells[i] = static_cast<int8_t>(data[4 + i]);
  return true;
}

bool MyMapBlock::load(const std::string& path, int unitX, int unitY) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readMapFile(path, bytes, error)) {
    clear();
    mapLog(2, "grid file %s: %s", path.c_str(), error.c_str());
    return false;
  }
  return loadFromBuffer(bytes.data(), bytes.size(), unitX, unitY, path);
}

bool MyMapBlock::loadFromBuffer(const uint8_t* data, size_t size, int unitX, int unitY,
                                const std::string& name) {
  GridData grid;
  std::string error;
  if (!parseGridFile(data, size, grid, error)) {
    clear();
    mapLog(2, "grid file %s: %s", name.c_str(), error.c_str());
    return false;
  }
  assign(std::move(grid), unitX, unitY);
  return true;
}

void MyMapBlock::assign(GridData grid, int unitX, int unitY) {
  cells_ = std::move(grid.cells);
  width_ = grid.width;
  height_ = grid.height;
  unitX_ = unitX > 0 ? unitX : 20;
  unitY_ = unitY > 0 ? unitY : 20;
  // Cells keep their loaded values: a negative cell is free and counts up
  // through 0 as occupants are added (-1 + 1 is 0, still free).
  rebuildBits();
}

void MyMapBlock::rebuildBits() {
  // One spare word per row so a 3-bit read may always look one word ahead.
  wordsPerRow_ = (static_cast<size_t>(width_) + 2) / 64 + 2;
  bits_.assign(wordsPerRow_ * (static_cast<size_t>(height_) + 2), ~uint64_t{0});
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) setBit(x, y, cells_[index(x, y)] > 0);
  }
}

void MyMapBlock::setBit(int x, int y, bool occupied) {
  const size_t px = static_cast<size_t>(x) + 1;
  uint64_t& word = bits_[(static_cast<size_t>(y) + 1) * wordsPerRow_ + (px >> 6)];
  const uint64_t bit = uint64_t{1} << (px & 63);
  word = occupied ? (word | bit) : (word & ~bit);
}

void MyMapBlock::clear() {
  cells_.clear();
  cells_.shrink_to_fit();
  bits_.clear();
  bits_.shrink_to_fit();
  wordsPerRow_ = 0;
  width_ = height_ = 0;
}

void MyMapBlock::add(int x, int y) {
  if (!inRange(x, y)) return;
  int8_t& c = cells_[index(x, y)];
  if (c < INT8_MAX) ++c;
  if (c == 1) setBit(x, y, true);
}

void MyMapBlock::remove(int x, int y) {
  if (!inRange(x, y)) return;
  int8_t& c = cells_[index(x, y)];
  if (c > 0) --c;
  if (c == 0) setBit(x, y, false);
}

bool MyMapBlock::realPos2GridPos(MapVec2 p, SIntPos& out) const {
  if (!isLoaded()) return false;
  float fx = std::trunc(p.x / static_cast<float>(unitX_));
  float fy = std::trunc(p.y / static_cast<float>(unitY_));
  // Compare as floats first: a huge coordinate must not overflow the int.
  if (!(fx >= 0 && fy >= 0 && fx < static_cast<float>(width_) && fy < static_cast<float>(height_)))
    return false;
  out = {static_cast<int>(fx), static_cast<int>(fy)};
  return true;
}

float MyMapBlock::getBlockWeight(int x, int y) const {
  // (2n)^2 by the occupancy window: a table, as this runs for every cell a
  // route search reaches (and popcount is a library call on baseline x86-64).
  static constexpr std::array<float, 512> kWeight = [] {
    std::array<float, 512> t{};
    for (uint32_t w = 0; w < 512; ++w) {
      int n = 0;
      for (int b = 0; b < 9; ++b) n += (b != 4 && ((w >> b) & 1)) ? 1 : 0;
      t[w] = static_cast<float>(4 * n * n);
    }
    return t;
  }();
  int n = 0;
  if (inRange(x, y)) {
    return kWeight[windowUnsafe(x, y)];
  } else {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx || dy) && isBlock(x + dx, y + dy)) ++n;
      }
    }
  }
  float w = 2.0f * static_cast<float>(n);
  return w * w;
}

void MyMapBlock::applyFootprint(const GridData& footprint, int x, int y, bool add) {
  for (int j = 0; j < footprint.height; ++j) {
    for (int i = 0; i < footprint.width; ++i) {
      if (footprint.cells[static_cast<size_t>(i) + static_cast<size_t>(j) * footprint.width] == 0)
        continue;
      // 64-bit sums: a footprint placed near INT_MAX must not wrap.
      int64_t mx = int64_t{x} + i, my = int64_t{y} + j;
      if (mx < 0 || my < 0 || mx >= width_ || my >= height_) continue;
      if (add)
        this->add(static_cast<int>(mx), static_cast<int>(my));
      else
        remove(static_cast<int>(mx), static_cast<int>(my));
    }
  }
}

}  // namespace rpgcore
