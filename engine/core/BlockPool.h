// BlockPool: memory for small engine objects (scene-graph nodes) that come
// and go by the thousand. Blocks are sorted into classes of 16-byte steps up
// to kMaxBlock bytes; each class keeps a free list and is refilled a 64 KiB
// slab at a time. Larger requests go to the global operator new.
//
// Memory: slabs are never given back: a pool grows to the peak number of
// live objects and serves every later object from there, so a scene built
// and torn down each frame costs no allocator work and no page faults.
// Threads: each thread has its own free lists; a block freed on another
// thread than the one that made it joins the freeing thread's list.
// Sanitizer builds bypass the pool, so use-after-free stays visible.
#pragma once
#include <cstddef>

namespace engine {

class BlockPool {
 public:
  static constexpr size_t kMaxBlock = 2048;
  // A block whose size is a multiple of kLine starts on a cache line (so
  // does a larger request); others start on 16 bytes.
  static constexpr size_t kLine = 64;

  // Never null (throws std::bad_alloc like operator new).
  static void* allocate(size_t size);
  // `size` must be the size given to allocate.
  static void release(void* block, size_t size) noexcept;
};

}  // namespace engine
