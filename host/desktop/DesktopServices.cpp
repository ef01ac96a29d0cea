// The host bridge answered on a workstation (see DesktopServices.h).
#include "host/desktop/DesktopServices.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "host/desktop/DesktopVoice.h"
#include "host/desktop/SdlLibrary.h"
#include "src/pack/cipher/CipherHost.h"
#include "src/pack/cipher/DesString.h"
#include "src/platform/FrameThread.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"
#include "src/platform/SafePath.h"

namespace host {
namespace {

namespace fs = std::filesystem;
namespace entry = rpgcore::hostentry;

// What the settings file leaves out.
const std::pair<const char*, const char*> kDeviceDefaults[] = {
    {"model", "Desktop"},
    {"sysVersion", ""},  // the kernel's release
    {"version", "1.0.0"},
    {"userName", "player"},
    {"androidId", "0000000000000000"},
    {"deviceId", "000000000000000"},
    {"imsi", ""},
    {"vendor", ""},
    {"language", "en-US"},
    {"packageName", "com.game.desktop"},
    {"tablet", "false"},
    {"internet", "true"},
    {"wifi", "true"},
    {"networkType", "1"},
    {"ipAddress", "127.0.0.1"},
    {"volume", "1.0"},
    {"alert.button", "0"},
    {"microphone", "granted"},
    {"sdk.init", "true"},
    {"sdk.invalid", "0"},
};

// One instance serves the whole process, touched by the engine's side and by download and unzip
// workers. Hold lock around any field access, but never across a call that can come back here:
// setting(), workDir() and userKey() take the same lock, and std::mutex cannot be taken twice by
// one thread.
struct State {
  std::mutex lock;
  std::string work;  // with a trailing '/'
  DesktopSettings settings;
  std::string clipboard;
  std::string editText;
  int editCursor = 0;
  std::string userKey;  // the store's first key, as the library sent it
  std::function<void()> pause, resume;
  // scripted events
  std::multimap<int64_t, std::string> events;
  int64_t resumeAfter = -1;  // host turns left in a scripted pause
  int64_t lastFrame = -1;    // frames drawn at the last turn (the voice's clock)
  // workers
  int workers = 0;
  std::condition_variable idle;
};

// Built on first use; the language guarantees that threads racing to the first call still get one
// fully constructed object.
State& state() {
  static State s;
  return s;
}

// A key present in the settings file wins even when its value is empty: "volume=" yields "", not
// "1.0". The defaults only answer keys that the file does not mention.
std::string setting(const std::string& key) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  for (const auto& [k, v] : kDeviceDefaults)
    if (key == k && !s.settings.values.count(key)) return v;
  return s.settings.get(key);
}

// The comparison is exact, so "True" or "on" counts as false.
bool settingFlag(const std::string& key) {
  std::string v = setting(key);
  return v == "true" || v == "1" || v == "yes";
}

std::string workDir() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.work;
}

// A path the library hands over: inside the work directory only.
bool insideWork(const std::string& path, const char* what) {
  // The log line carries only the caller's word for the path's role, not the path itself.
  if (rpgcore::isPathInside(workDir(), path)) return true;
  engine::logError("ERROR: desktop host: %s outside the work directory refused", what);
  return false;
}

// A URL as it may be logged: no query, no fragment, no user information.
std::string shownUrl(const std::string& url) {
  std::string u = url.substr(0, url.find_first_of("?#"));
  size_t scheme = u.find("://");
  size_t at = u.find('@', scheme == std::string::npos ? 0 : scheme + 3);
  size_t slash = u.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (scheme != std::string::npos && at != std::string::npos &&
      (slash == std::string::npos || at < slash))
    u = u.substr(0, scheme + 3) + u.substr(at + 1);
  return u;
}

// ---- files written whole, through a temporary file in the same folder

std::atomic<unsigned> g_tempCounter{0};

// fill writes the content into a temporary file, which takes the target's name only once all of it
// has been written. A reader therefore sees the old file or the new one, never half of one, and a
// failure leaves the old file as it was.
bool writeAtomically(const std::string& path, const std::function<bool(FILE*)>& fill) {
  fs::path target(path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // The temporary file sits beside the target because rename cannot cross file systems. Process id
  // and counter keep parallel writers apart: process 77 writing "userdata.store" first uses
  // ".userdata.store.part77-0".
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".part" +
                               std::to_string(getpid()) + "-" + std::to_string(g_tempCounter++)))
          .string();
  // O_EXCL makes the open fail if the name already exists, so a leftover file or a link is not
  // written through.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  bool ok = fill(f);
  // Here and below "&& ok" stands last so that the call runs even after an earlier failure;
  // otherwise a failed fill would skip fclose and leak the stream. The fsync comes before the
  // rename so that the new name does not reach the disk ahead of its data.
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  // rename replaces a link at the target itself, never what it points to.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// ---- workers

