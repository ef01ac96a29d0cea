// The cell search of route finding.
#include "src/map/AStarSearch.h"

#include <algorithm>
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

float distance(int x0, int y0, int x1, int y1) {
  float dx = static_cast<float>(x1 - x0), dy = static_cast<float>(y1 - y0);
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void AStarSearch::prepare(RouteBounds bounds) {
  bounds_ = bounds;
  boundsWidth_ = bounds.right - bounds.left;
  size_t area = static_cast<size_t>(boundsWidth_) * static_cast<size_t>(bounds.bottom - bounds.top);
  if (stamp_.size() < area) {
    stamp_.assign(area, 0);
    slots_.resize(area);
    generation_ = 0;
  }
  if (++generation_ == 0) {  // wrapped: old stamps could look current
    std::fill(stamp_.begin(), stamp_.end(), 0);
    generation_ = 1;
  }
  items_.clear();
  heap_.clear();
  path_.clear();
  nextSeq_ = 0;
  expanded_ = 0;
}

int32_t& AStarSearch::slot(int x, int y) {
  size_t i = static_cast<size_t>(x - bounds_.left) +
             static_cast<size_t>(y - bounds_.top) * static_cast<size_t>(boundsWidth_);
  if (stamp_[i] != generation_) {
    stamp_[i] = generation_;
    slots_[i] = -1;
  }
  return slots_[i];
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

bool AStarSearch::tryNeighbour(const MyMapBlock& grid, int32_t current, int dir) {
  const AStarItem cur = items_[static_cast<size_t>(current)];
  const int nx = cur.x + kDx[dir], ny = cur.y + kDy[dir];
  if (!bounds_.contains(nx, ny)) return false;
  // Bounds lie inside the grid, so the unchecked reads are in range. Legality
  // comes first: a cheaper parent must be a legal step too.
  if (grid.isBlockUnsafe(nx, ny)) return false;
  const bool diagonal = kDx[dir] != 0 && kDy[dir] != 0;
  if (diagonal && (grid.isBlockUnsafe(cur.x, ny) || grid.isBlockUnsafe(nx, cur.y))) return false;
  const float g = cur.g + (diagonal ? kSqrt2 : 1.0f);
  int32_t& s = slot(nx, ny);
  if (s >= 0) {
    AStarItem& it = items_[static_cast<size_t>(s)];
    if (!(g < it.g)) return false;
    it.g = g;
    it.W = it.own + 0.5f * cur.W;
    it.F = g + it.h;
    it.parent = current;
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
  it.parent = current;
  it.state = 1;
  s = static_cast<int32_t>(items_.size());
  items_.push_back(it);
  push(s);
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
  slot(start.x, start.y) = 0;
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
    const int K = RouteCalc2Dir(static_cast<float>(goal.x - it.x), static_cast<float>(goal.y - it.y));
    const int8_t* e = kNeighbours[K];
    unsigned tried = 0;
    auto attempt = [&](int dir) {
      tried |= 1u << dir;
      return tryNeighbour(grid, current, dir);
    };
    attempt(e[0]);
    if (!attempt(e[1]) && e[2] >= 0) attempt(e[2]);
    if (!attempt(e[3]) && e[4] >= 0) attempt(e[4]);
    attempt(e[5]);
    // What the preference order left out, so that no route is missed.
    if (e[2] >= 0 && !(tried & (1u << e[2]))) attempt(e[2]);
    if (e[4] >= 0 && !(tried & (1u << e[4]))) attempt(e[4]);
    for (int dir : Dir2RouteScope(K)) {
      if (!(tried & (1u << dir))) attempt(dir);
    }
  }
  if (found < 0) return false;
  for (int32_t i = found; i >= 0; i = items_[static_cast<size_t>(i)].parent) {
    path_.push_back({items_[static_cast<size_t>(i)].x, items_[static_cast<size_t>(i)].y});
    if (path_.size() > items_.size()) {  // a parent cycle would be a bug; never loop forever
      path_.clear();
      return false;
    }
  }
  std::reverse(path_.begin(), path_.end());
  return true;
}

}  // namespace rpgcore
