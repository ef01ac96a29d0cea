// Reading files that come from outside: packs, element lists, pack lists,
// GIFs, keys, dictionaries, settings. Only regular files are opened, and
// without blocking, so a FIFO, a device such as /dev/zero or a directory
// named by mistake fails at once with a reason instead of hanging, reading
// without end or throwing; whole-file reads stop at a limit that fits the
// kind of file.
#pragma once

#include <cstdint>
#include <string>

namespace pack {

// Opens path read-only when it names a regular file (links followed);
// returns the fd, or -1 with the reason in why ("is a directory", "is not a
// regular file", or the system's error text).
int openRegularFile(const std::string& path, std::string* why = nullptr);
// True when path names a regular file; the reason in why otherwise.
bool isRegularFile(const std::string& path, std::string* why = nullptr);
// Reads a whole regular file of at most limit bytes; false with the reason
// ("is larger than N bytes" among them) otherwise.
bool readRegularFile(const std::string& path, uint64_t limit, std::string& out,
                     std::string* why = nullptr);

}  // namespace pack
