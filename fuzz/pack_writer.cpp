// Fuzz target: the pack writer reading hostile packs. The input holds up to
// four parts split at "|PK|": a source pack, a target pack, and their
// element lists. Update, diff and merge run on them; none may crash, and
// when both packs verify, what an operation reports as done must verify too
// (nothing damaged copied, no half-written target).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"
#include "src/pack/PackOperations.h"
#include "src/pack/SafeWrite.h"

namespace {

const std::string& dir() {
  static const std::string d = [] {
    std::string path = "/tmp/rpgcore_fuzz_pack_writer_" + std::to_string(::getpid());
    ::mkdir(path.c_str(), 0700);
    engine::setLogSink([](engine::LogLevel, const std::string&) {});
    pack::writeOptions().durable = false;
    return path;
  }();
  return d;
}

void put(const std::string& path, std::string_view bytes, bool present) {
  std::remove(path.c_str());
  if (!present) return;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

bool verifies(const std::string& path) { return pack::verifyPack(path).ok; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& d = dir();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (size_t at = 0; parts.size() < 4;) {
    size_t cut = parts.size() < 3 ? in.find("|PK|", at) : std::string_view::npos;
    parts.push_back(in.substr(at, cut == std::string_view::npos ? in.size() - at : cut - at));
    if (cut == std::string_view::npos) break;
    at = cut + 4;
  }
  parts.resize(4);
  const std::string src = d + "/src.pkg", dst = d + "/dst.pkg", out = d + "/out.pkg";
  put(src, parts[0], true);
  put(dst, parts[1], true);
  put(src + ".txt", parts[2], !parts[2].empty());
  put(dst + ".txt", parts[3], !parts[3].empty());
  put(out, "", false);
  put(out + ".txt", "", false);
  const bool sound = verifies(src) && verifies(dst);

  if (UpdatePkg(out.c_str(), dst.c_str(), src.c_str()) && sound && !verifies(out)) __builtin_trap();
  put(out, "", false);
  if (DiffPkg(out.c_str(), dst.c_str(), src.c_str()) && sound && ::access(out.c_str(), F_OK) == 0 &&
      !verifies(out))
    __builtin_trap();
  if (MergePkg(dst.c_str(), src.c_str()) && sound && !verifies(dst)) __builtin_trap();
  return 0;
}
