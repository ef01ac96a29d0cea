// The circular byte buffers of the socket.
#include "src/net/NetBuffer.h"

#include <algorithm>
#include <cstring>

namespace rpgcore {

// A capacity of 0 still allocates one byte, so storage_ points at real memory even though no byte
// can then be stored.
CByteRing::CByteRing(uint32_t capacity)
    : capacity_(capacity), storage_(new uint8_t[capacity > 0 ? capacity : 1]) {}

CByteRing::~CByteRing() = default;

void CByteRing::Init() {
  start_ = 0;
  count_ = 0;
}

uint8_t* CByteRing::Write(int n) {
  if (n < 0) return nullptr;
  const int64_t cap = capacity_;
  const int64_t end = int64_t{start_} + count_;
  // With capacity 10, start 6 and count 2, end is 8: two bytes fit up to the edge, so Write(3)
  // fails although eight are free in total.
  if (end < cap) {
    if (cap - end < n) return nullptr;
    count_ += n;
    return storage_.get() + end;
  }
  // The write position has wrapped: free room runs up to the start.
  if (cap - count_ < n) return nullptr;
  // With capacity 10, start 6 and count 7, end is 13, so writing resumes at index 3 with three
  // bytes free before the start.
  uint8_t* p = storage_.get() + (end - cap);
  count_ += n;
  return p;
}

uint8_t* CByteRing::Read(int n, uint8_t* dst) {
  if (n < 0 || count_ < n) return nullptr;
  // A read of 5 from start 8 in a ring of 10 takes two bytes up to the edge, then three from index
  // 0.
  const int first = std::min<int>(n, static_cast<int>(capacity_) - start_);
  std::memcpy(dst, storage_.get() + start_, static_cast<size_t>(first));
  if (first < n) std::memcpy(dst + first, storage_.get(), static_cast<size_t>(n - first));
  if (n == count_) {
    start_ = 0;
    count_ = 0;
  } else {
    start_ = static_cast<int>((int64_t{start_} + n) % capacity_);
    count_ -= n;
  }
  return dst;
}

void CSendBuffer::Save(const uint8_t* src, int n) {
  n = std::clamp<int>(n, 0, static_cast<int>(capacity_));
  // memmove lets src lie inside this buffer's own storage, as when an unsent tail is moved to the
  // front.
  if (n > 0) std::memmove(storage_.get(), src, static_cast<size_t>(n));
  start_ = 0;
  count_ = n;
}

int CNetBuffer::WriteCapability() const {
  const int64_t cap = capacity_;
  if (count_ >= cap) return 0;
  const int64_t end = int64_t{start_} + count_;
  if (end < cap) return static_cast<int>(cap - end);
  return static_cast<int>(cap - count_);
}

void CNetBuffer::UnWrite(int n) { count_ -= std::clamp(n, 0, count_); }

}  // namespace rpgcore
