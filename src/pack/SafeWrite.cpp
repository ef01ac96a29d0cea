// Temp file, flush, rename.
#include "src/pack/SafeWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <vector>

#include "src/pack/PackHost.h"

namespace pack {
namespace {

// Six characters of the form mkstemp uses, from the kernel's random source
// (a clock and counter mix when it has none to give).
std::string tempSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char r[6];
  // With GRND_NONBLOCK the call fails instead of waiting for the random pool, and a short result
  // counts as failure too, so the six bytes come wholly from one source.
  if (::getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    // The counter makes the mix differ between calls that one process makes within the same
    // second.
    static std::atomic<uint64_t> counter{0};
    uint64_t v = static_cast<uint64_t>(::time(nullptr)) * 2654435761u ^
                 static_cast<uint64_t>(::getpid()) << 20 ^ counter.fetch_add(1) * 40503u;
    // Each step drops five more bits of v and keeps the low byte of what remains, so neighbouring
    // characters share some bits.
    for (auto& b : r) b = static_cast<unsigned char>(v >>= 5);
  }
  std::string s(6, 'A');
  for (int i = 0; i < 6; ++i) s[static_cast<size_t>(i)] = kChars[r[i] % 62];
  return s;
}

// Best effort: it runs after the rename has taken effect, so a failure here is not reported to the
// caller.
void syncFolder(const std::string& path) {
  int d = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);
  ::close(d);
}

}  // namespace

std::string folderOf(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// One set of options for the whole process; a change through the reference applies to later
// flushes and renames.
WriteOptions& writeOptions() {
  static WriteOptions options;
  return options;
}

int createTempBeside(const std::string& finalPath, std::string& tempPath) {
  bool madeFolder = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Created with 0666 so that the kernel applies the umask (and a default
    // ACL of the folder), as for any other file the user makes.
    std::string name = finalPath + ".tmp" + tempSuffix();
    // O_EXCL makes the open fail with EEXIST when the name is taken, so an existing file or link
    // is never opened or truncated.
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      struct stat st;
      // The mode has to be set with fchmod because the umask would cut bits from a mode passed to
      // open.
      if (::stat(finalPath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);  // a replacement keeps the mode it replaces
      tempPath = name;
      return fd;
    }
    // A taken name only costs an attempt. A missing folder is created once; a second ENOENT, or
    // any other error, ends the loop.
    if (errno == EEXIST) continue;
    if (errno != ENOENT || madeFolder) break;
    madeFolder = true;
    host().createDirectory(folderOf(finalPath));
  }
  tempPath.clear();
  return -1;
}

// Writes may be cut short, so the loop goes on from the first unwritten byte: if 4 of 10 bytes go
// out, 6 remain at offset + 4. A size of 0 succeeds without a call.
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

// Reaching the end of the file before size bytes counts as failure, and data may then be partly
// filled.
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

// copy_file_range advances both in and out by what it copied, so in marks how far the copy has
// come when the loop stops.
bool copyFileRange(int fromFd, int toFd, uint64_t offset, uint64_t size) {
  loff_t in = static_cast<loff_t>(offset), out = static_cast<loff_t>(offset);
  const uint64_t end = offset + size;
  // The kernel copies (or clones, where the file system can) without a
  // round trip through user memory.
  while (static_cast<uint64_t>(in) < end) {
    ssize_t n = ::copy_file_range(fromFd, &in, toFd, &out, end - static_cast<uint64_t>(in), 0);
    if (n < 0 && errno == EINTR) continue;
    // An error or a zero result is not final: the buffered loop below takes over from this offset
    // and decides the outcome.
    if (n <= 0) break;
  }
  if (static_cast<uint64_t>(in) == end) return true;
  std::vector<unsigned char> buf(1 << 20);
  uint64_t at = static_cast<uint64_t>(in);
  while (at < end) {
    // With 2.5 MiB left the chunks are 1 MiB, 1 MiB and 0.5 MiB; the last is shortened because
    // preadAll fails at the end of the file.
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

// The descriptor is closed even when fsync fails, so the caller must not use fd afterwards. An
// error from close also counts, since some file systems report a failed write only there.
bool flushTemp(int fd) {
  bool ok = fd >= 0;
  if (ok && writeOptions().durable) ok = ::fsync(fd) == 0;
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  return ok;
}

// The folder is flushed after the rename because the new name is an entry in the folder, not part
// of the file's own data.
bool renameTemp(const std::string& tempPath, const std::string& finalPath) {
  if (::rename(tempPath.c_str(), finalPath.c_str()) != 0) return false;
  if (writeOptions().durable) syncFolder(finalPath);
  return true;
}

bool commitTemp(int fd, const std::string& tempPath, const std::string& finalPath) {
  // The rename is skipped when the flush fails, so incomplete data never replaces the target.
  if (flushTemp(fd) && renameTemp(tempPath, finalPath)) return true;
  ::unlink(tempPath.c_str());
  return false;
}

// Has to run before createTempBeside for the same target: a temp file still being written matches
// the pattern as well and would be unlinked.
void removeStaleTemps(const std::string& finalPath) {
  size_t cut = finalPath.find_last_of('/');
  std::string folder = folderOf(finalPath);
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

// Accepts the -1 and empty path that createTempBeside leaves on failure.
void discardTemp(int fd, const std::string& tempPath) {
  if (fd >= 0) ::close(fd);
  if (!tempPath.empty()) ::unlink(tempPath.c_str());
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size) {
  removeStaleTemps(path);
  std::string temp;
  int fd = createTempBeside(path, temp);
  if (fd < 0) return false;
  if (!pwriteAll(fd, data, size, 0)) {
    discardTemp(fd, temp);
    return false;
  }
  return commitTemp(fd, temp, path);
}

// stat follows symbolic links, so a link and its target compare equal. If either path is missing
// the answer is false.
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
