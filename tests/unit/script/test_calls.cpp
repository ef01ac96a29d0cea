// Call helpers and script error reports.
#include <cstring>
#include <regex>

#include "tests/unit/script/ScriptTestUtil.h"

using namespace scripttest;

namespace {

// A module "calltest" with functions and a class, installed in sys.modules.
PyObject* CallModule() {
  EnsureInterpreter();
  static PyObject* module = nullptr;
  if (module) return module;
  module = PyImport_AddModule("calltest");  // borrowed, kept by sys.modules
  PyObject* dict = PyModule_GetDict(module);
  PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins());
  EXPECT_TRUE(
      Exec("def add(a, b): return a + b\n"
           "def none(): return None\n"
           "def text(): return 'hello' + str(len('abc'))\n"
           "def one(x): return x\n"
           "def inner(): raise ValueError('deep')\n"
           "def middle(): inner()\n"
           "def outer(): middle()\n"
           "class Obj:\n"
           "  def twice(self, x): return 2 * x\n",
           dict));
  return module;
}

TEST(CallHelpers, ResultsAndCodes) {
  PyObject* module = CallModule();
  ScratchDir dir("calls");
  LogTo log(dir / "Engine.log");

  int value = 7;
  EXPECT_EQ(Python::RunFunction("calltest", "add", "i", &value, "(ii)", 2, 3), 0);
  EXPECT_EQ(value, 5);

  value = 7;  // a None result leaves the caller's default alone
  EXPECT_EQ(Python::RunFunction("calltest", "none", "i", &value, "()"), -1);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(Python::RunFunction("calltest", "none", "", nullptr, "()"), 0);

  PyObject* obj = nullptr;  // "O" hands the reference over
  EXPECT_EQ(Python::RunFunction("calltest", "text", "O", &obj, "()"), 0);
  ASSERT_NE(obj, nullptr);
  EXPECT_STREQ(PyUnicode_AsUTF8(obj), "hello3");
  EXPECT_EQ(Py_REFCNT(obj), 1);
  Py_DECREF(obj);

  const char* text = nullptr;  // "s" stays valid after the result is dropped
  EXPECT_EQ(Python::RunFunction("calltest", "text", "s", &text, "()"), 0);
  EXPECT_STREQ(text, "hello3");

  // A single non-tuple argument format still calls with one argument.
  EXPECT_EQ(Python::RunFunction("calltest", "one", "i", &value, "i", 42), 0);
  EXPECT_EQ(value, 42);

  // Parse failure: reported, -1.
  EXPECT_EQ(Python::RunFunction("calltest", "text", "i", &value, "()"), -1);
  EXPECT_FALSE(PyErr_Occurred());

  // Unknown module or function: logged and -1.
  EXPECT_EQ(Python::RunFunction("no_such_module_x", "f", "", nullptr, "()"), -1);
  EXPECT_EQ(Python::RunFunction("calltest", "nothere", "", nullptr, "()"), -1);
  EXPECT_FALSE(PyErr_Occurred());
  std::string logged = log.text();
  EXPECT_NE(logged.find("Can't load no_such_module_x"), std::string::npos);
  EXPECT_NE(logged.find("Can't get calltest.nothere"), std::string::npos);

  // An argument tuple that cannot be built: 1, not reported.
  EXPECT_EQ(Python::RunFunction("calltest", "one", "", nullptr, "(O)", (PyObject*)nullptr), 1);
  PyErr_Clear();

  // Methods by name and on a callable.
  PyObject* instance = PyObject_CallMethod(module, "Obj", nullptr);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(Python::RunMethod(instance, "twice", "i", &value, "(i)", 21), 0);
  EXPECT_EQ(value, 42);
  PyObject* add = PyObject_GetAttrString(module, "add");
  EXPECT_EQ(Python::RunMethod(add, "i", &value, "(ii)", 1, 1), 0);
  EXPECT_EQ(value, 2);
  Py_DECREF(add);
  EXPECT_EQ(Python::RunMethod(nullptr, "twice", "", nullptr, "()"), -1);

  // A missing method is silent: -1 and no log line.
  size_t before = log.text().size();
  EXPECT_EQ(Python::RunMethod(instance, "Missing", "", nullptr, "()"), -1);
  EXPECT_EQ(log.text().size(), before);
  Py_DECREF(instance);
}

