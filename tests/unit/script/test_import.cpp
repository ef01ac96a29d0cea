// The script pack: name hash, reader, and import of compiled modules.
#include <algorithm>
#include <string>

#include "src/pack/PackFormat.h"
#include "src/script/ScriptPack.h"
#include "src/script/ScriptPackBuilder.h"
#include "tests/unit/script/ScriptTestUtil.h"

using namespace scripttest;

namespace {

// The name hash written out from its description: the step, the "./" drop,
// folding, separators; every byte of the path, with the chosen sign.
uint32_t PlainHash(const std::string& path, bool signedBytes) {
  uint32_t h = 0, k = 0;
  auto add = [&](int32_t v) {
    ++k;
    h += static_cast<uint32_t>(v) * k;
    if (h >= 0x8000000Bu) h -= 0x8000000Bu;
    h *= 0xFFFFFFEFu;
  };
  size_t i = path.rfind("./", 0) == 0 || path.rfind(".\\", 0) == 0 ? 2 : 0;
  bool separator = false;
  for (size_t at = 0; i < path.size(); ++i, ++at) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == '/' || c == '\\') {
      if (at == 0 || separator) continue;
      add(92);
      separator = true;
      continue;
    }
    separator = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    add(signedBytes ? static_cast<signed char>(c) : c);
  }
  return h ^ 0x12348765u;
}

// One table through both packs' hashes: the engine packs take bytes as
// signed, the script pack as unsigned; the two agree on ASCII paths of any
// length (260 bytes and more included) and part on bytes of 0x80 and above.
TEST(ScriptPackHash, OneTableThroughBothHashes) {
  const std::string deep = "lib/" + std::string(300, 'x') + "/Mod.o";
  const std::string wide = std::string(259, 'a') + "/b.o";  // 263 bytes
  struct Case {
    std::string path;
    uint32_t engine, script;  // 0: computed by PlainHash
  } cases[] = {
      {"", 0x12348765u, 0x12348765u},
      {"./", 0x12348765u, 0x12348765u},
      {"abc", 0xEDCDFF2Fu, 0xEDCDFF2Fu},
      {"ui/a.png", 0xF00A27BBu, 0xF00A27BBu},
      {"UI\\A.PNG", 0xF00A27BBu, 0xF00A27BBu},
      {"./ui//a.png", 0xF00A27BBu, 0xF00A27BBu},
      {"/ui/a.png", 0xF00A27BBu, 0xF00A27BBu},
      {"\xE9", 0x92348527u, 0xEDCB77E2u},
      {"lib/os.o", 0, 0},
      {std::string(259, 'd'), 0, 0},
      {std::string(260, 'd'), 0, 0},
      {wide, 0, 0},
      {deep, 0, 0},
      {std::string(5000, 'x'), 0, 0},
      {"\xe6\xa8\xa1\xe5\x9d\x97.o", 0, 0},  // a module named in Chinese
      {std::string(270, 'z') + "\xe9.o", 0, 0},
  };
  for (const Case& c : cases) {
    const uint32_t engine = c.engine ? c.engine : PlainHash(c.path, true);
    const uint32_t script = c.script ? c.script : PlainHash(c.path, false);
    EXPECT_EQ(PF_GetFileNameHash(c.path.c_str()), engine) << c.path.size() << " bytes";
    EXPECT_EQ(ScriptPack::PF_GetFileNameHash(c.path.c_str()), script) << c.path.size() << " bytes";
    const bool ascii = std::all_of(c.path.begin(), c.path.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    EXPECT_EQ(engine == script, ascii) << c.path.size() << " bytes";
  }
  // Every byte counts, however long the path.
  EXPECT_NE(ScriptPack::PF_GetFileNameHash(std::string(260, 'd').c_str()),
            ScriptPack::PF_GetFileNameHash(std::string(259, 'd').c_str()));
}

// A module whose in-pack path is longer than 259 bytes is written and found
// under the same id.
TEST(ScriptPackReader, LongElementPathsRoundTrip) {
  ScratchDir dir("longpath");
  const std::string deep = "pkg/" + std::string(280, 'n') + "/leaf.o";
  ScriptPack::Builder builder;
  ASSERT_TRUE(builder.Add(deep, {'o', 'k'}));
  ASSERT_TRUE(builder.Add("short.o", {'s'}));
  std::string error;
  ASSERT_TRUE(builder.Write(dir / "Script.pkg", &error)) << error;
  ASSERT_EQ(ScriptPack::PF_LoadScriptFiles(dir.str().c_str()), 1);
  EXPECT_EQ(ScriptPack::pfexists(deep.c_str()), 1);
  EXPECT_EQ(ScriptPack::pfexists(deep.substr(0, 259).c_str()), 0);
  ScriptPack::ScriptPackFile* f = ScriptPack::pfopen(deep.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 2);
  ScriptPack::pfclose(f);
  ScriptPack::PF_ClearScriptFiles();
}

TEST(ScriptPackPath, InPackPath) {
  struct Case {
    const char* path;
    size_t length;
    const char* inPack;
  } cases[] = {
      {"/sd/game/Script.pkg/ui/__init__.o", 100, "ui/__init__.o"},
      {"/sd/game/Script.pkg\\ui.o", 100, "ui.o"},
      {"/sd/game/Script.pkg/lib/os.o", 100, "lib/os.o"},
      {"/sd/game/Script.pkg/lib/os.o", 25, "lib/o"},
      {"/sd/game/tools/ui.o", 100, ""},
      {"/sd/game/script.pkg/ui.o", 100, ""},  // case-sensitive
      {"/sd/game/Script.pkg", 100, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptPack::InPackPath(c.path, c.length), c.inPack) << c.path;
    char out[128];
    ScriptPack::getscriptpath__(out, c.path, c.length);
    EXPECT_STREQ(out, c.inPack);
  }
}

TEST(ScriptPackReader, RejectsBrokenPacksAndReadsElements) {
  ScratchDir dir("reader");
  struct Case {
    const char* name;
    std::string bytes;
  } broken[] = {
      {"empty", ""},
      {"exactly24", std::string(24, '\0')},
      {"count0", std::string(4, '\0') + std::string(24, '\0')},
      {"badIndexSize", std::string(4, '\0') + std::string("\x01\0\0\0\x11\0\0\0\x11\0\0\0", 12) +
                           std::string(12, '\0')},
  };
  for (const Case& c : broken) {
    std::string sub = dir / c.name;
    WriteText(sub + "/Script.pkg", c.bytes);
    EXPECT_EQ(ScriptPack::PF_LoadScriptFiles(sub.c_str()), 0) << c.name;
  }
  EXPECT_EQ(ScriptPack::PF_LoadScriptFiles(nullptr), 0);
  EXPECT_EQ(ScriptPack::PF_LoadScriptFiles(""), 0);
  EXPECT_EQ(ScriptPack::PF_LoadScriptFiles((std::string(260, 'd')).c_str()), 0);

  ScriptPack::Builder builder;
  ASSERT_TRUE(builder.Add("a/b.txt", {'h', 'i'}));
  ASSERT_TRUE(builder.Add("c.txt", {}));
  std::string error;
  ASSERT_TRUE(builder.Write(dir / "Script.pkg", &error)) << error;
  ASSERT_EQ(ScriptPack::PF_LoadScriptFiles(dir.str().c_str()), 1);
  EXPECT_EQ(ScriptPack::pfexists("A\\B.TXT"), 1);
  EXPECT_EQ(ScriptPack::pfexists("nothere"), 0);
  ScriptPack::ScriptPackFile* file = ScriptPack::pfopen("a/b.txt", "rb");
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(file->GetSize(), 2);
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "hi");
  EXPECT_TRUE(file->Seek(-1, SEEK_END));
  EXPECT_EQ(file->Tell(), 1);
  EXPECT_FALSE(file->Seek(5, SEEK_SET));
  EXPECT_EQ(file->Write("x", 1), 0u);
  ScriptPack::PF_ClearScriptFiles();  // the handle keeps its content
  EXPECT_EQ(file->GetBuffer()[0], 'h');
  ScriptPack::pfclose(file);
  EXPECT_EQ(ScriptPack::pfopen("a/b.txt", "rb"), nullptr);
  EXPECT_EQ(ScriptPack::PF_OpenFile(""), nullptr);
  ScriptPack::pfclose(nullptr);
}

