// `SingleFile`: a plain disk file behind the `IFile` interface (stdio stream
// plus an optional whole-content buffer).
#pragma once

#include <cstdio>

#include "src/pack/IFile.h"

class SingleFile : public IFile, public RefObject {
 public:
  SingleFile() = default;
  ~SingleFile() override;

  // Closes any previous stream and opens path with the stdio mode.
  bool Open(const char* path, const char* mode);
  // Opens "wb+"; when that fails, creates the directory part of the path
  // (up to the last '/' or '\') and tries once more.
  bool Create(const char* path);
  bool IsOpen() const { return file_ != nullptr; }

  void AddRef() override { IncRefCount(); }
  void Release() override { DecRefCount(); }
  uint32_t Read(void* buffer, uint32_t length) override;
  uint32_t Write(const void* buffer, uint32_t length) override;
  int32_t Seek(int32_t offset, int whence) override;
  int32_t Tell() override;
  void Close() override;
  uint32_t GetSize() override;
  void* GetBuffer() override;

 private:
  FILE* file_ = nullptr;
  unsigned char* buffer_ = nullptr;  // owned, malloc'd
  uint32_t bufferSize_ = 0;
};
