// The script pack's reader, its file handles and the PF_/pf functions.
#include "src/script/ScriptPack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include <map>

#include "src/pack/PackFormat.h"
#include "src/script/Log.h"

namespace ScriptPack {

namespace {

// The open pack (slot 0), read through the pack format's reader, the
// one-entry element cache (the last element read whole) and the element
// checksums the pack carries.
struct Reader {
  pack::PackReader pack;
  bool initialized = false;
  // Meaningful only while cached is set, so has and read test cached before they compare ids.
  uint32_t cachedId = 0;
  // Shared with the handles opened on the element: replacing the entry or closing the pack leaves
  // their bytes alive until the last handle lets go.
  std::shared_ptr<const std::vector<unsigned char>> cached;
  // CheckElement looks into sums only in the Good state; the other two states decide its answer
  // alone.
  enum class Table { None, Good, Damaged } table = Table::None;
  std::map<uint32_t, ChecksumEntry> sums;

  void close() {
    pack.close();
    cached.reset();
    initialized = false;
    table = Table::None;
    sums.clear();
  }

  // Closes first, so the old pack's cached bytes and checksums cannot answer for the new one. A
  // damaged or absent checksum table does not fail the open; it only sets table, which
  // CheckElement reports later.
  bool open(const std::string& path) {
    close();
    initialized = true;
    if (pack.open(path) != pack::OpenStatus::Ok) return false;
    loadChecksums(path);
    return true;
  }

  void loadChecksums(const std::string& path) {
    const int64_t index = pack.find(PF_GetFileNameHash(kChecksumElement));
    std::vector<unsigned char> bytes;
    std::vector<ChecksumEntry> entries;
    if (index < 0) {
      Common::Detail::CLog::Instance().Printf(
          "WARNING: %s holds no element checksums; its modules load unchecked", path.c_str());
      return;
    }
    // A table that cannot be read counts as Damaged, just like one that fails to parse. Leaving it
    // at None would make the pack look as if it carried no table.
    if (!pack.readElement(static_cast<size_t>(index), bytes) ||
        !ParseChecksumTable(bytes.data(), bytes.size(), &entries)) {
      table = Table::Damaged;
      Common::Detail::CLog::Instance().Printf(
          "ERROR: %s: its element checksum table is damaged; no module loads from it",
          path.c_str());
      return;
    }
    table = Table::Good;
    for (const ChecksumEntry& e : entries) sums[e.id] = e;
    uint32_t unlisted = 0;
    for (const XPackIndexEntry& r : pack.records()) {
      // The table cannot list its own element, so that one is left out of the count.
      if (r.id != PF_GetFileNameHash(kChecksumElement) && !sums.count(r.id)) ++unlisted;
    }
    if (unlisted)
      Common::Detail::CLog::Instance().Printf(
          "WARNING: %s: %u of its elements have no checksum and load unchecked", path.c_str(),
          unlisted);
  }

  bool has(uint32_t id) const { return (cached && cachedId == id) || pack.find(id) >= 0; }

