// The process-wide palette manager: palette configurations keyed by the
// path they were loaded from, read once and kept until reloaded or until the
// manager is destroyed.
//
// Ownership: the manager owns its configurations. Sprites copy what they
// draw with (matrices, a reference to the mask texture), so destroying the
// manager leaves every recoloured sprite as it is. destroyInstance() unlinks
// a script wrapper first: later calls through it warn instead of reaching a
// freed manager.
// Threads: frame-loop thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/Ref.h"
#include "engine/math/Mat4.h"
#include "src/sprite/PaletteConfig.h"

namespace rpgcore {

class PaletteManager : public engine::Ref {
 public:
  // The single manager, created on first use.
  static PaletteManager* getInstance();
  // The manager if one exists, else null (never creates one).
  static PaletteManager* peekInstance();
  // Unlinks its script wrapper, frees every configuration and forgets the
  // manager; the next getInstance() makes a fresh one.
  static void destroyInstance();

  // Loads the palette file at path (through the sprite seam's file reads, so
  // packs apply). An empty path fails; a path already loaded is kept as it
  // is unless reload, which reads the file again (the old entry goes first,
  // so a file that no longer reads leaves nothing). A file that cannot be
  // read or is no palette fails without a message.
  bool addWithConfig(const std::string& path, bool reload = false);
  // The loaded configuration of that path, or null.
  const PaletteConfig* getColorVector(const std::string& path) const;
  // Forgets the configuration of path (sprites keep what they copied).
  void removeConfig(const std::string& path) { configs_.erase(path); }
  // Colour entries of a loaded palette (all regions), loading it first when
  // needed; 0 when it cannot be loaded.
  int getColorCount(const std::string& path);
  size_t getConfigCount() const { return configs_.size(); }

  // The colour matrices with no palette applied (each region unchanged).
  static const engine::Mat4* defaultMatrices();

  ~PaletteManager() override;

 private:
  PaletteManager() = default;
  std::unordered_map<std::string, std::unique_ptr<PaletteConfig>> configs_;
};

}  // namespace rpgcore
