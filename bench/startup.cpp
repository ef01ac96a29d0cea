// Start-up to the first frame: `rpgcore run --headless --frames 1` on the
// demo game's scripts, beside its peer, a small program that makes the same
// GL ES 2.0 context on EGL, clears and finishes one frame and starts an
// isolated Python interpreter (bench/peers/startup_peer.cpp). Each iteration
// launches both, one after the other, and times each process from fork to
// exit, so a busy machine weighs on both alike; the figures are the medians.
// Ours also imports the game's modules, builds its scene and draws it (the
// shaders of that first picture included); the peer draws nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string g_game;

// Runs argv to its end with its output discarded; its wall time in ms, or a
// negative value when it failed.
double launch(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The demo game's scripts packed the way a game team packs them.
bool makeGame() {
  g_game = (std::filesystem::temp_directory_path() /
            ("rpgcore_bench_startup_" + std::to_string(getpid())))
               .string();
  std::filesystem::create_directories(g_game);
  return launch({RPGCORE_COMMAND, "pack", "scripts", g_game + "/Script.pkg",
                 RPGCORE_SOURCE_DIR "/demo/game/src"}) >= 0;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
  const std::vector<std::string> ours = {RPGCORE_COMMAND, "run", "--headless",
                                         "--frames",      "1",   g_game};
  const std::vector<std::string> peer = {STARTUP_PEER};
  // Warm the page cache and the driver's shader cache for both.
  if (launch(ours) < 0 || launch(peer) < 0) {
    state.SkipWithError("a launch failed");
    return;
  }
  std::vector<double> oursMs, peerMs;
  for (auto _ : state) {
    const double a = launch(ours), b = launch(peer);
    if (a < 0 || b < 0) {
      state.SkipWithError("a launch failed");
      return;
    }
    oursMs.push_back(a);
    peerMs.push_back(b);
    state.SetIterationTime((a + b) / 1000);
  }
  const double o = median(oursMs), p = median(peerMs);
  state.counters["rpgcore_ms"] = o;
  state.counters["peer_ms"] = p;
  state.counters["ratio"] = p > 0 ? o / p : 0;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!makeGame()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_game);
  return 0;
}
