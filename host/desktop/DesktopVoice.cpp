// The desktop host's recorder and player (see DesktopVoice.h).
#include "host/desktop/DesktopVoice.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "host/desktop/DesktopServices.h"
#include "host/desktop/SdlLibrary.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"
#include "src/platform/SafePath.h"
#include "src/voice/SpeechSignal.h"
#include "src/voice/VoiceConvert.h"
#include "src/voice/WavFormat.h"

namespace host::voicehost {
namespace {

namespace entry = rpgcore::hostentry;
using Hold = std::unique_lock<std::mutex>;
using Samples = std::vector<int16_t>;

// The library takes the recorder's PCM as little-endian bytes.
static_assert(std::endian::native == std::endian::little);

constexpr int kRate = 8000;
constexpr size_t kBlock = 160;  // 20 ms: what one record data notice carries
constexpr auto kRealtimeTick = std::chrono::milliseconds(20);
// More samples than any recording or message holds: clamps clock arithmetic.
constexpr double kMostSamples = 1e12;

enum class Pace { Step, Realtime };

struct Source {
  bool device = false;  // the sound card's capture device
  std::string deviceName;
  bool speech = true;  // else a WAV file
  uint32_t seed = 1;
  double seconds = 10;
  std::string file;  // absolute
};

// One recording: what the microphone has heard of it so far.
struct Recording {
  std::string path;
  std::shared_ptr<const Samples> take;  // the source's audio (null for a device)
  SDL_AudioDeviceID device = 0;
  Samples pcm;    // heard and passed on, whole blocks
  Samples spill;  // device samples short of a block
  double started = 0;
  bool stop = false;
};

// One playback: the message's samples and what has been played of them.
struct Playback {
  std::string message;
  Samples samples;
  Samples played;  // scaled by the volume, as the speaker got them
  size_t at = 0;   // samples played (queued, on a sound card)
  double started = 0;
  SDL_AudioDeviceID device = 0;
  bool stop = false;
};

struct Voice {
  std::mutex lock;
  std::condition_variable wake;
  // settings
  std::string work;
  Pace pace = Pace::Step;
  Source source;
  bool playDevice = false;
  std::string playDeviceName;
  std::string output;  // the played WAV, absolute; "" to write none
  int microphone = 1;  // 1 granted, 2 denied, 0 not answered yet
  bool answerGranted = true;
  bool answerPending = false;
  // state the library sets
  float volume = 1.0f;
  int limitSeconds = 60;
  // the game's clock (step pace)
  double clock = 0;
  std::shared_ptr<Recording> rec;
  std::shared_ptr<Playback> play;
  std::thread recorder, player, saver;
  std::map<std::pair<uint32_t, long>, std::shared_ptr<const Samples>> takes;
};

// Never destroyed: its threads are stopped by an exit handler instead (see
// startedThread), while everything they use is still there.
Voice& voice() {
  static Voice* v = new Voice;
  return *v;
}

std::string nameOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Holding the lock: the clock a pace runs on.
double nowLocked(const Voice& v) { return v.pace == Pace::Step ? v.clock : wallSeconds(); }

// Samples in elapsed seconds, clamped; a sample due within a microsecond
// counts as due (clock sums in doubles land just short of a boundary).
size_t samplesIn(double elapsed) {
  const double n = std::max(0.0, elapsed) * kRate + 1e-6 * kRate;
  return static_cast<size_t>(std::min(n, kMostSamples));
}

void joinQuietly(std::thread& t) {
  if (t.joinable()) t.join();
}

// At exit: the voice threads stop without a notice and are waited for,
// before the statics they use (the log, the library's engine) go.
void stopAtExit() {
  Voice& v = voice();
  std::thread recorder, player, saver;
  {
    Hold g(v.lock);
    if (v.rec) v.rec->stop = true;
    if (v.play) v.play->stop = true;
    recorder = std::move(v.recorder);
    player = std::move(v.player);
    saver = std::move(v.saver);
  }
  v.wake.notify_all();
  joinQuietly(recorder);
  joinQuietly(player);
  joinQuietly(saver);
}

// Called before a voice thread starts: the first one registers the exit
// handler, after the log and the library it reaches were set up.
void startedThread() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(stopAtExit); });
}

