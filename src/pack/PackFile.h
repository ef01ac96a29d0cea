// `PackFile`: an element of the engine pack list behind the `IFile` interface.
// Reads go through the list (and its cache) until GetBuffer takes the whole
// content out; from then on the handle reads from its own buffer.
#pragma once

#include "engine/core/BlockPool.h"
#include "src/pack/IFile.h"
#include "src/pack/XPackFile.h"

class PackFile : public IFile, public RefObject {
 public:
  PackFile() = default;
  ~PackFile() override;

  // A handle per open: from the engine's block pool, not the heap.
  static void* operator new(size_t size) { return engine::BlockPool::allocate(size); }
  static void operator delete(void* p, size_t size) noexcept {
    engine::BlockPool::release(p, size);
  }

  // Each first closes the handle, then looks the element up in the engine
  // pack list (all slots / slot 0 / slots above 0); 0 when not found.
  int Open(const char* path);
  int OpenA(uint32_t id);
  int OpenB(uint32_t id);
  // OpenB then OpenA in one look (every slot, highest first).
  int OpenAny(uint32_t id);

  void AddRef() override { IncRefCount(); }
  void Release() override { DecRefCount(); }
  uint32_t Read(void* buffer, uint32_t length) override;
  uint32_t Write(const void* buffer, uint32_t length) override;
  int32_t Seek(int32_t offset, int whence) override;
  int32_t Tell() override;
  void Close() override;
  uint32_t GetSize() override;
  void* GetBuffer() override;

  const XPackElemFileRef& Ref() const { return ref_; }

 private:
  template <class Key>
  int openWith(bool (XPackList::*find)(Key, XPackElemFileRef&), Key key);
  XPackElemFileRef ref_;
  unsigned char* buffer_ = nullptr;  // owned (malloc'd) once taken out of the cache
};
