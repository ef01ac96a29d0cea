// Pack maintenance operations built on the pack manager. Each returns 1 for
// success and 0 for failure and reports details to the engine's log.
// Only one operation runs at a time (they share g_PackFileManager); they do
// not touch the engine pack list.
//
// Targets are written through a temporary file and renamed into place when
// complete (see PackFileManager.h). An operation that cannot finish (a
// source record a reader would refuse, a failed read or write) is not
// committed: it returns 0 and the target keeps its old content. An output
// that is also one of the inputs is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/pack/PackFileManager.h"

// Creates g_PackFileManager; 1.
int PackInitialize();
// Closes the record in g_nPackIndex, releases the manager.
void PackUnitialize();

// Creates pkg from the files below root/folder (every file whose name holds a '.').
int PackFolder(const char* pkg, const char* root, const char* folder);
// Writes element name of pkg to the file out; an empty name extracts every
// named element below dir.
int ExtractPkg(const char* pkg, const char* dir, const char* name, const char* out);
// Adds or replaces every element of src in dst.
int MergePkg(const char* dst, const char* src, const pack::PackProgress* progress = nullptr);
// out holds the elements of newer that differ from old.
int DiffPkg(const char* out, const char* old, const char* newer,
            const pack::PackProgress* progress = nullptr);
// out holds every element of update and every element of base that update lacks.
int UpdatePkg(const char* out, const char* base, const char* update,
              const pack::PackProgress* progress = nullptr);

namespace pack {

// Full check of a pack: open checks, index CRC, sorted unique ids, every
// element inside the data area, readable and not overlapping another, and
// the element list (when present): it must match the index and the content.
struct VerifyReport {
  bool ok = false;
  uint32_t count = 0;
  uint64_t contentBytes = 0;
  std::vector<std::string> problems;  // empty when ok
};
VerifyReport verifyPack(const std::string& path, const PackProgress* progress = nullptr);

}  // namespace pack
