// The host bridge's script side: callback slots, their clearing rules, and
// notices reaching scripts on the frame-loop thread only, never after the
// script world was torn down.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "src/platform/FrameThread.h"
#include "src/platform/HostEntry.h"
#include "src/platform/bind/HostScript.h"
#include "src/script/events/AppEvents.h"
#include "tests/support/Interpreter.h"

namespace {

using namespace rpgcore;

// Every handler appends a tuple to heard, so one list records which callback ran, with what
// arguments and in what order. Running the script again for each test rebinds heard to a fresh
// list.
const char kScript[] = R"(
heard = []
def photo(ok, path, extra): heard.append(('photo', ok, path, extra))
def plain(*a): heard.append(('plain',) + a)
class Owner:
    def done(self, ok, msg): heard.append(('done', ok, msg))
    def progress(self, f): heard.append(('progress', round(f, 2)))
    def terminate(self, flag): heard.append(('terminate', flag))
owner = Owner()
def again(ok, path, extra):
    heard.append(('again', path))
    host_set_photo(photo)   # a new request from inside the callback
)";

// A test fills slots with set(), plays the host by calling hostentry functions, lets frame()
// deliver what was queued, and compares heard() with the expected calls.
class HostSlots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::startInterpreter(); }
  void SetUp() override {
    installHostScriptHooks();
    // Both the module and its dictionary are borrowed references, so neither is released here.
    PyObject* main = PyImport_AddModule("__main__");
    globals_ = PyModule_GetDict(main);
    // Static because the function object keeps a pointer to this definition and may outlive
    // SetUp().
    static PyMethodDef setPhoto = {"host_set_photo",
                                   [](PyObject*, PyObject* arg) -> PyObject* {
                                     setHostSlot(HostSlot::Photo, arg);
                                     Py_RETURN_NONE;
                                   },
                                   METH_O, nullptr};
    PyObject* fn = PyCFunction_New(&setPhoto, nullptr);
    // The dictionary takes its own reference, so the local one is dropped right after.
    PyDict_SetItemString(globals_, "host_set_photo", fn);
    Py_DECREF(fn);
    ASSERT_EQ(PyRun_SimpleString(kScript), 0);
  }
  void TearDown() override {
    clearHostSlots();
    events::AppEvents::instance().reset();
    engine::Director::destroyInstance();
  }
  // Returns a new reference that the caller must release. A failing expression marks the test
  // failed, prints the Python error and gives null, which is why callers use Py_XDECREF.
  PyObject* get(const char* expr) {
    PyObject* r = PyRun_String(expr, Py_eval_input, globals_, globals_);
    EXPECT_NE(r, nullptr) << expr;
    if (!r) PyErr_Print();
    return r;
  }
  void set(HostSlot slot, const char* expr) {
    PyObject* o = get(expr);
    setHostSlot(slot, o);
    // Gives up the local reference, so afterwards only the slot and the script's own names can
    // keep the object alive. The teardown test depends on this.
    Py_XDECREF(o);
  }
  std::string heard() {
    PyObject* r = get("repr(heard)");
    // The UTF-8 buffer belongs to r, so it is copied into s before r is released.
    std::string s = r ? PyUnicode_AsUTF8(r) : "";
    Py_XDECREF(r);
    // Emptying the list makes each call report only what arrived since the previous one.
    PyRun_SimpleString("heard.clear()");
    return s;
  }
  void frame() { engine::Director::getInstance()->getScheduler()->update(0.f); }
  PyObject* globals_ = nullptr;
};

TEST_F(HostSlots, PhotoCallsAPlainFunctionOnceOnTheFrameThread) {
  set(HostSlot::Photo, "photo");
  // The join guarantees the notice has been posted before the checks. The list must still be empty
  // then, since only frame() may run the script.
  std::thread([] { hostentry::getPhotoCallback(1, "/tmp/\xF0\x9F\x98\x80.png"); }).join();
  EXPECT_EQ(heard(), "[]");
  frame();
  EXPECT_EQ(heard(), "[('photo', 1, '/tmp/\xF0\x9F\x98\x80.png', None)]");
  EXPECT_EQ(hostSlot(HostSlot::Photo), nullptr) << "emptied by the call";
  // The slot is empty by now, so this second notice has no one to call.
  hostentry::getPhotoCallback(1, "/again.png");
  frame();
  EXPECT_EQ(heard(), "[]");
}

TEST_F(HostSlots, PlainFunctionSlotsIgnoreBoundMethods) {
  set(HostSlot::AlertView, "owner.progress");
  // No frame() follows in this test: alert and account notices reach the script within the call
  // itself.
  hostentry::alertViewOnClick(1);
  EXPECT_EQ(heard(), "[]");
  set(HostSlot::AlertView, "plain");
  hostentry::alertViewOnClick(2);
  set(HostSlot::Account, "plain");
  hostentry::reqSDKAccountCallback(1, "id-\xE4\xB8\xAD");
  EXPECT_EQ(heard(), "[('plain', 2), ('plain', 1, 'id-\xE4\xB8\xAD')]");
}

