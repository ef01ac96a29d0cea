// Animation configuration parsing and the configuration cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/image/Image.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/GLContext.h"
#include "src/sprite/Sprite2DCache.h"
#include "src/sprite/Sprite2DConfig.h"
#include "tests/unit/sprite/SpriteFixture.h"

using rpgcore::parseSprite2DConfig;
using rpgcore::Sprite2DCache;
using rpgcore::Sprite2DConfigDocument;
using rpgcore::Sprite2DParseStatus;
using spritetest::pumpUntil;
using spritetest::runFrames;
using spritetest::TempDir;

namespace {

// Checks the configuration parser on in-memory strings, then the configuration cache on real files
// and sheets loaded through the engine. The parser cases pass text through one small helper and
// inspect the filled document: its animations, its frames and the optional sheet path. The cache
// cases write XML and sheets to a temporary directory and run with a headless GL context and the
// engine's singletons. Asynchronous requests finish only while frames are pumped, so those cases
// issue requests first, pump until a condition holds, then check callbacks and pending counts.
Sprite2DParseStatus parse(const std::string& xml, Sprite2DConfigDocument& doc) {
  return parseSprite2DConfig(xml.data(), xml.size(), doc);
}

// Also the file content for most cache tests. It has no "Plist" element, so a configuration
// written from it finds its sheet through its own file name. The second frame leaves offset and
// repeat empty to reach their defaults.
const char* kWalk = R"X(<Animations>
  <Anim name="walk" fps="12" flipX="1" rotation="-22.5">
    <f id="walk_0.png" offset="(1.5,-2)" repeat="3" iskey="1" tag="step"/>
    <frame id="walk_1.png" offset="" repeat=""/>
  </Anim>
</Animations>)X";

}  // namespace

TEST(Sprite2DConfig, ReadsAnimationsAndFrames) {
  Sprite2DConfigDocument doc;
  ASSERT_EQ(parse(kWalk, doc), Sprite2DParseStatus::Ok);
  ASSERT_TRUE(doc.config);
  EXPECT_FALSE(doc.hasPlist);
  ASSERT_EQ(doc.config->animations.size(), 1u);
  const auto& a = *doc.config->animations.at("walk");
  EXPECT_EQ(a.fps, 12);
  EXPECT_TRUE(a.flipX);
  EXPECT_FALSE(a.flipY);
  EXPECT_FLOAT_EQ(a.rotation, -22.5f);
  ASSERT_EQ(a.frames.size(), 2u);
  EXPECT_EQ(a.frames[0]->frameName, "walk_0.png");
  EXPECT_FLOAT_EQ(a.frames[0]->offsetX, 1.5f);
  EXPECT_FLOAT_EQ(a.frames[0]->offsetY, -2.f);
  EXPECT_EQ(a.frames[0]->repeat, 3);
  EXPECT_TRUE(a.frames[0]->isKey);
  EXPECT_EQ(a.frames[0]->tag, "step");
  EXPECT_EQ(a.frames[1]->frameName, "walk_1.png");  // any element name is a frame
  EXPECT_FLOAT_EQ(a.frames[1]->offsetX, 0.f);
  EXPECT_EQ(a.frames[1]->repeat, 1);
  EXPECT_FALSE(a.frames[1]->isKey);
  EXPECT_EQ(a.frames[1]->tag, "");
}

