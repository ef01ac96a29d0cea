// The socket's byte buffers: one circular buffer of fixed capacity, in two
// roles. CSendBuffer holds the bytes waiting to go out; CNetBuffer is the
// receive ring, filled in place by recv (WriteCapability, Write, UnWrite).
//
// Write(n) hands out n contiguous bytes at the write position or nothing: a
// request that would have to wrap fails even when the total free space would
// do. Read(n) copies across the wrap point and consumes, or does nothing when
// fewer than n bytes are stored; a read that empties the buffer puts the
// start back at 0.
//
// Ownership: each buffer owns its storage, allocated once at construction.
// Threads: none of its own; the socket guards the ring with its ring lock
// and uses the send buffer on the frame-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace rpgcore {

class CByteRing {
 public:
  explicit CByteRing(uint32_t capacity);
  virtual ~CByteRing();
  CByteRing(const CByteRing&) = delete;
  CByteRing& operator=(const CByteRing&) = delete;

  // Empties the buffer.
  void Init();
  // Bytes available to read.
  int Size() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  // n contiguous bytes reserved at the write position (the count grows by
  // n), or null when they are not free there.
  uint8_t* Write(int n);
  // Copies n bytes to dst and consumes them; null (and no change) when fewer
  // are stored.
  uint8_t* Read(int n, uint8_t* dst);

 protected:
  uint32_t capacity_;
  std::unique_ptr<uint8_t[]> storage_;
  int start_ = 0;  // index of the first stored byte
  int count_ = 0;  // stored bytes
};

class CSendBuffer : public CByteRing {
 public:
  using CByteRing::CByteRing;
  // Replaces the content with n bytes copied to the start of the storage
  // (at most the capacity).
  void Save(const uint8_t* src, int n);
};

class CNetBuffer : public CByteRing {
 public:
  using CByteRing::CByteRing;
  // Contiguous free bytes at the write position.
  int WriteCapability() const;
  // Gives back the last n reserved bytes.
  void UnWrite(int n);
};

}  // namespace rpgcore
