// The voice message engine against a stand-in host: the state machine, its
// host calls and log lines, the host's notifications (also from inside a
// host call, and from other threads), and the host's failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "src/voice/SimpleSpeechEngine.h"
#include "src/voice/SpeechHost.h"
#include "tests/unit/voice/VoiceTestUtil.h"

using namespace voice;
using voicetest::Bytes;

namespace {

// The stand-in host: records each call, answers what the test set, and may
// send notifications back from inside a call as a real host can.
struct FakeHost {
  // Holds the calls that go through answer(), in order. The volume and time limit functions bypass
  // it: they leave no entry here and do not run `during`.
  std::vector<std::string> calls;
  // What each call returns. 0 lets the engine go on, the negative values set by the tests are
  // failures, and permission 1 stands for granted.
  int startRecord = 0, endRecord = 0, startPlay = 0, endPlay = 0, permission = 1;
  // The two -9 values are ones no test passes in, so a setter that was not reached shows up in the
  // comparison.
  float volume = 0.5f, lastVolumeSet = -9;
  int limit = 60, lastLimitSet = -9;
  std::function<void(const std::string& call)> during;
};
FakeHost g_host;

// The result is passed by value before `during` runs. A callback that changes the host's answers
// therefore affects the next call, not the one in progress.
int answer(const std::string& call, int result) {
  g_host.calls.push_back(call);
  if (g_host.during) g_host.during(call);
  return result;
}

SpeechHost fakeHost() {
  SpeechHost h;
  h.startRecord = [](const std::string& p) {
    return answer("startRecord " + p, g_host.startRecord);
  };
  h.endRecord = [](int save) {
    return answer("endRecord " + std::to_string(save), g_host.endRecord);
  };
  h.startPlay = [](const std::string& p) { return answer("startPlay " + p, g_host.startPlay); };
  h.endPlay = [] { return answer("endPlay", g_host.endPlay); };
  h.requestRecordPermission = [] { return answer("permission", g_host.permission); };
  h.setPlayVolume = [](float v) { g_host.lastVolumeSet = v; };
  h.getPlayVolume = [] { return g_host.volume; };
  h.getRecordTimeLimit = [] { return g_host.limit; };
  h.setRecordTimeLimit = [](int n) { g_host.lastLimitSet = n; };
  return h;
}

// Guards g_log, because the engine can log from the test's thread and from a notifying host thread
// at the same time.
std::mutex g_logLock;
std::vector<std::string> g_log;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also drops `during`, whose lambda may hold references to locals of a test that has already
    // ended.
    g_host = FakeHost{};
    setSpeechHost(fakeHost());
    g_log.clear();
    engine::setLogSink([](engine::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> hold(g_logLock);
      g_log.push_back(line);
    });
    // A message that can be played: more than 10 bytes, with its WAV beside it.
    message_ = dir_ / "m1";
    voicetest::writeFile(message_, Bytes(64, 1));
    voicetest::writeFile(message_ + ".wav", Bytes(64, 2));
  }
  void TearDown() override {
    // Host and sink are global and would otherwise stay in place for tests outside this fixture.
    setSpeechHost(SpeechHost{});
    engine::setLogSink(nullptr);
  }

  // Looks for the whole line anywhere in the log of the current test. It says nothing about order
  // or how often the line came.
  bool logged(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_logLock);
    return std::find(g_log.begin(), g_log.end(), line) != g_log.end();
  }

  voicetest::TempDir dir_;
  std::string message_;
  SimpleSpeechEngine e_;
};

using voicetest::finishesSoon;

}  // namespace

