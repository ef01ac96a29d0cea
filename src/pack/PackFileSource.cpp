// Engine adapter of the pack file system.
#include "src/pack/PackFileSource.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"

namespace pack {
namespace {

void engineWorkPath(std::string& out) { engine::FileUtils::getInstance()->getAppWorkPath(out); }

std::string engineFullPath(const std::string& relative) {
  return engine::FileUtils::getInstance()->fullPathForFilename(relative);
}

bool engineCreateDirectory(const std::string& dir) {
  return engine::FileUtils::getInstance()->createDirectory(dir);
}

bool engineRemoveFile(const std::string& path) {
  return engine::FileUtils::getInstance()->removeFile(path);
}

PackFileSource& source() {
  static PackFileSource* s = new PackFileSource;  // outlives every FileUtils instance
  return *s;
}

}  // namespace

bool PackFileSource::exists(const std::string& relativePath) {
  if (relativePath.empty()) return false;
  if (PF_IsFileExistInPack(relativePath.c_str())) return true;
  if (!PF_IsMiniMode()) return false;
  char mini[32];
  std::snprintf(mini, sizeof mini, "mini/%u", PF_GetFileNameHash(relativePath.c_str()));
  return ::access((workPath() + mini).c_str(), R_OK) == 0;
}

bool PackFileSource::read(const std::string& relativePath, std::vector<unsigned char>& out) {
  out.clear();
  IFile* f = pfopen(relativePath.c_str(), "rb");
  if (!f) return false;
  // Straight into the caller's buffer: a pack element not in the cache is
  // read there whole, a cached one copied once (taking it out of the cache
  // and copying it again would cost a second copy and an allocation).
  const uint32_t size = f->GetSize();
  out.resize(size);
  const bool ok = size == 0 || f->Read(out.data(), size) == size;
  if (!ok) out.clear();
  f->Release();
  return ok;
}

void InstallEngineFileSystem() {
  static bool hooked = false;
  if (!hooked) {
    PackHost h;
    h.appWorkPath = engineWorkPath;
    h.fullPath = engineFullPath;
    h.createDirectory = engineCreateDirectory;
    h.removeFile = engineRemoveFile;
    setEngineHost(h);
    hooked = true;
  }
  engine::FileUtils* files = engine::FileUtils::getInstance();
  if (files->getFileSource() != &source()) files->setFileSource(&source());
}

}  // namespace pack
