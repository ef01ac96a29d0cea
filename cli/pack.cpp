// `rpgcore pack`: build-pipeline work on pack files (create, list, cat,
// merge, update, diff, verify); other files add sub-subcommands through
// PackCommand.h.
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include <algorithm>
#include <vector>

#include "cli/Command.h"
#include "cli/PackCommand.h"
#include "src/pack/InputFile.h"
#include "src/pack/PackFileManager.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackOperations.h"
#include "src/pack/SafeWrite.h"

namespace cli::pack {
namespace {

// A function-local static is built on first use, so it exists for whichever file's RegisterSub
// constructor runs first. A plain namespace-scope vector could be pushed into before its own
// construction, because the order of static initialization across files is not fixed.
std::vector<SubCommand>& table() {
  static std::vector<SubCommand> subs;
  return subs;
}

std::string errorLine(const char* sub, const char* message) {
  return std::string(sub) + ": " + message;
}

// Opens a pack for reading or prints why it cannot be read.
bool openOrExplain(const char* sub, const char* path, ::pack::PackReader& r, int* status) {
  // The path is checked before the reader opens it, so an unusable path is reported with the
  // reason in why, and the OpenStatus text is left for problems with the pack itself.
  std::string why;
  if (!::pack::isRegularFile(path, &why)) {
    *status = failure(sub, (std::string("cannot read ") + path + ": " + why).c_str());
    return false;
  }
  ::pack::OpenStatus st = r.open(path);
  // On success *status is left as it was. Callers start it at 0 and read it only after a false
  // return, when the message has already been printed.
  if (st == ::pack::OpenStatus::Ok) return true;
  *status = failure(
      sub, (std::string("cannot read ") + path + ": " + ::pack::openStatusText(st)).c_str());
  return false;
}

::pack::PackProgress progressTo(Progress& p) {
  // The callback keeps a reference to p, so the Progress must outlive it; callers declare the
  // Progress first. The second argument, the total, is dropped because the Progress got its total
  // when it was constructed.
  return [&p](uint64_t done, uint64_t) { p.update(done); };
}

// Used only to size progress bars. A pack that does not open counts as 0 instead of being an error
// here, which leaves the report to the operation that follows.
uint64_t countOf(const char* pkg) {
  ::pack::PackReader r;
  return r.open(pkg) == ::pack::OpenStatus::Ok ? r.count() : 0;
}

// --- create ---------------------------------------------------------------

int runCreate(int argc, char** argv) {
  // runPack shifts the arguments by one, so argv[0] is the subcommand's own name. Two operands
  // therefore make argc 3, here and in the other run functions.
  if (argc != 3) return usageError("create", "expects OUT.pkg DIR");
  const char* out = argv[1];
  std::string root = argv[2];
  // Listing a folder needs read permission and reaching its entries needs search permission, so
  // both are asked for.
  if (access(root.c_str(), R_OK | X_OK) != 0)
    return usageError("create", ("cannot read folder " + root).c_str());
  std::vector<std::string> files = PackFileManager::ListFolderFiles(root, ".", nullptr);
  // An earlier output inside the folder is not packed into the new one.
  std::string outResolved = ::pack::resolvedPath(out);
  // With OUT resolved to d/a.pkg this drops d/a.pkg, its list d/a.pkg.txt and whatever starts with
  // d/a.pkg.tmp, while d/a2.pkg stays.
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&](const std::string& f) {
                               // The listed names are relative to root, so root is put back in
                               // front and the result resolved the same way as OUT; otherwise two
                               // spellings of one path would not compare equal.
                               std::string p = ::pack::resolvedPath(root + "/" + f);
                               return p == outResolved || p == outResolved + ".txt" ||
                                      p.rfind(outResolved + ".tmp", 0) == 0;
                             }),
              files.end());
  // Tested before CreatePack, so a refusal here leaves no open pack to discard.
  if (files.size() > ::pack::kPackMaxElements)
    return usageError("create", "more than 200000 files");
  PackFileManager m;
  m.SetElemFileRootPath(root.c_str());
  // rec identifies the open pack in each later call. From here on every way out must end in
  // DiscardPack or ClosePack.
  int rec = m.CreatePack(out, 0, g_nVersion);
  if (rec < 0) return failure("create", (std::string("cannot create ") + out).c_str());
  Progress progress("create", files.size());
  size_t failed = 0, done = 0;
  // A failed file does not stop the loop, so one run names all the files that could not be added.
  // They also count in done, which lets the bar reach files.size().
  for (const auto& f : files) {
    if (!m.AddElemToPkg(rec, f.c_str())) {
      std::fprintf(stderr, "rpgcore pack create: cannot add %s\n", f.c_str());
      ++failed;
    }
    progress.update(++done);
  }
  progress.finish();
  if (failed) {
    // Leave no half-made pack behind: the temp file is dropped, OUT is untouched.
    m.DiscardPack(rec);
    return failure("create", (std::to_string(failed) + " file(s) could not be added").c_str());
  }
  // Read while the pack is still open and kept for the final message. It can be lower than
  // files.size(), since empty files add no element.
  int count = m.GetElemCountInPkg(rec);
  if (count == 0) {
    // No reader opens a pack without elements (empty files add none).
    m.DiscardPack(rec);
    return failure("create", ("nothing to pack: " + root + " holds no file with content").c_str());
  }
  // Success is reported only after this call, because writing can still fail here.
  if (!m.ClosePack(rec)) return failure("create", (std::string("cannot write ") + out).c_str());
  std::printf("%s: %d elements, element list %s.txt\n", out, count, out);
  return 0;
}

