// The cell search behind route finding: a best-first (A*) search on the block
// grid that prefers cells away from obstacles.
//
// Costs: g is the path length in cells (1 straight, sqrt(2) diagonal), h the
// straight-line distance to the goal, W the wall penalty (own weight of the
// cell, MyMapBlock::getBlockWeight, plus half the parent's W). The open list
// pops the smallest F + W = g + h + W; ties go to the item pushed first, so
// routes are the same on every standard library.
//
// Two searches, run in this order by find():
// - The directed search, the map's own: at each expansion only the
//   neighbours of the preference table for the direction K towards the goal
//   are tried (e0; e1, else e2; e3, else e4; e5: a goal straight along an
//   axis gets axis steps only), open items are never updated, and a closed
//   item reached at a lower F gets a replacement record that is not opened
//   again (and, being never expanded, parents nothing). Its routes are the
//   map's routes wherever it reaches the goal.
// - The complete search, only when the directed one runs out of open items
//   without reaching the goal (its restricted neighbours can miss a
//   reachable goal): every legal step is tried, in the table's order first,
//   and a cell reached again more cheaply (lower g) takes the cheaper
//   parent, open or closed. It finds the goal whenever it is reachable
//   inside the bounds; when it does not, the goal is unreachable.
// Steps never enter a blocked cell and never cut a blocked corner.
//
// Memory: the workspace keeps its slot grid and item pool (shared by both
// searches) between calls and only grows them; each call costs nothing proportional to the bounds
// area (only its border, which is marked and cleared again).
// NOTE: one workspace serves one thread (the map's main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "src/map/MapTypes.h"
#include "src/map/MyMapBlock.h"

namespace rpgcore {

// Search rectangle in cells: [left, right) x [top, bottom).
struct RouteBounds {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

constexpr uint32_t kNoSeq = 0xffffffffu;  // an item not pushed yet

// One search node. F = g + h is formed when the item is pushed; the own
// weight comes from the count of occupied neighbours kept with it.
struct AStarItem {
  int32_t x = 0, y = 0;
  float g = 0;  // path length from the start in cells
  float h = 0;  // straight-line distance to the goal in cells
  float W = 0;  // accumulated obstacle weight
  int32_t parent = -1;
  uint32_t seq = kNoSeq;  // push number of its newest open-list entry
  uint8_t state = 0;      // 1 open, 2 closed
  uint8_t occupied = 0;   // occupied neighbours, for its own weight
};

class AStarSearch {
 public:
  struct OpenEntry {
    uint64_t key;
    int32_t item;
    uint32_t cell;  // its slot index, to fetch the slots ahead of the pop
  };

  // Searches from `start` to `goal` (cells) inside `bounds`, which is cut to
  // the grid: the directed search, then the complete one when the directed
  // one does not reach the goal. Both cells must be free and inside the
  // bounds (false otherwise). On success the cell path, start first, is in
  // cellPath().
  bool find(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds);
  // Each search on its own (tests and the benchmark), with find's arguments.
  bool findDirected(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds);
  bool findComplete(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds);

  // Cells popped and expanded by the last find (the goal's pop included;
  // both searches when the complete one ran).
  uint32_t expanded() const { return expanded_; }
  // Items created by the last find (both searches when the complete one ran).
  uint32_t created() const { return created_; }
  // True when the last find needed the complete search.
  bool usedFallback() const { return fallback_; }
  // Start-to-goal cells of the last successful find.
  const std::vector<SIntPos>& cellPath() const { return path_; }

 private:
  // Cuts the bounds to the grid; false when start or goal is outside them or blocked.
  static bool checkEnds(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds& bounds);
  bool directed(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds);
  bool complete(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds);
  void prepare(RouteBounds bounds);
  void release();
  // prepare(), then the start item pushed and the neighbours' slot offsets.
  void begin(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds,
             ptrdiff_t offset[8]);
  // The cell path from item `found` (none for -1), counts kept, slots released.
  bool finish(int32_t found);
  // Per-cell record: the item there (-1 when untouched) and its g (+inf
  // when untouched, so "not reached, or reached at a higher g" is one
  // comparison), side by side so that trying a neighbour reads one slot.
  static constexpr float kUnreached = std::numeric_limits<float>::infinity();
  static constexpr float kOutside = -std::numeric_limits<float>::infinity();
  struct CellRecord {
    int32_t item;
    float g;
  };
  CellRecord& slot(int x, int y) {
    return slots_[static_cast<size_t>(x - bounds_.left + 1) +
                  static_cast<size_t>(y - bounds_.top + 1) * stride_];
  }
  void push(AStarItem& it, int32_t item, uint32_t cell);
  void growBuckets(size_t rel);
  void setBorder(CellRecord r);
  OpenEntry pop();
  bool refill();

  RouteBounds bounds_;
  size_t stride_ = 0;  // bounds width plus the border column on each side
  SIntPos goal_;
  // Item index per cell of the bounds, -1 when untouched, with a border of
  // records around it (g = kOutside during a search) so neighbour reads need
  // no range check and no step leaves the bounds, and one spare record at
  // the end. Reset through the item list after each search, so a call costs
  // nothing per bounds cell.
  std::vector<CellRecord> slots_;
  std::vector<AStarItem> items_;
  // Open list. An entry's key is (F + W bits << 32 | push number): F + W is
  // never negative, so its bits order like the float, and the push number
  // breaks ties. Entries go into buckets by their top key bits (a bucket
  // spans a fixed fraction of its keys' magnitude, a quarter cell for costs
  // of 256 to 512); later buckets are plain lists, so most pushes are
  // appends. The lowest bucket taken out is sorted into run_; what is pushed
  // into it or below it meanwhile goes into a small 4-ary min-heap, and a pop
  // takes the smaller of the two. Exact: every entry still in a bucket has a
  // larger key than every entry in the run or the heap.
  std::vector<OpenEntry> heap_;
  // An entry below the heap's and the run's smallest, kept out of the heap.
  OpenEntry front_{};
  bool hasFront_ = false;
  // Per bucket from baseBucket_ (the start's; lower keys only ever go into
  // the heap), kept with their storage between calls.
  std::vector<std::vector<OpenEntry>> buckets_;
  std::vector<uint64_t> bucketBits_;  // one bit per non-empty bucket
  uint32_t baseBucket_ = 0;
  uint32_t heapBucket_ = 0;  // the bucket of the run: pushes up to it go into the heap
  // The bucket last taken out, sorted; run_[runPos_] on are still to come.
  std::vector<OpenEntry> run_, sortScratch_;
  size_t runPos_ = 0;
  // One bit per push: set while it is its item's newest entry, so stale
  // entries are skipped without reading the item.
  std::vector<uint64_t> live_;
  std::vector<SIntPos> path_;
  uint32_t nextSeq_ = 0;
  uint32_t expanded_ = 0;
  uint32_t created_ = 0;
  bool fallback_ = false;
};

}  // namespace rpgcore
