// The host bridge's model: host calls and their defaults, the entries'
// threads, the frame-loop inbox across resets, paths kept in their folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/files/FileUtils.h"
#include "src/pack/cipher/CipherHost.h"
#include "src/platform/FrameThread.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"
#include "src/platform/SafePath.h"
#include "src/voice/SpeechHost.h"

namespace {

namespace fs = std::filesystem;
using namespace rpgcore;

// What the notices heard, in order.
std::vector<std::string> g_heard;
// Thread on which the last notice was heard. It lets a test prove that a notice posted elsewhere
// ran on the thread that called runFrame.
std::thread::id g_heardOn;

// Appends without a lock, which holds only because notices run on the test's own thread. A hook
// called straight from a host thread would race on both globals.
void hear(const std::string& what) {
  g_heard.push_back(what);
  g_heardOn = std::this_thread::get_id();
}

// Fixture that installs a hook for most notices, each writing one line of text to g_heard. Tests
// compare the whole vector, so a missing, extra or reordered notice fails as well as a wrong
// argument. The test's own thread plays the frame thread.
class HostBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    g_heard.clear();
    HostNotices n;
    n.account = [](int ok, const std::string& t) {
      hear("account " + std::to_string(ok) + " " + t);
    };
    n.photo = [](int ok, const std::string& p) { hear("photo " + std::to_string(ok) + " " + p); };
    n.alertClicked = [](int b) { hear("alert " + std::to_string(b)); };
    n.downloadOne = [](const std::string& f) { hear("one " + f); };
    n.downloadAllFinished = [] { hear("all"); };
    n.browserClosed = [] { hear("browser"); };
    n.openUrl = [](const std::string& u, const std::string& s) {
      hear("url " + u + " " + s);
      return 0;
    };
    n.willTerminate = [](bool f) { hear(std::string("terminate ") + (f ? "1" : "0")); };
    n.sdkSwitchUser = [](const std::string& t) { hear("switch " + t); };
    n.restart = [] { hear("restart"); };
    n.pause = [] { hear("pause"); };
    n.resume = [] { hear("resume"); };
    HostNoticeSeam::set(n);
  }
  void TearDown() override {
    // The loop is detached before its director is destroyed. The peekInstance check covers tests
    // that never start a director and the one that destroys it itself. The seams outlive a test,
    // so they are reset here to keep its hooks out of the next one.
    detachFrameLoop();
    if (engine::Director::peekInstance()) engine::Director::destroyInstance();
    HostNoticeSeam::reset();
    HostSeam::reset();
    voice::setSpeechHost({});
    CipherSeam::reset();
  }
  engine::Director* startFrameLoop() {
    engine::Director* d = engine::Director::getInstance();
    // Attaches the inbox to the director. The calling thread counts as the frame thread from here
    // on, as the tests of immediate and posted entries rely on.
    hostentry::startFrameLoop(d);
    return d;
  }
  // One scheduler pass with no time elapsed is enough to deliver what the inbox holds, and it is
  // delivered on the calling thread.
  void runFrame() { engine::Director::getInstance()->getScheduler()->update(0.f); }
};

TEST_F(HostBridge, DefaultsAnswerAsAMissingHostMethod) {
  const HostCalls& h = host();
  EXPECT_EQ(h.getDeviceModel(), "");
  EXPECT_FALSE(h.isTablet());
  EXPECT_EQ(h.GetElapsedTime(), 0);
  EXPECT_EQ(h.GetTimeIntervalSince1970(), 0.0);
  // Calls that report a result or a level answer -1 rather than 0, so a missing host is not taken
  // for success or for silence. initPlugin below is different and answers 0.
  EXPECT_EQ(h.static_startRecord("/x"), -1);
  EXPECT_EQ(h.static_getPlayVolume(), -1.0f);
  EXPECT_EQ(h.static_upload("/x", "http://127.0.0.1/", 5), -1);
  EXPECT_EQ(h.callCommonFunc("anything", "text"), "");
  EXPECT_EQ(h.initPlugin("com/game/plugin/ShareQQ"), 0);
  h.showAlertView("t", "m", {"a", "b"}, false);  // nothing happens
}