TEST(Sprite2DConfig, AttributeRules) {
  struct Case {
    const char* what;
    const char* frameAttrs;
    const char* animAttrs;
    int repeat;
    int fps;
  } cases[] = {
      {"repeat 0 is 1", R"X(repeat="0")X", R"X(fps="5")X", 1, 5},
      {"negative repeat is 1", R"X(repeat="-4")X", R"X(fps="5")X", 1, 5},
      {"empty repeat is 1, empty fps 8", R"X(repeat="")X", R"X(fps="")X", 1, 8},
      {"absent repeat and fps read as empty", "", "", 1, 8},
      {"repeat past 16 bits saturates", R"X(repeat="40000")X", R"X(fps="5")X", 32767, 5},
      {"atoi reading: leading digits", R"X(repeat="  7x")X", R"X(fps="+9fps")X", 7, 9},
      {"huge fps saturates", R"X(repeat="2")X", R"X(fps="99999999999999999999")X", 2, 2147483647},
  };
  // Numbers are read the way atoi does, then limited: "  7x" gives 7 and "+9fps" gives 9, a repeat
  // of 40000 stops at 32767, and 0 or -4 is raised to 1. A 20-digit fps stops at 2147483647, while
  // an empty or absent one becomes 8.
  for (const auto& c : cases) {
    // The attribute strings are spliced into the start tags, so a row with two empty strings still
    // yields well-formed XML with neither attribute present.
    const std::string xml = std::string("<Animations><Anim name=\"a\" ") + c.animAttrs +
                            "><f id=\"x\" " + c.frameAttrs + "/></Anim></Animations>";
    Sprite2DConfigDocument doc;
    // Fatal on purpose: doc.config is dereferenced next, and a failed parse leaves it null.
    ASSERT_EQ(parse(xml, doc), Sprite2DParseStatus::Ok) << c.what;
    const auto& a = *doc.config->animations.at("a");
    ASSERT_EQ(a.frames.size(), 1u) << c.what;
    EXPECT_EQ(a.frames[0]->repeat, c.repeat) << c.what;
    EXPECT_EQ(a.fps, c.fps) << c.what;
  }
}

TEST(Sprite2DConfig, SkipsNamelessDuplicateAndIdlessEntries) {
  // The text starts with a UTF-8 byte order mark, which the parser has to skip before the root. Of
  // the elements under the root, only the Plist and the first "idle" animation leave a trace in
  // the result.
  const char* xml =
      "\xEF\xBB\xBF"
      R"X(<Animations><Plist path="sheets/hero.plist"/>
      <Anim fps="3"><f id="n"/></Anim>
      <Anim name="idle" fps="4"><f id="first"/><f offset="(1,1)" repeat="2"/><!-- c --></Anim>
      <Anim name="idle" fps="9"><f id="second"/></Anim>
      <Other name="x"/>
    </Animations>)X";
  Sprite2DConfigDocument doc;
  ASSERT_EQ(parse(xml, doc), Sprite2DParseStatus::Ok);
  EXPECT_TRUE(doc.hasPlist);
  EXPECT_EQ(doc.plistPath, "sheets/hero.plist");
  ASSERT_EQ(doc.config->animations.size(), 1u);
  const auto& idle = *doc.config->animations.at("idle");
  // 4 and not 9: the first animation of a name wins, and the later one neither replaces it nor
  // adds its "second" frame.
  EXPECT_EQ(idle.fps, 4);
  // The entry without an id is dropped even though it has a valid offset and repeat, and the XML
  // comment does not count as a frame.
  ASSERT_EQ(idle.frames.size(), 1u);
  EXPECT_EQ(idle.frames[0]->frameName, "first");
}

TEST(Sprite2DConfig, BadDocuments) {
  // 100000 nested start tags would exhaust the stack of a parser that recurses per level. The tags
  // are also unclosed, so NotXml is the expected status in any case; what this row adds is that
  // the call returns at all.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  struct Case {
    const char* what;
    std::string xml;
    Sprite2DParseStatus status;
  } cases[] = {
      {"empty", "", Sprite2DParseStatus::NotXml},
      {"garbage", "\x01\x02 not xml <<", Sprite2DParseStatus::NotXml},
      {"unclosed", "<Animations><Anim name=\"a\">", Sprite2DParseStatus::NotXml},
      {"unterminated attribute", "<Animations a=\"", Sprite2DParseStatus::NotXml},
      {"no root", "<Anims><Anim name=\"a\"/></Anims>", Sprite2DParseStatus::NoAnimations},
      {"root name is case-sensitive", "<animations/>", Sprite2DParseStatus::NoAnimations},
      {"hostile nesting", "<Animations>" + deep, Sprite2DParseStatus::NotXml},
  };
  for (const auto& c : cases) {
    // A new document per row, so a null config afterwards says something about this parse and not
    // about an earlier one.
    Sprite2DConfigDocument doc;
    EXPECT_EQ(parse(c.xml, doc), c.status) << c.what;
    EXPECT_FALSE(doc.config) << c.what;
  }
  Sprite2DConfigDocument doc;
  // A null pointer with length 0 is treated like empty text. The same document is then reused for
  // a parse that succeeds, so a failure does not spoil it for the next call.
  EXPECT_EQ(parseSprite2DConfig(nullptr, 0, doc), Sprite2DParseStatus::NotXml);
  // Quotes and comments holding '>' or "/>" do not upset the depth scan.
  EXPECT_EQ(
      parse(R"X(<Animations><!-- <a> --><Anim name="a/>" tag=">"><f id="1"/></Anim></Animations>)X",
            doc),
      Sprite2DParseStatus::Ok);
}

