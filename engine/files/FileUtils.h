// FileUtils: how the engine finds and reads files by name.
//
// Resolution of a relative name: each search path in order (defaults: the
// resource root, "", "assets/"), first hit wins and is cached. A name exists
//   - in asset mode: under the assets root (the application package; a
//     leading "assets/" is stripped), the FileSource not consulted;
//   - otherwise: in the FileSource (the pack file system) when one is set and
//     the name is relative, else under the resource root (or as is, if absolute).
// Reading follows the same routing. Absolute paths are read from disk.
//
// Ownership: one instance (getInstance), destroyed by destroyInstance (every
// path goes back to its default). The FileSource is not owned.
// Threads: any thread (loader threads read files); a recursive lock guards
// the state and the path cache. FileSource calls are made under that lock.
#pragma once
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

// Where the packs plug in: consulted first for relative names.
struct FileSource {
  virtual ~FileSource() = default;
  virtual bool exists(const std::string& relativePath) = 0;
  virtual bool read(const std::string& relativePath, std::vector<unsigned char>& out) = 0;
};

class FileUtils {
 public:
  enum class Status { OK, NotExists, ReadFailed, TooLarge };

  static FileUtils* getInstance();
  static void destroyInstance();

  // --- routing ---
  void setFileSource(FileSource* source);
  FileSource* getFileSource() const;
  // Asset mode: relative names are read from the assets root.
  void setEnabledAssetFiles(bool on);
  bool isEnabledAssetFiles() const;
  // The application package's folder on this host (default: current directory).
  void setAssetsRoot(const std::string& dir);
  std::string getAssetsRoot() const;

  // --- paths ---
  // Stores path with a trailing '/', makes it the resource root, then resetAppWorkPath().
  void setAppWorkPath(const std::string& path);
  std::string getAppWorkPath() const;
  // The same into out (no allocation once out has room: per-file lookups use it).
  void getAppWorkPath(std::string& out) const;
  // Empties the path cache; search paths become: resource root, "", "assets/".
  void resetAppWorkPath();
  void setDefaultResourceRootPath(const std::string& path);
  std::string getDefaultResourceRootPath() const;
  void setSearchPaths(const std::vector<std::string>& paths);
  void addSearchPath(const std::string& path, bool front = false);
  std::vector<std::string> getSearchPaths() const;
  // The script folder (every backslash becomes '/').
  void setScriptPath(const std::string& path);
  std::string getScriptPath() const;
  // Where the app may write (ends with '/'; default: the work path, else the
  // current directory).
  void setWritablePath(const std::string& path);
  std::string getWritablePath() const;
  // Whether a missing file should be reported to the player (kept for callers).
  void setPopupNotify(bool on);
  bool isPopupNotify() const;

  // --- lookups ---
  // Full path of name: "" when it is found nowhere. A name found in the
  // FileSource resolves to its relative form (search path + name).
  std::string fullPathForFilename(const std::string& name);
  bool isFileExist(const std::string& name);
  static bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }
  void purgeCachedEntries();

  // --- reading (whole files) ---
  // isFullPath: name is already resolved.
  Status getContents(const std::string& name, std::vector<unsigned char>& out,
                     bool isFullPath = false);
  // Empty on failure (logged once per call).
  std::vector<unsigned char> getDataFromFile(const std::string& name);
  std::string getStringFromFile(const std::string& name);

  // --- disk only (the packs are not consulted) ---
  bool writeDataToFile(const std::vector<unsigned char>& data, const std::string& fullPath);
  bool writeStringToFile(const std::string& text, const std::string& fullPath);
  bool removeFile(const std::string& fullPath);
  bool isDirectoryExist(const std::string& path) const;
  bool createDirectory(const std::string& path);
  long long getFileSize(const std::string& fullPath) const;  // -1 when missing

 private:
  FileUtils();
  bool existsUnlocked(const std::string& path);
  std::string fullPathUnlocked(const std::string& name);
  std::string assetPath(const std::string& relative) const;

  mutable std::recursive_mutex _mutex;
  FileSource* _source = nullptr;
  bool _assetMode = false, _popupNotify = true;
  std::string _assetsRoot, _workPath, _resourceRoot, _scriptPath, _writablePath;
  std::vector<std::string> _searchPaths;
  std::unordered_map<std::string, std::string> _fullPathCache;
};

}  // namespace engine