void workerStarted() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  ++s.workers;
}

// A worker calls this as its last step, after its final callback, because waitForWorkers() may
// return as soon as the count reaches zero and the state is then cleared.
void workerEnded() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (--s.workers == 0) s.idle.notify_all();
}

// ---- downloads

bool isLoopbackHttp(const std::string& url) {
  for (const char* p : {"http://127.0.0.1:", "http://127.0.0.1/",
                        "http://localhost:", "http://localhost/", "http://[::1]:", "http://[::1]/"})
    if (url.rfind(p, 0) == 0) return true;
  return false;
}

// libcurl expects the number of bytes taken and aborts the transfer on any other figure. fwrite
// counts items, hence the multiplication by size; a full disk thus ends the download with an
// error.
size_t curlWrite(char* data, size_t size, size_t n, void* file) {
  return std::fwrite(data, size, n, static_cast<FILE*>(file)) * size;
}

// libcurl, loaded with the first download: a game that fetches nothing never
// maps it, nor the thirty TLS, Kerberos, LDAP and SSH libraries it brings
// along (about a quarter of a headless start). The types and constants come
// from its header; only the calls go through this table.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
};

constexpr const char* kCurlLibrary = "libcurl.so.4";

// F is deduced from the slot, so the untyped address from dlsym gets exactly the signature
// declared in the curl header.
template <class F>
bool resolveCurl(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (!slot) engine::logError("ERROR: desktop host: %s has no %s", kCurlLibrary, name);
  return slot != nullptr;
}

// The library (loaded once, from any thread), or null with an error line.
const CurlLibrary* curlLibrary() {
  // The initialiser runs once, and other threads arriving meanwhile wait for it. A failure is
  // remembered too: after one null result, later downloads fail without another attempt to load.
  static const CurlLibrary* lib = []() -> const CurlLibrary* {
    // RTLD_NOW binds all symbols at load time, so an incomplete installation shows up here and not
    // in the middle of a transfer. The handle is never closed, as the table's pointers lead into
    // the library.
    void* handle = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      engine::logError("ERROR: desktop host: cannot load %s: %s", kCurlLibrary, dlerror());
      return nullptr;
    }
    static CurlLibrary l;
    // The chain stops at the first symbol that cannot be found, so one line is logged and not
    // five.
    bool ok = resolveCurl(handle, "curl_global_init", l.global_init) &&
              resolveCurl(handle, "curl_easy_init", l.easy_init) &&
              resolveCurl(handle, "curl_easy_setopt", l.easy_setopt) &&
              resolveCurl(handle, "curl_easy_perform", l.easy_perform) &&
              resolveCurl(handle, "curl_easy_cleanup", l.easy_cleanup);
    if (!ok || l.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &l;
  }();
  return lib;
}

// Runs on a worker thread with a handle of its own, which is released whether or not the transfer
// succeeded.
bool fetchHttp(const std::string& url, FILE* out) {
  const CurlLibrary* lib = curlLibrary();
  if (!lib) return false;
  CURL* curl = lib->easy_init();
  if (!curl) return false;
  // setopt is variadic and does no conversion, so numeric options must be passed as long: the L
  // suffixes below are required.
  lib->easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // never off the loopback
  // The "*" matches all hosts, so a proxy named in the environment is not used for loopback
  // addresses.
  lib->easy_setopt(curl, CURLOPT_NOPROXY, "*");
  lib->easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // A status of 400 or above becomes an error; without this the server's error page would be
  // stored as the downloaded file.
  lib->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which does not go together with running on
  // several threads.
  lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, curlWrite);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, out);
  CURLcode rc = lib->easy_perform(curl);
  lib->easy_cleanup(curl);
  return rc == CURLE_OK;
}

bool copyLocal(const std::string& source, FILE* out) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return false;
  char buf[65536];
  // The last read usually comes up short and sets the fail state, yet its bytes still count: a
  // file of 70000 bytes is written as 65536 and then 4464. An empty file writes nothing and
  // succeeds; bad() afterwards tells a read error from the plain end of the file.
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    if (n > 0 && std::fwrite(buf, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
      return false;
  }
  return !in.bad();
}