TEST(Sprite2DConfig, PlistNameFromConfigName) {
  EXPECT_EQ(rpgcore::replaceExtensionWithPlist("role/hero.xml"), "role/hero.plist");
  EXPECT_EQ(rpgcore::replaceExtensionWithPlist("hero"), "hero.plist");
  // The dot belongs to a directory, so the name has no extension and the suffix is appended. In
  // the next case only the part after the last dot is replaced.
  EXPECT_EQ(rpgcore::replaceExtensionWithPlist("pack.v2/hero"), "pack.v2/hero.plist");
  EXPECT_EQ(rpgcore::replaceExtensionWithPlist("a.b.xml"), "a.b.plist");
}

// Real sheets (a property list and its PNG) loaded by the engine's
// sprite-frame cache on headless GL.
class Sprite2DCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context comes first because loading a sheet creates GL textures. If it cannot be
    // created, the fatal assertion makes gtest skip the test body, but TearDown still runs.
    ctx_ = host::HeadlessGLContext::create(16, 16);
    ASSERT_TRUE(ctx_) << "no headless GL ES 2.0 context";
    // As the application does: caches empty themselves on an engine reset.
    engine::installCacheHooks(engine::Director::getInstance());
    // The cache is a process-wide singleton, so configurations left by an earlier test would
    // otherwise be visible here.
    Sprite2DCache::purgeSprite2DCache();
  }
  void TearDown() override {
    // The order matters: the caches go before the Director, and the GL context goes last so that
    // textures released on the way still have a context to be deleted in.
    Sprite2DCache::purgeSprite2DCache();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    engine::Director::destroyInstance();
    ctx_.reset();
  }
  // Writes REL (a .plist) and its texture (REL with .png) with frames
  // "walk_0.png" and "walk_1.png".
  void writeSheet(const std::string& rel) {
    spritetest::writeSheet(dir, rel, {"walk_0.png", "walk_1.png"}, {{200, 200, 200, 200}});
  }
  std::unique_ptr<host::HeadlessGLContext> ctx_;
  TempDir dir;
};

TEST_F(Sprite2DCacheTest, SheetPathResolution) {
  writeSheet("role/hero.plist");
  const std::string plist = dir.path() + "/role/hero.plist";
  writeSheet("sheets/other.plist");
  const std::string plain = dir.write("role/hero.xml", kWalk);
  // No role/with.plist is ever written, so this load can succeed only through the path in its
  // "Plist" element.
  const std::string withPlist =
      dir.write("role/with.xml", "<Animations><Plist path=\"" + dir.path() +
                                     "/sheets/other.plist\"/><Anim name=\"a\"/></Animations>");
  const std::string missingPlist =
      dir.write("role/hero2.xml", "<Animations><Plist path=\"nowhere.plist\"/></Animations>");
  // Neither a "Plist" element nor a lonely.plist beside it: both ways to a sheet fail.
  const std::string noSheet = dir.write("role/lonely.xml", kWalk);

  auto* cache = Sprite2DCache::getInstance();
  auto* a = cache->addSprite2DConfig(plain);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->sheetPath, plist);  // the name with ".plist"
  auto* b = cache->addSprite2DConfig(withPlist);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->sheetPath, dir.path() + "/sheets/other.plist");  // as written
  // A "Plist" path that does not resolve falls back to the name: hero2.plist
  // does not exist, so the load fails.
  EXPECT_FALSE(cache->addSprite2DConfig(missingPlist));
  EXPECT_FALSE(cache->addSprite2DConfig(noSheet));
  // Four files were requested and two had a sheet; the failed ones leave no entry.
  EXPECT_EQ(cache->getConfigCount(), 2u);
}

