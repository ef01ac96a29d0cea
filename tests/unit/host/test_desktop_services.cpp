// The desktop host's services: device data from settings, paths kept in the
// work directory, downloads from local files and loopback HTTP, zips, local
// notifications, the user-data store, alerts answered from settings, the
// restart round trip and scripted host events.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/core/Log.h"
#include "host/desktop/DesktopServices.h"
#include "host/desktop/DesktopVoice.h"
#include "src/pack/cipher/CipherHost.h"
#include "src/platform/FrameThread.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"

namespace {

namespace fs = std::filesystem;
using rpgcore::host;

// Exercises the desktop host through the same host() calls the game makes, inside a fresh
// temporary work directory per test. SetUp registers notices that append one string each to
// g_heard, and a log sink that fills g_log, so tests can compare both what was reported and in
// which order. Settings have to be in place before install, which the fixture's install takes care
// of. Background work needs settle, and answers that are merely queued need frame, before their
// notices can be seen.
std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a comparison with expected text
  // fails without a separate existence check.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  // Parent folders are made first because opening a stream does not create them.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A loopback HTTP server answering every GET with its path's body.
class LoopbackServer {
 public:
  // The port is left at zero in the bind, so the system picks a free one, and getsockname then
  // reads which it was. Listening starts before the thread does, so a client that connects early
  // waits in the queue until accept is reached.
  LoopbackServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the socket down makes a blocked accept fail, which ends serve. Without that, join
  // could wait forever for a connection that does not come.
  ~LoopbackServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      ssize_t n = recv(c, buf, sizeof buf - 1, 0);
      std::string req(buf, n > 0 ? static_cast<size_t>(n) : 0);
      // Skips "GET " and stops at the next space: for "GET /x HTTP/1.1" that space is at 6, so two
      // characters from position 4 give "/x". The query stays part of the path.
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      std::string body = "body of " + path;
      // A path containing "missing" gets a 404 but still carries a body, so a client has to look
      // at the status and not at whether bytes arrived.
      std::string status = path.find("missing") != std::string::npos ? "404 Not Found" : "200 OK";
      std::string resp = "HTTP/1.1 " + status +
                         "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
      // MSG_NOSIGNAL turns a connection already closed by the client into an error result;
      // otherwise SIGPIPE would end the whole test process.
      send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  // Written by the destroying thread and read by the server thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Kept outside the fixture so that the notices and the log sink can reach them without capturing
// anything. SetUp empties both, since they live on between tests.
std::vector<std::string> g_heard;
std::vector<std::string> g_log;

class DesktopServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal. The slash added after it lets tests build paths by plain
    // joining.
    char tmpl[] = "/tmp/rpgcore_desktop_XXXXXX";
    work_ = std::string(mkdtemp(tmpl)) + "/";
    g_heard.clear();
    g_log.clear();
    engine::setLogSink([](engine::LogLevel, const std::string& l) { g_log.push_back(l); });
    rpgcore::HostNotices n;
    n.downloadOne = [](const std::string& f) { g_heard.push_back("one " + f); };
    n.downloadFailedOne = [](const std::string& f) { g_heard.push_back("failed " + f); };
    n.downloadProgress = [](float f) {
      // The fraction is cut, not rounded: one of six is 0.1666 and is recorded as 16.
      g_heard.push_back("progress " + std::to_string(int(f * 100)));
    };
    n.downloadAllFinished = [] { g_heard.push_back("all"); };
    n.unzipFinished = [](bool ok, const std::string& m) {
      g_heard.push_back(std::string("unzip ") + (ok ? "1 " : "0 ") + m);
    };
    n.alertClicked = [](int b) { g_heard.push_back("alert " + std::to_string(b)); };
    n.account = [](int ok, const std::string& t) {
      g_heard.push_back("account " + std::to_string(ok) + " " + t);
    };
    n.photo = [](int ok, const std::string& p) {
      g_heard.push_back("photo " + std::to_string(ok) + " " + p);
    };
    n.browserClosed = [] { g_heard.push_back("browser"); };
    n.restart = [] { g_heard.push_back("restart"); };
    n.openUrl = [](const std::string& u, const std::string& s) {
      g_heard.push_back("url " + u + " " + s);
      return 1;
    };
    rpgcore::HostNoticeSeam::set(n);
    rpgcore::hostentry::startFrameLoop(engine::Director::getInstance());
  }
  // Undoes SetUp and install. The services go first, while the notices, the frame loop and the
  // director they were set up with still exist; the log sink stays until after them. The cipher
  // hooks are reset here for the one test that sets them.
  void TearDown() override {
    host::DesktopServices::uninstall();
    rpgcore::HostNoticeSeam::reset();
    rpgcore::CipherSeam::reset();
    rpgcore::detachFrameLoop();
    engine::Director::destroyInstance();
    engine::setLogSink(nullptr);
    fs::remove_all(work_);
  }
  void install(const std::string& settings = "") {
    // With no settings the file is not written at all, so such tests run on the defaults.
    if (!settings.empty()) writeFile(work_ + "Config/host.ini", settings);
    host::DesktopServices::install(work_);
  }
  void frame() { engine::Director::getInstance()->getScheduler()->update(0.f); }
  // The order matters: workers must have finished before the frame runs, because that frame passes
  // their results on to the notices.
  void settle() {
    host::DesktopServices::waitForWorkers();
    frame();
  }
  std::string log() const {
    std::string all;
    for (const auto& l : g_log) all += l + "\n";
    return all;
  }
  std::string work_;
};

