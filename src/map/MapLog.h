// Map diagnostics: `MYMAP_LOG` and the process-wide map log level/threshold.
//
// Map code sets `g_nMyMapLogLevel` to 1 (debug) or 2 (error) and calls
// `MYMAP_LOG` only when `g_nLogLevel` (the threshold, 3 at start) is at most
// that level; `mapLog` does the three steps in one call. Lines go through a
// replaceable sink: by default stdout (debug) and stderr (error); the script
// host installs one that writes through the interpreter's sys.stdout/stderr.
// NOTE: main (script) thread only; the format buffer is shared process-wide.
#pragma once

namespace rpgcore {

// Threshold: a line of level L is written only when g_nLogLevel <= L.
extern int g_nLogLevel;
// Level of the next `MYMAP_LOG` call: 1 debug, 2 error, anything else silent.
extern int g_nMyMapLogLevel;

// Receives one finished line: "[DEBUG]:text\n" (level 1) or "[ERROR]:text\n"
// (level 2); CR and LF inside the text are already spaces.
using MapLogSink = void (*)(int level, const char* line);

// Installs a sink (nullptr restores the default stdout/stderr writer).
void setMapLogSink(MapLogSink sink);
MapLogSink mapLogSink();

// Formats into the shared 4096-byte buffer (longer text is cut), replaces CR
// and LF with spaces and writes it at the current level. 1 when written, else 0.
int MYMAP_LOG(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the level and logs when the threshold allows; returns what MYMAP_LOG did.
int mapLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rpgcore
