// Reading 20,000 small elements (1-16 KiB) by path: pfopen/pfread over a
// pack, beside libzip reading the same files stored in a zip, and beside
// plain pread of the same byte ranges after hashing the path (a lookup by
// name must read the name: the fair floor for pfopen). The engine's
// whole-file read of the same elements through FileUtils and the pack file
// source stands beside the same floor reading into a fresh vector.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"
#include "src/pack/PackOperations.h"

namespace {

constexpr int kFiles = 20000;

std::string g_workPath;
void workPath(std::string& out) { out.assign(g_workPath); }

struct Fixture {
  std::string dir, pkg, zipPath;
  std::vector<std::string> paths;        // read order (shuffled)
  std::vector<uint32_t> offsets, sizes;  // same order, for pread
  zip_t* zip = nullptr;
  int fd = -1;

  Fixture() {
    char tmpl[] = "/tmp/rpgcore_bench_pack_XXXXXX";
    dir = mkdtemp(tmpl);
    pkg = dir + "/res.pkg";
    zipPath = dir + "/res.zip";
    std::mt19937 rng(42);
    std::vector<unsigned char> data(16384);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    PackFileManager m;
    int rec = m.CreatePack(pkg.c_str(), 0, 0);
    int err = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    std::vector<std::vector<unsigned char>> keep;  // libzip reads sources at close
    keep.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "res/dir%03d/file%05d.png", i % 200, i);
      uint32_t size = 1024 + rng() % (16384 - 1024 + 1);
      ELEM_FILE_INFO info{};
      info.nPackIndex = rec;
      info.id = PF_GetFileNameHash(name);
      info.origSize = info.storedSize = size;
      std::snprintf(info.fileName, sizeof info.fileName, "%s", name);
      m.AddElemToPkg(info, data.data() + (i % 7));
      keep.emplace_back(data.begin() + (i % 7), data.begin() + (i % 7) + size);
      zip_source_t* s = zip_source_buffer(z, keep.back().data(), size, 0);
      zip_int64_t at = zip_file_add(z, name, s, ZIP_FL_OVERWRITE);
      zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
      paths.push_back(name);
    }
    m.ClosePack(rec);
    zip_close(z);
    std::shuffle(paths.begin(), paths.end(), rng);
    zip = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
    std::string list = dir + "/list.txt";
    FILE* f = std::fopen(list.c_str(), "w");
    std::fprintf(f, "%s\n", pkg.c_str());
    std::fclose(f);
    PF_LoadPkgFiles(list.c_str());
    // As in the running game: the work path is set, so names that are not
    // below it go to the packs without a disk probe first.
    g_workPath = dir + "/";
    pack::PackReader r;
    r.open(pkg);
    for (const auto& p : paths) {
      const auto& e = r.records()[static_cast<size_t>(r.find(PF_GetFileNameHash(p.c_str())))];
      offsets.push_back(e.offset);
      sizes.push_back(e.origSize);
    }
    fd = ::open(pkg.c_str(), O_RDONLY);
  }
  ~Fixture() {
    PF_ClearPkgFiles();
    if (zip) zip_discard(zip);
    if (fd >= 0) ::close(fd);
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PackPfopen(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<unsigned char> buf(16384);
  size_t i = 0;
  for (auto _ : state) {
    IFile* file = pfopen(f.paths[i].c_str(), "rb");
    uint32_t n = pfread(buf.data(), 1, pfsize(file), file);
    pfclose(file);
    benchmark::DoNotOptimize(n);
    if (++i == f.paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LibzipStored(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<unsigned char> buf(16384);
  size_t i = 0;
  for (auto _ : state) {
    zip_file_t* z = zip_fopen(f.zip, f.paths[i].c_str(), 0);
    zip_int64_t n = zip_fread(z, buf.data(), buf.size());
    zip_fclose(z);
    benchmark::DoNotOptimize(n);
    if (++i == f.paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainPread(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<unsigned char> buf(16384);
  size_t i = 0;
  for (auto _ : state) {
    ssize_t n = ::pread(f.fd, buf.data(), f.sizes[i], f.offsets[i]);
    benchmark::DoNotOptimize(n);
    if (++i == f.paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// The fair peer of pfopen + read: the path's hash, then the same pread.
void BM_HashThenPread(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<unsigned char> buf(16384);
  size_t i = 0;
  for (auto _ : state) {
    uint32_t h = PF_GetFileNameHash(f.paths[i].c_str());
    benchmark::DoNotOptimize(h);
    ssize_t n = ::pread(f.fd, buf.data(), f.sizes[i], f.offsets[i]);
    benchmark::DoNotOptimize(n);
    if (++i == f.paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// The engine's whole-file read by relative name (FileUtils, the pack source).
void BM_EngineGetContents(benchmark::State& state) {
  Fixture& f = fixture();
  engine::FileUtils* files = engine::FileUtils::getInstance();
  std::vector<unsigned char> out;
  size_t i = 0;
  for (auto _ : state) {
    if (!files->getFileSource()->read(f.paths[i], out)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.data());
    if (++i == f.paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// Its fair peer: the hash, then pread into a vector sized for the element.
void BM_HashThenPreadIntoVector(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<unsigned char> out;
  size_t i = 0;
  for (auto _ : state) {
    uint32_t h = PF_GetFileNameHash(f.paths[i].c_str());
    benchmark::DoNotOptimize(h);
    out.clear();
    out.resize(f.sizes[i]);
    ssize_t n = ::pread(f.fd, out.data(), f.sizes[i], f.offsets[i]);
    benchmark::DoNotOptimize(n);
    if (++i == f.paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PackPfopen);
BENCHMARK(BM_LibzipStored);
BENCHMARK(BM_PlainPread);
BENCHMARK(BM_HashThenPread);
BENCHMARK(BM_EngineGetContents);
BENCHMARK(BM_HashThenPreadIntoVector);

}  // namespace

int main(int argc, char** argv) {
  engine::setLogSink([](engine::LogLevel, const std::string&) {});
  pack::PackHost host;
  host.appWorkPath = workPath;
  pack::setHost(host);
  fixture();  // build the files before timing starts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
