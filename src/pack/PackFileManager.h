// The pack writer: a manager of up to four packs opened for reading or for
// update, each with its element list, and the adds, scans and reads the
// maintenance operations (PackOperations.h) are built from.
//
// Crash safety: a pack being written is never changed in place. The first
// add to an existing pack starts "<pack>.tmpXXXXXX" in the same folder and
// all writes go there; the old pack's bytes are copied into it lazily, in
// file order, so each old byte is read once (windows that receive
// replacements go through memory, the runs between them are copied by the
// kernel). Closing a dirty pack completes the copy, writes index and
// trailer, flushes the temp file and renames it over the pack. A process killed or a
// power loss at any point leaves the old pack or the new one. Packs opened
// only to be read are opened read-only.
//
// The element list is written beside the pack's name as given (a pack
// named through a symbolic link keeps its list beside the link; its bytes
// are replaced where the link points). Pack and list are flushed first and
// then renamed one right after the other; a list that does not carry its
// pack's count and index CRC is stale: it is reported, its CRCs are not
// trusted, and the next commit rebuilds it from the index. A list that
// cannot be written fails the commit.
//
// Paths longer than 259 bytes are refused (never shortened).
// Memory: indexes and element lists grow with the elements they hold.
// Threads: one manager is used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/pack/IdTable.h"
#include "src/pack/PackElementList.h"
#include "src/pack/PackFormat.h"

// An element of an open pack as the scan hands it out.
struct ELEM_FILE_INFO {
  int32_t nPackIndex;  // pack record 0-3; -1 when not found
  int32_t nElemIndex;  // position in that pack's index
  uint32_t id;
  uint32_t origSize;
  uint32_t storedSize;
  uint32_t method;     // storage word bits 29-31, left in place
  int32_t time;        // 0 when the element list has no row for the id
  uint32_t crc;        // 0 likewise
  char fileName[128];  // empty likewise
};

namespace pack {
// Progress of long work: elements done out of total.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;
}  // namespace pack

class PackFileManager {
 public:
  static constexpr int kRecords = 4;
  static constexpr uint32_t kMaxElements = pack::kPackMaxElements;

  PackFileManager() = default;
  ~PackFileManager();
  PackFileManager(const PackFileManager&) = delete;
  PackFileManager& operator=(const PackFileManager&) = delete;

  // open 0 creates a new pack, 1 opens an existing one for update; returns
  // the record 0-3 or -1.
  int CreatePack(const char* path, int open, uint32_t version);
  // Opens an existing pack for reading only; record or -1.
  int OpenPackForRead(const char* path);
  // Writes index and trailer of a dirty pack and commits it; false when the
  // commit failed (the pack on disk is then unchanged).
  bool ClosePack(int record);
  // Drops a record without writing anything: a pack being created or
  // updated is left as it was on disk.
  void DiscardPack(int record);
  // True when the record is one a reader would take: storage method 0,
  // stored size equal to the size and not 0, id not 0 and not repeated, and
  // bytes inside the data area. why (when given) says what is wrong.
  bool CheckElem(int record, int index, std::string* why = nullptr);
  // Closes every record and deletes the manager.
  void Release();

  void SetElemFileRootPath(const char* root);
  // Adds a disk file below the root (path relative to the root).
  int AddElemToPkg(int record, const char* path);
  // Adds stored bytes described by info; info.nPackIndex names the target.
  int AddElemToPkg(const ELEM_FILE_INFO& info, const void* data);
  // Walks a folder below the root (recursively, in name order) and adds the
  // files the filter accepts (null: every file). "." is the root itself.
  int AddFolderToPkg(int record, const char* folder, bool (*filter)(const char* name));
  static bool AddFileToPkgFilter(const char* name);
  // The files a folder walk visits: paths relative to root, '/'-separated,
  // in byte order, regular files the filter accepts (null: all).
  static std::vector<std::string> ListFolderFiles(const std::string& root,
                                                  const std::string& folder,
                                                  bool (*filter)(const char* name));

  int GetElemCountInPkg(int record);
  // Position of the id, or the insertion point when absent.
  bool FindElem(uint32_t id, int record, int32_t* index);
  bool GetElemInfo(uint32_t id, ELEM_FILE_INFO* info);
  bool GetElemInfo(const char* name, ELEM_FILE_INFO* info);
  // Hands every element out once (the lowest record wins an id); 1 when the
  // scan ran to its end, 0 when the callback stopped it.
  int ScanAllPack(int (*callback)(ELEM_FILE_INFO* info, void* context), void* context,
                  int32_t* count, const pack::PackProgress* progress = nullptr);
  // The element's stored bytes when size is at least its stored size; 0 otherwise.
  uint32_t GetElemStoreDataInPkg(int record, int index, void* buffer, uint32_t size);
  // The element's stored bytes where a pack opened for reading holds them in
  // memory already (valid until the next read from that record), else null.
  const unsigned char* PeekStoredInPkg(int record, int index);
  // New malloc'd buffer with the element's content (method 0 only).
  unsigned char* AllocBufferAndReadElemFile(int record, int index, uint32_t* size);
  int UnpackElemByIndex(int record, int index, const char* out);
  int UnpackElemByID(int record, uint32_t id, const char* out);
  int UnpackElem(int record, const char* name, const char* out);

