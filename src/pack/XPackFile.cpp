// Engine pack readers, the shared element cache and the pack list.
#include "src/pack/XPackFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/pack/InputFile.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"

namespace {

// Serves element reads from open packs through a small cache shared by all of them. A lookup fills
// a reference with pack slot, index position and size; a read or take-out then uses that
// reference, looking in the cache first and in the pack after that. The list searches its packs
// from the highest slot down and sends each later read to the pack named in the reference. Public
// calls take the one read lock and the Locked variants expect it held; the mutex is not recursive,
// so code holding it must call only the latter.
struct CacheSlot {
  unsigned char* content = nullptr;  // malloc'd, owned while in the cache
  uint32_t id = 0;
  uint32_t size = 0;
  int32_t packSlot = -1;
  int32_t elemIndex = -1;
  // Set to the maximum on each hit and lowered by one at each eviction, so the smallest value
  // marks the entry unused for longest.
  uint32_t age = 0;
  uint64_t serial = 0;  // which open of a pack the bytes came from
};

// Class-wide state, guarded by the read lock.
CacheSlot g_cache[XPackFile::kCacheEntries];
// Slots 0 to g_cacheUsed - 1 are in use without gaps; every removal moves the last entry into the
// hole to keep it so.
int g_cacheUsed = 0;
bool g_initialized = false;
// Incremented before use, so the first open gets 1 and serial 0 can mean "not open".
uint64_t g_nextSerial = 0;

// The slot is reset after the free so that no stale pointer stays behind to be freed again.
void freeEntry(CacheSlot& e) {
  std::free(e.content);
  e = CacheSlot{};
}

unsigned char* allocContent(uint32_t size) {
  // One byte for an empty element, so its content is "present and empty".
  return static_cast<unsigned char*>(std::malloc(size ? size : 1));
}

// Copies from the reference's position and advances it. With size 10, position 8 and length 5, two
// bytes are copied and the position becomes 10; the next call returns 0. A negative position reads
// from the start.
uint32_t copyAt(XPackElemFileRef& ref, const unsigned char* content, void* buffer,
                uint32_t length) {
  if (ref.position < 0) ref.position = 0;
  uint32_t pos = static_cast<uint32_t>(ref.position);
  if (pos >= ref.size) {
    ref.position = static_cast<int32_t>(ref.size);
    return 0;
  }
  uint32_t n = ref.size - pos < length ? ref.size - pos : length;
  std::memcpy(buffer, content + pos, n);
  ref.position = static_cast<int32_t>(pos + n);
  return n;
}

}  // namespace

std::mutex& XPackFile::ReadLock() {
  // Never destroyed: loader threads may still take it while the process exits.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

void XPackFile::Initialize() {
  std::lock_guard<std::mutex> g(ReadLock());
  g_initialized = true;
}

// Packs stay open; their next small read simply loads the element again.
void XPackFile::Terminate() {
  std::lock_guard<std::mutex> g(ReadLock());
  for (int i = 0; i < g_cacheUsed; ++i) freeEntry(g_cache[i]);
  g_cacheUsed = 0;
  g_initialized = false;
}

int XPackFile::CacheCount() {
  std::lock_guard<std::mutex> g(ReadLock());
  return g_cacheUsed;
}

XPackFile::CacheView XPackFile::CacheEntry(int n) {
  std::lock_guard<std::mutex> g(ReadLock());
  if (n < 0 || n >= g_cacheUsed) return CacheView{0, 0, -1, -1, 0};
  const auto& e = g_cache[n];
  return CacheView{e.id, e.size, e.packSlot, e.elemIndex, e.age};
}

XPackFile::~XPackFile() {
  // The test avoids taking the lock when nothing is open. The list destroys packs while holding
  // the lock, which works only because it calls CloseLocked on them first.
  if (serial_ != 0 || reader_.isOpen()) Close();
}

bool XPackFile::Open(const char* path, int slot) {
  std::lock_guard<std::mutex> g(ReadLock());
  return OpenLocked(path, slot);
}

bool XPackFile::OpenLocked(const char* path, int slot) {
  CloseLocked();
  if (!path || !*path) return false;
  slot_ = slot;
  if (reader_.open(path) != pack::OpenStatus::Ok) {
    CloseLocked();
    return false;
  }
  // A fresh number for each open keeps entries cached from an earlier pack from matching this one,
  // even in the same slot.
  serial_ = ++g_nextSerial;
  buildBucketsLocked();
  return true;
}

void XPackFile::buildBucketsLocked() {
  const auto& records = reader_.records();
  buckets_.clear();
  bucketShift_ = 32;
  // Only a well-formed index (strictly rising ids) gets buckets: on any
  // other the plain binary search stays the one answer.
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i - 1].id >= records[i].id) return;
  // Doubles the bucket count until four records per bucket would cover the index, up to 65536
  // buckets. For 100 records bits ends at 5, as 4 << 5 is 128: 32 buckets, and a shift of 27.
  int bits = 0;
  while (bits < 16 && (size_t{4} << bits) < records.size()) ++bits;
  bucketShift_ = 32 - bits;
  const size_t n = size_t{1} << bits;
  // The extra last element holds the record count, so every bucket, the last included, ends where
  // the next one starts.
  buckets_.assign(n + 1, 0);
  // r only moves forward, so filling all buckets takes one pass over the records. An empty bucket
  // gets the same start as the one after it.
  size_t r = 0;
  for (size_t b = 0; b < n; ++b) {
    while (r < records.size() && (uint64_t{records[r].id} >> bucketShift_) < b) ++r;
    buckets_[b] = static_cast<uint32_t>(r);
  }
  buckets_[n] = static_cast<uint32_t>(records.size());
}

