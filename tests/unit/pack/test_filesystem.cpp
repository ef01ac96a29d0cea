// The engine pack list, the element cache, file handles and the PF_/pf API.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"
#include "tests/unit/pack/PackTestUtil.h"

using namespace packtest;

namespace {

// Exercises pack loading, lookup, caching and handles from end to end: each test writes small
// packs and a list file into a scratch directory, loads them, then reads elements back by name or
// id. The pack list, element cache, mini flag and host hooks are process-wide, so the fixture
// resets them before and after each test. Lookup tests mostly compare the text a handle returns,
// since that shows which source won. Cache and index tests go lower, to element references and
// cache entries, where a wrong choice could still yield plausible bytes.
std::string g_workPath;
// Installed as the host's work path hook, it reads the global on each call, so a test can change
// the work path after loading its packs without setting the host again.
void workPathHook(std::string& out) { out = g_workPath; }

class PackFs : public ::testing::Test {
 protected:
  // Leaves the work path empty, so a test that needs one sets g_workPath itself. The mini flag
  // gets its own reset beside the pack clearing, because a list line can set it even when no pack
  // opens.
  void SetUp() override {
    g_workPath.clear();
    pack::PackHost h;
    h.appWorkPath = workPathHook;
    pack::setHost(h);
    pack::testing::resetMiniMode();
    PF_ClearPkgFiles();
  }
  // Closes the packs before the dir member is destroyed, which deletes the files under them, and
  // puts back a default host so that later tests don't call this file's hook.
  void TearDown() override {
    PF_ClearPkgFiles();
    pack::testing::resetMiniMode();
    pack::setHost(pack::PackHost{});
  }
  // Returns the full path of the new pack, so a list line naming it doesn't depend on the work
  // path, which is empty in most tests.
  std::string pack(const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    writeFile(dir / name, buildPackByPath(files));
    return dir / name;
  }
  // Each call overwrites the same list.txt, so a test that loads twice replaces its list. Lines
  // end in CRLF, which the loader has to strip to get a usable path.
  std::string list(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    writeFile(dir / "list.txt", s);
    return dir / "list.txt";
  }
  static std::string readAll(const char* path) {
    IFile* f = pfopen(path, "rb");
    if (!f) return "<none>";
    std::string s(pfsize(f), '\0');
    uint32_t n = pfread(s.data(), 1, static_cast<uint32_t>(s.size()), f);
    s.resize(n);
    pfclose(f);
    return s;
  }
  ScratchDir dir;
};

TEST_F(PackFs, ListSkipsMissingPacksAndLaterLinesWin) {
  std::string a = pack("a.pkg", {{"x.txt", "from a"}, {"only_a", "A"}});
  std::string c = pack("c.pkg", {{"x.txt", "from c"}});
  // Three lines with one missing pack must leave two slots without a gap: a in slot 0 and c in
  // slot 1. Both hold x.txt, so the text read shows which slot was searched first.
  ASSERT_EQ(PF_LoadPkgFiles(list({a, dir / "missing.pkg", c}).c_str()), 1);
  EXPECT_EQ(EnginePackList().GetCount(), 2);
  EXPECT_TRUE(EnginePackList().IsSlotOpen(1));  // the third line took slot 1
  EXPECT_EQ(readAll("x.txt"), "from c");
  // The element was stored as "only_a", so finding it under capitals requires the name hash to
  // ignore case.
  EXPECT_EQ(readAll("ONLY_A"), "A");
  EXPECT_EQ(readAll("nothing"), "<none>");
  EXPECT_EQ(pfexists("x.txt"), 1);
  EXPECT_EQ(pfexists(""), 0);
  EXPECT_EQ(PF_LoadPkgFiles(""), 0);
  EXPECT_EQ(PF_LoadPkgFiles((dir / "no-list").c_str()), 0);
}

TEST_F(PackFs, AssetsMiniLineSetsMiniFlagEvenWhenItFails) {
  EXPECT_FALSE(PF_IsMiniMode());
  // No such pack is written, so the flag can only come from the name on the line, while the failed
  // open leaves the count at 0.
  PF_LoadPkgFiles(list({"AssetsMini.pkg"}).c_str());
  EXPECT_TRUE(PF_IsMiniMode());
  EXPECT_EQ(EnginePackList().GetCount(), 0);
}

TEST_F(PackFs, LookupOrderSlotsDiskAndMini) {
  std::string s0 = pack("s0.pkg", {{"both.txt", "slot0"}, {"base.txt", "slot0"}});
  std::string s1 = pack("s1.pkg", {{"other", "1"}});
  std::string s2 = pack("s2.pkg", {{"both.txt", "slot2"}});
  ASSERT_EQ(PF_LoadPkgFiles(list({s0, s1, s2}).c_str()), 1);
  // Pack paths in the list are absolute, so the work path matters only to the lookups from here
  // on.
  g_workPath = dir.path + "/";
  EXPECT_EQ(readAll("both.txt"), "slot2");
  EXPECT_EQ(readAll("base.txt"), "slot0");
  // In mini mode the downloaded single file wins over slot 0.
  PF_LoadPkgFiles(list({s0, s1, s2, "AssetsMini.pkg"}).c_str());
  ASSERT_TRUE(PF_IsMiniMode());
  // A mini file is named by the decimal hash of its relative path, in the mini directory under the
  // work path.
  writeFile(dir / ("mini/" + std::to_string(PF_GetFileNameHash("base.txt"))), "mini copy");
  EXPECT_EQ(readAll("base.txt"), "mini copy");
  // A path under the work path never consults the packs.
  std::string full = dir / "base.txt";
  // There is no base.txt on disk yet, so the full path falls back to the mini copy. Once the disk
  // file is written it wins over that copy.
  EXPECT_EQ(readAll(full.c_str()), "mini copy");
  writeFile(full, "disk copy");
  EXPECT_EQ(readAll(full.c_str()), "disk copy");
  std::string packOnly = dir / "both.txt";
  EXPECT_EQ(readAll(packOnly.c_str()), "<none>");
}

TEST_F(PackFs, EmptyWorkPathPrefersDiskOverSlotZero) {
  std::string s0 = pack("s0.pkg", {{"f.txt", "pack"}});
  ASSERT_EQ(PF_LoadPkgFiles(list({s0}).c_str()), 1);
  std::string disk = dir / "f.txt";
  EXPECT_EQ(readAll("f.txt"), "pack");
  writeFile(disk, "disk");
  EXPECT_EQ(readAll(disk.c_str()), "disk");
}

TEST_F(PackFs, ReadsInPiecesSeekAndBuffer) {
  std::string content(250, 'q');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(PF_LoadPkgFiles(
                list({pack("p.pkg", {{"e", content}, {"s25", std::string(25, 'z')}})}).c_str()),
            1);
  IFile* f = pfopen("e", "rb");
  ASSERT_NE(f, nullptr);
  char buf[100];
  EXPECT_EQ(pfread(buf, 1, 100, f), 100u);
  EXPECT_EQ(pfread(buf, 1, 100, f), 100u);
  EXPECT_EQ(pfread(buf, 1, 100, f), 50u);
  EXPECT_EQ(std::string(buf, 50), content.substr(200));
  EXPECT_EQ(pfread(buf, 1, 100, f), 0u);
  // Seeks return the new position, clamped to 0..250: 10 back from the end is 240, 1000 back from
  // there stops at 0, and 1000 from the start stops at 250.
  EXPECT_EQ(pfseek(f, -10, 2), 240);
  EXPECT_EQ(pfseek(f, -1000, 1), 0);
  EXPECT_EQ(pfseek(f, 1000, 0), 250);
  EXPECT_EQ(pfseek(f, 5, 9), 250);  // unknown whence keeps the position
  pfseek(f, 3, 0);
  auto* whole = static_cast<const char*>(f->GetBuffer());
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(std::string(whole, 250), content);
  EXPECT_EQ(pfread(buf, 1, 4, f), 4u);  // own buffer keeps the position
  EXPECT_EQ(std::string(buf, 4), content.substr(3, 4));
  EXPECT_EQ(pfwrite(buf, 1, 4, f), 0u);
  pfclose(f);
  IFile* g = pfopen("s25", "rb");
  char b40[40];
  // The result counts bytes, not items: 4 * 10 asks for 40, the element holds 25, and 25 comes
  // back, where fread would report 6 whole items.
  EXPECT_EQ(pfread(b40, 4, 10, g), 25u);
  pfclose(g);
  EXPECT_EQ(pfread(b40, 1, 1, nullptr), 0u);
  EXPECT_EQ(pfsize(nullptr), 0u);
}

TEST_F(PackFs, CacheEvictsByAgeWithTiesToLowestEntry) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 12; ++i) files.push_back({"f" + std::to_string(i), std::string(10, 'a' + i)});
  ASSERT_EQ(PF_LoadPkgFiles(list({pack("p.pkg", files)}).c_str()), 1);
  auto touch = [](int i) {  // a small read goes through the cache
    IFile* f = pfopen(("f" + std::to_string(i)).c_str(), "rb");
    char c;
    EXPECT_EQ(pfread(&c, 1, 1, f), 1u);
    EXPECT_EQ(c, 'a' + i);
    pfclose(f);
  };
  for (int i = 0; i < 8; ++i) touch(i);
  // The cache is now full with f0 to f7 in entries 0 to 7, so the next new element has to evict
  // one.
  EXPECT_EQ(XPackFile::CacheCount(), 8);
  touch(8);  // all used since the last eviction: entry 0 goes
  EXPECT_EQ(XPackFile::CacheEntry(0).id, PF_GetFileNameHash("f8"));
  touch(1);  // used between evictions
  touch(9);  // entries 2..7 are all older than 1: entry 2 goes
  EXPECT_EQ(XPackFile::CacheEntry(2).id, PF_GetFileNameHash("f9"));
  EXPECT_EQ(XPackFile::CacheEntry(1).id, PF_GetFileNameHash("f1"));
  // Each eviction lowers the age of the entries it leaves behind by one, and a use puts it back to
  // the maximum. Entry 3 was last used before both evictions, so it stands two below the maximum.
  EXPECT_EQ(XPackFile::CacheEntry(3).age, 0xFFFFFFFFu - 2);
}

