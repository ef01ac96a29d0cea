// DesktopServices: the host bridge answered on a workstation, for
// `rpgcore run` and the script test runner.
//
// Everything a phone's host would do is answered locally, inside the game's
// work directory:
//   - device data from the settings file "Config/host.ini" in the work
//     directory (`key = value` lines, '#' comments), with defaults for what
//     it leaves out (see kDeviceDefaults in the .cpp);
//   - paths the library hands over (directories, file times, downloads,
//     unzip targets) must lie inside the work directory; others are refused;
//   - clipboard through SDL when a window exists, else kept in the process;
//   - URLs are logged (without their query) instead of opened; an in-app
//     browser is "closed" again on the next frame;
//   - downloads come from local files ("file://" or a plain path) or from
//     HTTP on the loopback interface (libcurl), on a worker thread, written
//     to a temporary file and renamed; a file name that would leave the
//     target directory fails that download;
//   - zip archives are extracted with libzip, every entry kept inside the
//     target directory (no "..", no absolute names, no link followed out);
//   - local notifications are recorded to "notifications.txt" in the work
//     directory; the protected user-data store is "Config/userdata.store",
//     each value DES-encrypted with the first key the library sends;
//   - alerts, account requests and photos are answered from the settings
//     (`alert.button`, `account`, `photo`) on the next frame;
//   - restartGame is answered on the next frame (the restart round trip);
//   - the speech class records from a WAV file, a generated speech-like
//     signal or the sound card, and plays messages into a WAV file and
//     optionally the sound card (DesktopVoice.h; settings record.*, play.*,
//     voice.pace, microphone).
// Nothing secret (user-data keys or values, DES keys, URL queries) is logged.
//
// Scripted host events (settings lines `frame N = EVENT`, N the drawn frame)
// let headless runs pause, resume, restart and type: "pause [TURNS]"
// (resumed after TURNS host turns in the background, default 1), "restart",
// "key CODE", "scroll X Y", "url URL [SOURCE]", "memory", "terminate".
//
// Threads: install once at start-up on the frame-loop thread; the host
// methods may be called from any thread; workers report through the
// bridge's entries, which post to the frame loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace host {

struct DesktopSettings {
  std::map<std::string, std::string> values;
  // Parses the settings text; unknown keys are kept (scripted events, SDK
  // answers), malformed lines skipped.
  static DesktopSettings parse(const std::string& text);
  // Reads "<workDir>/Config/host.ini"; empty settings when there is none.
  static DesktopSettings load(const std::string& workDir);
  std::string get(const std::string& key, const std::string& fallback = "") const;
};

class DesktopServices {
 public:
  // Installs the desktop host for the game in workDir (absolute, with or
  // without a trailing '/'): the host's methods (rpgcore::installHost), the
  // resource paths, and the settings.
  static void install(const std::string& workDir);
  // Drops the host (tests); waits for workers still running.
  static void uninstall();

  // Once per host turn: frame is the number of frames drawn so far,
  // background whether the game is paused. Hears and plays the frames' time
  // of audio (the voice's step pace), runs the scripted events due.
  // pause and resume are what the host does for them (the view's focus
  // notifications; by default the bridge's entries).
  static void tick(int64_t frame, bool background);
  static void setPauseResume(std::function<void()> pause, std::function<void()> resume);

  // Waits until no download or unzip worker runs (tests, shutdown).
  static void waitForWorkers();
};

}  // namespace host