class PackImport : public ::testing::Test {
 protected:
  void SetUp() override { EnsureInterpreter(); }
  void TearDown() override {
    Exec(
        "import sys\nsys.path = []\nsys.path_importer_cache.clear()\n"
        "for k in [k for k in sys.modules if k.startswith('pk_')]: del sys.modules[k]\n");
    ScriptPack::PF_ClearScriptFiles();
  }
  // Points sys.path at dir's pack, as the host does.
  void UsePack(const std::string& dir) {
    ASSERT_EQ(Python::SetPythonHome(dir), 1);
    PyObject* path = PySys_GetObject("path");
    PyList_SetSlice(path, 0, PyList_GET_SIZE(path), nullptr);
    PyList_Append(path, PyUnicode_FromString((dir + "/Script.pkg").c_str()));
    PyList_Append(path, PyUnicode_FromString((dir + "/Script.pkg/lib").c_str()));
    PyDict_Clear(PySys_GetObject("path_importer_cache"));
  }
  // "ok" or the exception's type and message.
  std::string ImportError(const std::string& name) {
    PyObject* g = PyDict_New();
    PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
    Exec("try:\n  __import__('" + name +
             "')\n  r = 'ok'\nexcept BaseException as e:\n  r = type(e).__name__ + ': ' + str(e)\n",
         g);
    PyObject* r0 = PyDict_GetItemString(g, "r");
    std::string r = r0 ? PyUnicode_AsUTF8(r0) : "<no result>";
    PyErr_Clear();
    Py_DECREF(g);
    return r;
  }
};

