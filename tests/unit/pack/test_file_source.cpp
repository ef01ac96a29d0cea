// The engine's FileUtils reading through the packs.
#include <gtest/gtest.h>

#include "engine/files/FileUtils.h"
#include "src/pack/PackFileSource.h"
#include "src/pack/PackFileSystem.h"
#include "src/pack/PackHost.h"
#include "tests/unit/pack/PackTestUtil.h"

using namespace packtest;

namespace {

class PackFileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pack::setHost(pack::PackHost{});
    pack::testing::resetMiniMode();
    engine::FileUtils::destroyInstance();
    writeFile(dir / "res.pkg",
              buildPackByPath({{"ui/a.png", "from pack"}, {"both.txt", "pack copy"}}));
    writeFile(dir / "list.txt", "res.pkg\r\n");
    writeFile(dir / "both.txt", "disk copy");
    files()->setAppWorkPath(dir.path);
  }
  void TearDown() override {
    PF_ClearPkgFiles();
    engine::FileUtils::destroyInstance();
    pack::testing::resetMiniMode();
  }
  static engine::FileUtils* files() { return engine::FileUtils::getInstance(); }
  static std::string text(const std::vector<unsigned char>& b) {
    return std::string(b.begin(), b.end());
  }
  ScratchDir dir;
};

TEST_F(PackFileSourceTest, EngineReadsGoThroughThePacks) {
  // The list's relative line resolves against the work path.
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  EXPECT_EQ(files()->getFileSource() != nullptr, true);
  EXPECT_EQ(text(files()->getDataFromFile("ui/a.png")), "from pack");
  EXPECT_EQ(files()->fullPathForFilename("ui/a.png"), "ui/a.png");
  // A file in the work directory wins over the packs.
  EXPECT_EQ(text(files()->getDataFromFile("both.txt")), "disk copy");
  std::vector<unsigned char> out;
  EXPECT_EQ(files()->getContents("missing.png", out), engine::FileUtils::Status::NotExists);
  // Asset mode does not consult the packs.
  files()->setEnabledAssetFiles(true);
  EXPECT_EQ(files()->getContents("ui/a.png", out), engine::FileUtils::Status::NotExists);
  files()->setEnabledAssetFiles(false);
  // The pack code takes the work path from the engine.
  EXPECT_EQ(pack::workPath(), dir.path + "/");
}

TEST_F(PackFileSourceTest, SurvivesFileUtilsBeingRecreated) {
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  engine::FileUtils::destroyInstance();  // as a restart does
  PF_ClearPkgFiles();
  files()->setAppWorkPath(dir.path);
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  EXPECT_EQ(text(files()->getDataFromFile("ui/a.png")), "from pack");
}

// The source reads an element the same whether the cache holds it or not,
// and leaves the cache as it found it; an empty element is an empty success.
TEST_F(PackFileSourceTest, SourceReadsAreWholeWithOrWithoutTheCache) {
  writeFile(dir / "res.pkg", buildPackByPath({{"ui/a.png", "from pack"}, {"empty.txt", ""}}));
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  engine::FileSource* source = files()->getFileSource();
  ASSERT_NE(source, nullptr);
  std::vector<unsigned char> out{'x'};
  ASSERT_TRUE(source->read("ui/a.png", out));
  EXPECT_EQ(text(out), "from pack");
  EXPECT_EQ(XPackFile::CacheCount(), 0);  // a whole read goes past the cache
  // Now cached (a small read loads it whole), then read whole again.
  IFile* f = pfopen("ui/a.png", "rb");
  char first = 0;
  ASSERT_EQ(pfread(&first, 1, 1, f), 1u);
  pfclose(f);
  ASSERT_EQ(XPackFile::CacheCount(), 1);
  ASSERT_TRUE(source->read("ui/a.png", out));
  EXPECT_EQ(text(out), "from pack");
  EXPECT_EQ(XPackFile::CacheCount(), 1);
  ASSERT_TRUE(source->read("empty.txt", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(source->read("missing.png", out));
  EXPECT_TRUE(out.empty());
}

// The work path the pack code sees: the engine's own, unless a test's hook
// says otherwise; a caller's string is overwritten, never appended to.
TEST_F(PackFileSourceTest, WorkPathComesFromTheLayerInForce) {
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  std::string out = "stale";
  pack::host().appWorkPath(out);
  EXPECT_EQ(out, dir.path + "/");
  pack::PackHost custom;
  custom.appWorkPath = [](std::string& into) { into = "/custom/"; };
  pack::setHost(custom);
  pack::host().appWorkPath(out);
  EXPECT_EQ(out, "/custom/");
  pack::setHost(pack::PackHost{});
  pack::host().appWorkPath(out);
  EXPECT_EQ(out, dir.path + "/");
}

TEST_F(PackFileSourceTest, MiniFilesAreFoundThroughTheSource) {
  writeFile(dir / "list.txt", "res.pkg\r\nAssetsMini.pkg\r\n");
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  ASSERT_TRUE(PF_IsMiniMode());
  writeFile(dir / ("mini/" + std::to_string(PF_GetFileNameHash("dl/new.png"))), "downloaded");
  EXPECT_EQ(text(files()->getDataFromFile("dl/new.png")), "downloaded");
}

}  // namespace
