// Textures for real on headless GL ES 2.0: upload and read-back in every
// format, the cache's keys and purges (by use, by type, by the director's
// end-of-frame request), asynchronous loads completing on the frame thread,
// and sprite sheets.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/image/Image.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/GLContext.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// Gives each test its own GL context, temporary folder and emptied caches, since the caches and
// the director are process-wide singletons that would otherwise carry state from one test to the
// next. Async tests drive the scheduler by hand through pumpUntil, because no main loop runs on
// its own here.
class TexturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = host::HeadlessGLContext::create(64, 64);
    // A fatal failure here makes gtest skip the test body but still run TearDown, so TearDown has
    // to cope with a null ctx_ and an empty dir_.
    ASSERT_TRUE(ctx_) << "no headless GL ES 2.0 context";
    // The process id keeps parallel runs apart and the test name keeps tests within one run apart,
    // so none deletes another's files.
    dir_ = fs::temp_directory_path() /
           ("rpgcore_tex_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    TextureCache::getInstance()->reset();
    SpriteFrameCache::getInstance()->reset();
  }
  void TearDown() override {
    // Frames hold references to textures, so the frame cache goes before the texture cache. The
    // context goes last, so GL calls made during the destruction above still have one.
    SpriteFrameCache::destroyInstance();
    TextureCache::destroyInstance();
    Director::destroyInstance();
    ctx_.reset();
    // The error_code overload reports a failed removal through ec instead of throwing, so
    // leftovers on disk cannot fail a test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Writes a w x h PNG of one colour (straight alpha) and returns its path.
  std::string writePng(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b,
                       uint8_t a = 255) {
    // Four bytes per pixel. Casting w first makes the whole product size_t rather than int; 2 x 2
    // gives 16 bytes.
    std::vector<unsigned char> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4)
      px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    Image img;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return void and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(img.initWithRawData(px.data(), w, h));
    std::string path = (dir_ / name).string();
    EXPECT_TRUE(img.saveToPNG(path));
    return path;
  }
  std::string writeText(const std::string& name, const std::string& text) {
    std::string path = (dir_ / name).string();
    // Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of the
    // statement, so the file is complete before its path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Runs frames of the scheduler until pred holds (or a few seconds pass).
  template <typename Pred>
  bool pumpUntil(Pred pred) {
    // 2000 rounds with a 2 ms sleep in each give background work at least 4 seconds. pred runs up
    // to twice per round and once more at the end, so it must have no side effects.
    for (int i = 0; i < 2000 && !pred(); ++i) {
      // Finished background loads deliver their results from this update, on the calling thread;
      // sleeping alone would never make a callback run.
      Director::getInstance()->getScheduler()->update(0.016f);
      if (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
  }

  std::unique_ptr<host::HeadlessGLContext> ctx_;
  fs::path dir_;
};

TEST_F(TexturesTest, UploadPremultipliesAndReadsBackStraight) {
  // Top row red, bottom row half-transparent blue: y counts from the top.
  std::vector<unsigned char> px = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 200, 128, 0, 0, 200, 128};
  // A new texture starts with one reference, owned by the test, which the release at the end gives
  // up.
  auto* tex = new Texture2D();
  ASSERT_TRUE(tex->initWithData(px.data(), 2, 2));
  EXPECT_NE(tex->getName(), 0u);
  EXPECT_TRUE(tex->hasPremultipliedAlpha());
  EXPECT_EQ(tex->getContentSize(), Size(2, 2));
  uint8_t p[4];
  ASSERT_TRUE(tex->getPixel(1, 0, p));
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[2], 0);
  ASSERT_TRUE(tex->getPixel(0, 1, p));
  EXPECT_EQ(p[0], 0);
  // The tolerance covers 8-bit rounding in both directions: 200 at alpha 128 is stored as about
  // 100, and 100 * 255 / 128 comes back as about 199.
  EXPECT_NEAR(p[2], 200, 2);
  EXPECT_EQ(p[3], 128);
  // x = 2 is the first column past a width of 2, and y = -1 lies just above the top row; both are
  // refused, not clamped.
  EXPECT_FALSE(tex->getPixel(2, 0, p));
  EXPECT_FALSE(tex->getPixel(0, -1, p));
  tex->release();
}

