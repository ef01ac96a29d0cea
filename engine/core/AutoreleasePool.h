// AutoreleasePool: objects handed over with Ref::autorelease() get one
// release when the pool is drained. The frame drains the current pool twice:
// after the update step and after drawing. Frame-loop thread only.
#pragma once
#include <cstddef>
#include <vector>

namespace engine {

class Ref;

class AutoreleasePool {
 public:
  // The pool on top of the stack (a process-wide one always exists).
  static AutoreleasePool& current();

  // Pushes a pool that stays current until it is destroyed (RAII scope).
  AutoreleasePool();
  ~AutoreleasePool();  // drains, then pops
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

  void addObject(Ref* object);
  // Releases every object once, in order of hand-over. Objects autoreleased
  // while draining are released in the same pass.
  void clear();
  bool contains(const Ref* object) const;
  size_t size() const { return _objects.size(); }

 private:
  struct Bottom {};
  explicit AutoreleasePool(Bottom);
  std::vector<Ref*> _objects;
  bool _clearing = false;
};

}  // namespace engine
