// The cell search of route finding.
#include "src/map/AStarSearch.h"

#include <algorithm>
#include <atomic>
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

// Heap order: smaller key first, then the earlier push. A total order, so the
// pop sequence does not depend on how a heap implementation breaks ties.
inline bool later(float ka, uint32_t sa, float kb, uint32_t sb) {
  return ka > kb || (ka == kb && sa > sb);
}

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
  boundsWidth_ = bounds.right - bounds.left;
  size_t area = static_cast<size_t>(boundsWidth_) * static_cast<size_t>(bounds.bottom - bounds.top);
  if (slots_.size() < area) slots_.assign(area, CellRecord{-1, 0});
  items_.clear();
  heap_.clear();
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
  heap_.push_back({it.F + it.W, it.seq, item});
  // Sift up.
  size_t i = heap_.size() - 1;
  HeapEntry e = heap_[i];
  while (i > 0) {
    size_t p = (i - 1) / 2;
    if (!later(heap_[p].key, heap_[p].seq, e.key, e.seq)) break;
    heap_[i] = heap_[p];
    i = p;
  }
  heap_[i] = e;
}

int32_t AStarSearch::pop() {
  while (!heap_.empty()) {
    HeapEntry top = heap_[0];
    HeapEntry last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) {
      size_t i = 0, n = heap_.size();
      for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && later(heap_[c].key, heap_[c].seq, heap_[c + 1].key, heap_[c + 1].seq)) ++c;
        if (!later(last.key, last.seq, heap_[c].key, heap_[c].seq)) break;
        heap_[i] = heap_[c];
        i = c;
      }
      heap_[i] = last;
    }
    const AStarItem& it = items_[static_cast<size_t>(top.item)];
    // Entries left behind by an improved item are stale; skip them.
    if (it.state == 1 && it.seq == top.seq) return top.item;
  }
  return -1;
}

bool AStarSearch::tryNeighbour(const MyMapBlock& grid, const Expanding& cur, int dir) {
  const int nx = cur.x + kDx[dir], ny = cur.y + kDy[dir];
  if (!bounds_.contains(nx, ny)) return false;
  // Bounds lie inside the grid, so the unchecked reads are in range. Legality
  // comes first: a cheaper parent must be a legal step too.
  if (grid.isBlockUnsafe(nx, ny)) return false;
  const bool diagonal = kDx[dir] != 0 && kDy[dir] != 0;
  if (diagonal && (grid.isBlockUnsafe(cur.x, ny) || grid.isBlockUnsafe(nx, cur.y))) return false;
  const float g = cur.g + (diagonal ? kSqrt2 : 1.0f);
  CellRecord& rec = slot(nx, ny);
  if (rec.item >= 0) {
    if (!(g < rec.g)) return false;
    const int32_t s = rec.item;
    rec.g = g;
    AStarItem& it = items_[static_cast<size_t>(s)];
    it.g = g;
    it.W = it.own + 0.5f * cur.W;
    it.F = g + it.h;
    it.parent = cur.index;
    if (it.state == 1) push(s);  // closed items keep their place, as before
    return true;
  }
  AStarItem it;
  it.x = nx;
  it.y = ny;
  it.own = grid.getBlockWeight(nx, ny);
  it.g = g;
  it.W = it.own + 0.5f * cur.W;
  it.h = distance(nx, ny, goal_.x, goal_.y);
  it.F = g + it.h;
  it.parent = cur.index;
  it.state = 1;
  rec = {static_cast<int32_t>(items_.size()), g};
  items_.push_back(it);
  push(rec.item);
  return true;
}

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

  int32_t found = -1;
  for (int32_t current; (current = pop()) >= 0;) {
    AStarItem& it = items_[static_cast<size_t>(current)];
    it.state = 2;
    ++expanded_;
    if (it.x == goal.x && it.y == goal.y) {
      found = current;
      break;
    }
    const Expanding cur{current, it.x, it.y, it.g, it.W};
    const int8_t* e = kNeighbours[directionTowards(goal.x - it.x, goal.y - it.y)];
    unsigned tried = 0;
    auto attempt = [&](int dir) {
      tried |= 1u << dir;
      return tryNeighbour(grid, cur, dir);
    };
    attempt(e[0]);
    if (!attempt(e[1]) && e[2] >= 0) attempt(e[2]);
    if (!attempt(e[3]) && e[4] >= 0) attempt(e[4]);
    attempt(e[5]);
    // What the preference order left out, so that no route is missed.
    if (e[2] >= 0 && !(tried & (1u << e[2]))) attempt(e[2]);
    if (e[4] >= 0 && !(tried & (1u << e[4]))) attempt(e[4]);
    for (int i = 1; i < kDirCount; ++i) {  // scope order from K (= e0)
      const int dir = (e[0] + i) % kDirCount;
      if (!(tried & (1u << dir))) attempt(dir);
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
