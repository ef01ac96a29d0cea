// `rpgcore run`: the desktop host. Runs a game directory in a window or
// headless, for a number of frames or until the game ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "demo/native/DemoApp.h"
#include "engine/base/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/DesktopGLView.h"
#include "host/desktop/DesktopServices.h"
#include "host/desktop/FrameDriver.h"
#include "src/app/AppDelegate.h"
#include "src/platform/HostEntry.h"
#include "src/script/Log.h"

namespace {

const char kName[] = "run";

const char kUsage[] =
    "usage: rpgcore run [--window|--headless] [--frames N] [--fixed-dt SECONDS]\n"
    "                   [--screenshot FILE.png] [--size WxH] [--strict] [GAME_DIR]\n"
    "\n"
    "Runs the game in GAME_DIR: a directory holding Script.pkg runs its scripts\n"
    "(script errors go to GAME_DIR/Engine.log); any other directory, or none, the\n"
    "built-in native demo scene. Without --window or --headless it\n"
    "opens a window when a display is there (DISPLAY or WAYLAND_DISPLAY) and runs\n"
    "headless otherwise (GL ES 2.0 on EGL, no display needed).\n"
    "\n"
    "  --window            open a window (fails without a display)\n"
    "  --headless          draw off screen\n"
    "  --frames N          stop after N frames (default: until the game or the window\n"
    "                      ends); stopping there skips the quit path (PurgeEngineVariable)\n"
    "  --fixed-dt SECONDS  advance every frame by exactly SECONDS (deterministic runs)\n"
    "  --screenshot FILE   write the last frame as PNG\n"
    "  --size WxH          frame size in pixels (default 1136x640)\n"
    "  --strict            exit 1 when a script error or an engine error line was\n"
    "                      logged (main failing to import, say); the first is printed\n"
    "                      (without --strict, as a warning, and the run succeeds)\n"
    "\n"
    "Mouse: left button = touch. Esc/Backspace = back, F1 = menu. Losing the\n"
    "window's focus pauses the game. Ctrl-C ends it through its quit path.\n"
    "\n"
    "A script game's device services are answered on this machine, inside GAME_DIR:\n"
    "device data, alert answers and scripted host events come from\n"
    "GAME_DIR/Config/host.ini (key = value lines; \"frame N = pause 5\", \"restart\",\n"
    "\"key CODE\", \"scroll X Y\", \"url URL SOURCE\", \"memory\", \"terminate\",\n"
    "\"tap X Y\", \"touch began|moved|ended|cancelled X Y [ID]\"; X Y in window pixels\n"
    "from the top-left).\n";

// The handler only asks for a stop. The teardown happens in runCommand once driver.run has
// returned.
void onSignal(int) { host::FrameDriver::requestStop(); }

// --strict: the error lines the log saw (any thread may log).
struct ErrorLines {
  // Guards both members below; the hook and errorLinesResult take it before touching them.
  std::mutex lock;
  // Counts every reported line, including those that are not stored in first.
  size_t count = 0;
  std::vector<std::string> first;  // the first report's lines
};

ErrorLines& errorLines() {
  static ErrorLines lines;
  return lines;
}

// Installed as the log's error hook. It counts each line but stores only the first report, which
// errorLinesResult prints later.
void noteErrorLine(const std::string& text) {
  ErrorLines& e = errorLines();
  std::lock_guard<std::mutex> g(e.lock);
  // A traceback is one report: its "File" lines and the exception line after them.
  bool sameReport = e.count == e.first.size() && !e.first.empty() &&
                    e.first.back().rfind("File '", 0) == 0 && e.first.size() < 40;
  // A line is stored if it is the first, or if it directly follows a stored "File '" line and
  // fewer than 40 are held. Two "File '" lines and an exception line make three stored lines; the
  // fourth line follows the exception and is only counted.
  if (e.first.empty() || sameReport) {
    // Trailing line ends are cut because errorLinesResult puts its own break and indent before
    // each line.
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    e.first.push_back(line);
  }
  // Once a line is counted without being stored, count and first.size() differ for good, so no
  // later traceback can be added to the first report.
  ++e.count;
}

// The exit status --strict asks for, with its message. Without --strict the
// run still succeeds, but says on stderr that errors went to the log (where,
// when the log is GAME_DIR/Engine.log), so they are not missed.
int errorLinesResult(bool strict, const std::string& logFile) {
  ErrorLines& e = errorLines();
  std::lock_guard<std::mutex> g(e.lock);
  // Without error lines both modes succeed silently.
  if (e.count == 0) return 0;
  std::string message =
      std::to_string(e.count) + " error line" + (e.count == 1 ? "" : "s") + " logged";
  if (strict) {
    message += " (--strict); the first:";
  } else {
    // logFile is empty for the native demo, and the message then names no place.
    if (!logFile.empty()) message += " to " + logFile;
    // Three lines from a script game give "warning: 3 error lines logged to .../Engine.log
    // (--strict fails the run on them); the first:".
    message = "warning: " + message + " (--strict fails the run on them); the first:";
  }
  for (const std::string& l : e.first) message += "\n  " + l;
  if (strict) return cli::failure(kName, message);
  std::fprintf(stderr, "rpgcore run: %s\n", message.c_str());
  return 0;
}

// Accepts a whole decimal number and nothing after it. errno is cleared first because strtoll sets
// it on overflow but does not reset it; end != s refuses an empty string and *end refuses "12x".
// out is written even when the result is false.
bool parseInt64(const char* s, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(s, &end, 10);
  return errno == 0 && end != s && *end == '\0';
}

// Arguments and the game folder are checked before a view is created, so those early returns have
// nothing to release. After that come launch, run, teardown and the report, in that order.
int runCommand(int argc, char** argv) {
  // The last of --window and --headless wins. Auto remains only if neither is given.
  enum class Mode { Auto, Window, Headless } mode = Mode::Auto;
  host::RunOptions options;
  int width = 1136, height = 640;
  bool strict = false;
  std::string gameDir;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, or gives null at the end of the line. The
    // argument is taken even if it looks like an option: `--frames --strict` fails as a bad
    // number.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (a == "--window") {
      mode = Mode::Window;
    } else if (a == "--headless") {
      mode = Mode::Headless;
    } else if (a == "--strict") {
      strict = true;
    } else if (a == "--frames") {
      const char* v = value("N");
      long long n = 0;
      if (!v || !parseInt64(v, n) || n <= 0)
        return cli::usageError(kName, "--frames needs a positive whole number");
      options.frames = n;
    } else if (a == "--fixed-dt") {
      const char* v = value("SECONDS");
      char* end = nullptr;
      double dt = v ? std::strtod(v, &end) : 0;
      // Written as !(dt > 0) so that NaN is refused along with zero and negatives, since a
      // comparison with NaN is false. The upper limit also stops infinity.
      if (!v || end == v || *end || !(dt > 0) || dt > 10)
        return cli::usageError(kName, "--fixed-dt needs seconds above 0 and at most 10");
      options.fixedDt = dt;
    } else if (a == "--screenshot") {
      const char* v = value("FILE");
      // An empty name is refused because an empty options.screenshot later means that none was
      // asked for.
      if (!v || !*v) return cli::usageError(kName, "--screenshot needs a file name");
      options.screenshot = v;
    } else if (a == "--size") {
      const char* v = value("WxH");
      const char* x = v ? std::strchr(v, 'x') : nullptr;
      long long w = 0, h = 0;
      // Split at the first x: 800x600 gives 800 and 600, while 800x600x2 fails because "600x2" is
      // not a whole number. A missing x is tested first, as the string built from v to x needs it.
      // The limits hold before the values are narrowed to int.
      if (!x || !parseInt64(std::string(v, x).c_str(), w) || !parseInt64(x + 1, h) || w < 16 ||
          h < 16 || w > 8192 || h > 8192)
        return cli::usageError(kName, "--size needs WxH, each between 16 and 8192");
      width = static_cast<int>(w);
      height = static_cast<int>(h);
    } else if (!a.empty() && a[0] == '-') {
      return cli::usageError(kName, "unknown option " + a + " (see rpgcore run --help)");
    } else if (gameDir.empty()) {
      gameDir = a;
    } else {
      return cli::usageError(kName, "one GAME_DIR only (got " + gameDir + " and " + a + ")");
    }
  }
  // Without a game, the native demo scene of this build's source tree.
  const bool explicitGame = !gameDir.empty();
  // RPGCORE_SOURCE_DIR is a string literal set at build time, joined here to "/demo" by the
  // compiler.
  if (!explicitGame) gameDir = RPGCORE_SOURCE_DIR "/demo";
  std::error_code ec;
  // Tested before the directory check so that passing Script.pkg itself gets the more helpful
  // message. With ec these calls return false on an error and do not throw.
  if (std::filesystem::is_regular_file(gameDir, ec))
    return cli::usageError(kName,
                           "GAME_DIR is the folder holding Script.pkg, not a file: " + gameDir);
  if (!std::filesystem::is_directory(gameDir, ec))
    return cli::usageError(kName, "no game directory " + gameDir);
  std::string absGame = std::filesystem::absolute(gameDir, ec).lexically_normal().string();
  // The closing slash is relied on below, where file names such as Script.pkg are appended
  // directly.
  if (absGame.empty() || absGame.back() != '/') absGame += '/';

  // A variable that is set but empty counts as no display.
  const bool haveDisplay = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                           (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  host::DesktopGLView* view = nullptr;
  if (mode == Mode::Window || (mode == Mode::Auto && haveDisplay)) {
    view = host::DesktopGLView::createWindow("rpgcore - " + gameDir, width, height);
    // Only an explicit --window makes this fatal. In Auto mode a window that cannot be opened
    // falls through to the headless view.
    if (!view && mode == Mode::Window) return cli::failure(kName, "cannot open a GL ES 2.0 window");
    if (!view) std::fprintf(stderr, "rpgcore run: no window, running headless\n");
  }
  if (!view) view = host::DesktopGLView::createHeadless(width, height);
  if (!view) return cli::failure(kName, "no GL ES 2.0 context (EGL surfaceless)");

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  // Set before the game launches so that errors during start-up are counted too.
  Common::Detail::SetErrorLineHook(noteErrorLine);
  engine::Director* director = engine::Director::getInstance();
  director->setOpenGLView(view);
  engine::installCacheHooks(director);

  // A game directory holding Script.pkg is a script game: it is the script
  // directory and the work path, and the script host runs it. Any other
  // directory shows the native demo.
  std::unique_ptr<engine::Application> game;
  const bool scriptGame = std::filesystem::is_regular_file(absGame + "Script.pkg", ec);
  if (scriptGame) {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    // The script path is given without the closing slash and the other two with it: /w/game/
    // becomes /w/game here. All three are set before the AppDelegate is created.
    files->setScriptPath(absGame.substr(0, absGame.size() - 1));
    files->setWritablePath(absGame);
    files->setAppWorkPath(absGame);
    game = std::make_unique<AppDelegate>();
    // The device services answered here (settings in Config/host.ini); focus
    // is the host's pause and resume, which carry the interpreter-lock
    // hand-over; scripted pauses go through the view as focus would.
    host::DesktopServices::install(absGame);
    view->setPauseHandler([] { rpgcore::hostentry::pause(); });
    view->setResumeHandler([] { rpgcore::hostentry::resume(); });
    // The lambdas hold the bare view pointer, so they may be called only until view->release()
    // below.
    host::DesktopServices::setPauseResume([view] { view->pause(); }, [view] { view->resume(); });
    options.onTurn = [](int64_t frames, bool background) {
      host::DesktopServices::tick(frames, background);
    };
  } else {
    game = std::make_unique<demo::DemoApplication>(absGame);
  }
  engine::Application& app = *game;
  // A failed launch does its own teardown and returns a failure whether or not --strict was given,
  // so the error-line summary is not printed on this path.
  if (!app.applicationDidFinishLaunching()) {
    engine::Director::destroyInstance();
    view->release();
    Common::Detail::SetErrorLineHook(nullptr);
    // A folder without Script.pkg was taken for the native demo: most often
    // the scripts were not packed, or the folder is the wrong one.
    if (!scriptGame && explicitGame)
      return cli::failure(kName, "no Script.pkg in " + gameDir +
                                     " (make it with `rpgcore pack scripts " +
                                     (std::filesystem::path(gameDir) / "Script.pkg").string() +
                                     " SRC_DIR`), and the native demo did not start there "
                                     "either (see the log above)");
    return cli::failure(kName, "the game did not start (see the log above)");
  }

  // Read now because the final message needs it after the view has been released.
  const bool headless = view->isHeadless();
  host::FrameDriver driver(view);
  host::RunResult result = driver.run(options);
  // Workers are waited for before the director and the caches go, so that none is still busy while
  // they are torn down.
  host::DesktopServices::waitForWorkers();
  // The director may already be gone when run returns, so its presence is tested first.
  if (engine::Director::peekInstance()) engine::Director::destroyInstance();
  // Stops the texture loader thread before the process's statics go.
  engine::SpriteFrameCache::destroyInstance();
  engine::TextureCache::destroyInstance();
  // Released after the caches, because deleting GL textures needs the context that belongs to the
  // view.
  view->release();

  // A screenshot failure is kept here and not returned at once, so the logged errors are still
  // reported below.
  int rc = 0;
  if (!options.screenshot.empty()) {
    if (result.screenshotSaved) {
      std::error_code ec2;
      // The path is made absolute so that the message shows where a relative name ended up.
      auto where = std::filesystem::absolute(options.screenshot, ec2).lexically_normal().string();
      std::printf("rpgcore run: %lld frames %s, screenshot written to %s\n",
                  (long long)result.frames, headless ? "headless" : "in a window", where.c_str());
    } else {
      rc = cli::failure(kName, "could not write the screenshot " + options.screenshot);
    }
  } else if (headless) {
    std::printf("rpgcore run: %lld frames headless (no --screenshot given, nothing saved)\n",
                (long long)result.frames);
  }
  // Removed only after the teardown, so error lines logged during it are counted as well.
  Common::Detail::SetErrorLineHook(nullptr);
  // Called even if the screenshot failed, since it also prints the summary. Only a script game has
  // an Engine.log to name.
  const int logged = errorLinesResult(strict, scriptGame ? absGame + "Engine.log" : "");
  // The screenshot failure takes precedence over the status from --strict.
  return rc == 0 ? logged : rc;
}

const cli::Register kRegister({kName,
                               "the desktop host: runs a game directory in a window or headless",
                               kUsage, runCommand});

}  // namespace
