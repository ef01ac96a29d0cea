// Default pack hooks: POSIX paths, stderr log.
#include "src/pack/PackHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace pack {
namespace {

std::string defaultWorkPath() { return std::string(); }

std::string defaultFullPath(const std::string& relative) {
  return ::access(relative.c_str(), F_OK) == 0 ? relative : std::string();
}

bool defaultCreateDirectory(const std::string& dir) {
  if (dir.empty()) return true;
  std::string partial;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
      if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < dir.size()) partial += dir[i] == '\\' ? '/' : dir[i];
  }
  struct stat st;
  return ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool defaultRemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void defaultLog(const char* line) {
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::fprintf(stderr, "%s\n", line);
}

PackHost& hooks() {
  static PackHost h{defaultWorkPath, defaultFullPath, defaultCreateDirectory, defaultRemoveFile,
                    defaultLog};
  return h;
}

}  // namespace

void setHost(const PackHost& host) {
  PackHost& h = hooks();
  h.appWorkPath = host.appWorkPath ? host.appWorkPath : defaultWorkPath;
  h.fullPath = host.fullPath ? host.fullPath : defaultFullPath;
  h.createDirectory = host.createDirectory ? host.createDirectory : defaultCreateDirectory;
  h.removeFile = host.removeFile ? host.removeFile : defaultRemoveFile;
  h.log = host.log ? host.log : defaultLog;
}

const PackHost& host() { return hooks(); }

void log(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  hooks().log(line);
}

}  // namespace pack