// --- list -----------------------------------------------------------------

int runList(int argc, char** argv) {
  if (argc != 2) return usageError("list", "expects PKG");
  ::pack::PackReader r;
  int status = 0;
  if (!openOrExplain("list", argv[1], r, &status)) return status;
  PackFileElement list;
  const std::string listPath = ::pack::elementListPath(argv[1]);
  std::string why;
  // The outcome is judged by why alone. A pack without a list file is still listed: the check
  // below then skips the warning and the name column stays empty.
  list.Load(listPath.c_str(), &why);
  if (!why.empty()) return failure("list", ("cannot read " + listPath + ": " + why).c_str());
  // Both values are compared because a list with the right number of entries can still belong to
  // other content; the index CRC tells the two apart.
  if (::access(listPath.c_str(), F_OK) == 0 &&
      (list.GetTotal() != static_cast<int32_t>(r.count()) || list.GetCrc() != r.trailer().indexCrc))
    std::fprintf(stderr,
                 "rpgcore pack list: warning: %s does not match the pack; names may be wrong\n",
                 listPath.c_str());
  std::printf("%-8s  %10s  %10s  %s\n", "id", "offset", "size", "name");
  for (const auto& e : r.records()) {
    PACK_ELEMENT_INFO row;
    // The rows come from the pack's own records, so an id that the list does not know is still
    // shown, with an empty name.
    const char* name = list.GetElemInfo(e.id, &row) ? row.fileName : "";
    // The id is printed as eight hex digits that cat accepts after 0x: a row starting 0000002a can
    // be read with `cat PKG 0x0000002a`.
    std::printf("%08x  %10u  %10u  %s\n", e.id, e.offset, e.origSize, name);
  }
  return 0;
}

// --- cat ------------------------------------------------------------------

int runCat(int argc, char** argv) {
  if (argc != 3) return usageError("cat", "expects PKG PATH (or PKG 0xID)");
  ::pack::PackReader r;
  int status = 0;
  if (!openOrExplain("cat", argv[1], r, &status)) return status;
  const char* what = argv[2];
  uint32_t id;
  // The 0x prefix takes precedence over a path, so an element whose path starts that way is
  // reached by its id. A bare "0x" has no digits and is hashed as a path.
  if (std::strncmp(what, "0x", 2) == 0 && std::strlen(what) > 2) {
    char* end = nullptr;
    unsigned long v = std::strtoul(what + 2, &end, 16);
    // Leftover characters are refused, and so are values above 32 bits where unsigned long is
    // wider. Without the range test the cast would turn 0x100000001 into id 1.
    if (*end || v > 0xFFFFFFFFul) return usageError("cat", "bad element id");
    id = static_cast<uint32_t>(v);
  } else {
    // The index is searched by id, so a path is hashed first. This needs no element list beside
    // the pack.
    id = PF_GetFileNameHash(what);
  }
  // The result is a position in the index, negative when the id is absent; hence the signed type
  // and the cast only after the test.
  int64_t at = r.find(id);
  if (at < 0) return failure("cat", (std::string("no element ") + what + " in " + argv[1]).c_str());
  std::vector<unsigned char> content;
  if (!r.readElement(static_cast<size_t>(at), content))
    return failure("cat",
                   (std::string("element ") + what + " cannot be read (damaged record)").c_str());
  // An empty element is a success with no output. Otherwise a short count from fwrite means that
  // part of the content was not accepted.
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), stdout) != content.size())
    return failure("cat", "cannot write to standard output");
  return 0;
}

