// Crash-safe file replacement: write a temporary file in the target's folder,
// flush it to disk, rename it over the target, flush the folder. A crash at
// any point leaves either the old file or the new one, never a mix.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pack {

struct WriteOptions {
  // fsync the file and its folder before and after the rename. Turning it
  // off keeps the rename's atomicity against process kills but not against
  // power loss; benchmarks use it to show what durability costs.
  bool durable = true;
};
WriteOptions& writeOptions();

// Creates "<finalPath>.tmpXXXXXX"; returns its fd (-1 on failure, after
// trying to create the missing folder once). A file that will replace an
// existing one takes that file's mode; a new one gets what the umask leaves
// of 0666, as any file the user creates.
int createTempBeside(const std::string& finalPath, std::string& tempPath);
// Copies size bytes from the start of one file to the start of another.
bool copyFileContents(int fromFd, int toFd, uint64_t size);
// Copies size bytes at offset of one file to the same offset of another.
bool copyFileRange(int fromFd, int toFd, uint64_t offset, uint64_t size);
// Flushes and closes fd, renames tempPath over finalPath and flushes the folder.
// On failure the temp file is removed and the target is unchanged.
bool commitTemp(int fd, const std::string& tempPath, const std::string& finalPath);
// commitTemp's two halves, for files committed as a pair: flushTemp flushes
// and closes fd (false when the data may not be on disk), renameTemp puts
// the temp file in place and flushes the folder. Neither removes the temp
// file on failure.
bool flushTemp(int fd);
bool renameTemp(const std::string& tempPath, const std::string& finalPath);
// Removes temp files of finalPath that a killed writer left behind.
void removeStaleTemps(const std::string& finalPath);
// Closes fd and removes the temp file.
void discardTemp(int fd, const std::string& tempPath);
// Replaces a file with new content through a temp file.
bool writeFileAtomically(const std::string& path, const void* data, size_t size);

bool pwriteAll(int fd, const void* data, size_t size, uint64_t offset);
bool preadAll(int fd, void* data, size_t size, uint64_t offset);

// True when both paths name the same existing file (device and inode).
bool sameFile(const std::string& a, const std::string& b);
// The path with symbolic links resolved when it exists, otherwise as given.
std::string resolvedPath(const std::string& path);
// The folder part of a path ("." without one, "/" for the root).
std::string folderOf(const std::string& path);

}  // namespace pack
