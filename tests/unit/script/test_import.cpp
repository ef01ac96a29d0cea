// The script pack: name hash, reader, checksums, the code shape check and
// import of compiled modules.
#include <algorithm>
#include <random>
#include <string>

#include "src/pack/PackFormat.h"
#include "src/script/CodeShape.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptPack.h"
#include "src/script/ScriptPackBuilder.h"
#include "tests/unit/pack/PackTestUtil.h"
#include "tests/unit/script/ScriptTestUtil.h"

#ifndef RPGCORE_PYTHON_STDLIB
// Used when the build does not define the path itself. AcceptsEveryStandardModule compiles the
// sources found there, so they have to suit the interpreter the tests link with.
#define RPGCORE_PYTHON_STDLIB "/usr/lib/python3.11"
#endif

using namespace scripttest;

namespace {

// The name hash written out from its description: the step, the "./" drop,
// folding, separators; every byte of the path, with the chosen sign.
uint32_t PlainHash(const std::string& path, bool signedBytes) {
  // h is the running hash and k the one-based position of the byte being added, which makes the
  // same bytes in another order hash differently.
  uint32_t h = 0, k = 0;
  auto add = [&](int32_t v) {
    ++k;
    h += static_cast<uint32_t>(v) * k;
    // One conditional subtraction before the multiplication, which then wraps at 32 bits. For
    // "abc", h is 0xFFFFF98F after 'a'; adding 98 * 2 gives 0xFFFFFA53, which is reduced to
    // 0x7FFFFA48 and multiplied to 0x80006138.
    if (h >= 0x8000000Bu) h -= 0x8000000Bu;
    h *= 0xFFFFFFEFu;
  };
  // A single leading "./" or ".\" is dropped, so "./" leaves the loop nothing to add and hashes
  // like the empty path.
  size_t i = path.rfind("./", 0) == 0 || path.rfind(".\\", 0) == 0 ? 2 : 0;
  bool separator = false;
  for (size_t at = 0; i < path.size(); ++i, ++at) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == '/' || c == '\\') {
      // A skipped separator does not reach add, so k stays where it was. That is why "/ui/a.png"
      // and "./ui//a.png" give the hash of "ui/a.png".
      if (at == 0 || separator) continue;
      // Both kinds of separator are added as the backslash's code, so the two spellings of a path
      // share one id.
      add(92);
      separator = true;
      continue;
    }
    separator = false;
    // Folds ASCII letters by hand, which leaves bytes of 0x80 and above alone and does not depend
    // on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    // The sign matters from 0x80 up: the byte 0xE9 is added as -23 when signed and as 233 when
    // not, which leads to the two values listed for "\xE9" in the table below.
    add(signedBytes ? static_cast<signed char>(c) : c);
  }
  // With nothing added h is still 0, so an empty path hashes to the constant itself. For "abc" the
  // last step is 0xFFF9784A ^ 0x12348765 = 0xEDCDFF2F.
  return h ^ 0x12348765u;
}