// --- merge / update / diff -------------------------------------------------

bool checkReadable(const char* sub, const char* path, int* status) {
  ::pack::PackReader r;
  // The reader closes again on return. This is only an early check with a clear message; the
  // operation is handed the paths and not this reader.
  return openOrExplain(sub, path, r, status);
}

int runMerge(int argc, char** argv) {
  if (argc != 3) return usageError("merge", "expects DST.pkg SRC.pkg");
  int status = 0;
  // DST must already exist as a readable pack. The || stops at the first unreadable path, so one
  // message is printed and status belongs to it.
  if (!checkReadable("merge", argv[1], &status) || !checkReadable("merge", argv[2], &status))
    return status;
  if (::pack::sameFile(argv[1], argv[2]))
    return usageError("merge", "DST and SRC are the same file");
  // The bar is sized by SRC alone, unlike update, which counts both inputs.
  Progress progress("merge", countOf(argv[2]));
  ::pack::PackProgress p = progressTo(progress);
  int ok = MergePkg(argv[1], argv[2], &p);
  progress.finish();
  return ok ? 0 : failure("merge", "merge failed (see the messages above)");
}

int runUpdate(int argc, char** argv) {
  if (argc != 4) return usageError("update", "expects OUT.pkg BASE.pkg UPDATE.pkg");
  int status = 0;
  // Only the inputs are checked; OUT need not exist yet.
  if (!checkReadable("update", argv[2], &status) || !checkReadable("update", argv[3], &status))
    return status;
  if (::pack::sameFile(argv[1], argv[2]) || ::pack::sameFile(argv[1], argv[3]))
    return usageError("update", "OUT must not be one of the inputs");
  // With 300 elements in BASE and 20 in UPDATE the bar's total is 320, even if some of UPDATE's
  // replace some of BASE's.
  Progress progress("update", countOf(argv[2]) + countOf(argv[3]));
  ::pack::PackProgress p = progressTo(progress);
  int ok = UpdatePkg(argv[1], argv[2], argv[3], &p);
  progress.finish();
  return ok ? 0 : failure("update", "update failed (see the messages above)");
}

int runDiff(int argc, char** argv) {
  if (argc != 4) return usageError("diff", "expects OUT.pkg OLD.pkg NEW.pkg");
  int status = 0;
  if (!checkReadable("diff", argv[2], &status) || !checkReadable("diff", argv[3], &status))
    return status;
  if (::pack::sameFile(argv[1], argv[2]) || ::pack::sameFile(argv[1], argv[3]))
    return usageError("diff", "OUT must not be one of the inputs");
  // Only NEW is counted, since the elements written come from it.
  Progress progress("diff", countOf(argv[3]));
  ::pack::PackProgress p = progressTo(progress);
  int ok = DiffPkg(argv[1], argv[2], argv[3], &p);
  progress.finish();
  if (!ok) return failure("diff", "diff failed (see the messages above)");
  // After a successful diff, a missing OUT is how "nothing differs" is recognised. The exit status
  // is still 0, so a calling script has to test for the file.
  if (access(argv[1], F_OK) != 0) std::printf("%s: no element differs; nothing written\n", argv[1]);
  return 0;
}

// --- verify -----------------------------------------------------------------

int runVerify(int argc, char** argv) {
  if (argc != 2) return usageError("verify", "expects PKG");
  // There is no openOrExplain here: an unreadable pack gives the bar a total of 0, and the report
  // from verifyPack decides the result.
  Progress progress("verify", countOf(argv[1]));
  ::pack::PackProgress p = progressTo(progress);
  ::pack::VerifyReport rep = ::pack::verifyPack(argv[1], &p);
  progress.finish();
  if (!rep.ok) {
    // Each problem gets its own line, and 1 is returned directly because the messages are already
    // out.
    for (const auto& s : rep.problems)
      std::fprintf(stderr, "rpgcore pack: verify: %s: %s\n", argv[1], s.c_str());
    return 1;
  }
  std::printf("%s: ok, %u elements, %llu bytes\n", argv[1], rep.count,
              static_cast<unsigned long long>(rep.contentBytes));
  return 0;
}

// These objects register themselves during static initialization. Their order here does not
// matter, as the constructor sorts the table.
RegisterSub createSub({"create", "pack every file below DIR into OUT.pkg (element list beside it)",
                       "usage: rpgcore pack create OUT.pkg DIR\n"
                       "  Every regular file below DIR becomes one element named by its path\n"
                       "  relative to DIR; OUT.pkg.txt records names, times and CRCs.\n",
                       runCreate});
