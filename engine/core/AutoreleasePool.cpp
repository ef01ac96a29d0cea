// Autorelease pools: a stack, the bottom one living for the process.
#include "engine/core/AutoreleasePool.h"

#include <algorithm>

#include "engine/core/Ref.h"

namespace engine {
namespace {

std::vector<AutoreleasePool*>& poolStack() {
  static std::vector<AutoreleasePool*> stack;
  return stack;
}

}  // namespace

AutoreleasePool& AutoreleasePool::current() {
  // Leaked on purpose: draining at process exit would run after the engine's
  // singletons are gone.
  static AutoreleasePool* bottom = new AutoreleasePool(Bottom{});
  (void)bottom;
  return *poolStack().back();
}

AutoreleasePool::AutoreleasePool(Bottom) { poolStack().push_back(this); }

AutoreleasePool::AutoreleasePool() {
  current();  // make sure the bottom pool exists below this one
  poolStack().push_back(this);
}

AutoreleasePool::~AutoreleasePool() {
  clear();
  auto& stack = poolStack();
  auto it = std::find(stack.begin(), stack.end(), this);
  if (it != stack.end()) stack.erase(it);
}

void AutoreleasePool::addObject(Ref* object) { _objects.push_back(object); }

void AutoreleasePool::clear() {
  if (_clearing) return;
  _clearing = true;
  // Index loop: releasing may autorelease more objects into this pool. A
  // frame may hand over thousands of objects: their headers are fetched ahead.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < _objects.size(); ++i) {
    if (i + kAhead < _objects.size()) __builtin_prefetch(_objects[i + kAhead]);
    _objects[i]->release();
  }
  _objects.clear();
  _clearing = false;
}

bool AutoreleasePool::contains(const Ref* object) const {
  return std::find(_objects.begin(), _objects.end(), object) != _objects.end();
}

}  // namespace engine
