// Merging a 100,000-element patch into a 100,000-element pack, beside
// copying the bytes involved (the pack and the patch's element bytes into a
// new file). Run with and without flushing to disk, to show what the
// crash-safe rewrite costs; peak memory is reported as a counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "src/pack/PackHost.h"
#include "src/pack/PackOperations.h"
#include "src/pack/SafeWrite.h"

namespace {

constexpr uint32_t kElements = 100000;

struct Fixture {
  std::string dir, base, patch, dst, copy;
  uint64_t patchDataBytes = 0;

  Fixture() {
    char tmpl[] = "/tmp/rpgcore_bench_merge_XXXXXX";
    dir = mkdtemp(tmpl);
    base = dir + "/base.pkg";
    patch = dir + "/patch.pkg";
    dst = dir + "/dst.pkg";
    copy = dir + "/copy.bin";
    std::mt19937 rng(1);
    std::vector<unsigned char> data(2048);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    auto build = [&](const std::string& path, uint32_t idStep, uint64_t* bytes) {
      PackFileManager m;
      int rec = m.CreatePack(path.c_str(), 0, 0);
      for (uint32_t i = 1; i <= kElements; ++i) {
        ELEM_FILE_INFO info{};
        info.nPackIndex = rec;
        info.id = i * idStep;  // the patch replaces half the pack's ids, adds 50,000
        info.origSize = info.storedSize = 256 + rng() % 769;
        std::snprintf(info.fileName, sizeof info.fileName, "\\res\\f%u", info.id);
        m.AddElemToPkg(info, data.data() + i % 512);
        if (bytes) *bytes += info.storedSize;
      }
      m.ClosePack(rec);
    };
    build(base, 2, nullptr);
    build(patch, 1, &patchDataBytes);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  void resetTarget() {
    std::filesystem::copy_file(base, dst, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(base + ".txt", dst + ".txt",
                               std::filesystem::copy_options::overwrite_existing);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_MergePkg(benchmark::State& state) {
  Fixture& f = fixture();
  pack::writeOptions().durable = state.range(0) != 0;
  long before = peakRssKb();
  for (auto _ : state) {
    state.PauseTiming();
    f.resetTarget();
    state.ResumeTiming();
    benchmark::DoNotOptimize(MergePkg(f.dst.c_str(), f.patch.c_str()));
  }
  pack::writeOptions().durable = true;
  state.counters["peak_rss_growth_MB"] = static_cast<double>(peakRssKb() - before) / 1024.0;
  state.SetLabel(state.range(0) ? "fsync" : "no fsync");
}

// The bytes a merge must move at least: the whole pack, then the patch's
// element bytes, into a new file with plain reads and writes. A merge also
// reads the patch's index and both element lists and writes a new list
// (about 8% more bytes); copy_file_range is no faster than this loop here.
// Both sides replace files written moments before (this loop its last
// output, the merge the target reset for it) and so wait for pages still
// being written back: about half of this figure on the test machine.
void BM_CopyBytes(benchmark::State& state) {
  Fixture& f = fixture();
  bool durable = state.range(0) != 0;
  std::vector<unsigned char> buf(1 << 20);
  for (auto _ : state) {
    int in = ::open(f.base.c_str(), O_RDONLY);
    int p = ::open(f.patch.c_str(), O_RDONLY);
    int out = ::open(f.copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n;
    while ((n = ::read(in, buf.data(), buf.size())) > 0)
      benchmark::DoNotOptimize(::write(out, buf.data(), n));
    uint64_t left = f.patchDataBytes;
    while (left > 0 && (n = ::read(p, buf.data(), left < buf.size() ? left : buf.size())) > 0) {
      benchmark::DoNotOptimize(::write(out, buf.data(), n));
      left -= static_cast<uint64_t>(n);
    }
    if (durable) ::fsync(out);
    ::close(in);
    ::close(p);
    ::close(out);
  }
  state.SetLabel(durable ? "fsync" : "no fsync");
}

// What the crash-safe rewrite costs where it hurts most: a small patch into a
// large installed pack (512 MiB). Updating in place would write only the
// patch; the safe rewrite copies the pack first. The copy alone is measured
// beside it.
struct LargeFixture {
  std::string dir, base, patch, dst;
  LargeFixture() {
    char tmpl[] = "/tmp/rpgcore_bench_large_XXXXXX";
    dir = mkdtemp(tmpl);
    base = dir + "/base.pkg";
    patch = dir + "/patch.pkg";
    dst = dir + "/dst.pkg";
    std::vector<unsigned char> data(64 << 10);
    std::mt19937 rng(3);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    auto build = [&](const std::string& path, uint32_t count, uint32_t size, uint32_t idStep) {
      PackFileManager m;
      int rec = m.CreatePack(path.c_str(), 0, 0);
      for (uint32_t i = 1; i <= count; ++i) {
        ELEM_FILE_INFO info{};
        info.nPackIndex = rec;
        info.id = i * idStep;
        info.origSize = info.storedSize = size;
        m.AddElemToPkg(info, data.data());
      }
      m.ClosePack(rec);
    };
    build(base, 8192, 64 << 10, 1);   // 512 MiB
    build(patch, 100, 16 << 10, 97);  // 100 elements, half replacing, half new
  }
  ~LargeFixture() { std::filesystem::remove_all(dir); }
};

LargeFixture& large() {
  static LargeFixture f;
  return f;
}

void BM_MergeSmallPatchIntoLargePack(benchmark::State& state) {
  LargeFixture& f = large();
  pack::writeOptions().durable = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(f.base, f.dst, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(f.dst + ".txt");
    state.ResumeTiming();
    benchmark::DoNotOptimize(MergePkg(f.dst.c_str(), f.patch.c_str()));
  }
  pack::writeOptions().durable = true;
  state.SetLabel(state.range(0) ? "fsync" : "no fsync");
}

void BM_CopyLargePack(benchmark::State& state) {
  LargeFixture& f = large();
  for (auto _ : state) {
    int in = ::open(f.base.c_str(), O_RDONLY);
    int out = ::open((f.dir + "/copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(pack::copyFileContents(in, out, std::filesystem::file_size(f.base)));
    if (state.range(0)) ::fsync(out);
    ::close(in);
    ::close(out);
  }
  state.SetLabel(state.range(0) ? "fsync" : "no fsync");
}

BENCHMARK(BM_MergeSmallPatchIntoLargePack)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_CopyLargePack)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK(BM_MergePkg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CopyBytes)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  engine::setLogSink([](engine::LogLevel, const std::string&) {});
  fixture();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
