// The pack writer, element lists and the maintenance operations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <zlib.h>

#include <chrono>
#include <map>
#include <random>

#include "engine/core/Log.h"
#include "src/pack/PackHost.h"
#include "src/pack/PackOperations.h"
#include "tests/unit/pack/PackTestUtil.h"

using namespace packtest;

namespace {

std::vector<std::string> g_log;
// The sink is a plain function with no context argument, so the lines are gathered in a global;
// SetUp empties it so that each test sees its own lines only.
void captureLog(engine::LogLevel, const std::string& line) { g_log.push_back(line); }

bool logHas(const std::string& s) {
  for (const auto& l : g_log)
    if (l.find(s) != std::string::npos) return true;
  return false;
}

// A reader written from the format rules alone: path -> content, or nothing.
std::map<uint32_t, Bytes> independentRead(const Bytes& f) {
  std::map<uint32_t, Bytes> out;
  if (f.size() <= 24) return out;
  uint32_t t[6];
  std::memcpy(t, f.data() + f.size() - 24, 24);
  // The index is count * 16 bytes, and 28 more are needed: the 24-byte trailer and the 4-byte
  // version word.
  if (t[0] == 0 || t[1] != t[0] * 16 || t[2] != t[1] || t[2] + 28 > f.size()) return out;
  Bytes index(f.begin() + static_cast<long>(f.size() - 24 - t[2]), f.end() - 24);
  for (size_t i = 0; i < index.size(); ++i) index[i] ^= static_cast<unsigned char>(i % 256);
  // The CRC covers the index in plain form, so it can be checked only after the XOR is undone.
  EXPECT_EQ(static_cast<uint32_t>(crc32(0, index.data(), static_cast<uInt>(index.size()))), t[3]);
  uint32_t prev = 0;
  for (uint32_t k = 0; k < t[0]; ++k) {
    uint32_t r[4];
    std::memcpy(r, index.data() + k * 16, 16);
    if (k > 0) {
      // Strictly rising ids also rule out duplicates.
      EXPECT_LT(prev, r[0]);
    }
    prev = r[0];
    // The method bits must be 0, meaning the content is stored as it is; the size in the low 29
    // bits then equals the original size.
    EXPECT_EQ(r[3] >> 29, 0u);
    EXPECT_EQ(r[3] & 0x1FFFFFFF, r[2]);
    // The sum is made in 64 bits, since offset plus size can pass 32: 0xFFFFFFF0 + 0x20 would wrap
    // to 0x10 and look valid.
    if (uint64_t{r[1]} + r[2] > f.size()) continue;
    out[r[0]] = Bytes(f.begin() + r[1], f.begin() + r[1] + r[2]);
  }
  return out;
}

class PackMaint : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    engine::setLogSink(captureLog);
  }
  // The sink is removed before PackUnitialize runs, which therefore logs nothing into g_log. gtest
  // builds a new fixture for each test, so dir is not shared between tests either.
  void TearDown() override {
    engine::setLogSink(nullptr);
    PackUnitialize();
  }
  // Builds a pack from files through the writer under test.
  std::string create(const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    // Each pack gets its own source folder, name + ".src", so files with the same path in two
    // packs stay apart. The checks below are EXPECT_ because ASSERT_ needs a function returning
    // void. ClosePack comes before the path is handed out, since the tests read the finished file.
    std::string root = dir / (name + ".src");
    for (const auto& [p, c] : files) writeFile(root + "/" + p, c);
    PackFileManager m;
    m.SetElemFileRootPath(root.c_str());
    // The second argument is 0 for a new pack; the update tests pass 1 to open an existing one.
    int rec = m.CreatePack((dir / name).c_str(), 0, 0);
    EXPECT_GE(rec, 0);
    EXPECT_EQ(m.AddFolderToPkg(rec, ".", nullptr), 1);
    EXPECT_TRUE(m.ClosePack(rec));
    return dir / name;
  }
  static std::map<uint32_t, Bytes> contents(const std::string& pkg) {
    return independentRead(readFile(pkg));
  }
  static uint32_t id(const char* p) { return PF_GetFileNameHash(p); }
  ScratchDir dir;
};

