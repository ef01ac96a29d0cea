// Sprite code's engine glue.
#include "src/sprite/SpriteEngine.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace rpgcore {

void spriteLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", line);
}

bool spriteReadFile(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string spriteFullPath(const std::string& name) {
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return "";
  return std::filesystem::absolute(name, ec).string();
}

bool spriteFileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

void spriteLoadSheetAsync(const std::string& sheetPath, std::function<void(bool ok)> done) {
  done(spriteFileExists(sheetPath));
}

}  // namespace rpgcore
