// Test helpers: a scratch directory and a pack builder written straight from
// the format rules (independent of the writer under test).
#pragma once

#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "src/pack/PackFormat.h"

namespace packtest {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/rpgcore_pack_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

struct RawElement {
  uint32_t id;
  Bytes content;
};

// Pack bytes around a data area and an index taken as they are (damaged
// packs): offsets count from the start of the file, so the data begins at 4.
inline Bytes buildPackWithIndex(const Bytes& data, const std::vector<XPackIndexEntry>& index) {
  Bytes out;
  put32(out, 0);
  out.insert(out.end(), data.begin(), data.end());
  Bytes block(index.size() * 16);
  if (!block.empty()) std::memcpy(block.data(), index.data(), block.size());
  uint32_t crc = static_cast<uint32_t>(crc32(0, block.data(), static_cast<uInt>(block.size())));
  for (size_t i = 0; i < block.size(); ++i) block[i] ^= static_cast<unsigned char>(i & 0xFF);
  out.insert(out.end(), block.begin(), block.end());
  uint32_t n = static_cast<uint32_t>(index.size());
  for (uint32_t v : {n, n * 16, n * 16, crc, 0u, 0u}) put32(out, v);
  return out;
}

// Builds pack bytes: version word, contents in the given order, sorted index
// (XOR-transformed) and trailer.
inline Bytes buildPack(const std::vector<RawElement>& elements) {
  Bytes data;
  std::vector<XPackIndexEntry> index;
  for (const auto& e : elements) {
    index.push_back({e.id, static_cast<uint32_t>(4 + data.size()),
                     static_cast<uint32_t>(e.content.size()),
                     static_cast<uint32_t>(e.content.size())});
    data.insert(data.end(), e.content.begin(), e.content.end());
  }
  std::sort(index.begin(), index.end(),
            [](const XPackIndexEntry& a, const XPackIndexEntry& b) { return a.id < b.id; });
  return buildPackWithIndex(data, index);
}

inline Bytes buildPackByPath(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<RawElement> e;
  for (const auto& [p, c] : files) e.push_back({PF_GetFileNameHash(p.c_str()), bytesOf(c)});
  return buildPack(e);
}

inline void writeFile(const std::string& path, const Bytes& b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

inline void writeFile(const std::string& path, const std::string& s) {
  writeFile(path, bytesOf(s));
}

inline Bytes readFile(const std::string& path) {
  Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

}  // namespace packtest
