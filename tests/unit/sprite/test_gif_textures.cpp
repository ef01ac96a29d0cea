// GIF frames as textures on headless GL ES 2.0: pixels read back as decoded,
// type 12 on each, shared by key, purged by type once unused, and nothing at
// all from a broken file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/base/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/GLContext.h"
#include "src/sprite/GifTextures.h"
#include "tests/unit/sprite/GifWriter.h"

namespace {

// Builds a small three-frame GIF in a temporary directory for each test and gives the tests its
// path and its encoded bytes. SetUp makes the GL context first, since textures can only be
// uploaded with one, then empties the shared texture cache so that counts start at zero.
class GifTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = host::HeadlessGLContext::create(16, 16);
    ASSERT_TRUE(ctx_) << "no headless GL ES 2.0 context";
    engine::TextureCache::getInstance()->reset();
    // mkdtemp overwrites the X's in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/rpgcore_giftex_XXXXXX";
    dir_ = mkdtemp(tmpl);
    giftest::File f;
    f.width = 6;
    f.height = 4;
    f.globalTable = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {7, 7, 7}};
    for (int k = 0; k < 3; ++k) {
      giftest::Image im;
      im.x = k, im.y = 1, im.w = 3, im.h = 2;
      im.gce = true, im.disposal = k == 2 ? 0 : 1, im.transparency = true, im.transparentIndex = 3;
      // Index 3 is transparent, so the middle column of each 3x2 image lets the earlier canvas
      // show. For k = 1 the rows are 1,3,1 and 2,3,1, drawn at x 1 to 3, y 1 to 2.
      im.pixels = {static_cast<uint8_t>(k), 3, 1, 2, 3, static_cast<uint8_t>(k)};
      f.images.push_back(im);
    }
    bytes_ = giftest::encode(f);
    path_ = write("anim.gif", bytes_);
  }
  void TearDown() override {
    // The cache goes before the context, because deleting GL textures needs the context they
    // belong to.
    engine::TextureCache::destroyInstance();
    engine::Director::destroyInstance();
    ctx_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& b) {
    const std::string p = dir_ + "/" + name;
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before its path is returned.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
    return p;
  }
  std::unique_ptr<host::HeadlessGLContext> ctx_;
  std::string dir_, path_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

TEST_F(GifTextures, EveryFrameUploadsWithTypeTwelve) {
  std::vector<engine::Texture2D*> textures;
  ASSERT_TRUE(rpgcore::loadGifFrameTextures(path_, textures));
  ASSERT_EQ(textures.size(), 3u);
  rpgcore::GifDecoder d;
  ASSERT_TRUE(d.initWithData(bytes_.data(), bytes_.size()));
  for (int i = 0; i < 3; ++i) {
    engine::Texture2D* t = textures[static_cast<size_t>(i)];
    EXPECT_EQ(t->getTextureType(), 12);
    ASSERT_EQ(t->getPixelsWide(), 6);
    ASSERT_EQ(t->getPixelsHigh(), 4);
    const rpgcore::GifFrame* f = d.getFrameByIndex(i);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        uint8_t px[4];
        ASSERT_TRUE(t->getPixel(x, y, px));
        // Four bytes per pixel, rows from the top: (2,1) is at (1 * 6 + 2) * 4 = 32.
        const uint8_t* want = f->getData() + (y * 6 + x) * 4;
        // Where alpha is zero only the alpha is compared; the colour under it may differ.
        if (want[3] == 0) {
          EXPECT_EQ(px[3], 0) << "frame " << i << " at " << x << "," << y;
        } else {
          EXPECT_EQ(std::vector<uint8_t>(px, px + 4), std::vector<uint8_t>(want, want + 4))
              << "frame " << i << " at " << x << "," << y;
        }
      }
  }
  // A second load of the same file shares the textures.
  std::vector<engine::Texture2D*> again;
  ASSERT_TRUE(rpgcore::loadGifFrameTextures(path_, again));
  // This compares pointers, so equal pixels in new textures would not pass.
  EXPECT_EQ(again, textures);
}

TEST_F(GifTextures, PurgedByTypeOnceUnused) {
  std::vector<engine::Texture2D*> textures;
  ASSERT_TRUE(rpgcore::loadGifFrameTextures(path_, textures));
  auto* cache = engine::TextureCache::getInstance();
  // This extra reference is what keeps frame 1 through the purge below; the other two frames go.
  textures[1]->retain();                 // a sprite still shows frame 1
  // The argument is a mask with one bit per type, so 1u << 9 is 512, while type 12 has the bit
  // 4096.
  cache->removeTexturesByType(1u << 9);  // another type: nothing goes
  EXPECT_EQ(cache->getTextureCount(), 3u);
  cache->removeTexturesByType(1u << rpgcore::kTextureTypeGifFrame);
  EXPECT_EQ(cache->getTextureCount(), 1u);
  EXPECT_EQ(cache->getTextureForKey(rpgcore::gifFrameTextureKey(path_, 1)), textures[1]);
  textures[1]->release();
}

TEST_F(GifTextures, BrokenFileGivesNoTextures) {
  // The first two frames decode; the file then breaks off.
  auto cut = bytes_;
  cut.resize(cut.size() - 12);
  const std::string broken = write("broken.gif", cut);
  // Starts with one entry so that the empty check proves a failed load clears the caller's vector.
  std::vector<engine::Texture2D*> textures{nullptr};
  EXPECT_FALSE(rpgcore::loadGifFrameTextures(broken, textures));
  EXPECT_TRUE(textures.empty());
  EXPECT_EQ(engine::TextureCache::getInstance()->getTextureCount(), 0u);
  EXPECT_FALSE(rpgcore::loadGifFrameTextures(dir_ + "/none.gif", textures));
}

// Files come through the engine's file utilities: a name relative to a
// search path (as packs and the work path provide) is found.
TEST_F(GifTextures, RelativeNamesResolveThroughTheFileUtilities) {
  engine::FileUtils::getInstance()->addSearchPath(dir_ + "/", true);
  rpgcore::GifDecoder d;
  EXPECT_TRUE(d.initWithPath("anim.gif"));
  EXPECT_EQ(d.TotalFrames(), 3);
  std::vector<engine::Texture2D*> textures;
  EXPECT_TRUE(rpgcore::loadGifFrameTextures("anim.gif", textures));
  EXPECT_EQ(textures.size(), 3u);
  // The search path lives in a shared instance that TearDown leaves alone, so it is dropped here,
  // before the directory is removed. The checks above are EXPECT, so a failed one still reaches
  // this line.
  engine::FileUtils::destroyInstance();
}
