// A table of records kept sorted by unsigned id, built for many inserts in
// any order: new records wait in a small ordered side table and are merged
// into the sorted array in batches, so n inserts cost O(n log n) instead of
// one block move each. Inserts in rising id order (a merge of one pack into
// another) wait in a plain array instead, which costs no allocation per
// record and lets the batches grow larger. Memory is proportional to the
// records held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace pack {

template <class T>
class IdTable {
 public:
  size_t size() const { return sorted_.size() + run_.size() + pending_.size(); }
  bool empty() const { return size() == 0; }
  void clear() {
    sorted_.clear();
    sorted_.shrink_to_fit();
    run_.clear();
    run_.shrink_to_fit();
    pending_.clear();
    finger_ = 0;
  }

  // Takes records already sorted by id (ids unique).
  void assignSorted(std::vector<T>&& records) {
    run_.clear();
    pending_.clear();
    sorted_ = std::move(records);
    finger_ = 0;
  }

  // The record with this id, or null. The pointer is valid until the next insert.
  T* find(uint32_t id) {
    size_t at = lowerBound(id);
    if (at < sorted_.size() && sorted_[at].id == id) return &sorted_[at];
    if (!run_.empty() && id <= run_.back().id) {
      auto r = std::lower_bound(run_.begin(), run_.end(), id,
                                [](const T& x, uint32_t v) { return x.id < v; });
      if (r != run_.end() && r->id == id) return &*r;
    }
    if (pending_.empty()) return nullptr;
    auto p = pending_.find(id);
    return p == pending_.end() ? nullptr : &p->second;
  }

  // Inserts a record whose id is not in the table yet.
  void insertNew(const T& record) {
    if (pending_.empty() && (run_.empty() || record.id > run_.back().id)) {
      // Room for a batch up front: regrowing would copy the run and touch
      // fresh memory again (large arrays come straight from the kernel).
      if (run_.capacity() == 0) run_.reserve(std::max<size_t>(256, sorted_.size() / 2));
      run_.push_back(record);
      if (run_.size() > std::max<size_t>(4096, sorted_.size())) flush();
      return;
    }
    pending_.emplace(record.id, record);
    if (run_.size() + pending_.size() > std::max<size_t>(4096, sorted_.size() / 4)) flush();
  }

  // Position of an id in sorted order, or the insertion point; found says which.
  size_t position(uint32_t id, bool* found) {
    flush();
    size_t at = lowerBound(id);
    if (found) *found = at < sorted_.size() && sorted_[at].id == id;
    return at;
  }

  // Calls f on every record in id order, without merging the side tables.
  template <class F>
  void forEachInOrder(F&& f) const {
    auto a = sorted_.begin();
    auto r = run_.begin();
    auto p = pending_.begin();
    for (;;) {
      const T* best = nullptr;
      int from = 0;
      if (a != sorted_.end()) best = &*a, from = 1;
      if (r != run_.end() && (!best || r->id < best->id)) best = &*r, from = 2;
      if (p != pending_.end() && (!best || p->first < best->id)) best = &p->second, from = 3;
      if (!best) return;
      f(*best);
      if (from == 1)
        ++a;
      else if (from == 2)
        ++r;
      else
        ++p;
    }
  }

  // All records in id order.
  std::vector<T>& sorted() {
    flush();
    return sorted_;
  }

 private:
  // Merges the side table in place, from the back: only the records behind
  // the first insertion point move, and the array is reallocated only when
  // it outgrows its capacity (which then grows by half), so a large table is not
  // copied whole into a fresh allocation on every batch.
  void flush() {
    if (run_.empty() && pending_.empty()) return;
    if (!pending_.empty()) {
      // Records out of rising order arrived: all wait in the ordered table.
      for (const T& r : run_) pending_.emplace(r.id, r);
      run_.clear();
    }
    const size_t n = sorted_.size(), m = run_.size() + pending_.size();
    if (sorted_.capacity() < n + m)
      sorted_.reserve(std::max(n + m, sorted_.capacity() + sorted_.capacity() / 2));
    sorted_.resize(n + m);
    size_t a = n, out = n + m;
    auto place = [&](const T& rec) {
      while (a > 0 && sorted_[a - 1].id > rec.id) sorted_[--out] = sorted_[--a];
      sorted_[--out] = rec;
    };
    for (auto r = run_.rbegin(); r != run_.rend(); ++r) place(*r);
    for (auto p = pending_.rbegin(); p != pending_.rend(); ++p) place(p->second);
    run_.clear();
    pending_.clear();
    finger_ = 0;
  }

  // First position whose id is not below id. Lookups mostly come in rising
  // id order (scans, merges of one pack into another), so the search
  // gallops forward from the last position found and touches only the
  // records near it instead of halving the whole table each time.
  size_t lowerBound(uint32_t id) {
    const size_t n = sorted_.size();
    size_t lo = 0, hi = n;
    if (finger_ < n && sorted_[finger_].id <= id) {
      lo = finger_;
      size_t step = 1;
      while (lo + step < n && sorted_[lo + step].id <= id) {
        lo += step;
        step *= 2;
      }
      hi = std::min(n, lo + step);
      // sorted_[lo].id <= id, and the answer lies in [lo, hi].
      if (sorted_[lo].id == id) {
        finger_ = lo;
        return lo;
      }
      ++lo;
    }
    auto it = std::lower_bound(sorted_.begin() + static_cast<std::ptrdiff_t>(lo),
                               sorted_.begin() + static_cast<std::ptrdiff_t>(hi), id,
                               [](const T& r, uint32_t v) { return r.id < v; });
    size_t at = static_cast<size_t>(it - sorted_.begin());
    finger_ = at < n ? at : (n ? n - 1 : 0);
    return at;
  }

  std::vector<T> sorted_;
  std::vector<T> run_;  // new records in rising id order, when they come so
  std::map<uint32_t, T> pending_;
  size_t finger_ = 0;  // where the last lookup ended
};

}  // namespace pack
