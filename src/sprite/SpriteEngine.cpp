// The sprite seam's defaults: the engine's file utilities (which see the
// pack file system) and the sprite-frame cache's sheet loads.
#include "src/sprite/SpriteEngine.h"

#include "engine/files/FileUtils.h"
#include "engine/textures/SpriteFrameCache.h"

namespace rpgcore {
namespace {

bool filesReadFile(const std::string& path, std::vector<unsigned char>& out) {
  // Emptied first, so a failed read does not leave the bytes of an earlier file behind.
  out.clear();
  return engine::FileUtils::getInstance()->getContents(path, out) == engine::FileUtils::Status::OK;
}

std::string filesFullPath(const std::string& name) {
  // An empty result is what loadConfigData takes as not found, so an empty name ends there without
  // a lookup.
  if (name.empty()) return "";
  return engine::FileUtils::getInstance()->fullPathForFilename(name);
}

bool filesFileExists(const std::string& path) {
  return !path.empty() && engine::FileUtils::getInstance()->isFileExist(path);
}

bool filesLoadSheet(const std::string& sheetPath) {
  return engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheetPath);
}

void filesLoadSheetAsync(const std::string& sheetPath, std::function<void(bool ok)> done) {
  // The completion is handed on unchanged, with its success flag.
  engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFileAsync(sheetPath, std::move(done));
}

}  // namespace

SpriteFiles SpriteFiles::defaults() {
  // Filled by position. The exists test and the sheet load have the same signature, so swapping
  // them would still compile.
  return SpriteFiles{filesReadFile, filesFullPath, filesFileExists, filesLoadSheet,
                     filesLoadSheetAsync};
}

}  // namespace rpgcore
