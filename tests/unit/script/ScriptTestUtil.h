// Shared helpers of the script host tests: one interpreter per test program,
// scratch directories, the engine log redirected into them, packs built from
// inline sources.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "src/script/Log.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/ScriptPackBuilder.h"
#include "tests/support/Interpreter.h"

namespace scripttest {

inline void EnsureInterpreter() { testsupport::startInterpreter(); }

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory under the build tree, removed at the end of the test.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) {
    path_ = std::filesystem::temp_directory_path() /
            ("rpgcore_script_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  std::filesystem::path path_;
};

// Sends the engine log to `path` for the test's lifetime, with no error
// remembered as already reported.
class LogTo {
 public:
  explicit LogTo(const std::string& path) : path_(path) {
    Common::Detail::CLog::Instance().SetStdOut(path.c_str());
    Python::ResetErrorReports();  // a fresh log sees every error's first report
  }
  ~LogTo() { Common::Detail::CLog::Instance().SetStdOut("/dev/null"); }
  std::string text() const { return ReadText(path_); }

 private:
  std::string path_;
};

// Compiles {in-pack path -> source} (".py" names become ".o") into dir/Script.pkg.
inline void BuildPack(const std::string& dir, const std::map<std::string, std::string>& sources,
                      const std::map<std::string, std::string>& raw = {}) {
  ScriptPack::Builder builder;
  for (const auto& [path, source] : sources) {
    std::vector<unsigned char> code;
    std::string error;
    ASSERT_TRUE(ScriptPack::CompileModule(source, path, &code, &error)) << path << ": " << error;
    std::string element = path.substr(0, path.size() - 3) + ".o";
    ASSERT_TRUE(builder.Add(element, std::move(code)));
  }
  for (const auto& [path, bytes] : raw)
    ASSERT_TRUE(builder.Add(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
  std::string error;
  ASSERT_TRUE(builder.Write(dir + "/Script.pkg", &error)) << error;
}

// Runs Python source in __main__-like fresh globals; returns false on a raise
// (the exception stays pending).
inline bool Exec(const std::string& source, PyObject* globals = nullptr) {
  PyObject* g = globals ? globals : PyDict_New();
  if (!globals) PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
  PyObject* r = PyRun_String(source.c_str(), Py_file_input, g, g);
  if (!globals) Py_DECREF(g);
  Py_XDECREF(r);
  return r != nullptr;
}

// The value of a Python expression as a string (str()).
inline std::string Eval(const std::string& expression) {
  PyObject* g = PyDict_New();
  PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
  PyObject* r = PyRun_String(expression.c_str(), Py_eval_input, g, g);
  Py_DECREF(g);
  if (!r) {
    PyErr_Print();
    return "<raised>";
  }
  PyObject* s = PyObject_Str(r);
  std::string out = PyUnicode_AsUTF8(s);
  Py_DECREF(s);
  Py_DECREF(r);
  return out;
}

}  // namespace scripttest