TEST_F(PackMaint, CreatedPackReadsWithTheFormatRulesAlone) {
  std::string pkg =
      create("res.pkg",
             {{"ui/a.png", "AAA"}, {"b.txt", "bee"}, {"deep/x/y.bin", "why"}, {"empty.txt", ""}});
  auto c = contents(pkg);
  ASSERT_EQ(c.size(), 3u);  // the empty file adds nothing
  EXPECT_EQ(c[id("UI\\A.PNG")], bytesOf("AAA"));
  EXPECT_EQ(c[id("deep/x/y.bin")], bytesOf("why"));
  Bytes raw = readFile(pkg);
  EXPECT_EQ(raw[0] | raw[1] | raw[2] | raw[3], 0);  // version word 0
  // The element list sits beside it and matches.
  PackFileElement list;
  ASSERT_EQ(list.Load((pkg + ".txt").c_str()), 1);
  pack::PackReader r;
  ASSERT_EQ(r.open(pkg), pack::OpenStatus::Ok);
  // A list belongs to a pack when its count and index CRC equal the pack's, so a changed index
  // needs a new list.
  EXPECT_TRUE(list.IsMatch(3, r.trailer().indexCrc));
  PACK_ELEMENT_INFO row;
  ASSERT_TRUE(list.GetElemInfo(id("ui/a.png"), &row));
  EXPECT_STREQ(row.fileName, "\\ui\\a.png");
  EXPECT_EQ(row.crc, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("AAA"), 3)));
  EXPECT_GT(row.time, 0);
  auto v = pack::verifyPack(pkg);
  EXPECT_TRUE(v.ok);
  EXPECT_TRUE(v.problems.empty());
}

// ext.pkg comes without a list. The merge still succeeds and logs the mismatch, so a list is an
// aid to a merge, not a condition for it.
TEST_F(PackMaint, PacksFromTheIndependentBuilderOpenForUpdate) {
  writeFile(dir / "ext.pkg", buildPackByPath({{"a", "one"}, {"b", "two"}}));
  std::string src = create("src.pkg", {{"c", "three"}});
  ASSERT_EQ(MergePkg((dir / "ext.pkg").c_str(), src.c_str()), 1);
  auto c = contents(dir / "ext.pkg");
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c[id("c")], bytesOf("three"));
  EXPECT_TRUE(logHas("ERROR: element list is not match to the pkg file"));
}