// Downloads one URL into dir; the local path, or "" (logged) on failure.
std::string downloadOne(const std::string& url, const std::string& dir) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::string target, why;
  if (!rpgcore::joinInside(dir, name, target, why)) {
    engine::logError("ERROR: desktop host: download %s refused: %s", shownUrl(url).c_str(),
                     why.c_str());
    return "";
  }
  bool ok = false;
  if (isLoopbackHttp(url)) {
    ok = writeAtomically(target, [&](FILE* f) { return fetchHttp(url, f); });
  } else if (url.find("://") == std::string::npos || url.rfind("file://", 0) == 0) {
    std::string source = url.rfind("file://", 0) == 0 ? path.substr(7) : path;
    std::string root = setting("download.root");
    // A source is accepted inside the work directory or, when download.root is set, inside that
    // folder. The test for an empty root makes sure that an unset key admits nothing.
    if (!insideWork(source, "download source") &&
        (root.empty() || !rpgcore::isPathInside(root, source)))
      return "";
    ok = writeAtomically(target, [&](FILE* f) { return copyLocal(source, f); });
  } else {
    engine::logError(
        "ERROR: desktop host: download %s refused: only local files and loopback "
        "HTTP are served",
        shownUrl(url).c_str());
    return "";
  }
  if (!ok) {
    engine::logError("ERROR: desktop host: download %s failed", shownUrl(url).c_str());
    return "";
  }
  return target;
}

// Both arguments are taken by value, since the thread outlives the call that started it. The
// callbacks run on this worker thread: success or failure for one URL, then progress, and the end
// of the queue after the last one.
void downloadQueue(std::vector<std::string> urls, std::string dir) {
  size_t done = 0;
  for (const std::string& url : urls) {
    std::string local = downloadOne(url, dir);
    if (local.empty()) {
      entry::downloadFailedOne(shownUrl(url).c_str());
    } else {
      entry::downloadSuccessOne(local.c_str());
    }
    // Failed downloads count as well, so progress reaches 1.0 in any case: four URLs report 0.25,
    // 0.5, 0.75 and 1. An empty list skips the loop, so nothing is divided by zero, and still
    // reports the end.
    ++done;
    entry::downloadOnProgress(static_cast<float>(done) / static_cast<float>(urls.size()));
  }
  entry::allDownloadQueueFinished();
  workerEnded();
}

// ---- zip archives

// Extracts every entry of zipPath into dir; progress after each entry.
bool unzip(const std::string& zipPath, const std::string& dir,
           const std::function<void(float)>& progress, std::string& message) {
  int err = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
  if (!z) {
    message = "cannot open the archive";
    return false;
  }
  // Entries are unpacked in archive order and the first failure stops the loop. What was extracted
  // before it stays on disk, so a false result can leave the folder partly filled.
  const zip_int64_t count = zip_get_num_entries(z, 0);
  bool ok = true;
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    std::string name = raw ? raw : "";
    // A trailing slash marks a folder entry in a zip; it is removed so that "img/" is joined as
    // "img".
    const bool isDir = !name.empty() && name.back() == '/';
    if (isDir) name.pop_back();
    std::string target, why;
    // Names come from the archive and may contain things like "../", so each one is checked
    // against dir before anything is created for it.
    if (!rpgcore::joinInside(dir, name, target, why)) {
      engine::logError("ERROR: desktop host: zip entry refused: %s", why.c_str());
      message = "an entry leaves the target folder";
      ok = false;
      break;
    }
    std::error_code ec;
    if (isDir) {
      fs::create_directories(target, ec);
      // Looked at again now that the folder exists on disk.
      ok = !ec && rpgcore::isPathInside(dir, target);
    } else {
      zip_file_t* zf = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      // zip_fread gives 0 at the end of an entry and a negative number on an error, such as a
      // checksum that does not match. Only 0 counts as success, so a damaged entry never replaces
      // the target file.
      ok = zf && writeAtomically(target, [&](FILE* f) {
             char buf[65536];
             zip_int64_t n;
             while ((n = zip_fread(zf, buf, sizeof buf)) > 0)
               if (std::fwrite(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n))
                 return false;
             return n == 0;
           });
      if (zf) zip_fclose(zf);
      if (!ok) message = "cannot write " + name.substr(0, 200);
    }
    if (progress && count > 0) progress(static_cast<float>(i + 1) / static_cast<float>(count));
  }
  // The archive was only read, so it is closed without the write-back step that zip_close
  // performs.
  zip_discard(z);
  if (ok) message = "ok";
  return ok;
}

// ---- notifications, user data