TEST_F(TexturesTest, PixelFormatsUploadWithTheirPrecision) {
  // An opaque pixel, so premultiplying leaves its colours unchanged and any difference on
  // read-back comes from the format's precision.
  std::vector<unsigned char> px = {200, 100, 50, 255};
  struct Case {
    Texture2D::PixelFormat format;
    int tolerance;  // per channel, from the format's bit depth
    // GL ES 2.0 cannot render to alpha or luminance textures, so they cannot be attached to a
    // framebuffer for reading; getPixel has to report false for them.
    bool readable;
    int bits;
  } cases[] = {
      {Texture2D::PixelFormat::RGBA8888, 0, true, 32},
      {Texture2D::PixelFormat::AUTO, 0, true, 32},
      {Texture2D::PixelFormat::RGB888, 0, true, 24},
      {Texture2D::PixelFormat::RGB565, 8, true, 16},
      {Texture2D::PixelFormat::RGBA4444, 17, true, 16},
      {Texture2D::PixelFormat::RGB5A1, 8, true, 16},
      {Texture2D::PixelFormat::A8, 0, false, 8},
      {Texture2D::PixelFormat::I8, 0, false, 8},
      {Texture2D::PixelFormat::AI88, 0, false, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.format));
    auto* tex = new Texture2D();
    ASSERT_TRUE(tex->initWithData(px.data(), 1, 1, false, c.format));
    // Asks the texture for its format instead of using c.format, so the AUTO case checks the
    // concrete format that was picked, here a 32-bit one.
    EXPECT_EQ(Texture2D::bitsPerPixel(tex->getPixelFormat()), c.bits);
    uint8_t p[4] = {};
    // Keeps the messages of expected refusals out of the test output. gtest allows one stderr
    // capture at a time, so it must be ended before the next round starts another.
    testing::internal::CaptureStderr();
    bool ok = tex->getPixel(0, 0, p);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.readable);
    if (ok) {
      // A 4-bit channel has 16 levels 17 apart: 200 becomes level 12 and reads back as 204. A
      // 5-bit channel has levels about 8 apart: 200 cut to level 25 reads back as about 206.
      EXPECT_NEAR(p[0], 200, c.tolerance);
      EXPECT_NEAR(p[1], 100, c.tolerance);
      EXPECT_NEAR(p[2], 50, c.tolerance);
    }
    tex->release();
  }
}

TEST_F(TexturesTest, DirectorDefaultsApplyToNewTextures) {
  Director* d = Director::getInstance();
  // Remembered because the default is set through static calls and would outlast this test's
  // texture and caches.
  auto saved = Texture2D::getDefaultAlphaPixelFormat();
  Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
  EXPECT_EQ(d->getDefaultTexturePixelFormat(), int(Texture2D::PixelFormat::RGBA4444));
  d->setTexParamsAntiAlias(false);
  // The file goes through the cache with no format named, so the texture has to pick up both
  // defaults set above.
  Texture2D* tex = TextureCache::getInstance()->addImage(writePng("fmt.png", 2, 2, 9, 9, 9));
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->getPixelFormat(), Texture2D::PixelFormat::RGBA4444);
  EXPECT_FALSE(tex->isAntiAlias());
  // Both defaults go back to what other tests expect; the AUTO case in the format test, for one,
  // counts on 32 bits.
  Texture2D::setDefaultAlphaPixelFormat(saved);
  d->setTexParamsAntiAlias(true);
  EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), saved);
}