// One table through both packs' hashes: the engine packs take bytes as
// signed, the script pack as unsigned; the two agree on ASCII paths of any
// length (260 bytes and more included) and part on bytes of 0x80 and above.
TEST(ScriptPackHash, OneTableThroughBothHashes) {
  // 310 bytes, well past the 260 boundary, with a capital M near the end so that folding is also
  // checked that far in.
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
    // The literal values in the table pin the result independently; where a row holds 0, PlainHash
    // supplies the expected value with the sign that belongs to each pack.
    const uint32_t engine = c.engine ? c.engine : PlainHash(c.path, true);
    const uint32_t script = c.script ? c.script : PlainHash(c.path, false);
    EXPECT_EQ(PF_GetFileNameHash(c.path.c_str()), engine) << c.path.size() << " bytes";
    EXPECT_EQ(ScriptPack::PF_GetFileNameHash(c.path.c_str()), script) << c.path.size() << " bytes";
    const bool ascii = std::all_of(c.path.begin(), c.path.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    // Checks both directions: ASCII paths must agree, and the rows with high bytes must differ.
    // Were the two hashes made to treat the sign alike, the latter rows would fail.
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
  // 4 + 280 + 7 = 291 bytes.
  const std::string deep = "pkg/" + std::string(280, 'n') + "/leaf.o";
  ScriptPack::Builder builder;
  ASSERT_TRUE(builder.Add(deep, {'o', 'k'}));
  ASSERT_TRUE(builder.Add("short.o", {'s'}));
  std::string error;
  ASSERT_TRUE(builder.Write(dir / "Script.pkg", &error)) << error;
  ASSERT_EQ(ScriptPack::PF_LoadScriptFiles(dir.str().c_str()), 1);
  EXPECT_EQ(ScriptPack::pfexists(deep.c_str()), 1);
  // The first 259 bytes alone must not be found. If the path were cut at that length when hashed,
  // this prefix and the full path would share an id.
  EXPECT_EQ(ScriptPack::pfexists(deep.substr(0, 259).c_str()), 0);
  ScriptPack::ScriptPackFile* f = ScriptPack::pfopen(deep.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 2);
  ScriptPack::pfclose(f);
  // The loaded pack is process-wide state, so it is closed before another test runs.
  ScriptPack::PF_ClearScriptFiles();
}

TEST(ScriptPackPath, InPackPath) {
  struct Case {
    const char* path;
    // The most bytes of path that may be read; a length beyond the terminator, such as the 100
    // used here, takes the whole string. With 25, the 20 bytes of "/sd/game/Script.pkg/" leave 5,
    // hence "lib/o".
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
    // The C-style variant writes into the caller's buffer and must give the same result as
    // InPackPath, including an empty string for a path that is not inside the pack.
    ScriptPack::getscriptpath__(out, c.path, c.length);
    EXPECT_STREQ(out, c.inPack);
  }
}

TEST(ScriptPackReader, RejectsBrokenPacksAndReadsElements) {
  ScratchDir dir("reader");
  struct Case {
    const char* name;
    // Held as std::string with explicit lengths, because the contents are full of zero bytes that
    // would end a plain literal early.
    std::string bytes;
  } broken[] = {
      {"empty", ""},
      {"exactly24", std::string(24, '\0')},
      {"count0", std::string(4, '\0') + std::string(24, '\0')},
      {"badIndexSize", std::string(4, '\0') + std::string("\x01\0\0\0\x11\0\0\0\x11\0\0\0", 12) +
                           std::string(12, '\0')},
  };
  for (const Case& c : broken) {
    // Each broken pack gets a directory of its own, since the loader is given a directory and
    // looks for Script.pkg inside it.
    std::string sub = dir / c.name;
    WriteText(sub + "/Script.pkg", c.bytes);
    EXPECT_EQ(ScriptPack::PF_LoadScriptFiles(sub.c_str()), 0) << c.name;
  }
  EXPECT_EQ(ScriptPack::PF_LoadScriptFiles(nullptr), 0);
  EXPECT_EQ(ScriptPack::PF_LoadScriptFiles(""), 0);
  // A directory name of 260 characters is refused, just like null and the empty string. The limit
  // concerns the directory; paths inside the pack may be longer, as LongElementPathsRoundTrip
  // shows.
  EXPECT_EQ(ScriptPack::PF_LoadScriptFiles((std::string(260, 'd')).c_str()), 0);

  ScriptPack::Builder builder;
  ASSERT_TRUE(builder.Add("a/b.txt", {'h', 'i'}));
  // An element without bytes is legal to add.
  ASSERT_TRUE(builder.Add("c.txt", {}));
  std::string error;
  ASSERT_TRUE(builder.Write(dir / "Script.pkg", &error)) << error;
  ASSERT_EQ(ScriptPack::PF_LoadScriptFiles(dir.str().c_str()), 1);
  // Lookup goes through the name hash, so case and the kind of separator do not matter.
  EXPECT_EQ(ScriptPack::pfexists("A\\B.TXT"), 1);
  EXPECT_EQ(ScriptPack::pfexists("nothere"), 0);
  ScriptPack::ScriptPackFile* file = ScriptPack::pfopen("a/b.txt", "rb");
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(file->GetSize(), 2);
  // Asks for 8 bytes and gets the 2 there are. The buffer was zeroed, so the text is terminated
  // for the comparison that follows.
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 2u);
  EXPECT_STREQ(buffer, "hi");
  // One byte before the end of a two-byte element is position 1.
  EXPECT_TRUE(file->Seek(-1, SEEK_END));
  EXPECT_EQ(file->Tell(), 1);
  // A target past the end is refused instead of being clamped to the size.
  EXPECT_FALSE(file->Seek(5, SEEK_SET));
  EXPECT_EQ(file->Write("x", 1), 0u);
  ScriptPack::PF_ClearScriptFiles();  // the handle keeps its content
  EXPECT_EQ(file->GetBuffer()[0], 'h');
  ScriptPack::pfclose(file);
  // Opening needs a loaded pack, unlike reading through a handle that was opened before the pack
  // was closed.
  EXPECT_EQ(ScriptPack::pfopen("a/b.txt", "rb"), nullptr);
  EXPECT_EQ(ScriptPack::PF_OpenFile(""), nullptr);
  ScriptPack::pfclose(nullptr);
}

