// `rpgcore pack` as a build pipeline runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/support/RunCommand.h"
#include "tests/unit/pack/PackTestUtil.h"

using namespace packtest;
namespace fs = std::filesystem;

namespace {

using CmdResult = testsupport::CommandResult;
using testsupport::runRpgcore;
CmdResult rpgcore(const std::string& args) { return runRpgcore(args); }

// Runs a shell line in which $RPGCORE is the command (umask, links and
// redirections set up as a user's shell would).
CmdResult shell(const std::string& line) {
  return testsupport::runShell("RPGCORE='" + std::string(RPGCORE_BINARY_DIR) + "/rpgcore'; " +
                               line);
}

bool has(const CmdResult& r, const std::string& text) {
  return r.out.find(text) != std::string::npos;
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Names of the files in a folder (temp files show up here).
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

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

// A source record a reader would refuse stops merge, update and diff: the
// command fails and the target keeps what it had (no half-merged pack, no
// damaged record copied into a sound one).
TEST(PackCommand, DamagedSourceFailsAndLeavesTheTargetAsItWas) {
  // A sound element (id 1) before the damaged record (id 2) in index order,
  // so a partial result would hold it.
  const Bytes data = bytesOf("goodBADBYTES");  // at 4 and 8; the index starts at 16
  struct Case {
    const char* what;
    std::vector<XPackIndexEntry> index;
  } cases[] = {
      {"stored size differs", {{1, 4, 4, 4}, {2, 8, 8, 5}}},
      {"unknown storage method", {{1, 4, 4, 4}, {2, 8, 8, 8 | (1u << 29)}}},
      {"repeated id", {{1, 4, 4, 4}, {2, 8, 8, 8}, {2, 8, 8, 8}}},
      {"points into the index", {{1, 4, 4, 4}, {2, 16, 16, 16}}},
      {"overlaps the version word", {{1, 4, 4, 4}, {2, 0, 8, 8}}},
      {"reaches past the file", {{1, 4, 4, 4}, {2, 1000000, 8, 8}}},
  };
  for (const auto& c : cases) {
    ScratchDir d;
    writeFile(d / "base/x.txt", "base x");
    ASSERT_EQ(rpgcore("pack create " + (d / "base.pkg") + " " + (d / "base")).status, 0);
    writeFile(d / "bad.pkg", buildPackWithIndex(data, c.index));
    writeFile(d / "out.pkg", "an earlier output");
    const Bytes base = readFile(d / "base.pkg"), baseList = readFile(d / "base.pkg.txt");
    const std::vector<std::string> files = namesIn(d.path);

    CmdResult m = rpgcore("pack merge " + (d / "base.pkg") + " " + (d / "bad.pkg"));
    EXPECT_EQ(m.status, 1) << c.what << "\n" << m.out;
    EXPECT_TRUE(has(m, "is damaged")) << c.what << "\n" << m.out;
    EXPECT_TRUE(has(m, "has been interrupt")) << c.what << "\n" << m.out;
    EXPECT_FALSE(has(m, "SUCCESS")) << c.what << "\n" << m.out;
    EXPECT_EQ(readFile(d / "base.pkg"), base) << c.what;
    EXPECT_EQ(readFile(d / "base.pkg.txt"), baseList) << c.what;

    for (const char* op : {"update", "diff"}) {
      CmdResult r = rpgcore(std::string("pack ") + op + " " + (d / "out.pkg") + " " +
                            (d / "base.pkg") + " " + (d / "bad.pkg"));
      EXPECT_EQ(r.status, 1) << op << ": " << c.what << "\n" << r.out;
      EXPECT_TRUE(has(r, "is damaged")) << op << ": " << c.what << "\n" << r.out;
      EXPECT_EQ(readFile(d / "out.pkg"), bytesOf("an earlier output")) << op << ": " << c.what;
    }
    EXPECT_EQ(namesIn(d.path), files) << c.what;  // no list or temp file left behind
    EXPECT_EQ(rpgcore("pack verify " + (d / "base.pkg")).status, 0) << c.what;
  }
}

// A target's own record that a reader would refuse is not reused in place:
// the new bytes go to fresh space and the merged pack verifies.
TEST(PackCommand, DamagedTargetRecordIsNotOverwrittenInPlace) {
  ScratchDir d;
  // Record 2 claims the bytes of the index itself (16 bytes from 16).
  writeFile(d / "dst.pkg",
            buildPackWithIndex(bytesOf("goodBADBYTES"),
                               {{1, 4, 4, 4}, {PF_GetFileNameHash("x"), 16, 16, 16}}));
  writeFile(d / "src/x", "sixteen bytes!!!");
  ASSERT_EQ(rpgcore("pack create " + (d / "src.pkg") + " " + (d / "src")).status, 0);
  CmdResult m = rpgcore("pack merge " + (d / "dst.pkg") + " " + (d / "src.pkg"));
  ASSERT_EQ(m.status, 0) << m.out;
  CmdResult v = rpgcore("pack verify " + (d / "dst.pkg"));
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_EQ(rpgcore("pack cat " + (d / "dst.pkg") + " x").out, "sixteen bytes!!!");
  EXPECT_EQ(rpgcore("pack cat " + (d / "dst.pkg") + " 0x1").out, "good");
}

// A path longer than the writer's 259 bytes is refused; nothing is written
// at the path cut short (where another file may live) or anywhere else.
TEST(PackCommand, LongPathsAreRefusedNotCut) {
  ScratchDir d;
  writeFile(d / "src/a.txt", "a");
  ASSERT_EQ(rpgcore("pack create " + (d / "small.pkg") + " " + (d / "src")).status, 0);
  const std::string deep = d / (std::string(200, 'a') + "/" + std::string(60, 'b'));
  fs::create_directories(deep);
  const std::string longOut = deep + "/out.pkg";
  ASSERT_GT(longOut.size(), 280u);
  const std::string cut = longOut.substr(0, 259);
  writeFile(cut, "someone else's file");
  const std::string parent = fs::path(cut).parent_path();
  const auto before = namesIn(parent);

  CmdResult c = rpgcore("pack create " + longOut + " " + (d / "src"));
  EXPECT_EQ(c.status, 1) << c.out;
  EXPECT_TRUE(has(c, "longer than 259 bytes")) << c.out;
  EXPECT_FALSE(has(c, "elements")) << c.out;
  CmdResult u =
      rpgcore("pack update " + longOut + " " + (d / "small.pkg") + " " + (d / "small.pkg"));
  EXPECT_NE(u.status, 0) << u.out;
  // An existing pack reached through a long path is not merged into either.
  writeFile(longOut, readFile(d / "small.pkg"));
  const Bytes packBefore = readFile(longOut);
  CmdResult m = rpgcore("pack merge " + longOut + " " + (d / "small.pkg"));
  EXPECT_EQ(m.status, 1) << m.out;
  EXPECT_TRUE(has(m, "longer than 259 bytes")) << m.out;
  EXPECT_EQ(readFile(longOut), packBefore);
  EXPECT_EQ(readFile(cut), bytesOf("someone else's file"));
  EXPECT_EQ(namesIn(parent), before);
  EXPECT_EQ(namesIn(deep), std::vector<std::string>{"out.pkg"});
}

// A folder with nothing to pack gives no pack (no reader would open one).
TEST(PackCommand, CreateOfAFolderWithoutContentIsRefused) {
  ScratchDir d;
  fs::create_directories(d / "none");
  writeFile(d / "empties/a.txt", "");
  writeFile(d / "empties/sub/b.txt", "");
  for (const char* folder : {"none", "empties"}) {
    CmdResult c = rpgcore("pack create " + (d / "out.pkg") + " " + (d / folder));
    EXPECT_EQ(c.status, 1) << folder << "\n" << c.out;
    EXPECT_TRUE(has(c, "nothing to pack")) << folder << "\n" << c.out;
    EXPECT_FALSE(fs::exists(d / "out.pkg")) << folder;
    EXPECT_FALSE(fs::exists(d / "out.pkg.txt")) << folder;
  }
}

// Pack and element list go together: a list that cannot be put in place
// fails the merge before anything changes; a stale list fails verify and
// is rebuilt by the next write; what a killed writer left is removed by the
// next open for writing.
TEST(PackCommand, ElementListIsCommittedWithItsPack) {
  ScratchDir d;
  writeFile(d / "a/x", "old x");
  writeFile(d / "a/y", "y");
  writeFile(d / "b/x", "new x!");
  writeFile(d / "c/z", "zz");
  for (const char* p : {"a", "b", "c"})
    ASSERT_EQ(rpgcore("pack create " + (d / p) + ".pkg " + (d / p)).status, 0);
  const std::string a = d / "a.pkg";

  // The list's place is taken by a folder.
  fs::rename(a + ".txt", d / "a.list");
  fs::create_directories(a + ".txt");
  const Bytes before = readFile(a);
  CmdResult m = rpgcore("pack merge " + a + " " + (d / "b.pkg"));
  EXPECT_EQ(m.status, 1) << m.out;
  EXPECT_TRUE(has(m, "a.pkg.txt] is a directory")) << m.out;
  EXPECT_EQ(readFile(a), before);
  fs::remove(a + ".txt");
  fs::rename(d / "a.list", a + ".txt");

  // A merge whose list rename never happened (a kill between the renames)
  // leaves the new pack with the old list.
  const Bytes oldList = readFile(a + ".txt");
  ASSERT_EQ(rpgcore("pack merge " + a + " " + (d / "b.pkg")).status, 0);
  writeFile(a + ".txt", oldList);
  CmdResult v = rpgcore("pack verify " + a);
  EXPECT_EQ(v.status, 1) << v.out;
  EXPECT_TRUE(has(v, "does not match the pack")) << v.out;
  EXPECT_TRUE(has(rpgcore("pack list " + a), "does not match the pack"));
  // The next write keeps the names and drops the stale CRCs.
  ASSERT_EQ(rpgcore("pack merge " + a + " " + (d / "c.pkg")).status, 0);
  v = rpgcore("pack verify " + a);
  EXPECT_EQ(v.status, 0) << v.out;
  CmdResult l = rpgcore("pack list " + a);
  for (const char* name : {"\\x", "\\y", "\\z"}) EXPECT_TRUE(has(l, name)) << l.out;
  EXPECT_FALSE(has(l, "does not match")) << l.out;

  // Temp files of a killed writer go with the next open for writing, even
  // one that then writes nothing (here: its source is damaged).
  writeFile(a + ".tmpAbC123", std::string(100000, 't'));
  writeFile(a + ".txt.tmpXyZ789", "stale list");
  writeFile(d / "bad.pkg", buildPackWithIndex(bytesOf("zz"), {{1, 4, 2, 3}}));
  EXPECT_EQ(rpgcore("pack merge " + a + " " + (d / "bad.pkg")).status, 1);
  EXPECT_FALSE(fs::exists(a + ".tmpAbC123"));
  EXPECT_FALSE(fs::exists(a + ".txt.tmpXyZ789"));
}

// A pack named through a symbolic link keeps its element list beside the
// name given, where readers look for it; its bytes are replaced where the
// link points, and the link stays a link.
TEST(PackCommand, PackNamedThroughALinkKeepsItsListBesideTheLink) {
  ScratchDir d;
  writeFile(d / "one/a.txt", "a");
  writeFile(d / "two/b.txt", "b");
  fs::create_directories(d / "store");
  fs::create_directories(d / "game");
  ASSERT_EQ(rpgcore("pack create " + (d / "store/res.pkg") + " " + (d / "two")).status, 0);
  ASSERT_EQ(rpgcore("pack create " + (d / "two.pkg") + " " + (d / "two")).status, 0);
  const Bytes storeList = readFile(d / "store/res.pkg.txt");
  fs::create_symlink("../store/res.pkg", d / "game/res.pkg");

  CmdResult c = rpgcore("pack create " + (d / "game/res.pkg") + " " + (d / "one"));
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_TRUE(fs::is_symlink(d / "game/res.pkg"));
  EXPECT_EQ(rpgcore("pack cat " + (d / "store/res.pkg") + " a.txt").out, "a");
  EXPECT_TRUE(has(rpgcore("pack list " + (d / "game/res.pkg")), "\\a.txt"));

  CmdResult m = rpgcore("pack merge " + (d / "game/res.pkg") + " " + (d / "two.pkg"));
  ASSERT_EQ(m.status, 0) << m.out;
  EXPECT_FALSE(has(m, "not match")) << m.out;
  EXPECT_TRUE(fs::is_symlink(d / "game/res.pkg"));
  CmdResult l = rpgcore("pack list " + (d / "game/res.pkg"));
  EXPECT_TRUE(has(l, "\\a.txt")) << l.out;
  EXPECT_TRUE(has(l, "\\b.txt")) << l.out;
  CmdResult v = rpgcore("pack verify " + (d / "game/res.pkg"));
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_EQ(readFile(d / "store/res.pkg.txt"), storeList);  // not written through the link
}

// New packs and lists get what the umask allows; a replaced file keeps its mode.
TEST(PackCommand, NewFilesFollowTheUmaskAndReplacementsKeepTheirMode) {
  ScratchDir d;
  writeFile(d / "src/a.txt", "a");
  writeFile(d / "more/b.txt", "b");
  const std::string out = d / "out.pkg", more = d / "more.pkg";
  ASSERT_EQ(shell("umask 027; $RPGCORE pack create " + out + " " + (d / "src")).status, 0);
  EXPECT_EQ(modeOf(out), 0640u);
  EXPECT_EQ(modeOf(out + ".txt"), 0640u);
  ASSERT_EQ(shell("umask 077; $RPGCORE pack create " + more + " " + (d / "more")).status, 0);
  EXPECT_EQ(modeOf(more), 0600u);
  fs::permissions(out, fs::perms(0604));
  fs::permissions(out + ".txt", fs::perms(0664));
  ASSERT_EQ(shell("umask 077; $RPGCORE pack merge " + out + " " + more).status, 0);
  EXPECT_EQ(modeOf(out), 0604u);
  EXPECT_EQ(modeOf(out + ".txt"), 0664u);
  ASSERT_EQ(
      shell("umask 022; $RPGCORE pack update " + (d / "u.pkg") + " " + out + " " + more).status, 0);
  EXPECT_EQ(modeOf(d / "u.pkg"), 0644u);
}

// `rpgcore pack` without a command is bad input: usage on stderr, exit 2.
TEST(PackCommand, MissingCommandPrintsUsageToStderr) {
  CmdResult quiet = shell("($RPGCORE pack 2>/dev/null)");
  EXPECT_EQ(quiet.status, 2);
  EXPECT_EQ(quiet.out, "");
  CmdResult r = rpgcore("pack");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r, "usage: rpgcore pack COMMAND"));
  EXPECT_TRUE(has(shell("($RPGCORE pack help 2>/dev/null)"), "usage: rpgcore pack COMMAND"));
}

}  // namespace
