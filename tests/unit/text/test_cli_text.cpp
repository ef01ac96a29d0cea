// `rpgcore text`: the built command, fed through a pipe.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct CommandResult {
  int status;
  std::string out;
};

// Runs `rpgcore text ARGS < input`, input written to a file first.
CommandResult runText(const std::string& args, const std::string& input) {
  const auto dir = std::filesystem::path(RPGCORE_BINARY_DIR) / "test_text_cli";
  std::filesystem::create_directories(dir);
  const auto in = dir / "stdin.bin";
  std::ofstream(in, std::ios::binary) << input;
  const std::string cmd = std::string(RPGCORE_BINARY_DIR) + "/rpgcore text " + args + " < " +
                          in.string() + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  CommandResult r{-1, {}};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace

TEST(TextCommand, Conversions) {
  struct Case {
    const char* args;
    std::string in, out;
  } cases[] = {
      {"utf8-to-gbk", "a\xE4\xB8\xAD\xE2\x82\xAC", "a\xD6\xD0\x7F\x82\xAC"},
      {"gbk-to-utf8", "a\xD6\xD0\x7F\x82\xAC", "a\xE4\xB8\xAD\xE2\x82\xAC"},
      // All dropped (Thai): nothing, not the input handed back; zero bytes stay.
      {"utf8-to-gbk", "\xE0\xB8\x81", ""},
      {"utf8-to-gbk", std::string("a\0b", 3), std::string("a\0b", 3)},
      // 國學 後 -> 国学 后; Hangul and emoji pass unchanged in UTF-8 mode.
      {"trad-to-simpl", "\xE5\x9C\x8B\xE5\xAD\xB8 \xE5\xBE\x8C \xEA\xB0\x80\xF0\x9F\x98\x80",
       "\xE5\x9B\xBD\xE5\xAD\xA6 \xE5\x90\x8E \xEA\xB0\x80\xF0\x9F\x98\x80"},
      {"trad-to-simpl --gbk", "\x87\xF8x", "\xB9\xFAx"},
      // 国 -> 國; 后 stays (it is a simplified character in its own right);
      // 发 -> 發, the usual one of 發 and 髮.
      {"simpl-to-trad", "\xE5\x9B\xBD\xE5\x90\x8E\xE5\x8F\x91",
       "\xE5\x9C\x8B\xE5\x90\x8E\xE7\x99\xBC"},
      {"simpl-to-trad --gbk", "\xB9\xFA", "\x87\xF8"},
  };
  for (const auto& c : cases) {
    const CommandResult r = runText(c.args, c.in);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

TEST(TextCommand, DictionaryFileAndBadInput) {
  const auto dict = std::filesystem::path(RPGCORE_BINARY_DIR) / "test_text_cli" / "pairs.txt";
  std::filesystem::create_directories(dict.parent_path());
  std::ofstream(dict) << "# extra pairs\n\xE4\xB8\x9F \xE4\xB9\x99\n";  // 丟 -> 乙
  CommandResult r = runText("trad-to-simpl --dict " + dict.string(), "\xE4\xB8\x9F");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\xE4\xB9\x99");

  std::ofstream(dict) << "only-one-column\n";
  EXPECT_EQ(runText("trad-to-simpl --dict " + dict.string(), "x").status, 2);
  EXPECT_EQ(runText("trad-to-simpl --dict /nonexistent/pairs.txt", "x").status, 2);
  EXPECT_EQ(runText("bogus-mode", "x").status, 2);
  EXPECT_EQ(runText("", "x").status, 2);
  EXPECT_EQ(runText("utf8-to-gbk --gbk", "x").status, 2);
  EXPECT_EQ(runText("gbk-to-utf8", "").out, "");
}