// Fixture for imports that go through a pack on sys.path. Modules made for these tests are named
// with the prefix "pk_", because the clean-up finds them by it; a test module under another name
// would stay in sys.modules for the tests after it.
class PackImport : public ::testing::Test {
 protected:
  void SetUp() override { EnsureInterpreter(); }
  // Undoes what UsePack and the imports left in the shared interpreter. The test's ScratchDir is
  // already gone here, so path entries and cached finders that point into it must not survive.
  void TearDown() override {
    Exec(
        "import sys\nsys.path = []\nsys.path_importer_cache.clear()\n"
        "for k in [k for k in sys.modules if k.startswith('pk_')]: del sys.modules[k]\n");
    ScriptPack::PF_ClearScriptFiles();
  }
  // Points sys.path at dir's pack, as the host does.
  void UsePack(const std::string& dir) {
    // Has to succeed before the path entries are of any use, since the modules below come from
    // this directory's pack.
    ASSERT_EQ(Python::SetPythonHome(dir), 1);
    PyObject* path = PySys_GetObject("path");
    // Assigning null to the slice deletes its items, which empties the list in place, so sys.path
    // remains the same object for everyone who holds it.
    PyList_SetSlice(path, 0, PyList_GET_SIZE(path), nullptr);
    PyList_Append(path, PyUnicode_FromString((dir + "/Script.pkg").c_str()));
    PyList_Append(path, PyUnicode_FromString((dir + "/Script.pkg/lib").c_str()));
    // Python keeps one finder for each path entry it has seen. Without this, a pack rewritten
    // under the same path, as in BitFlipsAreRefusedBeforeTheyRun, would be searched through the
    // finder made for the earlier one.
    PyDict_Clear(PySys_GetObject("path_importer_cache"));
  }
  // "ok" or the exception's type and message.
  std::string ImportError(const std::string& name) {
    PyObject* g = PyDict_New();
    PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
    // The exception is caught in Python and turned into text, so a failed import leaves nothing
    // pending for the next call. BaseException also covers errors that do not derive from
    // Exception.
    Exec("try:\n  __import__('" + name +
             "')\n  r = 'ok'\nexcept BaseException as e:\n  r = type(e).__name__ + ': ' + str(e)\n",
         g);
    // A borrowed reference owned by g, so its text is copied into r before g is released.
    PyObject* r0 = PyDict_GetItemString(g, "r");
    std::string r = r0 ? PyUnicode_AsUTF8(r0) : "<no result>";
    // Matters when the wrapper source itself could not run: r is then "<no result>" and the
    // exception from Exec would still be pending.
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
  // Pulls in the whole chain: pk_main imports pk_ui.panel, which first needs the package pk_ui.
  // f() returns 41, so VALUE is 42.
  EXPECT_EQ(ImportError("pk_main"), "ok");
  EXPECT_EQ(Eval("__import__('pk_main').VALUE"), "42");
  EXPECT_EQ(Eval("__import__('pk_main').__file__"), dir / "Script.pkg/pk_main.o");
  EXPECT_EQ(Eval("__import__('pk_ui').__file__"), dir / "Script.pkg/pk_ui/__init__.o");
  // The package's __path__ stays inside the pack; it is what Python searches for submodules such
  // as pk_ui.panel.
  EXPECT_EQ(Eval("__import__('pk_ui').__path__"), "['" + (dir / "Script.pkg/pk_ui") + "']");
  // Found through the second path entry, Script.pkg/lib, so the module's name carries no "lib"
  // prefix although its file path does.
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
  // The first half of a valid marshal stream: it starts well and then runs out.
  std::string truncated(code.begin(), code.begin() + static_cast<long>(code.size() / 2));
  BuildPack(dir.str(), {{"pk_good.py", "OK = 1\n"}, {"pk_raises.py", "raise KeyError('boom')\n"}},
            {{"pk_garbage.o", std::string("\xff\xfe\x01garbage", 10)},
             {"pk_truncated.o", truncated},
             {"pk_int.o", std::string("\xe9\x07\x00\x00\x00", 5)},  // marshal of 7
             {"pk_empty.o", ""}});
  UsePack(dir.str());
  EXPECT_EQ(ImportError("pk_garbage"), "ValueError: bad marshal data (unknown type code)");
  // Compares the type alone, since the message depends on where in the stream the cut falls.
  EXPECT_EQ(ImportError("pk_truncated").substr(0, 9), "EOFError:");
  EXPECT_EQ(ImportError("pk_empty"), "EOFError: EOF read where object expected");
  EXPECT_EQ(
      ImportError("pk_int"),
      "ImportError: script module pk_int not loaded from Script.pkg: it holds no code object");
  EXPECT_EQ(ImportError("pk_raises"), "KeyError: 'boom'");
  EXPECT_EQ(ImportError("pk_good"), "ok");
  // A refused module must leave no entry behind, or the next import would be answered from
  // sys.modules as if it had loaded.
  EXPECT_EQ(Eval("'pk_int' in __import__('sys').modules"), "False");
}

// The interpreter runs in UTF-8 mode, isolated: a directory whose name is not
// valid UTF-8 comes into sys.path with surrogate escapes and is found again
// under its own bytes; modules named in Chinese import from the pack.
TEST_F(PackImport, PathEntriesRoundTripWhateverTheirBytes) {
  EXPECT_EQ(Eval("(__import__('sys').flags.utf8_mode, __import__('sys').flags.isolated, "
                 "__import__('sys').getfilesystemencoding())"),
            "(1, 1, 'utf-8')");
  // Valid UTF-8, then bytes that are not (0xFF cannot occur in UTF-8), then a Chinese name.
  for (const char* name : {"sp\xc3\xa9", "latin\xe9\xff", "\xe6\xb8\xb8\xe6\x88\x8f"}) {
    ScratchDir dir(name);
    BuildPack(dir.str(), {{"pk_here.py", "WHERE = __file__\n"},
                          {"pk_\xe4\xb8\xad.py", "TEXT = '\xe4\xb8\xad\xe6\x96\x87'\n"}});
    ASSERT_EQ(Python::SetPythonHome(dir.str()), 1);
    PyObject* path = PySys_GetObject("path");
    PyList_SetSlice(path, 0, PyList_GET_SIZE(path), nullptr);
    for (const std::string& entry : {dir / "Script.pkg", dir / "Script.pkg/lib"}) {
      PyObject* text = PyUnicode_DecodeFSDefault(entry.c_str());  // as the host appends them
      PyList_Append(path, text);
      Py_DECREF(text);
    }
    PyDict_Clear(PySys_GetObject("path_importer_cache"));
    EXPECT_EQ(ImportError("pk_here"), "ok") << name;
    // Expected and actual paths are compared as bytes, because a name with surrogate escapes
    // cannot be encoded as ordinary UTF-8 text.
    PyObject* expected = PyBytes_FromString((dir / "Script.pkg/pk_here.o").c_str());
    PyObject* g = PyDict_New();
    PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(g, "expected", expected);
    // os.fsencode turns surrogate escapes back into the bytes they came from, so equality here
    // proves that the round trip lost nothing.
    ASSERT_TRUE(Exec("import os, pk_here\nsame = os.fsencode(pk_here.WHERE) == expected\n", g));
    EXPECT_EQ(PyDict_GetItemString(g, "same"), Py_True) << name;
    Py_DECREF(expected);
    Py_DECREF(g);
    EXPECT_EQ(Eval("__import__('pk_\xe4\xb8\xad').TEXT"), "\xe4\xb8\xad\xe6\x96\x87") << name;
    // The next round uses the same module names in another directory; without this, its imports
    // would be answered from sys.modules with this round's modules.
    Exec(
        "import sys\nfor k in [k for k in sys.modules if k.startswith('pk_')]: del "
        "sys.modules[k]\n");
  }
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
    // Removes a copy loaded earlier, so that the import really searches for the module instead of
    // returning the cached one.
    Exec(std::string("import sys\nsys.modules.pop('") + name + "', None)\n");
    EXPECT_EQ(ImportError(name), "ok") << name;
  }
  EXPECT_EQ(ImportError("pk_uses"), "ok");
  // Uses one of the Chinese codecs for real: U+4F60 becomes the two bytes C4 E3 in GBK.
  EXPECT_EQ(Eval("'\\u4f60'.encode('gbk')"), "b'\\xc4\\xe3'");
  // The counterpart to _json above: the pure Python package is neither in this pack nor on the
  // path, so it is not found even though its C half loads.
  EXPECT_EQ(ImportError("json"), "ModuleNotFoundError: No module named 'json'");
}

}  // namespace

