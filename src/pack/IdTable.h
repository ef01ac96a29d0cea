// A table of records kept sorted by unsigned id, built for many inserts in
// any order: new records wait in a small ordered side table and are merged
// into the sorted array in batches, so n inserts cost O(n log n) instead of
// one block move each. Memory is proportional to the records held.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace pack {

template <class T>
class IdTable {
 public:
  size_t size() const { return sorted_.size() + pending_.size(); }
  bool empty() const { return size() == 0; }
  void clear() {
    sorted_.clear();
    sorted_.shrink_to_fit();
    pending_.clear();
  }

  // Takes records already sorted by id (ids unique).
  void assignSorted(std::vector<T>&& records) {
    pending_.clear();
    sorted_ = std::move(records);
  }

  // The record with this id, or null. The pointer is valid until the next insert.
  T* find(uint32_t id) {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                               [](const T& r, uint32_t v) { return r.id < v; });
    if (it != sorted_.end() && it->id == id) return &*it;
    auto p = pending_.find(id);
    return p == pending_.end() ? nullptr : &p->second;
  }

  // Inserts a record whose id is not in the table yet.
  void insertNew(const T& record) {
    pending_.emplace(record.id, record);
    if (pending_.size() > std::max<size_t>(4096, sorted_.size() / 4)) flush();
  }

  // Position of an id in sorted order, or the insertion point; found says which.
  size_t position(uint32_t id, bool* found) {
    flush();
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                               [](const T& r, uint32_t v) { return r.id < v; });
    if (found) *found = it != sorted_.end() && it->id == id;
    return static_cast<size_t>(it - sorted_.begin());
  }

  // All records in id order.
  std::vector<T>& sorted() {
    flush();
    return sorted_;
  }

 private:
  void flush() {
    if (pending_.empty()) return;
    std::vector<T> merged;
    merged.reserve(sorted_.size() + pending_.size());
    auto a = sorted_.begin();
    for (auto& [id, rec] : pending_) {
      while (a != sorted_.end() && a->id < id) merged.push_back(*a++);
      merged.push_back(rec);
    }
    merged.insert(merged.end(), a, sorted_.end());
    sorted_.swap(merged);
    pending_.clear();
  }

  std::vector<T> sorted_;
  std::map<uint32_t, T> pending_;
};

}  // namespace pack