// Two packs hold different content under the same id: a cached element of
// one must never be served for the other.
TEST_F(PackFs, CacheNeverCrossesPacks) {
  std::string a = pack("a.pkg", {{"same", "AAAA-content"}});
  std::string b = pack("b.pkg", {{"same", "BB"}});
  ASSERT_EQ(PF_LoadPkgFiles(list({a, b}).c_str()), 1);
  XPackElemFileRef refA, refB;
  ASSERT_TRUE(EnginePackList().FindElemFileA(PF_GetFileNameHash("same"), refA));
  char c;
  // Asking for one byte of a longer element takes the cached path, as does the read through refB
  // below. A cache keyed by id alone would then answer 'A' for slot 1.
  ASSERT_EQ(EnginePackList().ElemFileRead(refA, &c, 1), 1u);  // slot 0's bytes now cached
  ASSERT_TRUE(EnginePackList().FindElemFileB(PF_GetFileNameHash("same"), refB));
  EXPECT_EQ(refB.packSlot, 1);
  EXPECT_EQ(refB.size, 2u);
  char buf[16] = {};
  EXPECT_EQ(EnginePackList().ElemFileRead(refB, buf, 1), 1u);
  EXPECT_EQ(buf[0], 'B');
  EXPECT_EQ(readAll("same"), "BB");
  // A pack replaced in its slot does not inherit the old pack's cache.
  std::string a2 = pack("a2.pkg", {{"same", "ZZZZ-content"}});
  ASSERT_EQ(PF_LoadPkgFile(0, a2.c_str()), 1);
  // The old reference still fits the new pack because both packs hold one element of 12 bytes at
  // the same place. Only the position needs rewinding, and stale cache data would show up as
  // "AAAA".
  refA.position = 0;
  EXPECT_EQ(EnginePackList().ElemFileRead(refA, buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "ZZZZ");
}

TEST_F(PackFs, SlotOperationsAndCounts) {
  std::string a = pack("a.pkg", {{"a", "1"}});
  std::string b = pack("b.pkg", {{"b", "2"}});
  std::string c = pack("c.pkg", {{"c", "3"}});
  std::string d = pack("d.pkg", {{"d", "4"}});
  ASSERT_EQ(PF_LoadPkgFiles(list({a, b, c}).c_str()), 1);
  PF_ClearPkgFile(5);  // from >= count: nothing
  EXPECT_EQ(pfexists("c"), 1);
  // Loading into a slot doesn't raise the count, and lookups stop at the count, so d is held in
  // slot 4 but can't be found.
  EXPECT_EQ(PF_LoadPkgFile(4, d.c_str()), 1);  // held, but above the count
  EXPECT_EQ(pfexists("d"), 0);
  EXPECT_EQ(PF_LoadPkgFile(8, d.c_str()), 0);
  EXPECT_EQ(PF_LoadPkgFile(-1, d.c_str()), 0);
  // Clears slot 1 and the slots after it up to the count, yet the count stays 3: closed slots
  // remain in the range and are passed over by lookups.
  PF_ClearPkgFile(1);
  EXPECT_EQ(EnginePackList().GetCount(), 3);
  EXPECT_EQ(pfexists("a"), 1);
  EXPECT_EQ(pfexists("b"), 0);
  EXPECT_EQ(pfexists("c"), 0);
  PF_ClearPkgFiles();
  EXPECT_EQ(EnginePackList().GetCount(), 0);
  EXPECT_EQ(XPackFile::CacheCount(), 0);
}

// A handle held by two owners survives the first Release.
TEST_F(PackFs, SharedHandleLivesUntilLastRelease) {
  ASSERT_EQ(PF_LoadPkgFiles(list({pack("p.pkg", {{"k", "shared"}})}).c_str()), 1);
  IFile* f = pfopen("k", "rb");
  ASSERT_NE(f, nullptr);
  f->AddRef();
  // The open gives one reference and AddRef a second, so this Release leaves one and the handle
  // must still read. The last Release below ends its life.
  f->Release();
  char buf[6];
  EXPECT_EQ(f->Read(buf, 6), 6u);  // still alive (ASan would flag a freed handle)
  EXPECT_EQ(std::string(buf, 6), "shared");
  f->Release();
}

// A handle that has taken its content keeps reading after the pack closes;
// one that has not fails cleanly.
TEST_F(PackFs, HandlesOutliveTheirPack) {
  ASSERT_EQ(PF_LoadPkgFiles(list({pack("p.pkg", {{"k", "kept"}, {"j", "gone"}})}).c_str()), 1);
  IFile* kept = pfopen("k", "rb");
  IFile* gone = pfopen("j", "rb");
  // Fetching the buffer makes the handle hold its own copy of the content. The other handle has
  // only a reference into the pack, so its reads return 0 once the pack is closed.
  ASSERT_NE(kept->GetBuffer(), nullptr);
  PF_ClearPkgFiles();
  char buf[4];
  EXPECT_EQ(kept->Read(buf, 4), 4u);
  EXPECT_EQ(gone->Read(buf, 4), 0u);
  EXPECT_EQ(gone->GetBuffer(), nullptr);
  pfclose(kept);
  pfclose(gone);
}

// Loader threads read while the main thread clears and reloads the packs.
TEST_F(PackFs, ClearingWhileLoaderThreadsRead) {
  std::vector<std::pair<std::string, std::string>> files;
  // Size and first letter together identify an element: t/1 and t/27 are both filled with 'b', but
  // hold 101 and 127 bytes.
  for (int i = 0; i < 64; ++i)
    files.push_back({"t/" + std::to_string(i), std::string(100 + i, 'a' + i % 26)});
  std::string l = list({pack("p.pkg", files)});
  ASSERT_EQ(PF_LoadPkgFiles(l.c_str()), 1);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      unsigned n = static_cast<unsigned>(t);
      while (!stop) {
        int i = static_cast<int>(n++ % 64);
        IFile* f = pfopen(("t/" + std::to_string(i)).c_str(), "rb");
        // Between a clear and the reload nothing can be found, so a failed open is expected here
        // and simply retried with the next name.
        if (!f) continue;
        const char* b = static_cast<const char*>(f->GetBuffer());
        // A null buffer is accepted, since the pack may close after the open. Only content of the
        // wrong size or letter counts as bad.
        if (b && (f->GetSize() != 100u + i || b[0] != 'a' + i % 26)) ++bad;
        char c;
        f->Seek(0, 0);
        f->Read(&c, 1);
        pfclose(f);
      }
    });
  }
  for (int k = 0; k < 200; ++k) {
    PF_ClearPkgFiles();
    PF_LoadPkgFiles(l.c_str());
  }
  // The readers loop until this is set, so it must come before the joins, and bad is checked only
  // once no thread can still change it.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
}

