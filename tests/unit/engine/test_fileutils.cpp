// FileUtils: search paths, the pack hook, asset mode, work path, reading.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "engine/files/FileUtils.h"

using namespace engine;

namespace {

// An in-memory pack.
struct MapSource : FileSource {
  // Lookups compare the whole key, so a name must arrive exactly as stored: "data/b.txt" hits, the
  // same name with the work directory in front misses.
  std::map<std::string, std::string> files;
  bool exists(const std::string& p) override { return files.count(p) != 0; }
  bool read(const std::string& p, std::vector<unsigned char>& out) override {
    auto it = files.find(p);
    if (it == files.end()) return false;
    out.assign(it->second.begin(), it->second.end());
    return true;
  }
};

struct FileUtilsTest : ::testing::Test {
  std::string dir;
  FileUtils* fu = nullptr;
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/rpgcore_fu_XXXXXX";
    dir = mkdtemp(tmpl);
    fu = FileUtils::getInstance();
  }
  // Runs after the test body, when a pack declared there is already destroyed, so no file may be
  // looked up through fu here.
  void TearDown() override {
    FileUtils::destroyInstance();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)std::system(cmd.c_str());
  }
  // Takes a path relative to dir and creates its parent first: "data/a.txt" gives dir + "/data",
  // while "x.txt" has no slash and gives dir + "/". A failed ASSERT_TRUE returns from this helper
  // only; the calling test runs on.
  void write(const std::string& rel, const std::string& text) {
    fu->createDirectory(dir + "/" +
                        rel.substr(0, rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/')));
    ASSERT_TRUE(fu->writeStringToFile(text, dir + "/" + rel));
  }
};

TEST_F(FileUtilsTest, WorkDirectoryWinsOverPacksAndPackNamesStayRelative) {
  MapSource pack;
  pack.files["data/a.txt"] = "from pack";
  pack.files["data/b.txt"] = "pack only";
  fu->setFileSource(&pack);
  fu->setAppWorkPath(dir);
  write("data/a.txt", "from disk");
  EXPECT_EQ(fu->getAppWorkPath(), dir + "/");
  // The order decides the winner: dir comes first, so the disk copy of data/a.txt hides the packed
  // one. The empty entry adds no prefix, which fits data/b.txt resolving to its bare name.
  EXPECT_EQ(fu->getSearchPaths(), (std::vector<std::string>{dir + "/", "", "assets/"}));
  EXPECT_EQ(fu->fullPathForFilename("data/a.txt"), dir + "/data/a.txt");
  EXPECT_EQ(fu->getStringFromFile("data/a.txt"), "from disk");
  EXPECT_EQ(fu->fullPathForFilename("data/b.txt"), "data/b.txt");
  EXPECT_EQ(fu->getStringFromFile("data/b.txt"), "pack only");
  EXPECT_EQ(fu->fullPathForFilename("missing"), "");
  EXPECT_TRUE(fu->getDataFromFile("missing").empty());
  std::vector<unsigned char> out;
  EXPECT_EQ(fu->getContents("", out), FileUtils::Status::NotExists);
}

TEST_F(FileUtilsTest, AssetModeReadsThePackageAndSkipsThePacks) {
  MapSource pack;
  pack.files["x.txt"] = "pack";
  fu->setFileSource(&pack);
  fu->setAssetsRoot(dir);
  write("x.txt", "asset");
  fu->setEnabledAssetFiles(true);
  EXPECT_EQ(fu->getStringFromFile("x.txt"), "asset");
  EXPECT_EQ(fu->getStringFromFile("assets/x.txt"), "asset");  // leading assets/ stripped
  // The same name was read a moment ago in asset mode, so an answer kept from that mode would show
  // up here as "asset".
  fu->setEnabledAssetFiles(false);
  EXPECT_EQ(fu->getStringFromFile("x.txt"), "pack");
}

TEST_F(FileUtilsTest, DestroyInstanceRestoresDefaultsAndScriptPathUsesSlashes) {
  fu->setAppWorkPath(dir);
  fu->setScriptPath("C:\\game\\script");
  EXPECT_EQ(fu->getScriptPath(), "C:/game/script");
  EXPECT_EQ(fu->getWritablePath(), dir + "/");
  FileUtils::destroyInstance();
  // The old pointer dangles once the instance is destroyed, so it is fetched again before use.
  fu = FileUtils::getInstance();
  EXPECT_EQ(fu->getAppWorkPath(), "");
  EXPECT_EQ(fu->getScriptPath(), "");
  EXPECT_EQ(fu->getFileSource(), nullptr);
}

TEST_F(FileUtilsTest, AbsolutePathsAndDirectories) {
  // The explicit length is needed because the first byte is NUL; built from the literal alone, the
  // string would be empty.
  write("d/e/f.bin", std::string("\0\1\2", 3));
  std::string abs = dir + "/d/e/f.bin";
  EXPECT_EQ(fu->fullPathForFilename(abs), abs);
  EXPECT_EQ(fu->getDataFromFile(abs).size(), 3u);
  EXPECT_EQ(fu->getFileSize(abs), 3);
  EXPECT_TRUE(fu->isDirectoryExist(dir + "/d/e"));
  EXPECT_FALSE(fu->isFileExist(dir + "/d/e"));  // a directory is not a file
  EXPECT_TRUE(fu->removeFile(abs));
  EXPECT_FALSE(fu->isFileExist(abs));
}

TEST_F(FileUtilsTest, ResolvedPathsAreCachedUntilTheWorkPathIsReset) {
  fu->setAppWorkPath(dir);
  write("c.txt", "1");
  EXPECT_EQ(fu->fullPathForFilename("c.txt"), dir + "/c.txt");
  fu->removeFile(dir + "/c.txt");
  EXPECT_EQ(fu->fullPathForFilename("c.txt"), dir + "/c.txt");  // cached
  fu->resetAppWorkPath();
  EXPECT_EQ(fu->fullPathForFilename("c.txt"), "");
}

TEST_F(FileUtilsTest, LoaderThreadsReadWhileTheFrameThreadChangesPaths) {
  MapSource pack;
  pack.files["p.txt"] = "pack";
  fu->setFileSource(&pack);
  fu->setAppWorkPath(dir);
  write("d.txt", "disk");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, reads{0};
  std::vector<std::thread> loaders;
  for (int t = 0; t < 3; ++t)
    loaders.emplace_back([&] {
      while (!stop) {
        if (fu->getStringFromFile("p.txt") != "pack") ++bad;
        if (fu->getStringFromFile("d.txt") != "disk") ++bad;
        ++reads;
      }
    });
  // The loaders must find d.txt throughout, so a reset may drop cached names but has to keep dir
  // as the work path. The added directory holds neither file and cannot change an answer.
  for (int i = 0; i < 200; ++i) {
    fu->resetAppWorkPath();
    fu->addSearchPath(dir + "/nothing");
  }
  while (reads < 300) std::this_thread::yield();
  stop = true;
  // The threads use pack, stop and the counters by reference, so they must end before these locals
  // go and before bad is judged.
  for (auto& th : loaders) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
