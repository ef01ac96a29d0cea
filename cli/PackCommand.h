// Sub-subcommands of `rpgcore pack`. Each is a row registered from its own
// file with a static `cli::pack::RegisterSub` (like cli::Register one level
// up), so another file can add one: `rpgcore pack NAME ARGS...`.
#pragma once

#include <vector>

namespace cli::pack {

struct SubCommand {
  const char* name;                   // "create", "merge", ...
  const char* summary;                // one line for `rpgcore pack --help`
  const char* usage;                  // printed by `rpgcore pack NAME --help`
  int (*run)(int argc, char** argv);  // argv[0] is the sub-subcommand name
};

struct RegisterSub {
  explicit RegisterSub(const SubCommand& sub);
};

// Registered sub-subcommands, in name order.
const std::vector<SubCommand>& subCommands();

// Error helpers in the `rpgcore pack NAME: message` form (exit 2 / exit 1).
int usageError(const char* sub, const char* message);
int failure(const char* sub, const char* message);

}  // namespace cli::pack
