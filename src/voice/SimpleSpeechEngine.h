// The voice message engine: the recording and playback state scripts query,
// driven through the host's speech methods (SpeechHost.h) and the host's
// notifications coming back.
//
// Status: 0 idle (or the last operation failed), 1 recording, 3 recording
// ended, 4 playing, 6 playback ended; 3 and 6 behave like 0 for the next
// operation. Starting one activity stops the other first, except that
// playback is refused while recording. Any host error returns to 0 and is
// kept as the error code.
//
// The host plays a message from the file path + ".wav", which it makes with
// platform_changeEncAmrToPcmAndSave (VoiceConvert.h); the engine deletes
// that file whenever playback of the message ends or is replaced.
//
// Threads: the operations run on the frame-loop thread; the notifications
// (on...) may come on host threads, also from inside a host call the engine
// is making. One lock guards every field, and is never held across a host
// call or a log line, so a notification never waits for a host call to end.
// No notification reaches scripts from here: they poll the status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "engine/core/Ref.h"
#include "src/voice/RecordLevel.h"

namespace voice {

enum SpeechStatus : int {
  kSpeechIdle = 0,
  kSpeechRecording = 1,
  kSpeechRecordEnded = 3,
  kSpeechPlaying = 4,
  kSpeechPlayEnded = 6,
};

class SimpleSpeechEngine : public engine::Ref {
 public:
  // The process's engine, made on first use; it lives until the process ends.
  static SimpleSpeechEngine* sharedEngine();

  SimpleSpeechEngine();  // own instances are for tests

  // Records into path (stopping a recording or playback first).
  bool startRecord(const std::string& path);
  // The same, giving 0 or the failing host code.
  int startRecordEx(const std::string& path);
  // Ends a recording, saving it (save != 0) or not. False when the host
  // fails to save, or when playback was running (it is stopped).
  bool endRecord(int save);
  // The same with codes: the host's result; -2 when playback was running.
  int endRecordEx(int save);
  // Plays the message at path. Refused for a path that is not a readable
  // file of more than 10 bytes, and while recording.
  bool startPlay(const std::string& path);
  // The same with codes: -2 unreadable, -3 a directory, -4 cannot be
  // opened, -5 10 bytes or shorter, -1 while recording, else the host's result.
  int startPlayEx(const std::string& path);
  // Stops playback; true (0) when stopped or not running.
  bool endPlay();
  int endPlayEx();
  // Not supported by the host; always 0.
  int pauseRecord() { return 0; }
  int continueRecord() { return 0; }
  int pausePlay() { return 0; }
  int continuePlay() { return 0; }

  int getSpeechStatus() const;
  // Milliseconds of audio received for the current recording.
  int getRecordTime() const;
  // Result of the last host operation, 0 = success.
  int getErrorCode() const;
  // The meter, 0..about 100.
  int getRecordVolume() const;
  std::string getRecordingFile() const;
  std::string getPlayingFile() const;
  // -1 unknown path, 0 recording started and not yet saved, 1 saved.
  int getRecordSave(const std::string& path) const;
  // Clamps to 0.0..1.0 and passes it to the host.
  void setPlayVolume(float volume);
  // The host's volume; -1.0 when the host cannot be asked.
  float getPlayVolume() const;
  void setRecordTimeLimit(int limit);
  int getRecordTimeLimit() const;
  // Microphone permission: 0 unknown, 1 granted, 2 denied, 3 request shown.
  int getRecordPermission() const;

  // Host notifications.
  // Playback of the current message ended.
  void onPlayCallback();
  // A block of recorded PCM; format is the host's stream description block
  // (null: 8000 Hz, mono, 16 bits). Advances the record time and the meter.
  void onRecordData(const uint8_t* pcm, size_t bytes, const uint8_t* format = nullptr,
                    size_t formatBytes = 0);
  // The host saved the recording at path.
  void onRecordSave(const std::string& path);
  // The answer to a permission request: 1 granted, anything else denied.
  void onRecordPermission(int value);

 private:
  struct Outcome {
    int code;  // what the ...Ex form returns
    bool ok;   // what the plain form returns
  };
  int beginRecord(const std::string& path, const char* name);
  Outcome finishRecord(int save, bool ex);
  int beginPlay(const std::string& path, const char* name);
  int stopPlay(const char* name);
  // A host call failed: back to idle with its code, clearing *file if given
  // (a member, cleared under the lock).
  void hostFailed(int code, std::string* file = nullptr);
  // Holding the lock: the playing message becomes the last played; returns it.
  std::string takePlayingLocked(int status);
  // Asks the host to stop playback of message and deletes its ".wav"; the
  // host's failure goes through hostFailed. Returns the host's result.
  int hostEndPlay(const std::string& message);

  mutable std::mutex lock_;
  std::string lastRecording_;
  std::string recordingFile_;
  std::string lastPlayed_;
  std::string playingFile_;
  int status_ = kSpeechIdle;
  int64_t recordTime_ = 0;
  int errorCode_ = 0;
  int permission_ = 0;
  uint64_t permissionAnswers_ = 0;  // answers received, to tell one during a request
  float levels_[kLevelHistory] = {};
  int levelCount_ = 0;
  std::map<std::string, int> saveStates_;
};

}  // namespace voice
