// Script error reports: the compact traceback in the engine log and the
// error file, and native error texts.
#include <cstdio>
#include <ctime>
#include <string>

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

}  // namespace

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
  FILE* errorFile = OpenErrorFile();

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
    WriteLine(errorFile, GetFormatString("File '%s', line %li ,in '%s'\n", StrOf(filename).c_str(),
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

  WriteLine(errorFile, GetFormatString("%s: %s\n", StrOf(type).c_str(), StrOf(value).c_str()));

  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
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