TEST(CallHelpers, ScriptTargets) {
  CallModule();
  PyObject* instance = PyObject_CallMethod(PyImport_AddModule("calltest"), "Obj", nullptr);
  PyObject* weak = PyWeakref_NewRef(instance, nullptr);
  PyObject* proxy = PyWeakref_NewProxy(instance, nullptr);
  EXPECT_EQ(Python::getScriptTarget(nullptr), nullptr);
  EXPECT_EQ(Python::getScriptTarget(instance), instance);
  EXPECT_EQ(Python::getScriptTarget(weak), instance);
  EXPECT_EQ(Python::getScriptTarget(proxy), instance);
  Py_DECREF(instance);  // the referent dies: the target is gone
  EXPECT_EQ(Python::getScriptTarget(weak), nullptr);
  EXPECT_EQ(Python::getScriptTarget(proxy), nullptr);
  Py_DECREF(weak);
  Py_DECREF(proxy);
}

TEST(CallHelpers, FormatBufferIsSharedAndBounded) {
  const char* a = Python::GetFormatString("%d-%s", 12, "x");
  EXPECT_STREQ(a, "12-x");
  std::string longText(10000, 'q');
  const char* b = Python::GetFormatString("%s", longText.c_str());
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::strlen(b), 4095u);
}

TEST(ErrorReport, TracebackLinesInLogAndErrorFile) {
  CallModule();
  ScratchDir dir("traceback");
  LogTo log(dir / "Engine.log");
  std::string errorFile = dir / "error.txt";
  Python::SetErrorFilePath(errorFile.c_str());
  EXPECT_EQ(Python::RunFunction("calltest", "outer", "", nullptr, "()"), -1);
  EXPECT_FALSE(PyErr_Occurred());
  Python::SetErrorFilePath("");

  // Three frames outermost first (the call itself adds no frame), then type and value.
  std::regex engineLine(R"(\[\d\d:\d\d\.\d\d\] File '<string>', line (\d+) ,in '(\w+)'\n)");
  std::string logged = log.text();
  std::vector<std::string> functions;
  for (std::sregex_iterator it(logged.begin(), logged.end(), engineLine), end; it != end; ++it)
    functions.push_back((*it)[2]);
  EXPECT_EQ(functions, (std::vector<std::string>{"outer", "middle", "inner"}));
  EXPECT_NE(logged.find("] <class 'ValueError'>: deep\n"), std::string::npos);

  std::string written = ReadText(errorFile);
  EXPECT_TRUE(
      std::regex_search(written, std::regex(R"(^\[\d{4}-\d\d-[ \d]\d \d\d:\d\d\.\d\d\]\n)")))
      << written;
  EXPECT_NE(written.find("File '<string>', line 5 ,in 'inner'\n<class 'ValueError'>: deep\n"),
            std::string::npos)
      << written;
}

TEST(ErrorReport, EngineErrorAndNothingPending) {
  EnsureInterpreter();
  ScratchDir dir("engineerror");
  LogTo log(dir / "Engine.log");
  Python::PythonError();  // nothing pending: nothing written
  EXPECT_EQ(log.text(), "");
  std::string errorFile = dir / "error.txt";
  Python::SetErrorFilePath(errorFile.c_str());
  Python::EngineError("native trouble", true);
  Python::EngineError("script trouble", false);
  Python::SetErrorFilePath("");
  std::string written = ReadText(errorFile);
  EXPECT_NE(written.find("]\nEngine:native trouble\n"), std::string::npos) << written;
  EXPECT_NE(written.find("]\nscript trouble\n"), std::string::npos) << written;
  EXPECT_NE(log.text().find("] native trouble\n"), std::string::npos);
}

}  // namespace