// ------------------------------------------------------- damaged script packs

TEST(ScriptPackChecksums, TableRoundTripsAndRefusesDamage) {
  // Given out of order on purpose: the ids 7, 2, 9 have to come back as 2, 7, 9, which puts the
  // entry of id 9, with crc 1, last.
  const std::vector<ScriptPack::ChecksumEntry> entries{{7, 3, 0xCAFE}, {2, 0, 0}, {9, 1, 1}};
  const std::vector<unsigned char> table = ScriptPack::MakeChecksumTable(entries);
  std::vector<ScriptPack::ChecksumEntry> back;
  ASSERT_TRUE(ScriptPack::ParseChecksumTable(table.data(), table.size(), &back));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].id, 2u);  // sorted by id
  EXPECT_EQ(back[2].crc, 1u);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  } damaged[] = {
      {"empty", {}},
      {"cut short", {table.begin(), table.end() - 1}},
      {"one more byte",
       [&] {
         auto t = table;
         t.push_back(0);
         return t;
       }()},
      {"a flipped entry bit",
       [&] {
         auto t = table;
         // Changes one bit and keeps the size, so the damage cannot be noticed from the length.
         t[20] ^= 0x10;
         return t;
       }()},
      {"another version",
       [&] {
         auto t = table;
         t[4] = 2;
         return t;
       }()},
  };
  for (const Case& c : damaged)
    EXPECT_FALSE(ScriptPack::ParseChecksumTable(c.bytes.data(), c.bytes.size(), &back)) << c.what;
  // Pins the algorithm: 0x352441C2 is the standard CRC-32 of "abc". A different polynomial or
  // start value would still pass the round trip above, but would not match tables written earlier.
  EXPECT_EQ(ScriptPack::ElementCrc(reinterpret_cast<const unsigned char*>("abc"), 3), 0x352441C2u);
}

