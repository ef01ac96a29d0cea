// Sprite code's engine glue: the engine log, the file utilities (which see
// the pack file system), and the sprite-frame cache's sheet loads.
#include "src/sprite/SpriteEngine.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/textures/SpriteFrameCache.h"

namespace rpgcore {

void spriteLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  engine::log("%s", line);
}

bool spriteReadFile(const std::string& path, std::vector<unsigned char>& out) {
  out.clear();
  return engine::FileUtils::getInstance()->getContents(path, out) == engine::FileUtils::Status::OK;
}

std::string spriteFullPath(const std::string& name) {
  if (name.empty()) return "";
  return engine::FileUtils::getInstance()->fullPathForFilename(name);
}

bool spriteFileExists(const std::string& path) {
  return !path.empty() && engine::FileUtils::getInstance()->isFileExist(path);
}

bool spriteLoadSheet(const std::string& sheetPath) {
  return engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheetPath);
}

void spriteLoadSheetAsync(const std::string& sheetPath, std::function<void(bool ok)> done) {
  engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFileAsync(sheetPath, std::move(done));
}

}  // namespace rpgcore