TEST_F(HostBridge, RowsNameEachMethodOncePerClass) {
  std::set<std::string> seen;
  for (const HostMethodRow& r : hostMethodRows()) {
    // The key joins class and method, so two classes may share a method name but one class may not
    // list a name twice.
    EXPECT_TRUE(seen.insert(std::string(hostClassName(r.cls)) + "." + r.name).second) << r.name;
    EXPECT_EQ(r.signature[0], '(') << r.name;
  }
  EXPECT_EQ(seen.size(), hostMethodRows().size());
}

TEST_F(HostBridge, RestartWithoutAHostIsAnsweredOnTheNextFrame) {
  startFrameLoop();
  host().restartGame();
  // The default restartGame only queues the restart notice, so the caller is not re-entered while
  // still inside its own call.
  EXPECT_TRUE(g_heard.empty()) << "never inside the call that asked";
  runFrame();
  EXPECT_EQ(g_heard, std::vector<std::string>{"restart"});
}

TEST_F(HostBridge, EntriesRunAtOnceOnTheFrameThreadAndArePostedFromOthers) {
  startFrameLoop();
  // Called on the frame thread, this entry reaches its hook before it returns, with no runFrame
  // needed.
  hostentry::alertViewOnClick(2);
  EXPECT_EQ(g_heard, std::vector<std::string>{"alert 2"});

  g_heard.clear();
  std::thread other([] {
    hostentry::alertViewOnClick(3);
    hostentry::downloadSuccessOne("a.pkg");
  });
  // Joining first makes the next check meaningful: both posts are complete, yet nothing has been
  // heard until a frame runs. The frame then delivers them in posting order.
  other.join();
  EXPECT_TRUE(g_heard.empty()) << "a host thread never reaches the notices itself";
  runFrame();
  EXPECT_EQ(g_heard, (std::vector<std::string>{"alert 3", "one a.pkg"}));
  EXPECT_EQ(g_heardOn, std::this_thread::get_id());
}

TEST_F(HostBridge, MainThreadEntriesAlwaysWaitForAFrame) {
  startFrameLoop();
  // Unlike alertViewOnClick, these three entries are queued even when the caller is already the
  // frame thread.
  hostentry::getPhotoCallback(1, "/p.png");
  hostentry::allDownloadQueueFinished();
  hostentry::sdkSwitchUser("u");
  EXPECT_TRUE(g_heard.empty());
  runFrame();
  EXPECT_EQ(g_heard, (std::vector<std::string>{"photo 1 /p.png", "all", "switch u"}));
}

TEST_F(HostBridge, NullTextsAreHarmless) {
  startFrameLoop();
  // A null account text turns the result into a failure: 1 goes in, and the hook hears 0 with the
  // text JNIError. The download and photo entries pass on an empty string instead.
  hostentry::reqSDKAccountCallback(1, nullptr);
  hostentry::downloadSuccessOne(nullptr);
  hostentry::logToEngine(nullptr);
  hostentry::setResourcePaths(nullptr, nullptr);
  hostentry::recordSaved(nullptr);
  EXPECT_EQ(hostentry::getUtf8StringLength(nullptr), 0);
  EXPECT_EQ(hostentry::strDesEncrypt(nullptr, "ABCDEFGH"), "");
  hostentry::getPhotoCallback(0, nullptr);
  runFrame();
  EXPECT_EQ(g_heard, (std::vector<std::string>{"account 0 JNIError", "one ", "photo 0 "}));
}

