// The read side of the engine packs: `XPackFile` (one open pack), the shared
// 8-entry element cache, and `XPackList` (up to 8 packs searched from the
// highest active slot down).
//
// Threads: one process-wide mutex, the read lock, covers every pack open and
// close, every lookup, read and take-out, every change to the element cache
// and every change to a list's slots. It is created once and lives for the
// whole process, so clearing the packs while loader threads read is safe:
// their reads either finish before the clear or fail after it.
// Memory: each pack keeps its whole index (16 bytes per element); cached
// contents are malloc'd and owned by the cache until taken out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "src/pack/PackFormat.h"

// What an open element is. id 0 means the reference holds no element.
struct XPackElemFileRef {
  uint32_t id = 0;
  int16_t packSlot = -1;
  uint32_t elemIndex = 0;  // 32 bits: a pack may hold 200,000 records
  int16_t cacheSlot = -1;  // hint to the cache entry last used
  int32_t position = 0;
  uint32_t size = 0;  // original size of the element
};

class XPackFile {
 public:
  static constexpr int kCacheEntries = 8;

  XPackFile() = default;
  ~XPackFile();
  XPackFile(const XPackFile&) = delete;
  XPackFile& operator=(const XPackFile&) = delete;

  // Class-wide: marks the cache ready (the read lock always exists).
  static void Initialize();
  // Class-wide: frees every cache entry.
  static void Terminate();
  // The process-wide read lock.
  static std::mutex& ReadLock();

  // Opens and checks a pack into a slot; on failure the reader stays closed.
  bool Open(const char* path, int slot);
  void Close();
  bool IsOpen() const { return reader_.isOpen(); }
  int32_t GetSlot() const { return slot_; }
  int32_t GetElemCount() const { return static_cast<int32_t>(reader_.count()); }
  const pack::PackReader& Reader() const { return reader_; }

  // Fills ref on a hit (cache of this pack first, then the index); id 0 finds nothing.
  bool FindElemFile(uint32_t id, XPackElemFileRef& ref);
  bool FindElemFile(const char* path, XPackElemFileRef& ref);
  // Reads from ref's position; returns the bytes copied.
  uint32_t ElemFileRead(XPackElemFileRef& ref, void* buffer, uint32_t length);
  // Takes the whole content out (malloc'd, caller frees); null on failure.
  unsigned char* GetElemFileBuffer(XPackElemFileRef& ref);

  // The same, for callers already holding the read lock.
  bool OpenLocked(const char* path, int slot);
  void CloseLocked();
  bool FindLocked(uint32_t id, XPackElemFileRef& ref);
  uint32_t ReadLocked(XPackElemFileRef& ref, void* buffer, uint32_t length);
  unsigned char* TakeLocked(XPackElemFileRef& ref);

  // Test view of the cache: entries in use, and one entry's fields.
  struct CacheView {
    uint32_t id;
    uint32_t size;
    int32_t packSlot;
    int32_t elemIndex;
    uint32_t age;
  };
  static int CacheCount();
  static CacheView CacheEntry(int n);

 private:
  int findEntryLocked(const XPackElemFileRef& ref) const;
  int loadEntryLocked(XPackElemFileRef& ref);
  // The index position of id, or -1: the same answer as the reader's binary
  // search, started from the id's bucket (see buckets_).
  int64_t findRecordLocked(uint32_t id) const;
  void buildBucketsLocked();

  pack::PackReader reader_;
  // The index is sorted by id and ids are hashes, so they spread evenly:
  // buckets_[b] is the first record whose id's top bits are >= b, for
  // 2^bucketBits buckets of about four records. A lookup searches one
  // bucket, touching a line or two instead of a dozen cold ones.
  std::vector<uint32_t> buckets_;
  int bucketShift_ = 32;
  int32_t slot_ = -1;
  uint64_t serial_ = 0;  // unique per successful open: cache entries belong to one open
};

class XPackList {
 public:
  static constexpr int kSlots = 8;

  XPackList() = default;
  ~XPackList();
  XPackList(const XPackList&) = delete;
  XPackList& operator=(const XPackList&) = delete;

  // Loads the list file: one pack path per line, later lines override
  // earlier ones. miniFlag is set when a line starts with "AssetsMini".
  // Returns 1 when at least one pack opened.
  int Open(const char* listPath, bool* miniFlag);
  // Opens one pack into slot 0-7 without changing the count.
  int OpenIndex(int slot, const char* path);
  void Close();
  void CloseIndex(int slot);
  // Closes slots count-1 down to from (only when 0 <= from < count).
  void CloseIndexs(int from);

  bool FindElemFile(uint32_t id, XPackElemFileRef& ref);  // slots count-1 .. 0
  bool FindElemFile(const char* path, XPackElemFileRef& ref);
  bool FindElemFileA(uint32_t id, XPackElemFileRef& ref);  // slot 0 only
  bool FindElemFileB(uint32_t id, XPackElemFileRef& ref);  // slots count-1 .. 1
  uint32_t ElemFileRead(XPackElemFileRef& ref, void* buffer, uint32_t length);
  unsigned char* GetElemFileBuffer(XPackElemFileRef& ref);

  int GetCount() const;
  // True when a slot holds an open pack (searched or not).
  bool IsSlotOpen(int slot) const;

 private:
  XPackFile* packAtLocked(int slot) const;
  void closeAllLocked();

  std::unique_ptr<XPackFile> packs_[kSlots];
  int32_t count_ = 0;
};
