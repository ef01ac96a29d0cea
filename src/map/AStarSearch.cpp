// The cell search of route finding.
#include "src/map/AStarSearch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "src/map/MapDirection.h"

namespace rpgcore {
namespace {

constexpr float kSqrt2 = 1.41421356f;

// Preference order of neighbours by the direction K towards the goal:
// e0; e1, else e2; e3, else e4; e5 (-1: no entry). The directed search tries
// only these; the complete search tries the entries an accepted e1 or e3
// skips, and the directions not listed, afterwards.
constexpr int8_t kNeighbours[kDirCount][6] = {
    {0, 7, 5, 1, 3, 4}, {1, 7, -1, 3, -1, 5}, {2, 1, 7, 3, 5, 6}, {3, 1, -1, 5, -1, 7},
    {4, 3, 1, 5, 7, 0}, {5, 3, -1, 7, -1, 1}, {6, 5, 3, 7, 1, 2}, {7, 5, -1, 1, -1, 3},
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

// Occupied neighbours of an in-range cell by its occupancy window, and
// MyMapBlock::getBlockWeight from that count, (2n)^2; inline here, as every
// reached cell asks.
constexpr std::array<uint8_t, 512> makeOccupied() {
  std::array<uint8_t, 512> t{};
  for (uint32_t w = 0; w < 512; ++w) {
    int n = 0;
    for (int b = 0; b < 9; ++b) n += (b != 4 && ((w >> b) & 1)) ? 1 : 0;
    t[w] = static_cast<uint8_t>(n);
  }
  return t;
}
constexpr std::array<uint8_t, 512> kOccupied = makeOccupied();
constexpr float kOwnWeight[9] = {0, 4, 16, 36, 64, 100, 144, 196, 256};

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

namespace {

// Open-list buckets: the top bits of an entry's key (F + W bits). 13 bits
// dropped make a bucket a quarter of a cell wide for costs of 256 to 512.
constexpr int kBucketShift = 13;
// Buckets up to this size are sorted by insertion, larger ones by counting.
constexpr size_t kInsertionSortMax = 24;

using Entry = AStarSearch::OpenEntry;

uint32_t bucketOf(uint64_t key) { return static_cast<uint32_t>(key >> (32 + kBucketShift)); }

// 4-ary min-heap helpers over entries (all keys distinct: the push number
// is in them).
void siftUp(Entry* h, size_t i, Entry e) {
  while (i > 0) {
    const size_t p = (i - 1) / 4;
    if (h[p].key <= e.key) break;
    h[i] = h[p];
    i = p;
  }
  h[i] = e;
}

// Index of the smallest of four consecutive entries, without branches: the
// comparisons are coin flips.
size_t minOfFour(const Entry* h, size_t c) {
  const uint64_t k0 = h[c].key, k1 = h[c + 1].key, k2 = h[c + 2].key, k3 = h[c + 3].key;
  const bool s01 = k1 < k0, s23 = k3 < k2;
  const uint64_t m01 = s01 ? k1 : k0, m23 = s23 ? k3 : k2;
  const size_t i01 = c + s01, i23 = c + 2 + s23;
  size_t mask = size_t{0} - static_cast<size_t>(m23 < m01);
  // Hide the mask's origin, or the compiler turns the select back into a
  // branch that mispredicts every other time.
  asm("" : "+r"(mask));
  return i01 ^ ((i01 ^ i23) & mask);
}

size_t minChild(const Entry* h, size_t c, size_t n) {
  if (c + 3 < n) return minOfFour(h, c);
  size_t m = c;
  for (size_t k = c + 1; k < n; ++k) m = h[k].key < h[m].key ? k : m;
  return m;
}

}  // namespace

void AStarSearch::prepare(RouteBounds bounds) {
  bounds_ = bounds;
  stride_ = static_cast<size_t>(bounds.right - bounds.left) + 2;
  size_t area = stride_ * (static_cast<size_t>(bounds.bottom - bounds.top) + 2);
  // One spare record after the border: neighbour reads load a row in pairs.
  if (slots_.size() < area + 1) slots_.assign(area + 1, CellRecord{-1, kUnreached});
  setBorder(CellRecord{-1, kOutside});
  items_.clear();
  heap_.clear();
  hasFront_ = false;
  run_.clear();
  runPos_ = 0;
  live_.clear();
  nextSeq_ = 0;
}

// The records around the bounds: kOutside during a search (no g is below
// it, so no step leaves the bounds), untouched between searches.
void AStarSearch::setBorder(CellRecord r) {
  const size_t rows = static_cast<size_t>(bounds_.bottom - bounds_.top) + 2;
  CellRecord* s = slots_.data();
  std::fill(s, s + stride_, r);
  std::fill(s + (rows - 1) * stride_, s + rows * stride_, r);
  for (size_t y = 1; y + 1 < rows; ++y) s[y * stride_] = s[y * stride_ + stride_ - 1] = r;
}

void AStarSearch::release() {
  for (const AStarItem& it : items_) slot(it.x, it.y) = CellRecord{-1, kUnreached};
  setBorder(CellRecord{-1, kUnreached});
  // Buckets left full when the goal was reached.
  for (size_t w = 0; w < bucketBits_.size(); ++w) {
    for (uint64_t bits = bucketBits_[w]; bits; bits &= bits - 1) {
      buckets_[w * 64 + static_cast<size_t>(std::countr_zero(bits))].clear();
    }
    bucketBits_[w] = 0;
  }
}

inline __attribute__((always_inline)) void AStarSearch::push(AStarItem& it, int32_t item,
                                                             uint32_t cell) {
  if (it.seq != kNoSeq) live_[it.seq / 64] &= ~(uint64_t{1} << (it.seq % 64));  // its old entry
  it.seq = nextSeq_++;
  if (it.seq % 64 == 0) live_.push_back(0);
  live_[it.seq / 64] |= uint64_t{1} << (it.seq % 64);
  const float F = it.g + it.h;
  const Entry e{uint64_t{std::bit_cast<uint32_t>(F + it.W)} << 32 | it.seq, item, cell};
  const uint32_t b = bucketOf(e.key);
  if (b <= heapBucket_) {
    // Below everything waiting: it is the next pop unless a later push goes
    // lower still, so it waits beside the heap rather than in it.
    Entry in = e;
    if (hasFront_) {
      if (e.key < front_.key) std::swap(in, front_);
    } else if ((heap_.empty() || e.key < heap_[0].key) &&
               (runPos_ == run_.size() || e.key < run_[runPos_].key)) {
      front_ = e;
      hasFront_ = true;
      return;
    }
    heap_.push_back(in);
    siftUp(heap_.data(), heap_.size() - 1, in);
    return;
  }
  const size_t rel = b - baseBucket_;
  if (rel >= buckets_.size()) growBuckets(rel);
  buckets_[rel].push_back(e);
  const size_t word = rel / 64;
  bucketBits_[word] |= uint64_t{1} << (rel % 64);
}

void AStarSearch::growBuckets(size_t rel) {
  buckets_.resize(std::max(rel + 1, 2 * buckets_.size()));
  bucketBits_.resize((buckets_.size() + 63) / 64, 0);
}

// Sorts the lowest non-empty bucket into run_ (the heap and the run are
// both used up); false when there is none.
bool AStarSearch::refill() {
  size_t rel = static_cast<size_t>(heapBucket_ - baseBucket_) + 1;
  size_t word = rel / 64;
  if (word >= bucketBits_.size()) return false;
  uint64_t bits = bucketBits_[word] & (~uint64_t{0} << (rel % 64));
  while (!bits) {
    if (++word >= bucketBits_.size()) return false;
    bits = bucketBits_[word];
  }
  rel = word * 64 + static_cast<size_t>(std::countr_zero(bits));
  bucketBits_[word] &= ~(uint64_t{1} << (rel % 64));
  heapBucket_ = baseBucket_ + static_cast<uint32_t>(rel);
  std::vector<Entry>& bucket = buckets_[rel];
  // Drop the entries superseded while they waited.
  size_t n = 0;
  for (const Entry& e : bucket) {
    const uint32_t seq = static_cast<uint32_t>(e.key);
    bucket[n] = e;
    n += (live_[seq / 64] >> (seq % 64)) & 1;
  }
  bucket.resize(n);
  // A bucket's entries were appended in push order, so a stable sort on the
  // key bits below the bucket's (two counting passes) orders them by key,
  // push number included.
  runPos_ = 0;
  if (n <= kInsertionSortMax) {
    // Few entries: insertion sort on the whole key.
    run_.assign(bucket.begin(), bucket.end());
    for (size_t i = 1; i < n; ++i) {
      const Entry e = run_[i];
      size_t j = i;
      for (; j > 0 && run_[j - 1].key > e.key; --j) run_[j] = run_[j - 1];
      run_[j] = e;
    }
  } else {
    constexpr int kLowBits = (kBucketShift + 1) / 2, kHighBits = kBucketShift - kLowBits;
    constexpr uint64_t kLowMask = (1u << kLowBits) - 1, kHighMask = (1u << kHighBits) - 1;
    sortScratch_.resize(n);
    run_.resize(n);
    uint32_t low[kLowMask + 2] = {}, high[kHighMask + 2] = {};
    for (const Entry& e : bucket) {
      ++low[((e.key >> 32) & kLowMask) + 1];
      ++high[((e.key >> (32 + kLowBits)) & kHighMask) + 1];
    }
    for (uint32_t k = 0; k <= kLowMask; ++k) low[k + 1] += low[k];
    for (uint32_t k = 0; k <= kHighMask; ++k) high[k + 1] += high[k];
    for (const Entry& e : bucket) sortScratch_[low[(e.key >> 32) & kLowMask]++] = e;
    for (const Entry& e : sortScratch_) run_[high[(e.key >> (32 + kLowBits)) & kHighMask]++] = e;
  }
  bucket.clear();
  return true;
}

// The smallest live entry, or item -1 when the open list is empty.
AStarSearch::OpenEntry AStarSearch::pop() {
  for (;;) {
    // The smallest entry is the run's next or the heap's top: the heap holds
    // what was pushed into the current bucket or below it since the run was
    // sorted; later buckets are all above both.
    const bool fromRun = runPos_ < run_.size();
    if (hasFront_) {
      hasFront_ = false;
      const uint32_t seq = static_cast<uint32_t>(front_.key);
      if ((live_[seq / 64] >> (seq % 64)) & 1) return front_;
      continue;
    }
    if (!fromRun && heap_.empty()) {
      if (!refill()) return Entry{0, -1, 0};
      continue;
    }
    Entry top;
    if (fromRun && (heap_.empty() || run_[runPos_].key < heap_[0].key)) {
      top = run_[runPos_++];
    } else {
      Entry* h = heap_.data();
      top = h[0];
      const size_t n = heap_.size() - 1;
      const Entry last = h[n];
      heap_.pop_back();
      if (n) {
        // Bottom-up: walk the hole down along the smaller children to a
        // leaf (no comparison with the moved entry, so no unpredictable
        // exit), then let the last entry rise from there.
        size_t i = 0;
        for (size_t c; (c = 4 * i + 1) < n;) {
          const size_t m = minChild(h, c, n);
          h[i] = h[m];
          i = m;
        }
        siftUp(h, i, last);
      }
    }
    // Entries left behind by an improved item are stale; skip them without
    // touching the item.
    const uint32_t seq = static_cast<uint32_t>(top.key);
    if ((live_[seq / 64] >> (seq % 64)) & 1) {
      // The run's next is most often the next pop: start loading its item
      // and slot rows while this one is expanded.
      if (runPos_ < run_.size()) {
        const Entry& next = run_[runPos_];
        __builtin_prefetch(&items_[static_cast<size_t>(next.item)]);
        const CellRecord* row = &slots_[next.cell];
        __builtin_prefetch(row - stride_);
        __builtin_prefetch(row);
        __builtin_prefetch(row + stride_);
      }
      return top;
    }
  }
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

// Positions in trying order (bit i: the i-th direction of the order) of the
// accepted steps, by K and the accepted mask, which also decides the order.
constexpr std::array<std::array<uint8_t, 256>, kDirCount> makePositions() {
  std::array<std::array<uint8_t, 256>, kDirCount> table{};
  for (int K = 0; K < kDirCount; ++K) {
    const int8_t* e = kNeighbours[K];
    for (uint32_t accepted = 0; accepted < 256; ++accepted) {
      const int combo = static_cast<int>((accepted >> e[1]) & 1) |
                        static_cast<int>(((accepted >> e[3]) & 1) << 1);
      const Order& order = kOrders[K][combo];
      uint32_t positions = 0;
      for (int i = 0; i < kDirCount; ++i) positions |= ((accepted >> order.dirs[i]) & 1) << i;
      table[K][accepted] = static_cast<uint8_t>(positions);
    }
  }
  return table;
}
constexpr auto kPositions = makePositions();

constexpr float kStep[kDirCount] = {kSqrt2, 1.0f, kSqrt2, 1.0f, kSqrt2, 1.0f, kSqrt2, 1.0f};

#if defined(__SSE2__)
// Direction bits of the lanes (x - 1, x, x + 1) of the row above, the row
// itself and the row below.
constexpr uint8_t kAboveDirs[8] = {0,      1 << 2,          1 << 1,          1 << 2 | 1 << 1,
                                   1 << 0, 1 << 2 | 1 << 0, 1 << 1 | 1 << 0, 7};
constexpr uint8_t kRowDirs[8] = {0,      1 << 3,          0,      1 << 3,
                                 1 << 7, 1 << 3 | 1 << 7, 1 << 7, 1 << 3 | 1 << 7};
constexpr uint8_t kBelowDirs[8] = {0,      1 << 4,          1 << 5,          1 << 4 | 1 << 5,
                                   1 << 6, 1 << 4 | 1 << 6, 1 << 5 | 1 << 6, 0x70};

// The g of the records (x - 1 .. x + 2) of one row, from two unaligned loads.
template <typename Record>
__m128 rowG(const Record* r) {
  static_assert(sizeof(Record) == 8 && offsetof(Record, g) == 4);
  const __m128 lo = _mm_loadu_ps(reinterpret_cast<const float*>(r - 1));
  const __m128 hi = _mm_loadu_ps(reinterpret_cast<const float*>(r + 1));
  return _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
#endif

// Bit d set when the step in direction d reaches its cell at a lower g than
// the cell has (+inf when untouched). The slot grid's border and one spare
// record after it keep every read inside it.
template <typename Record>
uint32_t reachedCheaper(const Record* here, size_t stride, float cg) {
#if defined(__SSE2__)
  const __m128 base = _mm_set1_ps(cg);
  const __m128 diag = _mm_add_ps(base, _mm_setr_ps(kSqrt2, 1.0f, kSqrt2, 0.0f));
  const __m128 axis = _mm_add_ps(base, _mm_set1_ps(1.0f));
  const int above = _mm_movemask_ps(_mm_cmplt_ps(diag, rowG(here - stride))) & 7;
  const int row = _mm_movemask_ps(_mm_cmplt_ps(axis, rowG(here))) & 5;
  const int below = _mm_movemask_ps(_mm_cmplt_ps(diag, rowG(here + stride))) & 7;
  return static_cast<uint32_t>(kAboveDirs[above] | kRowDirs[row] | kBelowDirs[below]);
#else
  uint32_t accepted = 0;
  for (int d = 0; d < kDirCount; ++d) {
    const ptrdiff_t off = kDx[d] + kDy[d] * static_cast<ptrdiff_t>(stride);
    accepted |= static_cast<uint32_t>(cg + kStep[d] < here[off].g) << d;
  }
  return accepted;
#endif
}

}  // namespace

bool AStarSearch::checkEnds(const MyMapBlock& grid, SIntPos start, SIntPos goal,
                            RouteBounds& bounds) {
  bounds.left = std::max(bounds.left, 0);
  bounds.top = std::max(bounds.top, 0);
  bounds.right = std::min(bounds.right, grid.width());
  bounds.bottom = std::min(bounds.bottom, grid.height());
  if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return false;
  if (!bounds.contains(start.x, start.y) || !bounds.contains(goal.x, goal.y)) return false;
  return !grid.isBlockUnsafe(start.x, start.y) && !grid.isBlockUnsafe(goal.x, goal.y);
}

bool AStarSearch::find(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds) {
  path_.clear();
  expanded_ = created_ = 0;
  fallback_ = false;
  if (!checkEnds(grid, start, goal, bounds)) return false;
  if (directed(grid, start, goal, bounds)) return true;
  fallback_ = true;
  return complete(grid, start, goal, bounds);
}

bool AStarSearch::findDirected(const MyMapBlock& grid, SIntPos start, SIntPos goal,
                               RouteBounds bounds) {
  path_.clear();
  expanded_ = created_ = 0;
  fallback_ = false;
  return checkEnds(grid, start, goal, bounds) && directed(grid, start, goal, bounds);
}

bool AStarSearch::findComplete(const MyMapBlock& grid, SIntPos start, SIntPos goal,
                               RouteBounds bounds) {
  path_.clear();
  expanded_ = created_ = 0;
  fallback_ = false;
  return checkEnds(grid, start, goal, bounds) && complete(grid, start, goal, bounds);
}

// ------------------------------------------------------------ both searches

void AStarSearch::begin(const MyMapBlock& grid, SIntPos start, SIntPos goal, RouteBounds bounds,
                        ptrdiff_t offset[kDirCount]) {
  prepare(bounds);
  goal_ = goal;
  AStarItem first;
  first.x = start.x;
  first.y = start.y;
  first.occupied = kOccupied[grid.windowUnsafe(start.x, start.y)];
  first.W = kOwnWeight[first.occupied];
  first.h = distance(start.x, start.y, goal.x, goal.y);
  first.state = 1;
  items_.push_back(first);
  slot(start.x, start.y) = {0, 0.0f};
  baseBucket_ = heapBucket_ =
      bucketOf(uint64_t{std::bit_cast<uint32_t>((first.g + first.h) + first.W)} << 32);
  push(items_[0], 0, static_cast<uint32_t>(&slot(start.x, start.y) - slots_.data()));
  // Slot offsets of the eight neighbours within the bounds' row-major slots.
  const ptrdiff_t bw = static_cast<ptrdiff_t>(stride_);
  for (int d = 0; d < kDirCount; ++d) offset[d] = kDx[d] + kDy[d] * bw;
}

bool AStarSearch::finish(int32_t found) {
  created_ += static_cast<uint32_t>(items_.size());
  for (int32_t i = found; i >= 0; i = items_[static_cast<size_t>(i)].parent) {
    path_.push_back({items_[static_cast<size_t>(i)].x, items_[static_cast<size_t>(i)].y});
    if (path_.size() > items_.size()) {  // a parent cycle would be a bug; never loop forever
      path_.clear();
      found = -1;
      break;
    }
  }
  std::reverse(path_.begin(), path_.end());
  release();
  return found >= 0;
}

// ------------------------------------------------------------ directed search

// Shares the complete search's records and open list: an item is pushed once,
// when it is created (open items are never updated), so its push number
// orders ties as the description's heap does; a closed item's replacement is
// a new item in its cell, marked closed and never pushed.
bool AStarSearch::directed(const MyMapBlock& grid, SIntPos start, SIntPos goal,
                           RouteBounds bounds) {
  ptrdiff_t offset[kDirCount];
  begin(grid, start, goal, bounds, offset);

  int32_t found = -1;
  for (Entry popped; (popped = pop()).item >= 0;) {
    const int32_t current = popped.item;
    AStarItem& it = items_[static_cast<size_t>(current)];
    ++expanded_;
    const int x = it.x, y = it.y;
    if (x == goal.x && y == goal.y) {
      found = current;
      break;
    }
    it.state = 2;  // its cell now holds a closed item
    const float cg = it.g, cW = it.W;
    const uint32_t legal = kLegal[grid.windowUnsafe(x, y)];
    CellRecord* const here = &slots_[popped.cell];

    // One neighbour, accepted or rejected: outside the bounds, closed (a
    // replacement when its F would be lower), open, blocked or cutting a
    // corner, in that order.
    auto tryStep = [&](int d) {
      CellRecord& rec = here[offset[d]];
      if (rec.g == kOutside) return false;
      const float g = cg + kStep[d];
      if (rec.item >= 0) {
        const AStarItem& other = items_[static_cast<size_t>(rec.item)];
        if (other.state != 2) return false;  // open items are never updated
        if (!(g + other.h < other.g + other.h)) return false;
        AStarItem copy = other;
        copy.g = g;
        copy.W = kOwnWeight[other.occupied] + 0.5f * cW;
        copy.parent = current;
        copy.seq = kNoSeq;
        rec.item = static_cast<int32_t>(items_.size());
        items_.push_back(copy);
        return true;
      }
      if (!((legal >> d) & 1)) return false;
      rec = {static_cast<int32_t>(items_.size()), g};
      AStarItem& n = items_.emplace_back();
      n.x = x + kDx[d];
      n.y = y + kDy[d];
      n.g = g;
      n.occupied = kOccupied[grid.windowUnsafe(n.x, n.y)];
      n.W = kOwnWeight[n.occupied] + 0.5f * cW;
      n.h = distance(n.x, n.y, goal.x, goal.y);
      n.parent = current;
      n.state = 1;
      push(n, rec.item, static_cast<uint32_t>(&rec - slots_.data()));
      return true;
    };
    const int8_t* e = kNeighbours[directionTowards(goal.x - x, goal.y - y)];
    tryStep(e[0]);
    if (!tryStep(e[1]) && e[2] >= 0) tryStep(e[2]);
    if (!tryStep(e[3]) && e[4] >= 0) tryStep(e[4]);
    tryStep(e[5]);
  }
  return finish(found);
}

// ------------------------------------------------------------ complete search

bool AStarSearch::complete(const MyMapBlock& grid, SIntPos start, SIntPos goal,
                           RouteBounds bounds) {
  ptrdiff_t offset[kDirCount];
  begin(grid, start, goal, bounds, offset);

  int32_t found = -1;
  for (Entry popped; (popped = pop()).item >= 0;) {
    const int32_t current = popped.item;
    AStarItem& it = items_[static_cast<size_t>(current)];
    it.state = 2;
    ++expanded_;
    const int x = it.x, y = it.y;
    if (x == goal.x && y == goal.y) {
      found = current;
      break;
    }
    const float cg = it.g, cW = it.W;
    // Steps that enter no block and cut no corner.
    const uint32_t legal = kLegal[grid.windowUnsafe(x, y)];
    CellRecord* const here = &slots_[popped.cell];

    // Accepted steps: legal, and to a cell not reached yet (g +inf) or
    // reached at a higher g; the border records (g -inf) keep every step
    // inside the bounds, and make every neighbour read safe.
    const uint32_t accepted = reachedCheaper(here, stride_, cg) & legal;
    if (!accepted) continue;
    const int K = directionTowards(goal.x - x, goal.y - y);
    const int8_t* e = kNeighbours[K];
    const int combo =
        static_cast<int>((accepted >> e[1]) & 1) | static_cast<int>(((accepted >> e[3]) & 1) << 1);
    const Order& order = kOrders[K][combo];
    for (uint32_t positions = kPositions[K][accepted]; positions; positions &= positions - 1) {
      const int d = order.dirs[std::countr_zero(positions)];
      CellRecord& rec = here[offset[d]];
      const float g = cg + kStep[d];
      if (rec.item >= 0) {  // a cheaper parent
        rec.g = g;
        AStarItem& n = items_[static_cast<size_t>(rec.item)];
        n.g = g;
        n.W = kOwnWeight[n.occupied] + 0.5f * cW;
        n.parent = current;
        if (n.state == 1)
          push(n, rec.item,
               static_cast<uint32_t>(&rec - slots_.data()));  // closed items keep their place
        continue;
      }
      // Filled in place: a copy from the stack would wait on the sqrt and
      // then stall store forwarding.
      rec = {static_cast<int32_t>(items_.size()), g};
      AStarItem& n = items_.emplace_back();
      n.x = x + kDx[d];
      n.y = y + kDy[d];
      n.g = g;
      n.occupied = kOccupied[grid.windowUnsafe(n.x, n.y)];
      n.W = kOwnWeight[n.occupied] + 0.5f * cW;
      n.h = distance(n.x, n.y, goal.x, goal.y);
      n.parent = current;
      n.state = 1;
      push(n, rec.item, static_cast<uint32_t>(&rec - slots_.data()));
    }
  }
  return finish(found);
}

}  // namespace rpgcore
