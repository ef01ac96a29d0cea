// Log lines of the desktop host.
#pragma once

namespace host {

// One line to the engine log (stderr until the engine's log takes over).
void hostLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