// Every record of a 200,000-element pack is reachable through a handle.
TEST_F(PackFs, HandleAddressesEveryRecordOfALargePack) {
  std::vector<RawElement> e;
  for (uint32_t i = 1; i <= pack::kPackMaxElements; ++i) {
    Bytes c(4);
    std::memcpy(c.data(), &i, 4);
    // The largest id, 200000 * 7919 = 1583800000, fits in 32 bits, so ids rise with i and sorting
    // keeps record i at index i - 1.
    e.push_back({i * 7919u, c});
  }
  writeFile(dir / "big.pkg", buildPack(e));
  ASSERT_EQ(PF_LoadPkgFiles(list({dir / "big.pkg"}).c_str()), 1);
  // Value 65537 sits at index 65536, the first that doesn't fit in 16 bits, so a truncated index
  // would return the content of record 1.
  for (uint32_t i : {1u, 65536u, 65537u, 131072u, 200000u}) {
    auto* f = new PackFile;
    ASSERT_TRUE(f->OpenA(i * 7919u)) << i;
    uint32_t v = 0;
    EXPECT_EQ(f->Read(&v, 4), 4u);
    EXPECT_EQ(v, i);
    EXPECT_EQ(f->Ref().elemIndex, i - 1);
    f->Release();
  }
}