// Bit flips anywhere in the elements: a module whose bytes changed is
// refused with a log line naming it, the others still load; a damaged
// checksum table refuses every module. Nothing is ever unmarshalled unchecked.
TEST_F(PackImport, BitFlipsAreRefusedBeforeTheyRun) {
  ScratchDir dir("bitflips");
  LogTo log(dir / "Engine.log");
  // pk_c imports pk_a, so damage to pk_a has to stop both while pk_b still loads.
  const std::map<std::string, std::string> sources{
      {"pk_a.py", "def f(x):\n  return [i * x for i in range(3)]\nA = f(2)\n"},
      {"pk_b.py",
       "class K:\n  def g(self):\n    try:\n      return 1 / 0\n    except "
       "ZeroDivisionError:\n      return 'caught'\nB = K().g()\n"},
      {"pk_c.py", "import pk_a\nC = {'k': pk_a.A, 's': f'{len(pk_a.A)}'}\n"},
  };
  BuildPack(dir.str(), sources);
  const std::string packPath = dir / "Script.pkg";
  const std::string original = ReadText(packPath);
  pack::PackReader reader;
  ASSERT_EQ(reader.open(packPath), pack::OpenStatus::Ok);
  // The stretch of the file that one element's content occupies. Flips are kept inside these
  // stretches, so the pack's header and index stay whole and the pack itself still opens.
  struct Span {
    std::string module;  // "" for the checksum table
    uint32_t offset, size;
  };
  std::vector<Span> spans;
  for (const XPackIndexEntry& r : reader.records()) {
    std::string module;
    for (const auto& [path, source] : sources) {
      const std::string element = path.substr(0, path.size() - 3) + ".o";
      // The index holds ids and no names, so each record is named by hashing the sources' element
      // names and comparing.
      if (ScriptPack::PF_GetFileNameHash(element.c_str()) == r.id) module = element;
    }
    if (module.empty()) {
      // A record that matches no source can only be the checksum table; anything else would make
      // the expectations below wrong.
      ASSERT_EQ(r.id, ScriptPack::PF_GetFileNameHash(ScriptPack::kChecksumElement));
    }
    spans.push_back(
        {module.empty() ? "" : module.substr(0, module.size() - 2), r.offset, r.origSize});
  }
  reader.close();
  // A fixed seed makes every run flip the same bits, so a trial number in a failure message can be
  // reproduced.
  std::mt19937 rng(20240613);
  int refused = 0;
  for (int trial = 0; trial < 150; ++trial) {
    std::string bytes = original;
    const Span& hit = spans[rng() % spans.size()];
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f)
      bytes[hit.offset + rng() % hit.size] ^= static_cast<char>(1u << (rng() % 8));
    // Two flips can hit the same bit and cancel out, which leaves an undamaged pack that should
    // load.
    if (bytes == original) continue;
    WriteText(packPath, bytes);
    UsePack(dir.str());
    for (const char* module : {"pk_a", "pk_b", "pk_c"}) {
      // Expected outcome by target: a hit on pk_a leaves pk_b alone loading, a hit on pk_b or pk_c
      // stops just that module, and a hit on the table, whose name is empty, stops all three.
      const bool intact = !hit.module.empty() && hit.module != module &&
                          !(std::string(module) == "pk_c" && hit.module == "pk_a");
      const std::string result = ImportError(module);
      if (intact) {
        EXPECT_EQ(result, "ok") << "trial " << trial << " hit " << hit.module;
      } else {
        // Checks the start of the message without the module's own name, because pk_c fails with
        // the error raised for pk_a when pk_a is the damaged one.
        EXPECT_EQ(result.rfind("ImportError: script module pk_", 0), 0u)
            << "trial " << trial << " " << module << ": " << result;
        ++refused;
      }
    }
    // Modules that did load are dropped, or the next trial would get them from sys.modules without
    // reading its damaged pack.
    Exec(
        "import sys\nfor k in [k for k in sys.modules if k.startswith('pk_')]: del "
        "sys.modules[k]\n");
  }
  // Guards against a loop that tests nothing. The four targets cause 2, 1, 1 and 3 refusals, so
  // 150 trials should come out far above 100.
  EXPECT_GT(refused, 100);
  const std::string text = log.text();
  EXPECT_NE(text.find("ERROR: Script.pkg: module pk_b not loaded: its checksum does not match its "
                      "content"),
            std::string::npos);
  EXPECT_NE(text.find("its element checksum table is damaged; no module loads from it"),
            std::string::npos);
  EXPECT_NE(text.find("ERROR: Script.pkg: module pk_a not loaded: the pack's checksum table is "
                      "damaged"),
            std::string::npos);
}

