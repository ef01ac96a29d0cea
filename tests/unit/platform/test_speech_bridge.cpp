// The voice engine behind the host bridge: the speech class's methods are
// reached through installHost, and the host's notifications come back
// through the bridge's natives, from inside the very call the engine is
// making and from threads of the host's own that the call waits for. An
// engine that held its lock across a host call would hang here.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "src/platform/FrameThread.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"
#include "src/voice/SimpleSpeechEngine.h"
#include "src/voice/SpeechHost.h"
#include "src/voice/SpeechSignal.h"
#include "src/voice/VoiceConvert.h"
#include "src/voice/WavFormat.h"
#include "tests/unit/voice/VoiceTestUtil.h"

namespace {

namespace fs = std::filesystem;
using namespace rpgcore;
using voice::SimpleSpeechEngine;
using voicetest::finishesSoon;

SimpleSpeechEngine* speech() { return SimpleSpeechEngine::sharedEngine(); }

// The host's answers: every notice sent inline, then again from a thread
// the host call waits for.
void answer(void (*notices)()) {
  notices();
  std::thread(notices).join();
}

std::string g_recording;  // what the host records into
std::atomic<int> g_calls{0};

void someRecordData() {
  const std::vector<int16_t> pcm = voice::makeSpeechLikeSignal(1600, 2);
  uint8_t format[voice::kStreamDescriptionSize];
  voice::writeStreamDescription(voice::PcmFormat{}, format);
  for (size_t at = 0; at < pcm.size(); at += 160)
    hostentry::recordData(reinterpret_cast<const uint8_t*>(pcm.data() + at), 320, format,
                          sizeof format);
  // A host asking the engine's state while it answers.
  (void)speech()->getSpeechStatus();
  (void)speech()->getRecordVolume();
}

// A phone's speech class, answering through the natives.
HostCalls answeringHost() {
  HostCalls h = HostCalls::defaults();
  h.static_requestRecordPermission = [] {
    ++g_calls;
    answer([] { hostentry::recordPermission(1); });
    return 0;  // the request is shown; the answer came meanwhile
  };
  h.static_startRecord = [](const std::string& path) {
    ++g_calls;
    g_recording = path;
    answer(someRecordData);
    return 0;
  };
  h.static_endRecord = [](int save) {
    ++g_calls;
    answer(someRecordData);
    if (save) {
      answer([] {
        const std::vector<int16_t> pcm = voice::makeSpeechLikeSignal(8000, 2);
        hostentry::encodeAndSave(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2,
                                 g_recording.c_str());
        hostentry::recordSaved(g_recording.c_str());
      });
    }
    return 0;
  };
  h.static_startPlay = [](const std::string& path) {
    ++g_calls;
    static std::string playing;
    playing = path;
    answer([] { hostentry::decodeAndSave(playing.c_str(), (playing + ".wav").c_str()); });
    return fs::exists(path + ".wav") ? 0 : 7;
  };
  h.static_endPlay = [] {
    ++g_calls;
    answer(hostentry::playEnded);
    return 0;
  };
  h.static_setPlayVolume = [](float) { answer(hostentry::playEnded); };
  h.static_getRecordTimeLimit = [] {
    answer(someRecordData);
    return 30;
  };
  return h;
}

class SpeechBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::setLogSink([](engine::LogLevel, const std::string&) {});
    voice::setDiagnosticSink([](const char*) {});
    hostentry::setResourcePaths((dir_.path() + "/").c_str(), dir_.path().c_str());
    installHost(answeringHost());
    g_calls = 0;
  }
  void TearDown() override {
    speech()->endRecord(0);
    speech()->endPlay();
    HostSeam::reset();
    voice::setSpeechHost({});
    voice::setDiagnosticSink(nullptr);
    engine::setLogSink(nullptr);
  }
  voicetest::TempDir dir_;
};

