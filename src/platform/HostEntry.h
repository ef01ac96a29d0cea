// The host bridge, inward: one entry per notification the host sends (the
// natives of the JNI contract, and what the desktop host answers), and the
// hooks through which they reach the script side and the other areas.
//
// Threads, per entry:
//   - "at once": runs on the calling thread when that is the frame-loop
//     thread (where a phone's host delivers them); from any other thread it
//     is posted to the frame-loop thread (FrameThread.h), and an entry with a
//     result answers its neutral value to that caller.
//   - "main": always posted, so it runs at the end of a later scheduler update.
//   - "any": touches neither scripts nor engine objects; runs on the caller.
// Texts are UTF-8; a null text is one the host could not pass. Before the
// game started and after it was torn down, posted entries are dropped, except
// an opening URL, which is kept until the frame loop exists.
//
// Hooks: HostNotices is a seam. The script side (src/platform/bind) installs
// the callback slots and the application events at start-up; a later area
// installs its own members (the start-up screen's background step, the edit
// box, share plug-ins, voice transfers and recognition). A member nobody
// installed drops its notice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "engine/core/Seam.h"

namespace engine {
class Director;
}

namespace rpgcore {

enum class EditTextEvent { Attach, Detach, Insert, Remove, Modify };

struct HostNotices {
  // The script callback slots (arguments as the slot is called with).
  void (*photo)(int success, const std::string& path) = nullptr;
  void (*browserClosed)() = nullptr;
  void (*alertClicked)(int button) = nullptr;
  void (*account)(int success, const std::string& text) = nullptr;
  void (*unzipFinished)(bool success, const std::string& message) = nullptr;
  void (*unzipProgress)(float fraction) = nullptr;
  void (*downloadOne)(const std::string& file) = nullptr;
  void (*downloadFailedOne)(const std::string& file) = nullptr;
  void (*downloadProgress)(float fraction) = nullptr;
  void (*downloadAllFinished)() = nullptr;
  // Application events: the open-URL handler's byte (1 when no handler yet),
  // will terminate, the publisher SDK's notices, push tokens.
  int (*openUrl)(const std::string& url, const std::string& sourceApp) = nullptr;
  void (*willTerminate)(bool flag) = nullptr;
  void (*sdkSwitchUser)(const std::string& text) = nullptr;
  void (*sdkResult)(const std::string& text) = nullptr;
  void (*pushToken)(bool success, const std::string& token) = nullptr;
  // Pause and resume (defaults: the application's enter background and
  // enter foreground); the application delegate adds the interpreter-lock
  // hand-over.
  void (*pause)() = nullptr;
  void (*resume)() = nullptr;
  // The application asked to restart (default: Application::applicationRestart).
  void (*restart)() = nullptr;
  // One step of the background loop (the start-up screen's).
  void (*backgroundLoop)() = nullptr;
  // The edit box's verdict, 1 accept, 0 reject (default 0: no edit box).
  int (*editText)(EditTextEvent event, const std::string& text, int a, int b, int c) = nullptr;
  // A share plug-in's answer.
  void (*shareResult)(const std::string& hostClass, int code, const std::string& message) = nullptr;
  // Voice transfers and recognition.
  void (*uploadFinished)(const std::string& path, int state, const std::string& url) = nullptr;
  void (*voiceDownloadFinished)(const std::string& path, int state) = nullptr;
  void (*recognitionResult)(const std::string& path, int code, const std::string& text) = nullptr;
  void (*recognitionError)(const std::string& path, int code, int detail) = nullptr;
  void (*recognitionNetwork)(const std::string& path, int value) = nullptr;
  void (*recognitionMessage)(const std::string& text) = nullptr;

