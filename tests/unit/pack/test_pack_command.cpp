// `rpgcore pack` as a build pipeline runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/RunCommand.h"
#include "tests/unit/pack/PackTestUtil.h"

using namespace packtest;

namespace {

using CmdResult = testsupport::CommandResult;
using testsupport::runRpgcore;
CmdResult rpgcore(const std::string& args) { return runRpgcore(args); }

TEST(PackCommand, CreateListCatVerify) {
  ScratchDir d;
  writeFile(d / "src/ui/a.png", "PNGDATA");
  writeFile(d / "src/b.txt", "text");
  std::string pkg = d / "out.pkg";
  CmdResult c = rpgcore("pack create " + pkg + " " + (d / "src"));
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_TRUE(std::filesystem::exists(pkg + ".txt"));
  CmdResult l = rpgcore("pack list " + pkg);
  EXPECT_EQ(l.status, 0);
  EXPECT_NE(l.out.find("\\ui\\a.png"), std::string::npos);
  CmdResult cat = rpgcore("pack cat " + pkg + " UI/A.PNG");
  EXPECT_EQ(cat.status, 0);
  EXPECT_EQ(cat.out, "PNGDATA");
  CmdResult v = rpgcore("pack verify " + pkg);
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_NE(v.out.find("ok, 2 elements"), std::string::npos);
  // The independent builder's packs read the same way.
  writeFile(d / "ext.pkg", buildPackByPath({{"x/y.z", "ext"}}));
  EXPECT_EQ(rpgcore("pack cat " + (d / "ext.pkg") + " 'x\\y.z'").out, "ext");
}

TEST(PackCommand, MergeUpdateDiff) {
  ScratchDir d;
  writeFile(d / "a/x", "old x");
  writeFile(d / "a/y", "y");
  writeFile(d / "b/x", "new x!");
  writeFile(d / "b/z", "z");
  ASSERT_EQ(rpgcore("pack create " + (d / "a.pkg") + " " + (d / "a")).status, 0);
  ASSERT_EQ(rpgcore("pack create " + (d / "b.pkg") + " " + (d / "b")).status, 0);
  CmdResult u = rpgcore("pack update " + (d / "u.pkg") + " " + (d / "a.pkg") + " " + (d / "b.pkg"));
  ASSERT_EQ(u.status, 0) << u.out;
  EXPECT_EQ(rpgcore("pack cat " + (d / "u.pkg") + " x").out, "new x!");
  EXPECT_EQ(rpgcore("pack cat " + (d / "u.pkg") + " y").out, "y");
  CmdResult df = rpgcore("pack diff " + (d / "d.pkg") + " " + (d / "a.pkg") + " " + (d / "u.pkg"));
  ASSERT_EQ(df.status, 0) << df.out;
  EXPECT_NE(rpgcore("pack list " + (d / "d.pkg")).out.find("\\z"), std::string::npos);
  EXPECT_EQ(rpgcore("pack cat " + (d / "d.pkg") + " y").status, 1);  // unchanged, not in the diff
  CmdResult m = rpgcore("pack merge " + (d / "a.pkg") + " " + (d / "b.pkg"));
  ASSERT_EQ(m.status, 0) << m.out;
  EXPECT_NE(m.out.find("SUCCESS: 1 elems from"), std::string::npos);
  EXPECT_EQ(rpgcore("pack cat " + (d / "a.pkg") + " x").out, "new x!");
  EXPECT_EQ(rpgcore("pack verify " + (d / "a.pkg")).status, 0);
}

TEST(PackCommand, BadInputGetsOneClearLine) {
  ScratchDir d;
  writeFile(d / "junk.pkg", std::string(64, 'j'));
  Bytes trunc = buildPackByPath({{"a", "aaaa"}});
  trunc.resize(trunc.size() - 5);
  writeFile(d / "trunc.pkg", trunc);
  writeFile(d / "ok/f", "f");
  ASSERT_EQ(rpgcore("pack create " + (d / "ok.pkg") + " " + (d / "ok")).status, 0);
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"pack", 2, "usage: rpgcore pack"},
      {"pack nosuch", 2, "unknown pack command 'nosuch'"},
      {"pack list", 2, "list: expects PKG"},
      {"pack list " + (d / "junk.pkg"), 1, "cannot read"},
      {"pack verify " + (d / "trunc.pkg"), 1, "trunc.pkg"},
      {"pack verify " + (d / "missing.pkg"), 1, "cannot open the file"},
      {"pack cat " + (d / "ok.pkg") + " 0xZZ", 2, "bad element id"},
      {"pack merge " + (d / "ok.pkg") + " " + (d / "junk.pkg"), 1, "cannot read"},
      {"pack merge " + (d / "ok.pkg") + " " + (d / "ok.pkg"), 2, "same file"},
      {"pack update " + (d / "ok.pkg") + " " + (d / "ok.pkg") + " " + (d / "ok.pkg"), 2,
       "must not be one of the inputs"},
      {"pack create " + (d / "x.pkg") + " " + (d / "nofolder"), 2, "cannot read folder"},
      {"pack help create", 0, "usage: rpgcore pack create OUT.pkg DIR"},
  };
  for (const auto& c : cases) {
    CmdResult r = rpgcore(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
  }
}

}  // namespace
