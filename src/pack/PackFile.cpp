// Pack element handle.
#include "src/pack/PackFile.h"

#include <cstdlib>
#include <cstring>

#include "src/pack/PackFileSystem.h"

// Gives one pack element a file-like cursor: an Open variant fills ref_ through a list lookup,
// after which Read, Seek and Tell work on ref_.position. The engine pack list serves reads until
// GetBuffer takes the content into buffer_, and from then on Read copies out of that buffer. An id
// of 0 in ref_ stands for a closed handle, and Close, run here on destruction too, frees the
// buffer and resets ref_.
PackFile::~PackFile() { Close(); }

// Closes the handle, then fills its reference with one of the list's
// lookups; a miss leaves it closed.
template <class Key>
int PackFile::openWith(bool (XPackList::*find)(Key, XPackElemFileRef&), Key key) {
  Close();
  if (!(EnginePackList().*find)(key, ref_)) {
    Close();
    return 0;
  }
  return 1;
}

int PackFile::Open(const char* path) { return openWith(&XPackList::FindElemFile, path); }
int PackFile::OpenA(uint32_t id) { return openWith(&XPackList::FindElemFileA, id); }
int PackFile::OpenB(uint32_t id) { return openWith(&XPackList::FindElemFileB, id); }
int PackFile::OpenAny(uint32_t id) { return openWith<uint32_t>(&XPackList::FindElemFile, id); }

uint32_t PackFile::Read(void* buffer, uint32_t length) {
  if (!buffer) return 0;
  if (!buffer_) return EnginePackList().ElemFileRead(ref_, buffer, length);
  if (ref_.position < 0) ref_.position = 0;
  uint32_t pos = static_cast<uint32_t>(ref_.position);
  if (pos >= ref_.size) {
    ref_.position = static_cast<int32_t>(ref_.size);
    return 0;
  }
  // Comparing length with what is left avoids a sum that could wrap: size 100, pos 90 and length
  // 20 give 10.
  uint32_t n = ref_.size - pos < length ? ref_.size - pos : length;
  std::memcpy(buffer, buffer_ + pos, n);
  ref_.position = static_cast<int32_t>(pos + n);
  return n;
}

uint32_t PackFile::Write(const void*, uint32_t) { return 0; }

int32_t PackFile::Seek(int32_t offset, int whence) {
  if (ref_.id == 0) return ref_.position;
  int64_t base;
  switch (whence) {
    case 0:
      base = 0;
      break;
    case 1:
      base = ref_.position;
      break;
    case 2:
      base = ref_.size;
      break;
    default:
      return ref_.position;
  }
  // Summed in 64 bits so that an extreme offset cannot overflow before the clamp to 0..size.
  int64_t p = base + offset;
  if (p < 0) p = 0;
  if (p > int64_t{ref_.size}) p = ref_.size;
  ref_.position = static_cast<int32_t>(p);
  return ref_.position;
}

int32_t PackFile::Tell() { return ref_.position; }

void PackFile::Close() {
  std::free(buffer_);
  buffer_ = nullptr;
  ref_ = XPackElemFileRef{};
}

uint32_t PackFile::GetSize() { return ref_.size; }

void* PackFile::GetBuffer() {
  if (buffer_) return buffer_;
  if (ref_.id == 0) return nullptr;
  buffer_ = EnginePackList().GetElemFileBuffer(ref_);
  return buffer_;
}
