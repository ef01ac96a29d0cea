// Map diagnostics: one shared buffer, one sink.
#include "src/map/MapLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace rpgcore {

// Formats map messages into one shared buffer and passes finished lines to a replaceable sink.
// mapLog stores its level before filtering, and MYMAP_LOG reuses that stored level without a
// filter. Nothing locks the buffer, so calls must not overlap.
int g_nLogLevel = 3;
int g_nMyMapLogLevel = 0;

namespace {

char g_buffer[4096];

void defaultSink(int level, const char* line) {
  FILE* out = level == 1 ? stdout : stderr;
  std::fputs(line, out);
  std::fflush(out);
}

MapLogSink g_sink = defaultSink;

int writeFormatted(int level, const char* format, va_list args) {
  // Longer text is cut to 4095 characters plus the terminator.
  std::vsnprintf(g_buffer, sizeof g_buffer, format, args);
  // Line breaks become spaces so that a message stays on one line.
  for (char* p = g_buffer; *p; ++p) {
    if (*p == '\r' || *p == '\n') *p = ' ';
  }
  const char* prefix = nullptr;
  if (level == 1)
    prefix = "[DEBUG]:";
  else if (level == 2)
    prefix = "[ERROR]:";
  else
    return 0;
  std::string line;
  line.reserve(std::strlen(g_buffer) + 10);
  line.append(prefix).append(g_buffer).push_back('\n');
  g_sink(level, line.c_str());
  return 1;
}

}  // namespace

void setMapLogSink(MapLogSink sink) { g_sink = sink ? sink : defaultSink; }
MapLogSink mapLogSink() { return g_sink; }

int MYMAP_LOG(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = writeFormatted(g_nMyMapLogLevel, format, args);
  va_end(args);
  return r;
}

int mapLog(int level, const char* format, ...) {
  g_nMyMapLogLevel = level;
  if (g_nLogLevel > level) return 0;
  va_list args;
  va_start(args, format);
  int r = writeFormatted(level, format, args);
  va_end(args);
  return r;
}

}  // namespace rpgcore