// ---- audio sources

// 16-bit mono at `rate` to 8000 Hz, through SDL's resampler.
bool resampleTo8k(Samples& pcm, int rate) {
  if (rate == kRate) return true;
  if (!sdl()) return false;  // logged
  SDL_AudioStream* s = sdl()->NewAudioStream(AUDIO_S16SYS, 1, rate, AUDIO_S16SYS, 1, kRate);
  if (!s) return false;
  bool ok = true;
  constexpr size_t kChunk = 1 << 16;
  for (size_t at = 0; ok && at < pcm.size(); at += kChunk) {
    const size_t n = std::min(kChunk, pcm.size() - at);
    ok = sdl()->AudioStreamPut(s, pcm.data() + at, static_cast<int>(n * 2)) == 0;
  }
  ok = ok && sdl()->AudioStreamFlush(s) == 0;
  Samples out;
  if (ok) {
    out.resize(static_cast<size_t>(sdl()->AudioStreamAvailable(s)) / 2);
    const int got = sdl()->AudioStreamGet(s, out.data(), static_cast<int>(out.size() * 2));
    ok = got >= 0;
    if (ok) out.resize(static_cast<size_t>(got) / 2);
  }
  sdl()->FreeAudioStream(s);
  if (ok) pcm.swap(out);
  return ok;
}

// A WAV file as 8000 Hz 16-bit mono; false (why set) when it cannot be read.
bool readWavAs8kMono(const std::string& path, Samples& out, std::string& why) {
  std::vector<uint8_t> bytes;
  if (!voice::readWholeFile(path, &bytes)) {
    why = "cannot be read";
    return false;
  }
  voice::WavAudio audio;
  const voice::VoiceStatus st = voice::readWav(bytes.data(), bytes.size(), &audio);
  if (!st.ok()) {
    why = st.message;
    return false;
  }
  out = voice::wavToMono16(audio);
  const double rate = std::round(audio.format.sampleRate);
  if (rate > 1e6 || !resampleTo8k(out, static_cast<int>(rate))) {
    why = "its rate cannot be converted to 8000 Hz";
    return false;
  }
  return true;
}

// The take a recording hears; null (logged) when the source cannot be read.
std::shared_ptr<const Samples> takeOf(const Source& src) {
  Voice& v = voice();
  if (src.speech) {
    const auto key = std::make_pair(src.seed, std::lround(src.seconds * kRate));
    {
      Hold g(v.lock);
      if (auto it = v.takes.find(key); it != v.takes.end()) return it->second;
    }
    auto take = std::make_shared<const Samples>(
        voice::makeSpeechLikeSignal(static_cast<size_t>(key.second), src.seed));
    Hold g(v.lock);
    return v.takes.emplace(key, take).first->second;
  }
  Samples pcm;
  std::string why;
  if (!readWavAs8kMono(src.file, pcm, why)) {
    engine::logError("ERROR: desktop host: the microphone's file %s %s", nameOf(src.file).c_str(),
                     why.c_str());
    return nullptr;
  }
  return std::make_shared<const Samples>(std::move(pcm));
}

// ---- the sound card

