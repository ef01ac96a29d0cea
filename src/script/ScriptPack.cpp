// The script pack's reader, its file handles and the PF_/pf functions.
#include "src/script/ScriptPack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ScriptPack {

namespace {

struct IndexEntry {
  uint32_t id, offset, originalSize, storage;
};

uint32_t ReadLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One open pack (slot 0) and the one-entry element cache.
struct Reader {
  FILE* file = nullptr;
  uint64_t fileSize = 0;
  std::vector<IndexEntry> index;
  bool initialized = false;
  uint32_t cachedId = 0;
  std::shared_ptr<const std::vector<unsigned char>> cached;

  ~Reader() { close(); }

  void close() {
    if (file) std::fclose(file);
    file = nullptr;
    fileSize = 0;
    index.clear();
    cached.reset();
    initialized = false;
  }

  bool open(const std::string& path) {
    close();
    initialized = true;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    auto fail = [&] {
      std::fclose(f);
      return false;
    };
    if (std::fseek(f, 0, SEEK_END) != 0) return fail();
    long end = std::ftell(f);
    if (end <= 24) return fail();
    uint64_t size = static_cast<uint64_t>(end);
    unsigned char word[4];
    unsigned char trailer[24];
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(word, 1, 4, f) != 4) return fail();
    if (std::fseek(f, end - 24, SEEK_SET) != 0 || std::fread(trailer, 1, 24, f) != 24)
      return fail();
    uint64_t count = ReadLE32(trailer);
    uint64_t indexSize = ReadLE32(trailer + 4);
    uint64_t storedSize = ReadLE32(trailer + 8);
    if (count == 0 || indexSize != count * 16 || storedSize >= size || storedSize != indexSize ||
        storedSize + 24 > size)
      return fail();
    std::vector<unsigned char> block(indexSize);
    if (std::fseek(f, static_cast<long>(size - 24 - storedSize), SEEK_SET) != 0 ||
        std::fread(block.data(), 1, storedSize, f) != storedSize)
      return fail();
    for (size_t i = 0; i < block.size(); ++i) block[i] ^= static_cast<unsigned char>(i & 0xFF);
    std::vector<IndexEntry> entries(count);
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* p = block.data() + i * 16;
      entries[i] = {ReadLE32(p), ReadLE32(p + 4), ReadLE32(p + 8), ReadLE32(p + 12)};
    }
    file = f;
    fileSize = size;
    index = std::move(entries);
    return true;
  }

  const IndexEntry* find(uint32_t id) const {
    if (index.empty()) return nullptr;
    size_t lo = 0, hi = index.size() - 1;
    while (lo <= hi) {
      size_t mid = (lo + hi) / 2;
      if (index[mid].id == id) return &index[mid];
      if (index[mid].id < id) {
        lo = mid + 1;
      } else {
        if (mid == 0) break;
        hi = mid - 1;
      }
    }
    return nullptr;
  }

  bool has(uint32_t id) const { return (cached && cachedId == id) || find(id); }

  // The whole content of element id, through the one-entry cache.
  std::shared_ptr<const std::vector<unsigned char>> read(uint32_t id) {
    if (cached && cachedId == id) return cached;
    const IndexEntry* entry = find(id);
    if (!entry || !file) return nullptr;
    uint32_t method = entry->storage >> 29;
    uint32_t stored = entry->storage & 0x1FFFFFFFu;
    if (method != 0 || stored != entry->originalSize ||
        static_cast<uint64_t>(entry->offset) + stored > fileSize)
      return nullptr;
    auto content = std::make_shared<std::vector<unsigned char>>(stored);
    if (std::fseek(file, static_cast<long>(entry->offset), SEEK_SET) != 0 ||
        (stored && std::fread(content->data(), 1, stored, file) != stored))
      return nullptr;
    cachedId = id;
    cached = content;  // replaces (and frees, once unused) the previous entry
    return cached;
  }
};

Reader& TheReader() {
  static Reader reader;
  return reader;
}

}  // namespace

uint32_t PF_GetFileNameHash(const char* path) {
  uint32_t h = 0, k = 0;
  auto add = [&](uint32_t v) {
    ++k;
    h += v * k;
    if (h >= 0x8000000Bu) h -= 0x8000000Bu;
    h *= 0xFFFFFFEFu;
  };
  if (!path) return 0x12348765u;
  size_t len = strnlen(path, 259);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
  if (len >= 2 && p[0] == '.' && (p[1] == '/' || p[1] == '\\')) {
    p += 2;
    len -= 2;
  }
  bool lastSeparator = false;
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = p[i];
    if (c >= 'A' && c <= 'Z') {
      add(c + 32u);
      lastSeparator = false;
    } else if (c == '/' || c == '\\') {
      if (i == 0 || lastSeparator) continue;
      add(92);
      lastSeparator = true;
    } else {
      add(c);
      lastSeparator = false;
    }
  }
  return h ^ 0x12348765u;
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

bool IsScriptPackOpen() { return TheReader().file != nullptr; }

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