  // The whole content of element id, through the cache.
  std::shared_ptr<const std::vector<unsigned char>> read(uint32_t id) {
    if (cached && cachedId == id) return cached;
    const int64_t index = pack.find(id);
    if (index < 0) return nullptr;
    // The read goes into a fresh vector, so a failed read leaves the previous cache entry and its
    // id as they were.
    auto content = std::make_shared<std::vector<unsigned char>>();
    if (!pack.readElement(static_cast<size_t>(index), *content)) return nullptr;
    cachedId = id;
    cached = std::move(content);  // replaces (and frees, once unused) the previous entry
    return cached;
  }
};

// Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutLE32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t GetLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Crc(const unsigned char* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {  // zlib takes 32-bit lengths
    const uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

constexpr unsigned char kTableMagic[4] = {'S', 'C', 'R', 'C'};
constexpr uint32_t kTableVersion = 1;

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

// Resets the count as well, so it suits construction only; Close clears the same open state but
// leaves refs_ alone.
void ScriptPackFile::InitPackFile() {
  refs_ = 0;
  id_ = 0;
  slot_ = -1;
  buffer_.reset();
  pos_ = 0;
}

void ScriptPackFile::AddRef() { ++refs_; }

// The handle must come from new, since the last reference ends in delete this.
void ScriptPackFile::Release() {
  if (--refs_ <= 0) delete this;
}

// Closes first, so a handle whose Open fails ends up closed rather than still on its former
// element.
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
  // Reads are cut at the end: with 10 bytes, position 8 and a request for 5, two bytes are copied,
  // pos_ becomes 10 and the next read returns 0.
  int64_t left = static_cast<int64_t>(buffer_->size()) - pos_;
  size_t n = left <= 0 ? 0 : std::min(size, static_cast<size_t>(left));
  if (n) std::memcpy(buffer, buffer_->data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

size_t ScriptPackFile::Write(const void*, size_t) { return 0; }

bool ScriptPackFile::Seek(int64_t offset, int whence) {
  if (!buffer_) return false;
  // Any whence other than SEEK_CUR and SEEK_END counts from the start.
  int64_t base = whence == SEEK_CUR ? pos_ : whence == SEEK_END ? GetSize() : 0;
  int64_t target = base + offset;
  // The end itself is a valid position, one past it is not. In a 10-byte element, SEEK_END with -3
  // moves to 7, while +1 is refused and leaves pos_ unchanged.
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
  // Tested before the clear, so a null or empty dir leaves the current pack open.
  if (!dir || !*dir) return 0;
  PF_ClearScriptFiles();
  std::string path = std::string(dir) + "/Script.pkg";
  // "/Script.pkg" takes 11 bytes, so dir may have at most 248. The old pack is already closed when
  // this refuses.
  if (path.size() > 259) return 0;
  return TheReader().open(path) ? 1 : 0;
}

void PF_ClearScriptFiles() { TheReader().close(); }

bool IsScriptPackOpen() { return TheReader().pack.isOpen(); }

ScriptPackFile* PF_OpenFile(const char* path) {
  if (!path || !*path) return nullptr;
  auto* file = new ScriptPackFile();
  if (!file->Open(path)) {
    // No reference has been taken yet, so the handle is deleted directly instead of through
    // Release.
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
  // strnlen stops at length, so path needs no terminator within those bytes.
  std::string whole(path, strnlen(path, length));
  size_t at = whole.find("Script.pkg");
  if (at == std::string::npos) return std::string();
  // 10 is the length of "Script.pkg". For "data/Script.pkg/ui/a.o" the match is at 5, start is 15,
  // the slash moves it to 16 and the result is "ui/a.o".
  size_t start = at + 10;
  if (start < whole.size() && (whole[start] == '/' || whole[start] == '\\')) ++start;
  return whole.substr(start);
}

uint32_t ElementCrc(const unsigned char* data, size_t size) { return Crc(data, size); }

std::vector<unsigned char> MakeChecksumTable(std::vector<ChecksumEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ChecksumEntry& a, const ChecksumEntry& b) { return a.id < b.id; });
  std::vector<unsigned char> out(kTableMagic, kTableMagic + 4);
  PutLE32(out, kTableVersion);
  PutLE32(out, static_cast<uint32_t>(entries.size()));
  for (const ChecksumEntry& e : entries) {
    PutLE32(out, e.id);
    PutLE32(out, e.size);
    PutLE32(out, e.crc);
  }
  // The CRC is computed over the magic, version, count and rows before its own four bytes are
  // appended. Three entries give 12 + 36 + 4 = 52 bytes.
  PutLE32(out, Crc(out.data(), out.size()));
  return out;
}

bool ParseChecksumTable(const unsigned char* data, size_t size, std::vector<ChecksumEntry>* out) {
  out->clear();
  // 16 bytes are the 12-byte header plus the closing CRC; checking this first keeps the fixed
  // reads here and below inside the data.
  if (size < 16 || std::memcmp(data, kTableMagic, 4) != 0 || GetLE32(data + 4) != kTableVersion)
    return false;
  // Held in 64 bits so that the size test cannot wrap: a count of 357913942 times 12 would come to
  // 8 in 32 bits and let a 24-byte table pass.
  const uint64_t count = GetLE32(data + 8);
  // The exact size match also bounds the loop below, which reads 12 bytes per entry.
  if (size != 16 + count * 12 || GetLE32(data + size - 4) != Crc(data, size - 4)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* p = data + 12 + i * 12;
    out->push_back({GetLE32(p), GetLE32(p + 4), GetLE32(p + 8)});
  }
  return true;
}

ElementCheck CheckElement(const char* path, const unsigned char* data, size_t size) {
  const Reader& r = TheReader();
  if (r.table == Reader::Table::None) return ElementCheck::NoTable;
  if (r.table == Reader::Table::Damaged) return ElementCheck::TableDamaged;
  auto it = r.sums.find(PF_GetFileNameHash(path));
  if (it == r.sums.end()) return ElementCheck::Unlisted;
  // Size is compared first, so a content of the wrong length is rejected without computing its
  // CRC.
  if (it->second.size != size || it->second.crc != Crc(data, size)) return ElementCheck::Damaged;
  return ElementCheck::Verified;
}

void getscriptpath__(char* out, const char* path, size_t length) {
  if (!out) return;
  std::string inPack = InPackPath(path, length);
  // The result is never longer than length, so with its terminator it fits the length + 1 bytes
  // the caller provides.
  std::memcpy(out, inPack.c_str(), inPack.size() + 1);
}

}  // namespace ScriptPack
