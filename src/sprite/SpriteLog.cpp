// Sprite code's engine glue: log and file reads.
#include "src/sprite/SpriteLog.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace rpgcore {

// Formats log lines in a fixed stack buffer for stderr, cutting off text past 1023 bytes, and
// reads whole files through a binary stream.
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
  // A failed open leaves out untouched; an empty file succeeds and clears it.
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace rpgcore
