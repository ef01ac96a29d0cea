#include "host/desktop/HostLog.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/Log.h"

namespace host {

// Through the engine's error log, so the script host's logger sees host
// failures too.
void hostLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  engine::logError("ERROR: %s", line);
}

}  // namespace host
