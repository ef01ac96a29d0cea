// Engine log: formatting and the replaceable sink.
#include "engine/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

// Held in a function so that a log call made during static initialisation elsewhere still finds a
// constructed mutex; sink() is built the same way.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& sink() {
  static LogSink s;
  return s;
}

// Formatting happens before the lock is taken, so threads wait only for each other's output.
void emit(LogLevel level, const char* fmt, va_list args) {
  char buf[16384];
  std::vsnprintf(buf, sizeof(buf), fmt, args);
  std::string msg(buf);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink()) {
    // The mutex is not recursive and still held here, so a sink must not log or replace the sink.
    sink()(level, msg);
  } else {
    std::fprintf(stderr, "%s\n", msg.c_str());
  }
}

}  // namespace

void log(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  emit(LogLevel::Info, fmt, args);
  va_end(args);
}

void logError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  emit(LogLevel::Error, fmt, args);
  va_end(args);
}

void setLogSink(LogSink s) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(s);
}

}  // namespace engine
