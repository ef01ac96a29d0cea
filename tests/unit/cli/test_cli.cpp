// The rpgcore command's front door: help, version and unknown commands.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunCommand.h"

namespace {

using testsupport::CommandResult;
using testsupport::runRpgcore;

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
