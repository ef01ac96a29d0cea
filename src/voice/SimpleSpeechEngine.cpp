// The voice message engine's state machine.
#include "src/voice/SimpleSpeechEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/core/Log.h"
#include "src/voice/SpeechHost.h"
#include "src/voice/WavFormat.h"

namespace voice {
namespace {

using Hold = std::lock_guard<std::mutex>;

// Log lines name the file, not the device's folders.
std::string fileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void removePlaybackWav(const std::string& message) {
  // Without the check an empty message would delete a file called ".wav" in the working directory.
  // A file that is already gone is no error.
  if (!message.empty()) ::unlink((message + ".wav").c_str());
}

}  // namespace

SimpleSpeechEngine* SimpleSpeechEngine::sharedEngine() {
  // Never deleted, so no destructor runs at exit while a host thread may still be sending
  // notifications.
  static SimpleSpeechEngine* engine = new SimpleSpeechEngine();
  return engine;
}

SimpleSpeechEngine::SimpleSpeechEngine() = default;

// Takes the lock itself, and std::mutex is not recursive, so callers must have released it. A
// non-null file must point to a member that the lock guards.
void SimpleSpeechEngine::hostFailed(int code, std::string* file) {
  Hold hold(lock_);
  status_ = kSpeechIdle;
  errorCode_ = code;
  if (file) file->clear();
}

// Keeping the name in lastPlayed_ lets an onPlayCallback that arrives after playingFile_ is
// cleared still find the message whose ".wav" it must delete.
std::string SimpleSpeechEngine::takePlayingLocked(int status) {
  lastPlayed_ = playingFile_;
  playingFile_.clear();
  status_ = status;
  return lastPlayed_;
}

// Call without the lock, since the host may notify from inside endPlay. When the host fails, the
// ".wav" is left in place.
int SimpleSpeechEngine::hostEndPlay(const std::string& message) {
  const int r = speechHost().endPlay();
  if (r != 0) {
    hostFailed(r);
    return r;
  }
  removePlaybackWav(message);
  return 0;
}

int SimpleSpeechEngine::beginRecord(const std::string& path, const char* name) {
  const SpeechHost& host = speechHost();
  uint64_t answersBefore;
  {
    Hold hold(lock_);
    saveStates_[path] = 0;
    // Counted before the request, so an answer that arrives during the host call shows up as a
    // changed count.
    answersBefore = permissionAnswers_;
  }
  const int answer = host.requestRecordPermission();
  // Other values, such as the default host's -1, leave the known permission as it was. The answer
  // does not decide whether recording goes on; that is left to the host's startRecord.
  if (answer >= 0 && answer <= 2) {
    Hold hold(lock_);
    // "Request shown" never overwrites the player's answer when it came
    // back while the request was being made.
    if (answer != 0 || permissionAnswers_ == answersBefore) permission_ = answer == 0 ? 3 : answer;
  }
  engine::log("%s=%s", name, fileNamePart(path).c_str());

  // A running recording is saved, a running playback stopped, first.
  int was;
  std::string stoppedPlayback;
  {
    Hold hold(lock_);
    was = status_;
    if (was == kSpeechRecording) {
      lastRecording_ = recordingFile_;
      recordingFile_.clear();
    } else if (was == kSpeechPlaying) {
      // The status goes straight from playing to recording, so a script polling meanwhile sees no
      // playback end, and an onPlayCallback during the host's endPlay does not change it.
      stoppedPlayback = takePlayingLocked(kSpeechRecording);
    }
  }
  // Used in the failure log below: 0 when nothing was running, 1 after ending a recording, 2 after
  // ending a playback.
  int stage = 0;
  if (was == kSpeechRecording) {
    if (const int r = host.endRecord(1); r != 0) {
      hostFailed(r);
      engine::log("%s end error=%d", name, r);
      return r;
    }
    stage = 1;
  } else if (was == kSpeechPlaying) {
    if (const int r = hostEndPlay(stoppedPlayback); r != 0) {
      engine::log("%s endPlay error=%d", name, r);
      return r;
    }
    stage = 2;
  }

  {
    // All of this is set before the host starts, because onRecordData may come from inside
    // startRecord. Resetting afterwards would wipe the time and levels of those first blocks. If
    // the start fails, hostFailed puts the status back to idle and clears recordingFile_.
    Hold hold(lock_);
    errorCode_ = 0;
    recordTime_ = 0;
    levelCount_ = 0;
    status_ = kSpeechRecording;
    recordingFile_ = path;
  }
  if (const int r = host.startRecord(path); r != 0) {
    hostFailed(r, &recordingFile_);
    engine::log("%s %d error=%d", name, stage, r);
    return r;
  }
  engine::log("%s end", name);
  return 0;
}

bool SimpleSpeechEngine::startRecord(const std::string& path) {
  return beginRecord(path, "startRecord") == 0;
}

int SimpleSpeechEngine::startRecordEx(const std::string& path) {
  return beginRecord(path, "startRecordEx");
}

SimpleSpeechEngine::Outcome SimpleSpeechEngine::finishRecord(int save, bool ex) {
  const char* name = ex ? "endRecordEx" : "endRecord";
  if (ex)
    engine::log("endRecordEx start");
  else
    engine::log("endRecord start=%d", save);
  int was;
  std::string path;
  {
    Hold hold(lock_);
    was = status_;
    if (was == kSpeechRecording) {
      lastRecording_ = recordingFile_;
      recordingFile_.clear();
      // Set ahead of the host call; a failed save turns it into idle through hostFailed.
      status_ = kSpeechRecordEnded;
      path = lastRecording_;
    }
  }
  if (was == kSpeechPlaying) {
    engine::log("error=%s is playing", name);
    // The result of stopping is not passed on: the caller gets -2 or false either way.
    stopPlay("endPlay");
    return {-2, false};
  }
  // With neither a recording nor a playback running this stays 0, so ending nothing counts as
  // success.
  int code = 0;
  if (was == kSpeechRecording) {
    // The host's save appends to what the file holds: start it afresh.
    if (save) {
      // There is no O_CREAT, so a missing file stays missing and the save still goes ahead.
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    code = speechHost().endRecord(save ? 1 : 0);
    if (code != 0 && save) {
      hostFailed(code);
      engine::log("%s error=%d\n", name, code);
      return {code, false};
    }
    if (code != 0) {  // not saving: the recording has ended whatever the host says
      Hold hold(lock_);
      errorCode_ = code;
    }
  }
  engine::log("%s end", name);
  // The two forms can differ here: when the host returns -1 for a recording that is not saved,
  // endRecordEx gives -1 but endRecord gives true.
  return {code, true};
}

bool SimpleSpeechEngine::endRecord(int save) { return finishRecord(save, false).ok; }

int SimpleSpeechEngine::endRecordEx(int save) { return finishRecord(save, true).code; }

int SimpleSpeechEngine::beginPlay(const std::string& path, const char* name) {
  const std::string file = fileNamePart(path);
  struct stat st;
  // The checks come before any change of state, so a refused path leaves a running playback, the
  // status and the error code alone. Values 0 to 3 name the failed check, and -1 means the file
  // passed.
  int refusal = 0;
  if (::access(path.c_str(), R_OK) != 0) {
    refusal = 0;
  } else if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    refusal = 1;
  } else if (FILE* f = std::fopen(path.c_str(), "rb"); !f) {
    refusal = 2;
  } else {
    // A failed ftell gives -1, which also counts as too short.
    const bool tooShort = std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) <= 10;
    std::fclose(f);
    refusal = tooShort ? 3 : -1;
  }
  if (refusal >= 0) {
    engine::log("%s err %d=%s", name, refusal, file.c_str());
    // Maps refusals 0..3 to -2..-5, so a file that is too short (3) gives -5.
    return -2 - refusal;
  }

