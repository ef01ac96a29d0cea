// What level designers ask of a loaded map: sizes, counts, problems, and the
// grids as a picture (the `rpgcore map` command is built on these).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/map/MyMap.h"

namespace rpgcore {

struct MapInfo {
  int mapWidth = 0, mapHeight = 0;  // pixels, from the description
  int tileRows = 0, tileColumns = 0;
  std::string layerPrefix;
  int blockWidth = 0, blockHeight = 0, blockedCells = 0;
  int maskWidth = 0, maskHeight = 0, maskedCells = 0;
  int jumpMarkers = 0, jumpIds = 0;
  int freeCells = 0, freeRegions = 0, largestRegion = 0;  // 8-way, no corner cutting
  std::vector<std::string> problems;
};

// Counts and consistency checks of a loaded map.
MapInfo inspectMap(const MyMap& map);

// What a picture shows besides the grids.
struct MapOverlay {
  std::vector<SIntPos> cells;      // a searched cell path
  std::vector<MapVec2> wayPoints;  // a route's way points (pixels)
  MapVec2 start{-1, -1};           // where the route starts (pixels)
};

// RGBA8 picture of the grids, `scale` pixels per cell, top row = highest y:
// free light, blocked dark, masked cells tinted, jump markers orange, the
// searched cells green and the way points red. Empty when no block grid is
// loaded or the picture would pass engine limits.
std::vector<uint8_t> renderMap(const MyMap& map, const MapOverlay& overlay, int scale, int& width,
                               int& height);

}  // namespace rpgcore