RegisterSub listSub({"list", "list the elements of a pack",
                     "usage: rpgcore pack list PKG\n"
                     "  One line per element: id, offset, size and the name from PKG.txt.\n",
                     runList});
RegisterSub catSub({"cat", "write one element's content to standard output",
                    "usage: rpgcore pack cat PKG PATH\n"
                    "       rpgcore pack cat PKG 0xID\n",
                    runCat});
RegisterSub mergeSub({"merge", "add or replace every element of SRC in DST",
                      "usage: rpgcore pack merge DST.pkg SRC.pkg\n"
                      "  DST is rewritten through a temporary file and renamed into place.\n",
                      runMerge});
RegisterSub updateSub({"update", "OUT = every element of UPDATE plus those of BASE it lacks",
                       "usage: rpgcore pack update OUT.pkg BASE.pkg UPDATE.pkg\n", runUpdate});
RegisterSub diffSub({"diff", "OUT = the elements of NEW that differ from OLD",
                     "usage: rpgcore pack diff OUT.pkg OLD.pkg NEW.pkg\n"
                     "  When nothing differs no OUT is left behind.\n",
                     runDiff});
RegisterSub verifySub({"verify", "check the index CRC and every element of a pack",
                       "usage: rpgcore pack verify PKG\n"
                       "  Exit 0 when the pack is sound, 1 with the problems otherwise.\n",
                       runVerify});

const char kPackUsage[] =
    "usage: rpgcore pack COMMAND ARGS...\n"
    "  `rpgcore pack help` lists the commands,\n"
    "  `rpgcore pack help COMMAND` (or `rpgcore pack COMMAND --help`) shows one\n"
    "  command's arguments.\n";

// The stream is a parameter because the same list is an answer on stdout for `help` and an error
// on stderr when the command is missing.
void printCommands(FILE* to) {
  std::fprintf(to, "usage: rpgcore pack COMMAND ARGS...\n\ncommands:\n");
  for (const auto& s : subCommands()) std::fprintf(to, "  %-8s %s\n", s.name, s.summary);
  std::fprintf(to, "\n`rpgcore pack help COMMAND` shows a command's arguments.\n");
}

int runPack(int argc, char** argv) {
  if (argc < 2) {
    // A missing command is bad input: the usage goes where errors go.
    printCommands(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
    std::printf("%s", kPackUsage);
    return 0;
  }
  if (!std::strcmp(argv[1], "help")) {
    if (argc >= 3) {
      for (const auto& s : subCommands()) {
        if (std::strcmp(s.name, argv[2]) == 0) {
          std::printf("%s", s.usage);
          return 0;
        }
      }
      return cli::usageError("pack", std::string("unknown pack command '") + argv[2] + "'");
    }
    printCommands(stdout);
    return 0;
  }
  for (const auto& s : subCommands()) {
    if (std::strcmp(s.name, argv[1]) != 0) continue;
    // Help is answered here for every subcommand, before run is called, so the run functions need
    // no help handling of their own.
    if (wantsHelp(argc - 1, argv + 1)) {
      std::printf("%s", s.usage);
      return 0;
    }
    return s.run(argc - 1, argv + 1);
  }
  return cli::usageError("pack", std::string("unknown pack command '") + argv[1] + "'");
}

// ownsHelp goes with the help handling in runPack: `pack cat --help` prints cat's usage and not
// kPackUsage. The table is read only when the command runs, so subcommands registered after this
// object are found too.
cli::Register packCommand({"pack", "create, list, read, merge, update, diff and verify pack files",
                           kPackUsage, runPack, /*ownsHelp=*/true});

}  // namespace

RegisterSub::RegisterSub(const SubCommand& sub) {
  auto& t = table();
  t.push_back(sub);
  // Sorting after each insertion keeps the list alphabetical whatever order the files initialize
  // in: create, list, cat ends as cat, create, list. An insertion can move the entries, so no
  // reference to one may be kept across a registration.
  std::sort(t.begin(), t.end(), [](const SubCommand& a, const SubCommand& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
}

const std::vector<SubCommand>& subCommands() { return table(); }

// The subcommand goes in front of the text: "expects PKG" from list is passed on as "list: expects
// PKG" under the command pack. failure does the same.
int usageError(const char* sub, const char* message) {
  return cli::usageError("pack", errorLine(sub, message));
}

int failure(const char* sub, const char* message) {
  return cli::failure("pack", errorLine(sub, message));
}

}  // namespace cli::pack