TEST_F(TexturesTest, FilteringAndBadData) {
  // 16 x 16 because GL ES 2.0 generates mipmaps for power-of-two sizes only.
  std::vector<unsigned char> px(16 * 16 * 4, 255);
  auto* tex = new Texture2D();
  ASSERT_TRUE(tex->initWithData(px.data(), 16, 16));
  GLint v = 0;
  tex->setAliasTexParameters();
  // glGetTexParameteriv reads from whichever texture is bound, so the queries from here to the
  // mipmap check rely on this one staying bound.
  glBindTexture(GL_TEXTURE_2D, tex->getName());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
  EXPECT_EQ(v, GL_NEAREST);
  tex->setAntiAliasTexParameters();
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
  EXPECT_EQ(v, GL_LINEAR);
  EXPECT_TRUE(tex->generateMipmap());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
  // With mipmaps present the minifying filter must name a mipmap mode, or the smaller levels would
  // not be sampled.
  EXPECT_EQ(v, GL_LINEAR_MIPMAP_NEAREST);
  tex->release();

  testing::internal::CaptureStderr();
  auto* bad = new Texture2D();
  EXPECT_FALSE(bad->initWithData(nullptr, 4, 4));
  // The pixel pointer is valid here, so the zero width alone must cause the refusal.
  EXPECT_FALSE(bad->initWithData(px.data(), 0, 4));
  EXPECT_FALSE(bad->initWithImage(Image()));
  // GL never hands out 0 as a texture name, so 0 shows that no GL texture is left behind by the
  // failed attempts.
  EXPECT_EQ(bad->getName(), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Texture2D"), std::string::npos);
  bad->release();
}

// The cache is keyed by file path: a second request for the same path returns the same object
// without adding a reference for the caller. A load that fails returns null and leaves no entry.
TEST_F(TexturesTest, CacheSharesTexturesByFileAndFailsSoftly) {
  auto* cache = TextureCache::getInstance();
  std::string red = writePng("red.png", 4, 4, 255, 0, 0);
  Texture2D* a = cache->addImage(red);
  ASSERT_TRUE(a);
  EXPECT_EQ(cache->addImage(red), a);
  EXPECT_EQ(cache->getTextureForKey(red), a);
  EXPECT_EQ(a->getReferenceCount(), 1u);  // the cache's own
  EXPECT_EQ(cache->getKeyForTexture(a), red);

  // The file has a genuine PNG signature followed by plain text, so it looks like a PNG at the
  // start and fails only when its content is decoded.
  std::string corrupt = writeText("corrupt.png", "\x89PNG\r\n\x1a\nnot really");
  testing::internal::CaptureStderr();
  EXPECT_EQ(cache->addImage((dir_ / "missing.png").string()), nullptr);
  EXPECT_EQ(cache->addImage(corrupt), nullptr);
  EXPECT_EQ(cache->addImage(""), nullptr);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("missing.png"), std::string::npos);
  EXPECT_NE(log.find("corrupt.png"), std::string::npos);
  // Just red.png: the three failures have not left null placeholders in the cache.
  EXPECT_EQ(cache->getTextureCount(), 1u);

  // The cache held the only reference, so the pointer a must not be used after this.
  cache->removeTextureForKey(red);
  EXPECT_EQ(cache->getTextureForKey(red), nullptr);
  EXPECT_EQ(cache->getTextureCount(), 0u);
}

// Code that already holds the texture sees the new pixels after a reload, because both the object
// and its GL name stay the same.
TEST_F(TexturesTest, ReloadUpdatesTheSameTextureInPlace) {
  auto* cache = TextureCache::getInstance();
  std::string path = writePng("swap.png", 2, 2, 255, 0, 0);
  Texture2D* tex = cache->addImage(path);
  ASSERT_TRUE(tex);
  const unsigned name = tex->getName();
  // Overwrites the same path with green; the cached texture remains red until reloadTexture reads
  // the file again.
  writePng("swap.png", 2, 2, 0, 255, 0);
  ASSERT_TRUE(cache->reloadTexture(path));
  EXPECT_EQ(tex->getName(), name);
  uint8_t p[4];
  ASSERT_TRUE(tex->getPixel(0, 0, p));
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 255);
  // A path that is not in the cache is refused; reloading does not act as a first load.
  EXPECT_FALSE(cache->reloadTexture((dir_ / "unknown.png").string()));
}

