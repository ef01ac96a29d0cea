// Command table, shared error helpers and the progress line.
#include "cli/Command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace cli {
namespace {

// Keeps one sorted command table and gives the subcommands their exit codes, mode-keeping saves
// and progress output. Register objects fill the table during static initialization, and the
// function-local static means it exists by the first push, whichever source file comes first.
// Progress limits its printing by elapsed time, measured on a clock that never steps back.
std::vector<Command>& table() {
  static std::vector<Command> commands;
  return commands;
}

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Register::Register(const Command& command) {
  auto& t = table();
  t.push_back(command);
  std::sort(t.begin(), t.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
}

const std::vector<Command>& commands() { return table(); }

int usageError(const char* name, const std::string& message) {
  std::fprintf(stderr, "rpgcore %s: %s\n", name, message.c_str());
  return 2;
}

int failure(const char* name, const std::string& message) {
  std::fprintf(stderr, "rpgcore %s: %s\n", name, message.c_str());
  return 1;
}

bool wantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) return true;
  }
  return false;
}

bool saveKeepingMode(const std::string& path, const std::function<bool()>& save) {
  struct stat st;
  // Taken before save, because a rename puts a new file under path: an old 0640 file replaced by
  // one made 0644 goes back to 0640.
  const bool replacing = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!save()) return false;
  if (replacing) ::chmod(path.c_str(), st.st_mode & 07777);
  return true;
}

Progress::Progress(std::string label, uint64_t total)
    : label_(std::move(label)), total_(total), tty_(isatty(STDERR_FILENO) != 0), lastMs_(nowMs()) {}

Progress::~Progress() { finish(); }

void Progress::update(uint64_t done) {
  int64_t now = nowMs();
  if (tty_) {
    // The last count gets past the 100 ms limit, so the line ends at 8/8 rather than 7/8.
    if (now - lastMs_ < 100 && done != total_) return;
    std::fprintf(stderr, "\r%s: %llu/%llu", label_.c_str(), (unsigned long long)done,
                 (unsigned long long)total_);
  } else {
    if (now - lastMs_ < 3000) return;
    std::fprintf(stderr, "%s: %llu/%llu\n", label_.c_str(), (unsigned long long)done,
                 (unsigned long long)total_);
  }
  lastMs_ = now;
}

void Progress::finish() {
  // The destructor calls this too, so an explicit finish() must not lead to a second newline.
  if (finished_) return;
  finished_ = true;
  if (tty_) std::fprintf(stderr, "\n");
}

}  // namespace cli
