// The image seam's defaults: the engine's file utilities.
#include "engine/image/ImageFiles.h"

#include "engine/files/FileUtils.h"

namespace engine {
namespace {

// The output is cleared before the empty-name check, so a refused name leaves no bytes from an
// earlier read.
bool filesReadFile(const std::string& path, std::vector<unsigned char>& out) {
  out.clear();
  if (path.empty()) return false;
  return FileUtils::getInstance()->getContents(path, out) == FileUtils::Status::OK;
}

std::string filesFullPath(const std::string& path) {
  if (path.empty()) return path;
  std::string full = FileUtils::getInstance()->fullPathForFilename(path);
  return full.empty() ? path : full;
}

}  // namespace

// The order must follow the struct's fields, because aggregate initialisation binds readFile first
// and fullPath second.
ImageFiles ImageFiles::defaults() { return ImageFiles{filesReadFile, filesFullPath}; }

}  // namespace engine