TEST_F(Engine, RecordingStartsAndIsSaved) {
  const std::string path = dir_ / "rec1";
  voicetest::writeFile(path, Bytes(100, 7));  // an older message under the same name
  ASSERT_TRUE(e_.startRecord(path));
  EXPECT_EQ(g_host.calls, (std::vector<std::string>{"permission", "startRecord " + path}));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechRecording);
  EXPECT_EQ(e_.getRecordingFile(), path);
  // The save state of a path is 0 while its recording is pending and 1 once the host has reported
  // it saved. A path the engine does not know gives -1.
  EXPECT_EQ(e_.getRecordSave(path), 0);
  EXPECT_EQ(e_.getRecordPermission(), 1);
  // The log carries the last part of the path, not the folder.
  EXPECT_TRUE(logged("startRecord=rec1"));
  EXPECT_TRUE(logged("startRecord end"));

  // The host saves from inside endRecord: the file is empty by then.
  g_host.during = [&](const std::string& call) {
    // The callback runs for every recorded host call, so it picks out the one that ends the
    // recording with save.
    if (call != "endRecord 1") return;
    EXPECT_EQ(voicetest::readFile(path).size(), 0u);
    e_.onRecordSave(path);
  };
  // The save is reported before this call returns, so the state afterwards must keep the 1 set by
  // the notification.
  ASSERT_TRUE(e_.endRecord(1));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechRecordEnded);
  EXPECT_EQ(e_.getRecordingFile(), "");
  EXPECT_EQ(e_.getRecordSave(path), 1);
  EXPECT_EQ(e_.getRecordSave(dir_ / "other"), -1);
  EXPECT_TRUE(logged("OnRecordSave=rec1"));
  EXPECT_TRUE(logged("endRecord start=1"));
  EXPECT_TRUE(logged("endRecord end"));
}

TEST_F(Engine, RecordingWhilePlayingStopsPlaybackAndDeletesItsWav) {
  ASSERT_TRUE(e_.startPlay(message_));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechPlaying);
  EXPECT_EQ(e_.getPlayingFile(), message_);
  const std::string path = dir_ / "rec2";
  // Forgets the startPlay call, so that the list below holds just what startRecord caused.
  g_host.calls.clear();
  ASSERT_TRUE(e_.startRecord(path));
  // Permission is asked first, and playback is ended before the recording starts.
  EXPECT_EQ(g_host.calls,
            (std::vector<std::string>{"permission", "endPlay", "startRecord " + path}));
  EXPECT_FALSE(voicetest::exists(message_ + ".wav"));
  EXPECT_TRUE(voicetest::exists(message_)) << "the message itself stays";
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechRecording);
  EXPECT_EQ(e_.getPlayingFile(), "");
  EXPECT_EQ(e_.getRecordingFile(), path);
}

TEST_F(Engine, RecordingAgainSavesTheRunningRecordingFirst) {
  ASSERT_TRUE(e_.startRecord(dir_ / "a"));
  g_host.calls.clear();
  ASSERT_EQ(e_.startRecordEx(dir_ / "b"), 0);
  // The argument 1 means the running recording is saved, not thrown away, before the new one
  // starts.
  EXPECT_EQ(g_host.calls,
            (std::vector<std::string>{"permission", "endRecord 1", "startRecord " + dir_ / "b"}));
  EXPECT_EQ(e_.getRecordingFile(), dir_ / "b");
  EXPECT_TRUE(logged("startRecordEx=b"));
  EXPECT_TRUE(logged("startRecordEx end"));
}