TEST_F(HostBridge, NoticesBeforeTheGameOrAfterItsTeardownAreDropped) {
  // Before any frame loop: dropped, except an opening URL.
  hostentry::alertViewOnClick(1);
  hostentry::getPhotoCallback(1, "/early.png");
  // The opening URL is held until a loop exists and is delivered on its first frame. The 1
  // returned here is the entry's own answer, since the hook, which returns 0, has not run yet.
  EXPECT_EQ(hostentry::appOpenUrlBySourceApp("game://open/here", "mail"), 1);
  engine::Director* d = startFrameLoop();
  runFrame();
  EXPECT_EQ(g_heard, std::vector<std::string>{"url game://open/here mail"});

  // Posted, then the director resets (a restart): never delivered.
  g_heard.clear();
  // Sent from another thread because on the frame thread this alert would run at once. The photo
  // notice is queued from either, so both are waiting in the inbox when reset discards them.
  std::thread([] { hostentry::alertViewOnClick(7); }).join();
  hostentry::getPhotoCallback(1, "/late.png");
  d->reset();
  EXPECT_FALSE(isFrameLoopAttached());
  std::thread([] { hostentry::alertViewOnClick(8); }).join();  // during the teardown
  runFrame();
  EXPECT_TRUE(g_heard.empty());

  // The restarted world attaches again and hears what comes now.
  hostentry::startFrameLoop(d);
  // Only alert 9 may be heard: 7 was queued before the reset and 8 arrived while detached, and
  // neither may surface in the new world.
  std::thread([] { hostentry::alertViewOnClick(9); }).join();
  runFrame();
  EXPECT_EQ(g_heard, std::vector<std::string>{"alert 9"});

  // Quit: the director goes; a host thread's notice finds nothing.
  g_heard.clear();
  // Destroying the director must also detach the frame loop, or a later post would be aimed at a
  // scheduler that is gone.
  engine::Director::destroyInstance();
  std::thread([] { hostentry::alertViewOnClick(10); }).join();
  EXPECT_FALSE(isFrameLoopAttached());
  EXPECT_TRUE(g_heard.empty());
}

TEST_F(HostBridge, UnexpectedCallOrdersAreHarmless) {
  // Before the game: a restart, frames' worth of notices, a pause from a
  // host thread.
  hostentry::restartGame();
  hostentry::allDownloadQueueFinished();
  hostentry::unzipProgressCallback(0.5f);
  hostentry::keyEvent(4, true, false, false);  // no view yet
  hostentry::mouseScroll(1, 1);
  EXPECT_FALSE(hostentry::backgroundFetch());
  startFrameLoop();
  runFrame();
  EXPECT_TRUE(g_heard.empty());
  // Pause and resume from a host thread while the game runs: refused, never
  // run inside a frame.
  std::thread([] {
    hostentry::pause();
    hostentry::resume();
  }).join();
  runFrame();
  EXPECT_TRUE(g_heard.empty());
  // The same notice twice, an answer after its end: each goes to its hook.
  hostentry::allDownloadQueueFinished();
  hostentry::allDownloadQueueFinished();
  // Called last but heard first: on the frame thread this entry runs at once, while the two queued
  // "all" notices wait for runFrame.
  hostentry::downloadSuccessOne("late.pkg");
  runFrame();
  EXPECT_EQ(g_heard, (std::vector<std::string>{"one late.pkg", "all", "all"}));
}

TEST_F(HostBridge, ManyHostThreadsPostWhileTheFrameLoopRuns) {
  startFrameLoop();
  // Holds the threads back until the counting hook is installed, so no progress notice can run
  // against the old set of hooks.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&go, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 200; ++i) hostentry::downloadOnProgress(float(t));
    });
  HostNotices n = HostNoticeSeam::get();
  static std::atomic<int>* counter = nullptr;
  std::atomic<int> count{0};
  // The hook captures nothing and reaches the count through this static pointer. It is valid only
  // while this test runs; TearDown then resets the hooks.
  counter = &count;
  n.downloadProgress = [](float) { ++*counter; };
  HostNoticeSeam::set(n);
  go = true;
  for (auto& th : threads) th.join();
  // All posts are done by now, so this single frame has to drain the whole inbox: 4 threads times
  // 200 posts is 800, with none lost or merged.
  runFrame();
  EXPECT_EQ(count.load(), 800);
}