TEST_F(SpeechBridge, AHostAnsweringInsideItsCallsAndFromItsThreadsNeverHangs) {
  const std::string msg = dir_ / "answered.voice";
  finishesSoon("recording through the bridge", [&] {
    ASSERT_TRUE(speech()->startRecord(msg));
    EXPECT_EQ(speech()->getRecordPermission(), 1) << "the answer that came during the request";
    EXPECT_EQ(speech()->getRecordTime(), 400) << "two streams of 200 ms during the call";
    EXPECT_EQ(speech()->getRecordTimeLimit(), 30);
    ASSERT_TRUE(speech()->endRecord(1));
  });
  EXPECT_EQ(speech()->getRecordSave(msg), 1);
  EXPECT_EQ(speech()->getRecordTime(), 1200) << "and 200 ms twice in each later call";
  const voicetest::Bytes file = voicetest::readFile(msg);
  ASSERT_GT(file.size(), 6u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "ZWA000")
      << "written by the bridge's encode entry, called from a host thread";

  finishesSoon("playing through the bridge", [&] {
    ASSERT_TRUE(speech()->startPlay(msg));
    EXPECT_EQ(speech()->getSpeechStatus(), voice::kSpeechPlaying);
    ASSERT_TRUE(speech()->endPlay());
    speech()->setPlayVolume(0.5f);  // a play-ended notice that finds nothing playing
  });
  EXPECT_EQ(speech()->getSpeechStatus(), voice::kSpeechPlayEnded);
  EXPECT_FALSE(fs::exists(msg + ".wav"));
  EXPECT_EQ(g_calls.load(), 5);
}

TEST_F(SpeechBridge, RecordingAgainWhileTheHostAnswersFromItsThreads) {
  // A host thread keeps sending notices while the engine goes through its
  // states; every call of the engine also gets answers inside it.
  std::atomic<bool> stop{false};
  std::thread host([&] {
    while (!stop.load()) {
      someRecordData();
      hostentry::playEnded();
      hostentry::recordSaved((dir_ / "other.voice").c_str());
      hostentry::recordPermission(1);
    }
  });
  finishesSoon("host thread and answers", [&] {
    for (int round = 0; round < 30; ++round) {
      const std::string msg = dir_ / ("m" + std::to_string(round % 3) + ".voice");
      speech()->startRecord(msg);
      speech()->startRecord(msg);  // saves the running one first
      speech()->endRecord(round % 2);
      if (fs::exists(msg)) speech()->startPlay(msg);
      speech()->startRecord(msg);  // stops the playback first
      speech()->endRecordEx(1);
    }
  });
  stop = true;
  host.join();
  EXPECT_EQ(speech()->getRecordSave(dir_ / "m0.voice"), 1);
  EXPECT_EQ(speech()->getRecordSave(dir_ / "other.voice"), 1);
}

// Voice notices reach the engine, which lives for the process, without the
// frame-loop inbox: a save the host reports during a restart's teardown, or
// before the game runs, is not lost the way a script's notice is dropped.
TEST_F(SpeechBridge, NoticesReachTheEngineWhileNoFrameLoopIsAttached) {
  const std::string msg = dir_ / "teardown.voice";
  ASSERT_TRUE(speech()->startRecord(msg));
  ASSERT_FALSE(isFrameLoopAttached());
  std::thread([&] {
    hostentry::recordSaved(msg.c_str());
    someRecordData();
  }).join();
  EXPECT_EQ(speech()->getRecordSave(msg), 1);
  EXPECT_EQ(speech()->getRecordTime(), 600);

  engine::Director* d = engine::Director::getInstance();
  hostentry::startFrameLoop(d);
  detachFrameLoop();  // what a director reset does
  std::thread([&] { hostentry::recordSaved((dir_ / "later.voice").c_str()); }).join();
  EXPECT_EQ(speech()->getRecordSave(dir_ / "later.voice"), 1);
  engine::Director::destroyInstance();
}

}  // namespace
