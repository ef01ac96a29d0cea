// Regular-file checks and bounded whole-file reads.
#include "src/pack/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace pack {
namespace {

// Callers may pass a null why when they don't want the reason; the text is then dropped.
void setWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

const char* kindOf(mode_t mode) {
  return S_ISDIR(mode) ? "is a directory" : "is not a regular file";
}

}  // namespace

int openRegularFile(const std::string& path, std::string* why) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    setWhy(why, std::strerror(errno));
    return -1;
  }
  struct stat st;
  const char* refused = nullptr;
  // The type is checked on the open descriptor, not the path, so the answer holds for the very
  // file that will be read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0)
    refused = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    refused = kindOf(st.st_mode);
  if (refused) {
    // Copied before close, which may change the text strerror returned.
    setWhy(why, refused);
    ::close(fd);
    return -1;
  }
  // Only the open needed O_NONBLOCK; clearing it hands callers an ordinary blocking descriptor.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool isRegularFile(const std::string& path, std::string* why) {
  struct stat st;
  // stat follows links and opens nothing, so a FIFO cannot block here and read permission on the
  // file isn't needed.
  if (::stat(path.c_str(), &st) != 0) {
    setWhy(why, std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    setWhy(why, kindOf(st.st_mode));
    return false;
  }
  return true;
}

bool readRegularFile(const std::string& path, uint64_t limit, std::string& out, std::string* why) {
  out.clear();
  int fd = openRegularFile(path, why);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  uint64_t size = ok ? static_cast<uint64_t>(st.st_size) : 0;
  if (ok && size > limit) {
    setWhy(why, "is larger than " + std::to_string(limit) + " bytes");
    ok = false;
  }
  if (ok) {
    try {
      // One byte more than the limit allows tells a file that grew past it.
      out.resize(static_cast<size_t>(size < limit ? size + 1 : limit + 1));
    } catch (const std::bad_alloc&) {
      setWhy(why, "is too large to read into memory");
      ok = false;
    }
  }
  // With limit 100, a 40-byte file gets a 41-byte buffer: the loop reads 40, then a read returning
  // 0 ends it. A short read just continues at have.
  size_t have = 0;
  while (ok && have < out.size()) {
    ssize_t n = ::read(fd, &out[have], out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      setWhy(why, std::strerror(errno));
      ok = false;
    }
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (ok && have > limit) {
    setWhy(why, "is larger than " + std::to_string(limit) + " bytes");
    ok = false;
  }
  // Cuts the spare byte, or everything after a failure, so callers never see partial content.
  out.resize(ok ? have : 0);
  return ok;
}

}  // namespace pack