  static HostNotices defaults();
  static constexpr auto kMembers = std::make_tuple(
      &HostNotices::photo, &HostNotices::browserClosed, &HostNotices::alertClicked,
      &HostNotices::account, &HostNotices::unzipFinished, &HostNotices::unzipProgress,
      &HostNotices::downloadOne, &HostNotices::downloadFailedOne, &HostNotices::downloadProgress,
      &HostNotices::downloadAllFinished, &HostNotices::openUrl, &HostNotices::willTerminate,
      &HostNotices::sdkSwitchUser, &HostNotices::sdkResult, &HostNotices::pushToken,
      &HostNotices::pause, &HostNotices::resume, &HostNotices::restart,
      &HostNotices::backgroundLoop, &HostNotices::editText, &HostNotices::shareResult,
      &HostNotices::uploadFinished, &HostNotices::voiceDownloadFinished,
      &HostNotices::recognitionResult, &HostNotices::recognitionError,
      &HostNotices::recognitionNetwork, &HostNotices::recognitionMessage);
};

using HostNoticeSeam = engine::Seam<HostNotices>;

// Installs a host: its methods (HostSeam::setEngine) and the seams of the
// other areas that reach the host through it (the cipher helpers' user-data
// store and URL coding, the voice engine's speech class).
struct HostCalls;
void installHost(const HostCalls& calls);

// What the host last told: battery (state, level) and the paths it set.
struct DeviceState {
  int batteryState = 0;
  float batteryLevel = 0;
  std::string workDirectory, homeDirectory;
};
DeviceState deviceState();  // any thread
// Records the work and home directories without touching the file utilities
// (a host that sets its paths itself, as the desktop host does).
void setHostDirectories(const std::string& workDirectory, const std::string& homeDirectory);

namespace hostentry {

// Frame-loop thread: attaches the frame loop (FrameThread.h) and hands it an
// opening URL kept from before. At start-up and after every director reset.
void startFrameLoop(engine::Director* director);

// -- the helper class's natives (thread as marked)
void reqSDKAccountCallback(int success, const char* text);     // at once; null: (0, "JNIError")
void getPhotoCallback(int success, const char* path);          // main
void alertViewOnClick(int button);                             // at once
void webBrowserCloseClick(int frameRate);                      // main: interval 1/rate, then slot
void logToEngine(const char* text);                            // any
void executeBackgroundLoop();                                  // at once
std::string strDesEncrypt(const char* text, const char* key);  // any; "" on failure
int getUtf8StringLength(const char* text);                     // any
void setBatteryStatusAndLevel(int state, float level);         // any
void downloadSuccessOne(const char* file);                     // at once
void downloadFailedOne(const char* file);                      // at once
void downloadOnProgress(float fraction);                       // at once
void allDownloadQueueFinished();                               // main
void downloadAImage(const char* textureKey);                   // main
int appOpenUrlBySourceApp(const char* url, const char* sourceApp);            // at once
void appMemoryWarning();                                                      // at once
void unzipFinishCallback(bool success, const char* message);                  // main
void unzipProgressCallback(float fraction);                                   // main
void terminateGame(bool flag);                                                // main
void sdkSwitchUser(const char* text);                                         // main
void sdkResultCallback(const char* text);                                     // main
void setResourcePaths(const char* workDirectory, const char* homeDirectory);  // at once
void remoteNotificationToken(bool success, const char* token);                // at once

// -- the GL renderer's natives
void restartGame();                                             // at once
void pause();                                                   // at once
void resume();                                                  // at once
bool backgroundFetch();                                         // at once; the application's answer
void keyEvent(int keyCode, bool pressed, bool alt, bool ctrl);  // at once
void mouseScroll(float x, float y);                             // at once

// -- the bitmap class: the size of the text being measured (any)
void returnTextSizeBitmapDC(int width, int height);

// -- the GL view class: the edit control (at once; the verdict, 0 without an edit box)
int editText(EditTextEvent event, const char* text, int a, int b, int c);

// -- the share plug-ins (at once)
void shareResult(const char* hostClass, int code, const char* message);

// -- the speech classes (any: the voice engines guard themselves)
void playEnded();
void recordData(const uint8_t* pcm, size_t bytes, const uint8_t* format, size_t formatBytes);
void recordSaved(const char* path);
void recordPermission(int value);
// Paths the library writes must lie inside the work directory (when one is
// set): -22 / -15 refuse them as an unwritable file would be.
int encodeAndSave(const uint8_t* pcm, size_t bytes, const char* voicePath);
int decodeAndSave(const char* voicePath, const char* wavPath);
void uploadFinished(const char* path, int state, const char* url);
void voiceDownloadFinished(const char* path, int state);
void recognitionResult(const char* path, int code, const char* text);
void recognitionError(const char* path, int code, int detail);
void recognitionNetwork(const char* path, int value);
void recognitionMessage(const char* text);

}  // namespace hostentry
}  // namespace rpgcore