SDL_AudioDeviceID openDevice(bool capture, const std::string& name) {
  if (!sdl()) return 0;  // logged
  if (sdl()->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    engine::logError("ERROR: desktop host: no sound: %s", sdl()->GetError());
    return 0;
  }
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 256;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to and from what the card takes.
  const SDL_AudioDeviceID dev = sdl()->OpenAudioDevice(name.empty() ? nullptr : name.c_str(),
                                                       capture ? 1 : 0, &want, &have, 0);
  if (!dev) {
    engine::logError("ERROR: desktop host: the sound card's %s device cannot be opened: %s",
                     capture ? "capture" : "playback", sdl()->GetError());
    sdl()->QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  sdl()->PauseAudioDevice(dev, 0);
  return dev;
}

void closeDevice(SDL_AudioDeviceID& dev) {
  if (!dev) return;
  sdl()->CloseAudioDevice(dev);
  sdl()->QuitSubSystem(SDL_INIT_AUDIO);
  dev = 0;
}

// ---- recording

// Holding the lock: what the microphone heard of r up to now, in whole
// blocks, kept in the recording and returned to be passed on.
Samples hearLocked(Recording& r, double now, int limitSeconds) {
  const size_t limit = limitSeconds > 0 ? static_cast<size_t>(limitSeconds) * kRate : SIZE_MAX;
  const size_t room = limit > r.pcm.size() ? limit - r.pcm.size() : 0;
  Samples heard;
  if (r.device) {
    int16_t buf[1024];
    while (const uint32_t got = sdl()->DequeueAudio(r.device, buf, sizeof buf))
      r.spill.insert(r.spill.end(), buf, buf + got / 2);
    const size_t whole = std::min(r.spill.size() / kBlock * kBlock, room / kBlock * kBlock);
    heard.assign(r.spill.begin(), r.spill.begin() + static_cast<std::ptrdiff_t>(whole));
    if (whole == room) {
      r.spill.clear();  // past the limit nothing is kept
    } else {
      r.spill.erase(r.spill.begin(), r.spill.begin() + static_cast<std::ptrdiff_t>(whole));
    }
  } else {
    const size_t due = samplesIn(now - r.started) / kBlock * kBlock;
    if (due > r.pcm.size()) {
      const size_t n = std::min(due - r.pcm.size(), room / kBlock * kBlock);
      heard.assign(n, 0);  // past the take: silence
      const Samples& take = *r.take;
      const size_t from = r.pcm.size();
      if (from < take.size()) {
        const size_t k = std::min(n, take.size() - from);
        std::copy_n(take.begin() + static_cast<std::ptrdiff_t>(from), k, heard.begin());
      }
    }
  }
  r.pcm.insert(r.pcm.end(), heard.begin(), heard.end());
  return heard;
}

// Passes what the microphone heard to the library, a block at a time.
void deliver(const Samples& heard) {
  if (heard.empty()) return;
  uint8_t format[voice::kStreamDescriptionSize];
  voice::writeStreamDescription(voice::PcmFormat{}, format);
  for (size_t at = 0; at + kBlock <= heard.size(); at += kBlock)
    entry::recordData(reinterpret_cast<const uint8_t*>(heard.data() + at), kBlock * 2, format,
                      sizeof format);
}

void recorderLoop(std::shared_ptr<Recording> r) {
  Voice& v = voice();
  Hold g(v.lock);
  while (!r->stop) {
    v.wake.wait_for(g, kRealtimeTick, [&] { return r->stop; });
    if (r->stop) break;
    const Samples heard = hearLocked(*r, wallSeconds(), v.limitSeconds);
    g.unlock();
    deliver(heard);
    g.lock();
  }
}

// Encodes a finished recording into path and reports it saved.
int saveRecording(const std::string& path, const Samples& pcm) {
  const int rc = entry::encodeAndSave(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2,
                                      path.c_str());
  if (rc != 0) {
    engine::logError("ERROR: desktop host: recording %s not saved (%d)", nameOf(path).c_str(), rc);
    return rc;
  }
  engine::log("desktop host: recording %s saved, %zu ms", nameOf(path).c_str(),
              pcm.size() * 1000 / kRate);
  entry::recordSaved(path.c_str());
  return 0;
}

void joinSaver() {
  Voice& v = voice();
  std::thread saver;
  {
    Hold g(v.lock);
    saver = std::move(v.saver);
  }
  joinQuietly(saver);
}

// Ends the running recording: saved (the step pace: here, with the result;
// the real-time pace: on a thread), or dropped.
int stopRecording(bool save) {
  Voice& v = voice();
  std::shared_ptr<Recording> r;
  std::thread worker;
  Pace pace;
  {
    Hold g(v.lock);
    r = std::move(v.rec);
    if (r) r->stop = true;
    worker = std::move(v.recorder);
    pace = v.pace;
  }
  v.wake.notify_all();
  joinQuietly(worker);  // it may be inside a notice: the library holds no lock across this call
  if (!r) return 0;
  closeDevice(r->device);
  if (!save) {
    engine::log("desktop host: recording %s dropped", nameOf(r->path).c_str());
    return 0;
  }
  if (pace == Pace::Step) return saveRecording(r->path, r->pcm);
  joinSaver();
  startedThread();
  std::thread saver([r] { saveRecording(r->path, r->pcm); });
  Hold g(v.lock);
  v.saver = std::move(saver);
  return 0;
}

int startRecord(const std::string& path) {
  Voice& v = voice();
  Source src;
  bool granted;
  std::string work;
  {
    Hold g(v.lock);
    src = v.source;
    granted = v.microphone == 1;
    work = v.work;
  }
  if (!granted) {
    engine::logError("ERROR: desktop host: no microphone permission, nothing recorded");
    return kNoPermission;
  }
  if (!rpgcore::isPathInside(work, path)) {
    engine::logError("ERROR: desktop host: recording outside the work directory refused");
    return kPathRefused;
  }
  stopRecording(false);  // the library ends a recording first; a host does so anyway
  joinSaver();           // a save still running finishes before the file is used again

  auto r = std::make_shared<Recording>();
  r->path = path;
  if (src.device) {
    r->device = openDevice(true, src.deviceName);
    if (!r->device) return kNoDevice;
  } else {
    r->take = takeOf(src);
    if (!r->take) return kNoSource;
  }
  {
    Hold g(v.lock);
    r->started = nowLocked(v);
    v.rec = r;
    if (v.pace == Pace::Realtime) {
      startedThread();
      v.recorder = std::thread(recorderLoop, r);
    }
  }
  const std::string from = src.device   ? "the sound card"
                           : src.speech ? "speech " + std::to_string(src.seed)
                                        : nameOf(src.file);
  engine::log("desktop host: recording %s from %s", nameOf(path).c_str(), from.c_str());
  return 0;
}

int endRecord(int save) { return stopRecording(save != 0); }

// ---- playback

int16_t scaled(int16_t s, float volume) {
  return static_cast<int16_t>(std::lround(static_cast<float>(s) * volume));
}

// Holding the lock: plays p up to now; true when all of it has been played.
bool playLocked(Playback& p, double now, float volume) {
  if (p.device) return sdl()->GetQueuedAudioSize(p.device) == 0;  // the card sets the pace
  const size_t due = std::min(p.samples.size(), samplesIn(now - p.started));
  for (; p.at < due; ++p.at) p.played.push_back(scaled(p.samples[p.at], volume));
  return p.at == p.samples.size();
}

// Hands all of p to the sound card at the volume in force.
bool queueOnCard(Playback& p, float volume) {
  p.played.resize(p.samples.size());
  for (size_t i = 0; i < p.samples.size(); ++i) p.played[i] = scaled(p.samples[i], volume);
  p.at = p.samples.size();
  return sdl()->QueueAudio(p.device, p.played.data(), static_cast<uint32_t>(p.played.size() * 2)) ==
         0;
}

// Writes what was played, then (ended) tells the library the message ended.
void finishPlayback(Playback& p, bool ended) {
  if (p.device) {
    // Samples still queued on the card were not heard.
    const size_t unheard =
        std::min<size_t>(sdl()->GetQueuedAudioSize(p.device) / 2, p.played.size());
    p.played.resize(p.played.size() - unheard);
    closeDevice(p.device);
  }
  std::string output;
  {
    Voice& v = voice();
    Hold g(v.lock);
    output = v.output;
  }
  if (!output.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ec);
    const std::vector<uint8_t> wav = voice::makeWav(p.played.data(), p.played.size());
    if (voice::writeWholeFile(output, wav.data(), wav.size()) != voice::WriteResult::Ok)
      engine::logError("ERROR: desktop host: %s cannot be written", nameOf(output).c_str());
  }
  engine::log("desktop host: played %s, %zu ms%s", nameOf(p.message).c_str(),
              p.played.size() * 1000 / kRate, ended ? "" : ", stopped");
  if (ended) entry::playEnded();
}

