// Compiling a script tree into Script.pkg, and running what it holds.
#include "src/script/PackScripts.h"
#include "src/script/ScriptPack.h"
#include "tests/unit/script/ScriptTestUtil.h"

using namespace scripttest;
using ScriptPack::PackScriptsStatus;

namespace {

// Fixes the fourth argument to null for both tests. A null report is passed straight through,
// which BadInput relies on.
PackScriptsStatus Pack(const std::string& out, const std::string& src, bool stdlib,
                       ScriptPack::PackScriptsReport* report, std::string* error) {
  return ScriptPack::PackScripts(out, src, stdlib, nullptr, report, error);
}

TEST(PackScripts, TreeAndStandardModules) {
  // Everything below runs Python in this process, so the interpreter has to be up before the first
  // pack is built.
  EnsureInterpreter();
  ScratchDir dir("packscripts");
  WriteText(dir / "src/ps_main.py",
            "import json, ps_pkg.sub\nOUT = json.dumps({'a': ps_pkg.sub.V})\n");
  WriteText(dir / "src/ps_pkg/__init__.py", "");
  WriteText(dir / "src/ps_pkg/sub.py",
            "import EDebug\nV = [1, 2]\n");               // native: not looked for on disk
  WriteText(dir / "src/ps_tools.py", "import timeit\n");  // a development tool the game asks for
  ScriptPack::PackScriptsReport report;
  std::string error;
  ASSERT_EQ(Pack(dir / "game/Script.pkg", dir / "src", true, &report, &error),
            PackScriptsStatus::Ok)
      << error;
  // ps_main, ps_pkg/__init__, ps_pkg/sub and ps_tools; the standard modules are counted apart, in
  // report.stdlib.
  EXPECT_EQ(report.scripts, 4u);
  EXPECT_GE(report.stdlib, 3u);  // json, json.decoder, json.encoder, json.scanner, re...

  // pfexists takes only an element name, so the folder that holds Script.pkg has to be set before
  // the lookups below.
  ASSERT_EQ(Python::SetPythonHome(dir / "game"), 1);
  for (const char* element : {"ps_main.o", "ps_pkg/__init__.o", "ps_pkg/sub.o",
                              "lib/json/__init__.o", "lib/json/decoder.o"})
    EXPECT_EQ(ScriptPack::pfexists(element), 1) << element;
  EXPECT_EQ(ScriptPack::pfexists("lib/os.o"), 0);  // frozen in the interpreter
  // It is in the pack because ps_tools.py imports it.
  EXPECT_EQ(ScriptPack::pfexists("lib/timeit.o"), 1);
  // Self-test imports of standard modules do not drag the test tools in.
  EXPECT_EQ(ScriptPack::pfexists("lib/doctest.o"), 0);
  EXPECT_EQ(ScriptPack::pfexists("lib/unittest/__init__.o"), 0);

  // The game's own view: only the two pack entries on sys.path.
  ASSERT_TRUE(Exec("import sys\nsys.path[:] = ['" + (dir / "game/Script.pkg") + "', '" +
                   (dir / "game/Script.pkg/lib") + "']\nsys.path_importer_cache.clear()\n"));
  // Importing ps_main runs its body, which in turn imports json and ps_pkg.sub. V is [1, 2], so
  // dumps gives {"a": [1, 2]}.
  EXPECT_EQ(Eval("__import__('ps_main').OUT"), "{\"a\": [1, 2]}");
  EXPECT_EQ(Eval("__import__('json').__file__"), dir / "game/Script.pkg/lib/json/__init__.o");
  // __import__ of a dotted name returns the top package, ps_pkg, hence the further .sub.
  EXPECT_EQ(Eval("__import__('ps_pkg.sub').sub.__spec__.loader.__class__.__name__"),
            "ScriptPackLoader");
  // Later tests in the same process must not meet modules that came from this pack. The names are
  // gathered in a list first, because deleting from sys.modules while iterating over it raises an
  // error.
  Exec(
      "import sys\nsys.path[:] = []\nsys.path_importer_cache.clear()\n"
      "for k in [k for k in sys.modules if k.startswith(('ps_', 'json'))]: del sys.modules[k]\n");
  ScriptPack::PF_ClearScriptFiles();
}

TEST(PackScripts, BadInput) {
  EnsureInterpreter();
  ScratchDir dir("packbad");
  std::string error;
  EXPECT_EQ(Pack(dir / "out.pkg", dir / "missing", false, nullptr, &error),
            PackScriptsStatus::BadInput);
  // A folder that exists but holds no script is refused just as a missing one is.
  std::filesystem::create_directories(dir / "empty");
  EXPECT_EQ(Pack(dir / "out.pkg", dir / "empty", false, nullptr, &error),
            PackScriptsStatus::BadInput);
  WriteText(dir / "syntax/ok.py", "A = 1\n");
  // The fault is on the first line, which the message has to name together with the file. The
  // valid ok.py beside it does not save the tree.
  WriteText(dir / "syntax/broken.py", "def f(:\n  pass\n");
  EXPECT_EQ(Pack(dir / "out.pkg", dir / "syntax", false, nullptr, &error),
            PackScriptsStatus::BadInput);
  EXPECT_NE(error.find("broken.py"), std::string::npos) << error;
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  // The three calls share this output path, so this shows that none of them left a package behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pkg"));
  // A syntax error raises a Python exception; left pending, it would surface in some later,
  // unrelated Python call.
  EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
