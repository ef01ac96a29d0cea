// `rpgcore sproto`: schema bundles for a game's build pipeline, and captured
// messages made readable for support staff.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Pack.h"
#include "src/net/sproto/Value.h"
#include "src/pack/SafeWrite.h"

namespace {

// Runs one of three actions and returns its exit code. runSproto separates options from positional
// arguments and checks their count, so the action functions can index them without further tests.
// Compiling goes from text to bundle, loads the bundle back and only then writes it; dumping and
// decoding both begin with loadBundle. Results go to stdout, while warnings and the note on
// trailing bytes go to stderr, so the output can be piped.
constexpr const char* kName = "sproto";

const char kUsage[] =
    "usage: rpgcore sproto compile SCHEMA.sproto OUT.spb\n"
    "       rpgcore sproto dump BUNDLE.spb\n"
    "       rpgcore sproto decode [--packed] BUNDLE.spb TYPE HEX|-\n"
    "\n"
    "compile  compiles a text schema into the binary bundle the game loads\n"
    "         (pysproto.sproto_create_file); errors and warnings name their line\n"
    "dump     prints a bundle as schema text (which compiles to the same bundle)\n"
    "decode   prints one message of TYPE as JSON. The message is given in hex\n"
    "         (blanks and colons are ignored) or, with '-', read raw from stdin.\n"
    "         --packed: the message is zero-packed (as sent on the wire).\n"
    "         Binary fields, and strings that are not UTF-8, print as\n"
    "         {\"hex\": \"...\"}; maps print as lists of their entries. Bytes after\n"
    "         the message (an RPC body after its header) are reported on stderr.\n";

// Binary mode keeps bundle bytes and line ends as stored. An empty file succeeds and gives an
// empty string.
bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Pairs digits across separators, so "0a:1 b" gives the bytes 0a 1b. Empty text succeeds with no
// bytes.
bool parseHex(const std::string& text, std::string* out) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out->clear();
  // Holds the first digit of a pair, or -1 between bytes.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':') continue;
    const int d = digit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      // For "a7", high is 10 and d is 7, giving 167.
      out->push_back(static_cast<char>(high * 16 + d));
      high = -1;
    }
  }
  // A digit still waiting for its partner means an odd count.
  return high < 0;
}

// On null the error is already reported and *rc holds the exit code; on success *rc is left alone,
// so callers test the pointer.
std::shared_ptr<const sproto::Schema> loadBundle(const std::string& path, int* rc) {
  std::string bytes, error;
  if (!readFile(path, &bytes)) {
    *rc = cli::failure(kName, "cannot read " + path);
    return nullptr;
  }
  auto schema = sproto::Schema::load(bytes, &error);
  if (!schema) *rc = cli::failure(kName, path + ": " + error);
  return schema;
}

int runCompile(const std::string& in, const std::string& out) {
  std::string text;
  if (!readFile(in, &text)) return cli::failure(kName, "cannot read " + in);
  const sproto::CompileResult r = sproto::compile(text);
  // Printed before the result is checked, so a failed compile shows its warnings too.
  for (const std::string& w : r.warnings)
    std::fprintf(stderr, "%s: warning: %s\n", in.c_str(), w.c_str());
  if (!r.ok) return cli::failure(kName, in + ": " + r.error);
  std::string error;
  // Loading the bundle back proves it readable before OUT is touched, and supplies the counts for
  // the summary.
  auto schema = sproto::Schema::load(r.bundle, &error);
  if (!schema) return cli::failure(kName, in + ": the compiled bundle does not load: " + error);
  if (!pack::writeFileAtomically(out, r.bundle.data(), r.bundle.size()))
    return cli::failure(kName, "cannot write " + out);
  std::printf("%s: %zu types, %zu protocols, %zu bytes\n", out.c_str(), schema->types().size(),
              schema->protocols().size(), r.bundle.size());
  return 0;
}

int runDump(const std::string& path) {
  int rc = 0;
  auto schema = loadBundle(path, &rc);
  if (!schema) return rc;
  std::fputs(schema->dump().c_str(), stdout);
  return 0;
}

// Expects exactly three arguments: bundle, type name, and hex text or "-".
int runDecode(const std::vector<std::string>& args, bool packed) {
  int rc = 0;
  auto schema = loadBundle(args[0], &rc);
  if (!schema) return rc;
  const int type = schema->findType(args[1]);
  // A wrong type name counts as a usage error, and the message lists the names the bundle does
  // have.
  if (type < 0) {
    std::string names;
    for (const sproto::Type& t : schema->types()) names += (names.empty() ? "" : ", ") + t.name;
    return cli::usageError(kName, "no type '" + args[1] + "' in " + args[0] + " (" + names + ")");
  }
  std::string data;
  if (args[2] == "-") {
    std::cin >> std::noskipws;
    // Input from stdin is taken as raw bytes, not hex; --packed applies to either source.
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (!parseHex(args[2], &data)) {
    return cli::usageError(kName,
                           "the message is not hex (an odd digit count or a non-hex character)");
  }
  std::string error;
  if (packed) {
    std::string unpacked;
    if (!sproto::unpack(data, &unpacked, &error)) return cli::failure(kName, "unpack: " + error);
    // From here on sizes and offsets count unpacked bytes, including the offset reported below.
    data.swap(unpacked);
  }
  sproto::Value v;
  const sproto::DecodeResult r = sproto::decodeValue(*schema, type, data, &v);
  if (!r.ok) return cli::failure(kName, "decode " + args[1] + ": " + r.error);
  std::printf("%s\n", sproto::toJson(v, 2).c_str());
  // Zero-packing works in groups of 8 bytes, so a 13-byte message unpacks to 16 with three zeros
  // behind it. A remainder of zeros alone is therefore not reported; one nonzero byte makes the
  // whole remainder count.
  if (r.consumed < data.size() && data.find_first_not_of('\0', r.consumed) != std::string::npos) {
    std::fprintf(stderr, "%zu bytes after the message (from offset %zu)\n",
                 data.size() - r.consumed, r.consumed);
  }
  return 0;
}

int runSproto(int argc, char** argv) {
  if (argc < 2) return cli::usageError(kName, "missing action (compile, dump or decode)");
  const std::string action = argv[1];
  std::vector<std::string> args;
  bool packed = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // With another action, --packed falls through to the unknown option error.
    if (a == "--packed" && action == "decode") {
      packed = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      // A lone "-" does not end up here because decode uses it for stdin. A file whose name starts
      // with a dash has to be given as ./-name.
      return cli::usageError(kName, "unknown option " + a);
    } else {
      args.push_back(a);
    }
  }
  if (action == "compile") {
    if (args.size() != 2)
      return cli::usageError(kName, "usage: rpgcore sproto compile SCHEMA.sproto OUT.spb");
    return runCompile(args[0], args[1]);
  }
  if (action == "dump") {
    if (args.size() != 1) return cli::usageError(kName, "usage: rpgcore sproto dump BUNDLE.spb");
    return runDump(args[0]);
  }
  if (action == "decode") {
    if (args.size() != 3)
      return cli::usageError(kName,
                             "usage: rpgcore sproto decode [--packed] BUNDLE.spb TYPE HEX|-");
    return runDecode(args, packed);
  }
  return cli::usageError(kName, "unknown action '" + action + "' (compile, dump or decode)");
}

// Constructed during static initialization, which is how runSproto gets hooked up without a direct
// call here.
const cli::Register kRegister({kName, "sproto schema bundles: compile, dump, decode messages",
                               kUsage, runSproto});

}  // namespace
