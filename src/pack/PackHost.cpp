// Default pack hooks: POSIX paths.
#include "src/pack/PackHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pack {
namespace {

// Plain POSIX hooks that PackHost::defaults() gathers into one table; names are looked up as they
// stand, relative to the current directory.
void defaultWorkPath(std::string& out) { out.clear(); }

std::string defaultFullPath(const std::string& relative) {
  return ::access(relative.c_str(), F_OK) == 0 ? relative : std::string();
}

bool defaultCreateDirectory(const std::string& dir) {
  if (dir.empty()) return true;
  std::string partial;
  for (size_t i = 0; i <= dir.size(); ++i) {
    // For "a\b" this makes "a", then "a/b"; a leading slash leaves partial empty and is skipped.
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
      if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < dir.size()) partial += dir[i] == '\\' ? '/' : dir[i];
  }
  struct stat st;
  // EEXIST also comes from a plain file, so the last path must prove to be a folder.
  return ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool defaultRemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

PackHost PackHost::defaults() {
  return PackHost{defaultWorkPath, defaultFullPath, defaultCreateDirectory, defaultRemoveFile};
}

}  // namespace pack
