// The layers of the build, checked on the sources: every #include follows the
// arrows of DESIGN.md, and only the script layer and what sits on it see the
// interpreter.
//
//   engine/core <- engine <- text, pack, platform, map, sprite, net, voice,
//   widgets (the models) <- script (src/script and each area's bind/)
//   <- app <- host, cli
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One row of the layer table. check() takes the first row whose pattern matches the including file
// and judges each include of that file by it alone.
struct Rule {
  std::regex files;                  // the includer's path, from the top of the tree
  std::vector<std::string> allowed;  // include prefixes it may use
  std::vector<std::string> denied;   // prefixes refused even when allowed above
  bool interpreter;                  // may include <Python.h>
};

// The model areas as one list, shared by the rows for bind/ and src/script/, which may use them
// all.
const std::vector<std::string> kModels = {"src/text/",  "src/pack/",   "src/platform/",
                                          "src/map/",   "src/sprite/", "src/net/",
                                          "src/voice/", "src/widgets/"};

// The base list is taken by value, so the shared lists passed in stay unchanged.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// First match wins.
const std::vector<Rule>& rules() {
  // Order matters, narrow patterns before wide ones. src/map/bind/Good.cpp must meet the bind row,
  // which allows the interpreter, before the src/map row, which does not. Likewise wrap/ stands
  // before src/script/, cli/net.cpp before cli/, and the catch-all for src/ after every named
  // area. Being static, the table is built once and the pointer check() keeps into it stays valid.
  static const std::vector<Rule> r = {
      {std::regex("engine/core/.*"), {"engine/core/"}, {}, false},
      {std::regex("engine/.*"), {"engine/"}, {}, false},
      {std::regex("src/[a-z]+/bind/.*"), with({"engine/", "src/script/"}, kModels), {}, true},
      {std::regex("src/script/wrap/.*"),
       {"engine/", "src/script/"},
       {"src/script/catalogue/", "src/script/eobject/", "src/script/events/"},
       true},
      {std::regex("src/script/.*"), with({"engine/", "src/script/"}, kModels), {"src/app/"}, true},
      {std::regex("src/app/.*"), {"engine/", "src/"}, {}, true},
      {std::regex("src/text/.*"), {"engine/", "src/text/"}, {}, false},
      {std::regex("src/pack/.*"), {"engine/", "src/pack/"}, {}, false},
      {std::regex("src/platform/.*"),
       {"engine/", "src/platform/", "src/pack/", "src/text/", "src/voice/"},
       {},
       false},
      {std::regex("src/map/.*"),
       {"engine/", "src/map/", "src/text/", "src/pack/", "src/platform/"},
       {},
       false},
      {std::regex("src/sprite/.*"),
       {"engine/", "src/sprite/", "src/text/", "src/pack/"},
       {},
       false},
      {std::regex("src/net/.*"),
       {"engine/", "src/net/", "src/text/", "src/pack/", "src/platform/"},
       {},
       false},
      {std::regex("src/voice/.*"), {"engine/", "src/voice/", "src/pack/"}, {}, false},
      {std::regex("src/widgets/.*"),
       {"engine/", "src/widgets/", "src/sprite/", "src/text/"},
       {},
       false},
      {std::regex("src/.*"), {}, {}, false},  // a new area: give it a rule first
      {std::regex("host/.*"), {"engine/", "src/", "host/"}, {}, true},
      // `rpgcore net serve` runs the tests' game-server peer.
      {std::regex("cli/net\\.cpp"),
       {"engine/", "src/", "host/", "cli/", "tests/support/GamePeer.h"},
       {},
       true},
      {std::regex("(cli|demo)/.*"), {"engine/", "src/", "host/", "cli/", "demo/"}, {}, true},
  };
  return r;
}