TEST_F(HostBridge, BrowserClosedRestoresTheFrameRate) {
  engine::Director* d = startFrameLoop();
  d->setAnimationInterval(1.f / 10);
  // The argument is a frame rate, not an interval: 30 sets the interval to 1/30 in place of the
  // 1/10 set above. The browser notice is sent whatever the rate, so it is heard twice.
  hostentry::webBrowserCloseClick(30);
  runFrame();
  EXPECT_FLOAT_EQ(d->getAnimationInterval(), 1.f / 30);
  hostentry::webBrowserCloseClick(0);  // no rate: the interval stays
  runFrame();
  EXPECT_FLOAT_EQ(d->getAnimationInterval(), 1.f / 30);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"browser", "browser"}));
}

TEST_F(HostBridge, TerminateTellsTheScriptsAndStopsOnlyWhenFalse) {
  engine::Director* d = startFrameLoop();
  // With true the scripts are told but the director keeps running; only false also requests the
  // quit. Both wait for a frame.
  hostentry::terminateGame(true);
  runFrame();
  EXPECT_FALSE(d->isQuitRequested());
  hostentry::terminateGame(false);
  runFrame();
  EXPECT_TRUE(d->isQuitRequested());
  EXPECT_EQ(g_heard, (std::vector<std::string>{"terminate 1", "terminate 0"}));
}

