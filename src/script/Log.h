// The program's text logs: the engine log ("Engine.log" by default, every
// line behind a clock prefix) and named side logs opened on first use.
//
// Threads: CLog::Printf may be called from any thread (one locked write and a
// flush per line); everything else belongs to the frame-loop thread.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace Common::Detail {

// Directory that relative log names are taken from (the engine's work path).
// The application installs it once the file utilities exist; until then the
// current directory is used. Returns a path with or without a trailing '/'.
using WorkPathProvider = std::string (*)();
void SetWorkPathProvider(WorkPathProvider provider);
// `name` unchanged when absolute, else work path + name.
std::string ResolveLogPath(const std::string& name);

// Error lines: the lines of script error reports and native error texts
// (written with CLog::PrintfError) and any line with the "ERROR:" or
// "Error:" prefix. A host that must know whether one was logged (`rpgcore
// run --strict`) installs a hook; it sees each error line's text, from
// whichever thread logs it, whether or not a log file is open. Null removes it.
using ErrorLineHook = void (*)(const std::string& text);
void SetErrorLineHook(ErrorLineHook hook);

class CLog {
 public:
  // The single engine log, created (and its file opened, truncated) on first use.
  static CLog& Instance();

  // "[hh:mm.ss] " + text + "\n", flushed. 0, or -1 when no file is open.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int VPrintf(const char* format, va_list args);
  // Printf for a line of an error report (see ErrorLineHook).
  int PrintfError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Stores a new name (up to 259 characters) and re-opens; the same name is a no-op.
  void SetStdOut(const char* name);
  // Closes and re-opens the file under the current name, truncating it.
  void Clear();
  // True when a file is open (tests).
  bool IsOpen();

  // Log file name; "Engine.log" at start.
  static char s_StdOutName[260];

 private:
  CLog();
  ~CLog();
  void ReopenLocked();
  int Write(const char* format, va_list args, bool error);

  std::mutex mutex_;
  FILE* file_ = nullptr;
};

class CLogFile {
 public:
  // The single side-log set, created on first use.
  static CLogFile& Instance();

  // "[yyyy-mm-dd hh:mm.ss] " + text (no newline added), flushed. A log whose
  // open failed once stays silent.
  void OutputWithTime(const char* name, const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // Closes every side log (tests; the process normally keeps them open).
  void CloseAll();

 private:
  CLogFile() = default;
  ~CLogFile();

  std::map<std::string, FILE*> files_;
  std::set<std::string> failed_;
};

}  // namespace Common::Detail
