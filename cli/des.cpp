// `rpgcore des`: the game's DES string encryption (DES, PKCS#7, ECB, upper-
// case hex) and the hex helpers, for a team's tooling and server scripts.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/Command.h"
#include "src/pack/InputFile.h"
#include "src/pack/cipher/Cryptor.h"
#include "src/pack/cipher/DesString.h"

namespace {

// Encrypts, decrypts and hex-converts text from an argument or from stdin. run settles the action
// first, since only encrypt and decrypt take a key, then collects key and input, checks the key
// length, and reads stdin only after that, so a missing or wrong-sized key is reported without
// waiting for input. Results go to stdout: hex with a newline added, plain bytes exactly as they
// are. Bad arguments, keys or hex text exit with 2, a failing cipher call with 1.
constexpr const char* kName = "des";

constexpr const char* kUsage =
    "usage: rpgcore des encrypt [--key-file FILE | --key KEY] [TEXT]\n"
    "       rpgcore des decrypt [--key-file FILE | --key KEY] [HEX]\n"
    "       rpgcore des hex [TEXT]\n"
    "       rpgcore des unhex [HEX]\n"
    "\n"
    "encrypt  DES-encrypts TEXT as the game does (PKCS#7 padding, ECB) and\n"
    "         prints upper-case hex\n"
    "decrypt  decrypts HEX and writes the plain bytes to stdout\n"
    "hex      prints the bytes of TEXT as upper-case hex\n"
    "unhex    writes the bytes of HEX to stdout\n"
    "\n"
    "TEXT is read from stdin when not given (every byte, newlines included);\n"
    "HEX from stdin has surrounding white space removed.\n"
    "The key is exactly 8 bytes: from FILE (one trailing newline dropped), from\n"
    "--key, or from the environment variable RPGCORE_DES_KEY. Prefer a file or\n"
    "the environment: a key on the command line shows in process lists.\n";

std::string readStdin() {
  std::ostringstream s;
  s << std::cin.rdbuf();
  return s.str();
}

// Both ends are found by index: " 2D " gives b = 1 and e = 2, so e - b + 1 = 2 characters are
// kept. Input that is all white space returns early as an empty string, because there is no first
// or last character to cut at.
std::string trimmed(std::string s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A key file holds 8 bytes and a line end; anything much larger is not one.
constexpr uint64_t kMaxKeyFile = 1024;

bool readKeyFile(const std::string& path, std::string& key, std::string& why) {
  if (!::pack::readRegularFile(path, kMaxKeyFile, key, &why)) return false;
  // Line feed first, then carriage return, so a file ending in both loses both: 10 bytes become
  // the 8 of the key. A second newline would stay and fail the length check in run.
  if (!key.empty() && key.back() == '\n') key.pop_back();
  if (!key.empty() && key.back() == '\r') key.pop_back();
  struct stat st;
  // Only warns: mode 0640 or 0644 prints the line, and the key is still used.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)))
    std::fprintf(stderr,
                 "rpgcore des: warning: key file %s can be read by other users "
                 "(chmod 600 %s)\n",
                 path.c_str(), path.c_str());
  return true;
}

// An unknown option as it may be shown: no value given with it is, as it
// may be a key ("--key=SECRET" shows as "--key=...", "--keySECRET" as "--key...").
std::string shownOption(const std::string& arg) {
  size_t eq = arg.find('=');
  if (eq != std::string::npos) return arg.substr(0, eq + 1) + "...";
  if (arg.rfind("--key", 0) == 0) return "--key...";
  return arg;
}

void writeBytes(const std::string& bytes) {
  // Written by length, because decrypted data may hold zero bytes, at which %s would stop.
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  if (argc < 2) return cli::usageError(kName, "missing action (encrypt, decrypt, hex, unhex)");
  std::string action = argv[1];
  if (action != "encrypt" && action != "decrypt" && action != "hex" && action != "unhex")
    return cli::usageError(kName, "unknown action '" + action + "'");
  bool needsKey = action == "encrypt" || action == "decrypt";

  std::string key, input;
  // Separate flags, because an argument given as "" is still an argument: it must not make run
  // read stdin or look at the environment.
  bool haveKey = false, haveInput = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (needsKey && (arg == "--key" || arg == "--key-file")) {
      if (i + 1 >= argc) return cli::usageError(kName, arg + " needs a value");
      std::string why;
      if (arg == "--key") {
        key = argv[++i];
      } else if (!readKeyFile(argv[++i], key, why)) {
        return cli::usageError(kName, std::string("cannot read key file ") + argv[i] + ": " + why);
      }
      haveKey = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      return cli::usageError(kName, "unknown option '" + shownOption(arg) + "'");
    } else if (!haveInput) {
      // After -- the next argument is taken as it stands, so "hex -- -5" prints 2D35 instead of
      // refusing -5 as an option.
      input = arg == "--" && i + 1 < argc ? argv[++i] : arg;
      haveInput = true;
    } else {
      return cli::usageError(kName, "too many arguments");
    }
  }
  if (needsKey && !haveKey) {
    const char* env = std::getenv("RPGCORE_DES_KEY");
    if (!env) return cli::usageError(kName, "no key (use --key-file, --key or RPGCORE_DES_KEY)");
    key = env;
  }
  if (needsKey && key.size() != 8)
    return cli::usageError(kName,
                           "the key must be exactly 8 bytes, not " + std::to_string(key.size()));
  if (!haveInput) input = readStdin();
  bool hexInput = action == "decrypt" || action == "unhex";
  if (hexInput) input = trimmed(input);

  if (action == "hex") {
    std::string hex;
    rpgcore::Byte2Hex(reinterpret_cast<const unsigned char*>(input.data()), input.size(), hex);
    std::printf("%s\n", hex.c_str());
    return 0;
  }
  std::string bytes;
  // For decrypt this is only a check, so that bad hex exits with 2; StrDesDecrypt is given the
  // text itself, and bytes is used by unhex alone.
  if (hexInput && !rpgcore::Hex2Byte(input, bytes))
    return cli::usageError(kName, "the input is not hex text of even, non-zero length");
  if (action == "unhex") {
    writeBytes(bytes);
    return 0;
  }
  std::string out;
  if (action == "encrypt") {
    // PKCS#7 adds at least one byte, so 8 bytes of text become 16, shown as 32 hex digits.
    int32_t st = rpgcore::StrDesEncrypt(key, input, out);
    if (st != CC_SUCCESS)
      return cli::failure(kName, "encryption failed (" + std::to_string(st) + ")");
    std::printf("%s\n", out.c_str());
    return 0;
  }
  int32_t st = rpgcore::StrDesDecrypt(key, input, out);
  if (st == CC_DECODE_ERROR) return cli::failure(kName, "bad padding: wrong key or damaged text");
  if (st != CC_SUCCESS)
    return cli::failure(kName, "decryption failed (" + std::to_string(st) +
                                   "): the text must be whole 8-byte blocks");
  writeBytes(out);
  return 0;
}

const cli::Register kRegister({kName, "DES string encryption and hex helpers", kUsage, run});

}  // namespace