// A pack made by another tool carries no checksums: its modules still load,
// behind one warning; elements added by a later merge are unlisted, not damaged.
TEST_F(PackImport, PacksWithoutChecksumsLoadBehindAWarning) {
  ScratchDir dir("nochecksums");
  LogTo log(dir / "Engine.log");
  std::vector<unsigned char> code;
  std::string error;
  ASSERT_TRUE(ScriptPack::CompileModule("V = 5\n", "pk_old.py", &code, &error)) << error;
  // Built by the general pack helper from a bare id and content, so the pack has this one element
  // and no checksum table.
  const packtest::Bytes pack =
      packtest::buildPack({{ScriptPack::PF_GetFileNameHash("pk_old.o"), code}});
  WriteText(dir / "Script.pkg", std::string(pack.begin(), pack.end()));
  UsePack(dir.str());
  EXPECT_EQ(ImportError("pk_old"), "ok");
  EXPECT_NE(log.text().find("WARNING: " + (dir / "Script.pkg") +
                            " holds no element checksums; its modules load unchecked"),
            std::string::npos);
}

// ------------------------------------------------------------ code shapes

// Code objects made by hand from a good module body: each breaks one rule
// the evaluation loop takes for granted. The unchanged body passes.
const char* const kBogusCode = R"PY(
def units(*pairs):
    return bytes(b for pair in pairs for b in pair)

RESUME, LOAD_CONST, STORE_NAME, RETURN_VALUE, POP_TOP = 151, 100, 90, 83, 1
LOAD_NAME, JUMP_FORWARD, BINARY_OP, COMPARE_OP, PRECALL, CALL = 101, 110, 122, 107, 166, 171
PUSH_NULL, MAKE_FUNCTION, YIELD_VALUE, EXTENDED_ARG, LOAD_FAST = 2, 132, 86, 144, 124
KW_NAMES, POP_JUMP_FORWARD_IF_FALSE, CACHE, NOP = 172, 114, 0, 9
base = compile('x = 1', 'bogus', 'exec').replace(co_consts=(None, 1), co_names=('x',),
                                                   co_stacksize=2)