TEST_F(PackMaint, MergingACopyRewritesInPlaceAndAddsNothing) {
  std::string a = create("a.pkg", {{"x", "12345"}, {"y", "abc"}});
  std::filesystem::copy_file(a, dir / "copy.pkg");
  std::filesystem::copy_file(a + ".txt", dir / "copy.pkg.txt");
  pack::PackReader before;
  ASSERT_EQ(before.open(a), pack::OpenStatus::Ok);
  auto oldRecords = before.records();
  ASSERT_EQ(MergePkg(a.c_str(), (dir / "copy.pkg").c_str()), 1);
  // The logged number covers elements new to the target. x and y exist already with equal sizes,
  // so they are rewritten where they are and their offsets stay.
  EXPECT_TRUE(logHas("SUCCESS: 0 elems from ["));
  pack::PackReader after;
  ASSERT_EQ(after.open(a), pack::OpenStatus::Ok);
  ASSERT_EQ(after.count(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(after.records()[i].offset, oldRecords[i].offset);
  EXPECT_TRUE(pack::verifyPack(a).ok);
}

// The merged pack's list names every element, old and new, row for row with
// the index, whether the merge replaced, appended or left the element alone.
TEST_F(PackMaint, MergedListNamesEveryElementInIndexOrder) {
  std::vector<std::pair<std::string, std::string>> older, newer;
  std::map<uint32_t, std::string> names;
  for (int i = 0; i < 400; ++i) {
    std::string path = "d" + std::to_string(i % 5) + "/f" + std::to_string(i);
    std::string name = "\\d" + std::to_string(i % 5) + "\\f" + std::to_string(i);
    // Elements 0 to 149 are only in the old pack, 150 to 299 in both and 300 to 399 only in the
    // new one. The unlike sizes make some replacements fit and others not: for 150 the 24 bytes
    // become 17, for 160 the 17 bytes become 27.
    if (i < 300) older.push_back({path, std::string(10 + i % 17, 'o')});
    if (i >= 150) newer.push_back({path, std::string(5 + i % 23, 'n')});
    names[id(name.c_str())] = name;
  }
  std::string a = create("a.pkg", older);
  std::string b = create("b.pkg", newer);
  ASSERT_EQ(MergePkg(a.c_str(), b.c_str()), 1);
  pack::PackReader reader;
  ASSERT_EQ(reader.open(a), pack::OpenStatus::Ok);
  PackFileElement list;
  ASSERT_EQ(list.Load((a + ".txt").c_str()), 1);
  EXPECT_TRUE(list.IsMatch(static_cast<int32_t>(reader.count()), reader.trailer().indexCrc));
  auto& rows = list.Rows();
  ASSERT_EQ(rows.size(), names.size());
  ASSERT_EQ(reader.count(), names.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const XPackIndexEntry& e = reader.records()[i];
    EXPECT_EQ(rows[i].index, static_cast<int32_t>(i));
    EXPECT_EQ(rows[i].id, e.id);
    EXPECT_EQ(rows[i].origSize, e.origSize);
    EXPECT_STREQ(rows[i].fileName, names[e.id].c_str()) << "row " << i;
  }
  EXPECT_TRUE(pack::verifyPack(a).ok);
}

TEST_F(PackMaint, LargerReplacementGoesToTheDataEnd) {
  std::string a = create("a.pkg", {{"x", "short"}, {"y", "keep"}});
  std::string b = create("b.pkg", {{"x", "a much longer replacement"}, {"z", "new"}});
  pack::PackReader before;
  ASSERT_EQ(before.open(a), pack::OpenStatus::Ok);
  // Element data runs up to the index, so the index offset is the end of the data.
  uint64_t oldDataEnd = before.indexOffset();
  before.close();
  ASSERT_EQ(MergePkg(a.c_str(), b.c_str()), 1);
  // Only z counts; x was there before and is a replacement.
  EXPECT_TRUE(logHas("SUCCESS: 1 elems from ["));
  pack::PackReader r;
  ASSERT_EQ(r.open(a), pack::OpenStatus::Ok);
  int64_t x = r.find(id("x"));
  ASSERT_GE(x, 0);
  // 25 bytes do not fit the 5 of "short", so the new x is written past the old data and its record
  // is pointed there.
  EXPECT_GE(r.records()[static_cast<size_t>(x)].offset, oldDataEnd);
  auto c = contents(a);
  EXPECT_EQ(c[id("x")], bytesOf("a much longer replacement"));
  EXPECT_EQ(c[id("y")], bytesOf("keep"));
  EXPECT_EQ(c[id("z")], bytesOf("new"));
  EXPECT_TRUE(pack::verifyPack(a).ok);
}

TEST_F(PackMaint, UpdateTakesUpdateFirstThenBase) {
  std::string base = create("base.pkg", {{"both", "old"}, {"baseonly", "B"}});
  std::string upd = create("upd.pkg", {{"both", "new!"}, {"updonly", "U"}});
  std::string out = dir / "out.pkg";
  ASSERT_EQ(UpdatePkg(out.c_str(), base.c_str(), upd.c_str()), 1);
  auto c = contents(out);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c[id("both")], bytesOf("new!"));
  EXPECT_EQ(c[id("baseonly")], bytesOf("B"));
  // The two inputs hold four elements but three ids: "both" is taken from the update and not
  // visited again in the base.
  EXPECT_TRUE(logHas("SUCCESS: Scaned 3 files, Packed 3 into package ["));
  PackFileElement list;
  EXPECT_EQ(list.Load((out + ".txt").c_str()), 1);
  PACK_ELEMENT_INFO row;
  // An index record has an id but no name, so the name had to be carried over from the input's
  // list.
  ASSERT_TRUE(list.GetElemInfo(id("baseonly"), &row));
  EXPECT_STREQ(row.fileName, "\\baseonly");
}

// An element is kept when its id is new or its content differs. "gone" leaves no trace, so the
// result alone does not say what to delete.
TEST_F(PackMaint, DiffKeepsOnlyChangedElements) {
  std::string old = create("old.pkg", {{"same", "s"}, {"changed", "v1"}, {"gone", "g"}});
  std::string neu = create("new.pkg", {{"same", "s"}, {"changed", "v2"}, {"added", "a"}});
  std::string out = dir / "d.pkg";
  ASSERT_EQ(DiffPkg(out.c_str(), old.c_str(), neu.c_str()), 1);
  auto c = contents(out);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c[id("changed")], bytesOf("v2"));
  EXPECT_EQ(c[id("added")], bytesOf("a"));
  // Without element lists the bytes themselves are compared.
  std::filesystem::remove(old + ".txt");
  std::filesystem::remove(neu + ".txt");
  ASSERT_EQ(DiffPkg(out.c_str(), old.c_str(), neu.c_str()), 1);
  EXPECT_EQ(contents(out).size(), 2u);
  // Nothing changed: the output is removed.
  ASSERT_EQ(DiffPkg(out.c_str(), old.c_str(), old.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PackMaint, OutputThatIsAlsoAnInputIsRefused) {
  std::string a = create("a.pkg", {{"x", "1"}});
  std::string b = create("b.pkg", {{"y", "2"}});
  Bytes before = readFile(a);
  // The four calls repeat the output as merge source, as base, as update and as the new pack of a
  // diff. The refusal has to come before the first write, since a must keep its bytes.
  EXPECT_EQ(MergePkg(a.c_str(), a.c_str()), 0);
  EXPECT_EQ(UpdatePkg(a.c_str(), a.c_str(), b.c_str()), 0);
  EXPECT_EQ(UpdatePkg(b.c_str(), a.c_str(), b.c_str()), 0);
  EXPECT_EQ(DiffPkg(b.c_str(), a.c_str(), b.c_str()), 0);
  EXPECT_EQ(readFile(a), before);
  EXPECT_TRUE(logHas("is both the output and an input"));
}

TEST_F(PackMaint, MissingOrBrokenInputsFail) {
  std::string a = create("a.pkg", {{"x", "1"}});
  // 100 bytes of 'j' are long enough for a trailer, but its count reads 0x6A6A6A6A, far over the
  // limit of 200000.
  writeFile(dir / "junk.pkg", std::string(100, 'j'));
  EXPECT_EQ(MergePkg(a.c_str(), (dir / "none.pkg").c_str()), 0);
  EXPECT_EQ(MergePkg((dir / "none.pkg").c_str(), a.c_str()), 0);
  EXPECT_TRUE(logHas("ERROR: Open package ["));
  EXPECT_EQ(MergePkg(a.c_str(), (dir / "junk.pkg").c_str()), 0);
  EXPECT_EQ(UpdatePkg((dir / "o.pkg").c_str(), (dir / "junk.pkg").c_str(), a.c_str()), 0);
  EXPECT_TRUE(pack::verifyPack(a).ok);
  EXPECT_FALSE(pack::verifyPack(dir / "junk.pkg").ok);
}

TEST_F(PackMaint, AddsRefuseDuplicatesZeroSizesAndTheLimit) {
  std::string root = dir / "r";
  writeFile(root + "/A.txt", "upper");
  writeFile(root + "/a.txt", "lower");
  PackFileManager m;
  m.SetElemFileRootPath(root.c_str());
  int rec = m.CreatePack((dir / "d.pkg").c_str(), 0, 0);
  EXPECT_EQ(m.AddElemToPkg(rec, "A.txt"), 1);
  // Case folding gives both names one id. An add by path refuses a taken id, while an add by
  // ELEM_FILE_INFO replaces the element, as id 1002 shows further down.
  EXPECT_EQ(m.AddElemToPkg(rec, "a.txt"), 0);
  EXPECT_TRUE(logHas("has the same id"));
  ELEM_FILE_INFO info{};
  info.nPackIndex = rec;
  info.id = 5;
  unsigned char byte = 1;
  EXPECT_EQ(m.AddElemToPkg(info, &byte), 0);  // zero sizes
  info.origSize = info.storedSize = 1;
  EXPECT_EQ(m.AddElemToPkg(info, nullptr), 0);
  info.nPackIndex = 4;
  EXPECT_EQ(m.AddElemToPkg(info, &byte), 0);
  info.nPackIndex = rec;
  // The loop runs on the pack's count, which starts at 1 for A.txt, so 199999 even ids from 1002
  // up are added.
  for (uint32_t i = 1; m.GetElemCountInPkg(rec) < 200000; ++i) {
    info.id = i * 2 + 1000;
    ASSERT_EQ(m.AddElemToPkg(info, &byte), 1);
  }
  // 3 is odd and thus not among the added ids, so this element would be number 200001.
  info.id = 3;
  EXPECT_EQ(m.AddElemToPkg(info, &byte), 0);
  EXPECT_TRUE(logHas("Error: the elem file count in a single pkg has reach 200000"));
  info.id = 1002;  // replacing still works at the limit
  EXPECT_EQ(m.AddElemToPkg(info, &byte), 1);
  EXPECT_TRUE(m.ClosePack(rec));
  pack::PackReader r;
  ASSERT_EQ(r.open(dir / "d.pkg"), pack::OpenStatus::Ok);
  EXPECT_EQ(r.count(), 200000u);
}

// Writes are gathered and applied later; replacing the same element twice,
// and replacing one appended in the same session, must land in order.
TEST_F(PackMaint, RepeatedReplacementsInOneSessionLandInOrder) {
  std::string a = create("a.pkg", {{"x", "0123456789"}, {"y", "abcdefghij"}});
  PackFileManager m;
  int rec = m.CreatePack(a.c_str(), 1, 0);
  ASSERT_GE(rec, 0);
  auto add = [&](const char* name, const std::string& bytes) {
    ELEM_FILE_INFO info{};
    info.nPackIndex = rec;
    info.id = id(name);
    info.origSize = info.storedSize = static_cast<uint32_t>(bytes.size());
    std::snprintf(info.fileName, sizeof info.fileName, "\\%s", name);
    return m.AddElemToPkg(info, bytes.data());
  };
  EXPECT_EQ(add("x", "AAAAAAAAAA"), 1);            // in place
  // Applied in the wrong order, the ten A's would land over the five B's.
  EXPECT_EQ(add("x", "BBBBB"), 1);                 // in place again, shorter
  EXPECT_EQ(add("z", "zzzzzzzz"), 1);              // appended
  EXPECT_EQ(add("z", "ZZZ"), 1);                   // replaced while still gathered
  EXPECT_EQ(add("y", "yyyyyyyyyyyyyyyyyyyy"), 1);  // larger: appended
  uint32_t size = 0;
  int32_t at = -1;
  ASSERT_TRUE(m.FindElem(id("x"), rec, &at));
  unsigned char* b = m.AllocBufferAndReadElemFile(rec, at, &size);  // reads see pending writes
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), size), "BBBBB");
  // The caller owns the returned buffer and releases it with free.
  std::free(b);
  ASSERT_TRUE(m.ClosePack(rec));
  auto c = contents(a);
  EXPECT_EQ(c[id("x")], bytesOf("BBBBB"));
  EXPECT_EQ(c[id("z")], bytesOf("ZZZ"));
  EXPECT_EQ(c[id("y")], bytesOf("yyyyyyyyyyyyyyyyyyyy"));
  EXPECT_TRUE(pack::verifyPack(a).ok);
}