TEST_F(Engine, HostFailuresReturnToIdleWithTheirCode) {
  // Each case brings an engine into a state and lets one host answer fail. The digit in the start
  // lines tells what was stopped before: 0 nothing, 1 a recording, 2 playback.
  struct Case {
    const char* name;
    int before;              // 0 idle, 1 recording, 4 playing
    int FakeHost::*failing;  // the host answer that fails
    const char* line;        // the engine's log line
  } cases[] = {
      {"start, idle", 0, &FakeHost::startRecord, "startRecord 0 error=-7"},
      {"start after stopping a recording", 1, &FakeHost::startRecord, "startRecord 1 error=-7"},
      {"start after stopping playback", 4, &FakeHost::startRecord, "startRecord 2 error=-7"},
      {"stopping the recording", 1, &FakeHost::endRecord, "startRecord end error=-7"},
      {"stopping playback", 4, &FakeHost::endPlay, "startRecord endPlay error=-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_host = FakeHost{};
    // A new engine per case, since the one before ends idle or recording with an error code of its
    // own.
    SimpleSpeechEngine e;
    if (c.before == 1) {
      ASSERT_TRUE(e.startRecord(dir_ / "first"));
    }
    if (c.before == 4) {
      ASSERT_TRUE(e.startPlay(message_));
    }
    // Set after the preparation, which needs the host to succeed.
    g_host.*c.failing = -7;
    EXPECT_FALSE(e.startRecord(dir_ / "second"));
    EXPECT_EQ(e.getSpeechStatus(), kSpeechIdle);
    EXPECT_EQ(e.getErrorCode(), -7);
    EXPECT_EQ(e.getRecordingFile(), "");
    EXPECT_TRUE(logged(c.line));
    // The same answer still fails, now with another code, so that a leftover -7 would be noticed.
    // An idle engine has nothing to stop, so a failing endRecord or endPlay is not reached and the
    // start gives 0.
    g_host.*c.failing = -8;
    EXPECT_EQ(e.startRecordEx(dir_ / "third"), c.failing == &FakeHost::startRecord ? -8 : 0)
        << "once idle, only the start can fail";
  }
}

TEST_F(Engine, EndingARecording) {
  // Without save the host's answer does not matter to endRecord; endRecordEx gives it.
  ASSERT_TRUE(e_.startRecord(dir_ / "r"));
  g_host.endRecord = -3;
  // Returns true although the host failed, and the engine still counts the recording as ended. The
  // host's code remains available through getErrorCode.
  EXPECT_TRUE(e_.endRecord(0));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechRecordEnded);
  EXPECT_EQ(e_.getErrorCode(), -3);
  g_host.endRecord = 0;
  ASSERT_TRUE(e_.startRecord(dir_ / "r"));
  g_host.endRecord = -3;
  // The same situation through the Ex form: the code comes back as the result, yet the state is
  // ended and not idle.
  EXPECT_EQ(e_.endRecordEx(0), -3);
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechRecordEnded);

  // With save a host failure is a failure and returns to idle.
  g_host.endRecord = 0;
  ASSERT_TRUE(e_.startRecord(dir_ / "r"));
  g_host.endRecord = -4;
  EXPECT_FALSE(e_.endRecord(1));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechIdle);
  EXPECT_TRUE(logged("endRecord error=-4"));
  g_host.endRecord = 0;
  ASSERT_TRUE(e_.startRecord(dir_ / "r"));
  g_host.endRecord = -4;
  EXPECT_EQ(e_.endRecordEx(1), -4);
  EXPECT_TRUE(logged("endRecordEx error=-4"));

  // Idle: nothing to end.
  g_host.calls.clear();
  EXPECT_TRUE(e_.endRecord(1));
  EXPECT_EQ(e_.endRecordEx(1), 0);
  EXPECT_TRUE(g_host.calls.empty());

  // While playing: playback stops and the call fails.
  ASSERT_TRUE(e_.startPlay(message_));
  // The running playback is stopped and its WAV deleted, yet the result is a failure. The state
  // becomes play ended, not record ended or idle.
  EXPECT_FALSE(e_.endRecord(1));
  EXPECT_TRUE(logged("error=endRecord is playing"));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechPlayEnded);
  EXPECT_FALSE(voicetest::exists(message_ + ".wav"));
  ASSERT_TRUE(e_.startPlay(message_));
  EXPECT_EQ(e_.endRecordEx(0), -2);
  EXPECT_TRUE(logged("error=endRecordEx is playing"));
}

TEST_F(Engine, PlayingRefusesWhatCannotBePlayed) {
  // Exactly 10 bytes, the largest size still refused.
  voicetest::writeFile(dir_ / "tiny", Bytes(10, 1));
  ::mkdir((dir_ / "folder").c_str(), 0755);
  struct Case {
    std::string path;
    int code;
    const char* line;
  } cases[] = {
      {dir_ / "missing", -2, "startPlayEx err 0=missing"},
      {dir_ / "folder", -3, "startPlayEx err 1=folder"},
      {dir_ / "tiny", -5, "startPlayEx err 3=tiny"},
  };
  // Both forms must refuse each path: startPlayEx with its own code, startPlay with false.
  for (const Case& c : cases) {
    EXPECT_EQ(e_.startPlayEx(c.path), c.code) << c.path;
    EXPECT_FALSE(e_.startPlay(c.path)) << c.path;
    EXPECT_TRUE(logged(c.line)) << c.line;
    EXPECT_EQ(e_.getSpeechStatus(), kSpeechIdle);
  }
  // The refusals are decided from the file alone, before the host is asked for anything.
  EXPECT_TRUE(g_host.calls.empty());

  ASSERT_TRUE(e_.startRecord(dir_ / "r"));
  g_host.calls.clear();
  // A recording wins over a play request: it goes on, and the host hears nothing.
  EXPECT_EQ(e_.startPlayEx(message_), -1) << "refused while recording";
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechRecording);
  EXPECT_TRUE(g_host.calls.empty());
}