  {
    Hold hold(lock_);
    errorCode_ = 0;
  }
  engine::log("%s=%s", name, file.c_str());
  int was;
  std::string stoppedPlayback;
  {
    Hold hold(lock_);
    was = status_;
    if (was == kSpeechPlaying) stoppedPlayback = takePlayingLocked(kSpeechPlayEnded);
  }
  // The recording carries on untouched, but the error code has already been reset to 0.
  if (was == kSpeechRecording) return -1;
  if (was == kSpeechPlaying) {
    if (const int r = hostEndPlay(stoppedPlayback); r != 0) {
      engine::log("%s endPlay error=%d", name, r);
      return r;
    }
  }

  {
    // Set before the host call, since playback may end inside startPlay. If it were set
    // afterwards, the status would stay at playing with no callback left to end it.
    Hold hold(lock_);
    status_ = kSpeechPlaying;
    playingFile_ = path;
  }
  if (const int r = speechHost().startPlay(path); r != 0) {
    hostFailed(r, &playingFile_);
    engine::log("%s %d error=%d", name, was == kSpeechPlaying ? 2 : 0, r);
    return r;
  }
  engine::log("%s end", name);
  return 0;
}

bool SimpleSpeechEngine::startPlay(const std::string& path) {
  return beginPlay(path, "startPlay") == 0;
}

int SimpleSpeechEngine::startPlayEx(const std::string& path) {
  return beginPlay(path, "startPlayEx");
}

int SimpleSpeechEngine::stopPlay(const char* name) {
  engine::log("%s", name);
  int was;
  std::string stopped;
  {
    Hold hold(lock_);
    was = status_;
    // The name is taken under the lock, so of two overlapping stops only one reaches the host.
    // When nothing is playing the host is not called and the result is 0.
    if (was == kSpeechPlaying) stopped = takePlayingLocked(kSpeechPlayEnded);
  }
  if (was == kSpeechPlaying) {
    if (const int r = hostEndPlay(stopped); r != 0) {
      engine::log("%s error=%d", name, r);
      return r;
    }
  }
  engine::log("%s end", name);
  return 0;
}