// An update copies the old pack into the new one lazily, window by window
// around the replacements; whatever the file order, the replacement pattern,
// or reads of the target between adds, every old byte must arrive intact.
TEST_F(PackMaint, UpdatesCarryEveryOldByteWhateverTheLayout) {
  struct Case {
    const char* name;
    bool shuffledFileOrder;  // file order unrelated to id order
    int replaceEvery;        // replace every n-th element (0: none)
    int appendCount;
    bool readBetween;  // read untouched elements of the target mid-way
  };
  const Case cases[] = {
      {"sparse replacements, id order", false, 97, 10, false},
      {"a few replacements megabytes apart", false, 2500, 5, true},
      {"dense replacements past the gather limit", false, 2, 50, false},
      {"shuffled file order, dense", true, 3, 30, false},
      {"shuffled file order, reads between adds", true, 5, 20, true},
      {"appends only", false, 0, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(11);
    std::vector<RawElement> elements;
    for (uint32_t i = 1; i <= 6000; ++i) {
      Bytes b(500 + rng() % 3000);  // about 10 MiB: many windows and gaps
      for (auto& x : b) x = static_cast<unsigned char>(rng());
      elements.push_back({i * 16, b});
    }
    if (c.shuffledFileOrder) std::shuffle(elements.begin(), elements.end(), rng);
    std::string pkg = dir / "lazy.pkg";
    writeFile(pkg, buildPack(elements));
    std::map<uint32_t, Bytes> expect;
    for (const auto& e : elements) expect[e.id] = e.content;

    PackFileManager m;
    int rec = m.CreatePack(pkg.c_str(), 1, 0);
    ASSERT_GE(rec, 0);
    auto add = [&](uint32_t elemId, const Bytes& b) {
      ELEM_FILE_INFO info{};
      info.nPackIndex = rec;
      info.id = elemId;
      info.origSize = info.storedSize = static_cast<uint32_t>(b.size());
      std::snprintf(info.fileName, sizeof info.fileName, "\\e%u", elemId);
      ASSERT_EQ(m.AddElemToPkg(info, b.data()), 1);
      expect[elemId] = b;
    };
    // A step of 0 would never end, so it skips the loop altogether. A step of 97 gives 62
    // replacements, one of 2500 only three, at elements 1, 2501 and 5001.
    for (size_t k = 0; c.replaceEvery && k < 6000; k += static_cast<size_t>(c.replaceEvery)) {
      uint32_t elemId = static_cast<uint32_t>(k + 1) * 16;
      // Mostly in place (same size or smaller), sometimes larger (appended).
      size_t old = expect[elemId].size();
      // About one in four grows by 100 bytes and cannot fit. The others keep more than half their
      // size: 500 bytes become 251 to 500, never 0, since an add of size 0 is refused.
      Bytes b(rng() % 4 == 0 ? old + 100 : old - rng() % (old / 2));
      for (auto& x : b) x = static_cast<unsigned char>(rng());
      add(elemId, b);
      if (c.readBetween && k % 50 == 0) {
        // The element picked may have been replaced already; expect follows each add, so the
        // comparison holds for old and new content.
        uint32_t other = static_cast<uint32_t>(rng() % 6000 + 1) * 16;
        int32_t at = -1;
        ASSERT_TRUE(m.FindElem(other, rec, &at));
        Bytes got(expect[other].size());
        ASSERT_EQ(m.GetElemStoreDataInPkg(rec, at, got.data(), static_cast<uint32_t>(got.size())),
                  got.size());
        EXPECT_EQ(got, expect[other]);
      }
    }
    for (int k = 0; k < c.appendCount; ++k) {
      Bytes b(100 + rng() % 5000);
      for (auto& x : b) x = static_cast<unsigned char>(rng());
      // Ids of the form 16k + 7 never meet the old ids, which are multiples of 16, so each of
      // these is an append.
      add(static_cast<uint32_t>(k) * 16 + 7, b);
    }
    if (c.readBetween) {
      int32_t at = -1;
      // This is the highest old id, read before ClosePack: the target must hand out old bytes
      // correctly while the update is still unfinished.
      ASSERT_TRUE(m.FindElem(6000 * 16, rec, &at));
      Bytes got(expect[6000 * 16].size());
      ASSERT_EQ(m.GetElemStoreDataInPkg(rec, at, got.data(), static_cast<uint32_t>(got.size())),
                got.size());
      EXPECT_EQ(got, expect[6000 * 16]);
    }
    ASSERT_TRUE(m.ClosePack(rec));
    auto have = contents(pkg);
    ASSERT_EQ(have.size(), expect.size());
    for (const auto& [elemId, bytes] : expect) ASSERT_EQ(have[elemId], bytes) << "id " << elemId;
    EXPECT_TRUE(pack::verifyPack(pkg).ok);
  }
}

TEST_F(PackMaint, ScanHandsEachIdOnceLowestRecordFirst) {
  std::string a = create("a.pkg", {{"s", "from a"}, {"a", "1"}});
  std::string b = create("b.pkg", {{"s", "from b"}, {"b", "2"}});
  PackFileManager* m = PackFileManager::LoadPackFiles(a.c_str(), b.c_str());
  ASSERT_NE(m, nullptr);
  std::vector<std::pair<int, std::string>> seen;
  int32_t n = 0;
  // Without a capture the lambda converts to a plain function pointer, so seen travels through
  // ctx. Returning 1 goes on with the scan, 0 ends it.
  auto cb = [](ELEM_FILE_INFO* info, void* ctx) {
    static_cast<std::vector<std::pair<int, std::string>>*>(ctx)->push_back(
        {info->nPackIndex, info->fileName});
    return 1;
  };
  EXPECT_EQ(m->ScanAllPack(cb, &seen, &n), 1);
  EXPECT_EQ(n, 3);
  int fromB = 0;
  for (auto& [rec, name] : seen) {
    if (name == "\\s") {
      EXPECT_EQ(rec, 0);
    }
    if (rec == 1) ++fromB;
  }
  EXPECT_EQ(fromB, 1);
  auto stop = [](ELEM_FILE_INFO*, void*) { return 0; };
  EXPECT_EQ(m->ScanAllPack(stop, nullptr, &n), 0);
  // The element on which the callback stopped is counted too.
  EXPECT_EQ(n, 1);
  ELEM_FILE_INFO info;
  EXPECT_TRUE(m->GetElemInfo("B", &info));
  EXPECT_EQ(info.nPackIndex, 1);
  EXPECT_FALSE(m->GetElemInfo("nope", &info));
  // A miss sets the pack index to -1 besides returning false.
  EXPECT_EQ(info.nPackIndex, -1);
  // LoadPackFiles hands out a manager that is given back with Release, not delete.
  m->Release();
}

TEST_F(PackMaint, ExtractOneAndAll) {
  std::string a = create("a.pkg", {{"ui/a.png", "PNG"}, {"b.txt", "bee"}});
  std::string out = dir / "x/out.bin";
  ASSERT_EQ(ExtractPkg(a.c_str(), "", "ui/a.png", out.c_str()), 1);
  EXPECT_EQ(readFile(out), bytesOf("PNG"));
  EXPECT_EQ(ExtractPkg(a.c_str(), "", "missing", out.c_str()), 0);
  EXPECT_TRUE(logHas("ERROR: Unpack file [missing] from package"));
  // A list row naming a path outside the folder is not followed.
  PackFileElement l;
  ASSERT_EQ(l.Load((a + ".txt").c_str()), 1);
  auto rows = l.Rows();
  std::string all = dir / "all";
  // With no element name, the whole pack is written under the folder given as second argument,
  // each element by the path in its list row.
  ASSERT_EQ(ExtractPkg(a.c_str(), all.c_str(), "", ""), 1);
  EXPECT_EQ(readFile(all + "/ui/a.png"), bytesOf("PNG"));
  EXPECT_EQ(readFile(all + "/b.txt"), bytesOf("bee"));
  EXPECT_TRUE(logHas("SUCCESS: Unpack 2 files from package"));
  writeFile(
      a + ".txt", std::string("Totals:1\tPackTime:2024-1-1 0:0:0\tCRC:0\r\n") +
                      "Index\tID\tTime\t\t\t\tFileName\t\tOrigSize\tSize\tCompress\tCRC\r\n" +
                      "0\t" +
                      [&] {
                        // Lists write ids in hex, so the row must too if it is to name a real
                        // element.
                        char b[16];
                        std::snprintf(b, 16, "%x", rows[0].id);
                        return std::string(b);
                      }() +
                      "\t2024-1-1 0:0:0\t\\..\\..\\evil\t3\t3\t0\t0\r\n");
  g_log.clear();
  ASSERT_EQ(ExtractPkg(a.c_str(), all.c_str(), "", ""), 1);
  EXPECT_TRUE(logHas("SUCCESS: Unpack 0 files"));
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/evil"));
}

// Extracting every element writes below the output folder only: a
// symbolic link planted there (for a folder or for a file) is refused, not
// followed, and the extraction reports the failure.
TEST_F(PackMaint, ExtractAllDoesNotFollowLinksInTheOutputFolder) {
  std::string a = create("a.pkg", {{"ui/a.png", "PNG"}, {"b.txt", "bee"}, {"c.txt", "sea"}});
  const std::string all = dir / "all", outside = dir / "outside";
  std::filesystem::create_directories(all);
  std::filesystem::create_directories(outside);
  writeFile(outside + "/b.txt", "precious");
  std::filesystem::create_symlink(outside, all + "/ui");                // a folder link
  std::filesystem::create_symlink(outside + "/b.txt", all + "/b.txt");  // a file link
  // Two elements fail and the call returns 0, yet the third is written and counted, so 0 does not
  // mean that nothing was extracted.
  EXPECT_EQ(ExtractPkg(a.c_str(), all.c_str(), "", ""), 0);
  EXPECT_EQ(readFile(outside + "/b.txt"), bytesOf("precious"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/a.png"));
  EXPECT_TRUE(std::filesystem::is_symlink(all + "/b.txt"));
  EXPECT_EQ(readFile(all + "/c.txt"), bytesOf("sea"));  // the others are written
  EXPECT_TRUE(logHas("ERROR: Unpack file [ui/a.png]"));
  EXPECT_TRUE(logHas("ERROR: Unpack file [b.txt]"));
  EXPECT_TRUE(logHas("SUCCESS: Unpack 1 files from package"));
}

TEST_F(PackMaint, PackFolderTakesNamesWithADot) {
  std::string root = dir / "root";
  writeFile(root + "/data/a.txt", "a");
  writeFile(root + "/data/Makefile", "m");
  writeFile(root + "/data/sub/b.png", "b");
  ASSERT_EQ(PackFolder((dir / "f.pkg").c_str(), root.c_str(), "data"), 1);
  auto c = contents(dir / "f.pkg");
  // Makefile has no dot in its name and is left out. Ids are built from the path below root, so
  // the packed folder's own name, data, is part of them.
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c[id("data/sub/b.png")], bytesOf("b"));
  EXPECT_TRUE(logHas("SUCCESS: Pack [data] Folder to ["));
}

// Element-list reading: a table of list texts and what they yield.
TEST_F(PackMaint, ElementListParsing) {
  const std::string head =
      "Totals:2\tPackTime:2024-5-6 7:8:9\tCRC:abc\r\n"
      "Index\tID\tTime\t\t\t\tFileName\t\tOrigSize\tSize\tCompress\tCRC\r\n";
  const std::string r0 = "0\t1f\t2024-5-6 7:8:9\t\\ui\\a.png\t10\t10\t0\tdeadbeef\r\n";
  // Two tabs in a row make an empty name, which is valid.
  const std::string r1 = "1\t20\t2024-5-6 7:8:9\t\t20\t20\t0\t0\r\n";
  struct Case {
    const char* what;
    std::string text;
    int result;
    int rows;
  } cases[] = {
      {"two rows", head + r0 + r1, 1, 2},
      {"last row without line end", head + r0 + r1.substr(0, r1.size() - 2), 1, 2},
      {"row with a wrong index stops reading", head + r1 + r0, 0, 0},
      {"bad header", "Totals:x\r\n" + r0, 0, 0},
      {"total larger than rows", "Totals:3" + head.substr(8) + r0 + r1, 0, 2},
      {"truncated row", head + r0 + "1\t20\t2024-5-6 7:8:9\t\t20\t", 0, 1},
      {"empty", "", 0, 0},
  };
  // Parse returns 1 when as many rows were read as Totals says, and each row's index must equal
  // its position. Rows read before the fault stay: the truncated text gives 0 but keeps one row.
  for (const auto& c : cases) {
    PackFileElement l;
    EXPECT_EQ(l.Parse(c.text.data(), c.text.size()), c.result) << c.what;
    EXPECT_EQ(l.GetCount(), c.rows) << c.what;
  }
  PackFileElement l;
  std::string t = head + r0 + r1;
  ASSERT_EQ(l.Parse(t.data(), t.size()), 1);
  // CRC and ID are read as hex, sizes as decimal: 1f is 31, but a size of 10 stays 10.
  EXPECT_EQ(l.GetCrc(), 0xABCu);
  PACK_ELEMENT_INFO row;
  ASSERT_TRUE(l.GetElemInfo(0x1f, &row));
  EXPECT_STREQ(row.fileName, "\\ui\\a.png");
  EXPECT_EQ(row.crc, 0xDEADBEEFu);
  EXPECT_EQ(row.origSize, 10u);
  ASSERT_TRUE(l.GetElemInfo(0x20, &row));
  EXPECT_STREQ(row.fileName, "");
  EXPECT_EQ(row.origSize, 20u);
  // Round trip through Save.
  ASSERT_EQ(l.Save((dir / "l.txt").c_str(), 0xABC, 1700000000), 1);
  PackFileElement back;
  EXPECT_EQ(back.Load((dir / "l.txt").c_str()), 1);
  EXPECT_TRUE(back.IsMatch(2, 0xABC));
}

// A merge killed at random points leaves a pack that verifies, holding either
// the old content or the new.
TEST_F(PackMaint, MergeKilledAtRandomPointsLeavesAValidPack) {
  std::vector<RawElement> base, patch;
  std::mt19937 rng(7);
  // Base ids are multiples of 3 and patch ids of 5, so the 600 multiples of 15 up to 9000 are
  // replaced and 2400 ids are new, 5400 in all. The size ranges overlap, so some replacements fit
  // and others do not.
  for (uint32_t i = 1; i <= 3000; ++i) base.push_back({i * 3, Bytes(1024 + rng() % 1024, 'b')});
  for (uint32_t i = 1; i <= 3000; ++i) patch.push_back({i * 5, Bytes(512 + rng() % 2048, 'p')});
  Bytes baseBytes = buildPack(base);
  writeFile(dir / "patch.pkg", buildPack(patch));
  std::string dst = dir / "dst.pkg";
  // One unkilled run gives the duration and the expected new content.
  writeFile(dst, baseBytes);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(MergePkg(dst.c_str(), (dir / "patch.pkg").c_str()), 1);
  auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  auto merged = contents(dst);
  auto old = independentRead(baseBytes);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 12; ++round) {
    writeFile(dst, baseBytes);
    // Without this a round would start with the list of an earlier merge, unlike the timed run.
    std::filesystem::remove(dst + ".txt");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      MergePkg(dst.c_str(), (dir / "patch.pkg").c_str());
      // _exit leaves without running the parent's exit handlers or flushing its copied output
      // buffers.
      _exit(0);
    }
    // The wait lies between nothing and about 125% of the timed run, so kills can fall before,
    // during and after the merge.
    usleep(static_cast<useconds_t>(rng() % static_cast<uint64_t>(us * 5 / 4 + 1)));
    kill(pid, SIGKILL);
    int st;
    // The child must be gone before the pack is looked at. It may have finished by itself, so its
    // status is not tested.
    waitpid(pid, &st, 0);
    auto v = pack::verifyPack(dst);
    ASSERT_TRUE(v.ok) << "round " << round << ": " << (v.problems.empty() ? "" : v.problems[0]);
    auto now = contents(dst);
    // Any mix of old and new elements falls through to FAIL.
    if (now == old)
      ++sawOld;
    else if (now == merged)
      ++sawNew;
    else
      FAIL() << "round " << round << ": neither the old nor the new content";
  }
  EXPECT_EQ(sawOld + sawNew, 12);
  // What the killed writers left behind goes with the next write.
  writeFile(dst + ".tmpAbC123", "stale");
  ASSERT_EQ(MergePkg(dst.c_str(), (dir / "patch.pkg").c_str()), 1);
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  std::printf("killed merges: %d left the old pack, %d the new one\n", sawOld, sawNew);
}

}  // namespace
