// Map inspection and pictures.
#include "src/map/MapInspect.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace rpgcore {
namespace {

// Sizes and labels of the free regions, with the route finder's step rules.
std::vector<int> freeRegions(const MyMapBlock& g) {
  const int w = g.width(), h = g.height();
  // -1 marks a cell not reached yet; other values are the region's index in sizes.
  std::vector<int> label(static_cast<size_t>(w) * h, -1);
  std::vector<int> sizes;
  // An explicit stack keeps a large open region from using up the call stack, as recursion could.
  std::vector<SIntPos> stack;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A cell that already has a label was counted with an earlier region, so only an unlabelled
      // free cell starts a new one.
      if (g.isBlockUnsafe(x, y) || label[static_cast<size_t>(x) + static_cast<size_t>(y) * w] >= 0)
        continue;
      const int id = static_cast<int>(sizes.size());
      sizes.push_back(0);
      stack.push_back({x, y});
      label[static_cast<size_t>(x) + static_cast<size_t>(y) * w] = id;
      while (!stack.empty()) {
        SIntPos c = stack.back();
        stack.pop_back();
        ++sizes.back();
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = c.x + dx, ny = c.y + dy;
            // This is the sole guard before the label index below, so isBlock has to report cells
            // outside the grid as blocked.
            if ((!dx && !dy) || g.isBlock(nx, ny)) continue;
            // A diagonal step needs both side cells free: going from (2, 2) to (3, 3) needs (2, 3)
            // and (3, 2).
            if (dx && dy && (g.isBlock(c.x, ny) || g.isBlock(nx, c.y))) continue;
            int& l = label[static_cast<size_t>(nx) + static_cast<size_t>(ny) * w];
            if (l < 0) {
              // The label is set when the cell is pushed, not when it is popped, so a cell enters
              // the stack once and is counted once.
              l = id;
              stack.push_back({nx, ny});
            }
          }
        }
      }
    }
  }
  return sizes;
}

// Only values above zero count; cells are signed, so a negative value is not counted as occupied.
int countOccupied(const MyMapBlock& g) {
  return static_cast<int>(
      std::count_if(g.cells().begin(), g.cells().end(), [](int8_t c) { return c > 0; }));
}

}  // namespace

MapInfo inspectMap(const MyMap& map) {
  MapInfo info;
  const MyMapBlock& block = map.blockGrid();
  const MyMapBlock& mask = map.maskGrid();
  info.mapWidth = static_cast<int>(map.mapWidth());
  info.mapHeight = static_cast<int>(map.mapHeight());
  info.tileRows = map.terrain().rows;
  info.tileColumns = map.terrain().columns;
  info.layerPrefix = map.terrain().layerPrefix();
  info.blockWidth = block.width();
  info.blockHeight = block.height();
  info.blockedCells = countOccupied(block);
  info.maskWidth = mask.width();
  info.maskHeight = mask.height();
  info.maskedCells = countOccupied(mask);
  info.jumpMarkers = static_cast<int>(map.jumpLayer().size());
  // Several markers may share a jump id, so the set counts the distinct ones.
  std::set<int> ids;
  for (const auto& [cell, marker] : map.jumpLayer().markers()) ids.insert(marker->getJumpId());
  info.jumpIds = static_cast<int>(ids.size());

  if (!block.isLoaded()) info.problems.push_back("no block grid");
  if (!mask.isLoaded()) info.problems.push_back("no mask grid");
  if (info.mapWidth == 0) info.problems.push_back("no map description (size 0 x 0)");
  if (block.isLoaded() && mask.isLoaded() &&
      (block.width() != mask.width() || block.height() != mask.height())) {
    info.problems.push_back("mask grid " + std::to_string(mask.width()) + "x" +
                            std::to_string(mask.height()) + " differs from block grid " +
                            std::to_string(block.width()) + "x" + std::to_string(block.height()));
  }
  if (block.isLoaded() && info.mapWidth > 0) {
    const int u = map.blockUnit();
    // Rounds up so that a partly covered cell counts: 1000 pixels in units of 64 need (1000 + 63)
    // / 64 = 16 cells. A grid larger than needed is not reported.
    const int needW = (info.mapWidth + u - 1) / u, needH = (info.mapHeight + u - 1) / u;
    if (block.width() < needW || block.height() < needH) {
      info.problems.push_back("block grid " + std::to_string(block.width()) + "x" +
                              std::to_string(block.height()) + " covers less than the map (" +
                              std::to_string(needW) + "x" + std::to_string(needH) + " cells of " +
                              std::to_string(u) + " pixels)");
    }
  }
  int outside = 0, onBlocks = 0;
  for (const auto& [cell, marker] : map.jumpLayer().markers()) {
    // The range test comes first because the block lookup needs a cell inside the grid. It also
    // keeps a marker from being counted under both problems.
    if (!block.inRange(cell.x, cell.y))
      ++outside;
    else if (block.isBlockUnsafe(cell.x, cell.y))
      ++onBlocks;
  }
  if (outside)
    info.problems.push_back(std::to_string(outside) + " jump markers outside the block grid");
  if (onBlocks)
    info.problems.push_back(std::to_string(onBlocks) + " jump markers on blocked cells");
  if (block.isLoaded()) {
    std::vector<int> regions = freeRegions(block);
    info.freeRegions = static_cast<int>(regions.size());
    for (int s : regions) {
      // Each free cell belongs to exactly one region, so the sum of the sizes is the number of
      // free cells.
      info.freeCells += s;
      info.largestRegion = std::max(info.largestRegion, s);
    }
    // Regions of 900, 30 and 5 cells are reported as 2 regions with 935 - 900 = 35 cells.
    if (info.freeRegions > 1) {
      info.problems.push_back(std::to_string(info.freeRegions - 1) + " free regions (" +
                              std::to_string(info.freeCells - info.largestRegion) +
                              " cells) cannot be reached from the largest one");
    }
  }
  return info;
}

