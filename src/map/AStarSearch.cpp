// The cell search of route finding.
#include "src/map/AStarSearch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "src/map/MapDirection.h"

namespace rpgcore {
namespace {

constexpr float kSqrt2 = 1.41421356f;

// Preference order of neighbours by the direction K towards the goal:
// e0; e1, else e2; e3, else e4; e5 (-1: no entry). The entries an accepted
// e1 or e3 skips, and the directions not listed, are tried afterwards.
constexpr int8_t kNeighbours[kDirCount][6] = {
    {0, 7, 5, 1, 3, 4},   {1, 7, -1, 3, -1, 5}, {2, 1, 7, 3, 5, 6},   {3, 1, -1, 5, -1, 7},
    {4, 3, 1, 5, 7, 0},   {5, 3, -1, 7, -1, 1}, {6, 5, 3, 7, 1, 2},   {7, 5, -1, 1, -1, 3},
};

constexpr int kDx[kDirCount] = {1, 0, -1, -1, -1, 0, 1, 1};
constexpr int kDy[kDirCount] = {-1, -1, -1, 0, 1, 1, 1, 0};

// Legal steps out of a free cell by the occupancy of its 3 x 3 block
// (MyMapBlock::windowUnsafe): the target free, and for a diagonal both side
// cells free too (no corner cutting).
constexpr std::array<uint8_t, 512> makeLegalTable() {
  std::array<uint8_t, 512> table{};
  for (uint32_t w = 0; w < 512; ++w) {
    auto occupied = [w](int dx, int dy) { return (w >> ((dx + 1) + 3 * (dy + 1))) & 1; };
    for (int d = 0; d < kDirCount; ++d) {
      const int dx = kDx[d], dy = kDy[d];
      bool ok = !occupied(dx, dy);
      if (dx && dy) ok = ok && !occupied(0, dy) && !occupied(dx, 0);
      if (ok) table[w] = static_cast<uint8_t>(table[w] | (1u << d));
    }
  }
  return table;
}
constexpr std::array<uint8_t, 512> kLegal = makeLegalTable();

// RouteCalc2Dir of a cell difference, memoised: the search asks it once per
// expansion and atan2 would dominate. Exact, since each entry is computed by
// RouteCalc2Dir itself; differences beyond the table are computed directly.
constexpr int kDirSpan = 1023;
// Relaxed atomics: searches on different threads may fill it side by side.
std::atomic<int8_t> g_dirTable[2 * kDirSpan + 1][2 * kDirSpan + 1];  // direction + 1, 0 = unknown

int directionTowards(int dx, int dy) {
  if (dx < -kDirSpan || dx > kDirSpan || dy < -kDirSpan || dy > kDirSpan)
    return RouteCalc2Dir(static_cast<float>(dx), static_cast<float>(dy));
  std::atomic<int8_t>& slot = g_dirTable[dx + kDirSpan][dy + kDirSpan];
  int8_t d = slot.load(std::memory_order_relaxed);
  if (!d) {
    d = static_cast<int8_t>(RouteCalc2Dir(static_cast<float>(dx), static_cast<float>(dy)) + 1);
    slot.store(d, std::memory_order_relaxed);
  }
  return d - 1;
}

float distance(int x0, int y0, int x1, int y1) {
  float dx = static_cast<float>(x1 - x0), dy = static_cast<float>(y1 - y0);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void AStarSearch::prepare(RouteBounds bounds) {
  bounds_ = bounds;
  stride_ = static_cast<size_t>(bounds.right - bounds.left) + 2;
  size_t area = stride_ * (static_cast<size_t>(bounds.bottom - bounds.top) + 2);
  if (slots_.size() < area) slots_.assign(area, CellRecord{-1, 0});
  items_.clear();
  heap_.clear();
  pushed_.clear();
  path_.clear();
  nextSeq_ = 0;
  expanded_ = 0;
}

void AStarSearch::release() {
  for (const AStarItem& it : items_) slot(it.x, it.y).item = -1;
}

void AStarSearch::push(int32_t item) {
  AStarItem& it = items_[static_cast<size_t>(item)];
  it.seq = nextSeq_++;
  pushed_.push_back(item);
  const uint64_t key = uint64_t{std::bit_cast<uint32_t>(it.F + it.W)} << 32 | it.seq;
  size_t i = heap_.size();
  heap_.push_back(key);
  while (i > 0) {
    const size_t p = (i - 1) / 4;
    if (heap_[p] <= key) break;
    heap_[i] = heap_[p];
    i = p;
  }
  heap_[i] = key;
}

int32_t AStarSearch::pop() {
  while (!heap_.empty()) {
    uint64_t* h = heap_.data();
    const uint64_t top = h[0];
    const size_t n = heap_.size() - 1;
    const uint64_t last = h[n];
    heap_.pop_back();
    if (n) {
      // Bottom-up: walk the hole down along the smaller children to a leaf
      // (no comparison with the moved entry, so no unpredictable exit), then
      // let the last entry rise from there; it belongs near the bottom.
      size_t i = 0;
      for (;;) {
        const size_t c = 4 * i + 1;
        size_t m;
        if (c + 3 < n) {
          // Arithmetic selects: the compiler would branch on ?:, and these
          // comparisons are coin flips.
          const size_t a = c + static_cast<size_t>(h[c + 1] < h[c]);
          const size_t b = c + 2 + static_cast<size_t>(h[c + 3] < h[c + 2]);
          m = a ^ ((a ^ b) & (size_t{0} - static_cast<size_t>(h[b] < h[a])));
        } else if (c < n) {
          m = c;
          for (size_t k = c + 1; k < n; ++k) m = h[k] < h[m] ? k : m;
        } else {
          break;
        }
        h[i] = h[m];
        i = m;
      }
      while (i > 0) {
        const size_t p = (i - 1) / 4;
        if (h[p] <= last) break;
        h[i] = h[p];
        i = p;
      }
      h[i] = last;
    }
    const uint32_t seq = static_cast<uint32_t>(top);
    const int32_t item = pushed_[seq];
    const AStarItem& it = items_[static_cast<size_t>(item)];
    // Entries left behind by an improved item are stale; skip them.
    if (it.state == 1 && it.seq == seq) return item;
  }
  return -1;
}

namespace {

// The order in which the eight directions are tried around K, by whether
// e1 and e3 were accepted: e0; e1, else e2; e3, else e4; e5; then what that
// left out (a skipped e2 / e4 first, then the unlisted directions in scope
// order from K). Whether a step is accepted depends only on its own cell,
// so the search decides all eight first and only orders the accepted ones.
struct Order {
  int8_t dirs[kDirCount];
};
constexpr std::array<std::array<Order, 4>, kDirCount> makeOrders() {
  std::array<std::array<Order, 4>, kDirCount> orders{};
  for (int K = 0; K < kDirCount; ++K) {
    const int8_t* e = kNeighbours[K];
    for (int combo = 0; combo < 4; ++combo) {
      const bool a1 = combo & 1, a3 = combo & 2;
      Order o{};
      int n = 0;
      unsigned used = 0;
      auto add = [&](int d) {
        if (d < 0 || (used & (1u << d))) return;
        used |= 1u << d;
        o.dirs[n++] = static_cast<int8_t>(d);
      };
      add(e[0]);
      add(e[1]);
      if (!a1) add(e[2]);
      add(e[3]);
      if (!a3) add(e[4]);
      add(e[5]);
      add(e[2]);
      add(e[4]);
      for (int i = 1; i < kDirCount; ++i) add((K + i) % kDirCount);
      orders[K][combo] = o;
    }
  }
  return orders;
}
constexpr auto kOrders = makeOrders();

constexpr float kStep[kDirCount] = {kSqrt2, 1.0f, kSqrt2, 1.0f, kSqrt2, 1.0f, kSqrt2, 1.0f};

}  // namespace

bool AStarSearch::find(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds) {
  bounds.left = std::max(bounds.left, 0);
  bounds.top = std::max(bounds.top, 0);
  bounds.right = std::min(bounds.right, grid.width());
  bounds.bottom = std::min(bounds.bottom, grid.height());
  path_.clear();
  expanded_ = 0;
  items_.clear();
  if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return false;
  if (!bounds.contains(start.x, start.y) || !bounds.contains(goal.x, goal.y)) return false;
  if (grid.isBlockUnsafe(start.x, start.y) || grid.isBlockUnsafe(goal.x, goal.y)) return false;
  prepare(bounds);
  goal_ = goal;

  AStarItem first;
  first.x = start.x;
  first.y = start.y;
  first.own = grid.getBlockWeight(start.x, start.y);
  first.W = first.own;
  first.h = distance(start.x, start.y, goal.x, goal.y);
  first.F = first.h;
  first.state = 1;
  items_.push_back(first);
  slot(start.x, start.y) = {0, 0.0f};
  push(0);

  // Slot offsets of the eight neighbours within the bounds' row-major slots.
  const ptrdiff_t bw = static_cast<ptrdiff_t>(stride_);
  ptrdiff_t offset[kDirCount];
  for (int d = 0; d < kDirCount; ++d) offset[d] = kDx[d] + kDy[d] * bw;

  int32_t found = -1;
  for (int32_t current; (current = pop()) >= 0;) {
    AStarItem& it = items_[static_cast<size_t>(current)];
    it.state = 2;
    ++expanded_;
    const int x = it.x, y = it.y;
    if (x == goal.x && y == goal.y) {
      found = current;
      break;
    }
    const float cg = it.g, cW = it.W;
    // Steps that enter no block, cut no corner and stay inside the bounds.
    uint32_t legal = kLegal[grid.windowUnsafe(x, y)];
    if (x == bounds.left) legal &= ~(1u << 2 | 1u << 3 | 1u << 4);
    if (x + 1 == bounds.right) legal &= ~(1u << 0 | 1u << 6 | 1u << 7);
    if (y == bounds.top) legal &= ~(1u << 0 | 1u << 1 | 1u << 2);
    if (y + 1 == bounds.bottom) legal &= ~(1u << 4 | 1u << 5 | 1u << 6);
    CellRecord* const here = &slot(x, y);

    // Accepted steps: legal, and to a cell not reached yet or reached at a
    // higher g. The border of the slot grid makes every neighbour read safe.
    uint32_t accepted = 0;
    for (int d = 0; d < kDirCount; ++d) {
      const CellRecord& rec = here[offset[d]];
      const float g = cg + kStep[d];
      const uint32_t ok = static_cast<uint32_t>(rec.item < 0) | static_cast<uint32_t>(g < rec.g);
      accepted |= (ok & (legal >> d)) << d;
    }
    if (!accepted) continue;
    const int K = directionTowards(goal.x - x, goal.y - y);
    const int8_t* e = kNeighbours[K];
    const int combo = static_cast<int>((accepted >> e[1]) & 1) | static_cast<int>(((accepted >> e[3]) & 1) << 1);
    const Order& order = kOrders[K][combo];
    // Positions (in trying order) of the accepted steps.
    uint32_t positions = 0;
    for (int i = 0; i < kDirCount; ++i) positions |= ((accepted >> order.dirs[i]) & 1) << i;
    for (; positions; positions &= positions - 1) {
      const int d = order.dirs[std::countr_zero(positions)];
      CellRecord& rec = here[offset[d]];
      const float g = cg + kStep[d];
      if (rec.item >= 0) {  // a cheaper parent
        rec.g = g;
        AStarItem& n = items_[static_cast<size_t>(rec.item)];
        n.g = g;
        n.W = n.own + 0.5f * cW;
        n.F = g + n.h;
        n.parent = current;
        if (n.state == 1) push(rec.item);  // closed items keep their place, as before
        continue;
      }
      AStarItem n;
      n.x = x + kDx[d];
      n.y = y + kDy[d];
      n.own = grid.getBlockWeight(n.x, n.y);
      n.g = g;
      n.W = n.own + 0.5f * cW;
      n.h = distance(n.x, n.y, goal.x, goal.y);
      n.F = g + n.h;
      n.parent = current;
      n.state = 1;
      rec = {static_cast<int32_t>(items_.size()), g};
      items_.push_back(n);
      push(rec.item);
    }
  }
  if (found < 0) {
    release();
    return false;
  }
  for (int32_t i = found; i >= 0; i = items_[static_cast<size_t>(i)].parent) {
    path_.push_back({items_[static_cast<size_t>(i)].x, items_[static_cast<size_t>(i)].y});
    if (path_.size() > items_.size()) {  // a parent cycle would be a bug; never loop forever
      path_.clear();
      release();
      return false;
    }
  }
  std::reverse(path_.begin(), path_.end());
  release();
  return true;
}

}  // namespace rpgcore
