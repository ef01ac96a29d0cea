// The script half of the life cycle: start-up snippet, init and main, the
// per-frame call, restart sweeps and the quit call.
#include "src/script/ScriptPack.h"
#include "tests/unit/script/ScriptTestUtil.h"

using namespace scripttest;

namespace {

// The records are kept in sys rather than in main's own globals, so that they outlive main when a
// restart sweeps it away.
const char* const kMain =
    "import sys, lc_helper\n"
    "import importlib\n"  // registers importlib._bootstrap, a second name of _frozen_importlib
    "def Start(): sys.lc_events.append('start')\n"
    "def Loop(t):\n"
    "    sys.lc_events.append(round(t, 3))\n"
    "    if sys.lc_answer == 'raise': raise RuntimeError('loop failed')\n"
    "    return sys.lc_answer\n"
    "def PurgeEngineVariable(): sys.lc_events.append('purge')\n";

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureInterpreter();
    std::string importlib = ReadText("/usr/lib/python3.11/importlib/__init__.py");
    BuildPack(dir_.str(), {{"init.py", "import sys\nsys.lc_events.append('init')\n"},
                           {"main.py", kMain},
                           {"lib/lc_helper.py", "VALUE = 1\n"},
                           {"lib/importlib/__init__.py", importlib},
                           {"lib/warnings.py", ReadText("/usr/lib/python3.11/warnings.py")}});
    ASSERT_TRUE(Exec("import sys\nsys.lc_events = []\nsys.lc_answer = None\n"));
    s_isScriptpkg = Python::SetPythonHome(dir_.str());
  }
  void TearDown() override {
    // This pointer outlives the fixture. Left set, it would make a later null check fail, as in
    // NoPackMeansNoScripts.
    Py_CLEAR(g_PyLoopFunc);
    Py_CLEAR(Python::s_initModule);
    // A module still in sys.modules would be returned without running its code again, so the next
    // test would miss its 'init' event.
    Exec(
        "import sys\nsys.path[:] = []\n"
        "for k in ('init', 'main', 'lc_helper'): sys.modules.pop(k, None)\n");
    ScriptPack::PF_ClearScriptFiles();
  }
  std::string Log() { return log_.text(); }
  std::string Events() { return Eval("__import__('sys').lc_events"); }
  void Set(const std::string& statement) { ASSERT_TRUE(Exec("import sys\n" + statement)); }

  // Declared before log_, whose path is built from it; the reverse order of destruction also ends
  // the log before its directory.
  ScratchDir dir_{"lifecycle"};
  LogTo log_{dir_ / "Engine.log"};
};

TEST_F(Lifecycle, StartLoopAnswers) {
  Start();
  EXPECT_EQ(Events(), "['init', 'start']") << Log();
  ASSERT_NE(g_PyLoopFunc, nullptr);
  // answer is a Python expression for what main.Loop returns, quit the int that Loop must hand
  // back. True gives 1 because bool is a subclass of int, and __index__ lets an object count as an
  // integer. A float has no __index__, so 2.5 ends as 0 rather than being cut to 2.
  struct Case {
    const char* answer;
    int quit;
  } cases[] = {{"None", 0},
               {"0", 0},
               {"1", 1},
               {"7", 7},
               {"-1", -1},
               {"2**31 - 1", 2147483647},
               {"-2**31", -2147483647 - 1},
               {"2**31", 0},  // past int: the parser's overflow report, counts as 0
               {"-2**70", 0},
               {"True", 1},
               {"type('I', (int,), {})(3)", 3},
               {"type('X', (), {'__index__': lambda self: 5})()", 5},
               {"2.5", 0},
               {"'text'", 0},
               {"'raise'", 0}};
  for (const Case& c : cases) {
    Set(std::string("sys.lc_answer = ") + c.answer);
    EXPECT_EQ(Loop(0.25f), c.quit) << c.answer;
    // An exception left pending would surface in some later, unrelated Python call, so the error
    // cases must clear it as well as report it.
    EXPECT_FALSE(PyErr_Occurred()) << c.answer;
  }
  std::string logged = log_.text();
  EXPECT_NE(logged.find("TypeError"), std::string::npos);  // a non-integer answer is reported
  EXPECT_NE(logged.find("OverflowError"), std::string::npos);
  EXPECT_NE(logged.find("<class 'RuntimeError'>: loop failed"), std::string::npos);
  EXPECT_NE(logged.find("in 'Loop'"), std::string::npos);
  PurgeScripts();
  EXPECT_EQ(g_PyLoopFunc, nullptr);
  EXPECT_NE(Events().find("'purge'"), std::string::npos);
}

