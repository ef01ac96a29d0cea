// The desktop host's recorder and player, driven through the library's voice
// engine as a game drives it: the microphone's sources and their formats,
// the game-clock and real-time paces, the permission request, the time
// limit, what playback writes, the host's failures, and the sound card
// through SDL's file-backed disk driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "host/desktop/DesktopServices.h"
#include "host/desktop/DesktopVoice.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"
#include "src/voice/SimpleSpeechEngine.h"
#include "src/voice/SpeechSignal.h"
#include "src/voice/VoiceConvert.h"
#include "src/voice/WavFormat.h"
#include "tests/unit/voice/VoiceTestUtil.h"

namespace {

namespace fs = std::filesystem;
using Samples = std::vector<int16_t>;
using voice::SimpleSpeechEngine;
using voicetest::Bytes;

// At 8000 Hz this is 5 ms. Decoded speech lags its source by this much, so comparisons with the
// original have to be shifted by it.
constexpr size_t kCodecDelay = 40;  // the AMR encoder's look-ahead, in samples

// A canonical WAV file: 16-byte format chunk, interleaved little-endian samples
// given as 16-bit values, written at `bits` (8, 16 or 24).
Bytes wavFile(const Samples& frames, int rate, int channels, int bits) {
  Bytes data;
  for (int16_t s : frames) {
    // All channels carry the same sample, so mixing them down to mono gives back the input.
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        // 8-bit WAV samples are unsigned with silence at 128: 12000 becomes 46 + 128 = 174.
        data.push_back(static_cast<uint8_t>((s >> 8) + 128));
      } else if (bits == 16) {
        data.push_back(static_cast<uint8_t>(s));
        data.push_back(static_cast<uint8_t>(s >> 8));
      } else {
        // The lowest of the three bytes is zero, which puts the 16-bit value in the upper two and
        // keeps its relative level.
        data.push_back(0);
        data.push_back(static_cast<uint8_t>(s));
        data.push_back(static_cast<uint8_t>(s >> 8));
      }
    }
  }
  Bytes out;
  // Appends raw memory, so the numbers written through put32 and put16 come out little-endian only
  // on a little-endian machine.
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto put32 = [&](uint32_t v) { put(&v, 4); };
  auto put16 = [&](uint16_t v) { put(&v, 2); };
  put("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36. One second of
  // 8000 Hz mono at 16 bits gives 36 + 16000.
  put32(static_cast<uint32_t>(36 + data.size()));
  put("WAVEfmt ", 8);
  put32(16);
  // Format 1 is uncompressed PCM.
  put16(1);
  put16(static_cast<uint16_t>(channels));
  put32(static_cast<uint32_t>(rate));
  // Bytes per second, then bytes per frame: 22050 Hz stereo at 24 bits gives 132300 and 6.
  put32(static_cast<uint32_t>(rate * channels * bits / 8));
  put16(static_cast<uint16_t>(channels * bits / 8));
  put16(static_cast<uint16_t>(bits));
  put("data", 4);
  put32(static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Reads a WAV of any format the library accepts as 16-bit mono. A file that can't be parsed gives
// an empty result, which the callers' size checks then catch.
Samples wavSamples(const std::string& path) {
  const Bytes file = voicetest::readFile(path);
  voice::WavAudio audio;
  if (!voice::readWav(file.data(), file.size(), &audio).ok()) return {};
  return voice::wavToMono16(audio);
}

// A message as the player gets it: the library's decode of it.
Samples decodedMessage(const std::string& message) {
  const std::string wav = message + ".check.wav";
  // The scratch WAV has a name of its own, apart from the message's ".wav" that the host makes for
  // playback, so decoding here can't disturb what the tests check. A failed decode gives an empty
  // result.
  if (voice::platform_changeEncAmrToPcmAndSave(message, wav) != 0) return {};
  Samples s = wavSamples(wav);
  fs::remove(wav);
  return s;
}

// A sine with the given peak, starting at zero. The length is cut to whole samples.
Samples tone(double hz, double seconds, int rate, double amplitude) {
  Samples s(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

// Root mean square over from up to, but not including, to; an empty range gives 0. A sine of peak
// 12000 measures about 8485.
double rms(const Samples& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Sign changes per second between from and to, at 8000 Hz.
double crossingsPerSecond(const Samples& s, size_t from, size_t to) {
  // A sine changes sign twice per cycle, so 500 Hz reads as about 1000. The range must not be
  // empty, as its length is the divisor.
  int n = 0;
  for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n * 8000.0 / double(to - from);
}

// Waits (polling) until done() holds; false after `seconds`.
bool waitFor(const std::function<bool()>& done, double seconds = 20) {
  // The steady clock keeps the deadline unaffected by changes to the system time. The condition is
  // called again every 5 ms, so it may do work of its own, such as running a host turn.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// At the real-time pace the host works on its own threads and may log while a test reads, so each
// access to g_log holds this lock.
std::mutex g_logLock;
std::vector<std::string> g_log;

// Each test gets a fresh directory as the host's root, but the speech engine is one object for the
// whole process, so its state has to be settled between tests.
class DesktopVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/rpgcore_desktop_voice_XXXXXX";
    work_ = std::string(mkdtemp(tmpl)) + "/";
    {
      std::lock_guard<std::mutex> g(g_logLock);
      g_log.clear();
    }
    // Set before a test installs the host, so that messages from the installation are caught too.
    engine::setLogSink([](engine::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> g(g_logLock);
      g_log.push_back(line);
    });
    voice::setDiagnosticSink([](const char*) {});
  }
  void TearDown() override {
    // The host goes first, then the engine is made idle, then the sinks come off; the directory is
    // deleted last, when nothing writes into it any more.
    host::DesktopServices::uninstall();
    // The process's engine outlives each test: leave it idle.
    e_->endRecord(0);
    e_->endPlay();
    voice::setDiagnosticSink(nullptr);
    engine::setLogSink(nullptr);
    fs::remove_all(work_);
  }
  void install(const std::string& settings) {
    fs::create_directories(work_ + "Config");
    // The temporary stream is closed at the end of this statement, so the settings are on disk
    // before install reads them. Opening it also empties the file, so no setting from an earlier
    // installation in the same test survives.
    std::ofstream(work_ + "Config/host.ini") << settings;
    host::DesktopServices::install(work_);
  }
  void put(const std::string& name, const Bytes& data) { voicetest::writeFile(work_ + name, data); }
  // Searches all lines since SetUp; installing the host again does not clear them.
  bool logged(const std::string& part) {
    std::lock_guard<std::mutex> g(g_logLock);
    for (const std::string& l : g_log)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Records seconds of the game's time into name and saves it.
  void recordAtTheGameClock(const std::string& name, double seconds) {
    // A fatal check in a helper leaves only the helper, so the calling test goes on and has to
    // check what it got.
    ASSERT_TRUE(e_->startRecord(work_ + name));
    // Moves the host's voice work on by this much game time at once, without waiting for it.
    host::voicehost::turn(seconds);
    ASSERT_TRUE(e_->endRecord(1));
  }

  // Ends with a slash, so file names are simply appended.
  std::string work_;
  SimpleSpeechEngine* e_ = SimpleSpeechEngine::sharedEngine();
};

TEST_F(DesktopVoice, RecordAndPlayAtTheGameClock) {
  const Samples speech = voice::makeSpeechLikeSignal(12000, 3);  // 1.5 s
  put("mic.wav", wavFile(speech, 8000, 1, 16));
  install("record.source = mic.wav\n");
  const std::string msg = work_ + "msg.voice";

  ASSERT_TRUE(e_->startRecord(msg));
  EXPECT_EQ(e_->getSpeechStatus(), voice::kSpeechRecording);
  host::voicehost::turn(0.25);
  // 250 ms hold twelve whole blocks of 20 ms, which is 240. The remaining 10 ms are carried over,
  // so the next 750 ms bring the total to exactly 1000.
  EXPECT_EQ(e_->getRecordTime(), 240) << "whole 20 ms blocks as they are due";
  host::voicehost::turn(0.75);
  EXPECT_EQ(e_->getRecordTime(), 1000);
  EXPECT_GT(e_->getRecordVolume(), 20) << "the meter moves with the speech";
  ASSERT_TRUE(e_->endRecord(1));
  EXPECT_EQ(e_->getRecordSave(msg), 1) << "at the step pace the save is told inside the call";
  EXPECT_TRUE(logged("desktop host: recording msg.voice saved, 1000 ms"));
  const Bytes file = voicetest::readFile(msg);
  // Fatal, because the next line reads the first six bytes.
  ASSERT_GT(file.size(), 7u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "ZWA000");

  ASSERT_TRUE(e_->startPlay(msg));
  EXPECT_TRUE(fs::exists(msg + ".wav")) << "the host had the message decoded for playing";
  host::voicehost::turn(0.5);
  EXPECT_EQ(e_->getSpeechStatus(), voice::kSpeechPlaying);
  EXPECT_FALSE(fs::exists(work_ + "played.wav")) << "written when the playback ends";
  host::voicehost::turn(0.5);
  EXPECT_EQ(e_->getSpeechStatus(), voice::kSpeechPlayEnded);
  EXPECT_FALSE(fs::exists(msg + ".wav")) << "the engine deletes the WAV at the end";
  EXPECT_TRUE(logged("onPlayCallback=msg.voice"));

  // What was played is the recording through the codec: its length, and
  // close to the original at the codec's delay.
  const Samples played = wavSamples(work_ + "played.wav");
  // One second was recorded of the 1.5 s source, so 8000 samples come back and only the first 8000
  // of the source are compared.
  ASSERT_EQ(played.size(), 8000u);
  const Samples heard(speech.begin(), speech.begin() + 8000);
  EXPECT_EQ(voicetest::bestDelay(heard, played, 80), kCodecDelay);
  // The codec is lossy, so the test asks for likeness above a threshold and not for equal samples.
  EXPECT_GT(voicetest::segmentalSnr(heard, played, kCodecDelay), 5.0);
}

TEST_F(DesktopVoice, TheMicrophoneHearsAnyWavAs8kHzMono) {
  // The rows cover sample rates at and above 8000 Hz, one and two channels, and all three sample
  // widths wavFile can write.
  struct Case {
    int rate, channels, bits;
  } cases[] = {{8000, 1, 16}, {16000, 2, 16}, {44100, 1, 8}, {22050, 2, 24}, {11025, 1, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                 std::to_string(c.bits) + " bits");
    put("tone.wav", wavFile(tone(500, 1.0, c.rate, 12000), c.rate, c.channels, c.bits));
    install("record.source = tone.wav\n");
    recordAtTheGameClock("tone.voice", 0.6);
    const Samples got = decodedMessage(work_ + "tone.voice");
    // 0.6 s at 8000 Hz, whatever the rate of the source.
    ASSERT_EQ(got.size(), 4800u);
    // The middle of the take: a 500 Hz tone near its level.
    EXPECT_NEAR(crossingsPerSecond(got, 800, 4000), 1000, 10);
    // Within a tenth of the sine's expected 8485. A source taken at the wrong rate would fail the
    // crossings check instead: 16000 Hz read as 8000 Hz halves the pitch and gives 500.
    EXPECT_NEAR(rms(got, 800, 4000), 12000 / std::sqrt(2.0), 0.1 * 12000 / std::sqrt(2.0));
    host::DesktopServices::uninstall();
  }
}

TEST_F(DesktopVoice, GeneratedSpeechThenSilence) {
  // The two numbers are the seed and the length in seconds, so the take equals
  // makeSpeechLikeSignal(4000, 5) below.
  install("record.source = speech 5 0.5\n");
  recordAtTheGameClock("s.voice", 1.0);
  const Samples got = decodedMessage(work_ + "s.voice");
  ASSERT_EQ(got.size(), 8000u);
  const Samples take = voice::makeSpeechLikeSignal(4000, 5);
  EXPECT_GT(voicetest::segmentalSnr(take, got, kCodecDelay), 5.0) << "the take, from its start";
  // The take ends at sample 4000. Starting at 4400 leaves 50 ms for the codec's delay and for the
  // sound to die away.
  EXPECT_LT(rms(got, 4400, 8000), 30.0) << "past the take the microphone hears silence";
  EXPECT_TRUE(logged("desktop host: recording s.voice from speech 5"));
}

TEST_F(DesktopVoice, TheTimeLimitStopsTheCapture) {
  install("");
  // The limit is in seconds, while getRecordTime counts milliseconds.
  e_->setRecordTimeLimit(1);
  EXPECT_EQ(e_->getRecordTimeLimit(), 1);
  ASSERT_TRUE(e_->startRecord(work_ + "long.voice"));
  host::voicehost::turn(2.5);
  // Of the 2.5 s that passed only the first second was captured. The recording still counts as
  // running until endRecord is called.
  EXPECT_EQ(e_->getRecordTime(), 1000);
  EXPECT_EQ(e_->getSpeechStatus(), voice::kSpeechRecording) << "the library ends it";
  ASSERT_TRUE(e_->endRecord(1));
  EXPECT_EQ(decodedMessage(work_ + "long.voice").size(), 8000u);
}

TEST_F(DesktopVoice, EndingWithoutSaveDropsTheRecording) {
  install("");
  ASSERT_TRUE(e_->startRecord(work_ + "gone.voice"));
  host::voicehost::turn(1.0);
  ASSERT_TRUE(e_->endRecord(0));
  // A dropped recording never reports a save, and no file is left under its name.
  EXPECT_EQ(e_->getRecordSave(work_ + "gone.voice"), 0);
  EXPECT_FALSE(fs::exists(work_ + "gone.voice"));
  // Too short a recording is not a message: the host's save fails.
  ASSERT_TRUE(e_->startRecord(work_ + "short.voice"));
  host::voicehost::turn(0.2);
  // 200 ms are refused as too short, so ending with a save reports failure and leaves the reason
  // in the error code.
  EXPECT_FALSE(e_->endRecord(1));
  EXPECT_EQ(e_->getErrorCode(), -11);
}

TEST_F(DesktopVoice, PermissionRequests) {
  // As the rows show, permission 1 lets a recording start, 2 refuses it, and 3 means the request
  // is still waiting for its answer. With empty settings the microphone is allowed at once.
  struct Case {
    const char* settings;
    int firstAnswer;    // the engine's permission after the request
    bool firstRecords;  // the first recording starts
    int afterTurn;      // the permission after a host turn
    bool laterRecords;  // a recording after the answer starts
  } cases[] = {
      {"", 1, true, 1, true},
      {"microphone = denied\n", 2, false, 2, false},
      {"microphone = ask\n", 3, false, 1, true},
      {"microphone = ask\nmicrophone.answer = denied\n", 3, false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    install(c.settings);
    EXPECT_EQ(e_->startRecord(work_ + "p.voice"), c.firstRecords);
    EXPECT_EQ(e_->getRecordPermission(), c.firstAnswer);
    if (!c.firstRecords) {
      EXPECT_EQ(e_->getErrorCode(), host::voicehost::kNoPermission);
    }
    // Ends the recording that the first row did start, so that the second attempt begins from an
    // idle engine in all rows.
    e_->endRecord(0);
    // No time passes, but the turn delivers a waiting answer: 3 becomes 1 or 2.
    host::voicehost::turn(0);
    EXPECT_EQ(e_->getRecordPermission(), c.afterTurn);
    EXPECT_EQ(e_->startRecord(work_ + "p.voice"), c.laterRecords);
    e_->endRecord(0);
    host::DesktopServices::uninstall();
  }
}

TEST_F(DesktopVoice, StoppedPlaybackWritesWhatWasPlayedAtItsVolume) {
  install("play.output = out/last.wav\n");
  // The test never creates the "out" directory; the host has to make it.
  recordAtTheGameClock("m.voice", 1.0);
  // The decoded message, not the original speech, is the reference, so the playback can be checked
  // sample by sample.
  const Samples message = decodedMessage(work_ + "m.voice");
  ASSERT_EQ(message.size(), 8000u);

  e_->setPlayVolume(0.5f);
  EXPECT_EQ(e_->getPlayVolume(), 0.5f);
  ASSERT_TRUE(e_->startPlay(work_ + "m.voice"));
  host::voicehost::turn(0.3);
  e_->setPlayVolume(1.0f);  // from here on at full volume
  host::voicehost::turn(0.1);
  ASSERT_TRUE(e_->endPlay());
  EXPECT_EQ(e_->getSpeechStatus(), voice::kSpeechPlayEnded);
  EXPECT_TRUE(logged("desktop host: played m.voice, 400 ms, stopped"));
  const Samples played = wavSamples(work_ + "out/last.wav");
  // 0.3 s and 0.1 s at 8000 Hz are 2400 and 800 samples; what was left of the message is not
  // written.
  ASSERT_EQ(played.size(), 3200u);
  for (size_t i = 0; i < played.size(); ++i) {
    const int16_t want =
        i < 2400 ? static_cast<int16_t>(std::lround(message[i] * 0.5f)) : message[i];
    // The first 2400 samples are halved, with halves rounded away from zero: 101 becomes 51. The
    // rest must be untouched, so a volume change must not reach back to what was already played.
    ASSERT_EQ(played[i], want) << i;
  }
}

TEST_F(DesktopVoice, AReplacedPlaybackDoesNotEndTheNewOne) {
  install("");
  recordAtTheGameClock("a.voice", 1.0);
  recordAtTheGameClock("b.voice", 1.0);
  ASSERT_TRUE(e_->startPlay(work_ + "a.voice"));
  host::voicehost::turn(0.6);
  ASSERT_TRUE(e_->startPlay(work_ + "b.voice"));
  // Starting b ended a's playback, and with it went the WAV decoded for a.
  EXPECT_FALSE(fs::exists(work_ + "a.voice.wav"));
  // By now a's second of sound would be over, while b is only 0.6 s in. An end notice left over
  // from a would wrongly finish b here.
  host::voicehost::turn(0.6);  // a would have ended by now
  EXPECT_EQ(e_->getSpeechStatus(), voice::kSpeechPlaying);
  EXPECT_EQ(e_->getPlayingFile(), work_ + "b.voice");
  host::voicehost::turn(0.4);
  EXPECT_EQ(e_->getSpeechStatus(), voice::kSpeechPlayEnded);
  // The file holds all of b, 8000 samples, and not the 4800 played of a.
  EXPECT_EQ(wavSamples(work_ + "played.wav").size(), 8000u);
}

TEST_F(DesktopVoice, HostFailuresGiveTheirCodes) {
  // A hundred letters are neither a WAV nor a message, so the source and the playback have to fail
  // on the content and not on a missing file.
  put("text.wav", Bytes(100, 'x'));
  put("not-a-message", Bytes(100, 'x'));
  struct Case {
    const char* settings;
    std::string path;  // recorded into, or played with play: first
    int code;
  } cases[] = {
      {"", "/tmp/rpgcore_outside.voice", host::voicehost::kPathRefused},
      {"record.source = missing.wav\n", "r.voice", host::voicehost::kNoSource},
      {"record.source = text.wav\n", "r.voice", host::voicehost::kNoSource},
      {"", "play:not-a-message", -21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings + c.path);
    install(c.settings);
    // True only for a path that starts with "play:"; the five characters are cut off before use.
    if (c.path.rfind("play:", 0) == 0) {
      EXPECT_EQ(e_->startPlayEx(work_ + c.path.substr(5)), c.code);
    } else {
      // An absolute path is passed as it is, which puts it outside the host's root and gets it
      // refused.
      const std::string path = c.path[0] == '/' ? c.path : work_ + c.path;
      EXPECT_EQ(e_->startRecordEx(path), c.code);
    }
    // A failed start must leave the engine idle with the code kept, ready for another attempt.
    EXPECT_EQ(e_->getSpeechStatus(), voice::kSpeechIdle);
    EXPECT_EQ(e_->getErrorCode(), c.code);
    host::DesktopServices::uninstall();
  }
}

TEST_F(DesktopVoice, RealTimeFromTheHostsOwnThreads) {
  // The take lasts 0.4 s but recording goes on to at least 0.6 s, so the message ends in silence.
  install("voice.pace = realtime\nrecord.source = speech 2 0.4\n");
  const std::string msg = work_ + "rt.voice";
  ASSERT_TRUE(e_->startRecord(msg));
  // No host turn runs: the recorder's thread streams on its own.
  ASSERT_TRUE(waitFor([&] { return e_->getRecordTime() >= 600; }));
  ASSERT_TRUE(e_->endRecord(1)) << "the recorder's thread was stopped from inside the call";
  // Read after the recorder has stopped, so the value no longer changes. Its exact length depends
  // on thread timing, so later checks are derived from it.
  const int recorded = e_->getRecordTime();
  ASSERT_TRUE(waitFor([&] { return e_->getRecordSave(msg) == 1; })) << "saved from a thread";
  const Samples message = decodedMessage(msg);
  // 8000 Hz is 8 samples per millisecond: 600 ms would give 4800.
  EXPECT_EQ(static_cast<int>(message.size()), recorded * 8);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(e_->startPlay(msg));
  ASSERT_TRUE(waitFor([&] { return e_->getSpeechStatus() == voice::kSpeechPlayEnded; }));
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The 50 ms of slack covers sound that is handed over slightly ahead of time. There is no upper
  // limit, since a busy machine may take longer.
  EXPECT_GE(took, recorded / 1000.0 - 0.05) << "played at the wall clock's pace";
  EXPECT_EQ(wavSamples(work_ + "played.wav"), message);
  EXPECT_FALSE(fs::exists(msg + ".wav"));
}

TEST_F(DesktopVoice, RealTimeStopsWhileItsThreadsAreTellingTheLibrary) {
  install("voice.pace = realtime\n");
  const Samples speech = voice::makeSpeechLikeSignal(4000, 6);
  const Bytes pcm = voicetest::pcmBytes(speech);
  // The message is encoded directly from samples, so playback in the loop does not depend on
  // whether any of its short recordings is saved.
  ASSERT_EQ(voice::platform_changePcmDataToEncAmrAndSave(pcm.data(), pcm.size(), work_ + "m.voice"),
            0);
  // Each stop waits for a thread that may be inside a notice at that moment;
  // round after round, that must never hang.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(e_->startRecord(work_ + "r" + std::to_string(round % 3) + ".voice"));
    // Recording waits cycle through 5, 15, 25 and 35 ms and playback waits through 0, 15 and 30,
    // so the stops fall at twelve different pairs of moments.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 4 * 10));
    // Odd rounds save and even rounds drop. The result is ignored because recordings this short
    // may be refused.
    e_->endRecord(round % 2);
    ASSERT_TRUE(e_->startPlay(work_ + "m.voice"));
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 * 15));
    e_->endPlay();
  }
  host::DesktopServices::uninstall();
  EXPECT_TRUE(logged("desktop host: played m.voice"));
}

// SDL's disk driver stands in for a sound card: it reads the microphone from
// one raw file and writes what it plays to another, at its own pace.
class SoundCard : public DesktopVoice {
 protected:
  // The base comes first because the paths need work_. The variables must be set before a test
  // opens the card, since SDL reads them when its audio starts.
  void SetUp() override {
    DesktopVoice::SetUp();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", (work_ + "card-in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", (work_ + "card-out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "4", 1);  // faster than the wall clock
  }
  void TearDown() override {
    // The host is uninstalled in here, while the variables are still set; clearing them afterwards
    // keeps the disk driver out of later tests.
    DesktopVoice::TearDown();
    for (const char* v :
         {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILEIN", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"})
      unsetenv(v);
  }
};

TEST_F(SoundCard, RecordsFromAndPlaysToTheCard) {
  const Samples speech = voice::makeSpeechLikeSignal(8000, 4);
  // The disk driver reads bare samples, so this file has no WAV header. It has to exist before the
  // recording opens the device.
  put("card-in.raw", voicetest::pcmBytes(speech));
  install("record.device = sdl\nplay.device = sdl\n");
  const std::string msg = work_ + "card.voice";
  ASSERT_TRUE(e_->startRecord(msg)) << "no disk driver in this SDL?";
  ASSERT_TRUE(waitFor([&] {
    // A turn of zero lets the host pass on what the card has delivered. The card sets the pace
    // here, not the game clock.
    host::voicehost::turn(0);
    return e_->getRecordTime() >= 800;
  }));
  ASSERT_TRUE(e_->endRecord(1));
  const Samples message = decodedMessage(msg);
  // Recording stops some time after 800 ms, so only the minimum of 6400 samples is certain. The
  // comparison uses 6000, which is always covered.
  ASSERT_GE(message.size(), 6400u);
  const Samples heard(speech.begin(), speech.begin() + 6000);
  EXPECT_GT(voicetest::segmentalSnr(heard, message, kCodecDelay), 5.0);
  EXPECT_TRUE(logged("desktop host: recording card.voice from the sound card"));

  ASSERT_TRUE(e_->startPlay(msg));
  ASSERT_TRUE(waitFor([&] {
    host::voicehost::turn(0);
    return e_->getSpeechStatus() == voice::kSpeechPlayEnded;
  }));
  EXPECT_EQ(wavSamples(work_ + "played.wav"), message);
  // The card got the message (after whatever silence it started with).
  const Bytes out = voicetest::readFile(work_ + "card-out.raw");
  const Bytes want = voicetest::pcmBytes(message);
  // Looks for the whole message as one unbroken run of bytes anywhere in the card's output;
  // reaching the end means it was not found.
  EXPECT_NE(std::search(out.begin(), out.end(), want.begin(), want.end()), out.end());
}

TEST_F(SoundCard, ACardThatCannotBeOpened) {
  // Replaces the disk driver chosen in SetUp, before anything opens the card. TearDown removes the
  // variable again.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  install("record.device = sdl\nplay.device = sdl\n");
  // The missing card shows up when the recording starts, as an error code for the game and a line
  // in the log.
  EXPECT_EQ(e_->startRecordEx(work_ + "x.voice"), host::voicehost::kNoDevice);
  EXPECT_TRUE(logged("desktop host: no sound"));
}

}  // namespace
