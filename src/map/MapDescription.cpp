// Map description parsing and the derived tile sizes.
#include "src/map/MapDescription.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace rpgcore {
namespace {

// Turns the text of a map description into tiles with sizes in three stages: split it into tokens,
// read them in groups of four, then check the grid and derive each size from a neighbour. The
// result is built in a local object and moved to the caller's only at the end, so a failed parse
// leaves the caller's object empty. Neighbours are found by plain index arithmetic, which holds
// only because the tile count and the order are checked first.
bool isSeparator(uint8_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }

bool parseInt(const std::string& token, int& out) {
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(token.c_str(), &end, 10);
  // Pixel values stay far from the int limits so the size sums cannot wrap.
  if (token.empty() || *end != '\0' || errno == ERANGE || v < -(1LL << 20) || v > (1LL << 20))
    return false;
  out = static_cast<int>(v);
  return true;
}

// Reads s[at] and s[at + 1] unchecked; the caller makes sure both exist, here through the minimum
// name length of 8.
bool twoDigits(const std::string& s, size_t at, int& out) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

}  // namespace

std::string SMapFile::layerPrefix() const {
  return tiles.empty() ? std::string() : tiles.front().name.substr(0, 4);
}

bool parseMapDescription(const uint8_t* data, size_t size, SMapFile& out, std::string& error) {
  out = SMapFile{};
  if (size < 21) {
    error = "shorter than 21 bytes";
    return false;
  }
  std::vector<std::string> tokens;
  std::string token;
  for (size_t i = 0; i < size; ++i) {
    if (!isSeparator(data[i])) {
      if (token.size() >= 256) {
        error = "token too long at byte " + std::to_string(i);
        return false;
      }
      token.push_back(static_cast<char>(data[i]));
    } else if (!token.empty()) {
      tokens.push_back(std::move(token));
      // A moved-from string has an unspecified value, so it is cleared before the next token is
      // collected.
      token.clear();
    }
  }
  SMapFile file;
  if (tokens.size() < 2 || !parseInt(tokens[0], file.width) || !parseInt(tokens[1], file.height) ||
      file.width <= 0 || file.height <= 0) {
    error = "no positive map width and height";
    return false;
  }
  // One to three tokens left over after the last full group are ignored.
  for (size_t t = 2; t + 4 <= tokens.size(); t += 4) {
    SMapTile tile;
    if (!parseInt(tokens[t], tile.x) || !parseInt(tokens[t + 1], tile.y) ||
        !parseInt(tokens[t + 2], tile.z)) {
      error = "tile " + std::to_string(file.tiles.size()) + " has a bad number";
      return false;
    }
    tile.name = tokens[t + 3];
    size_t n = tile.name.size();
    // For "a_0203.png" n is 10, so the row is read at 2 ("02") and the column at 4 ("03").
    if (n < 8 || !twoDigits(tile.name, n - 8, tile.row) ||
        !twoDigits(tile.name, n - 6, tile.column) || tile.row > 39 || tile.column > 39) {
      error = "tile name '" + tile.name + "' has no row and column";
      return false;
    }
    file.tiles.push_back(std::move(tile));
  }
  if (file.tiles.empty()) {
    error = "lists no tiles";
    return false;
  }
  for (const SMapTile& tile : file.tiles) {
    file.rows = std::max(file.rows, tile.row + 1);
    file.columns = std::max(file.columns, tile.column + 1);
  }
  // A matching count does not rule out a duplicate paired with a gap; the order check in the next
  // loop does.
  if (static_cast<size_t>(file.rows) * file.columns != file.tiles.size()) {
    error = "tiles do not cover " + std::to_string(file.rows) + " rows by " +
            std::to_string(file.columns) + " columns";
    return false;
  }
  for (size_t i = 0; i < file.tiles.size(); ++i) {
    SMapTile& tile = file.tiles[i];
    if (static_cast<size_t>(tile.row * file.columns + tile.column) != i) {
      error = "tile '" + tile.name + "' is out of row-by-row order";
      return false;
    }
    // The first column starts at x = 0, so its centre is half its width. With centres at 128 and
    // 384 the widths are 256 and 2 * (384 - 128) - 256 = 256.
    if (tile.column == 0)
      tile.width = 2 * tile.x;
    else {
      const SMapTile& left = file.tiles[i - 1];
      tile.width = 2 * (tile.x - left.x) - left.width;
    }
    // y grows upwards and row 0 touches the top edge: a map 1000 high with a centre at 872 gives 2
    // * 128 = 256.
    if (tile.row == 0)
      tile.height = 2 * (file.height - tile.y);
    else {
      const SMapTile& up = file.tiles[i - file.columns];
      tile.height = 2 * (up.y - tile.y) - up.height;
    }
    file.index.emplace(tile.name, static_cast<int>(i));
  }
  out = std::move(file);
  return true;
}

}  // namespace rpgcore