void playerLoop(std::shared_ptr<Playback> p) {
  Voice& v = voice();
  Hold g(v.lock);
  while (!p->stop) {
    v.wake.wait_for(g, kRealtimeTick, [&] { return p->stop; });
    if (p->stop) return;  // stopped: the stopper finishes it
    if (playLocked(*p, wallSeconds(), v.volume)) {
      if (v.play == p) v.play.reset();
      g.unlock();
      finishPlayback(*p, true);
      return;
    }
  }
}

// Stops the running playback, writing what was played; no ending is told.
void stopPlayback() {
  Voice& v = voice();
  std::shared_ptr<Playback> p;
  std::thread worker;
  {
    Hold g(v.lock);
    p = std::move(v.play);
    if (p) p->stop = true;
    worker = std::move(v.player);
  }
  v.wake.notify_all();
  joinQuietly(worker);  // an ending it is telling completes first
  if (p) finishPlayback(*p, false);
}

int startPlay(const std::string& path) {
  stopPlayback();
  const std::string wav = path + ".wav";
  // What a phone's player does first: the library turns the message into a WAV.
  const int rc = entry::decodeAndSave(path.c_str(), wav.c_str());
  if (rc != 0) {
    engine::logError("ERROR: desktop host: %s cannot be played (%d)", nameOf(path).c_str(), rc);
    return rc;
  }
  auto p = std::make_shared<Playback>();
  p->message = path;
  std::string why;
  if (!readWavAs8kMono(wav, p->samples, why)) {
    engine::logError("ERROR: desktop host: %s %s", nameOf(wav).c_str(), why.c_str());
    return kNotPlayable;
  }
  Voice& v = voice();
  bool device;
  std::string deviceName;
  {
    Hold g(v.lock);
    device = v.playDevice;
    deviceName = v.playDeviceName;
  }
  if (device) {
    p->device = openDevice(false, deviceName);
    if (!p->device) return kNoDevice;
  }
  {
    Hold g(v.lock);
    if (p->device && !queueOnCard(*p, v.volume)) {
      g.unlock();
      engine::logError("ERROR: desktop host: the sound card takes nothing: %s", sdl()->GetError());
      closeDevice(p->device);
      return kNoDevice;
    }
    p->started = nowLocked(v);
    v.play = p;
    if (v.pace == Pace::Realtime) {
      startedThread();
      v.player = std::thread(playerLoop, p);
    }
  }
  engine::log("desktop host: playing %s, %zu ms", nameOf(path).c_str(),
              p->samples.size() * 1000 / kRate);
  return 0;
}

