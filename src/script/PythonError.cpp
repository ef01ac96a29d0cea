// Script error reports: the compact traceback in the engine log and the
// error file, and native error texts.
//
// Floods are folded: a script that raises in every frame would write
// megabytes a second. The first report of a traceback (its frames and
// exception type) is written whole; the same traceback again within
// kFoldSeconds of its last line only counts, and the next report after that
// writes one line with the count. Pending counts are written by the frame
// loop once their time is up (FlushErrorRepeats) and at quit and restart.
// One report keeps its first and last kKeepFrames frames; the frames between
// them become one line saying how many were left out.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "src/script/Log.h"
#include "src/script/Python.h"

namespace Python {

namespace {

char g_errorFilePath[260] = "";

// Opens the error file for one report and writes its time header; null when
// no path is set or the open failed.
FILE* OpenErrorFile() {
  if (!g_errorFilePath[0]) return nullptr;
  FILE* file = std::fopen(g_errorFilePath, "a+");
  if (!file) return nullptr;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::fprintf(file, "[%d-%02d-%2d %02d:%02d.%02d]\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
               tm.tm_hour, tm.tm_min, tm.tm_sec);
  return file;
}

// str(obj) as UTF-8, "" for a null object or a failing str().
std::string StrOf(PyObject* obj) {
  if (!obj) return "None";
  PyObject* text = PyObject_Str(obj);
  if (!text) {
    PyErr_Clear();
    return "<unprintable>";
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  std::string out;
  if (utf8) {
    out.assign(utf8, static_cast<size_t>(size));
  } else {
    // A file name that is not UTF-8 holds surrogate escapes: its own bytes.
    PyErr_Clear();
    PyObject* bytes = PyUnicode_AsEncodedString(text, "utf-8", "surrogateescape");
    if (bytes) {
      out.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
      Py_DECREF(bytes);
    } else {
      PyErr_Clear();
      out = "<unprintable>";
    }
  }
  Py_DECREF(text);
  return out;
}

PyObject* Attr(PyObject* obj, const char* name) {
  PyObject* value = obj ? PyObject_GetAttrString(obj, name) : nullptr;
  if (!value) PyErr_Clear();
  return value;
}

void WriteLine(FILE* errorFile, const char* line) {
  Common::Detail::CLog::Instance().PrintfError("%s", line);
  if (errorFile) std::fputs(line, errorFile);
}

constexpr double kFoldSeconds = 5.0;
constexpr size_t kKeepFrames = 10;  // at each end of one traceback
constexpr size_t kMaxFolded = 64;   // tracebacks whose repeats are counted

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ReportClock g_clock = SteadySeconds;

// One traceback seen recently: its repeats since its last line.
struct Folded {
  double lastLine = 0;  // when its report or count line was written
  unsigned pending = 0;
  std::string summary;  // "type: value" of the latest repeat
};
std::map<std::string, Folded> g_folded;  // by frames and exception type
unsigned g_pendingTotal = 0;

void WriteRepeats(Folded& f, double now) {
  FILE* errorFile = OpenErrorFile();
  WriteLine(errorFile,
            GetFormatString("The same error %u more times: %s\n", f.pending, f.summary.c_str()));
  if (errorFile) std::fclose(errorFile);
  g_pendingTotal -= f.pending;
  f.pending = 0;
  f.lastLine = now;
}

// Room for one more traceback: the one whose last line is oldest goes, its
// count written first.
void MakeRoom(double now) {
  if (g_folded.size() < kMaxFolded) return;
  auto oldest = g_folded.begin();
  for (auto it = g_folded.begin(); it != g_folded.end(); ++it)
    if (it->second.lastLine < oldest->second.lastLine) oldest = it;
  if (oldest->second.pending) WriteRepeats(oldest->second, now);
  g_folded.erase(oldest);
}

}  // namespace

void SetReportClock(ReportClock clock) { g_clock = clock ? clock : SteadySeconds; }

void FlushErrorRepeats(bool all) {
  if (!g_pendingTotal) return;
  const double now = g_clock();
  for (auto& [key, f] : g_folded) {
    if (f.pending && (all || now - f.lastLine >= kFoldSeconds)) WriteRepeats(f, now);
  }
}

void ResetErrorReports() {
  g_folded.clear();
  g_pendingTotal = 0;
}

void SetErrorFilePath(const char* path) {
  std::snprintf(g_errorFilePath, sizeof g_errorFilePath, "%s", path ? path : "");
}

const char* GetErrorFilePath() { return g_errorFilePath; }

void PythonError() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (!type && !value) {
    Py_XDECREF(traceback);
    return;
  }
  std::vector<std::string> frames;
  PyObject* tb = traceback;
  Py_XINCREF(tb);
  while (tb && tb != Py_None) {
    PyObject* lineno = Attr(tb, "tb_lineno");
    PyObject* frame = Attr(tb, "tb_frame");
    PyObject* code = Attr(frame, "f_code");
    PyObject* filename = Attr(code, "co_filename");
    PyObject* funcname = Attr(code, "co_name");
    long line = lineno ? PyLong_AsLong(lineno) : 0;
    if (PyErr_Occurred()) PyErr_Clear();
    frames.push_back(GetFormatString("File '%s', line %li ,in '%s'\n", StrOf(filename).c_str(),
                                     line, StrOf(funcname).c_str()));
    Py_XDECREF(funcname);
    Py_XDECREF(filename);
    Py_XDECREF(code);
    Py_XDECREF(frame);
    Py_XDECREF(lineno);
    PyObject* next = Attr(tb, "tb_next");
    Py_DECREF(tb);
    tb = next;
  }
  Py_XDECREF(tb);
  const std::string typeText = StrOf(type);
  const std::string summary = typeText + ": " + StrOf(value);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);

  // The same traceback again: counted, and at most one line per kFoldSeconds.
  // Without frames (an error raised by native code) the message tells
  // errors apart.
  std::string key;
  for (const std::string& f : frames) key += f;
  key += frames.empty() ? summary : typeText;
  const double now = g_clock();
  auto it = g_folded.find(key);
  if (it != g_folded.end()) {
    Folded& f = it->second;
    ++f.pending;
    ++g_pendingTotal;
    f.summary = summary;
    if (now - f.lastLine >= kFoldSeconds) WriteRepeats(f, now);
    return;
  }
  MakeRoom(now);
  g_folded[key] = Folded{now, 0, summary};

  FILE* errorFile = OpenErrorFile();
  const size_t n = frames.size();
  for (size_t i = 0; i < n; ++i) {
    if (n > 2 * kKeepFrames && i == kKeepFrames) {
      WriteLine(errorFile, GetFormatString("... %zu frames left out ...\n", n - 2 * kKeepFrames));
      i = n - kKeepFrames - 1;
      continue;
    }
    WriteLine(errorFile, frames[i].c_str());
  }
  WriteLine(errorFile, GetFormatString("%s\n", summary.c_str()));
  if (errorFile) std::fclose(errorFile);
}

void EngineError(const char* text, bool engine) {
  if (!text) text = "";
  FILE* errorFile = OpenErrorFile();
  Common::Detail::CLog::Instance().PrintfError("%s", text);
  if (errorFile) {
    std::fprintf(errorFile, engine ? "Engine:%s\n" : "%s\n", text);
    std::fclose(errorFile);
  }
}

}  // namespace Python
