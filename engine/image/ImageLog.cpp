/*
 * Log lines go to stderr, cut to 1023 characters by a fixed buffer, and whole files are read
 * through stdio in 64 KB blocks.
 */
#include "engine/image/ImageLog.h"

#include <cstdarg>
#include <cstdio>

namespace engine {

void imageLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "%s\n", line);
}

bool readImageFile(const std::string& path, std::vector<unsigned char>& out) {
  out.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end and on error; ferror tells them apart.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace engine