int64_t XPackFile::findRecordLocked(uint32_t id) const {
  // The id is widened to 64 bits because with a single bucket the shift is 32, which is undefined
  // for a 32-bit value.
  const size_t b = static_cast<size_t>(uint64_t{id} >> bucketShift_);
  // Without buckets, as after an index that failed the order check, the reader searches the whole
  // index.
  if (b + 1 >= buckets_.size()) return reader_.find(id);
  const uint32_t lo = buckets_[b], hi = buckets_[b + 1];
  const int64_t at = pack::findRecord(reader_.records().data() + lo, hi - lo, id);
  // The search result counts from the bucket's start, so lo is added to get the position in the
  // full index.
  return at < 0 ? -1 : at + lo;
}

void XPackFile::Close() {
  std::lock_guard<std::mutex> g(ReadLock());
  CloseLocked();
}

void XPackFile::CloseLocked() {
  if (serial_ != 0) {
    // Walking down means the last entry, which fills the hole, has already been checked and
    // belongs to another pack.
    for (int i = g_cacheUsed - 1; i >= 0; --i) {
      if (g_cache[i].serial != serial_) continue;
      freeEntry(g_cache[i]);
      if (i != g_cacheUsed - 1) {
        g_cache[i] = g_cache[g_cacheUsed - 1];
        // The copied entry now owns the content, so the old slot is cleared without freeing it.
        g_cache[g_cacheUsed - 1] = CacheSlot{};
      }
      --g_cacheUsed;
    }
  }
  reader_.close();
  buckets_.clear();
  bucketShift_ = 32;
  slot_ = -1;
  serial_ = 0;
}

int XPackFile::findEntryLocked(const XPackElemFileRef& ref) const {
  // Entries match by id and by the pack they were read from, never by id alone.
  int found = -1;
  // The hint may be out of date, since entries move and slots are reused; it counts only if id and
  // serial still match. Otherwise all used entries are searched.
  int hint = ref.cacheSlot;
  if (hint >= 0 && hint < g_cacheUsed && g_cache[hint].id == ref.id &&
      g_cache[hint].serial == serial_) {
    found = hint;
  } else {
    for (int i = 0; i < g_cacheUsed; ++i) {
      if (g_cache[i].id == ref.id && g_cache[i].serial == serial_) {
        found = i;
        break;
      }
    }
  }
  // Lookups count as use too, because FindLocked also comes through here.
  if (found >= 0) g_cache[found].age = 0xFFFFFFFFu;
  return found;
}

bool XPackFile::FindElemFile(uint32_t id, XPackElemFileRef& ref) {
  std::lock_guard<std::mutex> g(ReadLock());
  return FindLocked(id, ref);
}

