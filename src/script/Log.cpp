// The engine log and the side logs.
#include "src/script/Log.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <vector>

namespace Common::Detail {

namespace {

// Writes two kinds of text log: the engine log, one mutex-guarded file with a clock prefix on each
// line, and side logs kept in a map by name. Both format printf-style and flush after each call.
// Relative names are resolved when a file is opened, so a work path provider installed later
// affects only later opens. An engine line goes to the error hook first, then to the file under
// the lock.
WorkPathProvider g_workPath = nullptr;
std::atomic<ErrorLineHook> g_errorLineHook{nullptr};

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

// Formats into a string sized to the text (any length).
std::string VFormat(const char* format, va_list args) {
  char small[1024];
  va_list copy;
  // One formatting pass uses up a va_list, so each pass gets its own copy and args stays intact
  // for the second.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // The returned length excludes the terminating null: 1023 characters still fit here, while 1024
  // need the second pass with 1025 bytes.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_copy(copy, args);
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

void SetWorkPathProvider(WorkPathProvider provider) { g_workPath = provider; }

void SetErrorLineHook(ErrorLineHook hook) { g_errorLineHook = hook; }

std::string ResolveLogPath(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  std::string base = g_workPath ? g_workPath() : std::string();
  // "/data" and "/data/" both give "/data/Engine.log". An empty base gets no slash, which would
  // turn the name into an absolute path.
  if (!base.empty() && base.back() != '/') base += '/';
  return base + name;
}

// ---------------------------------------------------------------- CLog

char CLog::s_StdOutName[260] = "Engine.log";

CLog& CLog::Instance() {
  static CLog* log = new CLog();  // lives to the process end: any thread may log late
  return *log;
}

CLog::CLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReopenLocked();
}

CLog::~CLog() {
  if (file_) std::fclose(file_);
}

void CLog::ReopenLocked() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // An empty name leaves the log closed, and Write then returns -1.
  if (s_StdOutName[0] == '\0') return;
  file_ = std::fopen(ResolveLogPath(s_StdOutName).c_str(), "w");
}

int CLog::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int rc = VPrintf(format, args);
  va_end(args);
  return rc;
}

int CLog::PrintfError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int rc = Write(format, args, true);
  va_end(args);
  return rc;
}

int CLog::VPrintf(const char* format, va_list args) { return Write(format, args, false); }

int CLog::Write(const char* format, va_list args, bool error) {
  std::tm tm = LocalNow();
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "[%02d:%02d.%02d] ", tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string text = VFormat(format, args);
  // Loaded once, so the pointer tested is the pointer called even if another thread removes the
  // hook. It runs before mutex_ is taken, as that mutex is not recursive and a hook may log a
  // plain line itself.
  if (ErrorLineHook hook = g_errorLineHook.load()) {
    if (error || text.rfind("ERROR:", 0) == 0 || text.rfind("Error:", 0) == 0) hook(text);
  }
  std::string line = prefix + text + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_) return -1;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
  return 0;
}

void CLog::SetStdOut(const char* name) {
  if (!name) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // The comparison covers 259 characters, so a longer name with the same start would look equal.
  // The length test sends it on to be cut, stored and re-opened.
  if (std::strncmp(name, s_StdOutName, sizeof s_StdOutName - 1) == 0 &&
      std::strlen(name) < sizeof s_StdOutName)
    return;
  std::snprintf(s_StdOutName, sizeof s_StdOutName, "%s", name);
  ReopenLocked();
}

void CLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReopenLocked();
}

bool CLog::IsOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_ != nullptr;
}

// ---------------------------------------------------------------- CLogFile

CLogFile& CLogFile::Instance() {
  static CLogFile logs;
  return logs;
}

CLogFile::~CLogFile() { CloseAll(); }

void CLogFile::CloseAll() {
  for (auto& [name, file] : files_) std::fclose(file);
  files_.clear();
  // Forgetting the failures too lets those names be tried again on next use.
  failed_.clear();
}

void CLogFile::OutputWithTime(const char* name, const char* format, ...) {
  if (!name) return;
  auto it = files_.find(name);
  if (it == files_.end()) {
    if (failed_.count(name)) return;
    FILE* file = std::fopen(ResolveLogPath(name).c_str(), "w");
    if (!file) {
      failed_.insert(name);
      return;
    }
    it = files_.emplace(name, file).first;
  }
  std::tm tm = LocalNow();
  std::fprintf(it->second, "[%d-%02d-%2d %02d:%02d.%02d] ", tm.tm_year + 1900, tm.tm_mon + 1,
               tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  va_list args;
  va_start(args, format);
  std::vfprintf(it->second, format, args);
  va_end(args);
  std::fflush(it->second);
}

}  // namespace Common::Detail
