// FileUtils: search paths, routing between packs, assets and disk, reading.
#include "engine/files/FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"

namespace engine {
namespace {

// Turns file names into paths and reads or writes whole files. A read runs from getStringFromFile
// through getDataFromFile to getContents, which resolves the name with fullPathUnlocked and then
// picks disk, assets root or FileSource. existsUnlocked makes the same choice during the search,
// so the two must keep their tests in the same order. Setters that can change the outcome of a
// search empty _fullPathCache, because a cached hit is returned without looking again.
FileUtils* g_fileUtils = nullptr;
// Guards creation and deletion of the instance pointer; the object's own state has a separate
// lock, _mutex.
std::mutex g_instanceMutex;

// Files above this are refused rather than read into memory whole.
constexpr long long kMaxFileSize = 1LL << 31;

bool fileOpensForReading(const std::string& path) {
  struct stat st;
  // A directory passes stat and access too, so without the regular-file test a folder name would
  // count as a hit in the search.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), R_OK) == 0;
}

FileUtils::Status readDisk(const std::string& path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return FileUtils::Status::NotExists;
  struct stat st;
  // Checking the open descriptor rather than the path means the type and size belong to the very
  // file being read, even if the path is replaced meanwhile.
  if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return FileUtils::Status::ReadFailed;
  }
  // A file of exactly 2147483648 bytes still passes; one byte more is refused before memory is
  // reserved.
  if (st.st_size > kMaxFileSize) {
    std::fclose(f);
    return FileUtils::Status::TooLarge;
  }
  out.resize(size_t(st.st_size));
  // An empty file skips fread and ends as OK with an empty out.
  size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
  std::fclose(f);
  // A file that shrank after fstat gives a short read, which is reported as a failure rather than
  // returned in part.
  if (got != out.size()) {
    out.clear();
    return FileUtils::Status::ReadFailed;
  }
  return FileUtils::Status::OK;
}

std::string withSlash(std::string p) {
  // "data" becomes "data/" and "data/" is unchanged. Empty stays empty, since adding a slash would
  // turn "no prefix" into the file system root.
  if (!p.empty() && p.back() != '/') p.push_back('/');
  return p;
}

std::string currentDir() {
  char buf[4096];
  if (::getcwd(buf, sizeof(buf))) return withSlash(buf);
  return "./";
}

}  // namespace

FileUtils* FileUtils::getInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (!g_fileUtils) g_fileUtils = new FileUtils();
  return g_fileUtils;
}

// Pointers from earlier getInstance calls dangle after this; the next getInstance builds a fresh
// object with default settings.
void FileUtils::destroyInstance() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  delete g_fileUtils;
  g_fileUtils = nullptr;
}

FileUtils::FileUtils() {
  // _workPath and _writablePath stay empty here, which getWritablePath reads as "not set".
  _assetsRoot = currentDir();
  _resourceRoot = _assetsRoot;
  _searchPaths = {_resourceRoot, "", "assets/"};
}

// --- routing ---

void FileUtils::setFileSource(FileSource* s) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _source = s;
  // With another source the same name may resolve to a pack entry instead of a disk path, or the
  // reverse, so old hits are dropped.
  _fullPathCache.clear();
}
FileSource* FileUtils::getFileSource() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _source;
}
void FileUtils::setEnabledAssetFiles(bool on) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  if (_assetMode != on) _fullPathCache.clear();
  _assetMode = on;
}
bool FileUtils::isEnabledAssetFiles() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _assetMode;
}
void FileUtils::setAssetsRoot(const std::string& dir) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _assetsRoot = withSlash(dir);
  _fullPathCache.clear();
}
std::string FileUtils::getAssetsRoot() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _assetsRoot;
}

// --- paths ---

