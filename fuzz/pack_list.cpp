// Fuzz target: the pack list file. The input is the list; it names packs in
// a fixed folder (two small packs written at start-up), so lines that parse
// open real packs. Loading, looking elements up, reading them and clearing
// the list must never crash, whatever the lines hold (long lines, NULs, no
// line ends, more than 8 packs, "AssetsMini" names).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/core/Log.h"
#include "src/pack/IFile.h"
#include "src/pack/PackFileManager.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/SafeWrite.h"

namespace {

// Fixed, so that the seed lists can name its packs.
const char kDir[] = "/tmp/rpgcore_fuzz_pack_list";

void writePack(const std::string& path, const char* name, const std::string& content) {
  PackFileManager m;
  int rec = m.CreatePack(path.c_str(), 0, 0);
  if (rec < 0) return;
  ELEM_FILE_INFO info{};
  info.nPackIndex = rec;
  info.id = PF_GetFileNameHash(name);
  info.origSize = info.storedSize = static_cast<uint32_t>(content.size());
  std::snprintf(info.fileName, sizeof info.fileName, "\\%s", name);
  m.AddElemToPkg(info, content.data());
  m.ClosePack(rec);
}

bool setUp() {
  engine::setLogSink([](engine::LogLevel, const std::string&) {});
  pack::writeOptions().durable = false;
  ::mkdir(kDir, 0700);
  const std::string dir = kDir;
  writePack(dir + "/a.pkg", "ui/a.png", "first pack");
  writePack(dir + "/AssetsMini.pkg", "ui/a.png", "mini pack, later line wins");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  (void)ready;
  const std::string list = std::string(kDir) + "/list.txt";
  FILE* f = std::fopen(list.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (PF_LoadPkgFiles(list.c_str())) {
    for (const char* name : {"ui/a.png", "UI\\A.PNG", "missing"}) {
      PF_IsFileExistInPack(name);
      if (IFile* file = pfopen(name, "rb")) {
        unsigned char buffer[16];
        pfread(buffer, 1, sizeof buffer, file);
        volatile unsigned char sink = file->GetBuffer() && file->GetSize() ? buffer[0] : 0;
        (void)sink;
        pfclose(file);
      }
    }
  }
  PF_ClearPkgFiles();
  return 0;
}
