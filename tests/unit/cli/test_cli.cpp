// The rpgcore command's front door and what every subcommand shares: help,
// version and unknown commands; input files that are not regular files;
// outputs that would replace an input; numeric ranges; file modes; keys kept
// out of messages; and `run --strict` for a game team's CI.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunCommand.h"

namespace fs = std::filesystem;

namespace {

using testsupport::CommandResult;
using testsupport::runRpgcore;

// Runs a shell line in which $RPGCORE is the command, bounded in time: a
// command that blocks on a FIFO fails the test instead of hanging it.
CommandResult shell(const std::string& line) {
  return testsupport::runShell("RPGCORE='timeout 60 " + std::string(RPGCORE_BINARY_DIR) +
                               "/rpgcore'; " + line);
}

bool has(const CommandResult& r, const std::string& text) {
  return r.out.find(text) != std::string::npos;
}

struct Scratch {
  fs::path path;
  Scratch() {
    char tmpl[] = "/tmp/rpgcore_cli_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Scratch() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

const std::string kTown = std::string(RPGCORE_SOURCE_DIR) + "/tests/fixtures/map/town";

TEST(Cli, HelpListsCommandsAndExitsZero) {
  CommandResult r = runRpgcore("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: rpgcore COMMAND"), std::string::npos);
}

TEST(Cli, UnknownCommandIsABadInput) {
  CommandResult r = runRpgcore("no-such-command");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("unknown command 'no-such-command'"), std::string::npos);
}

TEST(Cli, VersionPrintsOneLine) {
  CommandResult r = runRpgcore("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("rpgcore ", 0), 0u);
}

TEST(Cli, NoCommandPrintsUsageToStderr) {
  CommandResult r = shell("($RPGCORE 2>/dev/null)");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(has(runRpgcore(""), "usage: rpgcore COMMAND"));
}

// A directory, a FIFO or a device where a file is read fails at once with
// the reason, never blocks, aborts or reads without end.
TEST(Cli, InputsThatAreNotRegularFilesFailWithAMessage) {
  Scratch d;
  const std::string dir = d / "adir", fifo = d / "fifo", pkg = d / "ok.pkg";
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  writeText(d / "src/a.txt", "a");
  ASSERT_EQ(runRpgcore("pack create " + pkg + " " + (d / "src")).status, 0);
  // A scene whose block grid is a FIFO.
  fs::create_directories(d / "scene");
  for (const char* ext : {".map", ".mmk", ".mjp"})
    fs::copy_file(kTown + ext, d / (std::string("scene/town") + ext));
  ASSERT_EQ(::mkfifo((d / "scene/town.mbk").c_str(), 0600), 0);
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"gif info " + dir, 1, "is a directory"},
      {"gif frames " + dir + " " + (d / "frames"), 1, "is a directory"},
      {"gif info " + fifo, 1, "is not a regular file"},
      {"gif info /dev/zero", 1, "is not a regular file"},
      {"des encrypt --key-file " + dir + " text", 2, "is a directory"},
      {"des encrypt --key-file " + fifo + " text", 2, "is not a regular file"},
      {"des decrypt --key-file /dev/zero 00", 2, "is not a regular file"},
      {"text trad-to-simpl --dict " + dir + " </dev/null", 2, "is a directory"},
      {"text simpl-to-trad --dict " + fifo + " </dev/null", 2, "is not a regular file"},
      {"text trad-to-simpl --dict /dev/zero </dev/null", 2, "is not a regular file"},
      {"pack list " + fifo, 1, "is not a regular file"},
      {"pack verify " + fifo, 1, "is not a regular file"},
      {"pack verify /dev/zero", 1, "is not a regular file"},
      {"pack cat " + dir + " a.txt", 1, "is a directory"},
      {"pack merge " + pkg + " " + fifo, 1, "is not a regular file"},
      {"pack update " + (d / "u.pkg") + " /dev/zero " + pkg, 1, "is not a regular file"},
      {"map info " + (d / "scene/town"), 1, "is not a regular file"},
      {"map render " + (d / "scene/town") + " " + (d / "x.png"), 1, "is not a regular file"},
  };
  for (const auto& c : cases) {
    CommandResult r = shell("$RPGCORE " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_TRUE(has(r, c.message)) << c.args << "\n" << r.out;
  }
  // An element list that is a FIFO: the pack is not read as if it had none.
  ASSERT_EQ(runRpgcore("pack create " + (d / "other.pkg") + " " + (d / "src")).status, 0);
  fs::remove(pkg + ".txt");
  ASSERT_EQ(::mkfifo((pkg + ".txt").c_str(), 0600), 0);
  for (const std::string& args :
       {"pack list " + pkg, "pack verify " + pkg, "pack merge " + (d / "other.pkg") + " " + pkg}) {
    CommandResult r = shell("$RPGCORE " + args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.out;
    EXPECT_TRUE(has(r, "ok.pkg.txt")) << args << "\n" << r.out;
    EXPECT_TRUE(has(r, "is not a regular file")) << args << "\n" << r.out;
  }
}

// A key given on the command line never shows in a message; a key file
// others can read is worth a warning.
TEST(Cli, DesKeepsKeysOutOfMessages) {
  Scratch d;
  for (const char* args : {"encrypt --key=SECRET12 text", "decrypt --key-file=SECRET12 00",
                           "encrypt --keySECRET12 text", "hex --key=SECRET12 text"}) {
    CommandResult r = runRpgcore(std::string("des ") + args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_TRUE(has(r, "unknown option '--key")) << args << "\n" << r.out;
    EXPECT_FALSE(has(r, "SECRET12")) << args << "\n" << r.out;
  }
  const std::string key = d / "key";
  writeText(key, "gamekey1\n");
  fs::permissions(key, fs::perms(0644));
  CommandResult open = runRpgcore("des encrypt --key-file " + key + " text");
  EXPECT_EQ(open.status, 0) << open.out;
  EXPECT_TRUE(has(open, "warning: key file " + key + " can be read by other users")) << open.out;
  fs::permissions(key, fs::perms(0600));
  CommandResult closed = runRpgcore("des encrypt --key-file " + key + " text");
  EXPECT_EQ(closed.status, 0) << closed.out;
  EXPECT_FALSE(has(closed, "warning")) << closed.out;
}

// `map render` refuses to write its picture over one of the map's own
// files, however the file is named.
TEST(Cli, MapRenderDoesNotReplaceAnInput) {
  Scratch d;
  for (const char* ext : {".map", ".mbk", ".mmk", ".mjp"})
    fs::copy_file(kTown + ext, d / (std::string("town") + ext));
  fs::create_symlink(d / "town.mmk", d / "mask-link.png");
  const std::string scene = d / "town";
  for (const std::string& out :
       {scene + ".mbk", scene + ".map", d / "mask-link.png", d / "./town.mjp"}) {
    const std::string before = readText(out);
    CommandResult r = runRpgcore("map render " + scene + " " + out);
    EXPECT_EQ(r.status, 2) << out << "\n" << r.out;
    EXPECT_TRUE(has(r, "would replace the map file")) << out << "\n" << r.out;
    EXPECT_EQ(readText(out), before) << out;
  }
  CommandResult ok = runRpgcore("map render " + scene + " " + (d / "town.png"));
  EXPECT_EQ(ok.status, 0) << ok.out;
}

// Numbers outside what an option can take are refused before they are used.
TEST(Cli, NumericArgumentsAreRangeChecked) {
  const std::string town = kTown;
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"map route " + town + " 0 0 1e30 1 --cells", "coordinates must be numbers"},
      {"map route " + town + " 0 0 -3e9 1 --cells", "coordinates must be numbers"},
      {"map route " + town + " 0 0 5e8 1", "coordinates must be numbers"},
      {"map render " + town + " /tmp/x.png --cells --route 0 0 1e30 0", "coordinates"},
      {"map render " + town + " /tmp/x.png --route 0 0 0 -1e20", "coordinates"},
      {"map info " + town + " --unit 99999999999999999999", "--unit takes"},
      {"run --size 99999999999x640", "--size needs"},
      {"run --size 640x-99999999999", "--size needs"},
      {"run --frames 99999999999999999999999", "--frames needs"},
  };
  for (const auto& c : cases) {
    CommandResult r = runRpgcore(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
    EXPECT_TRUE(has(r, c.message)) << c.args << "\n" << r.out;
  }
  EXPECT_EQ(runRpgcore("map route " + town + " 5 20 30 10 --cells").status, 0);
}

// Pictures are new files the umask shapes, and a replaced one keeps its mode.
TEST(Cli, PicturesFollowTheUmaskAndKeepTheModeTheyReplace) {
  Scratch d;
  const std::string png = d / "town.png";
  ASSERT_EQ(shell("umask 077; $RPGCORE map render " + kTown + " " + png).status, 0);
  EXPECT_EQ(modeOf(png), 0600u);
  fs::permissions(png, fs::perms(0644));
  ASSERT_EQ(shell("umask 077; $RPGCORE map render " + kTown + " " + png).status, 0);
  EXPECT_EQ(modeOf(png), 0644u);
}

// --- run --strict ------------------------------------------------------------

// Packs a game from (file, text) pairs; returns its directory.
std::string makeGame(const Scratch& d, const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [file, text] : files) writeText(d / (name + "/src/" + file), text);
  CommandResult r =
      runRpgcore("pack scripts " + (d / (name + "/game/Script.pkg")) + " " + (d / (name + "/src")));
  EXPECT_EQ(r.status, 0) << r.out;
  return d / (name + "/game");
}

const char kQuietMain[] = "def Start(): pass\ndef Loop(t): return 0\n";

TEST(Cli, RunStrictFailsWhenAnErrorWasLogged) {
  Scratch d;
  struct Case {
    const char* what;
    std::string main;
    const char* first;  // in the message
  } cases[] = {
      {"main fails to import", std::string("import nosuchmodule\n") + kQuietMain,
       "No module named 'nosuchmodule'"},
      {"Loop raises once",
       "n = [0]\ndef Start(): pass\n"
       "def Loop(t):\n  n[0] += 1\n  if n[0] == 2: 1 / 0\n  return 0\n",
       "ZeroDivisionError"},
      {"a script error line",
       std::string("import EDebug\nEDebug.PrintError('boom')\n") + kQuietMain, "boom"},
  };
  int k = 0;
  for (const auto& c : cases) {
    std::string game =
        makeGame(d, "g" + std::to_string(k++), {{"init.py", ""}, {"main.py", c.main}});
    // Without --strict the run succeeds, but the error is not kept quiet.
    CommandResult loose = runRpgcore("run --headless --frames 5 " + game);
    EXPECT_EQ(loose.status, 0) << c.what << "\n" << loose.out;
    EXPECT_TRUE(has(loose, "warning: ")) << c.what << "\n" << loose.out;
    EXPECT_TRUE(has(loose, "logged to " + game + "/Engine.log")) << c.what << "\n" << loose.out;
    EXPECT_TRUE(has(loose, c.first)) << c.what << "\n" << loose.out;
    CommandResult strict = runRpgcore("run --headless --frames 5 --strict " + game);
    EXPECT_EQ(strict.status, 1) << c.what << "\n" << strict.out;
    EXPECT_TRUE(has(strict, "logged (--strict); the first:")) << c.what << "\n" << strict.out;
    EXPECT_TRUE(has(strict, c.first)) << c.what << "\n" << strict.out;
    EXPECT_TRUE(has(strict, "5 frames headless")) << c.what << "\n" << strict.out;
  }
  std::string clean = makeGame(d, "clean", {{"init.py", ""}, {"main.py", kQuietMain}});
  CommandResult ok = runRpgcore("run --headless --frames 5 --strict " + clean);
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_FALSE(has(ok, "--strict")) << ok.out;
  CommandResult quiet = runRpgcore("run --headless --frames 5 " + clean);
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_FALSE(has(quiet, "warning")) << quiet.out;
}

// A folder that is not a packed game (the scripts not packed yet, or their
// source folder given) fails, and says what is missing and how to make it.
TEST(Cli, RunWithoutScriptPkgSaysWhatIsMissing) {
  Scratch d;
  writeText(d / "game/src/init.py", "");
  writeText(d / "game/src/main.py", kQuietMain);
  for (const std::string& dir : {d / "game", d / "game/src"}) {
    CommandResult r = runRpgcore("run --headless --frames 2 " + dir);
    EXPECT_EQ(r.status, 1) << dir << "\n" << r.out;
    EXPECT_TRUE(has(r, "no Script.pkg in " + dir)) << dir << "\n" << r.out;
    EXPECT_TRUE(has(r, "rpgcore pack scripts " + dir + "/Script.pkg SRC_DIR")) << dir << "\n"
                                                                               << r.out;
  }
  // The pack itself given for its folder.
  std::string game = makeGame(d, "packed", {{"init.py", ""}, {"main.py", kQuietMain}});
  CommandResult pkg = runRpgcore("run --headless --frames 2 " + game + "/Script.pkg");
  EXPECT_EQ(pkg.status, 2) << pkg.out;
  EXPECT_TRUE(has(pkg, "GAME_DIR is the folder holding Script.pkg")) << pkg.out;
}

// A script pack without init or main packs (a pack may be made in pieces),
// but says what a game made of it would miss.
TEST(Cli, PackScriptsWarnsWithoutInitOrMain) {
  Scratch d;
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<const char*> missing;
  } cases[] = {
      {{{"init.py", ""}, {"main.py", kQuietMain}}, {}},
      {{{"init.py", ""}, {"main/__init__.py", kQuietMain}}, {}},
      {{{"main.py", kQuietMain}}, {"init"}},
      {{{"init.py", ""}, {"lib/main.py", kQuietMain}}, {"main"}},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string src = d / ("s" + std::to_string(k++));
    for (const auto& [file, text] : c.files) writeText(src + "/" + file, text);
    CommandResult r = runRpgcore("pack scripts " + src + ".pkg " + src);
    EXPECT_EQ(r.status, 0) << src << "\n" << r.out;
    EXPECT_EQ(has(r, "warning"), !c.missing.empty()) << src << "\n" << r.out;
    for (const char* m : c.missing)
      EXPECT_TRUE(has(r, std::string("no ") + m + ".py at the top of " + src)) << r.out;
  }
}

// A command of commands shows the usage of the one named before --help.
TEST(Cli, HelpAfterASubcommandShowsItsUsage) {
  struct Case {
    const char* args;
    const char* usage;
  } cases[] = {
      {"pack --help", "rpgcore pack help COMMAND"},
      {"pack -h", "rpgcore pack help COMMAND"},
      {"pack create --help", "usage: rpgcore pack create OUT.pkg DIR"},
      {"pack scripts x.pkg --help", "usage: rpgcore pack scripts OUT.pkg SRC_DIR"},
      {"pack verify -h", "usage: rpgcore pack verify PKG"},
      {"pack help list", "usage: rpgcore pack list PKG"},
      {"map walk --help", "usage: rpgcore map info"},
      {"run --frames 3 --help", "usage: rpgcore run"},
  };
  for (const auto& c : cases) {
    CommandResult r = runRpgcore(c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.out;
    EXPECT_TRUE(has(r, c.usage)) << c.args << "\n" << r.out;
  }
}

}  // namespace
