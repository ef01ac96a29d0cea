// Fuzz target: the script pack reader on arbitrary files. Opening, looking
// up, reading and seeking elements of a malformed or truncated pack must end
// in a failure result, never a crash or a read past the data. The same bytes
// also go through the in-pack path rule as a search path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "src/script/ScriptPack.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    std::string d = "/tmp/rpgcore_fuzz_script_pack_" + std::to_string(getpid());
    std::remove((d + "/Script.pkg").c_str());
    mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = Dir();
  FILE* f = std::fopen((dir + "/Script.pkg").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (ScriptPack::PF_LoadScriptFiles(dir.c_str())) {
    for (const char* name : {"main.o", "init.o", "a/__init__.o", "lib/os.o", "x"}) {
      ScriptPack::pfexists(name);
      ScriptPack::ScriptPackFile* file = ScriptPack::pfopen(name, "rb");
      if (!file) continue;
      unsigned char buffer[64];
      file->Read(buffer, sizeof buffer);
      file->Seek(-1, SEEK_END);
      file->Read(buffer, 1);
      volatile unsigned char sink = file->GetBuffer() && file->GetSize() ? file->GetBuffer()[0] : 0;
      (void)sink;
      ScriptPack::pfclose(file);
    }
    ScriptPack::PF_ClearScriptFiles();
  }
  std::string path(reinterpret_cast<const char*>(data), size);
  volatile size_t sink = ScriptPack::InPackPath(path.c_str(), size).size() +
                         ScriptPack::PF_GetFileNameHash(path.c_str());
  (void)sink;
  return 0;
}