void recordNotification(const std::string& line) {
  std::ofstream out(workDir() + "notifications.txt", std::ios::app);
  out << line << "\n";
}

std::string storePath() { return workDir() + "Config/userdata.store"; }

// The store is a text file split at white space; in hex, a name containing spaces or line breaks
// stays a single token.
std::string hexOf(const std::string& s) {
  std::string out;
  rpgcore::Byte2Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out);
  return out;
}

// A missing file simply gives an empty map, which is how the store starts out. If a name occurs
// twice, the later line wins.
std::map<std::string, std::string> readStore() {
  std::map<std::string, std::string> entries;
  std::ifstream in(storePath());
  std::string name, value;
  while (in >> name >> value) entries[name] = value;
  return entries;
}

// ---- the host's methods

int64_t elapsedMs() {
  // CLOCK_BOOTTIME goes on counting while the machine sleeps and is not moved by changes to the
  // wall clock. 12 s and 345678901 ns come out as 12345.
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

double secondsSince1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string currentDateTime() {
  // Local time without zero padding: 5 March 2024, 07:04:09 reads "2024-3-5 7:4:9". tm_year counts
  // from 1900 and tm_mon from 0, hence the two additions.
  time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  char buf[64];
  snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string sysVersion() {
  std::string v = setting("sysVersion");
  if (!v.empty()) return v;
  struct utsname u {};
  return uname(&u) == 0 ? u.release : "";
}

// In bytes. A figure from the settings file takes precedence; otherwise the kernel is asked, and 0
// means that it could not answer.
int64_t memoryFigure(bool avail) {
  std::string v = setting(avail ? "availMemory" : "usedMemory");
  if (!v.empty()) return std::atoll(v.c_str());
  struct sysinfo i {};
  if (sysinfo(&i) != 0) return 0;
  // sysinfo counts in units of mem_unit bytes. The cast comes before the multiplication because
  // 1000000 units of 4096 bytes already exceed 32 bits.
  int64_t total = static_cast<int64_t>(i.totalram) * i.mem_unit;
  int64_t free = static_cast<int64_t>(i.freeram) * i.mem_unit;
  return avail ? free : total - free;
}

// The window system's clipboard while a window runs (SDL is only loaded then).
bool windowClipboard() { return sdlLoaded() && sdl()->WasInit(SDL_INIT_VIDEO); }

std::string clipboard() {
  if (windowClipboard()) {
    char* t = sdl()->GetClipboardText();
    std::string s = t ? t : "";
    // The text was allocated by SDL and has to go back through SDL's own free.
    sdl()->free(t);
    return s;
  }
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.clipboard;
}

void setClipboard(const std::string& text) {
  // SDL returns 0 on success. With no window, or when SDL declines, the text is kept in the
  // process instead.
  if (windowClipboard() && sdl()->SetClipboardText(text.c_str()) == 0) return;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.clipboard = text;
}

void openUrl(const std::string& url) {
  engine::log("desktop host: open URL %s", shownUrl(url).c_str());
}

void openUrlInApp(const std::string& url, float, float, bool, bool, int fps, bool, bool) {
  engine::log("desktop host: open URL in app %s", shownUrl(url).c_str());
  // The browser is closed at once: the frame rate comes back next frame.
  entry::webBrowserCloseClick(fps);
}

void showAlertView(const std::string&, const std::string&, const std::vector<std::string>& buttons,
                   bool) {
  // The setting plays the user: a button index, or "none" for a dialog that is never answered.
  std::string answer = setting("alert.button");
  if (answer == "none") return;
  int button = std::atoi(answer.c_str());
  // An index outside the list falls back to the first button: with two buttons, "5" answers 0.
  // When no buttons are given there is no upper limit to check against.
  if (button < 0 || (!buttons.empty() && static_cast<size_t>(button) >= buttons.size())) button = 0;
  rpgcore::postToFrameThread([button] { entry::alertViewOnClick(button); });
}

void getMyUniqueIdentifier(const std::string&, const std::string&) {
  std::string id = setting("account");
  // Answered on the next frame, never inside the script's own request.
  rpgcore::postToFrameThread(
      [id] { entry::reqSDKAccountCallback(id.empty() ? 0 : 1, id.c_str()); });
}

void getPhoto(int, const std::string&, float, float, const std::string&) {
  // The setting names a file relative to the work directory. If it is unset, leaves that directory
  // or is not a regular file, the callback reports 0 with an empty path. The answer arrives before
  // this call returns.
  std::string photo = setting("photo");
  std::string path, why;
  bool ok = !photo.empty() && rpgcore::joinInside(workDir(), photo, path, why) &&
            fs::is_regular_file(path);
  entry::getPhotoCallback(ok ? 1 : 0, ok ? path.c_str() : "");
}

void downLoadByQueue(const std::vector<std::string>& urls, const std::string& dir, bool) {
  // A refused folder still reports the end of the queue, so that a script waiting for it is not
  // stuck.
  if (!insideWork(dir, "download folder")) {
    entry::allDownloadQueueFinished();
    return;
  }
  // Counted here and not in the new thread: otherwise waitForWorkers() could see zero before the
  // thread has begun. The thread is detached, so this count is the only way to wait for it.
  workerStarted();
  std::thread(downloadQueue, urls, dir).detach();
}

bool upZipFile(const std::string& zip, const std::string& dir, bool) {
  if (!insideWork(dir, "unzip folder")) return false;
  std::string message;
  return unzip(zip, dir, nullptr, message);
}

// The outcome, including a refused folder, arrives through unzipFinishCallback. Once extraction
// has started, both callbacks run on the worker thread.
void upZipFileAsync(const std::string& zip, const std::string& dir, bool) {
  if (!insideWork(dir, "unzip folder")) {
    entry::unzipFinishCallback(false, "the folder is outside the work directory");
    return;
  }
  workerStarted();
  std::thread([zip, dir] {
    std::string message;
    bool ok = unzip(
        zip, dir, [](float f) { entry::unzipProgressCallback(f); }, message);
    entry::unzipFinishCallback(ok, message.c_str());
    workerEnded();
  }).detach();
}

bool isDirExist(const std::string& dir) {
  return insideWork(dir, "directory") && fs::is_directory(dir);
}

bool createDir(const std::string& dir) {
  if (!insideWork(dir, "directory")) return false;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Asks for the state on disk because create_directories returns false for a folder that already
  // exists, which counts as success here.
  return fs::is_directory(dir);
}

// time: seconds since 1970, as text.
bool setFileModTime(const std::string& path, const std::string& time) {
  if (!insideWork(path, "file")) return false;
  char* end = nullptr;
  long long secs = std::strtoll(time.c_str(), &end, 10);
  // No digits were consumed, so "abc" is refused; "12x" passes as 12.
  if (end == time.c_str()) return false;
  // The first element is the access time and the second the modification time; both get the same
  // value. On a symbolic link the link itself is stamped, not its target.
  timespec times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void setMyUserDataKeyConfig(const std::string& first, const std::string&) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.userKey = first;
}

std::string userKey() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.userKey;
}

bool writeUserData(const std::string& value, const std::string& name) {
  std::string key = userKey(), sealed;
  // An empty result must not reach the file: readStore() reads pairs of tokens, and a missing
  // value would shift all the pairs after it.
  if (rpgcore::StrDesEncrypt(key, value, sealed) != 0 || sealed.empty()) return false;
  // The whole store is read, changed in one entry and written anew, so the other entries are
  // carried over still encrypted.
  auto entries = readStore();
  entries[hexOf(name)] = sealed;
  return writeAtomically(storePath(), [&](FILE* f) {
    for (const auto& [n, v] : entries) std::fprintf(f, "%s %s\n", n.c_str(), v.c_str());
    return true;
  });
}

// An unknown name reads as "". Decryption uses the key set at this moment, which must be the one
// the value was written with.
std::string readUserData(const std::string& name) {
  auto entries = readStore();
  auto it = entries.find(hexOf(name));
  if (it == entries.end()) return "";
  std::string plain;
  rpgcore::StrDesDecrypt(userKey(), it->second, plain);
  return plain;
}

void addLocalNotification(int first, int repeat, const std::string& detail, const std::string& text,
                          bool flag, const std::string& sound, int key) {
  recordNotification("add " + std::to_string(key) + " at " + std::to_string(first) + " repeat " +
                     std::to_string(repeat) + " flag " + (flag ? "1" : "0") + " sound " + sound +
                     " text " + text + " detail " + detail);
}

void measureText(const std::string& text, const std::string&, int size) {
  // A fixed-pitch estimate: six tenths of the size per character.
  size_t chars = 0;
  // Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx). "aé" has three bytes
  // but counts as two; at size 20 that gives a width of 24 and a height of 20.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  entry::returnTextSizeBitmapDC(static_cast<int>(static_cast<float>(chars * size) * 0.6f), size);
}

}  // namespace

