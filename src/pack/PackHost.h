// What the pack code needs from its surroundings: the app work path, the
// engine's full-path lookup, directory creation, file removal and the log.
//
// The defaults work without an engine (plain POSIX, log to stderr); the
// engine adapter (PackFileSource.cpp) replaces them with the file utilities'
// own operations when the pack system starts. Set once at start-up, before
// other threads read packs.
#pragma once

#include <string>

namespace pack {

struct PackHost {
  // The app work path P, ending in '/', or "" when none is set.
  std::string (*appWorkPath)() = nullptr;
  // Full path of a relative name, or "" when it is not found.
  std::string (*fullPath)(const std::string& relative) = nullptr;
  // Creates a directory and its parents; true when it exists afterwards.
  bool (*createDirectory)(const std::string& dir) = nullptr;
  // Removes a file; true when it is gone.
  bool (*removeFile)(const std::string& path) = nullptr;
  // Writes one line (no trailing newline) to the engine's log.
  void (*log)(const char* line) = nullptr;
};

// Replaces the hooks; null members fall back to the engine's hooks (when
// installed), then to the POSIX defaults. Tests and tools use this.
void setHost(const PackHost& host);
// The engine's hooks, installed by the engine adapter (PackFileSource.h);
// hooks given with setHost take precedence over them.
void setEngineHost(const PackHost& host);
// The hooks in force (never null members).
const PackHost& host();

// printf-style line to the engine's log through the host hook.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pack