// A texture counts as unused when the cache holds its only reference. Purges by type and the
// general purge both spare textures held elsewhere, while removeAllTextures drops every entry
// whether held or not.
TEST_F(TexturesTest, UserTexturesAndPurges) {
  auto* cache = TextureCache::getInstance();
  struct Entry {
    const char* name;
    // The type is a bit position in the purge mask: type 9 is selected by 1 << 9, or 0x200.
    int type;
    bool held;
  } entries[] = {{"tile_free.png", 8, false},
                 {"tile_held.png", 8, true},
                 {"sprite2d.png", 9, false},
                 {"plain.png", 0, false},
                 {"gif.png", 12, false}};
  std::map<std::string, Texture2D*> tex;
  for (const auto& e : entries) {
    Texture2D* t = cache->addImage(writePng(e.name, 2, 2, 10, 20, 30));
    ASSERT_TRUE(t);
    t->setTextureType(e.type);
    // Raises the count to 2, the cache's reference and the test's, which is what protects this
    // texture from the purges below.
    if (e.held) t->retain();
    tex[e.name] = t;
  }
  // Bit 0x100 = type 8: only the unused map tile goes.
  cache->removeTexturesByType(1u << 8);
  EXPECT_EQ(cache->getTextureForKey((dir_ / "tile_free.png").string()), nullptr);
  EXPECT_NE(cache->getTextureForKey((dir_ / "tile_held.png").string()), nullptr);
  EXPECT_NE(cache->getTextureForKey((dir_ / "sprite2d.png").string()), nullptr);
  // Types 9 and 12 together.
  cache->removeTexturesByType((1u << 9) | (1u << 12));
  // Of the five textures the first purge took one and this one takes two, leaving tile_held.png
  // and plain.png.
  EXPECT_EQ(cache->getTextureCount(), 2u);
  // Everything unused: the held tile survives.
  cache->removeUnusedTextures();
  EXPECT_EQ(cache->getTextureCount(), 1u);
  Texture2D* held = tex["tile_held.png"];
  // Surviving two purges has not changed its count: still the cache's reference and the test's.
  EXPECT_EQ(held->getReferenceCount(), 2u);

  // A user texture under its own key; null and empty keys are refused.
  auto* user = new Texture2D();
  std::vector<unsigned char> px(4, 255);
  ASSERT_TRUE(user->initWithData(px.data(), 1, 1));
  EXPECT_EQ(cache->addUserTexture(user, "screen#1"), user);
  EXPECT_EQ(cache->getTextureForKey("screen#1"), user);
  // addUserTexture takes a reference of its own, so the caller keeps its own and must still
  // release it.
  EXPECT_EQ(user->getReferenceCount(), 2u);
  EXPECT_EQ(cache->addUserTexture(nullptr, "x"), nullptr);
  EXPECT_EQ(cache->addUserTexture(user, ""), nullptr);
  user->release();
  cache->removeAllTextures();
  EXPECT_EQ(cache->getTextureCount(), 0u);
  // The cache gave up its reference although the texture was in use, so the object lives on
  // through the test's reference until the release below.
  EXPECT_EQ(held->getReferenceCount(), 1u);
  held->release();
}

