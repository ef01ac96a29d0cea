// `rpgcore api`: the script API of the native modules as the class table
// describes it, for game authors: every class with its base, constructor
// format and methods with their argument formats, and Python stubs so an
// editor completes the names.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/Command.h"
#include "src/script/catalogue/Api.h"

namespace {

// Prints the class table as text, or writes it as one Python stub file per module. run reads the
// arguments, checks the module name and then hands over to writeStubs or to
// catalogue::describeApi, with an empty name standing for all modules in both. The check has to
// come first, since writeStubs skips names that do not match and would end with success having
// written nothing.
constexpr const char* kName = "api";

const char kUsage[] =
    "usage: rpgcore api [MODULE]\n"
    "       rpgcore api --stubs DIR [MODULE]\n"
    "\n"
    "Lists every class of the native modules (EObject, EAudio, ESpeech, EMap), or\n"
    "of MODULE: its constructor's argument format, its entrust default, the class\n"
    "whose methods follow its own, and its own methods as NAME(ARGUMENTS) -> RESULT\n"
    "in the argument-format letters the methods parse (i int, I unsigned, f float,\n"
    "B byte or yes/no, s text, O object, | optional from here). A constructor\n"
    "\"none\" has no format of its own (most take nothing; CCallFunc a callable\n"
    "and its extra arguments); \"makes nothing\" marks classes scripts get from\n"
    "the engine instead. Classes not built yet are listed as planned. The function\n"
    "modules (EDebug, ESys, ENet, pysproto) are not listed.\n"
    "\n"
    "--stubs DIR  writes DIR/MODULE.pyi for each module (or MODULE): Python stubs\n"
    "             an editor reads to complete class and method names.\n";

int writeStubs(const std::string& dir, const std::string& only) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return cli::failure(kName, "cannot create " + dir + ": " + ec.message());
  for (const std::string& module : catalogue::moduleNames()) {
    if (!only.empty() && module != only) continue;
    std::string text;
    catalogue::stubsOf(module, text);
    std::string path = (std::filesystem::path(dir) / (module + ".pyi")).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the text, so a write that fails late is still seen by the test below.
    out.close();
    if (!out) return cli::failure(kName, "cannot write " + path);
    // Printed once the file is complete; if a later module fails, the stubs already listed stay on
    // disk.
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

int run(int argc, char** argv) {
  // Looked for before parsing, so --help wins even beside an option that would be refused.
  if (cli::wantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string stubsDir, module;
  bool stubs = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--stubs") {
      if (i + 1 >= argc) return cli::usageError(kName, "--stubs needs a folder");
      // A flag of its own, so that an empty folder name still selects stub writing instead of the
      // listing.
      stubs = true;
      stubsDir = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return cli::usageError(kName, "unknown option " + a);
    } else if (module.empty()) {
      module = a;
    } else {
      return cli::usageError(kName, "one module at most");
    }
  }
  if (!module.empty()) {
    std::string probe;
    // Called only for its result; the text in probe is thrown away.
    if (!catalogue::stubsOf(module, probe)) return cli::usageError(kName, "no module " + module);
  }
  if (stubs) return writeStubs(stubsDir, module);
  std::string text;
  catalogue::describeApi(module, text);
  std::fputs(text.c_str(), stdout);
  return 0;
}

const cli::Register s_register({kName, "lists the script API of the native modules; writes stubs",
                                kUsage, run});

}  // namespace