TEST_F(Sprite2DCacheTest, CachesByNameUntilCleared) {
  // The sheet must exist beside a.xml, since a configuration whose sheet cannot be found is not
  // loaded at all.
  writeSheet("a.plist");
  const std::string xml = dir.write("a.xml", kWalk);
  auto* cache = Sprite2DCache::getInstance();
  EXPECT_EQ(cache->findSprite2DConfig(xml), nullptr);
  auto* first = cache->addSprite2DConfig(xml);
  ASSERT_TRUE(first);
  // Changing the file changes nothing until the cache is cleared.
  dir.write("a.xml", "<Animations/>");
  // Comparing pointers shows that the very same object is returned, not an equal one parsed again.
  EXPECT_EQ(cache->addSprite2DConfig(xml), first);
  EXPECT_EQ(cache->findSprite2DConfig(xml)->animations.size(), 1u);
  cache->clear();
  EXPECT_EQ(cache->getConfigCount(), 0u);
  auto* again = cache->addSprite2DConfig(xml);
  // A root without animations is a valid configuration: the result is non-null with zero
  // animations, unlike the null returned for a failed load.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->animations.size(), 0u);

  // Failed loads leave nothing behind.
  EXPECT_FALSE(cache->addSprite2DConfig(dir.path() + "/missing.xml"));
  dir.write("bad.xml", "<Animations><Anim");
  // The sheet is supplied so that the broken XML is the only reason left for this load to fail.
  writeSheet("bad.plist");
  EXPECT_FALSE(cache->addSprite2DConfig(dir.path() + "/bad.xml"));
  dir.write("empty.xml", "");
  EXPECT_FALSE(cache->addSprite2DConfig(dir.path() + "/empty.xml"));
  // The one entry is a.xml, loaded again after the clear.
  EXPECT_EQ(cache->getConfigCount(), 1u);
}

