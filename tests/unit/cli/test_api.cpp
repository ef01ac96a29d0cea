// `rpgcore api`: the listing and the stubs a game author reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/RunCommand.h"

namespace {

using testsupport::CommandResult;
using testsupport::runRpgcore;

// Runs the api command as a user would and looks for sample lines in what it produces. The listing
// is read from the command's output, while the stubs are written to a directory and read back from
// a file. Since the checks search for substrings, classes or methods added later do not disturb
// them.
TEST(Api, ListsEveryBuiltClassWithFormats) {
  CommandResult r = runRpgcore("api EObject");
  ASSERT_EQ(r.status, 0) << r.out;
  // Each line is searched on its own, so their order is not checked. The closing newline pins the
  // line's end and would expose extra text after it.
  for (const char* line :
       {"module EObject\n", "  CNode\n",
        "    constructor: none; entrust: no; then the methods of CRef\n", "    SetPos(ff)\n",
        "    GetPos() -> ff\n", "    GetParent() -> CNode  [warns as getParent]\n",
        "    constructor: \"BBBB|ff\"; entrust: no; then the methods of CLayer\n",
        "    GetInstance() -> CDirector  [static]\n", "  CEvent (no module attribute)\n",
        "  CCamera  planned\n", "    CreateWithFile(s|iffff) -> new CSprite  [static]\n",
        "    SetHSL(B|iii)  [keywords hue,saturation,bright]\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  // Without a module name the listing covers more than EObject, so EMap must appear as well.
  CommandResult all = runRpgcore("api");
  EXPECT_NE(all.out.find("module EMap\n"), std::string::npos);
  EXPECT_NE(all.out.find("  CMapObject (type CMyMap)\n"), std::string::npos);
}

TEST(Api, StubsNameEveryMethodOfAClassOwnFirst) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("api_stubs_" + std::to_string(getpid()));
  CommandResult r = runRpgcore("api --stubs " + dir.string() + " EObject");
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(dir / "EObject.pyi");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  // The stubs spell out the listing's formats. SetHSL(B|iii) becomes one positional int, then
  // three ints with defaults named by its keywords. The first entry spans two methods, which ties
  // ChangeWidthAndHeight to the place right after the constructor.
  for (const char* line :
       {"class CLayerColor:\n    def __init__(self, a0: int, a1: int, a2: int, a3: int, a4: float "
        "= "
        "..., a5: float = ..., /) -> None: ...\n    def ChangeWidthAndHeight(",
        "    def AddChild(self, a0: Any, a1: int = ..., a2: int = ..., /) -> None: ...\n",
        "    def GetChildren(self) -> tuple[CNode, ...]: ...\n",
        "    @staticmethod\n    def GetInstance() -> CDirector | None: ...\n",
        "    def InsertString(self, a0: str | bytes, a1: int, /) -> None: ...\n",
        "    def ToGBK(self) -> bytes: ...\n",
        "    def SetHSL(self, a0: int, /, hue: int = ..., saturation: int = ..., bright: int = "
        "...) -> None: ...\n"}) {
    EXPECT_NE(s.find(line), std::string::npos) << line;
  }
  // Only the module named on the command line gets a stub file.
  EXPECT_FALSE(std::filesystem::exists(dir / "EMap.pyi"));
  std::filesystem::remove_all(dir);
}

TEST(Api, UnknownModuleIsABadInput) {
  CommandResult r = runRpgcore("api ENothing");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("rpgcore api: no module ENothing"), std::string::npos);
}

}  // namespace