bool XPackFile::FindElemFile(const char* path, XPackElemFileRef& ref) {
  if (!path || !*path) return false;
  return FindElemFile(PF_GetFileNameHash(path), ref);
}

// On a miss ref is left untouched, which lets the list try the next pack with the same reference.
// On a hit the position goes back to 0.
bool XPackFile::FindLocked(uint32_t id, XPackElemFileRef& ref) {
  if (id == 0 || !reader_.isOpen()) return false;
  XPackElemFileRef probe;
  probe.id = id;
  int e = findEntryLocked(probe);
  if (e >= 0) {
    ref.id = id;
    ref.packSlot = static_cast<int16_t>(g_cache[e].packSlot);
    ref.elemIndex = static_cast<uint32_t>(g_cache[e].elemIndex);
    ref.cacheSlot = static_cast<int16_t>(e);
    ref.position = 0;
    ref.size = g_cache[e].size;
    return true;
  }
  int64_t at = findRecordLocked(id);
  if (at < 0) return false;
  ref.id = id;
  ref.packSlot = static_cast<int16_t>(slot_);
  ref.elemIndex = static_cast<uint32_t>(at);
  ref.cacheSlot = -1;
  ref.position = 0;
  ref.size = reader_.records()[static_cast<size_t>(at)].origSize;
  return true;
}

int XPackFile::loadEntryLocked(XPackElemFileRef& ref) {
  const auto& records = reader_.records();
  // A reference made for another pack, or before this slot was reopened, may point at a different
  // record; comparing the id catches that.
  if (ref.elemIndex >= records.size() || records[ref.elemIndex].id != ref.id) return -1;
  uint32_t size = records[ref.elemIndex].origSize;
  unsigned char* content = allocContent(size);
  if (!content) return -1;
  // The element is read before a slot is chosen, so a failed read evicts nothing.
  if (!reader_.readElementInto(ref.elemIndex, content, size)) {
    std::free(content);
    return -1;
  }
  int slot;
  if (g_cacheUsed < kCacheEntries) {
    slot = g_cacheUsed++;
  } else {
    // Every age drops by one during the search for the smallest. An entry last used three
    // evictions ago is now at 0xFFFFFFFC, while one used since the last eviction is at 0xFFFFFFFE
    // and stays. On a tie the lowest slot goes.
    slot = 0;
    for (int i = 0; i < kCacheEntries; ++i) {
      if (g_cache[i].age > 0) --g_cache[i].age;
      if (g_cache[i].age < g_cache[slot].age) slot = i;
    }
    freeEntry(g_cache[slot]);
  }
  CacheSlot& e = g_cache[slot];
  e.content = content;
  e.id = records[ref.elemIndex].id;
  e.size = size;
  e.packSlot = slot_;
  e.elemIndex = static_cast<int32_t>(ref.elemIndex);
  e.age = 0xFFFFFFFFu;
  e.serial = serial_;
  return slot;
}

uint32_t XPackFile::ElemFileRead(XPackElemFileRef& ref, void* buffer, uint32_t length) {
  std::lock_guard<std::mutex> g(ReadLock());
  return ReadLocked(ref, buffer, length);
}

uint32_t XPackFile::ReadLocked(XPackElemFileRef& ref, void* buffer, uint32_t length) {
  if (!buffer || ref.id == 0 || !reader_.isOpen()) return 0;
  int e = findEntryLocked(ref);
  if (e < 0) {
    const auto& records = reader_.records();
    if (ref.elemIndex >= records.size() || records[ref.elemIndex].id != ref.id) return 0;
    // A whole read from the start goes straight into the caller's buffer:
    // the cache is for sequential small reads of one element.
    if (ref.position <= 0 && length >= ref.size && ref.size > 0 && ref.packSlot == slot_ &&
        records[ref.elemIndex].origSize == ref.size) {
      if (!reader_.readElementInto(ref.elemIndex, buffer, length)) return 0;
      ref.position = static_cast<int32_t>(ref.size);
      return ref.size;
    }
    e = loadEntryLocked(ref);
    if (e < 0) return 0;
  }
  ref.cacheSlot = static_cast<int16_t>(e);
  const CacheSlot& c = g_cache[e];
  // The reference must agree with the entry on slot, index and size; one filled for another pack
  // or with another size reads nothing.
  if (c.packSlot != ref.packSlot || c.elemIndex != static_cast<int32_t>(ref.elemIndex) ||
      c.size != ref.size)
    return 0;
  return copyAt(ref, c.content, buffer, length);
}

