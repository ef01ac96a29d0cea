// The map file seam's defaults: the engine's file utilities, so search paths
// and packs apply; the map never opens files anywhere else.
#include "src/map/MapFiles.h"

#include "engine/files/FileUtils.h"

namespace rpgcore {
namespace {

bool filesExists(const std::string& path) {
  return !path.empty() && !engine::FileUtils::getInstance()->fullPathForFilename(path).empty();
}

bool filesRead(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  engine::FileUtils* files = engine::FileUtils::getInstance();
  const std::string full = path.empty() ? std::string() : files->fullPathForFilename(path);
  if (full.empty()) {
    error = "missing";
    return false;
  }
  // A file on disk is measured before it is read: a huge one is refused
  // without being loaded.
  if (engine::FileUtils::isAbsolutePath(full) &&
      files->getFileSize(full) > static_cast<long long>(kMaxMapFileBytes)) {
    error = "too large";
    return false;
  }
  std::vector<unsigned char> bytes;
  switch (files->getContents(full, bytes, true)) {
    case engine::FileUtils::Status::OK:
      break;
    case engine::FileUtils::Status::NotExists:
      error = "missing";
      return false;
    case engine::FileUtils::Status::TooLarge:
      error = "too large";
      return false;
    default:
      error = "read error";
      return false;
  }
  if (bytes.size() > kMaxMapFileBytes) {
    error = "too large";
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

MapFileHooks MapFileHooks::defaults() { return MapFileHooks{filesExists, filesRead}; }

}  // namespace rpgcore
