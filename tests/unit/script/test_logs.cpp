// The engine log, side logs and module EDebug.
#include <regex>

#include "src/map/MapLog.h"
#include "tests/unit/script/ScriptTestUtil.h"

using namespace scripttest;
using Common::Detail::CLog;
using Common::Detail::CLogFile;

namespace {

TEST(EngineLog, LinesRenameAndSameName) {
  ScratchDir dir("enginelog");
  std::string first = dir / "a.log";
  CLog::Instance().SetStdOut(first.c_str());
  EXPECT_EQ(CLog::Instance().Printf("hello %d", 1), 0);
  // regex_match must cover the whole file, so this also shows that Printf adds the newline and
  // writes nothing else.
  EXPECT_TRUE(std::regex_match(ReadText(first), std::regex(R"(\[\d\d:\d\d\.\d\d\] hello 1\n)")));
  CLog::Instance().SetStdOut(first.c_str());  // same name: not truncated
  CLog::Instance().Printf("again");
  EXPECT_NE(ReadText(first).find("hello 1"), std::string::npos);
  CLog::Instance().Clear();  // truncates
  EXPECT_EQ(ReadText(first), "");
  CLog::Instance().SetStdOut("");  // no file: silent
  EXPECT_EQ(CLog::Instance().Printf("lost"), -1);
  // The log is a singleton, so it is pointed away from the scratch directory before that goes.
  CLog::Instance().SetStdOut("/dev/null");
}

TEST(EngineLog, RelativeNamesUseTheWorkPath) {
  ScratchDir dir("workpath");
  // Static, so that the lambda below can reach it without a capture.
  static std::string base;
  base = dir.str();
  Common::Detail::SetWorkPathProvider([] { return base; });
  CLog::Instance().SetStdOut("rel.log");
  CLog::Instance().Printf("x");
  EXPECT_NE(ReadText(dir / "rel.log").find("] x\n"), std::string::npos);
  CLogFile::Instance().OutputWithTime("side.log", "%s", "y");
  EXPECT_NE(ReadText(dir / "side.log").find("] y"), std::string::npos);
  CLog::Instance().SetStdOut("/dev/null");
  CLogFile::Instance().CloseAll();
  Common::Detail::SetWorkPathProvider(nullptr);
}

TEST(EDebug, Functions) {
  EnsureInterpreter();
  ScratchDir dir("edebug");
  LogTo log(dir / "Engine.log");
  // The path is pasted between single quotes in the Python source, so it must hold no quote or
  // backslash.
  std::string side = dir / "side.log";
  std::string source =
      "import EDebug\n"
      "EDebug.Print('plain')\n"
      "EDebug.Print(b'\\xc4\\xe3')\n"  // GBK bytes go out as they are
      "EDebug.ColorPrint('magenta', 'coloured')\n"
      "EDebug.PrintError('oops')\n"
      "EDebug.Output('" +
      side +
      "', 'a')\n"
      "EDebug.Output('" +
      side +
      "', 'b')\n"
      "assert EDebug.WaitInput() == ''\n";
  // The comma expression runs only if Exec fails: it prints the Python traceback, then streams an
  // empty string.
  ASSERT_TRUE(Exec(source)) << (PyErr_Print(), "");
  std::string logged = log.text();
  EXPECT_NE(logged.find("] plain\n"), std::string::npos);
  EXPECT_NE(logged.find("] \xc4\xe3\n"), std::string::npos);
  EXPECT_NE(logged.find("] coloured\n"), std::string::npos);
  EXPECT_NE(logged.find("] oops\n"), std::string::npos);  // no error file: log only
  EXPECT_EQ(logged.find("magenta"), std::string::npos);
  // Output adds no newline: both texts on one line, each behind its prefix.
  EXPECT_TRUE(std::regex_match(
      ReadText(side),
      std::regex(
          R"(\[\d{4}-\d\d-[ \d]\d \d\d:\d\d\.\d\d\] a\[\d{4}-\d\d-[ \d]\d \d\d:\d\d\.\d\d\] b)")))
      << ReadText(side);

  // Error file on and off.
  std::string err = dir / "err.txt";
  ASSERT_TRUE(Exec("import EDebug\nEDebug.SetStdErr('" + err +
                   "')\nEDebug.PrintError('bad')\n"
                   "EDebug.SetStdErr('')\nEDebug.PrintError('quiet')\n"));
  std::string written = ReadText(err);
  // The error file has its prefix on a line of its own, while in the engine log the text follows
  // on the same line.
  EXPECT_NE(written.find("]\nbad\n"), std::string::npos);
  EXPECT_EQ(written.find("quiet"), std::string::npos);
}

TEST(EDebug, PrintWritesEveryTextWhole) {
  EnsureInterpreter();
  ScratchDir dir("edebug_whole");
  LogTo log(dir / "Engine.log");
  // Surrogate escapes (what a text result made of non-UTF-8 bytes holds) go
  // out as their bytes; other lone surrogates visibly; a zero byte as \x00.
  ASSERT_TRUE(
      Exec("import EDebug\n"
           "EDebug.Print(b'\\xc4\\xe3'.decode('utf-8', 'surrogateescape'))\n"
           "EDebug.Print('lone \\ud800 surrogate')\n"
           "EDebug.Print('a\\0b')\n"
           "EDebug.Print(b'c\\0d')\n"
           "EDebug.PrintError('e\\0f')\n"))
      << (PyErr_Print(), "");
  // Byte C4 was decoded to U+DCC4 and E3 to U+DCE3, which map back to the two bytes. U+D800 lies
  // outside the escape range DC80 to DCFF, so no byte stands behind it and it appears as a written
  // escape.
  std::string logged = log.text();
  EXPECT_NE(logged.find("] \xc4\xe3\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("] lone \\ud800 surrogate\n"), std::string::npos) << logged;
  // The doubled backslash makes this four visible characters, not a zero byte. Finding b behind
  // them shows that the text was not cut at the zero.
  EXPECT_NE(logged.find("] a\\x00b\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("] c\\x00d\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("] e\\x00f\n"), std::string::npos) << logged;
}

TEST(EDebug, WrongArgumentsRaise) {
  EnsureInterpreter();
  struct Case {
    const char* call;
    const char* error;
  } cases[] = {
      {"EDebug.Print(1)", "TypeError"},
      {"EDebug.Print()", "TypeError"},
      {"EDebug.Output('x')", "TypeError"},
      {"EDebug.SetStdOut(None)", "TypeError"},
      {"EDebug.Print(text='a')", "TypeError"},
      {"EDebug.ReloadModule('no_such_module_y')", "ModuleNotFoundError"},
  };
  for (const Case& c : cases) {
    // A fresh dictionary keeps r of one case from being read in the next.
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    // The snippet catches the exception itself, so Exec succeeds either way, and r is 'none' if
    // the call did not raise.
    ASSERT_TRUE(Exec(std::string("import EDebug\ntry:\n  ") + c.call +
                         "\n  r = 'none'\nexcept Exception as e:\n  r = type(e).__name__\n",
                     globals));
    // The item and its UTF-8 text belong to globals, so they are compared before it is released.
    EXPECT_STREQ(PyUnicode_AsUTF8(PyDict_GetItemString(globals, "r")), c.error) << c.call;
    Py_DECREF(globals);
  }
}

TEST(MapLog, WritesThroughSysStreams) {
  EnsureInterpreter();
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* g = PyModule_GetDict(main);
  // Catch offers write and no flush, so MYMAP_LOG has to manage with that. The snippets run in the
  // dictionary of __main__, where Eval later finds caught.
  ASSERT_TRUE(
      Exec("import sys\n"
           "class Catch:\n"
           "  def __init__(self): self.text = ''\n"
           "  def write(self, t): self.text += t\n"
           "_out, _err = sys.stdout, sys.stderr\n"
           "sys.stdout, sys.stderr = Catch(), Catch()\n",
           g));
  rpgcore::g_nMyMapLogLevel = 1;
  // The line feed after 5 and the final carriage return come out as one space each, while quotes
  // and backslash pass unchanged. The newline at the end is added by the log.
  EXPECT_EQ(rpgcore::MYMAP_LOG("route %d\nfrom 'a' to \"b\" \\ done\r", 5), 1);
  rpgcore::g_nMyMapLogLevel = 2;
  EXPECT_EQ(rpgcore::MYMAP_LOG("blocked"), 1);
  rpgcore::g_nMyMapLogLevel = 3;
  EXPECT_EQ(rpgcore::MYMAP_LOG("silent"), 0);
  ASSERT_TRUE(
      Exec("caught = (sys.stdout.text, sys.stderr.text)\n"
           "sys.stdout, sys.stderr = _out, _err\n",
           g));
  EXPECT_EQ(Eval("__import__('__main__').caught[0]"),
            "[DEBUG]:route 5 from 'a' to \"b\" \\ done \n");
  EXPECT_EQ(Eval("__import__('__main__').caught[1]"), "[ERROR]:blocked\n");
}

}  // namespace