TEST_F(Lifecycle, RestartSweepsToTheSnapshot) {
  Start();
  std::string home = dir_.str();
  std::string expectedPath = "['" + home + "/Script.pkg', '" + home + "/Script.pkg/lib']";
  EXPECT_EQ(Eval("__import__('sys').path"), expectedPath);
  // A codec first used after the snapshot stays usable: the interpreter's
  // codec cache keeps its module's functions.
  EXPECT_EQ(Eval("'\\u4f60'.encode('gb18030')"), "b'\\xc4\\xe3'");
  // The reference is borrowed, so one is taken. It keeps the old module alive through the sweeps;
  // otherwise its address could be reused and the pointer comparison after the loop would prove
  // nothing.
  PyObject* helper = PyImport_AddModule("lc_helper");
  Py_INCREF(helper);
  long before = 0;
  for (int round = 0; round < 20; ++round) {
    RestartScriptsBegin();
    RestartScriptsEnd(home);
    EXPECT_EQ(s_isScriptpkg, 1);
    EXPECT_EQ(Eval("__import__('sys').path"), "[]");
    // Only the snapshot's modules are left, and the import system is whole.
    EXPECT_EQ(Eval("sorted(set(__import__('sys').modules) - set(__import__('__main__')"
                   ".g_engineImport._CEngineImporter__prevModules))"),
              "[]");
    // Both names hold one module object, so stripping importlib._bootstrap as a swept module would
    // empty _frozen_importlib too and break later imports.
    EXPECT_EQ(Eval("__import__('_frozen_importlib').ModuleSpec.__name__"), "ModuleSpec");
    StartCommon();
    EXPECT_EQ(Eval("__import__('sys').path"), expectedPath);
    ASSERT_NE(g_PyLoopFunc, nullptr);
    EXPECT_EQ(Eval("__import__('lc_helper').VALUE"), "1");  // re-imported, fresh
    EXPECT_EQ(Eval("'\\u4f60'.encode('gb18030')"), "b'\\xc4\\xe3'");
    Set("import gc\nsys.lc_objects = len(gc.get_objects())\nsys.lc_events[:] = []\n");
    long objects = std::stol(Eval("__import__('sys').lc_objects"));
    // Early rounds may still fill caches, so the third sets the baseline. The margin of 200 leaves
    // room for garbage not yet collected, yet a steady leak of 12 tracked objects per restart
    // fails by round 19: 17 * 12 = 204.
    if (round == 2) before = objects;
    if (round > 2) {
      EXPECT_LT(objects, before + 200) << "round " << round;
    }
  }
  // The swept module objects were stripped; the new one is another object.
  EXPECT_NE(PyImport_AddModule("lc_helper"), helper);
  EXPECT_FALSE(PyObject_HasAttrString(helper, "VALUE"));
  Py_DECREF(helper);
  EXPECT_EQ(Events(), "[]");
  EXPECT_EQ(log_.text().find("ERR:"), std::string::npos);
}

TEST_F(Lifecycle, NoPackMeansNoScripts) {
  // Loose files beside a missing pack are never imported.
  ScratchDir loose("loose");
  WriteText(loose / "init.py", "import sys\nsys.lc_events.append('loose init')\n");
  WriteText(loose / "main.py", "def Start(): pass\n");
  // SetUp has already selected a working pack. This call must replace that choice, or the
  // fixture's init and main would run and add their events.
  s_isScriptpkg = Python::SetPythonHome(loose.str());
  EXPECT_EQ(s_isScriptpkg, 0);
  EXPECT_EQ(Python::LoadInitModule(), 1);
  StartCommon();
  EXPECT_EQ(Events(), "[]");
  EXPECT_EQ(g_PyLoopFunc, nullptr);
}

TEST_F(Lifecycle, FailingInitMissingMainMissingLoop) {
  // A failing init keeps main from running, so even the valid kMain leaves no 'start' event.
  // Without Loop, Start has still run. A Start that raises leaves Loop in place, so loop is true
  // there.
  struct Case {
    const char* name;
    std::map<std::string, std::string> sources;
    const char* logLine;
    const char* events;
    bool loop;
  } cases[] = {
      {"init raises",
       {{"init.py", "raise ValueError('bad init')\n"}, {"main.py", kMain}},
       "<class 'ValueError'>: bad init",
       "[]",
       false},
      {"no main", {{"init.py", "pass\n"}}, "canot load main", "[]", false},
      {"main without Loop",
       {{"init.py", "pass\n"}, {"main.py", "import sys\ndef Start(): sys.lc_events.append('s')\n"}},
       "canot get main.Loop",
       "['s']",
       false},
      {"Start raises",
       {{"init.py", "pass\n"},
        {"main.py", "def Start(): raise KeyError('in start')\ndef Loop(t): return 0\n"}},
       "<class 'KeyError'>: 'in start'",
       "[]",
       true},
  };
  for (const Case& c : cases) {
    ScratchDir game("variant");
    LogTo log(game / "Engine.log");
    BuildPack(game.str(), c.sources);
    // Without this reset, a variant could get the init or main cached by the one before it, and
    // its own sources would not run.
    Set("sys.lc_events[:] = []\nfor k in ('init', 'main'): sys.modules.pop(k, None)\nsys.path[:] = "
        "[]");
    Py_CLEAR(g_PyLoopFunc);
    s_isScriptpkg = Python::SetPythonHome(game.str());
    StartCommon();
    EXPECT_NE(log.text().find(c.logLine), std::string::npos) << c.name << "\n" << log.text();
    EXPECT_EQ(Events(), c.events) << c.name;
    EXPECT_EQ(g_PyLoopFunc != nullptr, c.loop) << c.name;
    EXPECT_FALSE(PyErr_Occurred()) << c.name;
  }
}

}  // namespace
