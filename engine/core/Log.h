// The engine's log and error log. Both go through one replaceable sink so the
// script host can route them to its own logger; the default writes a line to
// stderr. Thread-safe: any thread may log; the sink is called under a lock.
#pragma once
#include <functional>
#include <string>

namespace engine {

enum class LogLevel { Info, Error };

// Receives each formatted message, without a trailing newline.
using LogSink = std::function<void(LogLevel, const std::string&)>;

// printf-style; messages longer than 16 KiB are cut.
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink; an empty function restores the stderr default.
void setLogSink(LogSink sink);

}  // namespace engine