// Searching backwards from position 0 can only match at the very start, so this is a prefix test
// that does not scan the rest of the string.
bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// What is wrong with the includes of one file (relative path, text).
std::vector<std::string> check(const std::string& path, const std::string& text) {
  std::vector<std::string> wrong;
  const Rule* rule = nullptr;
  for (const Rule& r : rules()) {
    // regex_match must cover the whole path, so a pattern cannot match a directory name further
    // down.
    if (std::regex_match(path, r.files)) {
      rule = &r;
      break;
    }
  }
  // A path no row covers is not judged. Each directory that checkTree() walks has a row, so this
  // concerns only other paths.
  if (!rule) return wrong;
  // Group 1 is the opening bracket or quote and group 2 the path between. Blanks around the # are
  // accepted, and a line starting with // does not match.
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::istringstream lines(text);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    std::smatch m;
    if (!std::regex_search(line, m, include)) continue;
    std::string target = m[2];
    std::string where = path + ":" + std::to_string(n) + ": " + target;
    if (m[1] == "<") {
      // Of the angle-bracket includes only Python.h is judged. System and library headers such as
      // zlib.h pass in every layer.
      if (target == "Python.h" && !rule->interpreter)
        wrong.push_back(where + " (no interpreter here)");
      continue;
    }
    if (!startsWith(target, "engine/") && !startsWith(target, "src/") &&
        !startsWith(target, "host/") && !startsWith(target, "cli/") &&
        !startsWith(target, "demo/") && !startsWith(target, "tests/"))
      continue;  // a library's own header
    bool ok = false;
    // One matching allowed prefix is enough, then any denied prefix overrules it. For a file in
    // src/script/wrap/, src/script/catalogue/Catalogue.h is allowed through src/script/ and then
    // refused. An empty allowed list refuses every project include, which is how an src/ area
    // without its own row fails.
    for (const std::string& a : rule->allowed) ok = ok || startsWith(target, a);
    for (const std::string& d : rule->denied) ok = ok && !startsWith(target, d);
    if (!ok) wrong.push_back(where);
  }
  return wrong;
}

std::vector<std::string> checkTree(const fs::path& top) {
  std::vector<std::string> wrong;
  for (const char* dir : {"engine", "src", "host", "cli", "demo"}) {
    // Missing directories are skipped, so the small tree built in the test below, which has only
    // src/map, can be walked too.
    if (!fs::exists(top / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(top / dir)) {
      std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
      std::ifstream in(e.path());
      std::stringstream text;
      text << in.rdbuf();
      // The rules are written from the top of the tree with forward slashes, so the path is made
      // relative and generic before matching.
      for (std::string& w : check(fs::relative(e.path(), top).generic_string(), text.str()))
        wrong.push_back(std::move(w));
    }
  }
  return wrong;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

TEST(Layers, EveryIncludeFollowsTheArrows) {
  // Reads the real source tree, so a new include in any of the walked directories can fail this
  // test without a change here.
  std::vector<std::string> wrong = checkTree(RPGCORE_SOURCE_DIR);
  EXPECT_TRUE(wrong.empty()) << "includes across the layers:\n" << joined(wrong);
}

TEST(Layers, AWrongIncludeIsFound) {
  struct Case {
    const char* file;
    const char* text;
    bool wrong;
  };
  // The file names need not exist, since check() works on the path and text it is given. Good and
  // bad rows are paired around the exceptions, such as bind/ against its area and eobject/ against
  // wrap/.
  const Case cases[] = {
      {"src/map/Bad.cpp", "#include \"src/script/Python.h\"\n", true},
      {"src/map/Bad.cpp", "#include <Python.h>\n", true},
      {"src/map/Bad.cpp", "#include \"src/sprite/Sprite2D.h\"\n", true},
      {"src/map/bind/Good.cpp", "#include \"src/script/Python.h\"\n#include <Python.h>\n", false},
      {"src/script/wrap/Bad.cpp", "#include \"src/script/catalogue/Catalogue.h\"\n", true},
      {"src/script/eobject/Good.cpp", "#include \"src/script/catalogue/Catalogue.h\"\n", false},
      {"engine/core/Bad.cpp", "#include \"engine/base/Director.h\"\n", true},
      {"engine/base/Bad.cpp", "  #  include \"src/pack/PackFile.h\"\n", true},
      {"src/pack/Good.cpp", "#include \"engine/core/Log.h\"\n#include <zlib.h>\n", false},
      {"src/newarea/Bad.cpp", "#include \"engine/core/Log.h\"\n", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!check(c.file, c.text).empty(), c.wrong) << c.file << ": " << c.text;

  // The same through the tree walk: one bad file in an otherwise sound tree.
  fs::path top = fs::path(::testing::TempDir()) / ("layers_" + std::to_string(getpid()));
  // The process id in the directory name keeps test runs going on at the same time apart.
  fs::create_directories(top / "src/map");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tree is walked.
  std::ofstream(top / "src/map/MyMap.cpp")
      << "#include \"src/map/MyMap.h\"\n#include \"src/script/ScriptHost.h\"\n";
  std::vector<std::string> wrong = checkTree(top);
  ASSERT_EQ(wrong.size(), 1u) << joined(wrong);
  EXPECT_EQ(wrong[0], "src/map/MyMap.cpp:2: src/script/ScriptHost.h");
  fs::remove_all(top);
}

}  // namespace
