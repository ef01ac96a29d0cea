// Temp file, flush, rename.
#include "src/pack/SafeWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "src/pack/PackHost.h"

namespace pack {
namespace {

std::string folderOf(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

void syncFolder(const std::string& path) {
  int d = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);
  ::close(d);
}

}  // namespace

WriteOptions& writeOptions() {
  static WriteOptions options;
  return options;
}

int createTempBeside(const std::string& finalPath, std::string& tempPath, mode_t mode) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string tmpl = finalPath + ".tmpXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) {
      ::fchmod(fd, mode);
      tempPath = buf.data();
      return fd;
    }
    if (errno != ENOENT || attempt > 0) break;
    host().createDirectory(folderOf(finalPath));
  }
  tempPath.clear();
  return -1;
}

bool pwriteAll(int fd, const void* data, size_t size, uint64_t offset) {
  auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool preadAll(int fd, void* data, size_t size, uint64_t offset) {
  auto* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool copyFileRange(int fromFd, int toFd, uint64_t offset, uint64_t size) {
  loff_t in = static_cast<loff_t>(offset), out = static_cast<loff_t>(offset);
  const uint64_t end = offset + size;
  // The kernel copies (or clones, where the file system can) without a
  // round trip through user memory.
  while (static_cast<uint64_t>(in) < end) {
    ssize_t n = ::copy_file_range(fromFd, &in, toFd, &out, end - static_cast<uint64_t>(in), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  if (static_cast<uint64_t>(in) == end) return true;
  std::vector<unsigned char> buf(1 << 20);
  uint64_t at = static_cast<uint64_t>(in);
  while (at < end) {
    size_t chunk = end - at < buf.size() ? static_cast<size_t>(end - at) : buf.size();
    if (!preadAll(fromFd, buf.data(), chunk, at) || !pwriteAll(toFd, buf.data(), chunk, at))
      return false;
    at += chunk;
  }
  return true;
}

bool copyFileContents(int fromFd, int toFd, uint64_t size) {
  return copyFileRange(fromFd, toFd, 0, size);
}

bool commitTemp(int fd, const std::string& tempPath, const std::string& finalPath) {
  bool ok = fd >= 0;
  if (ok && writeOptions().durable) ok = ::fsync(fd) == 0;
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tempPath.c_str(), finalPath.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath.c_str());
    return false;
  }
  if (writeOptions().durable) syncFolder(finalPath);
  return true;
}

void removeStaleTemps(const std::string& finalPath) {
  size_t cut = finalPath.find_last_of('/');
  std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : finalPath.substr(0, cut);
  std::string prefix = (cut == std::string::npos ? finalPath : finalPath.substr(cut + 1)) + ".tmp";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Exactly the mkstemp form "<name>.tmpXXXXXX".
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(d);
}

void discardTemp(int fd, const std::string& tempPath) {
  if (fd >= 0) ::close(fd);
  if (!tempPath.empty()) ::unlink(tempPath.c_str());
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size) {
  removeStaleTemps(path);
  std::string temp;
  int fd = createTempBeside(path, temp, 0644);
  if (fd < 0) return false;
  if (!pwriteAll(fd, data, size, 0)) {
    discardTemp(fd, temp);
    return false;
  }
  return commitTemp(fd, temp, path);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

}  // namespace pack
