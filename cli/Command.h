// Subcommands of the `rpgcore` command.
//
// A subcommand is one file in cli/ holding its run function and a static
// `cli::Register` object; main() finds it by name. Conventions every
// subcommand follows: `--help` prints usage to stdout and exits 0; bad input
// prints one line "rpgcore NAME: what went wrong" to stderr and exits 2; a
// failure of the work itself exits 1; long work reports progress on stderr.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli {

struct Command {
  const char* name;                   // "pack", "run", ...
  const char* summary;                // one line for `rpgcore --help`
  const char* usage;                  // printed by `rpgcore NAME --help`
  int (*run)(int argc, char** argv);  // argv[0] is the subcommand name
  // run() answers --help itself (a command of commands shows the usage of
  // the one named before --help).
  bool ownsHelp = false;
};

// Adds a command to the table main() dispatches on.
struct Register {
  explicit Register(const Command& command);
};

// All registered commands, in name order.
const std::vector<Command>& commands();

// Prints "rpgcore NAME: MESSAGE" to stderr and returns 2 (bad input).
int usageError(const char* name, const std::string& message);

// Prints "rpgcore NAME: MESSAGE" to stderr and returns 1 (the work failed).
int failure(const char* name, const std::string& message);

// True when argv holds "-h" or "--help".
bool wantsHelp(int argc, char** argv);

// Runs save, which writes path as a new file (the picture writers write a
// temp file and rename it), and gives the result the mode the file it
// replaced had; a new file keeps what the umask gave it.
bool saveKeepingMode(const std::string& path, const std::function<bool()>& save);

// Progress line on stderr for long work: "label: done/total" redrawn in place
// when stderr is a terminal, a line every few seconds otherwise.
class Progress {
 public:
  Progress(std::string label, uint64_t total);
  ~Progress();
  void update(uint64_t done);
  void finish();

 private:
  std::string label_;
  uint64_t total_;
  bool tty_;
  bool finished_ = false;
  int64_t lastMs_ = 0;
};

}  // namespace cli
