// Palette configurations by path.
#include "src/sprite/PaletteManager.h"

#include <vector>

#include "src/sprite/SpriteEngine.h"

namespace rpgcore {

namespace {
// Keeps parsed palettes in a map by path, behind one instance made on demand. addWithConfig reads,
// parses and stores a file; getColorVector only looks up, so a path must be loaded first, as
// getColorCount does.
PaletteManager* s_instance = nullptr;
}  // namespace

PaletteManager* PaletteManager::getInstance() {
  if (!s_instance) s_instance = new PaletteManager();
  return s_instance;
}

PaletteManager* PaletteManager::peekInstance() { return s_instance; }

void PaletteManager::destroyInstance() {
  PaletteManager* manager = s_instance;
  // Cleared before the releases, so code run by the destructor cannot reach the dying manager
  // through peekInstance().
  s_instance = nullptr;
  if (!manager) return;
  // The wrapper's reference (if it held one) is ours now: give it back too.
  if (manager->brokenRef()) manager->release();
  manager->release();
}

PaletteManager::~PaletteManager() {
  // Covers a last release made outside destroyInstance(); a newer instance is left alone.
  if (s_instance == this) s_instance = nullptr;
}

bool PaletteManager::addWithConfig(const std::string& path, bool reload) {
  if (path.empty()) return false;
  auto it = configs_.find(path);
  if (it != configs_.end()) {
    if (!reload) return true;
    // Frees the old configuration, so pointers getColorVector gave out for this path dangle from
    // here on.
    configs_.erase(it);
  }
  std::vector<unsigned char> bytes;
  if (!spriteReadFile(path, bytes) || bytes.empty()) return false;
  auto config = std::make_unique<PaletteConfig>();
  if (parsePaletteConfig(reinterpret_cast<const char*>(bytes.data()), bytes.size(), *config) !=
      PaletteParseStatus::Ok)
    return false;
  // Reached only after a successful parse: failures are not remembered, and the next call reads
  // the file again.
  configs_.emplace(path, std::move(config));
  return true;
}

const PaletteConfig* PaletteManager::getColorVector(const std::string& path) const {
  auto it = configs_.find(path);
  return it == configs_.end() ? nullptr : it->second.get();
}

int PaletteManager::getColorCount(const std::string& path) {
  if (!addWithConfig(path, false)) return 0;
  const PaletteConfig* config = getColorVector(path);
  return config ? static_cast<int>(config->colorCount()) : 0;
}

const engine::Mat4* PaletteManager::defaultMatrices() {
  // Built once, on the first call; the returned array of three stays valid afterwards, independent
  // of any manager.
  static const struct Defaults {
    engine::Mat4 m[3];
    Defaults() { defaultPaletteColorMatrices(m); }
  } defaults;
  return defaults.m;
}

}  // namespace rpgcore
