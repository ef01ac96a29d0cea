// What the voice message engine needs from the host: the speech class's
// static methods (recording, playback, permission, volume, time limit).
//
// The defaults work without a host: every call answers as a host method that
// cannot be found does (-1, -1.0 for the volume; the setters do nothing).
// The host bridge installs the real methods once at start-up, before any
// voice call; tests install their own.
//
// Threads: the engine calls these on the frame-loop thread, never while it
// holds its lock, so a host may send a notification back from inside a call.
#pragma once

#include <string>

namespace voice {

struct SpeechHost {
  // "static_startRecord": starts recording into path; 0 or an error code.
  int (*startRecord)(const std::string& path) = nullptr;
  // "static_endRecord": stops recording, saving it (1) or not (0).
  int (*endRecord)(int save) = nullptr;
  // "static_startPlay": plays the message at path (from path + ".wav").
  int (*startPlay)(const std::string& path) = nullptr;
  // "static_endPlay": stops playback.
  int (*endPlay)() = nullptr;
  // "static_requestRecordPermission": 0 request shown, 1 granted, 2 denied.
  int (*requestRecordPermission)() = nullptr;
  // "static_setPlayVolume" / "static_getPlayVolume": 0.0..1.0.
  void (*setPlayVolume)(float volume) = nullptr;
  float (*getPlayVolume)() = nullptr;
  // "static_getRecordTimeLimit" / "static_setRecordTimeLimit".
  int (*getRecordTimeLimit)() = nullptr;
  void (*setRecordTimeLimit)(int limit) = nullptr;
};

// Replaces the host methods; null members take the defaults.
void setSpeechHost(const SpeechHost& host);
// The methods in force (never null members).
const SpeechHost& speechHost();

}  // namespace voice