END = [(LOAD_CONST, 0), (RETURN_VALUE, 0)]
def body(*steps, **fields):
    return base.replace(co_code=units((RESUME, 0), *steps, *END), **fields)
func = compile('def f(a):\n  return a', 'bogus', 'exec').co_consts[0]
def holding(inner):
    return body((LOAD_CONST, 2), (MAKE_FUNCTION, 0), (STORE_NAME, 0),
                co_consts=(None, 1, inner))
CASES = [
    ('good', body((LOAD_CONST, 1), (STORE_NAME, 0)), ''),
    ('good function', holding(func), ''),
    ('constant index', body((LOAD_CONST, 9), (STORE_NAME, 0)), 'a constant outside'),
    ('name index', body((LOAD_CONST, 1), (STORE_NAME, 5)), 'a name outside'),
    ('jump out', body((JUMP_FORWARD, 50)), 'a jump outside'),
    ('jump into a cache', body((JUMP_FORWARD, 3), (LOAD_CONST, 1), (LOAD_CONST, 1),
                               (BINARY_OP, 0), (CACHE, 0), (POP_TOP, 0)), 'between instructions'),
    ('stack too small', body((LOAD_CONST, 1), (STORE_NAME, 0), co_stacksize=0), 'deeper than'),
    ('pop of nothing', body((POP_TOP, 0)), 'reads below'),
    ('specialised', body((40, 0), (POP_TOP, 0)), 'unknown or specialised'),
    ('opcode 255', body((255, 0)), 'unknown or specialised'),
    ('cache as instruction', body((CACHE, 0)), 'a cache entry where'),
    ('cache with bytes', body((LOAD_CONST, 1), (LOAD_CONST, 1), (BINARY_OP, 0), (CACHE, 7),
                              (POP_TOP, 0)), 'not empty'),
    ('call alone', body((PUSH_NULL, 0), (LOAD_NAME, 0), (CALL, 0), (CACHE, 0), (CACHE, 0),
                        (CACHE, 0), (CACHE, 0), (POP_TOP, 0)), 'CALL without'),
    ('function of a number', body((LOAD_CONST, 1), (MAKE_FUNCTION, 0), (POP_TOP, 0)),
     'MAKE_FUNCTION without'),
    ('binary operation 99', body((LOAD_CONST, 1), (LOAD_CONST, 1), (BINARY_OP, 99), (CACHE, 0),
                                 (POP_TOP, 0)), 'unknown binary'),
    ('comparison 9', body((LOAD_CONST, 1), (LOAD_CONST, 1), (COMPARE_OP, 9), (CACHE, 0),
                          (CACHE, 0), (POP_TOP, 0)), 'unknown comparison'),
    ('yield in a module', body((LOAD_CONST, 0), (YIELD_VALUE, 0), (POP_TOP, 0)), 'a yield'),
    ('trailing prefix', base.replace(co_code=units((RESUME, 0), *END, (EXTENDED_ARG, 1))),
     'ends in EXTENDED_ARG'),
    ('depths meet unequal', body((LOAD_CONST, 0), (POP_JUMP_FORWARD_IF_FALSE, 1),
                                 (LOAD_CONST, 1)), 'different stack depths'),
    ('handler outside', body((LOAD_CONST, 1), (STORE_NAME, 0),
                             co_exceptiontable=bytes([0x80 | 1, 2, 60, 0])), 'handler outside'),
    ('lone keyword names', body((KW_NAMES, 2), (NOP, 0), co_consts=(None, 1, ('a',))),
     'KW_NAMES without'),
    ('local out of the frame', holding(func.replace(co_code=units((RESUME, 0), (LOAD_FAST, 7),
                                                                  (RETURN_VALUE, 0)))),
     "a variable outside the frame's slots (in f at offset 2)"),
    ('closure as module', compile('def g():\n  y = 1\n  def h(): return y\n  return h',
                                  'bogus', 'exec').co_consts[0].co_consts[2], 'module body'),
]
)PY";