// Paints in layers, each over the one before: grid cells with their mask tint, jump markers,
// searched cells, then the route. Both output sizes stay 0 when nothing is drawn.
std::vector<uint8_t> renderMap(const MyMap& map, const MapOverlay& overlay, int scale, int& width,
                               int& height) {
  const MyMapBlock& block = map.blockGrid();
  const MyMapBlock& mask = map.maskGrid();
  width = height = 0;
  if (!block.isLoaded() || scale < 1) return {};
  // Widened to 64 bits before multiplying, so the limits below test the true size and not a
  // wrapped one.
  const uint64_t w = uint64_t(block.width()) * scale, h = uint64_t(block.height()) * scale;
  // Besides the limit for each side, the area may not pass 2^26 pixels, which is 256 MiB at four
  // bytes each.
  if (w > 16384 || h > 16384 || w * h > (uint64_t(1) << 26)) return {};
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  // Filling with 255 makes the picture opaque; the drawing code below writes only the three colour
  // bytes and leaves alpha alone.
  std::vector<uint8_t> px(static_cast<size_t>(w * h * 4), 255);
  auto fillCell = [&](int cx, int cy, uint8_t r, uint8_t g, uint8_t b, float alpha) {
    // Markers and overlay cells may lie outside the grid, and those are skipped.
    if (!block.inRange(cx, cy)) return;
    // Picture rows run down while cell y runs up: with 10 rows at scale 4, cell row 0 starts at
    // picture row 36.
    const int top = (block.height() - 1 - cy) * scale;
    for (int j = 0; j < scale; ++j) {
      for (int i = 0; i < scale; ++i) {
        uint8_t* p =
            &px[(static_cast<size_t>(top + j) * w + static_cast<size_t>(cx * scale + i)) * 4];
        p[0] = static_cast<uint8_t>(p[0] * (1 - alpha) + r * alpha);
        p[1] = static_cast<uint8_t>(p[1] * (1 - alpha) + g * alpha);
        p[2] = static_cast<uint8_t>(p[2] * (1 - alpha) + b * alpha);
      }
    }
  };
  for (int y = 0; y < block.height(); ++y) {
    for (int x = 0; x < block.width(); ++x) {
      if (block.isBlockUnsafe(x, y))
        fillCell(x, y, 40, 40, 48, 1.0f);
      else
        fillCell(x, y, 236, 236, 228, 1.0f);
      // The mask grid may differ in size from the block grid, so it needs its own range test. The
      // tint blends with the colour just painted: red on a free cell becomes 236 * 0.55 + 70 *
      // 0.45, about 161.
      if (mask.isLoaded() && mask.inRange(x, y) && mask.value(x, y) > 0)
        fillCell(x, y, 70, 110, 230, 0.45f);
    }
  }
  for (const auto& [cell, marker] : map.jumpLayer().markers())
    fillCell(cell.x, cell.y, 245, 150, 30, 0.9f);
  for (const SIntPos& c : overlay.cells) fillCell(c.x, c.y, 40, 190, 80, 0.6f);
  // Way points joined by straight lines, as a role walks them.
  const float u = static_cast<float>(map.blockUnit());
  auto plot = [&](float mx, float my) {
    // Converts map pixels to cells and then to picture pixels: 80 with a unit of 32 and a scale of
    // 4 is 2.5 cells, or column 10.
    const int x = static_cast<int>(mx / u * static_cast<float>(scale));
    const int y = static_cast<int>(static_cast<float>(h) - my / u * static_cast<float>(scale));
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &px[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 4];
    p[0] = 220, p[1] = 30, p[2] = 30;
  };
  MapVec2 from = overlay.start;
  for (const MapVec2& to : overlay.wayPoints) {
    // A negative x means there is no start point, as in a default overlay, so the line then begins
    // at the first way point.
    if (from.x >= 0) {
      const float len = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
      // Uses about one step per picture pixel along the longer axis: 320 map pixels with a unit of
      // 32 and a scale of 4 take 40 steps. The minimum of 1 avoids dividing by zero when two
      // points coincide.
      const int steps = std::max(1, static_cast<int>(len / u * static_cast<float>(scale)));
      for (int s = 0; s <= steps; ++s) {
        const float t = static_cast<float>(s) / static_cast<float>(steps);
        plot(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      }
    }
    from = to;
  }
  for (const MapVec2& p : overlay.wayPoints) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx)
        plot(p.x + dx * u / static_cast<float>(scale), p.y + dy * u / static_cast<float>(scale));
    }
  }
  return px;
}

}  // namespace rpgcore