TEST_F(Engine, PlayingAgainReplacesTheRunningPlayback) {
  const std::string other = dir_ / "m2";
  // This message has no WAV beside it, which does not stop it from being played.
  voicetest::writeFile(other, Bytes(64, 1));
  ASSERT_EQ(e_.startPlayEx(message_), 0);
  g_host.calls.clear();
  ASSERT_EQ(e_.startPlayEx(other), 0);
  EXPECT_EQ(g_host.calls, (std::vector<std::string>{"endPlay", "startPlay " + other}));
  EXPECT_FALSE(voicetest::exists(message_ + ".wav"));
  EXPECT_EQ(e_.getPlayingFile(), other);

  // The engine is still playing m2, so the next request first stops it and then fails at the
  // start, logged as 2. That leaves it idle, and the repeated request fails as 0.
  g_host.startPlay = -6;
  EXPECT_FALSE(e_.startPlay(message_));
  EXPECT_TRUE(logged("startPlay 2 error=-6"));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechIdle);
  EXPECT_EQ(e_.getPlayingFile(), "");
  EXPECT_FALSE(e_.startPlay(message_));
  EXPECT_TRUE(logged("startPlay 0 error=-6"));
}

TEST_F(Engine, PlaybackEnds) {
  // Stopped by the script.
  ASSERT_TRUE(e_.startPlay(message_));
  ASSERT_TRUE(e_.endPlay());
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechPlayEnded);
  EXPECT_FALSE(voicetest::exists(message_ + ".wav"));
  EXPECT_TRUE(logged("endPlay"));
  EXPECT_TRUE(logged("endPlay end"));
  g_host.calls.clear();
  // The state is still play ended here, which counts as not playing: success without a host call.
  EXPECT_EQ(e_.endPlayEx(), 0) << "not playing: nothing to stop";
  EXPECT_TRUE(g_host.calls.empty());

  // Stopping fails.
  ASSERT_TRUE(e_.startPlay(message_));
  // A failed stop leads to idle, whereas a successful one leads to play ended.
  g_host.endPlay = -9;
  EXPECT_EQ(e_.endPlayEx(), -9);
  EXPECT_TRUE(logged("endPlayEx error=-9"));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechIdle);
}

TEST_F(Engine, PlayEndedNotification) {
  ASSERT_TRUE(e_.startPlay(message_));
  // The host reports that the sound ran out. The engine cleans up as endPlay does, without calling
  // the host's endPlay.
  e_.onPlayCallback();
  EXPECT_TRUE(logged("onPlayCallback=m1"));
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechPlayEnded);
  EXPECT_EQ(e_.getPlayingFile(), "");
  EXPECT_FALSE(voicetest::exists(message_ + ".wav"));

  voicetest::writeFile(message_ + ".wav", Bytes(64, 2));  // decoded again
  // Nothing is playing now and getPlayingFile is empty, but the engine still remembers m1 and
  // deletes the new WAV.
  e_.onPlayCallback();
  EXPECT_TRUE(logged("onPlayCallback 2=m1"));
  EXPECT_FALSE(voicetest::exists(message_ + ".wav"));

  // An engine that has not played anything has no file to clean up, so the notification changes no
  // state.
  SimpleSpeechEngine fresh;
  fresh.onPlayCallback();
  EXPECT_TRUE(logged("onPlayCallback 3"));
  EXPECT_EQ(fresh.getSpeechStatus(), kSpeechIdle);
}