TEST_F(PackImport, ModulesPackagesAndLib) {
  ScratchDir dir("import");
  BuildPack(dir.str(), {
                           {"pk_main.py", "import pk_ui.panel\nVALUE = pk_ui.panel.f() + 1\n"},
                           {"pk_ui/__init__.py", "NAME = 'ui'\n"},
                           {"pk_ui/panel.py", "def f(): return 41\n"},
                           {"lib/pk_std.py", "X = 'from lib'\n"},
                           {"lib/pk_stdpkg/__init__.py", "Y = 2\n"},
                       });
  UsePack(dir.str());
  EXPECT_EQ(ImportError("pk_main"), "ok");
  EXPECT_EQ(Eval("__import__('pk_main').VALUE"), "42");
  EXPECT_EQ(Eval("__import__('pk_main').__file__"), dir / "Script.pkg/pk_main.o");
  EXPECT_EQ(Eval("__import__('pk_ui').__file__"), dir / "Script.pkg/pk_ui/__init__.o");
  EXPECT_EQ(Eval("__import__('pk_ui').__path__"), "['" + (dir / "Script.pkg/pk_ui") + "']");
  EXPECT_EQ(Eval("__import__('pk_std').X"), "from lib");
  EXPECT_EQ(Eval("__import__('pk_std').__file__"), dir / "Script.pkg/lib/pk_std.o");
  EXPECT_EQ(Eval("__import__('pk_stdpkg').Y"), "2");
  // A reload reads the element again.
  EXPECT_EQ(Eval("__import__('EDebug').ReloadModule('pk_ui.panel')"), "1");
  EXPECT_EQ(Eval("__import__('EDebug').ReloadModule('pk_main')"), "1");
  EXPECT_EQ(ImportError("pk_missing"), "ModuleNotFoundError: No module named 'pk_missing'");
}

TEST_F(PackImport, BadElementsFailOnlyTheirImport) {
  ScratchDir dir("badelements");
  std::vector<unsigned char> code;
  std::string error;
  ASSERT_TRUE(ScriptPack::CompileModule("A = 1\nB = [1, 2, 3]\n", "t.py", &code, &error));
  std::string truncated(code.begin(), code.begin() + static_cast<long>(code.size() / 2));
  BuildPack(dir.str(), {{"pk_good.py", "OK = 1\n"}, {"pk_raises.py", "raise KeyError('boom')\n"}},
            {{"pk_garbage.o", std::string("\xff\xfe\x01garbage", 10)},
             {"pk_truncated.o", truncated},
             {"pk_int.o", std::string("\xe9\x07\x00\x00\x00", 5)},  // marshal of 7
             {"pk_empty.o", ""}});
  UsePack(dir.str());
  EXPECT_EQ(ImportError("pk_garbage"), "ValueError: bad marshal data (unknown type code)");
  EXPECT_EQ(ImportError("pk_truncated").substr(0, 9), "EOFError:");
  EXPECT_EQ(ImportError("pk_empty"), "EOFError: EOF read where object expected");
  EXPECT_EQ(ImportError("pk_int"),
            "ImportError: Non-code object in '" + (dir / "Script.pkg/pk_int.o") + "'");
  EXPECT_EQ(ImportError("pk_raises"), "KeyError: 'boom'");
  EXPECT_EQ(ImportError("pk_good"), "ok");
  EXPECT_EQ(Eval("'pk_int' in __import__('sys').modules"), "False");
}

TEST_F(PackImport, DiskFallbackAndOddDirectoryNames) {
  // Quotes and backslashes in the directory are taken as they are.
  ScratchDir dir("odd'dir\"with\\slash");
  BuildPack(dir.str(), {{"pk_odd.py", "Z = 3\n"}});
  WriteText(dir / "tools/pk_disk.py", "D = 4\n");
  WriteText(dir / "Script.pkg.d/pk_nothing.py", "");
  UsePack(dir.str());
  EXPECT_EQ(Eval("__import__('pk_odd').Z"), "3");
  // An entry without "Script.pkg" is searched on disk, the usual way.
  PyObject* tools = PyUnicode_FromString((dir / "tools").c_str());
  PyList_Append(PySys_GetObject("path"), tools);
  Py_DECREF(tools);
  EXPECT_EQ(Eval("__import__('pk_disk').D"), "4");
  // With the pack closed, pack modules are no longer found.
  ScriptPack::PF_ClearScriptFiles();
  EXPECT_EQ(ImportError("pk_odd2"), "ModuleNotFoundError: No module named 'pk_odd2'");
}

TEST_F(PackImport, ExtensionModulesWithOnlyPackEntries) {
  ScratchDir dir("extensions");
  BuildPack(dir.str(), {{"pk_uses.py", "import _json, _codecs_cn, _multibytecodec\n"}});
  UsePack(dir.str());
  for (const char* name : {"_json", "_ctypes", "_codecs_cn", "_multibytecodec", "_lsprof"}) {
    Exec(std::string("import sys\nsys.modules.pop('") + name + "', None)\n");
    EXPECT_EQ(ImportError(name), "ok") << name;
  }
  EXPECT_EQ(ImportError("pk_uses"), "ok");
  EXPECT_EQ(Eval("'\\u4f60'.encode('gbk')"), "b'\\xc4\\xe3'");
  EXPECT_EQ(ImportError("json"), "ModuleNotFoundError: No module named 'json'");
}

}  // namespace
