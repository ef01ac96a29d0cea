// The application delegate's engine side: design resolution, engine log
// routing and the interpreter-lock hand-over around pause and resume.
#include <atomic>
#include <thread>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "src/app/AppDelegate.h"
#include "tests/support/SurfacelessView.h"
#include "tests/unit/script/ScriptTestUtil.h"

using namespace scripttest;

namespace {

using NoGLView = testsupport::SurfacelessView;

// The frame's shape picks the side: landscape frames hold the design height at 640, the portrait
// one holds the width, and the square 800x800 goes with the portrait one.
TEST(AppDelegate, DesignResolutionFollowsTheFrame) {
  // The kept side is the design's; the other follows the frame's shape.
  struct Case {
    float w, h;
    engine::ResolutionPolicy policy;
    float keptSide;
  } cases[] = {
      {1920, 1080, engine::ResolutionPolicy::FIXED_HEIGHT, 640},
      {1136, 640, engine::ResolutionPolicy::FIXED_HEIGHT, 640},
      {1080, 1920, engine::ResolutionPolicy::FIXED_WIDTH, 640},
      {800, 800, engine::ResolutionPolicy::FIXED_WIDTH, 640},
  };
  for (const Case& c : cases) {
    auto* view = new NoGLView();
    view->setFrameSize(c.w, c.h);
    engine::Director::getInstance()->setOpenGLView(view);
    // Gives up the reference from new. The director's reference has to keep the view alive, since
    // the checks below still read it.
    view->release();
    SetDefaultDesignResolution();
    EXPECT_EQ(view->getResolutionPolicy(), c.policy) << c.w << "x" << c.h;
    const engine::Size& design = view->getDesignResolutionSize();
    EXPECT_EQ(c.policy == engine::ResolutionPolicy::FIXED_HEIGHT ? design.height : design.width,
              c.keptSide);
  }
  // Detaches the last view, so that tests running later in this process do not find it on the
  // shared director.
  engine::Director::getInstance()->setOpenGLView(nullptr);
}

TEST(AppDelegate, EngineLogRouting) {
  EnsureInterpreter();
  ScratchDir dir("routing");
  LogTo log(dir / "Engine.log");
  std::string errorFile = dir / "error.txt";
  Python::SetErrorFilePath(errorFile.c_str());
  {
    // Both messages are logged while the delegate exists, after the log and the error file have
    // been pointed into the scratch directory.
    AppDelegate app;
    engine::log("texture %s loaded", "a.png");
    engine::logError("texture %s missing", "b.png");
  }
  Python::SetErrorFilePath("");
  std::string logged = log.text();
  EXPECT_NE(logged.find("] texture a.png loaded\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("] texture b.png missing\n"), std::string::npos) << logged;
  std::string written = ReadText(errorFile);
  EXPECT_NE(written.find("]\nEngine:texture b.png missing\n"), std::string::npos) << written;
  // Plain log lines stay out of the error file; errors reach both, with an "Engine:" prefix in the
  // error file alone.
  EXPECT_EQ(written.find("a.png"), std::string::npos);
  engine::setLogSink(nullptr);
}

TEST(AppDelegate, PauseHandsTheInterpreterLockOver) {
  EnsureInterpreter();
  engine::Director* director = engine::Director::getInstance();
  director->scriptLockState = 1;
  // The hand-over starts from a thread that holds the lock; OnPause has nothing to give away
  // otherwise.
  ASSERT_TRUE(PyGILState_Check());
  for (int round = 0; round < 3; ++round) {
    OnPause();
    EXPECT_EQ(director->scriptLockState, 2);
    EXPECT_FALSE(PyGILState_Check());
    // While paused another thread can run scripts.
    std::atomic<long> result{0};
    // If OnPause had kept the lock, PyGILState_Ensure would wait here for a thread that is itself
    // waiting in join, and the test would hang.
    std::thread other([&] {
      PyGILState_STATE state = PyGILState_Ensure();
      PyObject* value =
          PyRun_String("sum(range(10))", Py_eval_input, PyEval_GetBuiltins(), PyEval_GetBuiltins());
      // The expected 45 is 0 + 1 + ... + 9; a raise shows up as -1.
      result = value ? PyLong_AsLong(value) : -1;
      Py_XDECREF(value);
      PyGILState_Release(state);
    });
    other.join();
    EXPECT_EQ(result, 45);
    OnResume();
    EXPECT_TRUE(PyGILState_Check());
    EXPECT_EQ(Eval("1 + 1"), "2");
  }
  OnResume();  // a second resume keeps the lock it has
  EXPECT_TRUE(PyGILState_Check());
}

}  // namespace
