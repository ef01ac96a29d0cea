// The engine's file API over the packs: the process-wide engine pack list,
// the `PF_` functions and the stream-shaped `pf` layer.
//
// Lookup order of PF_OpenFile (P = app work path, h = the path's id):
//   P empty:          packs in slots count-1..1, disk file (then "mini/<h>"
//                     when the mini flag is set), pack in slot 0
//   path starts at P: disk file, then P + "mini/<id of the rest>" (mini flag)
//   otherwise:        packs in slots count-1..1, P + "mini/<h>" (mini flag),
//                     pack in slot 0
// Loading and clearing packs are main-thread operations; lookups and reads
// may come from any thread (see XPackFile.h for the read lock).
#pragma once

#include <cstdint>
#include <string>

#include "src/pack/IFile.h"
#include "src/pack/PackFile.h"
#include "src/pack/SingleFile.h"
#include "src/pack/XPackFile.h"

// The engine pack list (lives for the whole process).
XPackList& EnginePackList();
// Set when a list load named an "AssetsMini" pack; never cleared.
bool PF_IsMiniMode();
namespace pack::testing {
// Clears the mini flag (tests only: the system never clears it).
void resetMiniMode();
}  // namespace pack::testing

// Loads the engine pack list from a list file; 1 when at least one pack opened.
int PF_LoadPkgFiles(const char* path);
// Opens one pack into slot 0-7; 1 on success. The count is not changed.
int PF_LoadPkgFile(int slot, const char* path);
// Closes every pack, sets count 0 and empties the element cache.
void PF_ClearPkgFiles();
// Closes slots count-1 down to from (only when 0 <= from < count).
void PF_ClearPkgFile(int from);
// Opens a game file by the lookup order above; null when nothing is found.
IFile* PF_OpenFile(const char* path, const char* mode);
// 1 when a pack of the engine list holds the path's id.
int PF_IsFileExistInPack(const char* path);
// 1 when the path opens for reading on disk, otherwise (unless diskOnly) the pack lookup.
int PF_IsFileExist(const char* path, int diskOnly = 0);
SingleFile* PF_OpenSingleFile(const char* path, const char* mode);
// Disk file created for writing and reading (makes the missing directory).
SingleFile* PF_CreateFile(const char* path);
// Relative paths go through the engine's full-path lookup ("" when not
// found), others are copied. out holds at least 260 bytes.
void PF_GetFullPath(char* out, const char* path);
int PF_PathIsRelative(const char* path);

// Stream-shaped layer; a null handle makes each do nothing and return 0.
IFile* pfopen(const char* path, const char* mode);
int pfclose(IFile* file);
uint32_t pfread(void* buffer, uint32_t size, uint32_t count, IFile* file);  // bytes, not items
uint32_t pfwrite(const void* buffer, uint32_t size, uint32_t count, IFile* file);
int32_t pfseek(IFile* file, int32_t offset, int whence);
int32_t pftell(IFile* file);
uint32_t pfsize(IFile* file);
int pfexists(const char* path);
