#include "engine/image/ImageFiles.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"

namespace engine {

void imageLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  logError("ERROR: %s", line);
}

bool readImageFile(const std::string& path, std::vector<unsigned char>& out) {
  out.clear();
  if (path.empty()) return false;
  return FileUtils::getInstance()->getContents(path, out) == FileUtils::Status::OK;
}

std::string fullImagePath(const std::string& path) {
  if (path.empty()) return path;
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  return full.empty() ? path : full;
}

}  // namespace engine
