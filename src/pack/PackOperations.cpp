// Merge, update, diff, extract, pack-folder and verify.
#include "src/pack/PackOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "src/pack/InputFile.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"
#include "src/pack/SafeWrite.h"

namespace {

// Runs whole-pack jobs: folder to pack, extract, merge, update, diff and verify. The jobs that
// write a pack open their sources in managers of their own and build the target in
// g_PackFileManager, which ManagerScope supplies when the caller has none. Merge, update and diff
// refuse an output that is also an input before they create the target, then let ScanAllPack call
// copyElement or diffElement for the source elements. A finished scan is committed by ClosePack
// and an interrupted one is dropped through abandon. g_nPackIndex holds the target record during
// the work and is -1 otherwise.
void setArgs(const char* a, const char* b = nullptr, const char* c = nullptr,
             const char* d = nullptr) {
  const char* args[4] = {a, b, c, d};
  // Slots without an argument are set to "", so no text of an earlier job stays in them. snprintf
  // keeps at most 259 characters and the terminator.
  for (int i = 0; i < 4; ++i) std::snprintf(g_StringTable[i], 260, "%s", args[i] ? args[i] : "");
}

// Uses the initialized manager, or a private one for a caller that did not
// call PackInitialize.
struct ManagerScope {
  // True only when this scope made the manager, so the destructor leaves a caller's manager and
  // its open packs alone.
  bool own = false;
  ManagerScope() {
    if (!g_PackFileManager) {
      PackInitialize();
      own = true;
    }
  }
  ~ManagerScope() {
    if (own) PackUnitialize();
  }
  PackFileManager& get() { return *g_PackFileManager; }
};

// Must run before CreatePack touches the output. Null inputs are passed over.
bool refuseSame(const char* out, std::initializer_list<const char*> inputs) {
  for (const char* in : inputs) {
    if (in && pack::sameFile(out, in)) {
      pack::log("ERROR: [%s] is both the output and an input", out);
      return true;
    }
  }
  return false;
}

// Writes base/rel without following a symbolic link at or below base: each
// folder on the way is opened (made when missing) with O_NOFOLLOW, and so is
// the file, so a link planted in the output folder cannot send the write
// elsewhere. why says what stopped it.
bool writeBelow(int baseFd, const std::string& rel, const unsigned char* data, size_t size,
                std::string* why) {
  // The parts of rel, with empty and "." ones dropped: "a//./b" gives "a", "b". A ".." is kept as
  // it stands and O_NOFOLLOW does not stop it, so the caller has to refuse such names first, as
  // ExtractPkg does.
  std::vector<std::string> parts;
  for (size_t at = 0; at <= rel.size();) {
    size_t slash = rel.find('/', at);
    if (slash == std::string::npos) slash = rel.size();
    std::string part = rel.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  if (parts.empty()) {
    *why = "no file name";
    return false;
  }
  // The walk closes each folder once the next is open; starting from a duplicate keeps the
  // caller's baseFd usable for the next element.
  int dirFd = ::dup(baseFd);
  std::string walked;
  for (size_t i = 0; dirFd >= 0 && i + 1 < parts.size(); ++i) {
    walked += parts[i] + "/";
    ::mkdirat(dirFd, parts[i].c_str(), 0777);
    // The result of mkdirat is not looked at: a folder that is already there makes it fail too,
    // and any real obstacle shows up in this open.
    int next = ::openat(dirFd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0)
      *why = walked + (errno == ELOOP || errno == ENOTDIR ? " is a symbolic link or not a folder"
                                                          : std::string(" ") + strerror(errno));
    ::close(dirFd);
    // A failed open stores -1 here, which ends the loop and is caught just below. The reason was
    // taken from errno before close could change it.
    dirFd = next;
  }
  if (dirFd < 0) return false;
  // O_NONBLOCK: a FIFO standing in the file's place is refused, not waited on.
  int fd = ::openat(dirFd, parts.back().c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0)
    *why = rel + (errno == ELOOP ? " is a symbolic link" : std::string(": ") + strerror(errno));
  ::close(dirFd);
  if (fd < 0) return false;
  struct stat st;
  // The open can still succeed on a device, or on a FIFO that has a reader, so the type is checked
  // on the descriptor itself before a byte is written.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) *why = rel + " is not a regular file";
  ok = ok && pack::pwriteAll(fd, data, size, 0);
  // A delayed write error may be reported only by close, so its failure counts as a failed write.
  if (::close(fd) != 0) ok = false;
  if (!ok && why->empty()) *why = "cannot write " + rel;
  return ok;
}

// The end of a job whose scan did not finish (its own line logged before):
// the target is not committed, so it keeps what it had.
int abandon(PackFileManager& m, int rec, const char* target) {
  pack::log("ERROR: [%s] is left as it was", target);
  m.DiscardPack(rec);
  return 0;
}

// What copyElement needs from call to call, passed through ScanAllPack as a plain pointer. The
// buffer is kept for the whole scan so that it is not allocated anew for each element.
struct CopyContext {
  PackFileManager* source;
  PackFileManager* target;
  int targetRecord;
  std::vector<unsigned char> buffer;
};

// Grows the buffer to the stored size but never shrinks it, so after a large element it is longer
// than the current one needs. Callers must take the length from info.storedSize, not from the
// vector.
bool ensureBuffer(std::vector<unsigned char>& b, const ELEM_FILE_INFO& info) {
  try {
    if (b.size() < info.storedSize) b.resize(info.storedSize);
    return true;
  } catch (const std::bad_alloc&) {
    pack::log("ERROR: failed to alloc buffer for elem [%s] of size %d", info.fileName,
              static_cast<int>(info.storedSize));
    return false;
  }
}

// A source record that a reader would refuse is not copied: it would make
// the target one that fails its checks too. It stops the scan.
bool sourceSound(PackFileManager& source, const ELEM_FILE_INFO& info) {
  std::string why;
  if (source.CheckElem(info.nPackIndex, info.nElemIndex, &why)) return true;
  pack::log("ERROR: elem [%s] (id %x) of [%s] is damaged: %s", info.fileName, info.id,
            source.PackPath(info.nPackIndex).c_str(), why.c_str());
  return false;
}

// Carries the stored bytes over as they are, without unpacking them. A result of 0 stops the scan,
// and the job then abandons its target.
int copyElement(ELEM_FILE_INFO* info, void* context) {
  auto* c = static_cast<CopyContext*>(context);
  if (!sourceSound(*c->source, *info)) return 0;
  // Only the pack index changes; id, sizes, method and CRC go to the target as the source recorded
  // them.
  ELEM_FILE_INFO to = *info;
  to.nPackIndex = c->targetRecord;
  // Straight from the source's read-ahead window when it is there.
  if (const unsigned char* stored = c->source->PeekStoredInPkg(info->nPackIndex, info->nElemIndex))
    return c->target->AddElemToPkg(to, stored);
  if (!ensureBuffer(c->buffer, *info)) return 0;
  uint32_t got = c->source->GetElemStoreDataInPkg(info->nPackIndex, info->nElemIndex,
                                                  c->buffer.data(), info->storedSize);
  // A short read stops the scan; otherwise the rest of the buffer, perhaps bytes of an earlier
  // element, would be stored as content.
  if (got < info->storedSize) return 0;
  return c->target->AddElemToPkg(to, c->buffer.data());
}

// Old and new packs sit in separate managers, so that an id can be looked up in the old one alone
// while the new one is scanned.
struct DiffContext {
  PackFileManager* older;
  PackFileManager* newer;
  PackFileManager* target;
  int targetRecord;
  std::vector<unsigned char> buffer, oldBuffer;
};

uint32_t crcOf(const unsigned char* p, uint32_t n) { return static_cast<uint32_t>(crc32(0, p, n)); }

// Decides for one element of the newer pack whether it goes into the diff. It returns 1 for an
// unchanged element, 0 to stop the scan, and otherwise what AddElemToPkg returns.
int diffElement(ELEM_FILE_INFO* e, void* context) {
  auto* c = static_cast<DiffContext*>(context);
  if (!sourceSound(*c->newer, *e)) return 0;
  ELEM_FILE_INFO o;
  // An old element that cannot be read as it is recorded counts as absent:
  // the new one is copied.
  bool inOld = c->older->GetElemInfo(e->id, &o) && c->older->CheckElem(o.nPackIndex, o.nElemIndex);
  // Equal sizes and equal recorded CRCs settle it without reading any content. A CRC of 0 is taken
  // as not recorded, so two zeros do not count as a match.
  if (inOld && o.origSize == e->origSize && o.crc == e->crc && e->crc != 0) return 1;
  if (!ensureBuffer(c->buffer, *e)) return 0;
  bool sameShape =
      inOld && o.origSize == e->origSize && o.storedSize == e->storedSize && o.method == e->method;
  uint32_t oldCrc = 0;
  // Stored bytes need comparing only when the shapes agree and a CRC is missing. If both CRCs are
  // there, they are known to differ at this point, since the equal case has returned.
  if (sameShape && (o.crc == 0 || e->crc == 0)) {
    if (!ensureBuffer(c->oldBuffer, o)) return 0;
    if (c->older->GetElemStoreDataInPkg(o.nPackIndex, o.nElemIndex, c->oldBuffer.data(),
                                        o.storedSize) < o.storedSize)
      return 0;
    oldCrc = crcOf(c->oldBuffer.data(), o.storedSize);
  }
  if (c->newer->GetElemStoreDataInPkg(e->nPackIndex, e->nElemIndex, c->buffer.data(),
                                      e->storedSize) < e->storedSize)
    return 0;
  // The order of the tests matters: oldCrc was computed only if all the earlier ones are false.
  // With the same shape, CRCs 5 and 7 mean copy at once; CRCs 0 and 7 compare the CRCs of the
  // stored bytes, and equal ones leave the element out.
  bool copy = !inOld || !sameShape || (o.crc != 0 && e->crc != 0) ||
              crcOf(c->buffer.data(), e->storedSize) != oldCrc;
  if (!copy) return 1;
  ELEM_FILE_INFO to = *e;
  to.nPackIndex = c->targetRecord;
  return c->target->AddElemToPkg(to, c->buffer.data());
}

}  // namespace

// An existing manager is kept, so a second call only resets the current record.
int PackInitialize() {
  if (!g_PackFileManager) g_PackFileManager = new PackFileManager;
  g_nPackIndex = -1;
  return 1;
}

// A target still recorded in g_nPackIndex is closed before the manager goes. Both globals are then
// reset, which makes a repeated call do nothing.
void PackUnitialize() {
  if (g_PackFileManager) {
    if (g_nPackIndex >= 0) g_PackFileManager->ClosePack(g_nPackIndex);
    g_PackFileManager->Release();
  }
  g_PackFileManager = nullptr;
  g_nPackIndex = -1;
}

int PackFolder(const char* pkg, const char* root, const char* folder) {
  setArgs(pkg, root, folder);
  ManagerScope m;
  m.get().SetElemFileRootPath(root);
  int rec = m.get().CreatePack(pkg, 0, g_nVersion);
  if (rec < 0) {
    pack::log("ERROR: Create package [%s] failed", pkg);
    return 0;
  }
  g_nPackIndex = rec;
  int result = 1;
  // With a null or empty folder nothing is added, and the result rests on ClosePack alone.
  if (folder && *folder) {
    if (!m.get().AddFolderToPkg(rec, folder, PackFileManager::AddFileToPkgFilter)) {
      pack::log("ERROR: Add folder to package failed");
      result = 0;
    } else {
      pack::log("SUCCESS: Pack [%s] Folder to [%s] finished, Total %d files", folder, pkg,
                m.get().GetElemCountInPkg(rec));
    }
  }
  if (!m.get().ClosePack(rec)) result = 0;
  g_nPackIndex = -1;
  return result;
}

// With a name, that one element is unpacked to out and dir is not used; without one, the listed
// elements go below dir and out is not used. A failed write makes the result 0 but does not keep
// the remaining elements from being tried.
int ExtractPkg(const char* pkg, const char* dir, const char* name, const char* out) {
  setArgs(pkg, dir, name, out);
  PackFileManager* m = PackFileManager::LoadPackFile(pkg);
  if (!m) {
    pack::log("ERROR: Open package [%s] failed", pkg);
    return 0;
  }
  int result = 1;
  if (name && *name) {
    if (m->UnpackElem(0, name, out)) {
      pack::log("SUCCESS: Unpack file [%s] from package [%s]", name, pkg);
    } else {
      pack::log("ERROR: Unpack file [%s] from package [%s] failed", name, pkg);
      result = 0;
    }
  } else {
    // Every element the list names, below dir. Names come from the file, so
    // a name that would leave dir is skipped, and nothing is written
    // through a symbolic link found in dir.
    int written = 0;
    std::string base = dir && *dir ? dir : ".";
    int baseFd = -1;
    for (const auto& row : m->ElementList(0).Rows()) {
      std::string rel = row.fileName;
      std::replace(rel.begin(), rel.end(), '\\', '/');
      while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
      // Tested after the separators are unified and leading ones removed, so "\..\x" has become
      // "../x" and is caught. The forms refused are "..", "../x", "a/../b" and "a/.."; a name such
      // as "..a" is an ordinary one and passes.
      bool unsafe = rel.empty() || rel == ".." || rel.rfind("../", 0) == 0 ||
                    rel.find("/../") != std::string::npos ||
                    (rel.size() >= 3 && rel.compare(rel.size() - 3, 3, "/..") == 0);
      if (unsafe) continue;
      int32_t index;
      uint32_t size = 0;
      unsigned char* content = nullptr;
      if (m->FindElem(row.id, 0, &index)) content = m->AllocBufferAndReadElemFile(0, index, &size);
      if (!content) continue;
      // The folder is made and opened only when the first readable element turns up, so a pack
      // that yields none leaves no folder behind. After a failed open, the next element tries
      // again.
      if (baseFd < 0) {
        pack::host().createDirectory(base);
        baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      }
      std::string why;
      if (baseFd >= 0 && writeBelow(baseFd, rel, content, size, &why)) {
        ++written;
      } else {
        if (why.empty()) why = "cannot open the folder";
        pack::log("ERROR: Unpack file [%s] to [%s] failed: %s", rel.c_str(), base.c_str(),
                  why.c_str());
        result = 0;
      }
      // The content buffer belongs to this loop, and it is released whether or not the write
      // worked.
      std::free(content);
    }
    if (baseFd >= 0) ::close(baseFd);
    pack::log("SUCCESS: Unpack %d files from package [%s]", written, pkg);
  }
  m->Release();
  return result;
}

int MergePkg(const char* dst, const char* src, const pack::PackProgress* progress) {
  setArgs(dst, src);
  // Both element lists are read at once, each on its own thread; waiting
  // for them in opening order keeps the log as if read one after the other.
  PackFileManager* source = PackFileManager::LoadPackFile(src, true);
  if (!source) return 0;
  // The refusal below releases the source, so its background list load is settled first.
  if (pack::sameFile(dst, src)) source->SettleLists();
  if (refuseSame(dst, {src})) {
    source->Release();
    return 0;
  }
  ManagerScope m;
  m.get().LoadListsInBackground(true);
  int rec = m.get().CreatePack(dst, 1, g_nVersion);
  // Switched off again at once, because the manager may belong to the caller and outlive this job.
  m.get().LoadListsInBackground(false);
  // Both lists are settled before the result of CreatePack is looked at, so the failure path too
  // has no load still running when it releases the source.
  source->SettleLists();
  m.get().SettleLists();
  if (rec < 0) {
    pack::log("ERROR: Open package [%s] failed", dst);
    source->Release();
    return 0;
  }
  g_nPackIndex = rec;
  // The target may already hold elements, so the number logged is a difference: 100 before and 130
  // after gives 30 added.
  int before = m.get().GetElemCountInPkg(rec);
  CopyContext c{source, &m.get(), rec, {}};
  int32_t scanned = 0;
  bool finished = source->ScanAllPack(copyElement, &c, &scanned, progress) != 0;
  int added = m.get().GetElemCountInPkg(rec) - before;
  // The source is no longer needed once the scan has ended and the count is taken, so it is
  // released ahead of both the commit and the abandon path.
  source->Release();
  g_nPackIndex = -1;
  if (!finished) {
    // Part of a merge is no merge.
    pack::log("ERROR: combin [%s] to [%s] has been interrupt", src, dst);
    return abandon(m.get(), rec, dst);
  }
  if (!m.get().ClosePack(rec)) return 0;
  pack::log("SUCCESS: %d elems from [%s] have been added to [%s]", added, src, dst);
  return 1;
}

int UpdatePkg(const char* out, const char* base, const char* update,
              const pack::PackProgress* progress) {
  setArgs(out, base, update);
  // Both element lists are read at once (see MergePkg).
  PackFileManager* sources = PackFileManager::LoadPackFiles(update, base, true);
  if (!sources) return 0;
  // Unlike in MergePkg, both lists belong to sources here, so one wait covers them before the
  // refusal or the scan.
  sources->SettleLists();
  if (refuseSame(out, {base, update})) {
    sources->Release();
    return 0;
  }
  ManagerScope m;
  int rec = m.get().CreatePack(out, 0, g_nVersion);
  if (rec < 0) {
    pack::log("ERROR: Create package [%s] failed", out);
    sources->Release();
    return 0;
  }
  g_nPackIndex = rec;
  // One manager holds both packs. copyElement reads through the pack index each element carries,
  // so the same context serves elements of either.
  CopyContext c{sources, &m.get(), rec, {}};
  int32_t scanned = 0;
  bool finished = sources->ScanAllPack(copyElement, &c, &scanned, progress) != 0;
  // Read while the target record is still open, since ClosePack or abandon ends it.
  int count = m.get().GetElemCountInPkg(rec);
  sources->Release();
  g_nPackIndex = -1;
  if (!finished) {
    pack::log("ERROR: Update has been interrupt");
    return abandon(m.get(), rec, out);
  }
  if (!m.get().ClosePack(rec)) return 0;
  pack::log("SUCCESS: Scaned %d files, Packed %d into package [%s]", scanned, count, out);
  return 1;
}

// Only the newer pack is scanned, so the output holds new and changed elements; one that exists
// only in the old pack leaves no trace in it.
int DiffPkg(const char* out, const char* old, const char* newer,
            const pack::PackProgress* progress) {
  setArgs(out, old, newer);
  PackFileManager* o = PackFileManager::LoadPackFile(old);
  if (!o) return 0;
  PackFileManager* n = PackFileManager::LoadPackFile(newer);
  if (!n) {
    o->Release();
    return 0;
  }
  if (refuseSame(out, {old, newer})) {
    o->Release();
    n->Release();
    return 0;
  }
  ManagerScope m;
  int rec = m.get().CreatePack(out, 0, g_nVersion);
  if (rec < 0) {
    pack::log("ERROR: Create package [%s] failed", out);
    o->Release();
    n->Release();
    return 0;
  }
  g_nPackIndex = rec;
  // Taken now because the empty case needs the path after DiscardPack has given up the record.
  std::string outPath = m.get().PackPath(rec);
  DiffContext c{o, n, &m.get(), rec, {}, {}};
  int32_t scanned = 0;
  bool finished = n->ScanAllPack(diffElement, &c, &scanned, progress) != 0;
  int count = m.get().GetElemCountInPkg(rec);
  o->Release();
  n->Release();
  g_nPackIndex = -1;
  if (!finished) {
    pack::log("ERROR: Diff has been interrupt");
    return abandon(m.get(), rec, out);
  }
  if (count == 0) {
    // Nothing differs: no pack (none could be read), and none left from before.
    m.get().DiscardPack(rec);
    pack::host().removeFile(outPath);
    pack::host().removeFile(pack::elementListPath(outPath));
  } else if (!m.get().ClosePack(rec)) {
    return 0;
  }
  pack::log("SUCCESS: Scaned %d files, Packed %d into package [%s]", scanned, count, out);
  return 1;
}

namespace pack {

// Goes on after most problems so that one run reports as many as it can; only a pack that cannot
// be opened ends it early. Index checks come first, then the content is read and held against the
// element list.
VerifyReport verifyPack(const std::string& path, const PackProgress* progress) {
  VerifyReport rep;
  auto problem = [&](std::string s) {
    // The cap bounds the report for a badly damaged pack. It cannot turn a bad result into a good
    // one, because ok depends only on whether the list is empty.
    if (rep.problems.size() < 50) rep.problems.push_back(std::move(s));
  };
  std::string why;
  if (!isRegularFile(path, &why)) {
    problem(std::string(openStatusText(OpenStatus::CannotOpen)) + " (" + why + ")");
    return rep;
  }
  PackReader r;
  OpenStatus st = r.open(path);
  if (st != OpenStatus::Ok) {
    problem(openStatusText(st));
    return rep;
  }
  rep.count = r.count();
  const auto& recs = r.records();
  char line[256];
  // Sixteen bytes a record; with at most 200000 records that is 3200000 bytes, which fits zlib's
  // length type.
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(recs.data()), static_cast<uInt>(recs.size() * 16)));
  if (crc != r.trailer().indexCrc) {
    std::snprintf(line, sizeof line, "index CRC %08x, trailer says %08x", crc,
                  r.trailer().indexCrc);
    problem(line);
  }
  // First byte after the element data. A 124-byte file with one record gives 124 - 24 - 16 = 84.
  uint64_t dataEnd = r.indexOffset();
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  spans.reserve(recs.size());
  for (size_t i = 0; i < recs.size(); ++i) {
    const auto& e = recs[i];
    // Lookup is a binary search, so ids must rise strictly; a record out of order could be missed,
    // and of two with the same id only one would be found.
    if (i > 0 && recs[i - 1].id >= e.id) {
      std::snprintf(line, sizeof line, "record %zu: id %08x out of order or repeated", i, e.id);
      problem(line);
    }
    if (storageMethod(e) != 0 || storedSize(e) != e.origSize) {
      std::snprintf(line, sizeof line, "record %zu (id %08x): storage method %u, sizes %u/%u", i,
                    e.id, storageMethod(e), storedSize(e), e.origSize);
      problem(line);
      continue;
    }
    // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and seem to
    // fit. An offset below 4 would reach into the version word.
    if (e.offset < kVersionSize || uint64_t{e.offset} + e.origSize > dataEnd) {
      std::snprintf(line, sizeof line, "record %zu (id %08x): bytes %u+%u outside the data area", i,
                    e.id, e.offset, e.origSize);
      problem(line);
      continue;
    }
    // Empty elements take up no bytes and cannot overlap, so they are left out of the spans.
    if (e.origSize) spans.push_back({e.offset, uint64_t{e.offset} + e.origSize});
    rep.contentBytes += e.origSize;
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) {
    // Once sorted by start, comparing neighbours is enough to tell whether there is an overlap at
    // all. Spans 4-20 and 20-30 only touch, while 4-20 and 12-30 overlap because 12 < 20. One
    // report is made for the whole pack.
    if (spans[i].first < spans[i - 1].second) {
      std::snprintf(line, sizeof line, "elements overlap at offset %llu",
                    static_cast<unsigned long long>(spans[i].first));
      problem(line);
      break;
    }
  }
  // Read every element; check against the element list where it has a CRC.
  // A list that does not match the index (a commit cut short between pack
  // and list, or another tool rewrote the pack) names the wrong elements:
  // it is a problem, and its rows are not held against the content.
  PackFileElement list;
  std::string listPath = elementListPath(path);
  bool haveList = false;
  struct stat listStat;
  // A pack without a list is no problem. lstat looks at the name itself, so a link that leads
  // nowhere still counts as a list and gets checked.
  if (::lstat(listPath.c_str(), &listStat) == 0) {
    std::string why;
    int loaded = list.Load(listPath.c_str(), &why);
    // The list is tied to this very index by two marks: its total must equal the record count and
    // its CRC the index CRC in the trailer.
    haveList = loaded && list.GetTotal() == static_cast<int32_t>(r.count()) &&
               list.GetCrc() == r.trailer().indexCrc;
    if (!why.empty())
      problem("element list " + listPath + " " + why);
    else if (!haveList)
      problem("element list " + listPath + " does not match the pack (it is stale)");
  }
  std::vector<unsigned char> content;
  for (size_t i = 0; i < recs.size(); ++i) {
    // Reported every 256 records: with 300 of them at 0 and 256, then once more after the loop as
    // 300 of 300.
    if (progress && (i & 255) == 0) (*progress)(i, recs.size());
    if (!r.readElement(i, content)) continue;  // reported above
    if (!haveList) continue;
    PACK_ELEMENT_INFO row;
    if (!list.GetElemInfo(recs[i].id, &row)) continue;
    uint32_t c = static_cast<uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
    // A row whose CRC is 0 has none to compare, but its size must still match the index.
    if ((row.crc != 0 && row.crc != c) || row.origSize != recs[i].origSize) {
      std::snprintf(line, sizeof line, "element %s (id %08x): content differs from its list row",
                    row.fileName, recs[i].id);
      problem(line);
    }
  }
  if (progress) (*progress)(recs.size(), recs.size());
  rep.ok = rep.problems.empty();
  return rep;
}

}  // namespace pack