TEST_F(TexturesTest, EndOfFrameCleanupRequestFollowsItsBits) {
  auto* cache = TextureCache::getInstance();
  Texture2D* tile = cache->addImage(writePng("tile.png", 2, 2, 1, 2, 3));
  Texture2D* plain = cache->addImage(writePng("plain.png", 2, 2, 1, 2, 3));
  Texture2D* sprite = cache->addImage(writePng("s2d.png", 2, 2, 1, 2, 3));
  ASSERT_TRUE(tile && plain && sprite);
  tile->setTextureType(8);
  sprite->setTextureType(9);
  auto* frames = SpriteFrameCache::getInstance();
  // The frame takes a second reference to the sprite texture, so type purges must spare that
  // texture for as long as the frame lives.
  frames->addSpriteFrame(SpriteFrame::createWithTexture(sprite, Rect(0, 0, 2, 2)), "f");
  AutoreleasePool::current().clear();          // the frame is now held by the cache alone
  ASSERT_EQ(sprite->getReferenceCount(), 2u);  // cache + frame

  // Type 8 takes the tile alone; the plain and sprite textures make up the 2 that remain.
  runCacheCleanup(1u << 8);
  EXPECT_EQ(cache->getTextureCount(), 2u);
  // Bit 0x1: unused frames go first, which frees the sprite texture's frame
  // hold. The bit is the frame purge's alone: untagged (type 0) textures stay.
  runCacheCleanup(kCleanupUnusedSpriteFrames);
  EXPECT_EQ(frames->getSpriteFrameCount(), 0u);
  EXPECT_NE(cache->getTextureForKey((dir_ / "plain.png").string()), nullptr);
  EXPECT_NE(cache->getTextureForKey((dir_ / "s2d.png").string()), nullptr);
  // The same texture was protected while its frame lived. With the frame purged the cache is its
  // last holder, so the type 9 bit can now remove it.
  runCacheCleanup(1u << 9);
  EXPECT_EQ(cache->getTextureForKey((dir_ / "s2d.png").string()), nullptr);
  // 4 | 8 | 0x2000 merged in one request: every unused texture.
  runCacheCleanup(4 | 8 | kCleanupUnusedTextures);
  EXPECT_EQ(cache->getTextureCount(), 0u);

  // Through the director: requests merge and run once at the end of the frame.
  Director* director = Director::getInstance();
  // Connects the cache cleanup to the director, so that requests made there reach the caches when
  // a frame ends.
  installCacheHooks(director);
  ASSERT_TRUE(cache->addImage(writePng("late.png", 2, 2, 1, 2, 3)));
  director->requestCleanup(4);
  director->requestCleanup(8);
  director->requestCleanup(kCleanupUnusedTextures);
  // Requests are only recorded at this point. A purge inside requestCleanup would already have
  // removed the unused texture.
  EXPECT_EQ(cache->getTextureCount(), 1u);
  director->mainLoop();
  EXPECT_EQ(cache->getTextureCount(), 0u);
  // The merged bits are cleared once served, so the next frame does not repeat the purge.
  EXPECT_EQ(director->getCleanupRequest(), 0u);
}

TEST_F(TexturesTest, AsyncLoadsCompleteOnTheFrameThread) {
  auto* cache = TextureCache::getInstance();
  std::string blue = writePng("blue.png", 8, 8, 0, 0, 255);
  std::string missing = (dir_ / "nope.png").string();
  const auto frameThread = std::this_thread::get_id();
  int calls = 0;
  Texture2D* got[3] = {};
  bool onFrameThread = true;
  // Builds one callback per slot. slot is captured by value because it is a parameter that is gone
  // once cb returns; the other variables are captured by reference and outlive the pumping below.
  auto cb = [&](int slot) {
    return [&, slot](Texture2D* t) {
      got[slot] = t;
      ++calls;
      // Once false it stays false, so a single callback on another thread is still seen after
      // later correct ones.
      onFrameThread = onFrameThread && std::this_thread::get_id() == frameThread;
    };
  };
  // Creates the director before anything is queued, since pumpUntil drives its scheduler to bring
  // the results in.
  Director::getInstance();
  cache->addImageAsync(blue, cb(0));
  cache->addImageAsync(blue, cb(1));  // shares the first one's decode
  testing::internal::CaptureStderr();
  cache->addImageAsync(missing, cb(2), 5);
  EXPECT_EQ(calls, 0);  // never from inside the call
  // Three requests but two files: pending loads are counted per file, not per callback.
  EXPECT_EQ(cache->getPendingAsyncCount(), 2u);
  // A failed load also calls back, with null, so the count reaches 3 and a caller is not left
  // waiting.
  ASSERT_TRUE(pumpUntil([&] { return calls == 3; }));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nope.png"), std::string::npos);
  EXPECT_TRUE(onFrameThread);
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(got[2], nullptr);
  EXPECT_EQ(cache->getTextureForKey(blue), got[0]);
  uint8_t p[4];
  ASSERT_TRUE(got[0]->getPixel(3, 3, p));
  EXPECT_EQ(p[2], 255);

  // A cached file still answers from the frame loop, not from inside the call.
  calls = 0;
  cache->addImageAsync(blue, cb(0));
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(pumpUntil([&] { return calls == 1; }));
  EXPECT_EQ(got[0], cache->getTextureForKey(blue));
}

