// Pack writer: records, adds, scans and element reads.
#include "src/pack/PackFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>

#include "src/pack/InputFile.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"
#include "src/pack/SafeWrite.h"

// Keeps a fixed set of packs open, one per record, with a descriptor, an id-sorted index and a
// name list. Added bytes go through writeAt into a temp file beside the pack; ClosePack then
// appends index and trailer, writes the list and renames both into place, while DiscardPack drops
// the temp. Old data is copied into the temp lazily, so element reads first flush queued writes
// and finish that copy. A name list may still be loading on its own thread, and listOf joins that
// thread before handing the list out.
PackFileManager* g_PackFileManager = nullptr;
int g_nPackIndex = -1;
char g_StringTable[4][260];

namespace {

constexpr uint64_t kMaxOffset = 0xFFFFFFFFull;  // offsets are 32-bit in the index

// Pack paths are stored in 260-byte fields elsewhere; one that does not
// fit is refused rather than shortened into the name of another file.
constexpr size_t kMaxPath = 259;

// The full path of a pack as given; false (logged) when it is too long.
bool fullPathOf(const char* path, std::string& out) {
  std::string given(path);
  std::string full = PF_PathIsRelative(path) ? pack::host().fullPath(given) : given;
  // A pack that does not exist yet has no full path to look up: keep it as given.
  if (full.empty()) full = given;
  // A path of 259 bytes plus its terminating zero fills a 260-byte field exactly, so 259 passes
  // and 260 is refused, in the given form as well as the full one.
  if (given.size() > kMaxPath || full.size() > kMaxPath) {
    pack::log("ERROR: path [%s] is longer than %zu bytes", path, kMaxPath);
    return false;
  }
  out = full;
  return true;
}

// An element list is a regular file or not there at all: one that a reader
// could not read (a FIFO, a device) or a rename could not replace (a
// folder) makes its pack unusable until it is moved away.
bool listUsable(const std::string& listPath, std::string* why) {
  struct stat st;
  // A failing stat counts as usable, which covers a list that does not exist yet. stat follows
  // symlinks, so a link to a regular file passes too.
  if (::stat(listPath.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  if (why) *why = S_ISDIR(st.st_mode) ? "is a directory" : "is not a regular file";
  return false;
}

uint32_t crcOf(const void* data, size_t size) {
  uLong c = crc32(0L, Z_NULL, 0);
  const auto* p = static_cast<const Bytef*>(data);
  while (size > 0) {
    // zlib takes the length as a uInt, so a large block is fed in slices of at most 1 GiB, each
    // continuing from c: 2.5 GiB goes in as three.
    uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    c = crc32(c, p, chunk);
    p += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(c);
}

bool caseInsensitiveEqual(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// A name must fit a list row and must not break the list's text format.
bool storableName(const std::string& name) {
  if (name.size() >= 128) return false;
  // Read as unsigned so that bytes of 0x80 and up pass; as a signed char they would be negative
  // and fall below 0x20.
  for (unsigned char c : name)
    if (c < 0x20) return false;
  return true;
}

}  // namespace

// Goes through ClosePack, so a changed pack still open here is committed rather than dropped. Call
// DiscardPack first to abandon it.
PackFileManager::~PackFileManager() {
  for (int i = 0; i < kRecords; ++i) ClosePack(i);
}

void PackFileManager::Release() { delete this; }

// Hands out the lowest free slot, which is why the Load functions can expect 0 and then 1 from a
// new manager.
int PackFileManager::freeRecord() const {
  for (int i = 0; i < kRecords; ++i)
    if (!records_[i].inUse) return i;
  return -1;
}

// Empties a slot without committing anything. It also serves openers that failed halfway, so it
// copes with descriptors still at -1 and an empty tempPath. A tempPath that is still set gets its
// file unlinked, so a commit has to clear it once the rename is done.
void PackFileManager::resetRecord(Record& r) {
  if (r.fd >= 0) ::close(r.fd);
  if (r.baseFd >= 0) ::close(r.baseFd);
  if (!r.tempPath.empty()) ::unlink(r.tempPath.c_str());
  r.fd = r.baseFd = -1;
  r.baseSize = r.copiedUpTo = 0;
  r.inUse = r.writable = r.isNew = r.dirty = false;
  r.path.clear();
  r.filePath.clear();
  r.tempPath.clear();
  r.listWhy.clear();
  r.fileSize = r.dataEnd = 0;
  r.trailer = {};
  r.index.clear();
  if (r.listLoader.joinable()) r.listLoader.join();
  r.list.Clear();
  r.pending.clear();
  // clear keeps the capacity; the slot outlives the pack, so the buffers, which can reach
  // megabytes, are asked to give their memory back.
  r.pending.shrink_to_fit();
  r.pendingOffset = 0;
  r.writeFailed = false;
  r.window.clear();
  r.window.shrink_to_fit();
  r.scatter.clear();
  r.scatter.shrink_to_fit();
  r.scatterBytes.clear();
  r.scatterBytes.shrink_to_fit();
  r.scatterWindow.clear();
  r.scatterWindow.shrink_to_fit();
  r.diskSize = 0;
  r.windowOffset = r.lastReadEnd = 0;
}

// Settles the names before a pack is created or opened. r.path is the one used for opening,
// messages and finding the list; r.filePath is where temp files are placed and what the commit
// renames over. On false the caller resets the record.
bool PackFileManager::preparePaths(Record& r, const char* path, bool forWriting) {
  if (!fullPathOf(path, r.path)) return false;
  r.filePath = pack::resolvedPath(r.path);
  const std::string listPath = pack::elementListPath(r.path);
  std::string why;
  if (!listUsable(listPath, &why)) {
    pack::log("ERROR: element list [%s] %s", listPath.c_str(), why.c_str());
    return false;
  }
  if (!forWriting) return true;
  // What a killed writer left behind goes as soon as the pack is opened
  // for writing again, whether or not anything is then written.
  pack::removeStaleTemps(r.filePath);
  pack::removeStaleTemps(listPath);
  return true;
}

int PackFileManager::CreatePack(const char* path, int open, uint32_t version) {
  if (!path || !*path) return -1;
  if (open) return openExisting(path, true);
  int rec = freeRecord();
  if (rec < 0) return -1;
  Record& r = records_[rec];
  if (!preparePaths(r, path, true)) {
    resetRecord(r);
    return -1;
  }
  // A new pack has its tempPath from the start, so beginWrite has nothing to switch, and baseFd
  // stays -1, which leaves copyBase nothing to copy.
  r.fd = pack::createTempBeside(r.filePath, r.tempPath);
  if (r.fd < 0 || !pack::pwriteAll(r.fd, &version, sizeof version, 0)) {
    resetRecord(r);
    return -1;
  }
  // dirty is set before any add, so closing a new pack that got no element reaches the empty-index
  // check in ClosePack and fails, instead of returning true as an unchanged pack would.
  r.inUse = r.writable = r.isNew = r.dirty = true;
  r.fileSize = r.dataEnd = r.diskSize = pack::kVersionSize;
  return rec;
}

int PackFileManager::OpenPackForRead(const char* path) {
  if (!path || !*path) return -1;
  return openExisting(path, false);
}

// Serves both reading and updating. An update also starts on the original file: no temp exists
// until the first writeAt, so opening for update and closing unchanged leaves the pack as it was.
// inUse is set once the index is in place, and the failures before that reset the slot.
int PackFileManager::openExisting(const char* path, bool forUpdate) {
  int rec = freeRecord();
  if (rec < 0) return -1;
  Record& r = records_[rec];
  // Checked before anything opens it: a FIFO would block the open.
  if (!preparePaths(r, path, forUpdate) || !pack::isRegularFile(r.path)) {
    resetRecord(r);
    return -1;
  }
  pack::PackReader reader;
  if (reader.open(r.path) != pack::OpenStatus::Ok) {
    resetRecord(r);
    return -1;
  }
  r.fd = pack::openRegularFile(r.path);
  if (r.fd < 0) {
    resetRecord(r);
    return -1;
  }
  r.fileSize = reader.fileSize();
  r.trailer = reader.trailer();
  // Data ends where the old index begins, so the first append takes the old index's offset in the
  // temp file.
  r.dataEnd = reader.indexOffset();
  std::vector<XPackIndexEntry> records = reader.records();
  // A well-formed index is sorted already; keep lookups right if it is not.
  if (!std::is_sorted(
          records.begin(), records.end(),
          [](const XPackIndexEntry& a, const XPackIndexEntry& b) { return a.id < b.id; }))
    std::stable_sort(
        records.begin(), records.end(),
        [](const XPackIndexEntry& a, const XPackIndexEntry& b) { return a.id < b.id; });
  r.index.assignSorted(std::move(records));
  r.inUse = true;
  r.writable = forUpdate;
  std::string listPath = pack::elementListPath(r.path);
  if (listsInBackground_) {
    try {
      // The thread works through pointers into the record, so the list may not be used until
      // listOf has joined it. listPath is captured by value because this function returns while
      // the thread may still be running.
      PackFileElement* list = &r.list;
      std::string* why = &r.listWhy;
      r.listLoader = std::thread([list, why, listPath] {
        try {
          list->Load(listPath.c_str(), why);
        } catch (const std::exception&) {
          // An exception leaving a thread function terminates the process, so a failed load
          // becomes an empty list.
          list->Clear();
        }
      });
      return rec;
    } catch (const std::exception&) {
      // No thread to be had: read it here.
    }
  }
  r.list.Load(listPath.c_str(), &r.listWhy);
  checkList(r);
  return rec;
}

// A list matches when its total equals the trailer's count, its row count equals that total, and
// its CRC equals the trailer's index CRC. A total of 10 against a trailer count of 10 still fails
// if GetCount gives 9. A mismatch does not fail the open: the rows stay for their names and lose
// their CRCs.
void PackFileManager::checkList(Record& r) {
  if (!r.listWhy.empty())
    pack::log("ERROR: element list [%s] %s", pack::elementListPath(r.path).c_str(),
              r.listWhy.c_str());
  if (r.list.GetTotal() == static_cast<int32_t>(r.trailer.count) &&
      r.list.GetCount() == r.list.GetTotal() && r.list.GetCrc() == r.trailer.indexCrc)
    return;
  pack::log("ERROR: element list is not match to the pkg file [%s]", r.path.c_str());
  // A stale list still names the ids it has, but its CRCs may describe
  // other bytes: they count as unknown, so nothing is skipped or checked
  // on their word, and the next commit writes the list anew from the index.
  for (PACK_ELEMENT_INFO& row : r.list.Rows()) row.crc = 0;
}

// The first call after a background load waits for the thread and runs the check that openExisting
// left out; later calls find nothing to join. Two threads must not call this for the same record
// at once, as both could try to join.
PackFileElement& PackFileManager::listOf(Record& r) {
  if (r.listLoader.joinable()) {
    r.listLoader.join();
    checkList(r);
  }
  return r.list;
}

void PackFileManager::SettleLists() {
  for (auto& r : records_) listOf(r);
}

// Switches a record from its pack to a temp file on the first write; a set tempPath marks that as
// done, so repeated calls are cheap. The old descriptor becomes baseFd, the source for lazy
// copying. diskSize starts at dataEnd although the temp is still empty: the bytes below it count
// as present, and copyBase or flushScatter has to supply them before they are read.
bool PackFileManager::beginWrite(Record& r) {
  if (!r.tempPath.empty()) return true;
  std::string temp;
  int fd = pack::createTempBeside(r.filePath, temp);
  if (fd < 0) {
    pack::log("Error: cannot create a temporary file beside [%s]", r.path.c_str());
    return false;
  }
  // Only the data area is carried over: the old index and trailer behind it
  // are overwritten by appended elements and the new index, or cut off.
  r.baseFd = r.fd;
  r.baseSize = r.dataEnd;
  r.copiedUpTo = 0;
  r.fd = fd;
  r.tempPath = temp;
  r.diskSize = r.dataEnd;
  return true;
}

// Brings the old data area over front to back, with copiedUpTo as the mark. With baseSize 100 and
// copiedUpTo 40, upTo 70 copies 30 bytes, a repeat copies none, and upTo 500 is clamped and copies
// the last 30. New bytes may be written below baseSize only once the mark has passed them, or a
// later copy would put the old bytes back over them.
bool PackFileManager::copyBase(Record& r, uint64_t upTo) {
  upTo = std::min(upTo, r.baseSize);
  if (r.baseFd < 0 || upTo <= r.copiedUpTo) return !r.writeFailed;
  if (!pack::copyFileRange(r.baseFd, r.fd, r.copiedUpTo, upTo - r.copiedUpTo)) {
    pack::log("Error: cannot copy [%s] to a temporary file", r.path.c_str());
    r.writeFailed = true;
    return false;
  }
  r.copiedUpTo = upTo;
  return true;
}

// Returns a pointer into the read-ahead window, or null, which tells the caller to read another
// way and does not mean the element is missing. Writable records get null because their bytes may
// still be queued. The pointer holds until the window is refilled or the record is reset.
const unsigned char* PackFileManager::windowFor(Record& r, uint64_t offset, uint32_t size) {
  constexpr uint64_t kWindow = 1 << 20;
  if (r.writable) return nullptr;
  auto inWindow = [&] {
    return offset >= r.windowOffset && offset + size <= r.windowOffset + r.window.size();
  };
  // Scans read elements in index order, which for packs written in id order
  // is file order: read ahead in large windows once reads run sequentially.
  bool sequential = offset == r.lastReadEnd;
  // Noted on hits and misses alike. A 100-byte read at 5000 leaves 5100 here, so a read at 5100
  // counts as sequential and may load up to 1 MiB from there.
  r.lastReadEnd = offset + size;
  if (!inWindow() && sequential && size < kWindow) {
    // Callers check offset + size against fileSize first; an offset past the end would make this
    // unsigned difference wrap.
    uint64_t len = std::min<uint64_t>(kWindow, r.fileSize - offset);
    r.window.resize(static_cast<size_t>(len));
    if (!pack::preadAll(r.fd, r.window.data(), r.window.size(), offset)) {
      r.window.clear();
      return nullptr;
    }
    r.windowOffset = offset;
  }
  return inWindow() ? r.window.data() + (offset - r.windowOffset) : nullptr;
}

bool PackFileManager::readStored(Record& r, uint64_t offset, void* buffer, uint32_t size) {
  if (const unsigned char* p = windowFor(r, offset, size)) {
    std::memcpy(buffer, p, size);
    return true;
  }
  return pack::preadAll(r.fd, buffer, size, offset);
}

// Writes out the run of appended bytes. It needs no copyBase, since a run starts at or past
// diskSize, which is not below baseSize. With nothing pending it still reports an earlier failure
// through writeFailed.
bool PackFileManager::flushGather(Record& r) {
  if (r.pending.empty()) return !r.writeFailed;
  if (!pack::pwriteAll(r.fd, r.pending.data(), r.pending.size(), r.pendingOffset))
    r.writeFailed = true;
  r.diskSize = std::max<uint64_t>(r.diskSize, r.pendingOffset + r.pending.size());
  r.pending.clear();
  return !r.writeFailed;
}

// Applies queued overwrites as a series of windows: sort by offset, group neighbours, load the old
// bytes, patch them in memory and write the span back once. Many small replacements thus cost few
// reads and writes.
bool PackFileManager::flushScatter(Record& r) {
  if (r.scatter.empty()) return !r.writeFailed;
  constexpr uint64_t kWindow = 1 << 20;
  constexpr uint64_t kLongRun = 4 << 20;
  std::vector<size_t> order(r.scatter.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // This order serves only to form windows. Writes with equal offsets may come out either way
  // round, because each group is put back into queue order before it is applied.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return r.scatter[a].offset < r.scatter[b].offset; });
  // Grown, never shrunk: resizing a vector down and up again would clear
  // every window before it is read over.
  std::vector<unsigned char>& window = r.scatterWindow;
  uint64_t batchEnd = 0;
  for (const auto& w : r.scatter) batchEnd = std::max<uint64_t>(batchEnd, w.offset + w.size);
  size_t i = 0;
  while (i < order.size() && !r.writeFailed) {
    // A window takes every write starting before its first megabyte ends or
    // overlapping one it holds, so overlapping writes land in one window
    // and apply in the order they were made.
    uint64_t start = r.scatter[order[i]].offset, end = start;
    size_t j = i;
    while (j < order.size()) {
      const auto& w = r.scatter[order[j]];
      // For a window starting at 4096, a write at 900 KiB joins, while one at 3 MiB opens the next
      // window unless an earlier write in this one reaches beyond it.
      if (w.offset >= start + kWindow && w.offset >= end) break;
      end = std::max<uint64_t>(end, w.offset + w.size);
      ++j;
    }
    // A window is lazy when it starts in old data that has not been copied yet. Its old bytes can
    // then come straight from the old pack, and since the patched window is written whole, that
    // stretch needs no separate copy.
    bool lazy = start < r.baseSize && start >= r.copiedUpTo;
    if (lazy && start - r.copiedUpTo >= kLongRun) {
      // Sparse writes: one long copy through the last of them costs less
      // than many short ones (each kernel copy has its price); the windows
      // are then patched in the copy.
      if (!copyBase(r, batchEnd)) break;
      lazy = false;
    }
    if (lazy) {
      // Widened to whole pages of the old pack (not past the next window),
      // so the kernel's copies of the runs between windows stay page-aligned.
      constexpr uint64_t kPage = 4096;
      // A write covering 10000 to 10100 widens to 8192 to 12288. The start may not drop below
      // copiedUpTo: bytes there may already be patched in the temp, and loading them from the old
      // pack would undo that.
      start = std::max(r.copiedUpTo, start & ~(kPage - 1));
      if (end < r.baseSize) {
        // Stopping at the next write keeps copiedUpTo at or below its offset, so the following
        // window can be lazy as well.
        uint64_t next = j < order.size() ? r.scatter[order[j]].offset : r.baseSize;
        end = std::min({r.baseSize, (end + kPage - 1) & ~(kPage - 1), std::max(end, next)});
      }
    }
    const size_t span = static_cast<size_t>(end - start);
    if (window.size() < span) window.resize(span);
    bool read;
    if (start >= r.baseSize) {
      // Past the old data area: only what this writer put there.
      read = pack::preadAll(r.fd, window.data(), span, start);
    } else if (lazy) {
      // Not copied yet: the run before the window goes through the kernel,
      // the window's old bytes come from the old pack itself.
      if (!copyBase(r, start)) break;
      // A window may straddle the end of the old data. With baseSize 10000 and a window of 8192 to
      // 11000, 1808 bytes come from the old pack and the other 1000, appended earlier, from the
      // temp.
      uint64_t fromBase = std::min(end, r.baseSize) - start;
      read = pack::preadAll(r.baseFd, window.data(), static_cast<size_t>(fromBase), start) &&
             (fromBase == span ||
              pack::preadAll(r.fd, window.data() + fromBase, span - fromBase, start + fromBase));
      // The window written below supplies these bytes, so the mark moves past them without a copy.
      if (read) r.copiedUpTo = start + fromBase;
    } else {
      // Part of this range is already in the temp and may have been patched there, so the rest is
      // copied in first and the whole window is read back from the temp.
      read = copyBase(r, end) && pack::preadAll(r.fd, window.data(), span, start);
    }
    if (!read) {
      r.writeFailed = true;
      break;
    }
    // Indexes into r.scatter rise in the order the writes were queued, so sorting by them lets the
    // later of two overlapping writes win.
    std::sort(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
    for (size_t k = i; k < j; ++k) {
      const auto& w = r.scatter[order[k]];
      std::memcpy(window.data() + (w.offset - start), r.scatterBytes.data() + w.at, w.size);
    }
    if (!pack::pwriteAll(r.fd, window.data(), span, start)) r.writeFailed = true;
    i = j;
  }
  // The queue is emptied after a failure too; writeFailed stays set until the record is reset, so
  // the lost writes cannot pass for a success.
  r.scatter.clear();
  r.scatterBytes.clear();
  return !r.writeFailed;
}

// The two queues cover separate ranges: scattered writes ended within diskSize when queued, and
// the gathered run starts at or past it. Both flushes run even if the first fails, so neither
// queue is left filled.
bool PackFileManager::flushWrites(Record& r) {
  bool a = flushScatter(r);
  bool b = flushGather(r);
  return a && b;
}

// Picks one of three routes. With diskSize 1000, 200 bytes at 300 are queued as an overwrite, 200
// bytes at 1000 start a gathered run, and 50 bytes at 1200 extend it. Then 50 bytes at 1100
// overlap that run, so both queues are flushed and the bytes go straight to the file. After a
// failed write, later calls are refused.
bool PackFileManager::writeAt(Record& r, const void* data, uint32_t size, uint64_t offset) {
  constexpr size_t kGather = 1 << 20;
  constexpr size_t kScatterLimit = 8 << 20;
  if (r.writeFailed || !beginWrite(r)) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  bool touchesGather = !r.pending.empty() && offset < r.pendingOffset + r.pending.size() &&
                       offset + size > r.pendingOffset;
  if (!touchesGather && offset + size <= r.diskSize) {
    // The bytes are copied, so the caller's buffer is free on return. Their place is kept as an
    // offset because scatterBytes may move as it grows.
    r.scatter.push_back({offset, r.scatterBytes.size(), size});
    r.scatterBytes.insert(r.scatterBytes.end(), p, p + size);
    if (r.scatterBytes.size() >= kScatterLimit && !flushScatter(r)) return false;
  } else if (!r.pending.empty() && offset == r.pendingOffset + r.pending.size() &&
             r.pending.size() + size <= kGather) {
    r.pending.insert(r.pending.end(), p, p + size);
  } else {
    if (!flushWrites(r)) return false;
    if (size >= kGather || offset < r.diskSize) {
      // The old bytes up to the end of this write must be in place first, or a later copyBase
      // would overwrite it with them.
      if (!copyBase(r, offset + size)) return false;
      if (!pack::pwriteAll(r.fd, data, size, offset)) {
        r.writeFailed = true;
        return false;
      }
      r.diskSize = std::max<uint64_t>(r.diskSize, offset + size);
    } else {
      r.pendingOffset = offset;
      r.pending.assign(p, p + size);
    }
  }
  // fileSize takes in queued bytes, while diskSize grows as they are written; readers therefore
  // flush before they use it as a bound.
  r.fileSize = std::max(r.fileSize, offset + size);
  return true;
}

// Commits a changed pack and frees the record, whatever the outcome. An invalid record, a
// read-only one or one without changes returns true. False usually means that nothing was
// replaced, but it is also returned when the new pack is in place and its list could not be
// renamed.
bool PackFileManager::ClosePack(int record) {
  if (!validRecord(record)) return true;
  Record& r = records_[record];
  if (!r.writable || !r.dirty) {
    resetRecord(r);
    return true;
  }
  if (r.index.empty()) {
    // No reader opens a pack without elements.
    pack::log("ERROR: package [%s] holds no element; it is not written", r.path.c_str());
    resetRecord(r);
    return false;
  }
  const std::string listPath = pack::elementListPath(r.path);
  std::string why;
  if (!listUsable(listPath, &why)) {
    pack::log("ERROR: element list [%s] %s", listPath.c_str(), why.c_str());
    resetRecord(r);
    return false;
  }
  if (!beginWrite(r) || !flushWrites(r)) {
    pack::log("ERROR: cannot write package [%s]", r.path.c_str());
    resetRecord(r);
    return false;
  }
  std::vector<XPackIndexEntry>& index = r.index.sorted();
  uint32_t count = static_cast<uint32_t>(index.size());
  size_t bytes = index.size() * sizeof(XPackIndexEntry);
  std::vector<unsigned char> block(bytes);
  if (bytes) std::memcpy(block.data(), index.data(), bytes);
  // Taken before positionXor changes the block. The same value goes into the trailer and the list,
  // and checkList compares the two at the next open.
  uint32_t crc = crcOf(block.data(), block.size());
  pack::positionXor(block.data(), block.data(), block.size());
  // Starting from the trailer read at open carries over the fields that are not set here.
  XPackTrailer t = r.trailer;
  t.count = count;
  t.indexSize = t.storedIndexSize = count * 16u;
  t.indexCrc = crc;
  // With dataEnd 1000 and 3 records of 16 bytes, the index lies at 1000, the trailer at 1048, and
  // the file ends right after it.
  uint64_t end = r.dataEnd + bytes + sizeof t;

  // The list follows the index record for record, so it loads as a match:
  // each index record's own row (or an empty one), walked in id order
  // beside the index rather than merged into one array first. Its text is
  // written to a temp file while the pack's last bytes go out.
  PackFileElement& list = listOf(r);
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  std::string listTemp;
  int listFd = -1;
  bool listOk = false;
  // Runs beside the pack writes below. Both sides only read what they share, such as the index and
  // count, and the three results listTemp, listFd and listOk are looked at after the join.
  auto writeList = [&] {
    try {
      pack::ListTextWriter w;
      if (!w.open(listPath, crc, now, static_cast<int32_t>(count))) return;
      size_t k = 0;
      PACK_ELEMENT_INFO row;
      auto emit = [&](const PACK_ELEMENT_INFO* have) {
        if (have)
          row = *have;
        else
          std::memset(&row, 0, sizeof row);
        // Position, id, sizes and storage word come from the index even when a row exists, so the
        // list cannot disagree with the pack; the row contributes its name, time and CRC.
        row.index = static_cast<int32_t>(k);
        row.id = index[k].id;
        row.origSize = index[k].origSize;
        row.storageWord = index[k].storageWord;
        w.add(row);
        ++k;
      };
      // Relies on both sides rising by id. With index ids 2, 5, 9 and rows 2, 9, row 2 is written,
      // an empty row stands in for 5, then row 9 follows. A row whose id is not in the index is
      // passed over.
      list.ForEachInOrder([&](const PACK_ELEMENT_INFO& have) {
        while (k < index.size() && index[k].id < have.id) emit(nullptr);
        if (k < index.size() && index[k].id == have.id) emit(&have);
      });
      while (k < index.size()) emit(nullptr);
      listOk = w.finish(listTemp, listFd);
    } catch (const std::exception&) {
      listOk = false;
    }
  };
  std::thread lister;
  try {
    lister = std::thread(writeList);
  } catch (const std::exception&) {
    writeList();  // no thread to be had: one after the other
  }
  // Bytes at and past the data end are replaced by the index or cut off.
  bool ok = copyBase(r, r.dataEnd) &&
            pack::pwriteAll(r.fd, block.data(), block.size(), r.dataEnd) &&
            pack::pwriteAll(r.fd, &t, sizeof t, r.dataEnd + bytes) &&
            ::ftruncate(r.fd, static_cast<off_t>(end)) == 0;
  if (lister.joinable()) lister.join();
  if (ok && !listOk) {
    pack::log("ERROR: cannot write element list [%s]", listPath.c_str());
    ok = false;
  }
  // Both files are on disk before either is renamed, so only the two
  // renames stand between the old pair and the new one.
  if (ok) {
    ok = pack::flushTemp(r.fd);
    r.fd = -1;
  }
  if (ok) {
    ok = pack::flushTemp(listFd);
    listFd = -1;
  }
  // The pack is renamed before its list. If the second rename fails, a new pack stands beside an
  // old list, a mismatch that checkList looks for at the next open.
  if (ok && pack::renameTemp(r.tempPath, r.filePath)) {
    r.tempPath.clear();
  } else {
    if (listOk) pack::discardTemp(listFd, listTemp);
    pack::log("ERROR: cannot write package [%s]", r.path.c_str());
    resetRecord(r);
    return false;
  }
  if (!pack::renameTemp(listTemp, listPath)) {
    pack::log(
        "ERROR: cannot replace element list [%s] (%s): package [%s] was written, its list "
        "is stale",
        listPath.c_str(), std::strerror(errno), r.path.c_str());
    ::unlink(listTemp.c_str());
    ok = false;
  }
  resetRecord(r);
  return ok;
}

// Drops queued and written changes along with the temp file; the pack on disk stays as it was, and
// a new one does not appear.
void PackFileManager::DiscardPack(int record) {
  if (validRecord(record)) resetRecord(records_[record]);
}

// The first test that fails supplies the reason, and an empty text means the record passed. Bounds
// are checked against dataEnd, not the file size, so a record reaching into the index fails. The
// sum is made in 64 bits: offset FFFFFFF0 plus size 20, both hex, would wrap to 10 in 32 bits and
// look valid.
bool PackFileManager::CheckElem(int record, int index, std::string* why) {
  const XPackIndexEntry* e = IndexEntry(record, index);
  char text[96] = "";
  if (!e) {
    std::snprintf(text, sizeof text, "no record %d", index);
  } else if (pack::storageMethod(*e) != 0) {
    std::snprintf(text, sizeof text, "unknown storage method %u", pack::storageMethod(*e));
  } else if (pack::storedSize(*e) != e->origSize) {
    std::snprintf(text, sizeof text, "stored size %u differs from its size %u",
                  pack::storedSize(*e), e->origSize);
  } else if (e->id == 0 || e->origSize == 0) {
    std::snprintf(text, sizeof text, "id %x with %u bytes is not an element", e->id, e->origSize);
  } else if (e->offset < pack::kVersionSize ||
             uint64_t{e->offset} + e->origSize > records_[record].dataEnd) {
    std::snprintf(text, sizeof text, "bytes %u+%u lie outside the data area", e->offset,
                  e->origSize);
  } else {
    // Records are sorted by id, so a repeated id sits next to itself.
    const auto& v = records_[record].index.sorted();
    size_t at = static_cast<size_t>(index);
    if ((at > 0 && v[at - 1].id == e->id) || (at + 1 < v.size() && v[at + 1].id == e->id))
      std::snprintf(text, sizeof text, "id %x is repeated in the index", e->id);
  }
  if (why) *why = text;
  return text[0] == 0;
}

void PackFileManager::SetElemFileRootPath(const char* root) {
  root_ = root ? root : "";
  if (root_.empty() || (root_.back() != '/' && root_.back() != '\\')) root_ += '/';
  // Points at the root's closing separator, so stored names begin with one. Root "data" becomes
  // "data/" with offset 4, and "ui/a.png" is cut to "/ui/a.png" before the slashes are turned into
  // backslashes.
  nameOffset_ = root_.size() - 1;
}

// Adds an element or replaces the one with the same id. Where an old record is sound and its space
// suffices, the bytes go over it: 80 bytes replacing 100 at offset 500 stay at 500, while 120 are
// appended at dataEnd and the old space is left unused. Index and list change after writeAt has
// accepted the bytes, so a refused write leaves both alone.
int PackFileManager::AddElemToPkg(const ELEM_FILE_INFO& info, const void* data) {
  if (!data || info.nPackIndex < 0 || info.nPackIndex >= kRecords) return 0;
  if (info.id == 0 || info.origSize == 0 || info.storedSize == 0) return 0;
  Record& r = records_[info.nPackIndex];
  if (!r.inUse || !r.writable) return 0;
  if (info.storedSize > pack::kStoredSizeMask) return 0;
  XPackIndexEntry* existing = r.index.find(info.id);
  // Looked up apart from the index, because a stale list can lack a row for an indexed id or hold
  // one for an id the index does not have.
  PACK_ELEMENT_INFO* old = listOf(r).Find(info.id);
  uint64_t offset;
  bool append;
  if (existing) {
    // The old bytes are reused only where a reader would have read them:
    // a record pointing into the index or past the file gets fresh space.
    const uint32_t had = pack::storedSize(*existing);
    const bool sound = pack::storageMethod(*existing) == 0 && had == existing->origSize &&
                       existing->offset >= pack::kVersionSize &&
                       uint64_t{existing->offset} + had <= r.dataEnd;
    append = !sound || had < info.storedSize;
    offset = append ? r.dataEnd : existing->offset;
    if (old && !caseInsensitiveEqual(old->fileName, info.fileName))
      pack::log("WARNING: elem file [%s]of ID [%x] has been replace with [%s]", info.fileName,
                info.id, old->fileName);
  } else {
    if (r.index.size() >= kMaxElements) {
      pack::log("Error: the elem file count in a single pkg has reach %d", kMaxElements);
      return 0;
    }
    append = true;
    offset = r.dataEnd;
  }
  // An append may end exactly at the limit: from offset FFFFFF00 hex, FF bytes fit and 100 do not.
  if (append && offset + info.storedSize > kMaxOffset) {
    pack::log("Error: package [%s] cannot grow past 4 GiB", r.path.c_str());
    return 0;
  }
  if (!writeAt(r, data, info.storedSize, offset)) {
    pack::log("Error: cannot write XPackFileFragment");
    return 0;
  }
  if (append) r.dataEnd = offset + info.storedSize;
  // One word holds size and method. The method is cut to the top three bits, and the size was
  // tested against kStoredSizeMask above.
  XPackIndexEntry e{info.id, static_cast<uint32_t>(offset), info.origSize,
                    info.storedSize | (info.method & 0xE0000000u)};
  // writeAt touches neither table, so both lookups still hold.
  if (existing)
    *existing = e;
  else
    r.index.insertNew(e);
  r.dirty = true;
  PACK_ELEMENT_INFO row;
  row.index = 0;
  row.id = info.id;
  row.origSize = info.origSize;
  row.storageWord = e.storageWord;
  row.time = info.time;
  row.crc = info.crc;
  std::memcpy(row.fileName, info.fileName, sizeof row.fileName);
  // The copied name may fill the whole field, so its last byte is forced to zero.
  row.fileName[sizeof row.fileName - 1] = 0;
  if (old)
    *old = row;
  else
    r.list.InsertNew(row);
  return 1;
}

// Adds a file from under the root as a new element. Unlike the other overload it does not replace:
// an id already present in any open pack, this one included, is refused. The file is read whole
// before anything is written, so a failed read leaves the pack unchanged.
int PackFileManager::AddElemToPkg(int record, const char* path) {
  if (!validRecord(record) || !records_[record].writable || !path) return 0;
  Record& r = records_[record];
  std::string full = root_ + path;
  std::string name = full.substr(nameOffset_);
  // Separators are unified first, because both the id and the stored name are made from this form.
  std::replace(name.begin(), name.end(), '/', '\\');
  if (!storableName(name)) {
    pack::log("Error: file name [%s] cannot be stored in a pkg element list", name.c_str());
    return 0;
  }
  uint32_t id = PF_GetFileNameHash(name.c_str());
  if (r.index.size() >= kMaxElements) {
    pack::log("Error: the elem file count in a single pkg has reach %d", kMaxElements);
    return 0;
  }
  for (auto& other : records_) {
    if (other.inUse && other.index.find(id)) {
      pack::log("Error: %s has the same id %X", name.c_str(), id);
      return 0;
    }
  }
  int fd = pack::openRegularFile(full);
  if (fd < 0) return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return 0;
  }
  // An empty file counts as done but adds nothing, as an element of size 0 is not valid in a pack.
  if (st.st_size == 0) {
    ::close(fd);
    return 1;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > pack::kStoredSizeMask || r.dataEnd + size > kMaxOffset) {
    ::close(fd);
    pack::log("Error: [%s] does not fit in package [%s]", name.c_str(), r.path.c_str());
    return 0;
  }
  std::vector<unsigned char> content(static_cast<size_t>(size));
  bool read = pack::preadAll(fd, content.data(), content.size(), 0);
  ::close(fd);
  if (!read) return 0;
  if (!writeAt(r, content.data(), static_cast<uint32_t>(size), r.dataEnd)) {
    pack::log("Error: cannot write XPackFileFragment");
    return 0;
  }
  XPackIndexEntry e{id, static_cast<uint32_t>(r.dataEnd), static_cast<uint32_t>(size),
                    static_cast<uint32_t>(size)};
  r.index.insertNew(e);
  r.dataEnd += size;
  r.dirty = true;
  PACK_ELEMENT_INFO row{};
  row.id = id;
  row.origSize = row.storageWord = static_cast<uint32_t>(size);
  // The row holds the time in 32 bits; a modification time that is zero, negative or too large
  // gives way to the current time.
  row.time = st.st_mtime > 0 && st.st_mtime <= INT32_MAX ? static_cast<int32_t>(st.st_mtime)
                                                         : static_cast<int32_t>(std::time(nullptr));
  row.crc = crcOf(content.data(), content.size());
  pack::setRowName(row, name);
  listOf(r).AddElem(row);
  return 1;
}

bool PackFileManager::AddFileToPkgFilter(const char* name) {
  return name && std::strchr(name, '.') != nullptr;
}

// Walks the tree with a stack of relative folder names. A folder's names are gathered before any
// is examined, so one directory handle is open at a time. The final sort makes the result, and the
// order of adds based on it, independent of readdir. A folder that cannot be opened is skipped.
std::vector<std::string> PackFileManager::ListFolderFiles(const std::string& root,
                                                          const std::string& folder,
                                                          bool (*filter)(const char* name)) {
  std::vector<std::string> files;
  std::vector<std::string> dirs{folder == "." ? std::string() : folder};
  std::string base = root;
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  while (!dirs.empty()) {
    std::string rel = dirs.back();
    dirs.pop_back();
    std::string at = base + rel;
    DIR* d = ::opendir(at.empty() ? "." : at.c_str());
    if (!d) continue;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      names.push_back(e->d_name);
    }
    ::closedir(d);
    for (const auto& n : names) {
      std::string child = rel.empty() ? n : rel + "/" + n;
      struct stat st;
      // lstat reports the link itself, so symlinked files are left out along with symlinked
      // folders.
      if (::lstat((base + child).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        dirs.push_back(child);  // symlinked folders are not followed
      else if (S_ISREG(st.st_mode) && (!filter || filter(n.c_str())))
        files.push_back(child);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Carries on after a file that fails, so a return of 0 may leave part of the folder added. The
// filter sees the bare file name, not the relative path.
int PackFileManager::AddFolderToPkg(int record, const char* folder,
                                    bool (*filter)(const char* name)) {
  if (!validRecord(record) || !folder) return 0;
  std::string f = folder;
  std::replace(f.begin(), f.end(), '\\', '/');
  while (!f.empty() && f.back() == '/') f.pop_back();
  int failed = 0;
  for (const auto& rel : ListFolderFiles(root_, f.empty() ? "." : f, filter))
    if (!AddElemToPkg(record, rel.c_str())) ++failed;
  return failed == 0 ? 1 : 0;
}

int PackFileManager::GetElemCountInPkg(int record) {
  if (!validRecord(record)) return 0;
  return static_cast<int>(records_[record].index.size());
}

// The index is written on a miss as well, so only the return value tells whether the element
// exists.
bool PackFileManager::FindElem(uint32_t id, int record, int32_t* index) {
  if (!validRecord(record)) return false;
  bool found = false;
  size_t at = records_[record].index.position(id, &found);
  if (index) *index = static_cast<int32_t>(at);
  return found;
}

// Positions follow id order, so an add can shift them. Neither a position nor the returned pointer
// should be kept across a change to the index.
const XPackIndexEntry* PackFileManager::IndexEntry(int record, int index) {
  if (!validRecord(record) || index < 0) return nullptr;
  auto& v = records_[record].index.sorted();
  return static_cast<size_t>(index) < v.size() ? &v[static_cast<size_t>(index)] : nullptr;
}

// The caller vouches for the record and index. Without a list row, time, CRC and name stay zero,
// and a CRC of 0 counts as unknown.
void PackFileManager::fillInfo(int record, size_t index, ELEM_FILE_INFO& info) {
  const XPackIndexEntry& e = records_[record].index.sorted()[index];
  std::memset(&info, 0, sizeof info);
  info.nPackIndex = record;
  info.nElemIndex = static_cast<int32_t>(index);
  info.id = e.id;
  info.origSize = e.origSize;
  info.storedSize = pack::storedSize(e);
  info.method = e.storageWord & 0xE0000000u;
  if (const PACK_ELEMENT_INFO* row = listOf(records_[record]).Find(e.id)) {
    info.time = row->time;
    info.crc = row->crc;
    std::memcpy(info.fileName, row->fileName, sizeof info.fileName);
    info.fileName[sizeof info.fileName - 1] = 0;
  }
}

// Searches from record 0 up, so the lower record wins when two packs hold the same id. A miss
// clears info and sets nPackIndex to -1.
bool PackFileManager::GetElemInfo(uint32_t id, ELEM_FILE_INFO* info) {
  for (int rec = 0; rec < kRecords; ++rec) {
    if (!records_[rec].inUse) continue;
    bool found = false;
    size_t at = records_[rec].index.position(id, &found);
    if (!found) continue;
    if (info) fillInfo(rec, at, *info);
    return true;
  }
  if (info) {
    std::memset(info, 0, sizeof *info);
    info->nPackIndex = -1;
  }
  return false;
}

bool PackFileManager::GetElemInfo(const char* name, ELEM_FILE_INFO* info) {
  if (!name || std::strlen(name) > 127) return false;
  if (!GetElemInfo(PF_GetFileNameHash(name), info)) return false;
  // With no name from the list, the caller's own name is filled in; the length test above makes it
  // fit.
  if (info && !info->fileName[0]) std::snprintf(info->fileName, sizeof info->fileName, "%s", name);
  return true;
}

// Hands out each id from the lowest record that has it, in agreement with GetElemInfo. If record 0
// holds ids 1 and 2 and record 1 holds 2 and 3, three elements are handed out while progress
// counts four. A zero from the callback stops the scan, returns 0, and still counts that element.
int PackFileManager::ScanAllPack(int (*callback)(ELEM_FILE_INFO* info, void* context),
                                 void* context, int32_t* count,
                                 const pack::PackProgress* progress) {
  int32_t handed = 0;
  uint64_t total = 0, done = 0;
  for (auto& r : records_)
    if (r.inUse) total += r.index.size();
  int result = 1;
  for (int rec = 0; rec < kRecords && result; ++rec) {
    if (!records_[rec].inUse) continue;
    size_t n = records_[rec].index.sorted().size();
    for (size_t i = 0; i < n; ++i) {
      uint32_t id = records_[rec].index.sorted()[i].id;
      ++done;
      if (progress && (done & 255) == 0) (*progress)(done, total);
      bool earlier = false;
      for (int k = 0; k < rec && !earlier; ++k)
        earlier = records_[k].inUse && records_[k].index.find(id) != nullptr;
      if (earlier) continue;
      ELEM_FILE_INFO info;
      fillInfo(rec, i, info);
      ++handed;
      if (callback && !callback(&info, context)) {
        result = 0;
        break;
      }
    }
  }
  if (progress && result) (*progress)(total, total);
  if (count) *count = handed;
  return result;
}

// Returns the stored bytes as they are, whatever their storage method. A buffer that is too small
// gets nothing rather than a part.
uint32_t PackFileManager::GetElemStoreDataInPkg(int record, int index, void* buffer,
                                                uint32_t size) {
  const XPackIndexEntry* e = IndexEntry(record, index);
  if (!e || !buffer) return 0;
  uint32_t stored = pack::storedSize(*e);
  if (size < stored) return 0;
  Record& r = records_[record];
  // Makes a writable record's file complete before it is read; for a read-only record both calls
  // have nothing to do.
  if (!flushWrites(r) || !copyBase(r, r.baseSize)) return 0;
  if (uint64_t{e->offset} + stored > r.fileSize) return 0;
  return readStored(r, e->offset, buffer, stored) ? stored : 0;
}

// Spares a copy when the element lies in the read-ahead window. On null, GetElemStoreDataInPkg can
// still fetch the bytes; the pointer is good until the window is next refilled.
const unsigned char* PackFileManager::PeekStoredInPkg(int record, int index) {
  const XPackIndexEntry* e = IndexEntry(record, index);
  if (!e) return nullptr;
  Record& r = records_[record];
  uint32_t stored = pack::storedSize(*e);
  if (uint64_t{e->offset} + stored > r.fileSize) return nullptr;
  return windowFor(r, e->offset, stored);
}

// The caller owns the result and frees it with std::free. Only elements stored without a method
// are accepted. It reads past the window, leaving the read-ahead state of a running scan alone.
unsigned char* PackFileManager::AllocBufferAndReadElemFile(int record, int index, uint32_t* size) {
  const XPackIndexEntry* e = IndexEntry(record, index);
  if (!e || pack::storageMethod(*e) != 0 || pack::storedSize(*e) != e->origSize) return nullptr;
  Record& r = records_[record];
  if (!flushWrites(r) || !copyBase(r, r.baseSize)) return nullptr;
  if (uint64_t{e->offset} + e->origSize > r.fileSize) return nullptr;
  // malloc may return null for a size of 0, so at least one byte is asked for and null keeps
  // meaning failure.
  auto* b = static_cast<unsigned char*>(std::malloc(e->origSize ? e->origSize : 1));
  if (!b) return nullptr;
  if (!pack::preadAll(r.fd, b, e->origSize, e->offset)) {
    std::free(b);
    return nullptr;
  }
  if (size) *size = e->origSize;
  return b;
}

int PackFileManager::UnpackElemByIndex(int record, int index, const char* out) {
  uint32_t size = 0;
  unsigned char* b = AllocBufferAndReadElemFile(record, index, &size);
  if (!b) return 0;
  SingleFile* f = PF_CreateFile(out);
  // A short write counts as failure, though the part already written may remain in the output
  // file.
  bool ok = f && f->Write(b, size) == size;
  if (f) f->Release();
  std::free(b);
  return ok ? 1 : 0;
}

int PackFileManager::UnpackElemByID(int record, uint32_t id, const char* out) {
  int32_t index;
  if (!FindElem(id, record, &index)) return 0;
  return UnpackElemByIndex(record, index, out);
}

int PackFileManager::UnpackElem(int record, const char* name, const char* out) {
  if (!name) return 0;
  return UnpackElemByID(record, PF_GetFileNameHash(name), out);
}

void PackFileManager::GetPackElementListFilename(int record, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  out[0] = 0;
  if (validRecord(record))
    std::snprintf(out, outSize, "%s", pack::elementListPath(records_[record].path).c_str());
}

int PackFileManager::LoadPackElement(int record) {
  if (!validRecord(record)) return 0;
  // Going through listOf ends a background load first, so two loads do not fill the same list at
  // once.
  return listOf(records_[record]).Load(pack::elementListPath(records_[record].path).c_str());
}

int PackFileManager::CreatePackElement(int record) {
  if (!validRecord(record)) return 0;
  Record& r = records_[record];
  // The CRC saved is the one from the trailer read at open; the index changed by later adds gets
  // its own in ClosePack.
  return listOf(r).Save(pack::elementListPath(r.path).c_str(), r.trailer.indexCrc,
                        static_cast<int32_t>(std::time(nullptr)));
}

PackFileManager* PackFileManager::LoadPackFile(const char* path, bool listsInBackground) {
  auto* m = new PackFileManager;
  m->listsInBackground_ = listsInBackground;
  if (m->OpenPackForRead(path) == 0) return m;
  m->SettleLists();
  m->Release();
  return nullptr;
}

// The order matters: the first pack becomes record 0, so its elements hide those with the same id
// in the second. Both have to open, and the caller ends the returned manager with Release.
PackFileManager* PackFileManager::LoadPackFiles(const char* first, const char* second,
                                                bool listsInBackground) {
  auto* m = new PackFileManager;
  m->listsInBackground_ = listsInBackground;
  if (m->OpenPackForRead(first) == 0 && m->OpenPackForRead(second) == 1) return m;
  // The first pack may have opened with its list still loading, so that thread is waited for
  // before the records are torn down.
  m->SettleLists();
  m->Release();
  return nullptr;
}
