// Log lines of the desktop host.
#pragma once

namespace host {

// One line to the engine's error log, with the "ERROR:" prefix.
void hostLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