TEST_F(TexturesTest, ResetDropsPendingCallbacks) {
  auto* cache = TextureCache::getInstance();
  std::vector<std::string> files;
  // Six files queued at once, so decodes may be waiting or running when reset is called.
  for (int i = 0; i < 6; ++i)
    files.push_back(writePng("f" + std::to_string(i) + ".png", 64, 64, 9, 9, 9));
  int calls = 0;
  Director::getInstance();
  for (auto& f : files) cache->addImageAsync(f, [&](Texture2D*) { ++calls; });
  cache->reset();
  EXPECT_EQ(cache->getPendingAsyncCount(), 0u);
  // Decodes already under way land nowhere; later requests still work.
  std::string after = writePng("after.png", 2, 2, 1, 1, 1);
  // Set only by a non-null texture, so a failed load after the reset would show as a timeout.
  bool done = false;
  cache->addImageAsync(after, [&](Texture2D* t) { done = t != nullptr; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  // Twenty more frames give any late result of the dropped loads a chance to arrive; without them
  // a count of zero might just mean it was checked too early.
  for (int i = 0; i < 20; ++i) Director::getInstance()->getScheduler()->update(0.016f);
  EXPECT_EQ(calls, 0);
  // The one entry is after.png: the six abandoned files called nobody back and also put no texture
  // into the cache.
  EXPECT_EQ(cache->getTextureCount(), 1u);

  // Unbinding keeps the load but drops its callback.
  std::string quiet = writePng("quiet.png", 2, 2, 1, 1, 1);
  cache->addImageAsync(quiet, [&](Texture2D*) { ++calls; });
  cache->unbindImageAsync(quiet);
  // Watches the cache because the callback is gone and can no longer signal completion.
  ASSERT_TRUE(pumpUntil([&] { return cache->getTextureForKey(quiet) != nullptr; }));
  EXPECT_EQ(calls, 0);
}

// Sheets in each format the common writers produce, with one bad frame each.
TEST_F(TexturesTest, SpriteSheetsOfEveryFormat) {
  writePng("sheet.png", 64, 32, 200, 10, 10);
  // Opens the document up to the inside of the frames dictionary; the text appended in the loop
  // closes it and adds the metadata.
  const char* head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>frames</key><dict>";
  // The four cases spell the same frame in each format's own keys: rect (32,0) 16 x 8, offset
  // (1,-2), original size 20 x 12. One set of checks therefore serves all of them, apart from
  // rotation and aliases. Format 0 gives the original width as -20, which must load as 20.
  struct Case {
    const char* name;
    std::string frames;
    int format;
  } cases[] = {
      {"f0",
       "<key>a</key><dict><key>x</key><integer>32</integer><key>y</key><integer>0</integer>"
       "<key>width</key><integer>16</integer><key>height</key><integer>8</integer>"
       "<key>offsetX</key><real>1</real><key>offsetY</key><real>-2</real>"
       "<key>originalWidth</key><integer>-20</integer><key>originalHeight</key><integer>12</"
       "integer></dict>",
       0},
      {"f1",
       "<key>a</key><dict><key>frame</key><string>{{32,0},{16,8}}</string><key>offset</key>"
       "<string>{1,-2}</string><key>sourceSize</key><string>{20,12}</string></dict>",
       1},
      {"f2",
       "<key>a</key><dict><key>frame</key><string>{{32,0},{16,8}}</string><key>offset</key>"
       "<string>{1,-2}</string><key>rotated</key><true/><key>sourceSize</key><string>{20,12}</"
       "string></dict>",
       2},
      {"f3",
       "<key>a</key><dict><key>textureRect</key><string>{{32,0},{16,8}}</string><key>spriteOffset</"
       "key>"
       "<string>{1,-2}</string><key>textureRotated</key><false/><key>spriteSourceSize</key>"
       "<string>{20,12}</string><key>aliases</key><array><string>a_alias</string></array></dict>",
       3},
  };
  auto* frames = SpriteFrameCache::getInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at x = 60 and is 16 wide, so it ends at 76, past the 64-pixel sheet. The rectangle is
    // written under the keys of every format, so the same entry is out of bounds in each case.
    std::string bad =
        "<key>off</key><dict><key>frame</key><string>{{60,0},{16,8}}</string>"
        "<key>textureRect</key><string>{{60,0},{16,8}}</string><key>x</key><integer>60</integer>"
        "<key>width</key><integer>16</integer><key>height</key><integer>8</integer></dict>";
    std::string plist = writeText(
        std::string(c.name) + ".plist",
        head + c.frames + bad + "</dict><key>metadata</key><dict><key>format</key><integer>" +
            std::to_string(c.format) +
            "</integer><key>textureFileName</key><string>sheet.png</string></dict>"
            "</dict></plist>");
    testing::internal::CaptureStderr();
    // One bad frame does not fail the sheet: it is logged by name and skipped, and the rest loads.
    ASSERT_TRUE(frames->addSpriteFramesWithFile(plist));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("'off'"), std::string::npos);
    EXPECT_TRUE(frames->isSpriteFramesWithFileLoaded(plist));
    SpriteFrame* f = frames->getSpriteFrameByName("a");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getRect(), Rect(32, 0, 16, 8));
    // Only format 2 sets the rotated flag, and its rect is still expected as 16 x 8, with width
    // and height not swapped.
    EXPECT_EQ(f->isRotated(), c.format == 2);
    EXPECT_EQ(f->getOffset(), Vec2(1, -2));
    EXPECT_EQ(f->getOriginalSize(), Size(20, 12));
    // The sheet names just "sheet.png", which is resolved against the folder of the plist, giving
    // the full path as cache key.
    EXPECT_EQ(f->getTexture(),
              TextureCache::getInstance()->getTextureForKey((dir_ / "sheet.png").string()));
    EXPECT_EQ(frames->getSpriteFrameByName("off"), nullptr);
    EXPECT_EQ(frames->getSpriteFrameByName("a_alias") != nullptr, c.format == 3);
    // Also removes the aliases and the loaded mark, so the next case, which reuses the name "a",
    // cannot pass on frames left from this one.
    frames->removeSpriteFramesFromFile(plist);
    EXPECT_EQ(frames->getSpriteFrameByName("a"), nullptr);
    EXPECT_EQ(frames->getSpriteFrameByName("a_alias"), nullptr);
    EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded(plist));
  }
}