int endPlay() {
  stopPlayback();
  return 0;
}

// ---- permission, volume, limit

int requestRecordPermission() {
  Voice& v = voice();
  Hold g(v.lock);
  if (v.microphone != 0) return v.microphone;
  v.answerPending = true;  // the request is shown; answered on the next turn
  return 0;
}

// ---- settings

// "sdl [NAME]": true with the name; "" or "file": false.
bool deviceSetting(const DesktopSettings& s, const std::string& key, std::string& name) {
  const std::string value = s.get(key);
  if (value.rfind("sdl", 0) == 0 && (value.size() == 3 || value[3] == ' ')) {
    name = value.size() > 4 ? value.substr(4) : "";
    return true;
  }
  if (!value.empty() && value != "file")
    engine::logError("ERROR: desktop host: %s = %s: not a device (sdl [NAME])", key.c_str(),
                     value.c_str());
  return false;
}

Source sourceSetting(const DesktopSettings& s, const std::string& work) {
  Source src;
  src.device = deviceSetting(s, "record.device", src.deviceName);
  const std::string value = s.get("record.source", "speech");
  if (value.rfind("speech", 0) == 0 && (value.size() == 6 || value[6] == ' ')) {
    std::istringstream in(value.substr(6));
    long seed = 1;
    double seconds = 10;
    in >> seed >> seconds;
    src.seed = static_cast<uint32_t>(seed);
    // A take between 20 ms and ten minutes.
    src.seconds = std::isfinite(seconds) ? std::clamp(seconds, 0.02, 600.0) : 10.0;
    return src;
  }
  src.speech = false;
  src.file = value[0] == '/' ? value : work + value;
  return src;
}

}  // namespace