TEST_F(Sprite2DCacheTest, PreloadCallsBackOnTheFrameLoop) {
  writeSheet("hero.plist");
  const std::string xml = dir.write("hero.xml", kWalk);
  auto* cache = Sprite2DCache::getInstance();
  std::vector<int> calls;
  // Captures the vector by reference, so the vector has to outlive any request still pending. The
  // integer given with each request comes back as the argument and identifies the call.
  auto record = [&calls](int v) { calls.push_back(v); };

  cache->addSprite2DConfigAsync(xml, record, 7);
  EXPECT_TRUE(cache->findSprite2DConfig(xml));  // parsed at once
  EXPECT_TRUE(calls.empty());                   // called back only once the sheet is in
  EXPECT_EQ(cache->getPendingCount(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }));
  EXPECT_EQ(calls, std::vector<int>{7});
  EXPECT_EQ(cache->getPendingCount(), 0u);
  // The sheet's frames are in the sprite-frame cache by then.
  EXPECT_TRUE(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("walk_1.png"));
  // Extra frames give a repeated callback the chance to show up; the count must stay at 1.
  runFrames();
  EXPECT_EQ(calls.size(), 1u);

  // Cached now: called back at once.
  cache->addSprite2DConfigAsync(xml, record, 8);
  EXPECT_EQ(calls, (std::vector<int>{7, 8}));
  // A name that fails to load: called back at once as well, nothing cached.
  cache->addSprite2DConfigAsync(dir.path() + "/missing.xml", record, 9);
  EXPECT_EQ(calls, (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(cache->getConfigCount(), 1u);
  // No callback: the preload still happens.
  const std::string other = dir.write("other.xml", kWalk);
  writeSheet("other.plist");
  cache->addSprite2DConfigAsync(other, nullptr, 10);
  // With no callback to watch, the wait is on the pending count instead.
  ASSERT_TRUE(pumpUntil([&] { return cache->getPendingCount() == 0; }));
  EXPECT_TRUE(cache->findSprite2DConfig(other));
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(Sprite2DCacheTest, RequestsOnOneSheetAreServedOldestFirst) {
  writeSheet("sheet.plist");
  const std::string plist = dir.path() + "/sheet.plist";
  // Both files name the sheet by the same full path, so the two requests wait on one sheet
  // although their own names differ.
  const std::string body =
      "<Animations><Plist path=\"" + plist + "\"/><Anim name=\"a\"/></Animations>";
  const std::string a = dir.write("a.xml", body), b = dir.write("b.xml", body);
  auto* cache = Sprite2DCache::getInstance();
  std::vector<std::string> order;
  // Both requests are made before any frame is pumped, so both are waiting when the sheet arrives.
  // Each entry joins a letter and the passed value, so "a1" then "b2" proves the order and that
  // each value stayed with its own callback.
  cache->addSprite2DConfigAsync(
      a, [&](int v) { order.push_back("a" + std::to_string(v)); }, 1);
  cache->addSprite2DConfigAsync(
      b, [&](int v) { order.push_back("b" + std::to_string(v)); }, 2);
  ASSERT_TRUE(pumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b2"}));
}

TEST_F(Sprite2DCacheTest, ClearForgetsPendingCallbacks) {
  writeSheet("hero.plist");
  const std::string xml = dir.write("hero.xml", kWalk);
  auto* cache = Sprite2DCache::getInstance();
  int calls = 0;
  cache->addSprite2DConfigAsync(
      xml, [&](int) { ++calls; }, 1);
  // No frame has run since the request, so its callback is still pending when the cache is
  // cleared.
  cache->clear();
  // The wait is on a sheet frame, since the callback is expected never to come. The frames run
  // afterwards would expose one that arrives late.
  ASSERT_TRUE(pumpUntil([] {
    return engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("walk_0.png") != nullptr;
  }));  // the sheet load itself still completes
  runFrames();
  EXPECT_EQ(calls, 0);
  // The next request parses the file again.
  dir.write("hero.xml", "<Animations><Anim name=\"only\"/></Animations>");
  cache->addSprite2DConfigAsync(
      xml, [&](int) { ++calls; }, 2);
  // No pumping is needed, as the request parses the XML at once. Finding "only" proves the
  // rewritten file was read, because the earlier content defined just "walk".
  EXPECT_EQ(cache->findSprite2DConfig(xml)->animations.count("only"), 1u);
  // Purging the cache with a load in flight: the completion finds nothing.
  Sprite2DCache::purgeSprite2DCache();
  runFrames();
  EXPECT_EQ(calls, 0);
}

// A restart resets the engine and drops the sheet completions in flight, so
// their pending entries go too (a later completion for the same sheet would
// otherwise serve a stale request first); later requests are served.
TEST_F(Sprite2DCacheTest, EngineResetDropsPendingCallbacks) {
  writeSheet("hero.plist");
  const std::string xml = dir.write("hero.xml", kWalk);
  // Another configuration over the same sheet.
  const std::string again = dir.write(
      "again.xml", "<Animations><Plist path=\"" + dir.path() + "/hero.plist\"/></Animations>");
  auto* cache = Sprite2DCache::getInstance();
  std::vector<int> calls;
  // The offset of 100 tells the two requests apart: a stale callback would record 101, the later
  // request records 2.
  cache->addSprite2DConfigAsync(
      xml, [&](int v) { calls.push_back(100 + v); }, 1);  // stale after reset
  // Called before any frame is pumped, so the sheet load is still in flight.
  engine::Director::getInstance()->reset();
  EXPECT_EQ(cache->getPendingCount(), 0u);
  EXPECT_TRUE(cache->findSprite2DConfig(xml));  // parsed configurations stay
  cache->addSprite2DConfigAsync(
      again, [&](int v) { calls.push_back(v); }, 2);
  ASSERT_TRUE(pumpUntil([&] { return !calls.empty(); }));
  // Runs on after the first callback, so that a stale 101 arriving later would break the
  // comparison below.
  runFrames();
  EXPECT_EQ(calls, std::vector<int>{2});
}

TEST_F(Sprite2DCacheTest, SynchronousPreloadLoadsTheSheetNow) {
  writeSheet("hero.plist");
  const std::string xml = dir.write("hero.xml", kWalk);
  auto* cache = Sprite2DCache::getInstance();
  // No frame is pumped before the checks that follow, so the sheet must be loaded inside this
  // call.
  ASSERT_TRUE(cache->preloadSprite2DConfig(xml));
  EXPECT_TRUE(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("walk_0.png"));
  EXPECT_TRUE(cache->findSprite2DConfig(xml));
  // A sheet that exists but does not load: false, the configuration stays.
  dir.write("bad.plist", "not a property list");
  const std::string bad = dir.write("bad.xml", kWalk);
  // bad.plist exists, so the sheet path resolves and the configuration is cached before the sheet
  // itself fails to load. For none.xml below there is no configuration to keep.
  EXPECT_FALSE(cache->preloadSprite2DConfig(bad));
  EXPECT_TRUE(cache->findSprite2DConfig(bad));
  EXPECT_FALSE(cache->preloadSprite2DConfig(dir.path() + "/none.xml"));
}