TEST_F(TexturesTest, BrokenSheetsFailSoftly) {
  // Present so that the bad format case, which names it, fails because of its format number and
  // not for lack of a texture.
  writePng("t.png", 8, 8, 1, 1, 1);
  // 500 arrays nested and never closed; the parser has to return an error instead of failing on
  // the depth.
  std::string deep;
  for (int i = 0; i < 500; ++i) deep += "<array>";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not xml", "this is not xml at all <"},
      {"no frames", "<plist><dict><key>metadata</key><dict/></dict></plist>"},
      {"key without value", "<plist><dict><key>frames</key></dict></plist>"},
      {"deep nesting", "<plist><dict><key>frames</key>" + deep + "</dict></plist>"},
      {"bad format",
       "<plist><dict><key>frames</key><dict><key>a</key><dict/></dict><key>metadata</key><dict>"
       "<key>format</key><integer>9</integer><key>textureFileName</key><string>t.png</string>"
       "</dict></dict></plist>"},
      {"missing texture",
       "<plist><dict><key>frames</key><dict/><key>metadata</key><dict>"
       "<key>textureFileName</key><string>gone.png</string></dict></dict></plist>"},
  };
  auto* frames = SpriteFrameCache::getInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same path. That works because a failed sheet is not marked as
    // loaded, so the next attempt reads the file again.
    std::string plist = writeText("broken.plist", c.text);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(frames->addSpriteFramesWithFile(plist));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR"), std::string::npos);
    EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded(plist));
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(frames->addSpriteFramesWithFile((dir_ / "none.plist").string()));
  testing::internal::GetCapturedStderr();
  // Covers all the cases at once: a sheet that fails must not leave some of its frames behind.
  EXPECT_EQ(frames->getSpriteFrameCount(), 0u);
}

