// Entry point of the `rpgcore` command: dispatches to the subcommands.
#include <cstdio>
#include <cstring>

#include "cli/Command.h"

namespace rpgcore {
const char* version();
}

namespace {

void printHelp(FILE* to) {
  std::fprintf(to, "usage: rpgcore COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& c : cli::commands()) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(to, "\n`rpgcore COMMAND --help` shows a command's usage.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help") ||
      !std::strcmp(argv[1], "help")) {
    // Asked for, the help is output; without a command it is an error's text.
    printHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("%s\n", rpgcore::version());
    return 0;
  }
  for (const auto& c : cli::commands()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    if (!c.ownsHelp && cli::wantsHelp(argc - 1, argv + 1)) {
      std::printf("%s", c.usage);
      return 0;
    }
    return c.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "rpgcore: unknown command '%s' (see rpgcore --help)\n", argv[1]);
  return 2;
}