void install(const DesktopSettings& settings, const std::string& workDir,
             rpgcore::HostCalls& calls) {
  shutdown();
  Voice& v = voice();
  std::string output;
  const std::string outName = settings.get("play.output", "played.wav");
  std::string why;
  if (!rpgcore::joinInside(workDir, outName, output, why)) {
    engine::logError("ERROR: desktop host: play.output %s", why.c_str());
    output.clear();
  }
  {
    Hold g(v.lock);
    v.work = workDir;
    const std::string pace = settings.get("voice.pace", "step");
    v.pace = pace == "realtime" ? Pace::Realtime : Pace::Step;
    if (pace != "realtime" && pace != "step")
      engine::logError("ERROR: desktop host: voice.pace = %s: step or realtime", pace.c_str());
    v.source = sourceSetting(settings, workDir);
    v.playDevice = deviceSetting(settings, "play.device", v.playDeviceName);
    v.output = output;
    const std::string mic = settings.get("microphone", "granted");
    v.microphone = mic == "denied" ? 2 : mic == "ask" ? 0 : 1;
    v.answerGranted = settings.get("microphone.answer", "granted") != "denied";
    v.answerPending = false;
    v.volume = 1.0f;
    v.limitSeconds = std::atoi(settings.get("record.limit", "60").c_str());
    v.clock = 0;
  }

  calls.static_startRecord = startRecord;
  calls.static_endRecord = endRecord;
  calls.static_startPlay = startPlay;
  calls.static_endPlay = endPlay;
  calls.static_requestRecordPermission = requestRecordPermission;
  calls.static_setPlayVolume = [](float volume) {
    Hold g(voice().lock);
    voice().volume = std::clamp(volume, 0.0f, 1.0f);
  };
  calls.static_getPlayVolume = [] {
    Hold g(voice().lock);
    return voice().volume;
  };
  calls.static_getRecordTimeLimit = [] {
    Hold g(voice().lock);
    return voice().limitSeconds;
  };
  calls.static_setRecordTimeLimit = [](int seconds) {
    Hold g(voice().lock);
    voice().limitSeconds = seconds;
  };
}

void turn(double seconds) {
  Voice& v = voice();
  Samples heard;
  std::shared_ptr<Playback> ended;
  int answer = 0;
  {
    Hold g(v.lock);
    if (seconds > 0 && std::isfinite(seconds)) v.clock += seconds;
    if (v.answerPending) {
      v.answerPending = false;
      v.microphone = v.answerGranted ? 1 : 2;
      answer = v.microphone;
    }
    if (v.pace == Pace::Step) {
      if (v.rec) heard = hearLocked(*v.rec, v.clock, v.limitSeconds);
      if (v.play && playLocked(*v.play, v.clock, v.volume)) ended = std::move(v.play);
    }
  }
  if (answer) entry::recordPermission(answer);
  deliver(heard);
  if (ended) finishPlayback(*ended, true);
}

void shutdown() {
  stopRecording(false);
  stopPlayback();
  joinSaver();
  Voice& v = voice();
  Hold g(v.lock);
  v.answerPending = false;
  v.clock = 0;
}

}  // namespace host::voicehost