void FileUtils::setAppWorkPath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _workPath = withSlash(path);
  // Must precede resetAppWorkPath, which copies _resourceRoot into the search list. That call
  // locks _mutex a second time on this thread, so the mutex has to be recursive.
  _resourceRoot = _workPath;
  resetAppWorkPath();
}
std::string FileUtils::getAppWorkPath() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _workPath;
}
void FileUtils::getAppWorkPath(std::string& out) const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  out.assign(_workPath);
}
void FileUtils::resetAppWorkPath() {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _fullPathCache.clear();
  _searchPaths = {_resourceRoot, "", "assets/"};
}
void FileUtils::setDefaultResourceRootPath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  // Changes the root put before relative candidates; the search list keeps its own copies of the
  // strings it was given.
  _resourceRoot = withSlash(path);
  _fullPathCache.clear();
}
std::string FileUtils::getDefaultResourceRootPath() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _resourceRoot;
}
void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _searchPaths.clear();
  // An empty entry stays empty and makes the search try the name as it stands.
  for (auto& p : paths) _searchPaths.push_back(p.empty() ? p : withSlash(p));
  _fullPathCache.clear();
}
void FileUtils::addSearchPath(const std::string& path, bool front) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  std::string p = path.empty() ? path : withSlash(path);
  if (front)
    _searchPaths.insert(_searchPaths.begin(), p);
  else
    _searchPaths.push_back(p);
  // A path added in front can win over an earlier hit, so cached results no longer hold.
  _fullPathCache.clear();
}
std::vector<std::string> FileUtils::getSearchPaths() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _searchPaths;
}
void FileUtils::setScriptPath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _scriptPath = path;
  for (char& c : _scriptPath)
    if (c == '\\') c = '/';
}
std::string FileUtils::getScriptPath() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _scriptPath;
}
void FileUtils::setWritablePath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _writablePath = withSlash(path);
}
std::string FileUtils::getWritablePath() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  // The fallback is worked out per call and not stored, so a later setAppWorkPath still shows
  // through until a writable path is set.
  if (!_writablePath.empty()) return _writablePath;
  if (!_workPath.empty()) return _workPath;
  return currentDir();
}
void FileUtils::setPopupNotify(bool on) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _popupNotify = on;
}
bool FileUtils::isPopupNotify() const {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return _popupNotify;
}

// --- lookups ---

std::string FileUtils::assetPath(const std::string& relative) const {
  std::string r = relative;
  // rfind from position 0 tests the prefix alone, and 7 is the length of "assets/". Both
  // "assets/ui/a.png" and "ui/a.png" give the assets root plus "ui/a.png".
  if (r.rfind("assets/", 0) == 0) r = r.substr(7);
  return _assetsRoot + r;
}

// The caller holds _mutex. The first matching route decides: in asset mode, or with ".pkg"
// anywhere in the path, a miss under the assets root is final, whereas a miss in the FileSource
// falls through to the resource root.
bool FileUtils::existsUnlocked(const std::string& path) {
  if (path.empty()) return false;
  if (isAbsolutePath(path)) return fileOpensForReading(path);
  if (_assetMode || path.find(".pkg") != std::string::npos)
    return fileOpensForReading(assetPath(path));
  if (_source && _source->exists(path)) return true;
  return fileOpensForReading(_resourceRoot + path);
}

std::string FileUtils::fullPathUnlocked(const std::string& name) {
  if (name.empty()) return "";
  // Absolute names bypass both the search list and the cache, so their existence is tested afresh
  // on each call.
  if (isAbsolutePath(name)) return fileOpensForReading(name) ? name : "";
  auto it = _fullPathCache.find(name);
  // A hit is not checked against the disk again; after a file is deleted or moved, its name
  // resolves to the old path until the cache is emptied.
  if (it != _fullPathCache.end()) return it->second;
  // With the root "/game/" and default paths, "ui/a.png" is tried as "/game/ui/a.png", "ui/a.png"
  // and "assets/ui/a.png". Misses are not cached, so a file that appears later can still be found.
  for (const std::string& sp : _searchPaths) {
    std::string candidate = sp + name;
    if (existsUnlocked(candidate)) {
      _fullPathCache.emplace(name, candidate);
      return candidate;
    }
  }
  return "";
}