// Every id of a pack is found at its record and no other id is, across the
// whole id range (both ends, the sign bit) and in packs of every size; a
// malformed index (ids out of order) gets the plain binary search's answers.
TEST_F(PackFs, LookupsFindEveryRecordAndNothingElse) {
  std::mt19937 rng(7);
  const uint32_t edges[] = {1u,          2u,          0x7FFFFFFFu, 0x80000000u,
                            0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (size_t count : {size_t{1}, size_t{3}, size_t{5}, size_t{100}, size_t{5000}}) {
    for (bool sorted : {true, false}) {
      SCOPED_TRACE(testing::Message() << count << (sorted ? " sorted" : " unsorted"));
      // Small packs take only the first edge ids: a count of 3 gives 1, 2 and 0x7FFFFFFF. The
      // fixed seed makes the random rest the same on every run, and setting the low bit keeps 0
      // out.
      std::set<uint32_t> ids(std::begin(edges), std::begin(edges) + std::min<size_t>(7, count));
      while (ids.size() < count) ids.insert(static_cast<uint32_t>(rng()) | 1u);
      std::vector<RawElement> e;
      for (uint32_t id : ids) e.push_back({id, Bytes(4, static_cast<unsigned char>(id))});
      if (sorted) {
        writeFile(dir / "ids.pkg", buildPack(e));
      } else {
        // The index in shuffled order, as a damaged pack would hold it.
        std::shuffle(e.begin(), e.end(), rng);
        Bytes data;
        std::vector<XPackIndexEntry> index;
        for (const auto& el : e) {
          // Offsets follow the shuffled order of the contents, so each record still points at its
          // own bytes and only the id order is broken.
          index.push_back({el.id, static_cast<uint32_t>(4 + data.size()), 4u, 4u});
          data.insert(data.end(), el.content.begin(), el.content.end());
        }
        writeFile(dir / "ids.pkg", buildPackWithIndex(data, index));
      }
      XPackFile pack;
      ASSERT_TRUE(pack.Open((dir / "ids.pkg").c_str(), 0));
      std::vector<uint32_t> probes(ids.begin(), ids.end());
      for (uint32_t id : ids) {
        // Neighbours of real ids are the likeliest false hits. Both 1 - 1 and 0xFFFFFFFF + 1 give
        // 0, which the loop below skips.
        probes.push_back(id - 1);
        probes.push_back(id + 1);
      }
      for (uint32_t id : probes) {
        if (id == 0) continue;
        XPackElemFileRef ref;
        // The reader's own search is the reference answer in both cases. With shuffled ids it may
        // miss one that is present, so only agreement is required there, while sorted packs are
        // also checked against the id set.
        const int64_t expected = pack.Reader().find(id);
        ASSERT_EQ(pack.FindElemFile(id, ref), expected >= 0) << id;
        if (expected >= 0) {
          EXPECT_EQ(ref.elemIndex, static_cast<uint32_t>(expected)) << id;
          if (sorted) {
            EXPECT_EQ(pack.Reader().records()[ref.elemIndex].id, id);
          }
        }
        if (sorted) {
          EXPECT_EQ(expected >= 0, ids.count(id) == 1) << id;
        }
      }
    }
  }
}

TEST_F(PackFs, DiskHelpers) {
  std::string p = dir / "deep/er/file.bin";
  // Neither deep nor er exists yet, so the create call has to make the parent directories.
  SingleFile* f = PF_CreateFile(p.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Write("abc", 3), 3u);
  EXPECT_EQ(f->GetSize(), 3u);
  f->Release();
  EXPECT_EQ(PF_IsFileExist(p.c_str(), 1), 1);
  EXPECT_EQ(PF_IsFileExist("", 0), 0);
  SingleFile* r = PF_OpenSingleFile(p.c_str(), "rb");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->GetBuffer(), nullptr);
  EXPECT_EQ(std::memcmp(r->GetBuffer(), "abc", 3), 0);
  r->Release();
  EXPECT_EQ(PF_OpenSingleFile(nullptr, "rb"), nullptr);
  char out[260];
  PF_GetFullPath(out, "/abs/path");
  EXPECT_STREQ(out, "/abs/path");
  PF_GetFullPath(out, "surely/not/here");
  // A relative path that can't be found yields an empty string, not the input, whereas an absolute
  // one is passed through without having to exist.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(PF_PathIsRelative("a/b"), 1);
  EXPECT_EQ(PF_PathIsRelative("/a"), 0);
  EXPECT_EQ(PF_PathIsRelative(nullptr), 1);
}

}  // namespace