bool SimpleSpeechEngine::endPlay() { return stopPlay("endPlay") == 0; }

int SimpleSpeechEngine::endPlayEx() { return stopPlay("endPlayEx"); }

int SimpleSpeechEngine::getSpeechStatus() const {
  Hold hold(lock_);
  return status_;
}

int SimpleSpeechEngine::getRecordTime() const {
  Hold hold(lock_);
  constexpr int64_t kMost = std::numeric_limits<int>::max();
  // The time is kept in 64 bits and held at 2147483647 ms, about 24.8 days, rather than wrapping
  // to a negative number.
  return static_cast<int>(recordTime_ < kMost ? recordTime_ : kMost);
}

int SimpleSpeechEngine::getErrorCode() const {
  Hold hold(lock_);
  return errorCode_;
}

int SimpleSpeechEngine::getRecordVolume() const {
  float levels[kLevelHistory];
  int count;
  {
    Hold hold(lock_);
    count = levelCount_;
    // Only the filled entries are copied, and recordVolume reads no further than count. The
    // arithmetic then runs without holding up onRecordData.
    std::copy(levels_, levels_ + count, levels);
  }
  return recordVolume(levels, count);
}

std::string SimpleSpeechEngine::getRecordingFile() const {
  Hold hold(lock_);
  return recordingFile_;
}

std::string SimpleSpeechEngine::getPlayingFile() const {
  Hold hold(lock_);
  return playingFile_;
}

int SimpleSpeechEngine::getRecordSave(const std::string& path) const {
  Hold hold(lock_);
  // Uses find because operator[] would add the unknown path, which then would read as 0 instead of
  // -1.
  const auto it = saveStates_.find(path);
  return it == saveStates_.end() ? -1 : it->second;
}

void SimpleSpeechEngine::setPlayVolume(float volume) {
  // NaN has no place on a volume slider: it counts as silence.
  const float v = !(volume > 0.0f) ? 0.0f : volume > 1.0f ? 1.0f : volume;
  speechHost().setPlayVolume(v);
}

float SimpleSpeechEngine::getPlayVolume() const { return speechHost().getPlayVolume(); }

void SimpleSpeechEngine::setRecordTimeLimit(int limit) { speechHost().setRecordTimeLimit(limit); }

int SimpleSpeechEngine::getRecordTimeLimit() const { return speechHost().getRecordTimeLimit(); }

int SimpleSpeechEngine::getRecordPermission() const {
  Hold hold(lock_);
  return permission_;
}

void SimpleSpeechEngine::onPlayCallback() {
  std::string wavOf, line;
  {
    Hold hold(lock_);
    if (!playingFile_.empty()) {
      line = "onPlayCallback=" + fileNamePart(playingFile_);
      lastPlayed_ = playingFile_;
      playingFile_.clear();
      wavOf = lastPlayed_;
    } else if (!lastPlayed_.empty()) {
      line = "onPlayCallback 2=" + fileNamePart(lastPlayed_);
      wavOf = lastPlayed_;
    } else {
      line = "onPlayCallback 3";
    }
    // Only a playing status changes, so a late callback cannot end a recording that has started
    // since.
    if (status_ == kSpeechPlaying) status_ = kSpeechPlayEnded;
  }
  engine::log("%s", line.c_str());
  removePlaybackWav(wavOf);
}

void SimpleSpeechEngine::onRecordData(const uint8_t* pcm, size_t bytes, const uint8_t* format,
                                      size_t formatBytes) {
  // A null block then adds no time and gives no level.
  if (!pcm) bytes = 0;
  const PcmFormat f = readStreamDescription(format, formatBytes);
  const int64_t ms = recordMilliseconds(bytes, f.sampleRate, f.channels, f.bitsPerSample);
  float level;
  const bool metered = recordLevel(pcm, bytes, f.bitsPerSample, &level);
  Hold hold(lock_);
  // Compares against the room left instead of adding first, as signed overflow is undefined; the
  // time stays at the maximum once it gets there.
  recordTime_ = ms < std::numeric_limits<int64_t>::max() - recordTime_
                    ? recordTime_ + ms
                    : std::numeric_limits<int64_t>::max();
  if (metered) {
    if (levelCount_ == kLevelHistory) {
      // Drops the oldest level and moves the other 24 down, keeping the oldest-first order
      // recordVolume relies on. The new level then goes in at index 24.
      std::copy(levels_ + 1, levels_ + kLevelHistory, levels_);
      --levelCount_;
    }
    levels_[levelCount_++] = level;
  }
}

void SimpleSpeechEngine::onRecordSave(const std::string& path) {
  {
    Hold hold(lock_);
    saveStates_[path] = 1;
  }
  engine::log("OnRecordSave=%s", fileNamePart(path).c_str());
}

void SimpleSpeechEngine::onRecordPermission(int value) {
  Hold hold(lock_);
  permission_ = value == 1 ? 1 : 2;
  // Counts repeated answers too, so beginRecord notices one even when the permission value is the
  // same.
  ++permissionAnswers_;
}

}  // namespace voice
