// Script test fixture.
#include "tests/unit/eobject/ScriptFixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/base/Director.h"
#include "src/script/Log.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/Module.h"
#include "src/script/events/AppEvents.h"
#include "src/script/events/PythonEngine.h"
#include "tests/support/Interpreter.h"

namespace testing_eobject {

namespace {

// Runs script text in one namespace per test and turns Python errors into gtest failures. SetUp
// prepares the log, the director and the application events before filling ns_, which run, eval
// and runRaising share, so a name set by one call is visible to the next. evalInt and evalTrue
// build on eval, and failure texts come from pendingError, which also clears the error it reads.
std::string pendingError() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // The fetched value may be a bare message or null; normalizing makes it an exception instance
  // that str() can describe.
  PyErr_NormalizeException(&type, &value, &tb);
  std::string text = "<no exception>";
  if (value) {
    PyObject* s = PyObject_Str(value);
    text = std::string(type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "?") + ": " +
           (s ? PyUnicode_AsUTF8(s) : "?");
    Py_XDECREF(s);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return text;
}

}  // namespace

void ScriptTest::SetUpTestSuite() { testsupport::startInterpreter(true); }

void ScriptTest::SetUp() {
  logPath_ = ::testing::TempDir() + "eobject_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
  Common::Detail::CLog::Instance().SetStdOut(logPath_.c_str());
  engine::Director::getInstance();
  events::AppEvents::instance().install();
  ns_ = PyDict_New();
  // Code run in this fresh dictionary looks up len, or the import machinery used just below,
  // through this entry.
  PyDict_SetItemString(ns_, "__builtins__", PyEval_GetBuiltins());
  run("import EObject\nfrom EObject import *\nimport weakref, gc\n");
}

void ScriptTest::TearDown() {
  // Script objects, including those in reference cycles, go while the director still exists.
  Py_CLEAR(ns_);
  PyGC_Collect();
  engine::Director::destroyInstance();
  events::AppEvents::instance().reset();
}

void ScriptTest::run(const std::string& code) {
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, ns_, ns_);
  if (!r) ADD_FAILURE() << "script raised " << pendingError() << "\n--- code:\n" << code;
  Py_XDECREF(r);
}

PyObject* ScriptTest::eval(const std::string& expr) {
  PyObject* r = PyRun_String(expr.c_str(), Py_eval_input, ns_, ns_);
  if (!r) ADD_FAILURE() << "expression raised " << pendingError() << ": " << expr;
  return r;
}

long ScriptTest::evalInt(const std::string& expr) {
  PyObject* r = eval(expr);
  // -999 marks a failed eval, whose error is already reported and cleared. A non-integer result or
  // an overflow gives -1 with an error set, which the check below tells from a real -1.
  long v = r ? PyLong_AsLong(r) : -999;
  if (PyErr_Occurred()) {
    ADD_FAILURE() << "not an int: " << expr << " " << pendingError();
  }
  Py_XDECREF(r);
  return v;
}

bool ScriptTest::evalTrue(const std::string& expr) {
  PyObject* r = eval(expr);
  bool v = r && PyObject_IsTrue(r) == 1;
  Py_XDECREF(r);
  return v;
}

std::string ScriptTest::runRaising(const std::string& code) {
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, ns_, ns_);
  if (r) {
    Py_DECREF(r);
    ADD_FAILURE() << "expected a raise from:\n" << code;
    return "";
  }
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // The name is copied before the reference to its type is dropped.
  std::string name = type ? reinterpret_cast<PyTypeObject*>(type)->tp_name : "";
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return name;
}

void ScriptTest::frames(int n) {
  auto* d = engine::Director::getInstance();
  // A fixed step makes time depend on the frame count alone: 30 frames are half a second.
  d->setFixedDeltaTime(1.0f / 60);
  for (int i = 0; i < n; ++i) d->mainLoop();
}

std::string ScriptTest::log() {
  std::ifstream in(logPath_);
  std::stringstream s;
  // An empty log sets the stream's fail bit, yet str() still returns an empty string.
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_eobject
