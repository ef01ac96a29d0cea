// Drawing script fixture.
#include "tests/unit/eobject/GLScriptFixture.h"

#include <unistd.h>

#include <fstream>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/DesktopGLView.h"
#include "src/script/Log.h"

namespace testing_eobject {

// Puts a headless GL view, a running scene and a per-test folder on top of the script fixture, so
// tests can write pictures, draw a frame and check its pixels. Set-up starts with the base
// fixture, whose namespace and director the rest needs, and ends with the script that starts the
// scene. Files written into dir_ are reachable from scripts through D, and the image from frame()
// is what px() reads.
void GLScriptTest::SetUp() {
  ScriptTest::SetUp();
  // Engine lines into the log the test reads, as the application routes them.
  engine::setLogSink([](engine::LogLevel, const std::string& text) {
    Common::Detail::CLog::Instance().Printf("%s\n", text.c_str());
  });
  // Process id plus test name keeps parallel runs apart; a leftover folder of the same name is
  // emptied first.
  dir_ = std::filesystem::path(::testing::TempDir()) /
         ("eobject_gl_" + std::to_string(getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  view_ = host::DesktopGLView::createHeadless(kWidth, kHeight);
  // A failure leaves SetUp here, but gtest still calls TearDown, hence its null check on view_.
  ASSERT_TRUE(view_);
  auto* director = engine::Director::getInstance();
  director->setOpenGLView(view_);
  // Design size equals view size, so one scene unit is one pixel and px() can take scene
  // coordinates.
  view_->setDesignResolutionSize(kWidth, kHeight, engine::ResolutionPolicy::EXACT_FIT);
  director->updateViewport();
  director->setClearColor(0, 0, 0, 1);
  engine::installCacheHooks(director);
  run("D = " + std::string("'") + dir_.string() + "/'\n" +
      "scene = CScene()\n"
      "CDirector.GetInstance().RunWithScene(scene)\n");
}

void GLScriptTest::TearDown() {
  run("scene = None\n");
  engine::SpriteFrameCache::destroyInstance();
  engine::TextureCache::destroyInstance();
  ScriptTest::TearDown();
  if (view_) view_->release();
  view_ = nullptr;
  std::filesystem::remove_all(dir_);
  engine::setLogSink({});
}

std::string GLScriptTest::writePng(const std::string& name, int w, int h,
                                   const std::function<std::array<uint8_t, 4>(int, int)>& colour) {
  std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto c = colour(x, y);
      for (int i = 0; i < 4; ++i) pixels[(size_t(y) * w + x) * 4 + i] = c[i];
    }
  engine::Image img;
  EXPECT_TRUE(img.initWithRawData(pixels.data(), w, h));
  std::string path = (dir_ / name).string();
  EXPECT_TRUE(img.saveToPNG(path));
  return path;
}

std::string GLScriptTest::writeText(const std::string& name, const std::string& text) {
  std::string path = (dir_ / name).string();
  // The name may hold subfolders, as in "a/b.txt".
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

engine::Image GLScriptTest::frame() {
  frames(1);
  engine::Image img;
  EXPECT_TRUE(view_->readScreen(img));
  return img;
}

std::array<int, 4> GLScriptTest::px(const engine::Image& img, int x, int yFromBottom) {
  // Rows are stored top first: with a height of 128, yFromBottom 0 reads row 127.
  int y = img.getHeight() - 1 - yFromBottom;
  const unsigned char* p = img.getData() + (size_t(y) * img.getWidth() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace testing_eobject
