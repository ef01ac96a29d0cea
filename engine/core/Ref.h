// Ref: the reference-counted base of every engine object.
//
// Ownership: whoever calls retain() owns one reference and gives it back with
// release(). autorelease() hands one reference to the current AutoreleasePool,
// which gives it back when the frame drains the pool. When the count reaches
// 0 while a deferred deleter is installed (the Director installs one for its
// life), deletion is put off to the end of the frame; without one the object
// is deleted at once. The ground of the engine: nothing here knows the
// director or anything above it.
//
// Script link: `_pyObject` is a non-owning back-pointer to the script wrapper
// of this object. The engine never interprets it; brokenRef() tells the script
// host (through the process-wide hook) that this object is going, then clears
// the pointer.
//
// Threads: reference counts are not atomic. Objects are retained and released
// on the frame-loop thread, except by a worker that created an object and has
// not handed it over yet.
#pragma once
#include <cstdint>

namespace engine {

class Ref {
 public:
  // Called by brokenRef() with the object and its non-null back-pointer;
  // true when the wrapper was linked and so held one reference to it.
  using BrokenRefHook = bool (*)(Ref* object, void* pyObject);
  // Takes an object whose count reached 0 (it deletes it now or later).
  using DeferredDeleter = void (*)(Ref* object);

  Ref();
  virtual ~Ref();  // runs brokenRef()
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  void retain();
  // Gives back one reference; at 0 the object is deleted now or at frame end
  // (see above). WARNING: releasing an object whose count is already 0 is a
  // bug; it is logged and ignored.
  virtual void release();
  // Hands one reference to the current pool; returns this.
  Ref* autorelease();
  unsigned getReferenceCount() const { return _referenceCount; }

  // Unique per process: the first object created gets 1.
  uint32_t getID() const { return _id; }

  void* getPyObjectRaw() const { return _pyObject; }
  void setPyObjectRaw(void* wrapper) { _pyObject = wrapper; }

  // Unlinks the script wrapper (through the hook) and clears the back-pointer.
  // Returns true when the wrapper held a reference to this object: that
  // reference now belongs to the caller, who gives it back (release()) once
  // it is done with the object. An object the engine ends while a script
  // may hold its wrapper (a touch that ended) is unlinked this way.
  bool brokenRef();
  // Scene-graph nodes answer their detached flag.
  virtual bool isDetached() const { return false; }
  // True for scene-graph nodes (set by their constructor): the script
  // binding's teardown asks it of every wrapper it drops, so it is a field,
  // not a cast.
  bool isSceneNode() const { return _sceneNode != 0; }

  static void setBrokenRefHook(BrokenRefHook hook);
  static BrokenRefHook getBrokenRefHook();
  // Installed by the Director while it exists; null: delete at once.
  static void setDeferredDeleter(DeferredDeleter deleter);

  // Set when the last reference went and deletion was put off to frame end.
  uint8_t pendingDelete = 0;

 protected:
  uint8_t _sceneNode = 0;
  void* _pyObject = nullptr;

 private:
  friend class Director;
  unsigned _referenceCount = 1;
  uint32_t _id;
};

// Retains b, releases a, stores b in a: the usual member-setter idiom.
template <typename T>
inline void setRef(T*& slot, T* value) {
  if (slot == value) return;
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

// Releases and nulls a member.
template <typename T>
inline void clearRef(T*& slot) {
  if (slot) {
    T* old = slot;
    slot = nullptr;
    old->release();
  }
}

}  // namespace engine