TEST_F(Engine, PermissionAnswers) {
  // Pairs the host's answer with the permission the engine then reports: 0, request shown, becomes
  // 3, and the values outside 0 to 2 become 0.
  struct Case {
    int answer;
    int permission;
  } cases[] = {{0, 3}, {1, 1}, {2, 2}, {7, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SimpleSpeechEngine e;
    g_host.permission = c.answer;
    e.startRecord(dir_ / "p");
    EXPECT_EQ(e.getRecordPermission(), c.permission) << c.answer;
  }
  e_.onRecordPermission(1);
  EXPECT_EQ(e_.getRecordPermission(), 1);
  // An odd value in a notification counts as 2, unlike an odd answer to the request itself, which
  // gave 0 above.
  e_.onRecordPermission(5);
  EXPECT_EQ(e_.getRecordPermission(), 2);

  // The player answers while the request is still being made: "request
  // shown" (0) must not overwrite the answer.
  for (int given : {1, 2}) {
    SimpleSpeechEngine e;
    g_host.permission = 0;
    // The notification arrives before the permission call has returned its 0, so the engine sees
    // the player's answer first and "request shown" second.
    g_host.during = [&e, given](const std::string& call) {
      if (call == "permission") e.onRecordPermission(given);
    };
    e.startRecord(dir_ / "p");
    EXPECT_EQ(e.getRecordPermission(), given);
    // The callback refers to e, which is gone at the end of this round, so it must not stay
    // installed.
    g_host.during = nullptr;
    e.startRecord(dir_ / "p");  // asked again, no answer this time
    // The earlier answer does not survive a new request: the 0 counts again and reads as 3.
    EXPECT_EQ(e.getRecordPermission(), 3);
  }
}

TEST_F(Engine, RecordDataAdvancesTheTimeAndTheMeter) {
  ASSERT_TRUE(e_.startRecord(dir_ / "r"));
  const Bytes loud = [] {
    Bytes b(3200);
    // Sets the high byte of each little-endian sample and leaves the low byte 0.
    for (size_t k = 0; k < b.size(); k += 2) b[k + 1] = 0x80;  // -32768
    return b;
  }();
  e_.onRecordData(loud.data(), loud.size());
  // Without a format the block counts as 8 kHz, mono, 16 bit: 16000 bytes a second, so 3200 bytes
  // are 200 ms.
  EXPECT_EQ(e_.getRecordTime(), 200);
  EXPECT_GT(e_.getRecordVolume(), 90);

  // 16 kHz stereo: a quarter as much time per byte.
  const Bytes format = voicetest::streamDescription(16000, 2, 16);
  e_.onRecordData(loud.data(), loud.size(), format.data(), format.size());
  // 16000 * 2 * 2 = 64000 bytes a second, so the same block adds 50 ms to the 200.
  EXPECT_EQ(e_.getRecordTime(), 250);

  // A block whose format says 0 everywhere counts as the default format.
  const Bytes zero = voicetest::streamDescription(0, 0, 0);
  e_.onRecordData(loud.data(), loud.size(), zero.data(), zero.size());
  // Another 200 ms at the default rate. Taking the zeros literally would mean dividing by zero.
  EXPECT_EQ(e_.getRecordTime(), 450);

  // The history keeps 25 levels: after 30 quiet blocks the loud one is gone.
  const Bytes quiet(320, 0);
  for (int k = 0; k < 30; ++k) e_.onRecordData(quiet.data(), quiet.size());
  EXPECT_EQ(e_.getRecordVolume(), 0);

  // A new recording starts from zero.
  ASSERT_TRUE(e_.startRecord(dir_ / "r2"));
  EXPECT_EQ(e_.getRecordTime(), 0);
  EXPECT_EQ(e_.getRecordVolume(), 0);
}

TEST_F(Engine, VolumeAndTimeLimitGoToTheHost) {
  // The volume is held to 0 to 1 before it goes to the host: 3 becomes 1 and -1 becomes 0. NaN is
  // a case of its own, since it compares false with both limits.
  struct Case {
    float given, passed;
  } cases[] = {{3, 1}, {-1, 0}, {0.25f, 0.25f}, {std::nanf(""), 0}};
  for (const Case& c : cases) {
    e_.setPlayVolume(c.given);
    EXPECT_EQ(g_host.lastVolumeSet, c.passed) << c.given;
  }
  EXPECT_EQ(e_.getPlayVolume(), 0.5f);
  e_.setRecordTimeLimit(30);
  EXPECT_EQ(g_host.lastLimitSet, 30);
  // Still the host's 60 although 30 was just set: the engine asks the host and does not answer
  // from a copy of its own.
  EXPECT_EQ(e_.getRecordTimeLimit(), 60);
  EXPECT_EQ(e_.pauseRecord() + e_.continueRecord() + e_.pausePlay() + e_.continuePlay(), 0);
}

TEST_F(Engine, WithoutAHostEveryRequestFails) {
  // A host with every function left empty. Requests and getters answer -1, and the permission
  // stays 0 because nobody could be asked.
  setSpeechHost(SpeechHost{});
  EXPECT_EQ(e_.startRecordEx(dir_ / "r"), -1);
  EXPECT_EQ(e_.getSpeechStatus(), kSpeechIdle);
  EXPECT_EQ(e_.getErrorCode(), -1);
  EXPECT_EQ(e_.startPlayEx(message_), -1);
  EXPECT_EQ(e_.getPlayVolume(), -1.0f);
  EXPECT_EQ(e_.getRecordTimeLimit(), -1);
  e_.setPlayVolume(0.5f);  // nothing to pass it to
  EXPECT_EQ(e_.getRecordPermission(), 0);
}

TEST_F(Engine, NotificationsFromInsideHostCallsDoNotDeadlock) {
  // A host that answers every call with every notification, synchronously.
  g_host.during = [this](const std::string&) {
    const Bytes pcm(640, 3);
    e_.onRecordData(pcm.data(), pcm.size());
    e_.onRecordSave(dir_ / "r");
    e_.onRecordPermission(1);
    e_.onPlayCallback();
    (void)e_.getSpeechStatus();
    (void)e_.getRecordVolume();
  };
  finishesSoon("host calling back", [this] {
    // The sequence enters the host from different states: starting twice, saving, playing,
    // recording over playback, discarding and stopping playback.
    e_.startRecord(dir_ / "r");
    e_.startRecord(dir_ / "r");
    e_.endRecord(1);
    e_.startPlay(message_);
    e_.startRecord(dir_ / "r");
    e_.endRecordEx(0);
    e_.startPlayEx(message_);
    e_.endPlay();
    e_.setPlayVolume(0.3f);
  });
  // The host call made by endRecordEx(0) reports "r" as saved once more after its last start, so
  // the final state is 1.
  EXPECT_EQ(e_.getRecordSave(dir_ / "r"), 1);
}

TEST_F(Engine, NotificationsFromAnotherThreadWhileScriptsDriveTheEngine) {
  std::atomic<bool> stop{false};
  // Stands for the host's own thread. The steps 7 and 11 share no factor, so play-ended and save
  // notifications meet the script at shifting points, and the saves use the same five names s0 to
  // s4 as the recordings.
  std::thread host([&] {
    const Bytes pcm(320, 9);
    int k = 0;
    while (!stop.load()) {
      e_.onRecordData(pcm.data(), pcm.size());
      if (++k % 7 == 0) e_.onPlayCallback();
      if (k % 11 == 0) e_.onRecordSave(dir_ / ("s" + std::to_string(k % 5)));
    }
  });
  finishesSoon("host thread", [&] {
    for (int round = 0; round < 300; ++round) {
      e_.startRecord(dir_ / ("s" + std::to_string(round % 5)));
      (void)e_.getRecordVolume();
      (void)e_.getRecordingFile();
      // Even rounds discard the recording, odd rounds save it.
      e_.endRecord(round % 2);
      e_.startPlay(message_);
      (void)e_.getPlayingFile();
      if (round % 3 == 0) e_.endPlay();
    }
  });
  // The flag has to be set before the join, or the host loop would not end. After the join no
  // other thread uses the engine, so its state can be read and the fixture torn down.
  stop = true;
  host.join();
  // The last round is 299, and 299 % 3 = 2, so the script does not end that playback. The engine
  // is still playing unless a notification from the host thread ended it.
  const int status = e_.getSpeechStatus();
  EXPECT_TRUE(status == kSpeechPlaying || status == kSpeechPlayEnded) << status;
}