unsigned char* XPackFile::GetElemFileBuffer(XPackElemFileRef& ref) {
  std::lock_guard<std::mutex> g(ReadLock());
  return TakeLocked(ref);
}

// Both paths give the caller a malloc'd block to free. A cached element leaves the cache without
// being copied, so a later read has to load it again. The reference's position is neither used nor
// changed.
unsigned char* XPackFile::TakeLocked(XPackElemFileRef& ref) {
  if (ref.id == 0 || !reader_.isOpen()) return nullptr;
  int e = findEntryLocked(ref);
  if (e < 0) {
    // Not cached: read it for the caller without passing through the cache.
    const auto& records = reader_.records();
    if (ref.elemIndex >= records.size() || records[ref.elemIndex].id != ref.id) return nullptr;
    if (ref.packSlot != slot_ || records[ref.elemIndex].origSize != ref.size) return nullptr;
    unsigned char* content = allocContent(ref.size);
    if (!content) return nullptr;
    if (!reader_.readElementInto(ref.elemIndex, content, ref.size)) {
      std::free(content);
      return nullptr;
    }
    return content;
  }
  ref.cacheSlot = static_cast<int16_t>(e);
  CacheSlot& c = g_cache[e];
  if (c.packSlot != ref.packSlot || c.elemIndex != static_cast<int32_t>(ref.elemIndex) ||
      c.size != ref.size)
    return nullptr;
  unsigned char* content = c.content;
  // Ownership passes to the caller here; the slot is cleared, not freed.
  c.content = nullptr;
  c = CacheSlot{};
  if (e != g_cacheUsed - 1) {
    g_cache[e] = g_cache[g_cacheUsed - 1];
    g_cache[g_cacheUsed - 1] = CacheSlot{};
  }
  --g_cacheUsed;
  // The old slot is now empty or holds another element, so the hint is dropped.
  ref.cacheSlot = -1;
  return content;
}

// ---------------------------------------------------------------------------

XPackList::~XPackList() { Close(); }

XPackFile* XPackList::packAtLocked(int slot) const {
  // Slots at or above count_ are refused, so a pack put there by OpenIndex can't be read through
  // the list.
  if (slot < 0 || slot >= count_ || slot >= kSlots) return nullptr;
  return packs_[slot].get();
}

void XPackList::closeAllLocked() {
  // Goes over all slots, not just the first count_, because OpenIndex may have filled higher ones.
  // CloseLocked comes before reset so that the destructor doesn't try to take the lock again.
  for (auto& p : packs_) {
    if (p) p->CloseLocked();
    p.reset();
  }
  count_ = 0;
}

int XPackList::Open(const char* listPath, bool* miniFlag) {
  {
    // The lock is held only for this block, since Initialize and each pack's Open take it
    // themselves.
    std::lock_guard<std::mutex> g(XPackFile::ReadLock());
    closeAllLocked();
  }
  XPackFile::Initialize();
  if (!listPath || !*listPath) return 0;
  // Only a regular file of a list's size: a FIFO or a device named as the
  // list would block or never end.
  constexpr off_t kMaxListFile = 1 << 20;
  int fd = pack::openRegularFile(listPath);
  struct stat st;
  FILE* f =
      fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size <= kMaxListFile ? ::fdopen(fd, "r") : nullptr;
  if (!f) {
    // fdopen takes over the descriptor only when it succeeds; until then it must be closed here.
    if (fd >= 0) ::close(fd);
    return 0;
  }
  char line[260];
  int opened = 0;
  while (std::fgets(line, sizeof line, f)) {
    // Every CR and LF in the line is cut off.
    size_t w = 0;
    for (size_t r = 0; line[r]; ++r)
      if (line[r] != '\r' && line[r] != '\n') line[w++] = line[r];
    line[w] = 0;
    if (std::strncmp(line, "AssetsMini", 10) == 0 && miniFlag) *miniFlag = true;
    // Reading goes on after the eighth pack so that each further name is logged and the mini
    // marker is still noticed.
    if (opened == kSlots) {
      if (w > 0)
        pack::log("WARNING: pack list [%s] names more than %d packs; [%s] is not opened", listPath,
                  kSlots, line);
      continue;
    }
    char full[260];
    PF_GetFullPath(full, line);  // outside the lock: it may consult the packs
    auto p = std::make_unique<XPackFile>();
    // A pack that fails to open uses up no slot: if the second of three lines fails, the third
    // pack gets slot 1.
    if (p->Open(full, opened)) {
      std::lock_guard<std::mutex> g(XPackFile::ReadLock());
      packs_[opened] = std::move(p);
      // The count is raised under the lock after the pack is stored, so other threads never see a
      // counted slot still waiting for its pack.
      count_ = ++opened;
    }
  }
  std::fclose(f);
  return count_ > 0 ? 1 : 0;
}

