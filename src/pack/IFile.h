// File handles of the pack file system: the `IFile` interface and the
// `RefObject` reference count both handle classes carry.
//
// Ownership: whoever creates or opens a handle holds one reference; AddRef
// adds one, Release drops one and the last Release deletes the handle.
// Handles may be passed between threads; one handle is used by one thread at
// a time (its read position is not guarded).
#pragma once

#include <atomic>
#include <cstdint>

class IFile {
 public:
  virtual void AddRef() = 0;
  // Drops a reference; deletes the handle when it was the last one.
  virtual void Release() = 0;
  // Copies up to length bytes from the current position; returns the count.
  virtual uint32_t Read(void* buffer, uint32_t length) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t length) = 0;
  // whence 0 = from start, 1 = from current, 2 = from end; returns the new position.
  virtual int32_t Seek(int32_t offset, int whence) = 0;
  virtual int32_t Tell() = 0;
  // Releases the underlying resource; the handle object stays alive.
  virtual void Close() = 0;
  virtual uint32_t GetSize() = 0;
  // The whole content, owned by the handle (freed by Close or destruction);
  // null when it cannot be had.
  virtual void* GetBuffer() = 0;

 protected:
  virtual ~IFile() = default;
};

// Reference count shared by the handle classes. The creator's reference is
// counted (a new object has count 1), so a handle that was AddRef'd once
// survives one Release: every holder owns exactly one reference.
class RefObject {
 public:
  void IncRefCount() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; calls DeleteThis() when none is left.
  void DecRefCount() {
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) <= 1) DeleteThis();
  }
  int32_t GetRefCount() const { return refCount_.load(std::memory_order_relaxed); }

 protected:
  RefObject() = default;
  RefObject(const RefObject&) = delete;
  RefObject& operator=(const RefObject&) = delete;
  virtual ~RefObject() = default;
  virtual void DeleteThis() { delete this; }

 private:
  std::atomic<int32_t> refCount_{1};
};
