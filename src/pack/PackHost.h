// What the pack code needs from its surroundings: the app work path, the
// engine's full-path lookup, directory creation and file removal. A seam
// (engine/core/Seam.h): the defaults work without an engine (plain POSIX);
// the engine adapter (PackFileSource.cpp) installs the file utilities' own
// operations when the pack system starts; tests and tools set their own.
// Set once at start-up, before other threads read packs.
//
// Log lines go to the engine's base log (engine/core/Log.h), whose sink the
// application routes to the program's log.
#pragma once

#include <string>
#include <tuple>

#include "engine/core/Log.h"
#include "engine/core/Seam.h"

namespace pack {

struct PackHost {
  // Writes the app work path P, ending in '/', or "" when none is set, into
  // out: a caller that keeps out from call to call allocates nothing (every
  // file open asks).
  void (*appWorkPath)(std::string& out) = nullptr;
  // Full path of a relative name, or "" when it is not found.
  std::string (*fullPath)(const std::string& relative) = nullptr;
  // Creates a directory and its parents; true when it exists afterwards.
  bool (*createDirectory)(const std::string& dir) = nullptr;
  // Removes a file; true when it is gone.
  bool (*removeFile)(const std::string& path) = nullptr;

  // No work path, names as they stand, POSIX directories and removal.
  static PackHost defaults();
  static constexpr auto kMembers =
      std::make_tuple(&PackHost::appWorkPath, &PackHost::fullPath, &PackHost::createDirectory,
                      &PackHost::removeFile);
};

using PackSeam = engine::Seam<PackHost>;

// Hooks of a test or tool (null members fall through).
inline void setHost(const PackHost& host) { PackSeam::set(host); }
// The engine's hooks, installed by the engine adapter (PackFileSource.h).
inline void setEngineHost(const PackHost& host) { PackSeam::setEngine(host); }
// The hooks in force (never null members).
inline const PackHost& host() { return PackSeam::get(); }
// The app work path of the hooks in force.
inline std::string workPath() {
  std::string path;
  host().appWorkPath(path);
  return path;
}

// Pack log lines: the engine's base log.
using engine::log;

}  // namespace pack