TEST_F(DesktopServicesTest, DeviceDataComesFromSettingsWithDefaults) {
  install(
      "# a phone of the team\nmodel = Pixel Test\nlanguage = zh-Hant\ntablet = true\n"
      "networkType = 3\nvolume = 0.5\nproject.0 = My Game\n");
  EXPECT_EQ(host().getDeviceModel(), "Pixel Test");
  EXPECT_EQ(host().getCurrentLanguage(), "zh-Hant");
  EXPECT_TRUE(host().isTablet());
  EXPECT_EQ(host().getNetworkType(), 3);
  EXPECT_EQ(host().getDeviceVolume(), 0.5f);
  EXPECT_EQ(host().getProjectString(0), "My Game");
  // Defaults for what the file leaves out.
  EXPECT_EQ(host().getVersion(), "1.0.0");
  EXPECT_EQ(host().getWifiIPAddress(), "127.0.0.1");
  EXPECT_TRUE(host().isEnableInternet());
  EXPECT_FALSE(host().getSysVersion().empty());
  EXPECT_GT(host().GetElapsedTime(), 0);
  // The bound is about 47 years in seconds, so a count since startup would fail it.
  EXPECT_GT(host().GetTimeIntervalSince1970(), 1.5e9);
  EXPECT_GT(host().getAvailMemory(), 0);
  int y, mo, d, h, mi, s;
  // sscanf returns how many fields it converted, so 6 means the date and time were both complete.
  EXPECT_EQ(
      sscanf(host().getCurrentDateTime().c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s),
      6);
}

TEST_F(DesktopServicesTest, SettingsParsing) {
  // Only two entries survive. The line starting with # is a comment, one line has no equals sign
  // and one has an empty key. Splitting happens at the first equals sign, which leaves "x=y" as
  // the value of c, and the carriage return is trimmed.
  auto s = host::DesktopSettings::parse(" a = 1 \n#b = 2\nno equals\n = empty key\nc=x=y\r\n");
  EXPECT_EQ(s.get("a"), "1");
  EXPECT_EQ(s.get("b", "none"), "none");
  EXPECT_EQ(s.get("c"), "x=y");
  EXPECT_EQ(s.values.size(), 2u);
}