// ---- settings

DesktopSettings DesktopSettings::parse(const std::string& text) {
  DesktopSettings s;
  std::istringstream in(text);
  std::string line;
  // Also strips '\r', so files with Windows line endings read the same.
  auto trim = [](std::string v) {
    size_t a = v.find_first_not_of(" \t\r");
    size_t b = v.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first '=' separates, so a value may contain more of them. Lines without one, or
    // with nothing before it, are skipped; a repeated ordinary key keeps its last value.
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(t.substr(0, eq));
    if (key.empty()) continue;
    if (key.rfind("frame ", 0) == 0) {
      // Scripted events may repeat a frame: kept in order under "frame N#k".
      // The count is zero-padded so that the keys sort in file order.
      char order[24];
      // The map's size grows with each frame line, so the suffix is unique. With four entries
      // already stored, two lines for frame 30 become "frame 30#000000004" and "frame
      // 30#000000005".
      std::snprintf(order, sizeof order, "#%09zu", s.values.size());
      key += order;
    }
    s.values[key] = trim(t.substr(eq + 1));
  }
  return s;
}

DesktopSettings DesktopSettings::load(const std::string& workDir) {
  std::string dir = workDir;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::ifstream in(dir + "Config/host.ini");
  // Without a settings file the host runs on kDeviceDefaults alone.
  if (!in) return DesktopSettings{};
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

std::string DesktopSettings::get(const std::string& key, const std::string& fallback) const {
  auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

// ---- installing

void DesktopServices::install(const std::string& work) {
  // Other code appends file names directly to this path, so the final slash has to be there.
  std::string dir = work;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.work = dir;
    s.settings = DesktopSettings::load(dir);
    s.events.clear();
    s.resumeAfter = -1;
    s.lastFrame = -1;
    for (const auto& [k, v] : s.settings.values) {
      if (k.rfind("frame ", 0) != 0) continue;
      // atoll skips past nothing but the number: from "30#000000004" it reads 30 and stops at '#'.
      // The multimap orders frames numerically and keeps equal frames in the order of insertion,
      // which is the file's order.
      s.events.emplace(std::atoll(k.c_str() + 6), v);
    }
    // Handlers given earlier through setPauseResume() are kept; only empty ones are filled in.
    if (!s.pause) s.pause = [] { entry::pause(); };
    if (!s.resume) s.resume = [] { entry::resume(); };
  }

  // Starts from the default table, so calls not assigned below keep their default answer.
  rpgcore::HostCalls h = rpgcore::HostCalls::defaults();
  h.GetElapsedTime = elapsedMs;
  h.GetTimeIntervalSince1970 = secondsSince1970;
  h.getCurrentDateTime = currentDateTime;
  h.getUserName = [] { return setting("userName"); };
  h.getSysVersion = sysVersion;
  h.getVersion = [] { return setting("version"); };
  h.getAndroidId = [] { return setting("androidId"); };
  h.getDeviceId = [] { return setting("deviceId"); };
  h.getImsi = [] { return setting("imsi"); };
  h.getVendor = [] { return setting("vendor"); };
  h.getDeviceModel = [] { return setting("model"); };
  h.getCurrentLanguage = [] { return setting("language"); };
  h.getPackageName = [] { return setting("packageName"); };
  h.isTablet = [] { return settingFlag("tablet"); };
  h.openSetting = [](int page) { engine::log("desktop host: open settings page %d", page); };
  h.getAvailMemory = [] { return memoryFigure(true); };
  h.getUsedMemory = [] { return memoryFigure(false); };
  h.isEnableInternet = [] { return settingFlag("internet"); };
  h.isEnableWIFI = [] { return settingFlag("wifi"); };
  h.getNetworkType = [] { return std::atoi(setting("networkType").c_str()); };
  h.getWifiIPAddress = [] { return setting("ipAddress"); };
  h.isDirExist = isDirExist;
  h.createDir = createDir;
  h.setFileModTime = setFileModTime;
  h.getClipboardString = clipboard;
  h.setClipboardString = setClipboard;
  h.openUrl = openUrl;
  h.openUrlInApp = openUrlInApp;
  h.jumpToApp = [](const std::string& pkg, const std::string&) {
    engine::log("desktop host: start application %s", pkg.c_str());
  };
  h.showAlertView = showAlertView;
  h.getMyUniqueIdentifier = getMyUniqueIdentifier;
  h.getPhoto = getPhoto;
  h.getDeviceVolume = [] { return static_cast<float>(std::atof(setting("volume").c_str())); };
  h.downLoadByQueue = downLoadByQueue;
  h.openApk = [](const std::string&) {
    engine::log("desktop host: no packages are installed here");
  };
  h.setMyUserDataKeyConfig = setMyUserDataKeyConfig;
  h.writeUserData = writeUserData;
  h.readUserData = readUserData;
  h.strURLEncode = rpgcore::CipherHooks::defaults().strURLEncode;
  h.strURLDecode = rpgcore::CipherHooks::defaults().strURLDecode;
  h.upZipFile = upZipFile;
  h.upZipFileAsync = upZipFileAsync;
  h.getCopyPercentage = []() -> int64_t { return 100; };

  // Handed to the frame thread, so the restart is not carried out from within the script call that
  // asked for it.
  h.restartGame = [] { rpgcore::postToFrameThread([] { entry::restartGame(); }); };
  h.setEditTextString = [](const std::string& t) {
    std::lock_guard<std::mutex> g(state().lock);
    state().editText = t;
  };
  h.getEditTextString = [] {
    std::lock_guard<std::mutex> g(state().lock);
    return state().editText;
  };
  h.setEditTextCursorPos = [](int p) {
    std::lock_guard<std::mutex> g(state().lock);
    state().editCursor = p;
  };
  h.getEditTextCursorPos = [] {
    std::lock_guard<std::mutex> g(state().lock);
    return state().editCursor;
  };

  h.isInvalidSDK = [] { return std::atoi(setting("sdk.invalid").c_str()); };
  h.loginResultSDK = [] { return setting("sdk.login"); };
  h.initSDK = [](const std::string&) { return settingFlag("sdk.init"); };
  h.postInfoSDK = [](const std::string&) { return setting("sdk.post"); };
  // The method name selects the answer: "pay" returns the setting "sdk.pay". The second argument
  // is ignored.
  h.callCommonFunc = [](const std::string& method, const std::string&) {
    return setting("sdk." + method);
  };
  h.addLocalNotification = addLocalNotification;
  h.removeLocalNotification = [](int key) { recordNotification("remove " + std::to_string(key)); };
  h.removeAllLocalNotifications = [] { recordNotification("remove all"); };
  h.getProjectString = [](int i) {
    std::string v = setting("project." + std::to_string(i));
    if (v.empty() && i == 0) {
      std::string w = workDir();
      // filename() of a path ending in a slash is empty, so the slash goes first: "/games/demo/"
      // gives "demo" as the name for index 0.
      if (!w.empty()) w.pop_back();
      v = fs::path(w).filename().string();
    }
    return v;
  };
  h.checkSDKInited = [] { return true; };

  h.measureText = measureText;

  // Copied under the lock and passed on after its release, so the voice host's setup does not run
  // with the state locked. It receives h before installHost puts the table to use.
  DesktopSettings settings;
  {
    std::lock_guard<std::mutex> g(state().lock);
    settings = state().settings;
  }
  voicehost::install(settings, dir, h);
  rpgcore::installHost(h);
  // The desktop host set the file utilities' paths itself (the game folder
  // is the script folder too); the bridge only learns the work directory.
  rpgcore::setHostDirectories(dir, dir);
}

// The order matters: running workers still read the settings and make callbacks, so they are
// waited for before the host table is reset and the state cleared. Calling this from a worker
// would wait for itself. Clipboard, edit text and user key survive.
void DesktopServices::uninstall() {
  voicehost::shutdown();
  waitForWorkers();
  rpgcore::HostSeam::reset();
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.settings = DesktopSettings{};
  s.events.clear();
  s.pause = nullptr;
  s.resume = nullptr;
  s.work.clear();
}

// May be called before or after install(). uninstall() drops both handlers, so they must be set
// again for a later install().
void DesktopServices::setPauseResume(std::function<void()> pause, std::function<void()> resume) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.pause = std::move(pause);
  s.resume = std::move(resume);
}

