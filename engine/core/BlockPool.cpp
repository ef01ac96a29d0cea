// BlockPool: per-thread free lists of 16-byte size classes over 64 KiB slabs.
#include "engine/core/BlockPool.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_POOL_BYPASS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_POOL_BYPASS 1
#endif
#endif

namespace engine {

#ifndef ENGINE_POOL_BYPASS
namespace {

constexpr size_t kStep = 16;
constexpr size_t kClasses = BlockPool::kMaxBlock / kStep;
constexpr size_t kSlabBytes = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

// Zero-initialised, so reaching it needs no per-thread constructor.
thread_local FreeBlock* t_free[kClasses];

size_t classOf(size_t size) { return size == 0 ? 0 : (size - 1) / kStep; }

// Carves a new slab into blocks of class c; returns one, lists the rest.
void* refill(size_t c) {
  const size_t block = (c + 1) * kStep;
  auto* slab = static_cast<char*>(::operator new(kSlabBytes, std::align_val_t(BlockPool::kLine)));
  const size_t n = kSlabBytes / block;
  FreeBlock* head = nullptr;
  for (size_t i = n; i-- > 1;) {
    auto* b = reinterpret_cast<FreeBlock*>(slab + i * block);
    b->next = head;
    head = b;
  }
  t_free[c] = head;
  return slab;
}

}  // namespace
#endif

void* BlockPool::allocate(size_t size) {
#ifdef ENGINE_POOL_BYPASS
  return ::operator new(size, std::align_val_t(kLine));
#else
  if (size > kMaxBlock) return ::operator new(size, std::align_val_t(kLine));
  const size_t c = classOf(size);
  if (FreeBlock* b = t_free[c]) {
    t_free[c] = b->next;
    return b;
  }
  return refill(c);
#endif
}

void BlockPool::release(void* block, size_t size) noexcept {
  if (!block) return;
#ifdef ENGINE_POOL_BYPASS
  (void)size;
  ::operator delete(block, std::align_val_t(kLine));
#else
  if (size > kMaxBlock) {
    ::operator delete(block, std::align_val_t(kLine));
    return;
  }
  const size_t c = classOf(size);
  auto* b = static_cast<FreeBlock*>(block);
  b->next = t_free[c];
  t_free[c] = b;
#endif
}

}  // namespace engine
