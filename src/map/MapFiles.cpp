// Map file access. Reads from disk through stdio for now; the map never opens
// files anywhere else.
#include "src/map/MapFiles.h"

#include <sys/stat.h>

#include <cstdio>

namespace rpgcore {

bool mapFileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readMapFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "missing";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxMapFileBytes) {
    error = "too large";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open";
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
  // A file that grew meanwhile must not slip past the size limit.
  bool more = std::fgetc(f) != EOF;
  bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad || got != out.size() || more) {
    out.clear();
    error = bad ? "read error" : "changed while read";
    return false;
  }
  return true;
}

}  // namespace rpgcore
