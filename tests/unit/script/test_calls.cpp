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
           "def deep(n): return deep(n + 1) if n < 200 else 1 / 0\n"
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

double g_now = 0;
double FakeClock() { return g_now; }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first report of a traceback is whole; the same one again only counts
// until 5 seconds have passed since its last line, then one line says how
// many; another error is whole; pending counts go out when their time is up.
TEST(ErrorReport, RepeatsFoldIntoCountLines) {
  CallModule();
  ScratchDir dir("fold");
  LogTo log(dir / "Engine.log");
  const std::string errorFile = dir / "error.txt";
  Python::SetErrorFilePath(errorFile.c_str());
  Python::SetReportClock(FakeClock);
  const std::string tail = "] File '<string>', line 5 ,in 'inner'\n";
  struct Step {
    double at;
    const char* call;  // "outer", "other", "flush", "flush all"
    size_t traces, counts;
    const char* countLine;
  } steps[] = {
      {100.0, "outer", 1, 0, nullptr},
      {101.0, "outer", 1, 0, nullptr},
      {104.9, "outer", 1, 0, nullptr},
      {105.0, "outer", 1, 1, "The same error 3 more times: <class 'ValueError'>: deep\n"},
      {106.0, "outer", 1, 1, nullptr},
      {107.0, "flush", 1, 1, nullptr},  // 2 seconds since the count line
      {110.0, "flush", 1, 2, "The same error 1 more times: <class 'ValueError'>: deep\n"},
      {110.5, "other", 1, 2, nullptr},  // another traceback: whole
      {111.0, "outer", 1, 2, nullptr},
      {111.5, "flush all", 1, 3, "The same error 1 more times: <class 'ValueError'>: deep\n"},
  };
  for (const Step& s : steps) {
    g_now = s.at;
    const std::string call = s.call;
    if (call == "outer") {
      EXPECT_EQ(Python::RunFunction("calltest", "outer", "", nullptr, "()"), -1);
    } else if (call == "other") {
      EXPECT_EQ(Python::RunFunction("calltest", "add", "", nullptr, "(is)", 1, "x"), -1);
    } else {
      Python::FlushErrorRepeats(call == "flush all");
    }
    const std::string text = log.text();
    EXPECT_EQ(Count(text, tail), s.traces) << s.at << "\n" << text;
    EXPECT_EQ(Count(text, "The same error"), s.counts) << s.at << "\n" << text;
    if (s.countLine) {  // the last line written (the log adds its own line break)
      const std::string last = std::string("] ") + s.countLine + "\n";
      EXPECT_EQ(text.substr(text.size() - last.size()), last) << s.at;
    }
  }
  const std::string text = log.text();
  EXPECT_EQ(Count(text, "<class 'TypeError'>: unsupported operand"), 1u) << text;
  Python::SetReportClock(nullptr);
  Python::SetErrorFilePath("");
  // The error file has the same lines, each report behind its time header.
  const std::string written = ReadText(errorFile);
  EXPECT_EQ(Count(written, "File '<string>', line 5 ,in 'inner'\n"), 1u) << written;
  EXPECT_EQ(Count(written, "The same error"), 3u) << written;
}

// A long traceback keeps its first and last ten frames and says how many
// were left out between them.
TEST(ErrorReport, LongTracebacksKeepTheirEnds) {
  CallModule();
  ScratchDir dir("longtrace");
  LogTo log(dir / "Engine.log");
  EXPECT_EQ(Python::RunFunction("calltest", "deep", "", nullptr, "(i)", 0), -1);
  const std::string text = log.text();
  std::regex frame(R"(\] File '<string>', line \d+ ,in 'deep'\n)");
  const auto frames =
      std::distance(std::sregex_iterator(text.begin(), text.end(), frame), std::sregex_iterator());
  EXPECT_EQ(frames, 20);
  EXPECT_EQ(Count(text, "] ... 181 frames left out ...\n"), 1u) << text;
  EXPECT_NE(text.find("] <class 'ZeroDivisionError'>: division by zero\n"), std::string::npos);
  // The cut sits between the tenth and the eleventh-last frame.
  const size_t cut = text.find("frames left out");
  EXPECT_EQ(Count(text.substr(0, cut), "in 'deep'"), 10u);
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