TEST_F(DesktopServicesTest, PathsStayInsideTheWorkDirectory) {
  install();
  EXPECT_TRUE(host().createDir(work_ + "a/b"));
  EXPECT_TRUE(host().isDirExist(work_ + "a/b"));
  EXPECT_FALSE(host().createDir("/tmp/rpgcore_outside_dir"));
  EXPECT_FALSE(fs::exists("/tmp/rpgcore_outside_dir"));
  // This folder exists and its path begins with the work directory, but it resolves to the parent.
  // The answer must come from the resolved path and not from comparing prefixes.
  EXPECT_FALSE(host().isDirExist(work_ + "../"));
  writeFile(work_ + "f.txt", "x");
  EXPECT_TRUE(host().setFileModTime(work_ + "f.txt", "1000000000"));
  EXPECT_EQ(fs::last_write_time(work_ + "f.txt").time_since_epoch().count() != 0, true);
  EXPECT_FALSE(host().setFileModTime("/etc/hostname", "1000000000"));
  EXPECT_NE(log().find("outside the work directory"), std::string::npos);
}

TEST_F(DesktopServicesTest, DownloadsFromLocalFilesAndLoopbackHttp) {
  LoopbackServer server;
  install();
  writeFile(work_ + "serve/pack1.pkg", "local bytes");
  // Six sources are queued: two that work, then a 404, a host other than the loopback, a URL whose
  // last part would name the parent folder, and a plain path outside the work directory. A failure
  // must not stop those after it.
  host().downLoadByQueue(
      {"file://" + work_ + "serve/pack1.pkg", server.url("/res/pack2.pkg?token=SECRET"),
       server.url("/missing.pkg"), "http://example.com/x.pkg", server.url("/.."), "/etc/passwd"},
      work_ + "down", false);
  settle();
  EXPECT_EQ(readFile(work_ + "down/pack1.pkg"), "local bytes");
  // The query is cut from the local file name but still sent to the server, as the echoed body
  // shows.
  EXPECT_EQ(readFile(work_ + "down/pack2.pkg"), "body of /res/pack2.pkg?token=SECRET");
  // Each of the six sources gives a result followed by a progress notice, failed ones included,
  // and one "all" closes the list: 6 * 2 + 1 = 13. Results therefore sit at even positions.
  ASSERT_EQ(g_heard.size(), 13u);
  EXPECT_EQ(g_heard[0], "one " + work_ + "down/pack1.pkg");
  EXPECT_EQ(g_heard[1], "progress 16");
  EXPECT_EQ(g_heard[2], "one " + work_ + "down/pack2.pkg");
  EXPECT_EQ(g_heard[4], "failed " + server.url("/missing.pkg"));
  EXPECT_EQ(g_heard[6], "failed http://example.com/x.pkg") << "only the loopback is served";
  EXPECT_EQ(g_heard[8].rfind("failed ", 0), 0u) << "a name climbing out of the folder";
  EXPECT_EQ(g_heard[10], "failed /etc/passwd") << "a source outside the work directory";
  EXPECT_EQ(g_heard[12], "all");
  EXPECT_EQ(log().find("SECRET"), std::string::npos) << "a URL's query is never logged";
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(work_ + "down"))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos);
  // A download folder outside the work directory is refused whole.
  g_heard.clear();
  host().downLoadByQueue({"file://" + work_ + "serve/pack1.pkg"}, "/tmp", false);
  settle();
  // The finish is still reported, so a caller waiting for it is not left hanging, but no single
  // file is named.
  EXPECT_EQ(g_heard, std::vector<std::string>{"all"});
}

