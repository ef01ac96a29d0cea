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
  EXPECT_EQ(pack::host().appWorkPath(), dir.path + "/");
}

TEST_F(PackFileSourceTest, SurvivesFileUtilsBeingRecreated) {
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  engine::FileUtils::destroyInstance();  // as a restart does
  PF_ClearPkgFiles();
  files()->setAppWorkPath(dir.path);
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  EXPECT_EQ(text(files()->getDataFromFile("ui/a.png")), "from pack");
}

TEST_F(PackFileSourceTest, MiniFilesAreFoundThroughTheSource) {
  writeFile(dir / "list.txt", "res.pkg\r\nAssetsMini.pkg\r\n");
  ASSERT_EQ(PF_LoadPkgFiles((dir / "list.txt").c_str()), 1);
  ASSERT_TRUE(PF_IsMiniMode());
  writeFile(dir / ("mini/" + std::to_string(PF_GetFileNameHash("dl/new.png"))), "downloaded");
  EXPECT_EQ(text(files()->getDataFromFile("dl/new.png")), "downloaded");
}

}  // namespace