// Each row of CASES is a name, a code object and a fragment of the expected reason, empty when the
// code must pass. In 'depths meet unequal', for example, the taken jump reaches the end with an
// empty stack and the fall-through arrives with one value on it.
TEST(CodeShape, RefusesCodeTheLoopWouldTrust) {
  EnsureInterpreter();
  PyObject* g = PyDict_New();
  PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
  Exec(kBogusCode, g);
  // The comma expression runs only when the assertion fails; it prints the pending Python error
  // before the message is added.
  ASSERT_FALSE(PyErr_Occurred()) << (PyErr_Print(), "building the cases failed");
  PyObject* cases = PyDict_GetItemString(g, "CASES");
  ASSERT_NE(cases, nullptr);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cases); ++i) {
    // Rows and their items are borrowed from the list, which g keeps alive, so g is released after
    // the loop.
    PyObject* row = PyList_GET_ITEM(cases, i);
    const std::string what = PyUnicode_AsUTF8(PyTuple_GET_ITEM(row, 0));
    const std::string expect = PyUnicode_AsUTF8(PyTuple_GET_ITEM(row, 2));
    std::string why;
    const bool ok = Python::CheckModuleCode(PyTuple_GET_ITEM(row, 1), &why);
    EXPECT_EQ(ok, expect.empty()) << what << ": " << why;
    if (!expect.empty()) {
      // Matching the reason as well as the refusal shows that the intended rule caught the case.
      // 'jump into a cache' skips three units and lands on the CACHE after BINARY_OP, and must not
      // be refused for some other flaw.
      EXPECT_NE(why.find(expect), std::string::npos) << what << ": " << why;
    }
  }
  Py_DECREF(g);
}

// Everything the compiler makes passes: the whole standard library of the
// interpreter the game runs on, compiled here.
TEST(CodeShape, AcceptsEveryStandardModule) {
  EnsureInterpreter();
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(RPGCORE_PYTHON_STDLIB)) {
    if (!e.is_regular_file() || e.path().extension() != ".py") continue;
    PyObject* code = Py_CompileString(ReadText(e.path()).c_str(), e.path().c_str(), Py_file_input);
    if (!code) {  // a few test data files are not Python 3
      // The pending syntax error has to go before the interpreter is used again for the next file.
      PyErr_Clear();
      continue;
    }
    ++files;
    std::string why;
    EXPECT_TRUE(Python::CheckModuleCode(code, &why)) << e.path() << ": " << why;
    Py_DECREF(code);
  }
  // The loop would also pass if the directory held no usable sources; this makes a wrong library
  // path fail instead.
  EXPECT_GT(files, 500);
}

// A hand-made element with bogus bytecode is refused at import, with a log
// line naming the module, even though its checksum is right.
TEST_F(PackImport, BogusBytecodeIsRefusedWithALogLine) {
  ScratchDir dir("bogus");
  LogTo log(dir / "Engine.log");
  PyObject* g = PyDict_New();
  PyDict_SetItemString(g, "__builtins__", PyEval_GetBuiltins());
  // CASES[2] is 'constant index', a body that loads constant 9 from a table of two. It is
  // marshalled like a real module, so reading it back succeeds and the shape check is what has to
  // stop it.
  ASSERT_TRUE(
      Exec(std::string(kBogusCode) + "import marshal\nBYTES = marshal.dumps(CASES[2][1])\n", g));
  PyObject* bytes = PyDict_GetItemString(g, "BYTES");
  // Copied by size, since marshal data contains zero bytes, and before g, which owns the bytes
  // object, is released.
  std::string bogus(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(g);
  // Added as a raw element through the same builder as the good module, so the checksum table
  // lists the bogus bytes as they are.
  BuildPack(dir.str(), {{"pk_fine.py", "F = 1\n"}}, {{"pk_bogus.o", bogus}});
  UsePack(dir.str());
  // Offset 2 is the LOAD_CONST: each instruction unit takes two bytes, and RESUME fills the first
  // two.
  EXPECT_EQ(ImportError("pk_bogus"),
            "ImportError: script module pk_bogus not loaded from Script.pkg: a constant outside "
            "the constant table (in <module> at offset 2)");
  EXPECT_EQ(ImportError("pk_fine"), "ok");
  EXPECT_NE(log.text().find("ERROR: Script.pkg: module pk_bogus not loaded: a constant outside the "
                            "constant table (in <module> at offset 2)"),
            std::string::npos);
}
