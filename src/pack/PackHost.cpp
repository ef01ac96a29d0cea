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

PackHost builtin() {
  return PackHost{defaultWorkPath, defaultFullPath, defaultCreateDirectory, defaultRemoveFile,
                  defaultLog};
}

// The three layers and their merge (set rarely, read on every file open).
struct Layers {
  PackHost custom, engine, merged = builtin();
};

Layers& layers() {
  static Layers l;
  return l;
}

template <class F>
F pick(F custom, F engine, F fallback) {
  return custom ? custom : engine ? engine : fallback;
}

void remerge() {
  Layers& l = layers();
  PackHost b = builtin();
  l.merged.appWorkPath = pick(l.custom.appWorkPath, l.engine.appWorkPath, b.appWorkPath);
  l.merged.fullPath = pick(l.custom.fullPath, l.engine.fullPath, b.fullPath);
  l.merged.createDirectory =
      pick(l.custom.createDirectory, l.engine.createDirectory, b.createDirectory);
  l.merged.removeFile = pick(l.custom.removeFile, l.engine.removeFile, b.removeFile);
  l.merged.log = pick(l.custom.log, l.engine.log, b.log);
}

}  // namespace

void setHost(const PackHost& host) {
  layers().custom = host;
  remerge();
}

void setEngineHost(const PackHost& host) {
  layers().engine = host;
  remerge();
}

const PackHost& host() { return layers().merged; }

void log(const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  host().log(line);
}

}  // namespace pack
