// Disk file handle.
#include "src/pack/SingleFile.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "src/pack/PackHost.h"

// Wraps one stdio stream and, on request, a malloc'd copy of its whole content. Opening always
// closes what was held before, and closing drops the stream and the copy together, so the two
// never belong to different files. Once the copy exists, size and buffer requests are answered
// from it, while reads, writes and seeks keep going to the stream.
SingleFile::~SingleFile() { Close(); }

bool SingleFile::Open(const char* path, const char* mode) {
  Close();
  if (!path || !*path || !mode) return false;
  file_ = std::fopen(path, mode);
  return file_ != nullptr;
}

bool SingleFile::Create(const char* path) {
  if (Open(path, "wb+")) return true;
  if (!path || !*path) return false;
  std::string p(path);
  // A path without a separator has no directory to create, so the first failure stands.
  size_t cut = p.find_last_of("/\\");
  if (cut == std::string::npos) return false;
  pack::host().createDirectory(p.substr(0, cut));
  return Open(path, "wb+");
}

uint32_t SingleFile::Read(void* buffer, uint32_t length) {
  if (!file_ || !buffer) return 0;
  return static_cast<uint32_t>(std::fread(buffer, 1, length, file_));
}

uint32_t SingleFile::Write(const void* buffer, uint32_t length) {
  if (!file_ || !buffer) return 0;
  return static_cast<uint32_t>(std::fwrite(buffer, 1, length, file_));
}

int32_t SingleFile::Seek(int32_t offset, int whence) {
  if (!file_) return -1;
  // Any whence other than 1 or 2 seeks from the start.
  int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  if (std::fseek(file_, offset, w) != 0) return -1;
  return static_cast<int32_t>(std::ftell(file_));
}

int32_t SingleFile::Tell() {
  if (!file_) return -1;
  return static_cast<int32_t>(std::ftell(file_));
}

void SingleFile::Close() {
  std::free(buffer_);
  buffer_ = nullptr;
  bufferSize_ = 0;
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

uint32_t SingleFile::GetSize() {
  if (buffer_) return bufferSize_;
  if (!file_) return 0;
  // The position is saved and restored, so asking for the size doesn't disturb a reader.
  long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  if (end < 0 || static_cast<unsigned long>(end) > 0xFFFFFFFFul) return 0;
  return static_cast<uint32_t>(end);
}

void* SingleFile::GetBuffer() {
  if (buffer_) return buffer_;
  uint32_t size = GetSize();
  // An empty file and a failed size query both give null.
  if (size == 0) return nullptr;
  auto* b = static_cast<unsigned char*>(std::malloc(size));
  if (!b) return nullptr;
  // The pointer is stored only after a full read, so a failed attempt leaves no partial buffer.
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fread(b, 1, size, file_) != size) {
    std::free(b);
    return nullptr;
  }
  buffer_ = b;
  bufferSize_ = size;
  return buffer_;
}
