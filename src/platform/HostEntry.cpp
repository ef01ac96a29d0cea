// The host's notifications (see HostEntry.h).
#include "src/platform/HostEntry.h"

#include <mutex>
#include <utility>

#include "engine/base/Application.h"
#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/textures/TextureCache.h"
#include "src/pack/cipher/CipherHost.h"
#include "src/pack/cipher/DesString.h"
#include "src/platform/FrameThread.h"
#include "src/platform/HostCalls.h"
#include "src/platform/SafePath.h"
#include "src/text/UTF8String.h"
#include "src/voice/SimpleSpeechEngine.h"
#include "src/voice/SpeechHost.h"
#include "src/voice/VoiceConvert.h"

namespace rpgcore {
namespace {

// Takes the host's notifications and carries them to the handlers in HostNoticeSeam, the engine
// and the speech engine. Most handler calls are moved to the frame-loop thread, run directly when
// already there or posted, while the voice notices run on the calling thread. Texts are copied
// into strings before a post, since the queued function runs after the host's call has returned. A
// locked Device record keeps directories, battery state and a URL that came too early. In the
// other direction, installHost points the cipher and speech seams at HostCalls.
std::string textOf(const char* s) { return s ? std::string(s) : std::string(); }

const HostNotices& notices() { return HostNoticeSeam::get(); }

// "at once": here on the frame-loop thread, else posted.
template <class F>
void atOnce(F&& fn) {
  // With no loop attached this is false on every thread, so the notice goes to postToFrameThread
  // and is dropped there.
  if (isFrameThread()) {
    fn();
  } else {
    postToFrameThread(std::forward<F>(fn));
  }
}

// Engine-level entries (pause, resume, keys, paths) also run on the caller
// while no frame loop exists yet: the host drives the launch from there.
template <class F>
void engineOrPosted(F&& fn) {
  // A post would be dropped while nothing is attached, so in that state fn runs on the caller
  // instead.
  if (isFrameThread() || !isFrameLoopAttached()) {
    fn();
  } else {
    postToFrameThread(std::forward<F>(fn));
  }
}

struct Device {
  std::mutex lock;
  DeviceState state;
  // A flag, not a test for empty text, marks a waiting URL, so an open request with an empty URL
  // is still delivered.
  bool urlPending = false;
  std::string pendingUrl, pendingSource;
};
Device& device() {
  static Device d;
  return d;
}

// ---- the defaults: the engine's application, or nothing

void applicationPause() {
  // Without an application object the notice does nothing; resume and restart below behave the
  // same.
  if (auto* app = engine::Application::getInstance()) app->applicationDidEnterBackground();
}
void applicationResume() {
  if (auto* app = engine::Application::getInstance()) app->applicationWillEnterForeground();
}
void applicationRestart() {
  if (auto* app = engine::Application::getInstance()) app->applicationRestart();
}
int acceptUrl(const std::string&, const std::string&) { return 1; }
int noEditBox(EditTextEvent, const std::string&, int, int, int) { return 0; }

// ---- the other areas' seams, reaching the host through HostCalls

void cipherSetKeys(const std::string& first, const std::string& second) {
  // This and the functions below ask host() on each call and keep no copy of the table, so they
  // follow whichever HostCalls is in force.
  host().setMyUserDataKeyConfig(first, second);
}
bool cipherWrite(const std::string& value, const std::string& name) {
  return host().writeUserData(value, name);
}
std::string cipherRead(const std::string& name) { return host().readUserData(name); }
std::string cipherEncode(const std::string& text) { return host().strURLEncode(text); }
std::string cipherDecode(const std::string& text) { return host().strURLDecode(text); }

int speechStartRecord(const std::string& path) { return host().static_startRecord(path); }
int speechEndRecord(int save) { return host().static_endRecord(save); }
int speechStartPlay(const std::string& path) { return host().static_startPlay(path); }
int speechEndPlay() { return host().static_endPlay(); }
int speechPermission() { return host().static_requestRecordPermission(); }
void speechSetVolume(float v) { host().static_setPlayVolume(v); }
float speechGetVolume() { return host().static_getPlayVolume(); }
int speechGetLimit() { return host().static_getRecordTimeLimit(); }
void speechSetLimit(int limit) { host().static_setRecordTimeLimit(limit); }

// A path the library is asked to write: inside the work directory when the
// host set one (or the file utilities know one).
bool writablePath(const std::string& path) {
  // deviceState() returns a copy, so the device lock is already free while the path is compared.
  std::string work = deviceState().workDirectory;
  if (work.empty()) return true;
  return isPathInside(work, path);
}

}  // namespace

// pause, resume, restart, openUrl and editText are called below without a null test, so these five
// must be set in the table in force. The other handlers are tested before each call and may be
// null.
HostNotices HostNotices::defaults() {
  HostNotices n;
  n.pause = applicationPause;
  n.resume = applicationResume;
  n.restart = applicationRestart;
  n.openUrl = acceptUrl;
  n.editText = noEditBox;
  return n;
}

void installHost(const HostCalls& calls) {
  HostSeam::setEngine(calls);
  CipherHooks cipher;
  cipher.setMyUserDataKeyConfig = cipherSetKeys;
  cipher.writeUserData = cipherWrite;
  cipher.readUserData = cipherRead;
  cipher.strURLEncode = cipherEncode;
  cipher.strURLDecode = cipherDecode;
  CipherSeam::setEngine(cipher);
  // Matched to SpeechHost by position. speechEndPlay, speechPermission and speechGetLimit share
  // one type, so exchanging them would still compile.
  voice::setSpeechHost(voice::SpeechHost{speechStartRecord, speechEndRecord, speechStartPlay,
                                         speechEndPlay, speechPermission, speechSetVolume,
                                         speechGetVolume, speechGetLimit, speechSetLimit});
}

// Copied under the lock, so the caller gets directories and battery values that belong together
// and needs no lock to read them.
DeviceState deviceState() {
  Device& d = device();
  std::lock_guard<std::mutex> g(d.lock);
  return d.state;
}

// Replaces both directories, even with empty texts, and leaves the engine's file paths alone;
// hostentry::setResourcePaths also updates those.
void setHostDirectories(const std::string& workDirectory, const std::string& homeDirectory) {
  Device& d = device();
  std::lock_guard<std::mutex> g(d.lock);
  d.state.workDirectory = workDirectory;
  d.state.homeDirectory = homeDirectory;
}

namespace hostentry {

void startFrameLoop(engine::Director* director) {
  // Attached first, because the post at the end is dropped without a loop.
  attachFrameLoop(director);
  Device& d = device();
  std::string url, source;
  {
    std::lock_guard<std::mutex> g(d.lock);
    if (!d.urlPending) return;
    // Cleared together with the texts, so a later start, such as the one after a director reset,
    // does not deliver the same URL again.
    d.urlPending = false;
    url.swap(d.pendingUrl);
    source.swap(d.pendingSource);
  }
  // Posted after the device lock is released and run in a later update, so the handler may itself
  // call deviceState().
  postToFrameThread([url, source] { notices().openUrl(url, source); });
}

// ---- the helper class

void reqSDKAccountCallback(int success, const char* text) {
  // A text the host could not pass is reported as the failure it is.
  if (!text) success = 0;
  std::string t = text ? text : "JNIError";
  atOnce([success, t] {
    if (auto fn = notices().account) fn(success, t);
  });
}

void getPhotoCallback(int success, const char* path) {
  // Posted even from the frame-loop thread, so the handler does not run inside the host's own
  // call.
  postToFrameThread([success, p = textOf(path)] {
    if (auto fn = notices().photo) fn(success, p);
  });
}

void alertViewOnClick(int button) {
  atOnce([button] {
    if (auto fn = notices().alertClicked) fn(button);
  });
}

void webBrowserCloseClick(int frameRate) {
  // A rate of 30 sets an interval of 1/30, about 0.033 seconds. It is in place before the handler
  // runs.
  postToFrameThread([frameRate] {
    // A rate of 0 or less would make no interval: the old one stays.
    if (frameRate > 0)
      engine::Director::getInstance()->setAnimationInterval(1.0f / static_cast<float>(frameRate));
    if (auto fn = notices().browserClosed) fn();
  });
}

void logToEngine(const char* text) {
  // The fixed "%s" keeps a '%' in the host's text from being read as a format.
  if (text) engine::log("%s", text);
}

void executeBackgroundLoop() {
  atOnce([] {
    if (auto fn = notices().backgroundLoop) fn();
  });
}

std::string strDesEncrypt(const char* text, const char* key) {
  if (!text || !key) return std::string();
  std::string out;
  // The status can be dropped because StrDesEncrypt empties out on failure: a key that is not 8
  // bytes long gives an empty result.
  StrDesEncrypt(key, text, out);
  return out;
}

int getUtf8StringLength(const char* text) {
  if (!text) return 0;
  text::UTF8String s(text);
  return static_cast<int>(s.length());
}

// Only recorded, with no notice sent; readers fetch the values through deviceState().
void setBatteryStatusAndLevel(int state, float level) {
  Device& d = device();
  std::lock_guard<std::mutex> g(d.lock);
  d.state.batteryState = state;
  d.state.batteryLevel = level;
}

void downloadSuccessOne(const char* file) {
  atOnce([f = textOf(file)] {
    if (auto fn = notices().downloadOne) fn(f);
  });
}

void downloadFailedOne(const char* file) {
  atOnce([f = textOf(file)] {
    if (auto fn = notices().downloadFailedOne) fn(f);
  });
}

void downloadOnProgress(float fraction) {
  atOnce([fraction] {
    if (auto fn = notices().downloadProgress) fn(fraction);
  });
}

void allDownloadQueueFinished() {
  postToFrameThread([] {
    if (auto fn = notices().downloadAllFinished) fn();
  });
}

void downloadAImage(const char* textureKey) {
  if (!textureKey) return;
  // The key is copied into the closure and the texture cache is touched only on the frame-loop
  // thread.
  postToFrameThread([key = std::string(textureKey)] {
    engine::TextureCache::getInstance()->removeTextureForKey(key);
  });
}

int appOpenUrlBySourceApp(const char* url, const char* sourceApp) {
  std::string u = textOf(url), s = textOf(sourceApp);
  // Only on this path does the host get the handler's own answer. The other two return 1 before
  // any handler has seen the URL.
  if (isFrameThread()) return notices().openUrl(u, s);
  if (!isFrameLoopAttached()) {
    // Before the game runs: kept for the frame loop, as a handler that does
    // not exist yet keeps it.
    Device& d = device();
    std::lock_guard<std::mutex> g(d.lock);
    // There is one slot: a second URL before the start replaces the first, and startFrameLoop
    // delivers the one left.
    d.urlPending = true;
    d.pendingUrl = u;
    d.pendingSource = s;
    return 1;
  }
  postToFrameThread([u, s] { notices().openUrl(u, s); });
  return 1;
}

void appMemoryWarning() {
  atOnce([] {
    if (auto* app = engine::Application::getInstance()) app->applicationDidReceiveMemoryWarning();
  });
}

void unzipFinishCallback(bool success, const char* message) {
  postToFrameThread([success, m = textOf(message)] {
    if (auto fn = notices().unzipFinished) fn(success, m);
  });
}

void unzipProgressCallback(float fraction) {
  postToFrameThread([fraction] {
    if (auto fn = notices().unzipProgress) fn(fraction);
  });
}

void terminateGame(bool flag) {
  postToFrameThread([flag] {
    // The handler runs first, while the director has not yet been ended. With flag true it is the
    // only step, and the director keeps running.
    if (auto fn = notices().willTerminate) fn(flag);
    if (!flag) {
      if (auto* d = engine::Director::peekInstance()) d->end();
    }
  });
}

void sdkSwitchUser(const char* text) {
  postToFrameThread([t = textOf(text)] {
    if (auto fn = notices().sdkSwitchUser) fn(t);
  });
}

void sdkResultCallback(const char* text) {
  postToFrameThread([t = textOf(text)] {
    if (auto fn = notices().sdkResult) fn(t);
  });
}

void setResourcePaths(const char* workDirectory, const char* homeDirectory) {
  std::string work = textOf(workDirectory), home = textOf(homeDirectory);
  {
    Device& d = device();
    std::lock_guard<std::mutex> g(d.lock);
    // A null pointer keeps the earlier directory, while an empty text replaces it.
    if (workDirectory) d.state.workDirectory = work;
    if (homeDirectory) d.state.homeDirectory = home;
  }
  // A change of the home directory alone does not touch the engine's paths.
  if (!workDirectory) return;
  engineOrPosted([work] {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    files->setAppWorkPath(work);
    std::string dir = work;
    // "/data/game" and "/data/game/" both give "/data/game/Script"; an empty work path gives the
    // relative "Script".
    if (!dir.empty() && dir.back() != '/') dir += '/';
    files->setScriptPath(dir + "Script");
  });
}

void remoteNotificationToken(bool success, const char* token) {
  atOnce([success, t = textOf(token)] {
    if (auto fn = notices().pushToken) fn(success, t);
  });
}

// ---- the GL renderer

void restartGame() {
  // The default restartGame in HostCalls posts a call to this function, which then finds itself on
  // the frame-loop thread and runs the handler directly.
  atOnce([] { notices().restart(); });
}

// Pause and resume hand the interpreter lock over between frames: they
// belong to the frame-loop thread (a phone's render thread) and are never
// run inside a frame from a queue. From another thread they are refused.
void pause() {
  if (isFrameThread() || !isFrameLoopAttached()) {
    notices().pause();
  } else {
    engine::logError("ERROR: pause from a thread other than the frame loop's ignored");
  }
}

void resume() {
  if (isFrameThread() || !isFrameLoopAttached()) {
    notices().resume();
  } else {
    engine::logError("ERROR: resume from a thread other than the frame loop's ignored");
  }
}

bool backgroundFetch() {
  // The host needs the answer when this returns, so the work cannot be posted; other threads get
  // false, as they do when there is no application object.
  if (!isFrameThread()) return false;
  auto* app = engine::Application::getInstance();
  return app && app->applicationBackgroundFetch();
}

void keyEvent(int keyCode, bool pressed, bool alt, bool ctrl) {
  // The event values are copied, but the director and view are looked up when the function runs. A
  // view gone by then is skipped.
  engineOrPosted([=] {
    auto* d = engine::Director::peekInstance();
    if (engine::GLView* view = d ? d->getOpenGLView() : nullptr)
      view->handleKey(keyCode, pressed, alt, ctrl);
  });
}

void mouseScroll(float x, float y) {
  engineOrPosted([=] {
    auto* d = engine::Director::peekInstance();
    if (engine::GLView* view = d ? d->getOpenGLView() : nullptr) view->handleScroll(x, y);
  });
}

// ---- the edit control and the plug-ins

int editText(EditTextEvent event, const char* text, int a, int b, int c) {
  std::string t = textOf(text);
  if (isFrameThread()) return notices().editText(event, t, a, b, c);
  // The handler's answer would come too late for the caller, so it is dropped and 0 is returned,
  // the same value noEditBox gives.
  postToFrameThread([=] { notices().editText(event, t, a, b, c); });
  return 0;
}

void shareResult(const char* hostClass, int code, const char* message) {
  atOnce([c = textOf(hostClass), code, m = textOf(message)] {
    if (auto fn = notices().shareResult) fn(c, code, m);
  });
}

// ---- voice

void playEnded() { voice::SimpleSpeechEngine::sharedEngine()->onPlayCallback(); }

void recordData(const uint8_t* pcm, size_t bytes, const uint8_t* format, size_t formatBytes) {
  // A null pointer forces its size to 0, so the two always agree for the speech engine; the format
  // below gets the same treatment.
  if (!pcm) bytes = 0;
  if (!format) formatBytes = 0;
  voice::SimpleSpeechEngine::sharedEngine()->onRecordData(pcm, bytes, format, formatBytes);
}

void recordSaved(const char* path) {
  if (path) voice::SimpleSpeechEngine::sharedEngine()->onRecordSave(path);
}

void recordPermission(int value) {
  voice::SimpleSpeechEngine::sharedEngine()->onRecordPermission(value);
}

int encodeAndSave(const uint8_t* pcm, size_t bytes, const char* voicePath) {
  // Tested before the converter is called, so a refused path is never handed to it.
  if (!voicePath || !writablePath(voicePath)) {
    engine::logError("ERROR: voice file outside the work directory refused");
    return -22;
  }
  // Null samples count as 0 bytes, and the converter is still called with them.
  return voice::platform_changePcmDataToEncAmrAndSave(pcm, pcm ? bytes : 0, voicePath);
}

int decodeAndSave(const char* voicePath, const char* wavPath) {
  // The source is tested first: with both paths null the answer is -21, not -15.
  if (!voicePath) return -21;
  if (!wavPath || !writablePath(wavPath)) {
    engine::logError("ERROR: WAV file outside the work directory refused");
    return -15;
  }
  return voice::platform_changeEncAmrToPcmAndSave(voicePath, wavPath);
}

// This and the five recognition and download notices below run on the calling thread and are not
// posted. A handler that touches scripts or engine objects has to hand over itself, for instance
// through postToFrameThread. Null texts arrive as empty strings.
void uploadFinished(const char* path, int state, const char* url) {
  if (auto fn = notices().uploadFinished) fn(textOf(path), state, textOf(url));
}

void voiceDownloadFinished(const char* path, int state) {
  if (auto fn = notices().voiceDownloadFinished) fn(textOf(path), state);
}

void recognitionResult(const char* path, int code, const char* text) {
  if (auto fn = notices().recognitionResult) fn(textOf(path), code, textOf(text));
}

void recognitionError(const char* path, int code, int detail) {
  if (auto fn = notices().recognitionError) fn(textOf(path), code, detail);
}

void recognitionNetwork(const char* path, int value) {
  if (auto fn = notices().recognitionNetwork) fn(textOf(path), value);
}

void recognitionMessage(const char* text) {
  if (auto fn = notices().recognitionMessage) fn(textOf(text));
}

}  // namespace hostentry
}  // namespace rpgcore