int XPackList::OpenIndex(int slot, const char* path) {
  if (slot < 0 || slot >= kSlots) return 0;
  XPackFile::Initialize();
  {
    // The old pack is closed before the path is examined, so an empty path or a failed open leaves
    // the slot empty.
    std::lock_guard<std::mutex> g(XPackFile::ReadLock());
    if (packs_[slot]) packs_[slot]->CloseLocked();
    packs_[slot].reset();
  }
  if (!path || !*path) return 0;
  char full[260];
  PF_GetFullPath(full, path);
  auto p = std::make_unique<XPackFile>();
  if (!p->Open(full, slot)) return 0;
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  packs_[slot] = std::move(p);
  return 1;
}

void XPackList::Close() {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  closeAllLocked();
}

// The count stays as it is, so closing a middle slot leaves a gap that the searches skip.
void XPackList::CloseIndex(int slot) {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  if (slot < 0 || slot >= count_) return;
  if (packs_[slot]) packs_[slot]->CloseLocked();
  packs_[slot].reset();
}

void XPackList::CloseIndexs(int from) {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  if (from < 0 || from >= count_) return;
  for (int s = count_ - 1; s >= from; --s) {
    if (packs_[s]) packs_[s]->CloseLocked();
    packs_[s].reset();
  }
}

bool XPackList::FindElemFile(uint32_t id, XPackElemFileRef& ref) {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  // The first hit from the top wins, which is how packs on later lines of the list override
  // earlier ones.
  for (int s = count_ - 1; s >= 0; --s) {
    if (packs_[s] && packs_[s]->FindLocked(id, ref)) return true;
  }
  return false;
}

bool XPackList::FindElemFile(const char* path, XPackElemFileRef& ref) {
  if (!path || !*path) return false;
  return FindElemFile(PF_GetFileNameHash(path), ref);
}

bool XPackList::FindElemFileA(uint32_t id, XPackElemFileRef& ref) {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  return count_ > 0 && packs_[0] && packs_[0]->FindLocked(id, ref);
}

bool XPackList::FindElemFileB(uint32_t id, XPackElemFileRef& ref) {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  for (int s = count_ - 1; s >= 1; --s) {
    if (packs_[s] && packs_[s]->FindLocked(id, ref)) return true;
  }
  return false;
}

uint32_t XPackList::ElemFileRead(XPackElemFileRef& ref, void* buffer, uint32_t length) {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  // The slot may have been closed or refilled since the lookup. An empty slot gives 0, and for a
  // new pack ReadLocked checks the id again.
  XPackFile* p = packAtLocked(ref.packSlot);
  return p ? p->ReadLocked(ref, buffer, length) : 0;
}

unsigned char* XPackList::GetElemFileBuffer(XPackElemFileRef& ref) {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  XPackFile* p = packAtLocked(ref.packSlot);
  return p ? p->TakeLocked(ref) : nullptr;
}

int XPackList::GetCount() const {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  return count_;
}

bool XPackList::IsSlotOpen(int slot) const {
  std::lock_guard<std::mutex> g(XPackFile::ReadLock());
  // Tested against kSlots rather than count_, so packs opened by OpenIndex above the count are
  // reported too.
  return slot >= 0 && slot < kSlots && packs_[slot] && packs_[slot]->IsOpen();
}
