// The pack file system as the engine's FileSource: relative names the
// engine's FileUtils resolves or reads are looked up in the engine pack list
// (and in downloaded "mini" files), and the pack code takes the app work
// path, the full-path lookup, directory creation, file removal and logging
// from the engine.
#pragma once

#include "engine/files/FileUtils.h"

namespace pack {

class PackFileSource : public engine::FileSource {
 public:
  // True when a pack holds the name (or, in mini mode, its downloaded file exists).
  bool exists(const std::string& relativePath) override;
  // The content through pfopen/GetBuffer; false when nothing opens or it cannot be read.
  bool read(const std::string& relativePath, std::vector<unsigned char>& out) override;
};

// Plugs the packs into the current FileUtils instance and the engine's hooks
// into the pack code. Called by every pack list load (FileUtils may have been
// destroyed and re-created since, as a restart does); idempotent.
void InstallEngineFileSystem();

}  // namespace pack
