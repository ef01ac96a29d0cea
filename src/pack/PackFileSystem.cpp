// PF_ functions and the pf layer over the engine pack list.
#include "src/pack/PackFileSystem.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "src/pack/PackFileSource.h"
#include "src/pack/PackHost.h"

namespace {

// Turns a game path into an open file handle by hashing it to an id and trying packs, disk files
// and downloaded "mini/<id>" files, in an order set by the work path and the mini flag. Loading a
// pack or a list first installs the engine hooks that the lookups call. The flag and the pack list
// are process-wide. The stream-shaped functions at the end forward to the handle and return 0 for
// a null one.
std::atomic<bool> g_miniMode{false};

// On success the caller owns the handle and ends it with Release; after a failed open it is
// released here.
SingleFile* openDisk(const std::string& path, const char* mode) {
  auto* f = new SingleFile;
  if (f->Open(path.c_str(), mode)) return f;
  f->Release();
  return nullptr;
}

// The id is written in decimal and the prefix must bring its own separator: "/work/" and 255 give
// "/work/mini/255".
std::string miniName(const std::string& prefix, uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "mini/%u", id);
  return prefix + name;
}

}  // namespace

XPackList& EnginePackList() {
  // Never destroyed: loader threads may read while the process exits.
  static XPackList* list = new XPackList;
  return *list;
}

bool PF_IsMiniMode() { return g_miniMode.load(); }

void pack::testing::resetMiniMode() { g_miniMode = false; }

int PF_LoadPkgFiles(const char* path) {
  if (!path || !*path) return 0;
  pack::InstallEngineFileSystem();
  bool mini = false;
  int r = EnginePackList().Open(path, &mini);
  // Only raised here: a later list without a mini pack leaves the flag set.
  if (mini) g_miniMode = true;
  return r;
}

int PF_LoadPkgFile(int slot, const char* path) {
  if (slot < 0 || slot >= XPackList::kSlots) return 0;
  pack::InstallEngineFileSystem();
  return EnginePackList().OpenIndex(slot, path);
}

void PF_ClearPkgFiles() {
  EnginePackList().Close();
  XPackFile::Terminate();
}

void PF_ClearPkgFile(int from) { EnginePackList().CloseIndexs(from); }

IFile* PF_OpenFile(const char* path, const char* mode) {
  if (!path || !*path) return nullptr;
  if (!mode) mode = "rb";
  // Kept per thread: asking for the work path on every open allocates nothing.
  thread_local std::string work;
  pack::host().appWorkPath(work);
  const uint32_t h = PF_GetFileNameHash(path);
  // Read once, so one open keeps to a single lookup order even if a load raises the flag
  // meanwhile.
  const bool mini = g_miniMode.load();
  if (!work.empty() && std::strncmp(path, work.c_str(), work.size()) == 0) {
    if (IFile* f = openDisk(path, mode)) return f;
    // The id covers only the part below the work path: with "/work/" as work path, "/work/a/b.png"
    // is looked up by the hash of "a/b.png". Packs are not tried in this branch.
    if (mini) return openDisk(miniName(work, PF_GetFileNameHash(path + work.size())), mode);
    return nullptr;
  }
  // Every way out from here must return this handle or release it.
  auto* packFile = new PackFile;
  if (!work.empty() && !mini) {
    // Nothing comes between the two pack steps: one look at every slot.
    if (packFile->OpenAny(h)) return packFile;
    packFile->Release();
    return nullptr;
  }
  // One pack handle serves both pack steps (a failed open leaves it empty).
  IFile* found = nullptr;
  if (packFile->OpenB(h)) {
    found = packFile;
  } else if (work.empty()) {
    if (!(found = openDisk(path, mode)) && mini) found = openDisk(miniName("", h), mode);
  } else if (mini) {
    found = openDisk(miniName(work, h), mode);
  }
  // Slot 0 comes last, so a disk or mini file found above takes precedence over it.
  if (!found && packFile->OpenA(h)) found = packFile;
  if (found != packFile) packFile->Release();
  return found;
}

int PF_IsFileExistInPack(const char* path) {
  if (!path || !*path) return 0;
  XPackElemFileRef ref;
  return EnginePackList().FindElemFile(path, ref) ? 1 : 0;
}

int PF_IsFileExist(const char* path, int diskOnly) {
  if (!path || !*path) return 0;
  // The disk is tried first, with the path exactly as given.
  if (FILE* f = std::fopen(path, "rb")) {
    std::fclose(f);
    return 1;
  }
  return diskOnly ? 0 : PF_IsFileExistInPack(path);
}

SingleFile* PF_OpenSingleFile(const char* path, const char* mode) {
  if (!path || !*path || !mode) return nullptr;
  return openDisk(path, mode);
}

SingleFile* PF_CreateFile(const char* path) {
  if (!path || !*path) return nullptr;
  auto* f = new SingleFile;
  if (f->Create(path)) return f;
  f->Release();
  return nullptr;
}

void PF_GetFullPath(char* out, const char* path) {
  if (!out) return;
  out[0] = 0;
  if (!path) return;
  std::string full = PF_PathIsRelative(path) ? pack::host().fullPath(path) : std::string(path);
  std::snprintf(out, 260, "%s", full.c_str());
}

int PF_PathIsRelative(const char* path) { return !path || path[0] != '/'; }

IFile* pfopen(const char* path, const char* mode) { return PF_OpenFile(path, mode); }

int pfclose(IFile* file) {
  if (!file) return 0;
  file->Release();
  return 0;
}

namespace {
// Saturates instead of wrapping: 65536 items of 65536 bytes make 2^32, which 32 bits would turn
// into 0; it is passed on as 0xFFFFFFFF.
uint32_t byteCount(uint32_t size, uint32_t count) {
  uint64_t n = uint64_t{size} * count;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}
}  // namespace

uint32_t pfread(void* buffer, uint32_t size, uint32_t count, IFile* file) {
  return file ? file->Read(buffer, byteCount(size, count)) : 0;
}

uint32_t pfwrite(const void* buffer, uint32_t size, uint32_t count, IFile* file) {
  return file ? file->Write(buffer, byteCount(size, count)) : 0;
}

int32_t pfseek(IFile* file, int32_t offset, int whence) {
  return file ? file->Seek(offset, whence) : 0;
}

int32_t pftell(IFile* file) { return file ? file->Tell() : 0; }

uint32_t pfsize(IFile* file) { return file ? file->GetSize() : 0; }

int pfexists(const char* path) { return PF_IsFileExistInPack(path); }