std::string FileUtils::fullPathForFilename(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  return fullPathUnlocked(name);
}

bool FileUtils::isFileExist(const std::string& name) { return !fullPathForFilename(name).empty(); }

void FileUtils::purgeCachedEntries() {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  _fullPathCache.clear();
}

// --- reading ---

FileUtils::Status FileUtils::getContents(const std::string& name, std::vector<unsigned char>& out,
                                         bool isFullPath) {
  // Cleared before the early returns, so a name that is not found cannot leave the caller's old
  // bytes behind.
  out.clear();
  if (name.empty()) return Status::NotExists;
  // Held through the read as well, so the routing cannot change between resolving and reading;
  // other threads' lookups and reads wait meanwhile.
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  // isFullPath skips the search, not the routing: a relative path still goes through the tests
  // below.
  std::string path = isFullPath ? name : fullPathUnlocked(name);
  if (path.empty()) return Status::NotExists;
  if (isAbsolutePath(path)) return readDisk(path, out);
  if (_assetMode || path.find(".pkg") != std::string::npos) return readDisk(assetPath(path), out);
  // Once the source claims the path, a failed read is final and the disk is not tried.
  if (_source && _source->exists(path))
    return _source->read(path, out) ? Status::OK : Status::ReadFailed;
  return readDisk(_resourceRoot + path, out);
}

std::vector<unsigned char> FileUtils::getDataFromFile(const std::string& name) {
  std::vector<unsigned char> out;
  Status s = getContents(name, out);
  if (s != Status::OK) {
    logError("Engine: cannot read \"%s\" (%s)", name.c_str(),
             s == Status::NotExists  ? "not found"
             : s == Status::TooLarge ? "too large"
                                     : "read failed");
    // A FileSource may have filled part of out before it failed.
    out.clear();
  }
  return out;
}

std::string FileUtils::getStringFromFile(const std::string& name) {
  std::vector<unsigned char> data = getDataFromFile(name);
  return std::string(data.begin(), data.end());
}

// --- disk only ---

bool FileUtils::writeDataToFile(const std::vector<unsigned char>& data,
                                const std::string& fullPath) {
  // Temporary file beside the target, then rename: a crash leaves the old file whole.
  std::string tmp = fullPath + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    logError("Engine: cannot write \"%s\": %s", fullPath.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // Buffered write errors, such as a full disk, may surface only at flush or close. Both calls
  // stand left of && so that they run even after a failed write.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), fullPath.c_str()) != 0) {
    std::remove(tmp.c_str());
    logError("Engine: cannot write \"%s\"", fullPath.c_str());
    return false;
  }
  return true;
}

bool FileUtils::writeStringToFile(const std::string& text, const std::string& fullPath) {
  return writeDataToFile(std::vector<unsigned char>(text.begin(), text.end()), fullPath);
}

bool FileUtils::removeFile(const std::string& fullPath) {
  return std::remove(fullPath.c_str()) == 0;
}

bool FileUtils::isDirectoryExist(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::createDirectory(const std::string& path) {
  // Every missing level, like mkdir -p.
  std::string p;
  // Runs one step past the end so the last level is handled like those ending in '/'. For "a/b" it
  // makes "a" at the slash and "a/b" at the end.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      // An empty p is the part before a leading '/'. EEXIST is accepted because someone else may
      // create the level between the test and mkdir.
      if (!p.empty() && !isDirectoryExist(p) && ::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    }
    if (i < path.size()) p.push_back(path[i]);
  }
  // EEXIST is also what a plain file of that name gives, so the result is confirmed here. An empty
  // path returns false.
  return isDirectoryExist(path);
}

long long FileUtils::getFileSize(const std::string& fullPath) const {
  struct stat st;
  if (::stat(fullPath.c_str(), &st) != 0) return -1;
  return (long long)st.st_size;
}

}  // namespace engine
