// Pack format: hashes, the index transform, open checks, lookup and reads.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "src/pack/IdTable.h"
#include "src/pack/PackFormat.h"
#include "tests/unit/pack/PackTestUtil.h"

using namespace packtest;

namespace {

// Paths are folded before hashing: case is ignored, both slash kinds count as one, inner runs of
// them collapse, and a leading "./" or "/" drops out. A path with nothing left, like a null one,
// gives the hash of the empty string.
TEST(PackHash, KnownValues) {
  struct Case {
    const char* path;
    uint32_t nameHash;
  } cases[] = {
      {"", 0x12348765},
      {"./", 0x12348765},
      {".\\", 0x12348765},
      {"abc", 0xEDCDFF2F},
      {"ui/a.png", 0xF00A27BB},
      {"UI\\A.PNG", 0xF00A27BB},
      {"./ui//a.png", 0xF00A27BB},
      {"/ui/a.png", 0xF00A27BB},
      {"ui\\\\/a.png", 0xF00A27BB},
  };
  for (const auto& c : cases) EXPECT_EQ(PF_GetFileNameHash(c.path), c.nameHash) << c.path;
  EXPECT_EQ(PF_GetFileNameHash(nullptr), 0x12348765u);
  EXPECT_EQ(PF_StringHash("abc"), 0xEDCDFF2Fu);
  // PF_StringHash does no path folding, so "ui/a.png" gives another value here than in the table
  // above, while "abc" hashes alike in both.
  EXPECT_EQ(PF_StringHash("ui/a.png"), 0x323043D2u);
  EXPECT_EQ(PF_StringHash(""), 0x12348765u);
}

// Byte 0xE9 enters the hash as -23 when read as signed and as 233 when unsigned, so one path gets
// two ids. A lookup must use the reading its pack was built with, or it misses.
TEST(PackHash, HighBytesSignedForEnginePacksUnsignedForScriptPack) {
  EXPECT_EQ(pack::fileNameHash("\xE9", pack::HashBytes::Signed), 0x92348527u);
  EXPECT_EQ(pack::fileNameHash("\xE9", pack::HashBytes::Unsigned), 0xEDCB77E2u);
  EXPECT_EQ(PF_GetFileNameHash("\xE9"), 0x92348527u);
  // ASCII paths agree between the two.
  EXPECT_EQ(pack::fileNameHash("lib/os.o", pack::HashBytes::Unsigned),
            PF_GetFileNameHash("lib/os.o"));
}

// In "//a" the second slash still counts, so the path does not hash like "/a", while a run further
// in collapses to one. The two slash kinds stay equal in that place too.
TEST(PackHash, OnlyTheFirstByteIsExemptAsSeparator) {
  EXPECT_NE(PF_GetFileNameHash("//a"), PF_GetFileNameHash("/a"));
  EXPECT_EQ(PF_GetFileNameHash("//a"), PF_GetFileNameHash("/\\a"));
  // A long path hashes every byte without reading past it.
  std::string longPath(5000, 'x');
  EXPECT_NE(PF_GetFileNameHash(longPath.c_str()),
            PF_GetFileNameHash(longPath.substr(0, 259).c_str()));
}

TEST(PackTransform, IsItsOwnInverseAndCountsPositions) {
  Bytes zeros(300, 0), out(300);
  uint32_t n = 0;
  ASSERT_TRUE(PF_Compress(zeros.data(), 300, out.data(), &n, 9));
  EXPECT_EQ(n, 300u);
  // Each byte is XORed with its position modulo 256, so zeros turn into the positions themselves.
  // 300 bytes go past the wrap: byte 255 holds 255 and byte 256 holds 0 again.
  for (size_t i = 0; i < 300; ++i) EXPECT_EQ(out[i], i % 256);
  ASSERT_TRUE(PF_Decompress(out.data(), 300, out.data(), &n));  // in place
  EXPECT_EQ(out, zeros);
  // n starts at 7 so that the 0 checked below must have been written by the call.
  n = 7;
  EXPECT_TRUE(PF_Decompress(nullptr, 0, nullptr, &n));
  EXPECT_EQ(n, 0u);
}

// Hostile packs: each must fail to open with the named reason.
TEST(PackReader, RejectsBadPacks) {
  Bytes good = buildPackByPath({{"a.txt", "hello"}, {"b/c.bin", "xyz"}});
  // The trailer is the last 24 bytes, six 32-bit words: word 0 is the record count, word 1 the
  // index size and word 2 its stored size.
  auto patched = [&](size_t trailerField, uint32_t v) {
    Bytes b = good;
    std::memcpy(b.data() + b.size() - 24 + trailerField * 4, &v, 4);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    pack::OpenStatus expected;
  } cases[] = {
      {"empty file", {}, pack::OpenStatus::TooSmall},
      {"24 bytes", Bytes(24, 0), pack::OpenStatus::TooSmall},
      {"count 0", buildPack({}), pack::OpenStatus::EmptyPack},
      {"index size not count*16", patched(1, 33), pack::OpenStatus::BadIndexSize},
      {"stored size differs", patched(2, 16), pack::OpenStatus::BadIndexSize},
      {"count above limit", patched(0, 200001), pack::OpenStatus::TooManyRecords},
      {"count*16 wraps 32 bits",
       [&] {
         // 0x10000001 * 16 is 0x100000010, which is 16 in 32 bits, so the count limit has to be
         // tested before that product is used.
         Bytes b = patched(0, 0x10000001);
         return b;
       }(),
       pack::OpenStatus::TooManyRecords},
      {"index larger than file",
       [&] {
         // Count and both sizes agree here (1000 * 16 = 16000), so it takes the comparison with
         // the file's length to turn the pack away.
         Bytes b = patched(0, 1000);
         uint32_t v = 16000;
         std::memcpy(b.data() + b.size() - 20, &v, 4);
         std::memcpy(b.data() + b.size() - 16, &v, 4);
         return b;
       }(),
       pack::OpenStatus::IndexPastFile},
      {"index overlapping version word",
       [&] {
         Bytes b(4 + 24, 0);
         uint32_t t[6] = {1, 16, 16, 0, 0, 0};
         // The file has 42 bytes. Less the trailer and the 16-byte index, 2 are left, so the index
         // would begin inside the 4-byte version word.
         b.resize(4 + 16 - 2 + 24);
         std::memcpy(b.data() + b.size() - 24, t, 24);
         return b;
       }(),
       pack::OpenStatus::IndexPastFile},
  };
  for (const auto& c : cases) {
    pack::PackReader r;
    EXPECT_EQ(r.openMemory(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
    EXPECT_FALSE(r.isOpen()) << c.what;
  }
  pack::PackReader r;
  EXPECT_EQ(r.open("/nonexistent/x.pkg"), pack::OpenStatus::CannotOpen);
}

TEST(PackReader, FindsAndReadsElements) {
  ScratchDir dir;
  writeFile(dir / "p.pkg", buildPackByPath({{"a.txt", "hello"}, {"b/c.bin", "xyz"}, {"e", ""}}));
  pack::PackReader r;
  ASSERT_EQ(r.open(dir / "p.pkg"), pack::OpenStatus::Ok);
  EXPECT_EQ(r.count(), 3u);
  int64_t i = r.find(PF_GetFileNameHash("B\\C.BIN"));
  ASSERT_GE(i, 0);
  Bytes out;
  ASSERT_TRUE(r.readElement(static_cast<size_t>(i), out));
  EXPECT_EQ(out, bytesOf("xyz"));
  EXPECT_EQ(r.find(PF_GetFileNameHash("missing")), -1);
  EXPECT_EQ(r.find(0), -1);
  EXPECT_EQ(r.find(0xFFFFFFFF), -1);
}

// Ids are ordered as unsigned numbers: 5, 0x7FFFFFFF, 0x80000001. Compared as signed, 0x80000001
// would be negative and sort first.
TEST(PackReader, IdsWithTopBitSortAfterOthers) {
  std::vector<RawElement> e = {
      {0x80000001, bytesOf("hi")}, {0x7FFFFFFF, bytesOf("lo")}, {5, bytesOf("five")}};
  Bytes b = buildPack(e);
  pack::PackReader r;
  ASSERT_EQ(r.openMemory(b.data(), b.size()), pack::OpenStatus::Ok);
  EXPECT_EQ(r.records().back().id, 0x80000001u);
  for (const auto& x : e) {
    int64_t i = r.find(x.id);
    ASSERT_GE(i, 0);
    Bytes out;
    ASSERT_TRUE(r.readElement(static_cast<size_t>(i), out));
    EXPECT_EQ(out, x.content);
  }
  EXPECT_EQ(r.find(4), -1);
  EXPECT_EQ(r.find(0x80000002), -1);
}

// An index record pointing outside the file, or with a method or size the
// reader cannot decode, fails that one read and leaves the pack usable.
TEST(PackReader, BadRecordFailsOnlyItsRead) {
  Bytes b = buildPack({{1, bytesOf("one")}, {2, bytesOf("two")}, {3, bytesOf("three")}});
  // The index is 3 records of 16 bytes just before the trailer, stored XORed with its own byte
  // positions, so a new value needs the same treatment. Record 1, field 3 starts at 28: its low
  // byte 3 is stored as 3 ^ 28 = 31.
  auto setRecord = [&](int rec, int field, uint32_t v) {
    size_t indexAt = b.size() - 24 - 48;
    size_t at = static_cast<size_t>(rec * 16 + field * 4);
    for (int k = 0; k < 4; ++k)
      b[indexAt + at + k] = static_cast<unsigned char>(((v >> (8 * k)) & 0xFF) ^ ((at + k) & 0xFF));
  };
  setRecord(0, 1, 0xFFFFFFF0);       // offset past the end
  // The top three bits of this field hold the method and the lower 29 the stored size. Size 3 is
  // still right for "two", so the method alone makes the read fail.
  setRecord(1, 3, 3u | (1u << 29));  // method 1
  pack::PackReader r;
  ASSERT_EQ(r.openMemory(b.data(), b.size()), pack::OpenStatus::Ok);
  Bytes out;
  EXPECT_FALSE(r.readElement(0, out));
  EXPECT_FALSE(r.readElement(1, out));
  ASSERT_TRUE(r.readElement(2, out));
  EXPECT_EQ(out, bytesOf("three"));
  EXPECT_FALSE(r.readElement(3, out));
}

}  // namespace

// The id table answers lookups in any order: rising (where it searches from
// the last hit), falling, random, interleaved with inserts that go to its
// side table and merges of that table into the array.
TEST(IdTable, LookupsInAnyOrderAgreeWithAPlainMap) {
  struct Rec {
    uint32_t id;
    uint32_t value;
  };
  std::mt19937 rng(5);
  pack::IdTable<Rec> table;
  std::map<uint32_t, uint32_t> model;
  std::vector<Rec> start;
  for (uint32_t i = 0; i < 20000; ++i) start.push_back({i * 3 + 1, i});
  for (const auto& r : start) model[r.id] = r.value;
  table.assignSorted(std::move(start));
  auto check = [&](uint32_t id) {
    Rec* r = table.find(id);
    auto it = model.find(id);
    ASSERT_EQ(r != nullptr, it != model.end()) << "id " << id;
    if (r) {
      ASSERT_EQ(r->value, it->second) << "id " << id;
    }
  };
  for (int round = 0; round < 6; ++round) {
    for (uint32_t id = 0; id < 62000; id += 1 + rng() % 7) check(id);  // rising
    // id is signed here so that a step below zero ends the loop; an unsigned one would wrap to a
    // large value.
    for (int64_t id = 62000; id > 0; id -= 1 + rng() % 900)
      check(static_cast<uint32_t>(id));  // falling
    for (int k = 0; k < 5000; ++k) check(static_cast<uint32_t>(rng() % 70000));
    // New ids in rising order (inside the range and past its end), each
    // looked up at once, then new ids in any order.
    if (round % 2) table.sorted();
    uint32_t id = static_cast<uint32_t>(rng() % 60000);
    // k rises only after an insert, so ids already present are skipped and 2000 new ones go in
    // each round. Odd rounds merged the side table beforehand; even ones insert on top of what is
    // still there.
    for (int k = 0; k < 2000; id += 1 + rng() % 5) {
      if (model.count(id)) continue;
      model[id] = id ^ 0x5a5a;
      table.insertNew({id, id ^ 0x5a5a});
      check(id);
      check(id + 1);
      ++k;
    }
    for (int k = 0; k < 3000; ++k) {  // new ids, some past the end
      uint32_t id = static_cast<uint32_t>(rng() % 90000);
      if (model.count(id)) continue;
      model[id] = static_cast<uint32_t>(k);
      table.insertNew({id, static_cast<uint32_t>(k)});
      check(id);
    }
    check(0);
    check(UINT32_MAX);
  }
  auto& all = table.sorted();
  ASSERT_EQ(all.size(), model.size());
  size_t k = 0;
  for (const auto& [id, value] : model) {
    ASSERT_EQ(all[k].id, id);
    ASSERT_EQ(all[k].value, value);
    bool found = false;
    EXPECT_EQ(table.position(id, &found), k);
    EXPECT_TRUE(found);
    ++k;
  }
}
