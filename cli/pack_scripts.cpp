// `rpgcore pack scripts OUT.pkg SRC_DIR [--stdlib]`: compiles a game's
// Python scripts into its script pack with the embedded interpreter, so the
// marshal format is exactly the one the game runs.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/Command.h"
#include "cli/PackCommand.h"
#include "src/script/PackScripts.h"

namespace {

int runScripts(int argc, char** argv) {
  const char* out = nullptr;
  const char* src = nullptr;
  bool stdlib = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--stdlib")) {
      stdlib = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return cli::pack::usageError("scripts", (std::string("unknown option ") + argv[i]).c_str());
    } else if (!out) {
      out = argv[i];
    } else if (!src) {
      src = argv[i];
    } else {
      return cli::pack::usageError("scripts", "too many arguments");
    }
  }
  if (!out || !src) return cli::pack::usageError("scripts", "expected OUT.pkg SRC_DIR");

  std::optional<cli::Progress> progress;  // made once the total is known
  ScriptPack::PackScriptsReport report;
  std::string error;
  auto status = ScriptPack::PackScripts(
      out, src, stdlib,
      [&](size_t done, size_t total) {
        if (!progress) progress.emplace("scripts", total);
        progress->update(done);
      },
      &report, &error);
  if (progress) progress->finish();
  if (status == ScriptPack::PackScriptsStatus::BadInput)
    return cli::pack::usageError("scripts", error.c_str());
  if (status == ScriptPack::PackScriptsStatus::Failed)
    return cli::pack::failure("scripts", error.c_str());
  std::printf("%s: %zu script modules, %zu standard modules under lib/\n", out, report.scripts,
              report.stdlib);
  // The host imports init, then main, from the top of the pack: a pack
  // without them packs fine but a game made of it does not start.
  for (const char* module : {"init", "main"}) {
    const std::filesystem::path top(src);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(top / (std::string(module) + ".py"), ec) &&
        !std::filesystem::is_regular_file(top / module / "__init__.py", ec))
      std::fprintf(stderr,
                   "rpgcore pack: scripts: warning: no %s.py at the top of %s (a game's "
                   "Script.pkg holds init and main)\n",
                   module, src);
  }
  return 0;
}

cli::pack::RegisterSub scriptsSub(
    {"scripts", "compile the .py files below SRC_DIR into a script pack",
     "usage: rpgcore pack scripts OUT.pkg SRC_DIR [--stdlib]\n"
     "  Every .py below SRC_DIR becomes a .o element holding its compiled code\n"
     "  (a/b.py -> a/b.o, packages as a/__init__.o). With --stdlib, the standard\n"
     "  modules the scripts import are compiled in too, under lib/.\n",
     runScripts});

}  // namespace
