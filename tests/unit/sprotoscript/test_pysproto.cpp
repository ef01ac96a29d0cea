// Module pysproto inside the embedded interpreter: the checks of
// tests/fixtures/sproto/pysproto_checks.py, and sproto_create_file reading
// through real packs of the pack file system.
#include <gtest/gtest.h>

#include <filesystem>

#include "src/net/bind/PySproto.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"
#include "src/script/Log.h"
#include "src/script/ScriptModules.h"
#include "tests/support/Interpreter.h"
#include "tests/unit/pack/PackTestUtil.h"
#include "tests/unit/sproto/SprotoTestUtil.h"

using namespace sprototest;

namespace {

// Takes the pending exception out of the interpreter, which also clears the error indicator, and
// formats it as type name, colon, message. With nothing pending, value stays null and the
// placeholder text is returned.
std::string pendingError() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // A fetched value may be null or not yet an exception instance; normalising makes it one, so
  // that its str() is the message.
  PyErr_NormalizeException(&type, &value, &tb);
  std::string text = "<no exception>";
  if (value) {
    PyObject* s = PyObject_Str(value);
    text = std::string(reinterpret_cast<PyTypeObject*>(type)->tp_name) + ": " +
           (s ? PyUnicode_AsUTF8(s) : "?");
    Py_XDECREF(s);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return text;
}

// Fixture with one interpreter for the whole suite but a fresh namespace, log file and run of the
// check script for each test, so names that one test defines don't reach the next.
class PySproto : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The checks import json from the standard library.
    testsupport::startInterpreter(true);
    ASSERT_TRUE(Python::RegisterModule("pysproto", pysproto::ModuleInit));
  }

  void SetUp() override {
    logPath_ = work_ / "engine.log";
    // Set before the script runs, so that whatever it logs lands in this test's own file.
    Common::Detail::CLog::Instance().SetStdOut(logPath_.c_str());
    ns_ = PyDict_New();
    PyDict_SetItemString(ns_, "__builtins__", PyEval_GetBuiltins());
    PyObject* vectors = PyUnicode_FromString(fixturePath("vectors.json").c_str());
    PyObject* work = PyUnicode_FromString(work_.path.c_str());
    PyDict_SetItemString(ns_, "VECTORS", vectors);
    PyDict_SetItemString(ns_, "WORK", work);
    // The dictionary holds its own references, so the local ones are dropped here.
    Py_DECREF(vectors);
    Py_DECREF(work);
    const std::string checks = readFile(fixturePath("pysproto_checks.py"));
    PyObject* code = Py_CompileString(checks.c_str(), "pysproto_checks.py", Py_file_input);
    ASSERT_TRUE(code) << pendingError();
    // One dictionary serves as globals and locals, as in a module: functions defined at top level
    // can see each other, and check() and eval() find them there.
    PyObject* r = PyEval_EvalCode(code, ns_, ns_);
    // Released before the assertion, which returns from SetUp on failure.
    Py_DECREF(code);
    ASSERT_TRUE(r) << pendingError();
    Py_DECREF(r);
  }

  void TearDown() override {
    Py_CLEAR(ns_);
    Common::Detail::CLog::Instance().SetStdOut("/dev/null");
  }

  // Runs the named check of the fixture script.
  void check(const char* name) {
    // A borrowed reference, so it is not released.
    PyObject* f = PyDict_GetItemString(ns_, name);
    ASSERT_TRUE(f) << name;
    PyObject* r = PyObject_CallNoArgs(f);
    // A check fails by raising, which gives a null result; formatting the error also clears it.
    EXPECT_TRUE(r) << name << ": " << pendingError();
    Py_XDECREF(r);
  }

  // Returns the repr of the result, so a string keeps its quotes: Pet comes back as 'Pet'. An
  // exception becomes "raised TypeError: ..." and is cleared, leaving the next call a clean start.
  std::string eval(const std::string& expr) {
    PyObject* r = PyRun_String(expr.c_str(), Py_eval_input, ns_, ns_);
    if (!r) return "raised " + pendingError();
    PyObject* s = PyObject_Repr(r);
    std::string text = PyUnicode_AsUTF8(s);
    Py_DECREF(s);
    Py_DECREF(r);
    return text;
  }

  packtest::ScratchDir work_;
  std::string logPath_;
  PyObject* ns_ = nullptr;
};

}  // namespace

TEST_F(PySproto, EveryVector) { check("check_every_vector"); }
TEST_F(PySproto, ValueForms) { check("check_value_forms"); }
TEST_F(PySproto, ValuesThatDoNotFit) { check("check_values_that_do_not_fit"); }
TEST_F(PySproto, MalformedInput) { check("check_malformed_input"); }
TEST_F(PySproto, ProtocolsAndRpc) { check("check_protocols_and_rpc"); }
TEST_F(PySproto, DumpAndRepr) { check("check_dump_and_repr"); }
TEST_F(PySproto, CreateFileFromDisk) { check("check_create_file"); }

TEST_F(PySproto, CreateFileReadsThroughThePacks) {
  pack::PackHost host;
  pack::setHost(host);
  PF_ClearPkgFiles();
  const std::string bundle = fromHex(vectors().items[0]["bundle_hex"].s);
  packtest::writeFile(work_ / "base.pkg", packtest::buildPackByPath({{"proto/game.spb", bundle},
                                                                     {"proto/bad.spb", "xx"}}));
  // The list holds a single line, the path of the pack, hence the expected count of 1.
  packtest::writeFile(work_ / "list.txt", packtest::bytesOf(work_ / "base.pkg" + "\n"));
  ASSERT_EQ(PF_LoadPkgFiles((work_ / "list.txt").c_str()), 1);

  EXPECT_EQ(eval("sproto_name(sproto_type(sproto_create_file('proto/game.spb'), 'Pet'))"), "'Pet'");
  EXPECT_EQ(eval("sproto_create_file(b'proto/game.spb') is not None"), "True");
  // A missing file and a malformed bundle both give None; only the log lines checked below tell
  // them apart. A wrong argument type raises instead.
  EXPECT_EQ(eval("sproto_create_file('proto/missing.spb')"), "None");
  EXPECT_EQ(eval("sproto_create_file('proto/bad.spb')"), "None");
  // rfind from position 0 is a prefix test, leaving the rest of the message open.
  EXPECT_EQ(eval("sproto_create_file(3)").rfind("raised TypeError", 0), 0u);
  PF_ClearPkgFiles();

  const std::string log = readFile(logPath_);
  EXPECT_NE(log.find("ERROR: sproto_create_file proto/missing.spb: cannot open or read"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR: sproto_create_file proto/bad.spb: bundle too short"),
            std::string::npos)
      << log;
}