  void GetPackElementListFilename(int record, char* out, size_t outSize);
  int LoadPackElement(int record);
  int CreatePackElement(int record);

  // Index record of an element (tests, verify).
  const XPackIndexEntry* IndexEntry(int record, int index);
  const std::string& PackPath(int record) const { return records_[record].path; }
  XPackTrailer Trailer(int record) const { return records_[record].trailer; }
  PackFileElement& ElementList(int record) { return listOf(records_[record]); }

  // Packs opened from now on read their element lists on a thread of their
  // own, so that reading them overlaps other work; the first use of a list
  // (or SettleLists) waits for it and only then logs a list that does not
  // match its pack.
  void LoadListsInBackground(bool on) { listsInBackground_ = on; }
  // Waits for lists still being read, record 0 upward.
  void SettleLists();

  // A new manager with path opened in record 0 (read-only), or null.
  static PackFileManager* LoadPackFile(const char* path, bool listsInBackground = false);
  // A new manager with first in record 0 and second in record 1, or null.
  static PackFileManager* LoadPackFiles(const char* first, const char* second,
                                        bool listsInBackground = false);

 private:
  struct Record {
    int fd = -1;
    bool inUse = false;
    bool writable = false;  // target of adds
    bool isNew = false;
    bool dirty = false;
    std::string path;      // the pack's full path as given (its list lives beside it)
    std::string filePath;  // where its bytes are: path with links resolved
    std::string tempPath;  // set once writing began
    std::string listWhy;   // why an existing list could not be read
    uint64_t fileSize = 0;
    uint64_t dataEnd = 0;
    XPackTrailer trailer{};
    pack::IdTable<XPackIndexEntry> index;
    PackFileElement list;    // through listOf() only
    std::thread listLoader;  // reading list, when it is read in the background
    // Appends are gathered into one write per megabyte; a failed write
    // poisons the record so it is never committed.
    std::vector<unsigned char> pending;
    uint64_t pendingOffset = 0;
    bool writeFailed = false;
    // Replacements in place are gathered too and applied in offset order,
    // one read-modify-write per megabyte window.
    struct Scatter {
      uint64_t offset;
      size_t at;  // into scatterBytes
      uint32_t size;
    };
    std::vector<unsigned char> scatterBytes;
    std::vector<Scatter> scatter;
    std::vector<unsigned char> scatterWindow;
    uint64_t diskSize = 0;  // bytes of the file already on disk
    // The pack being updated, while its bytes below copiedUpTo are in the
    // temp file and the rest are not yet (nothing below baseSize that is
    // at or above copiedUpTo has been written to the temp file).
    int baseFd = -1;
    uint64_t baseSize = 0;
    uint64_t copiedUpTo = 0;
    // Read-ahead window of a pack opened for reading.
    std::vector<unsigned char> window;
    uint64_t windowOffset = 0;
    uint64_t lastReadEnd = 0;
  };

  int freeRecord() const;
  bool validRecord(int record) const {
    return record >= 0 && record < kRecords && records_[record].inUse;
  }
  int openExisting(const char* path, bool forUpdate);
  bool preparePaths(Record& r, const char* path, bool forWriting);
  bool beginWrite(Record& r);
  bool writeAt(Record& r, const void* data, uint32_t size, uint64_t offset);
  bool flushWrites(Record& r);
  bool flushScatter(Record& r);
  bool flushGather(Record& r);
  bool copyBase(Record& r, uint64_t upTo);
  bool readStored(Record& r, uint64_t offset, void* buffer, uint32_t size);
  const unsigned char* windowFor(Record& r, uint64_t offset, uint32_t size);
  void resetRecord(Record& r);
  void fillInfo(int record, size_t index, ELEM_FILE_INFO& info);
  void checkList(Record& r);
  PackFileElement& listOf(Record& r);

  Record records_[kRecords];
  std::string root_;       // ends in a separator once set
  size_t nameOffset_ = 0;  // position of the root's final separator
  bool listsInBackground_ = false;
};

// Process-wide state of the maintenance operations.
extern PackFileManager* g_PackFileManager;
extern int g_nPackIndex;
extern char g_StringTable[4][260];