namespace {

// "touch PHASE X Y [ID]" (PHASE began, moved, ended or cancelled) and
// "tap X Y [ID]" (began, then ended): a finger on the view at window pixels
// counted from the top-left corner, as a device's view reports them.
void scriptedTouch(const std::string& what, std::istringstream& in) {
  // A tap has no phase word and keeps "began".
  std::string phase = "began";
  if (what == "touch") in >> phase;
  float x = 0, y = 0;
  long id = 0;
  if (!(in >> x >> y)) {
    engine::logError("ERROR: desktop host: scripted %s needs X Y", what.c_str());
    return;
  }
  in >> id;
  engine::Director* d = engine::Director::peekInstance();
  engine::GLView* view = d ? d->getOpenGLView() : nullptr;
  // Before the engine has a view there is nothing to touch, and the event is dropped silently.
  if (!view) return;
  // The view's handlers take arrays of fingers; one finger is an array of length 1, with &x and &y
  // serving as the other two.
  const intptr_t ids[] = {static_cast<intptr_t>(id)};
  using Handler = void (engine::GLView::*)(int, const intptr_t[], const float[], const float[]);
  Handler handler = nullptr;
  if (phase == "began") handler = &engine::GLView::handleTouchesBegin;
  if (phase == "moved") handler = &engine::GLView::handleTouchesMove;
  if (phase == "ended") handler = &engine::GLView::handleTouchesEnd;
  if (phase == "cancelled") handler = &engine::GLView::handleTouchesCancel;
  if (!handler) {
    engine::logError("ERROR: desktop host: unknown touch phase '%s'", phase.c_str());
    return;
  }
  (view->*handler)(1, ids, &x, &y);
  // The finger lifts at the same place, with the same id and in the same turn.
  if (what == "tap") view->handleTouchesEnd(1, ids, &x, &y);
}

}  // namespace