void makeZip(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  // Truncating lets one path be reused for a new archive, as the loop over bad.zip does.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // A fatal assertion in a helper leaves only the helper; the calling test carries on.
  ASSERT_NE(z, nullptr);
  for (const auto& [name, body] : entries) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // libzip reads the data only in zip_close and, with the last argument 1, frees it itself. So
    // it needs a malloc copy that outlives this loop step. The extra byte keeps an empty body from
    // asking for zero bytes.
    char* copy = static_cast<char*>(malloc(body.size() + 1));
    memcpy(copy, body.data(), body.size());
    zip_source_t* s = zip_source_buffer(z, copy, body.size(), 1);
    zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST_F(DesktopServicesTest, ZipEntriesStayInsideTheirFolder) {
  install();
  makeZip(work_ + "good.zip", {{"dir/", ""}, {"dir/a.txt", "A"}, {"b.txt", "B"}});
  EXPECT_TRUE(host().upZipFile(work_ + "good.zip", work_ + "out", false));
  EXPECT_EQ(readFile(work_ + "out/dir/a.txt"), "A");
  EXPECT_EQ(readFile(work_ + "out/b.txt"), "B");

  // Four ways out of the target folder: climbing at once, an absolute name, climbing after first
  // going down, and a link already on disk. The last name looks harmless as text, so only
  // resolving the link reveals where it leads.
  const char* hostile[] = {"../escaped.txt", "/tmp/rpgcore_abs_escape.txt", "a/../../escaped2.txt",
                           "link/through.txt"};
  fs::create_directories(work_ + "evil");
  char outside[] = "/tmp/rpgcore_outside_XXXXXX";
  std::string out = mkdtemp(outside);
  fs::create_directory_symlink(out, work_ + "evil/link");
  for (const char* name : hostile) {
    // A good entry comes first, so the call has to report failure even though part of the archive
    // could be unpacked.
    makeZip(work_ + "bad.zip", {{"ok.txt", "fine"}, {name, "evil"}});
    EXPECT_FALSE(host().upZipFile(work_ + "bad.zip", work_ + "evil", false)) << name;
  }
  EXPECT_FALSE(fs::exists(work_ + "escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/rpgcore_abs_escape.txt"));
  EXPECT_FALSE(fs::exists(work_ + "escaped2.txt"));
  EXPECT_TRUE(fs::is_empty(out)) << "nothing written through the link";
  fs::remove_all(out);
  EXPECT_FALSE(host().upZipFile(work_ + "good.zip", "/tmp/rpgcore_unzip_outside", false));
  EXPECT_FALSE(host().upZipFile(work_ + "not-there.zip", work_ + "out", false));

  // In the background: progress, then the finish on the frame loop.
  host().upZipFileAsync(work_ + "good.zip", work_ + "async", false);
  settle();
  EXPECT_EQ(g_heard, std::vector<std::string>{"unzip 1 ok"});
  EXPECT_EQ(readFile(work_ + "async/b.txt"), "B");
}

TEST_F(DesktopServicesTest, NotificationsAreRecordedToAFile) {
  install();
  host().addLocalNotification(60, 0, "detail", "Come back!", true, "default", 1234);
  host().removeLocalNotification(1234);
  host().removeAllLocalNotifications();
  // The file is a running record: removing a notification appends a line and leaves its "add" line
  // in place. The id, given last in the call, is written first.
  EXPECT_EQ(readFile(work_ + "notifications.txt"),
            "add 1234 at 60 repeat 0 flag 1 sound default text Come back! detail detail\n"
            "remove 1234\nremove all\n");
}

TEST_F(DesktopServicesTest, UserDataIsStoredSealedAndReadBack) {
  install();
  writeFile(work_ + "Config/userdata.ini", "first = QWERTYUI\nsecond = ASDFGHJK\n");
  rpgcore::CipherHooks keys;
  // Static so that the lambda can use it without a capture. It is assigned separately because a
  // static is initialised only once, while the work directory changes with each run.
  static std::string dir;
  dir = work_;
  keys.loadUserDataKeys = [](rpgcore::UserDataKeyConfig& k, std::string& why) {
    return rpgcore::FileUserDataKeys(dir, k, why);
  };
  rpgcore::CipherSeam::set(keys);
  rpgcore::WriteUserData("account", "player-one-password");
  EXPECT_EQ(rpgcore::ReadUserData("account"), "player-one-password");
  EXPECT_EQ(rpgcore::ReadUserData("nothing"), "");
  std::string store = readFile(work_ + "Config/userdata.store");
  EXPECT_FALSE(store.empty());
  EXPECT_EQ(store.find("player-one"), std::string::npos) << "never in the clear";
  // Neither the key material nor the stored value may reach the log.
  EXPECT_EQ(log().find("QWERTYUI"), std::string::npos);
  EXPECT_EQ(log().find("player-one"), std::string::npos);
}

TEST_F(DesktopServicesTest, AnswersComeFromSettingsOnTheNextFrame) {
  install("alert.button = 1\naccount = user-7\nphoto = pics/me.png\n");
  writeFile(work_ + "pics/me.png", "png");
  host().showAlertView("t", "m", {"no", "yes"}, false);
  host().getMyUniqueIdentifier("a", "b");
  host().getPhoto(0, "", 1, 1, "PNG");
  host().openUrlInApp("https://127.0.0.1/page?session=SECRET", 1, 1, false, false, 30, false,
                      false);
  host().openUrl("https://user:pw@example.com/x?key=SECRET#frag");
  host().restartGame();
  // No answer may arrive inside the request itself; callers get it on a later frame.
  EXPECT_TRUE(g_heard.empty());
  frame();
  // The notices come in the order of the requests. openUrl adds none of its own and shows up only
  // in the log, stripped of its user part, query and fragment. The photo path from the settings is
  // taken relative to the work directory.
  EXPECT_EQ(g_heard,
            (std::vector<std::string>{"alert 1", "account 1 user-7",
                                      "photo 1 " + work_ + "pics/me.png", "browser", "restart"}));
  EXPECT_NE(log().find("open URL https://example.com/x"), std::string::npos) << log();
  EXPECT_EQ(log().find("SECRET"), std::string::npos);
  EXPECT_EQ(log().find("pw@"), std::string::npos);
}

TEST_F(DesktopServicesTest, ScriptedEventsPauseResumeAndMore) {
  // Two events share frame 2 and run in file order, so the pause holds back the URL behind it.
  install("frame 2 = pause 3\nframe 2 = url game://open/x mail\nframe 5 = restart\n");
  std::vector<std::string> seen;
  host::DesktopServices::setPauseResume([&seen] { seen.push_back("pause"); },
                                        [&seen] { seen.push_back("resume"); });
  host::DesktopServices::tick(1, false);
  EXPECT_TRUE(seen.empty());
  host::DesktopServices::tick(2, false);
  EXPECT_EQ(seen, std::vector<std::string>{"pause"});
  EXPECT_TRUE(g_heard.empty()) << "what follows a pause waits for the resume";
  // Ticks with true stand for paused turns. The pause was given as 3, so two of them change
  // nothing and the third brings the resume, although the frame number stays at 2.
  host::DesktopServices::tick(2, true);
  host::DesktopServices::tick(2, true);
  EXPECT_EQ(seen.size(), 1u);
  host::DesktopServices::tick(2, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"pause", "resume"}));
  host::DesktopServices::tick(2, false);
  EXPECT_EQ(g_heard, std::vector<std::string>{"url game://open/x mail"});
  // Frame 5 was never ticked by itself; an event whose frame has been passed still runs.
  host::DesktopServices::tick(6, false);
  EXPECT_EQ(g_heard.back(), "restart");
}

TEST_F(DesktopServicesTest, SpeechClassRecordsASignalAndEndsPlayback) {
  install();
  EXPECT_EQ(host().static_requestRecordPermission(), 1);
  EXPECT_EQ(host().static_startRecord(work_ + "msg.amr"), 0);
  host::voicehost::turn(1.0);  // a second of the game's time
  EXPECT_EQ(host().static_endRecord(1), 0);
  // A header alone would be far smaller than 100 bytes, so this shows that sound data was written
  // for the second that passed.
  EXPECT_GT(fs::file_size(work_ + "msg.amr"), 100u);
  EXPECT_NE(host().static_startRecord("/tmp/rpgcore_not_in_work.amr"), 0)
      << "recorded only inside the work directory";
  host().static_setPlayVolume(0.3f);
  EXPECT_EQ(host().static_getPlayVolume(), 0.3f);
}

TEST_F(DesktopServicesTest, ClipboardWithoutAWindowStaysInTheProcess) {
  install();
  // The last four bytes are one UTF-8 character outside the basic plane, which must come back
  // whole.
  host().setClipboardString("copied \xF0\x9F\x98\x80");
  EXPECT_EQ(host().getClipboardString(), "copied \xF0\x9F\x98\x80");
}

}  // namespace
