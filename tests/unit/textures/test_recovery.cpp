// Textures survive a lost GL context: after the context is gone every name
// is dead, and the recovery uploads them again in a new context, a few at a
// time, with their pixels, format, filtering and wrap parameters.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/image/Image.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "engine/textures/VolatileTextures.h"
#include "host/desktop/GLContext.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

std::vector<unsigned char> solid(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4)
    px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return px;
}

// Four textures meet different fates: file is read from disk again, kept returns from stored
// pixels, gone has lost its file, and notKept was created while pixels were not being stored.
TEST(TextureRecovery, LostTexturesComeBackInANewContext) {
  fs::path dir = fs::temp_directory_path() / ("rpgcore_recover_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto redPx = solid(4, 4, 255, 0, 0);
  Image red;
  ASSERT_TRUE(red.initWithRawData(redPx.data(), 4, 4));
  const std::string redFile = (dir / "red.png").string(), goneFile = (dir / "gone.png").string();
  ASSERT_TRUE(red.saveToPNG(redFile));
  ASSERT_TRUE(red.saveToPNG(goneFile));

  auto ctx = host::HeadlessGLContext::create(16, 16);
  ASSERT_TRUE(ctx);
  VolatileTextureMgr::setKeepData(true);
  // The manager's list is shared by the whole process, so the test compares with the count at the
  // start instead of assuming zero.
  const size_t before = VolatileTextureMgr::getTextureCount();

  Image fromFile;
  ASSERT_TRUE(fromFile.initWithFile(redFile));
  auto* file = new Texture2D();
  ASSERT_TRUE(file->initWithImage(fromFile));
  auto greenPx = solid(2, 2, 0, 255, 0);
  auto* kept = new Texture2D();
  ASSERT_TRUE(kept->initWithData(greenPx.data(), 2, 2, false, Texture2D::PixelFormat::RGB565));
  // These parameters are set after the upload and differ per axis, so the checks further down show
  // that recovery restores them along with the pixels. Repeating needs power-of-two sizes in
  // OpenGL ES 2, which 2 x 2 meets.
  kept->setTexParameters(GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_MIRRORED_REPEAT);
  Image goneImage;
  ASSERT_TRUE(goneImage.initWithFile(goneFile));
  auto* gone = new Texture2D();
  ASSERT_TRUE(gone->initWithImage(goneImage));
  // The setting counts when a texture is initialised: kept still comes back although storing is
  // switched off here, while notKept does not.
  VolatileTextureMgr::setKeepData(false);
  auto* notKept = new Texture2D();
  ASSERT_TRUE(notKept->initWithData(greenPx.data(), 2, 2));
  // The count includes notKept, since every living texture is tracked. Only the lost count leaves
  // out those that cannot return.
  EXPECT_EQ(VolatileTextureMgr::getTextureCount(), before + 4);
  EXPECT_EQ(VolatileTextureMgr::getLostCount(), 0u);

  ctx.reset();  // the context is gone: every name with it
  for (auto* t : {file, kept, gone, notKept}) EXPECT_EQ(t->getName(), 0u);
  EXPECT_EQ(VolatileTextureMgr::getLostCount(),
            3u);  // the unkept one has nothing to come back from
  // The file must disappear after the upload and before the recovery, so that reading it again is
  // what fails.
  fs::remove(goneFile);

  ctx = host::HeadlessGLContext::create(16, 16);
  ASSERT_TRUE(ctx);
  // The recovery screen's own texture first, then a few per frame.
  EXPECT_TRUE(VolatileTextureMgr::recoverTexture(file));
  EXPECT_FALSE(VolatileTextureMgr::recoverTexture(file));  // no longer lost
  EXPECT_NE(file->getName(), 0u);
  uint8_t p[4];
  ASSERT_TRUE(file->getPixel(1, 1, p));
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(VolatileTextureMgr::getLostCount(), 2u);
  testing::internal::CaptureStderr();
  // Two textures are still lost, so a limit of one leaves work and returns false. The next call
  // finishes and returns true, although gone fails: true means nothing is left to try. Capturing
  // both calls finds the log line whichever texture comes first.
  EXPECT_FALSE(VolatileTextureMgr::recoverTextures(1));
  EXPECT_TRUE(VolatileTextureMgr::recoverTextures(12));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("gone.png"), std::string::npos) << log;
  EXPECT_EQ(VolatileTextureMgr::getLostCount(), 0u);  // the gone file is not retried
  EXPECT_TRUE(VolatileTextureMgr::recoverTextures(12));

  ASSERT_NE(kept->getName(), 0u);
  EXPECT_EQ(kept->getPixelFormat(), Texture2D::PixelFormat::RGB565);
  ASSERT_TRUE(kept->getPixel(0, 0, p));
  EXPECT_EQ(p[1], 255);
  GLint v = 0;
  // The parameters are read from OpenGL itself, which shows that they reached the new texture and
  // are not just remembered by the object.
  glBindTexture(GL_TEXTURE_2D, kept->getName());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
  EXPECT_EQ(v, GL_MIRRORED_REPEAT);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
  EXPECT_EQ(v, GL_NEAREST);
  EXPECT_EQ(gone->getName(), 0u);
  EXPECT_EQ(notKept->getName(), 0u);

  // Everything at once (the copy screen's way).
  ctx.reset();
  ctx = host::HeadlessGLContext::create(16, 16);
  // Only file and kept are uploaded. The failed gone stays given up, and notKept has no pixels to
  // upload.
  EXPECT_EQ(VolatileTextureMgr::reloadAllTextures(), 2u);
  ASSERT_TRUE(file->getPixel(0, 0, p));
  EXPECT_EQ(p[0], 255);

  // These textures came from new, so the test owns the references and gives them back here. The
  // count returning to its start shows that a destroyed texture leaves the manager's list.
  for (auto* t : {file, kept, gone, notKept}) t->release();
  EXPECT_EQ(VolatileTextureMgr::getTextureCount(), before);
  // The error_code form keeps a failed cleanup from throwing and failing the test.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(TextureRecovery, TheCacheUploadsALostTextureAgainWhenAskedForIt) {
  fs::path dir = fs::temp_directory_path() / ("rpgcore_recover2_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto bluePx = solid(2, 2, 0, 0, 255);
  Image blue;
  ASSERT_TRUE(blue.initWithRawData(bluePx.data(), 2, 2));
  const std::string file = (dir / "blue.png").string();
  ASSERT_TRUE(blue.saveToPNG(file));
  auto ctx = host::HeadlessGLContext::create(8, 8);
  ASSERT_TRUE(ctx);
  Texture2D* tex = TextureCache::getInstance()->addImage(file);
  ASSERT_TRUE(tex);
  ctx.reset();
  EXPECT_EQ(tex->getName(), 0u);
  ctx = host::HeadlessGLContext::create(8, 8);
  // The cache must return the same object, so that pointers held elsewhere stay usable. No
  // recovery function is called here: asking for the file is what triggers the upload.
  EXPECT_EQ(TextureCache::getInstance()->addImage(file), tex);
  EXPECT_NE(tex->getName(), 0u);
  uint8_t p[4];
  ASSERT_TRUE(tex->getPixel(1, 1, p));
  EXPECT_EQ(p[2], 255);
  // The test never releases tex, because the cache holds it. The cache is destroyed while the
  // context still exists.
  TextureCache::destroyInstance();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