// Called once per host turn. What is due is collected under the lock and carried out after its
// release, because the handlers can lead back into functions that take it.
void DesktopServices::tick(int64_t frame, bool background) {
  State& s = state();
  std::vector<std::string> due;
  std::function<void()> resume;
  double voiceSeconds = 0;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!background) {
      // The game time of the frames drawn since the last turn.
      const engine::Director* d = engine::Director::peekInstance();
      // Example: last turn at frame 10, now 12, with a delta of 1/60 s, gives 2/60 s. The first
      // turn has no earlier frame and passes 0, as does a turn in the background.
      if (s.lastFrame >= 0 && frame > s.lastFrame && d)
        voiceSeconds =
            static_cast<double>(d->getDeltaTime()) * static_cast<double>(frame - s.lastFrame);
      s.lastFrame = frame;
    }
    // The test sees the value before the decrement. "pause 3" stores 2, so background turns find
    // 2, 1 and 0, and the third one resumes; -1 means that no scripted pause is running.
    if (background && s.resumeAfter >= 0 && s.resumeAfter-- == 0) {
      s.resumeAfter = -1;
      resume = s.resume;
    }
    if (!background) {
      // Takes events up to and including this frame, so one set for frame 12 still fires if the
      // counter jumps from 11 to 13.
      auto end = s.events.upper_bound(frame);
      for (auto it = s.events.begin(); it != end; ++it) due.push_back(it->second);
      s.events.erase(s.events.begin(), end);
    }
  }
  voicehost::turn(voiceSeconds);
  if (resume) resume();
  for (size_t i = 0; i < due.size(); ++i) {
    std::istringstream in(due[i]);
    std::string what;
    in >> what;
    if (what == "pause") {
      int64_t turns = 1;
      in >> turns;
      std::function<void()> pause;
      {
        std::lock_guard<std::mutex> g(s.lock);
        // The countdown is set before the pause handler runs, so the background turns that follow
        // find it ready. "pause 0" acts like "pause 1".
        s.resumeAfter = turns > 0 ? turns - 1 : 0;
        pause = s.pause;
        // The rest waits for the game to come back.
        for (size_t k = i + 1; k < due.size(); ++k) s.events.emplace(frame, due[k]);
      }
      if (pause) pause();
      break;
    } else if (what == "restart") {
      entry::restartGame();
    } else if (what == "key") {
      int code = 0;
      in >> code;
      // Press and release are sent in the same turn.
      entry::keyEvent(code, true, false, false);
      entry::keyEvent(code, false, false, false);
    } else if (what == "scroll") {
      float x = 0, y = 0;
      in >> x >> y;
      entry::mouseScroll(x, y);
    } else if (what == "url") {
      std::string url, source;
      in >> url >> source;
      entry::appOpenUrlBySourceApp(url.c_str(), source.c_str());
    } else if (what == "touch" || what == "tap") {
      scriptedTouch(what, in);
    } else if (what == "memory") {
      entry::appMemoryWarning();
    } else if (what == "terminate") {
      entry::terminateGame(false);
    } else {
      engine::logError("ERROR: desktop host: unknown scripted event '%s'", what.c_str());
    }
  }
}

void DesktopServices::waitForWorkers() {
  State& s = state();
  std::unique_lock<std::mutex> g(s.lock);
  // The wait gives up the lock while sleeping; workers need it to read settings and to count
  // themselves out. With no workers it returns at once.
  s.idle.wait(g, [&] { return s.workers == 0; });
}

}  // namespace host
