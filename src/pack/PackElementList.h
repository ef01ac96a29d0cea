// Element lists: the text file beside a pack ("<pack path>.txt") recording
// each element's name, time and content CRC, and its in-memory form.
//
// File format (lines end in CR LF, numbers decimal unless %x, local time):
//   Totals:%d\tPackTime:%d-%d-%d %d:%d:%d\tCRC:%x
//   Index\tID\tTime\t\t\t\tFileName\t\tOrigSize\tSize\tCompress\tCRC
//   %d\t%x\t%d-%d-%d %d:%d:%d\t%s\t%d\t%d\t%x\t%x        (one row per element)
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "src/pack/IdTable.h"

struct PACK_ELEMENT_INFO {
  int32_t index;  // position of the element in the pack index
  uint32_t id;
  uint32_t origSize;
  uint32_t storageWord;  // stored size in bits 0-28, method in bits 29-31
  int32_t time;          // seconds since 1970 (the added file's modification time)
  uint32_t crc;          // crc32 (start 0) of the content
  char fileName[128];    // "\ui\a.png": the root's separator, then the path below it
};

class PackFileElement {
 public:
  // The longest list a pack of 200,000 elements can have, with room to spare.
  static constexpr uint64_t kMaxListFileSize = 64ull << 20;

  void Init() { Clear(); }
  void Clear() {
    rows_.clear();
    crc_ = 0;
    total_ = 0;
  }
  // Reads a list file; 1 when its header total equals the rows read.
  // Reading stops at the first malformed row. A list that exists but is not
  // a regular file of at most kMaxListFileSize bytes is not read, and why
  // (when given) says so; a missing list leaves why empty.
  int Load(const char* path, std::string* why = nullptr);
  // Parses list text held in memory (what Load does after reading the file).
  int Parse(const char* data, size_t size);
  // Writes the list (through a temp file); 1 when every write completed.
  int Save(const char* path, uint32_t crc, int32_t time);
  // Save's first half: the whole text in a temp file beside path, left open
  // in fd for pack::commitTemp or pack::discardTemp; false (nothing left
  // behind) when it could not be written.
  bool SaveToTemp(const char* path, uint32_t crc, int32_t time, std::string& temp, int& fd);
  // Rows exist and both the count and the CRC equal the pack's.
  bool IsMatch(int32_t count, uint32_t crc) const {
    return !rows_.empty() && static_cast<int32_t>(rows_.size()) == count && crc == crc_;
  }
  // Overwrites the row with the same id or inserts it at its sorted place.
  void AddElem(const PACK_ELEMENT_INFO& row);
  // Inserts a row whose id has none yet.
  void InsertNew(const PACK_ELEMENT_INFO& row) { rows_.insertNew(row); }
  // Position of the id's row (or its insertion point); true when found.
  bool FindElem(uint32_t id, int32_t* index);
  bool GetElemInfo(uint32_t id, PACK_ELEMENT_INFO* row);
  PACK_ELEMENT_INFO* Find(uint32_t id) { return rows_.find(id); }
  // Every row in id order, without merging rows added since the last
  // sorted use (f gets each row once).
  template <class F>
  void ForEachInOrder(F&& f) const {
    rows_.forEachInOrder(f);
  }
  // Takes rows already sorted by unique id.
  void AssignSorted(std::vector<PACK_ELEMENT_INFO>&& rows) { rows_.assignSorted(std::move(rows)); }

  int32_t GetCount() const { return static_cast<int32_t>(rows_.size()); }
  uint32_t GetCrc() const { return crc_; }
  void SetCrc(uint32_t crc) { crc_ = crc; }
  // The header total of the last Load.
  int32_t GetTotal() const { return total_; }
  std::vector<PACK_ELEMENT_INFO>& Rows() { return rows_.sorted(); }

 private:
  pack::IdTable<PACK_ELEMENT_INFO> rows_;
  uint32_t crc_ = 0;
  int32_t total_ = 0;
};

namespace pack {

// The list text written row by row to a temp file beside the list:
// open (header), add each row in order, finish (the temp file is then left
// open in fd for commitTemp or discardTemp). Dropped unfinished, it removes
// its temp file.
class ListTextWriter {
 public:
  ListTextWriter() = default;
  ~ListTextWriter();
  ListTextWriter(const ListTextWriter&) = delete;
  ListTextWriter& operator=(const ListTextWriter&) = delete;
  bool open(const std::string& path, uint32_t crc, int32_t time, int32_t count);
  void add(const PACK_ELEMENT_INFO& row);
  bool finish(std::string& temp, int& fd);

 private:
  void flush();
  int fd_ = -1;
  std::string temp_;
  std::vector<char> buf_;
  char* p_ = nullptr;
  uint64_t written_ = 0;
  bool ok_ = true;
  int32_t lastTime_ = 0;
  std::tm lastTm_{};
};

// "<pack path>.txt".
std::string elementListPath(const std::string& packPath);
// Stores a name in a row (cut to 127 bytes).
void setRowName(PACK_ELEMENT_INFO& row, const std::string& name);
}  // namespace pack
