// The pack archive format: layout records, the name hashes, the index
// transform, and a small reader (`PackReader`) that opens a pack, keeps its
// index in memory and reads element content.
//
// Layout (all integers unsigned 32-bit little-endian):
//   [0]            version word (written 0, ignored on read)
//   [4]            element data, in write order
//   [4 + D]        index block: count x XPackIndexEntry, position-XOR transformed
//   [size - 24]    XPackTrailer
//
// Every size and offset read from a file is checked in 64 bits against the
// file size before it is used; counts above `kPackMaxElements` are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Version word written at the start of every new pack.
extern uint32_t g_nVersion;

struct XPackTrailer {
  uint32_t count;            // number of index records (a readable pack has >= 1)
  uint32_t indexSize;        // count * 16
  uint32_t storedIndexSize;  // bytes of the index block in the file (== indexSize)
  uint32_t indexCrc;         // crc32 (start 0) of the plain index block
  uint32_t reserved[2];      // 0 in a new pack, carried over on rewrite
};
static_assert(sizeof(XPackTrailer) == 24);

struct XPackIndexEntry {
  uint32_t id;           // element id (name hash of the element's path)
  uint32_t offset;       // file offset of the stored bytes
  uint32_t origSize;     // content size
  uint32_t storageWord;  // bits 0-28 stored size, bits 29-31 storage method
};
static_assert(sizeof(XPackIndexEntry) == 16);

namespace pack {

constexpr uint32_t kTrailerSize = 24;
constexpr uint32_t kVersionSize = 4;
constexpr uint32_t kPackMaxElements = 200000;  // the writer's limit, also refused on read
constexpr uint32_t kEmptyHash = 0x12348765;
constexpr uint32_t kStoredSizeMask = 0x1FFFFFFF;

inline uint32_t storedSize(const XPackIndexEntry& e) { return e.storageWord & kStoredSizeMask; }
inline uint32_t storageMethod(const XPackIndexEntry& e) { return e.storageWord >> 29; }

// How the name hash takes a byte: engine packs add bytes as signed values,
// the script pack as unsigned ones (the two agree on ASCII paths).
enum class HashBytes { Signed, Unsigned };

// Path-to-id hash with the chosen byte sign. Case, the kind of separator, a
// leading "./", one leading separator and runs of separators do not change the id.
uint32_t fileNameHash(const char* path, HashBytes bytes);
uint32_t fileNameHash(const std::string& path, HashBytes bytes);

// XORs byte i of the block with (i mod 256), from src to dst (may be equal).
void positionXor(const void* src, void* dst, size_t length);

// Index lookup by binary search over records sorted by unsigned id.
// Returns the record position, or -1 when the id is absent.
int64_t findRecord(const XPackIndexEntry* records, size_t count, uint32_t id);

// Why an open failed (for `rpgcore pack` messages and tests).
enum class OpenStatus {
  Ok,
  CannotOpen,      // missing or unreadable
  TooSmall,        // size <= 24 or no room for the version word
  ShortRead,       // version word, trailer or index could not be read whole
  EmptyPack,       // count 0
  TooManyRecords,  // count above the writer's limit
  BadIndexSize,    // index size != count * 16, or stored size differs
  IndexPastFile,   // the index block does not fit between version word and trailer
  NoMemory,
};
const char* openStatusText(OpenStatus status);

// One open pack: the file descriptor, its size, the trailer and the plain
// index. Thread-compatible: concurrent readElement calls are safe (pread),
// open/close must not race with them. Not copyable.
class PackReader {
 public:
  PackReader() = default;
  ~PackReader();
  PackReader(const PackReader&) = delete;
  PackReader& operator=(const PackReader&) = delete;

  // Opens and checks a pack; on failure nothing is kept.
  OpenStatus open(const std::string& path);
  // Checks a pack held in memory (used by the fuzz target and tests); the
  // reader keeps a copy of the bytes.
  OpenStatus openMemory(const void* data, size_t size);
  void close();
  bool isOpen() const { return !records_.empty(); }

  uint64_t fileSize() const { return fileSize_; }
  const XPackTrailer& trailer() const { return trailer_; }
  const std::vector<XPackIndexEntry>& records() const { return records_; }
  uint32_t count() const { return static_cast<uint32_t>(records_.size()); }
  // File offset of the index block (where the data area ends).
  uint64_t indexOffset() const { return fileSize_ - kTrailerSize - trailer_.storedIndexSize; }

  // Record position of an id, or -1.
  int64_t find(uint32_t id) const { return findRecord(records_.data(), records_.size(), id); }

  // Reads the content of record `index` into out (resized). Fails on a
  // storage method other than 0, stored size != original size, an element
  // past the end of the file or a short read.
  bool readElement(size_t index, std::vector<unsigned char>& out) const;
  // Same into a caller buffer of at least origSize bytes.
  bool readElementInto(size_t index, void* buffer, size_t bufferSize) const;
  // Reads `length` raw bytes at `offset` (bounds-checked against the file).
  bool readAt(uint64_t offset, void* buffer, size_t length) const;

 private:
  OpenStatus load();

  int fd_ = -1;
  std::vector<unsigned char> memory_;  // set by openMemory instead of fd_
  bool inMemory_ = false;
  uint64_t fileSize_ = 0;
  XPackTrailer trailer_{};
  std::vector<XPackIndexEntry> records_;
};

}  // namespace pack

// Engine-pack name hash (signed bytes).
uint32_t PF_GetFileNameHash(const char* path);
// Plain string hash of the same family: every byte, signed, no folding.
uint32_t PF_StringHash(const char* text);
// Both apply the position-XOR transform from source to destination (which may
// be the same buffer), set outLength to length and succeed; level is ignored.
bool PF_Compress(const void* source, uint32_t length, void* destination, uint32_t* outLength,
                 int level);
bool PF_Decompress(const void* source, uint32_t length, void* destination, uint32_t* outLength);
