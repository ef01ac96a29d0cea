// Ref: counting, the deferred-delete hand-off and the script unlink hook.
#include "engine/core/Ref.h"

#include <atomic>

#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"

namespace engine {
namespace {

// Atomic because loader threads create textures and images.
std::atomic<uint32_t> g_nextId{1};
Ref::BrokenRefHook g_brokenRefHook = nullptr;
Ref::DeferredDeleter g_deferredDeleter = nullptr;

}  // namespace

// Relaxed order is enough: IDs need only differ, and order no other memory.
Ref::Ref() : _id(g_nextId.fetch_add(1, std::memory_order_relaxed)) {}

// The derived parts are already destroyed here, so the hook may use the object only as a plain
// Ref.
Ref::~Ref() { brokenRef(); }

void Ref::retain() { ++_referenceCount; }

void Ref::release() {
  // The count is unsigned, so decrementing it from 0 would wrap to a huge value and the object
  // would never be deleted.
  if (_referenceCount == 0) {
    logError("Engine: release of object %u whose count is already 0", _id);
    return;
  }
  if (--_referenceCount > 0) return;
  if (g_deferredDeleter) {
    g_deferredDeleter(this);
  } else {
    delete this;
  }
}

Ref* Ref::autorelease() {
  AutoreleasePool::current().addObject(this);
  return this;
}

bool Ref::brokenRef() {
  if (!_pyObject) return false;
  void* wrapper = _pyObject;
  // The hook runs while the back-pointer is still set; clearing it afterwards makes a later call,
  // such as the destructor's, return false without running the hook again.
  bool heldReference = g_brokenRefHook && g_brokenRefHook(this, wrapper);
  _pyObject = nullptr;
  return heldReference;
}

void Ref::setBrokenRefHook(BrokenRefHook hook) { g_brokenRefHook = hook; }
Ref::BrokenRefHook Ref::getBrokenRefHook() { return g_brokenRefHook; }
void Ref::setDeferredDeleter(DeferredDeleter deleter) { g_deferredDeleter = deleter; }

}  // namespace engine
