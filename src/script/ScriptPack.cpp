// The script pack's reader, its file handles and the PF_/pf functions.
#include "src/script/ScriptPack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "src/pack/PackFormat.h"

namespace ScriptPack {

namespace {

// The open pack (slot 0), read through the pack format's reader, and the
// one-entry element cache: the last element read whole.
struct Reader {
  pack::PackReader pack;
  bool initialized = false;
  uint32_t cachedId = 0;
  std::shared_ptr<const std::vector<unsigned char>> cached;

  void close() {
    pack.close();
    cached.reset();
    initialized = false;
  }

  bool open(const std::string& path) {
    close();
    initialized = true;
    return pack.open(path) == pack::OpenStatus::Ok;
  }

  bool has(uint32_t id) const { return (cached && cachedId == id) || pack.find(id) >= 0; }

  // The whole content of element id, through the cache.
  std::shared_ptr<const std::vector<unsigned char>> read(uint32_t id) {
    if (cached && cachedId == id) return cached;
    const int64_t index = pack.find(id);
    if (index < 0) return nullptr;
    auto content = std::make_shared<std::vector<unsigned char>>();
    if (!pack.readElement(static_cast<size_t>(index), *content)) return nullptr;
    cachedId = id;
    cached = std::move(content);  // replaces (and frees, once unused) the previous entry
    return cached;
  }
};

Reader& TheReader() {
  static Reader reader;
  return reader;
}

}  // namespace

uint32_t PF_GetFileNameHash(const char* path) {
  return pack::fileNameHash(path, pack::HashBytes::Unsigned);
}

// ---------------------------------------------------------------- handles

ScriptPackFile::ScriptPackFile() { InitPackFile(); }

void ScriptPackFile::InitPackFile() {
  refs_ = 0;
  id_ = 0;
  slot_ = -1;
  buffer_.reset();
  pos_ = 0;
}

void ScriptPackFile::AddRef() { ++refs_; }

void ScriptPackFile::Release() {
  if (--refs_ <= 0) delete this;
}

bool ScriptPackFile::Open(const char* path) {
  Close();
  if (!path || !*path) return false;
  uint32_t id = PF_GetFileNameHash(path);
  auto content = TheReader().read(id);
  if (!content) return false;
  id_ = id;
  slot_ = 0;
  buffer_ = std::move(content);
  pos_ = 0;
  return true;
}

size_t ScriptPackFile::Read(void* buffer, size_t size) {
  if (!buffer_ || !buffer) return 0;
  int64_t left = static_cast<int64_t>(buffer_->size()) - pos_;
  size_t n = left <= 0 ? 0 : std::min(size, static_cast<size_t>(left));
  if (n) std::memcpy(buffer, buffer_->data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

size_t ScriptPackFile::Write(const void*, size_t) { return 0; }

bool ScriptPackFile::Seek(int64_t offset, int whence) {
  if (!buffer_) return false;
  int64_t base = whence == SEEK_CUR ? pos_ : whence == SEEK_END ? GetSize() : 0;
  int64_t target = base + offset;
  if (target < 0 || target > GetSize()) return false;
  pos_ = target;
  return true;
}

int64_t ScriptPackFile::Tell() const { return pos_; }

void ScriptPackFile::Close() {
  id_ = 0;
  slot_ = -1;
  buffer_.reset();
  pos_ = 0;
}

int64_t ScriptPackFile::GetSize() const {
  return buffer_ ? static_cast<int64_t>(buffer_->size()) : 0;
}

const unsigned char* ScriptPackFile::GetBuffer() const {
  return buffer_ ? buffer_->data() : nullptr;
}

// ---------------------------------------------------------------- PF_ / pf

int PF_LoadScriptFiles(const char* dir) {
  if (!dir || !*dir) return 0;
  PF_ClearScriptFiles();
  std::string path = std::string(dir) + "/Script.pkg";
  if (path.size() > 259) return 0;
  return TheReader().open(path) ? 1 : 0;
}

void PF_ClearScriptFiles() { TheReader().close(); }

bool IsScriptPackOpen() { return TheReader().pack.isOpen(); }

ScriptPackFile* PF_OpenFile(const char* path) {
  if (!path || !*path) return nullptr;
  auto* file = new ScriptPackFile();
  if (!file->Open(path)) {
    delete file;
    return nullptr;
  }
  file->AddRef();
  return file;
}

int PF_IsFileExistInPack(const char* path) {
  if (!path) return 0;
  return TheReader().has(PF_GetFileNameHash(path)) ? 1 : 0;
}

ScriptPackFile* pfopen(const char* path, const char*) { return PF_OpenFile(path); }

void pfclose(ScriptPackFile* file) {
  if (file) file->Release();
}

int pfexists(const char* path) { return PF_IsFileExistInPack(path); }

std::string InPackPath(const char* path, size_t length) {
  if (!path) return std::string();
  std::string whole(path, strnlen(path, length));
  size_t at = whole.find("Script.pkg");
  if (at == std::string::npos) return std::string();
  size_t start = at + 10;
  if (start < whole.size() && (whole[start] == '/' || whole[start] == '\\')) ++start;
  return whole.substr(start);
}

void getscriptpath__(char* out, const char* path, size_t length) {
  if (!out) return;
  std::string inPack = InPackPath(path, length);
  std::memcpy(out, inPack.c_str(), inPack.size() + 1);
}

}  // namespace ScriptPack
