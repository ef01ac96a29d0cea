// Running the built `rpgcore` command from tests, as a build pipeline would.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct CommandResult {
  int status;       // exit status, -1 when the command did not exit normally
  std::string out;  // standard output and standard error, interleaved
};

// Runs a shell command line; standard error is taken with standard output.
inline CommandResult runShell(const std::string& line) {
  std::string cmd = line + " 2>&1";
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

// Runs `<build>/rpgcore ARGS` through the shell (ARGS may hold redirections).
inline CommandResult runRpgcore(const std::string& args) {
  return runShell(std::string(RPGCORE_BINARY_DIR) + "/rpgcore " + args);
}

}  // namespace testsupport
