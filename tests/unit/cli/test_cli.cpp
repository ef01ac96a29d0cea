// The rpgcore command's front door: help, version and unknown commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct CommandResult {
  int status;
  std::string out;
};

CommandResult runRpgcore(const std::string& args) {
  std::string cmd = std::string(RPGCORE_BINARY_DIR) + "/rpgcore " + args + " 2>&1";
  CommandResult r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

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

}  // namespace