TEST_F(HostBridge, PauseAndResumeBeforeTheFrameLoopRunOnTheCaller) {
  // With no loop attached there is no frame to wait for, so both hooks run inside the call. Once
  // the game runs, the same calls from a host thread are refused.
  hostentry::pause();
  hostentry::resume();
  EXPECT_EQ(g_heard, (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(HostBridge, ResourcePathsSetTheWorkAndScriptDirectories) {
  // The first path gives the work directory, stored with a trailing slash, and the script folder
  // under it. The second is kept unchanged as the home directory.
  hostentry::setResourcePaths("/data/game/files", "/data/game");
  EXPECT_EQ(engine::FileUtils::getInstance()->getScriptPath(), "/data/game/files/Script");
  EXPECT_EQ(engine::FileUtils::getInstance()->getAppWorkPath(), "/data/game/files/");
  EXPECT_EQ(deviceState().homeDirectory, "/data/game");
  hostentry::setBatteryStatusAndLevel(2, 0.75f);
  EXPECT_EQ(deviceState().batteryState, 2);
  EXPECT_FLOAT_EQ(deviceState().batteryLevel, 0.75f);
}

TEST_F(HostBridge, TextServicesKeepCharactersOutsideTheBasicPlane) {
  // The middle character takes four bytes in UTF-8 but counts once, so the answer is 3, not the 6
  // bytes of the text.
  EXPECT_EQ(hostentry::getUtf8StringLength("a\xF0\x9F\x98\x80z"), 3);
  EXPECT_FALSE(hostentry::strDesEncrypt("hello", "ABCDEFGH").empty());
  EXPECT_EQ(hostentry::strDesEncrypt("hello", "short"), "") << "a key of 8 bytes only";
}

TEST_F(HostBridge, TextSizeIsTheAnswerGivenDuringTheCall) {
  HostCalls h;
  h.measureText = [](const std::string& text, const std::string&, int size) {
    // The host answers by calling back into the entry before measureText returns. For "abc" at
    // size 10 that is 3 * 10 = 30 wide and 10 high.
    hostentry::returnTextSizeBitmapDC(int(text.size()) * size, size);
  };
  HostSeam::set(h);
  auto size = getSizeWithText("abc", "sans", 10);
  EXPECT_EQ(size.first, 30);
  EXPECT_EQ(size.second, 10);
  hostentry::returnTextSizeBitmapDC(99, 99);  // nobody asked: ignored
  // A host that never answers gives 0 by 0. Neither the earlier 30 by 10 nor the unasked 99 by 99
  // may be left over as the result.
  h.measureText = [](const std::string&, const std::string&, int) {};
  HostSeam::set(h);
  size = getSizeWithText("abc", "sans", 10);
  EXPECT_EQ(size.first, 0);
  EXPECT_EQ(size.second, 0);
}

// The cipher helpers and the voice engine reach the host through it.
std::vector<std::string> g_hostCalls;
TEST_F(HostBridge, InstallingAHostConnectsTheOtherAreasSeams) {
  HostCalls h = HostCalls::defaults();
  h.static_startRecord = [](const std::string& p) {
    g_hostCalls.push_back("record " + p);
    return 0;
  };
  h.strURLEncode = [](const std::string& t) {
    g_hostCalls.push_back("encode " + t);
    return std::string("E");
  };
  // One call also fills the voice and cipher seams from the same host. Starting from the defaults
  // means calls not overridden, such as getPlayVolume, still answer -1 through those seams.
  installHost(h);
  EXPECT_EQ(voice::speechHost().startRecord("/v.amr"), 0);
  EXPECT_EQ(CipherSeam::get().strURLEncode("a b"), "E");
  EXPECT_EQ(voice::speechHost().getPlayVolume(), -1.0f);
  EXPECT_EQ(g_hostCalls, (std::vector<std::string>{"record /v.amr", "encode a b"}));
}

class TempDir {
 public:
  TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place. The result is copied
    // into path_ before the array goes out of scope.
    char tmpl[] = "/tmp/rpgcore_platform_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // remove_all deletes a symbolic link without following it, so removing a folder that holds a
  // link to another TempDir leaves that one's content alone.
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Names are judged both by their text and by where links lead. "sub/../c.txt" is refused although
// it would end up inside, "in/d.txt" passes because its link stays in the folder, and
// "new/dir/e.txt" passes although its folders do not exist yet.
TEST(SafePath, NamesStayInsideTheirFolder) {
  TempDir outside;
  TempDir dir;
  fs::create_directories(dir.path() + "/sub");
  fs::create_directory_symlink(outside.path(), dir.path() + "/out");
  fs::create_directory_symlink(dir.path() + "/sub", dir.path() + "/in");
  struct Case {
    const char* name;
    bool inside;
  } cases[] = {
      {"a.txt", true},    {"sub/b.txt", true},     {"sub/../c.txt", false},
      {"in/d.txt", true}, {"new/dir/e.txt", true}, {"", false},
      {"../x", false},    {"sub/../../x", false},  {"/etc/passwd", false},
      {"..", false},      {"out/f.txt", false},    {"out", false},
      {"\\evil", false},  {"C:/windows", false},   {"out/../../x", false},
  };
  for (const Case& c : cases) {
    std::string out, why;
    EXPECT_EQ(joinInside(dir.path(), c.name, out, why), c.inside) << c.name << ": " << why;
    if (!c.inside) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
  // The folder counts as inside itself, and a trailing slash on it makes no difference.
  EXPECT_TRUE(isPathInside(dir.path(), dir.path()));
  EXPECT_TRUE(isPathInside(dir.path() + "/", dir.path() + "/sub/x"));
  EXPECT_FALSE(isPathInside(dir.path(), dir.path() + "2/x")) << "a sibling with a longer name";
  EXPECT_FALSE(isPathInside(dir.path(), dir.path() + "/out/x"));
}

TEST_F(HostBridge, VoiceFilesAreWrittenOnlyInsideTheWorkDirectory) {
  TempDir work, elsewhere;
  // Sets the work directory that the voice entries check their paths against, so it must come
  // before them.
  hostentry::setResourcePaths((work.path() + "/").c_str(), work.path().c_str());
  std::vector<uint8_t> pcm(8000, 0);
  EXPECT_EQ(hostentry::encodeAndSave(pcm.data(), pcm.size(), (elsewhere.path() + "/v").c_str()),
            -22);
  EXPECT_FALSE(fs::exists(elsewhere.path() + "/v"));
  // This file is the input of both decode calls below, so the first of them is refused for its
  // target outside the work directory, not for a missing source.
  EXPECT_EQ(hostentry::encodeAndSave(pcm.data(), pcm.size(), (work.path() + "/v").c_str()), 0);
  EXPECT_EQ(
      hostentry::decodeAndSave((work.path() + "/v").c_str(), (elsewhere.path() + "/v.wav").c_str()),
      -15);
  EXPECT_EQ(
      hostentry::decodeAndSave((work.path() + "/v").c_str(), (work.path() + "/v.wav").c_str()), 0);
  EXPECT_TRUE(fs::exists(work.path() + "/v.wav"));
}

}  // namespace