TEST_F(TexturesTest, UnusedFramesAndAsyncSheets) {
  std::string sheetPng = writePng("s.png", 32, 32, 5, 5, 5);
  std::string plist =
      writeText("s.plist",
                "<plist><dict><key>frames</key><dict>"
                "<key>one</key><dict><key>frame</key><string>{{0,0},{16,16}}</string></dict>"
                "<key>two</key><dict><key>frame</key><string>{{16,16},{16,16}}</string></dict>"
                "</dict><key>metadata</key><dict><key>format</key><integer>1</integer></dict></"
                "dict></plist>");
  auto* frames = SpriteFrameCache::getInstance();
  int answered = 0;
  bool result = false;
  Director::getInstance();
  frames->addSpriteFramesWithFileAsync(plist, [&](bool ok) {
    result = ok;
    ++answered;
  });
  // The answer must come from a later frame, so a caller can finish its own setup before the
  // callback runs.
  EXPECT_EQ(answered, 0);
  ASSERT_TRUE(pumpUntil([&] { return answered == 1; }));
  EXPECT_TRUE(result);
  // The texture is the sheet's name with .png when the sheet names none.
  ASSERT_TRUE(frames->getSpriteFrameByName("one"));
  EXPECT_EQ(frames->getSpriteFrameByName("one")->getTexture(),
            TextureCache::getInstance()->getTextureForKey(sheetPng));

  SpriteFrame* keep = frames->getSpriteFrameByName("two");
  // An extra reference marks "two" as in use, so the purge below takes "one" and leaves it.
  keep->retain();
  frames->removeUnusedSpriteFrames();
  EXPECT_EQ(frames->getSpriteFrameByName("one"), nullptr);
  EXPECT_EQ(frames->getSpriteFrameByName("two"), keep);
  // Gives back only the test's reference; the cache still holds the frame.
  keep->release();

  // Loading it again when loaded answers true from the frame loop.
  answered = 0;
  frames->addSpriteFramesWithFileAsync(plist, [&](bool ok) {
    result = ok;
    ++answered;
  });
  EXPECT_EQ(answered, 0);
  ASSERT_TRUE(pumpUntil([&] { return answered == 1; }));
  EXPECT_TRUE(result);

  // A missing sheet answers false.
  answered = 0;
  testing::internal::CaptureStderr();
  frames->addSpriteFramesWithFileAsync((dir_ / "gone.plist").string(), [&](bool ok) {
    result = ok;
    ++answered;
  });
  ASSERT_TRUE(pumpUntil([&] { return answered == 1; }));
  testing::internal::GetCapturedStderr();
  // result was true from the previous load, so false proves that this callback has set it.
  EXPECT_FALSE(result);
}

}  // namespace