TEST_F(HostSlots, ANewRequestMadeByTheCallbackStays) {
  set(HostSlot::Photo, "again");
  hostentry::getPhotoCallback(1, "/first.png");
  frame();
  // The first callback put photo in the slot it was called from. Emptying the slot after the
  // callback returned would lose that, and this notice would go unheard.
  hostentry::getPhotoCallback(0, "/second.png");
  frame();
  EXPECT_EQ(heard(), "[('again', '/first.png'), ('photo', 0, '/second.png', None)]");
}

TEST_F(HostSlots, UnzipCallsBoundMethodsByNameAndEmptiesBothWhenFinished) {
  set(HostSlot::UnzipFinished, "owner.done");
  set(HostSlot::UnzipProgress, "owner.progress");
  // Progress leaves its slot filled, so both values arrive. The finish notice then empties the
  // progress slot along with its own.
  hostentry::unzipProgressCallback(0.25f);
  hostentry::unzipProgressCallback(0.5f);
  hostentry::unzipFinishCallback(true, "ok");
  frame();
  EXPECT_EQ(heard(), "[('progress', 0.25), ('progress', 0.5), ('done', 1, 'ok')]");
  EXPECT_EQ(hostSlot(HostSlot::UnzipFinished), nullptr);
  EXPECT_EQ(hostSlot(HostSlot::UnzipProgress), nullptr);
}

TEST_F(HostSlots, DownloadSlotsStayUntilAllFinished) {
  set(HostSlot::DownloadOne, "plain");
  set(HostSlot::DownloadFailedOne, "plain");
  set(HostSlot::DownloadProgress, "owner.progress");
  set(HostSlot::DownloadAllFinished, "plain");
  hostentry::downloadSuccessOne("a.pkg");
  hostentry::downloadOnProgress(0.5f);
  hostentry::downloadFailedOne("b.pkg");
  hostentry::downloadSuccessOne("c.pkg");
  hostentry::allDownloadQueueFinished();
  frame();
  // One frame delivers all five notices in the order they were posted, and DownloadOne is still
  // set for c.pkg after a.pkg.
  EXPECT_EQ(heard(),
            "[('plain', 'a.pkg'), ('progress', 0.5), ('plain', 'b.pkg'), ('plain', 'c.pkg'), "
            "('plain',)]");
  for (HostSlot s : {HostSlot::DownloadOne, HostSlot::DownloadFailedOne, HostSlot::DownloadProgress,
                     HostSlot::DownloadAllFinished})
    EXPECT_EQ(hostSlot(s), nullptr);
}

TEST_F(HostSlots, ATeardownReleasesEverySlotAndDropsLateNotices) {
  PyRun_SimpleString(
      "import _weakref\nclass K:\n  def m(self, ok, msg): heard.append('late')\n"
      "k = K()\nkm = k.m\nalive = _weakref.ref(k)\n");
  set(HostSlot::UnzipFinished, "km");
  // With both names gone, the bound method held by the slot is all that keeps the K object alive,
  // so the weak reference shows when the slot lets go.
  PyRun_SimpleString("del k, km");
  // No frame runs before the reset, so this notice is still undelivered when the script world
  // goes.
  std::thread([] { hostentry::unzipFinishCallback(true, "late"); }).join();
  engine::Director* d = engine::Director::getInstance();
  d->reset();  // a restart's teardown
  PyObject* alive = get("alive() is None");
  EXPECT_EQ(alive, Py_True) << "the slot's reference went with the script world";
  Py_XDECREF(alive);
  installHostScriptHooks();  // the restarted world
  // A notice that had survived the reset would be delivered here. The next one is posted after the
  // restart and finds the slot empty.
  frame();
  hostentry::unzipFinishCallback(true, "after");
  frame();
  EXPECT_EQ(heard(), "[]");
}

TEST_F(HostSlots, ApplicationEventsHearTheHost) {
  events::AppEvents& e = events::AppEvents::instance();
  PyObject* m = get("owner.terminate");
  e.setTarget(events::AppEvents::Kind::WillTerminate, m);
  Py_XDECREF(m);
  hostentry::terminateGame(true);
  frame();
  EXPECT_EQ(heard(), "[('terminate', 1)]");
  // The token can be read back at once, without a frame.
  hostentry::remoteNotificationToken(true, "token-1");
  EXPECT_EQ(e.getPushToken(), "token-1");
}

}  // namespace
