// `rpgcore des`: round trips through the command, keys from a file or the
// environment, and one-line errors with the documented exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/pack/cipher/DesString.h"
#include "tests/support/RunCommand.h"

namespace {

using Result = testsupport::CommandResult;

// `rpgcore des ARGS`.
Result rpgcore(const std::string& args) { return testsupport::runRpgcore("des " + args); }

TEST(DesCommand, EncryptMatchesTheLibraryAndDecryptsBack) {
  std::string expected;
  // Before :: the compiler looks up only namespaces, types and templates, so this finds the
  // namespace rpgcore and not the helper function of that name above.
  ASSERT_EQ(rpgcore::StrDesEncrypt("gamekey1", "hello world", expected), 0);
  Result enc = rpgcore("encrypt --key gamekey1 'hello world'");
  EXPECT_EQ(enc.status, 0);
  EXPECT_EQ(enc.out, expected + "\n");
  // The ciphertext is hex text and needs no shell quotes.
  Result dec = rpgcore("decrypt --key gamekey1 " + expected);
  EXPECT_EQ(dec.status, 0);
  // Decryption prints the bare text, with no newline added, whereas encryption ends its hex with
  // one.
  EXPECT_EQ(dec.out, "hello world");
}

TEST(DesCommand, KeyFromFileOrEnvironmentAndTextFromStdin) {
  // The process id in the name keeps test programs running at the same time from sharing a key
  // file.
  auto keyFile =
      std::filesystem::temp_directory_path() / ("rpgcore_des_cli_key_" + std::to_string(getpid()));
  // The unnamed stream is destroyed at the end of this statement, so the key is on file before the
  // command runs. The newline is not part of the key: the result must match the 8-byte "gamekey1".
  std::ofstream(keyFile) << "gamekey1\n";
  std::filesystem::permissions(
      keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string expected;
  ASSERT_EQ(rpgcore::StrDesEncrypt("gamekey1", "line\n", expected), 0);
  // With no text argument the command reads standard input, here empty, so the result is the
  // encryption of an empty string.
  Result fromFile = rpgcore("encrypt --key-file " + keyFile.string() + " < /dev/null");
  std::string empty;
  ASSERT_EQ(rpgcore::StrDesEncrypt("gamekey1", "", empty), 0);
  EXPECT_EQ(fromFile.out, empty + "\n");
  // Built by hand because the variable must be set directly before the command, after the pipe,
  // where runRpgcore leaves no place for it. The newline from printf is part of the text
  // encrypted.
  std::string cmd = std::string("printf 'line\\n' | RPGCORE_DES_KEY=gamekey1 ") +
                    RPGCORE_BINARY_DIR + "/rpgcore des encrypt";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), expected + "\n");
  std::filesystem::remove(keyFile);
}

TEST(DesCommand, HexActions) {
  EXPECT_EQ(rpgcore("hex ABC").out, "414243\n");
  // The shell runs the pipe, and od turns the raw bytes, including the zero byte, into text that
  // can be compared.
  EXPECT_EQ(rpgcore("unhex 00ab10 | od -An -tx1").out, " 00 ab 10\n");
}

// Status 2 goes with bad arguments, status 1 with well-formed hex that does not decrypt: 00112233
// is 4 bytes, half a block, while 0011223344556677 is a full block whose padding fails.
TEST(DesCommand, BadInputIsOneLineAndNonZero) {
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"", 2, "missing action"},
      {"scramble", 2, "unknown action"},
      {"encrypt --key 1234567 x", 2, "exactly 8 bytes"},
      {"encrypt --key", 2, "needs a value"},
      {"encrypt --key-file /nonexistent/key x", 2, "cannot read key file"},
      {"decrypt --key gamekey1 ABC", 2, "not hex"},
      {"decrypt --key gamekey1 0g", 2, "not hex"},
      {"decrypt --key gamekey1 00112233", 1, "whole 8-byte blocks"},
      {"decrypt --key gamekey1 0011223344556677", 1, "bad padding"},
      {"unhex 0", 2, "not hex"},
      {"hex a b", 2, "too many arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The empty standard input keeps a command that falls back to reading it from waiting for
    // text.
    Result r = rpgcore(std::string(c.args) + " < /dev/null");
    EXPECT_EQ(r.status, c.status);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("rpgcore des: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // The first newline must also be the last character, which makes the output a single finished
    // line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
}

}  // namespace
