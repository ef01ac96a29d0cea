// Scripts showing pictures: sprites from files, textures and sheet frames,
// the texture and sprite-frame caches with their merged end-of-frame purge,
// the batch node, and what broken or missing files give.
#include <gtest/gtest.h>

#include "engine/base/Director.h"
#include "engine/sprite/SpriteBatchNode.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "src/script/wrap/Wrapper.h"
#include "tests/unit/eobject/GLScriptFixture.h"

namespace testing_eobject {
namespace {

using engine::Texture2D;
using engine::TextureCache;

// Before each test the fixture writes a fresh sheet.png and sheet.plist on top of the base set-up.
// Scripts reach them through the prefix D, C++ code through dir_, and both spellings give the same
// cache key, so a texture loaded by a script can be looked up from C++.
class Sprites : public GLScriptTest {
 protected:
  void SetUp() override {
    GLScriptTest::SetUp();
    // 16 x 8: left half red, right half blue, a green pixel at (15, 7).
    writePng("sheet.png", 16, 8, [](int x, int y) -> std::array<uint8_t, 4> {
      // The one odd pixel sits in the last column and last row, so a read with swapped or mirrored
      // axes cannot find it by chance.
      if (x == 15 && y == 7) return {0, 255, 0, 255};
      return x < 8 ? std::array<uint8_t, 4>{255, 0, 0, 255}
                   : std::array<uint8_t, 4>{0, 0, 255, 255};
    });
    // The two frames cut the picture exactly at x = 8. Offsets are zero and sourceSize equals the
    // frame size, so nothing counts as trimmed and a sprite's texture rect is simply the frame's
    // rect.
    writeText("sheet.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>frames</key><dict>"
              "<key>red</key><dict><key>frame</key><string>{{0,0},{8,8}}</string>"
              "<key>offset</key><string>{0,0}</string><key>sourceSize</key><string>{8,8}</string>"
              "</dict><key>blue</key><dict><key>frame</key><string>{{8,0},{8,8}}</string>"
              "<key>offset</key><string>{0,0}</string><key>sourceSize</key><string>{8,8}</string>"
              "</dict></dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
              "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>");
  }
};

TEST_F(Sprites, CreatorsAndInitialisers) {
  run("s = CSprite.CreateWithFile(D + 'sheet.png')\n"
      "part = CSprite.CreateWithFile(D + 'sheet.png', -1, 8, 0, 8, 4)\n"
      "t = s.GetTexture()\n"
      "whole = CSprite.CreateWithTexture(t)\n"
      "turned = CSprite.CreateWithTexture(t, 1, 0, 0, 4, 8)\n"
      "cache = CSpriteFrameCache.GetInstance()\n"
      "cache.AddSpriteFramesWithFile(D + 'sheet.plist')\n"
      "byName = CSprite.CreateWithSpriteFrameName('blue')\n"
      "byFrame = CSprite.CreateWithSpriteFrame(cache.GetSpriteFrameByName('red'))\n"
      "own = CSprite()\n");
  EXPECT_TRUE(evalTrue("type(s) is CSprite and s.GetContentSize() == (16.0, 8.0)"));
  EXPECT_TRUE(evalTrue("part.GetTextureRect() == (8.0, 0.0, 8.0, 4.0)"));
  EXPECT_TRUE(
      evalTrue("t.GetContentSize() == (16.0, 8.0) and t.GetContentSizeInPixels() == (16.0, 8.0)"));
  // The test is for identity, not equality: asking a second sprite for its texture must hand back
  // the wrapper the script already holds.
  EXPECT_TRUE(evalTrue("t.GetName() > 0 and whole.GetTexture() is t"));
  EXPECT_TRUE(evalTrue("turned.GetTextureRect() == (0.0, 0.0, 4.0, 8.0)"));
  EXPECT_TRUE(evalTrue("byName.GetTextureRect() == (8.0, 0.0, 8.0, 8.0)"));
  EXPECT_TRUE(evalTrue("byFrame.GetTextureRect() == (0.0, 0.0, 8.0, 8.0)"));
  EXPECT_TRUE(evalTrue("own.GetTexture() is None"));
  // One sprite is initialised again and again from here on, and each successful call replaces the
  // rect left by the one before.
  EXPECT_EQ(evalInt("own.InitWithFile(D + 'sheet.png', -1, 0, 0, 8, 8)"), 1);
  EXPECT_EQ(evalInt("own.InitWithSpriteFrameName('blue')"), 1);
  EXPECT_TRUE(evalTrue("own.GetTextureRect() == (8.0, 0.0, 8.0, 8.0)"));
  EXPECT_EQ(evalInt("own.InitWithTexture(t, 0, 0, 0, 2, 2)"), 1);
  EXPECT_EQ(evalInt("own.InitWithSpriteFrame(cache.GetSpriteFrameByName('red'))"), 1);
  // Failed initialisers report 0 to the script instead of raising.
  EXPECT_EQ(evalInt("own.InitWithTexture(None)"), 0);
  EXPECT_EQ(evalInt("own.InitWithSpriteFrameName('nothing')"), 0);
  // Flip, blend, the sprite switches.
  run("own.SetFlippedX(1)\nown.SetBlendFunc(770, 771)\nown.SetFixStrechTexel()\n"
      "own.SetForce3DQueue(1)\n");
  EXPECT_TRUE(evalTrue("own.IsFlippedX() == 1 and own.IsFlippedY() == 0"));
  EXPECT_TRUE(evalTrue("own.GetBlendFunc() == (770, 771)"));
  // The 8 by 8 size matches the red frame, the last initialiser that returned 1, and not the 2 by
  // 2 rect given just before it.
  EXPECT_TRUE(evalTrue("own.GetSourceColorRect() == (0.0, 0.0, 8.0, 8.0)"));
}

TEST_F(Sprites, CreatedSpritesBelongToTheScript) {
  run("layer = CLayer()\ns = CSprite.CreateWithFile(D + 'sheet.png')\nlayer.AddChild(s)\n");
  EXPECT_EQ(evalInt("layer.GetChildrenCount()"), 1);
  // The layer's child list alone does not keep the sprite alive. Dropping the script's only name
  // for it takes the count from 1 to 0, which is why tests that rebind or drop names call Entrust
  // first.
  run("del s\n");
  EXPECT_EQ(evalInt("layer.GetChildrenCount()"), 0);
}

TEST_F(Sprites, MissingFilesAndObjectsFailAsDocumented) {
  EXPECT_TRUE(evalTrue("CSprite.CreateWithFile(D + 'none.png') is None"));
  EXPECT_NE(log().find("none.png"), std::string::npos);
  EXPECT_TRUE(evalTrue("CSprite.CreateWithSpriteFrameName('none') is None"));
  // An unknown file or frame name yields None, but an argument of the wrong kind raises. The last
  // call passes a real wrapper of another class, so checking only for None would not be enough.
  for (const char* call : {"CSprite.CreateWithTexture(None)", "CSprite.CreateWithSpriteFrame(None)",
                           "CTextureCache.GetInstance().AddUserTexture(None, 'k')",
                           "CSprite.CreateWithTexture(CNode())"}) {
    EXPECT_EQ(runRaising(call), "TypeError") << call;
  }
  // The content starts with the first four bytes of a PNG signature and then breaks off, so
  // recognising the start of the file is not enough to accept it.
  writeText("broken.png", "\x89PNG not really");
  EXPECT_TRUE(evalTrue("CTextureCache.GetInstance().AddImage(D + 'broken.png') is None"));
  EXPECT_NE(log().find("broken.png"), std::string::npos);
  // A constructor cannot return None, so its failure shows as a wrapper whose ID is 0. A wrong
  // number of arguments raises instead.
  run("f = CSpriteFrame(None, 0, 0, 1, 1)\n");
  EXPECT_TRUE(evalTrue("f.GetID() == 0"));
  EXPECT_EQ(runRaising("CSpriteFrame(1, 2)"), "Exception");
}

// Each missing or broken file gives None (or an empty wrapper, or 0) and
// exactly one log line naming it.
TEST_F(Sprites, BadFilesGiveOneLogLineNamingThem) {
  writeText("bad.png", "not a picture");
  writeText("bad.fnt", "common lineHeight=0\n");
  writeText("bad.ttf", "not a font");
  writeText("bad.plist", "not a property list");
  // Each call stores its result in r so that one check serves every case; file is the text the log
  // line has to contain.
  struct Case {
    const char* file;
    const char* call;
  } cases[] = {
      {"gone.png", "r = CSprite.CreateWithFile(D + 'gone.png')"},
      {"bad.png", "r = CTextureCache.GetInstance().AddImage(D + 'bad.png')"},
      {"gone.fnt", "r = CLabelBMFont('x', D + 'gone.fnt')"},
      {"bad.fnt", "r = CLabelBMFont('x', D + 'bad.fnt')"},
      {"gone.ttf", "r = CLabel().InitWithTTF('x', D + 'gone.ttf', 12)"},
      {"bad.ttf", "r = CLabel().InitWithTTF('x', D + 'bad.ttf', 12)"},
      {"gone.plist", "r = CParticleSystemQuad(D + 'gone.plist')"},
      {"bad.plist", "r = CParticleSystemQuad(D + 'bad.plist')"},
  };
  for (const Case& c : cases) {
    // The previous result is dropped before the log is measured, so anything logged by its release
    // is not counted against this case.
    run("r = None\n");
    size_t before = log().size();
    run(std::string(c.call) + "\n");
    // The order matters: None and 0 have no GetID, so they must be accepted before the wrapper
    // test is reached.
    EXPECT_TRUE(evalTrue("r is None or r == 0 or r.GetID() == 0")) << c.call;
    std::string added = log().substr(before);
    size_t lines = 0, named = 0;
    // Both the normal path and the blank-line continue move on to nl + 1. For "a\n\nb" the starts
    // are 0, 2 and 3: the first and last count as lines, the middle one is blank, and the next
    // start, 5, ends the loop.
    for (size_t at = 0, nl; at < added.size(); at = nl + 1) {
      nl = added.find('\n', at);
      // A last line may lack its newline. Left at npos, nl + 1 would wrap to 0 and the loop would
      // start over for ever.
      if (nl == std::string::npos) nl = added.size();
      if (nl == at) continue;  // blank
      ++lines;
      if (added.substr(at, nl - at).find(c.file) != std::string::npos) ++named;
    }
    // Together the two counts say that the single line logged is also the one naming the file.
    EXPECT_EQ(lines, 1u) << c.call << "\n" << added;
    EXPECT_EQ(named, 1u) << c.call << "\n" << added;
  }
}

TEST_F(Sprites, PixelFormatArgumentLeavesTheDefaultAsItWas) {
  // The default is set to 4 while the sprite asks for 2, so the two formats can be told apart
  // below: 2 gives RGBA8888 and 4 gives RGB565. This test never writes other.png, so the batch
  // node tries a format argument on a path it gave no picture.
  run("d = CDirector.GetInstance()\nd.SetDefaultTexturePixelFormat(4)\n"
      "s = CSprite.CreateWithFile(D + 'sheet.png', 2)\n"
      "b = CSpriteBatchNode(D + 'other.png', 10, 8)\n");
  EXPECT_EQ(evalInt("d.GetDefaultTexturePixelFormat()"), 4);
  Texture2D* t = TextureCache::getInstance()->getTextureForKey((dir_ / "sheet.png").string());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getPixelFormat(), Texture2D::PixelFormat::RGBA8888);
  // Without the argument the default applies.
  writePng("plain.png", 2, 2, {1, 2, 3, 255});
  run("CTextureCache.GetInstance().AddImage(D + 'plain.png')\n");
  t = TextureCache::getInstance()->getTextureForKey((dir_ / "plain.png").string());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->getPixelFormat(), Texture2D::PixelFormat::RGB565);
  // Were 4 to stay in force, later loads would be cut to 5 and 6 bits a channel, which cannot hold
  // a colour such as (9, 9, 9) exactly.
  run("d.SetDefaultTexturePixelFormat(0)\n");
}

TEST_F(Sprites, GetPixelInsideAndOutside) {
  run("t = CTextureCache.GetInstance().AddImage(D + 'sheet.png')\n");
  EXPECT_TRUE(evalTrue("t.GetPixel(0, 0) == (255, 0, 0, 255)"));
  EXPECT_TRUE(evalTrue("t.GetPixel(15, 7) == (0, 255, 0, 255)"));
  // Valid coordinates are 0 to 15 and 0 to 7, so the first two calls are one step outside on each
  // axis. The others exceed a signed 32-bit integer. With y = 1 << 31, a 32-bit y * 16 wraps to 0,
  // so each coordinate has to be checked before an index is formed.
  for (const char* outside : {"t.GetPixel(16, 0)", "t.GetPixel(0, 8)", "t.GetPixel(4000000000, 3)",
                              "t.GetPixel(1 << 31, 1 << 31)"}) {
    EXPECT_TRUE(evalTrue(std::string(outside) + " == (0, 0, 0, 0)")) << outside;
  }
}

TEST_F(Sprites, SpritesFromASheetAreDrawnWhereTheyStand) {
  // Entrust lets the nodes outlive their script names: the loop rebinds s, and without it the red
  // sprite would be gone before drawing.
  run("cache = CSpriteFrameCache.GetInstance()\n"
      "cache.AddSpriteFramesWithFile(D + 'sheet.plist')\n"
      "batch = CSpriteBatchNode(D + 'sheet.png')\n"
      "batch.Entrust()\nscene.AddChild(batch)\n"
      "for name, x in (('red', 20), ('blue', 60)):\n"
      "    s = CSprite.CreateWithSpriteFrameName(name)\n"
      "    s.SetPos(x, 40)\n"
      "    s.SetScale(2, 2)\n"
      "    s.Entrust()\n"
      "    batch.AddChild(s)\n"
      "flipped = CSprite.CreateWithFile(D + 'sheet.png')\n"
      "flipped.SetPos(64, 100)\nflipped.SetFlippedX(1)\nflipped.Entrust()\n"
      "scene.AddChild(flipped)\n");
  engine::Image img = frame();
  // Each 8 pixel frame is doubled to 16 and centred on its position, so red covers x 12 to 28 and
  // blue 52 to 68. The sample at x = 40 falls between them and shows the background.
  EXPECT_EQ(px(img, 20, 40), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(img, 60, 40), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(img, 40, 40), (std::array<int, 4>{0, 0, 0, 255}));
  // Flipped: blue on the left now.
  EXPECT_EQ(px(img, 60, 100), (std::array<int, 4>{0, 0, 255, 255}));
  // Unscaled, the 16 pixel picture spans x 56 to 72 around 64, so 60 and 68 sample the middle of
  // each half.
  EXPECT_EQ(px(img, 68, 100), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_TRUE(evalTrue(
      "batch.GetTexture() is CTextureCache.GetInstance().GetTextureForKey(D + 'sheet.png')"));
}

TEST_F(Sprites, BatchNodeCapacity) {
  run("a = CSpriteBatchNode(D + 'sheet.png')\nb = CSpriteBatchNode(D + 'sheet.png', -5)\n"
      "c = CSpriteBatchNode(D + 'sheet.png', 100)\nmissing = CSpriteBatchNode(D + 'none.png')\n");
  auto capacity = [&](const char* name) {
    return objectOf<engine::SpriteBatchNode>(name)->getCapacity();
  };
  // An omitted capacity and a negative one both end at 29; only the positive value is taken as
  // given.
  EXPECT_EQ(capacity("a"), 29);
  EXPECT_EQ(capacity("b"), 29);
  EXPECT_EQ(capacity("c"), 100);
  EXPECT_TRUE(evalTrue("missing.GetID() == 0"));
}

TEST_F(Sprites, FrameReleaseWithoutRetainKeepsTheCachesFrame) {
  run("cache = CSpriteFrameCache.GetInstance()\ncache.AddSpriteFramesWithFile(D + 'sheet.plist')\n"
      "f = cache.GetSpriteFrameByName('red')\n");
  auto* frame = objectOf<engine::SpriteFrame>("f");
  // Counts are compared with this starting value, because the cache and the wrapper already hold
  // references of their own.
  unsigned held = frame->getReferenceCount();
  // Neither call has a Retain to match, so both must leave the count alone and be logged;
  // otherwise a script could release the cache's own reference.
  run("f.Release()\nf.Release()\n");
  EXPECT_EQ(frame->getReferenceCount(), held);
  EXPECT_NE(log().find("Release without a matching Retain"), std::string::npos);
  run("f.Retain()\nf.Retain()\nf.Release()\n");
  EXPECT_EQ(frame->getReferenceCount(), held + 1);
  // One Retain is still open, so the first call lowers the count to held and the second is
  // ignored.
  run("f.Release()\nf.Release()\n");
  EXPECT_EQ(frame->getReferenceCount(), held);
  run("del f\n");
  frames(1);
  EXPECT_TRUE(evalTrue("cache.GetSpriteFrameByName('red') is not None"));
  EXPECT_TRUE(evalTrue("CSprite.CreateWithSpriteFrameName('red') is not None"));
}

TEST_F(Sprites, PurgesAreMergedIntoOneAtTheEndOfTheFrame) {
  writePng("tile.png", 2, 2, {1, 2, 3, 255});
  writePng("plain.png", 2, 2, {1, 2, 3, 255});
  run("tc = CTextureCache.GetInstance()\n"
      "tc.AddImage(D + 'tile.png')\ntc.AddImage(D + 'plain.png')\n"
      "keep = tc.AddImage(D + 'sheet.png')\n");
  auto* cache = TextureCache::getInstance();
  // Only tile.png gets a type; the other two stay untagged.
  cache->getTextureForKey((dir_ / "tile.png").string())->setTextureType(8);
  ASSERT_EQ(cache->getTextureCount(), 3u);
  run("tc.RemoveUnusedTextureBit(4)\ntc.RemoveUnusedTextureBit(8)\n"
      "tc.RemoveUnusedTextureBit(0x2000)\n");
  EXPECT_EQ(cache->getTextureCount(), 3u);  // nothing until the frame ends
  // Requests collect as bits in one mask, here 4 + 8 + 8192 = 8204, and the frame that serves them
  // resets it to 0.
  EXPECT_EQ(engine::Director::getInstance()->getCleanupRequest(), 4u | 8u | 0x2000u);
  frames(1);
  // One purge of every unused texture; the one a script holds stays.
  EXPECT_EQ(cache->getTextureCount(), 1u);
  EXPECT_EQ(engine::Director::getInstance()->getCleanupRequest(), 0u);
  EXPECT_TRUE(evalTrue("tc.GetTextureForKey(D + 'sheet.png') is keep"));
}

TEST_F(Sprites, FramePurgeKeepsUntaggedTextures) {
  writePng("plain.png", 2, 2, {1, 2, 3, 255});
  writePng("tile.png", 2, 2, {1, 2, 3, 255});
  // The AddImage results are not kept, so no script name protects these textures from a purge.
  run("tc = CTextureCache.GetInstance()\ntc.AddImage(D + 'plain.png')\n"
      "tc.AddImage(D + 'tile.png')\n"
      "fc = CSpriteFrameCache.GetInstance()\nfc.AddSpriteFramesWithFile(D + 'sheet.plist')\n");
  auto* cache = TextureCache::getInstance();
  cache->getTextureForKey((dir_ / "tile.png").string())->setTextureType(8);
  run("fc.RemoveUnusedSpriteFrames()\n");
  frames(1);
  EXPECT_TRUE(evalTrue("fc.GetSpriteFrameByName('red') is None"));
  // The untagged plain texture (type 0, whose bit is the frame purge's) stays;
  // the sheet's texture, untagged too, stays until an all-unused purge.
  EXPECT_NE(cache->getTextureForKey((dir_ / "plain.png").string()), nullptr);
  EXPECT_NE(cache->getTextureForKey((dir_ / "sheet.png").string()), nullptr);
  // A purge by type still reaches tagged textures in the same request.
  run("fc.RemoveUnusedSpriteFrames()\ntc.RemoveUnusedTextureBit(1 << 8)\n");
  frames(1);
  EXPECT_EQ(cache->getTextureForKey((dir_ / "tile.png").string()), nullptr);
  EXPECT_NE(cache->getTextureForKey((dir_ / "plain.png").string()), nullptr);
  run("tc.RemoveUnusedTextures()\n");
  frames(1);
  // The sheet's frames went in the earlier purge, so nothing holds its texture any more and even
  // that one goes.
  EXPECT_EQ(cache->getTextureCount(), 0u);
}

TEST_F(Sprites, KeysUserTexturesAndReloads) {
  // AddUserTexture files the same texture under a second key and makes no copy.
  run("tc = CTextureCache.GetInstance()\nt = tc.AddImage(D + 'sheet.png')\n"
      "u = tc.AddUserTexture(t, 'mine')\n");
  EXPECT_TRUE(evalTrue("u is t and tc.GetTextureForKey('mine') is t"));
  // Repaint the file; invalidating the key reads it again into the same texture.
  writePng("sheet.png", 16, 8, {9, 9, 9, 255});
  run("tc.InvalidTextureForKey(D + 'sheet.png')\n");
  EXPECT_TRUE(evalTrue("t.GetPixel(0, 0) == (9, 9, 9, 255)"));
  run("tc.RemoveTextureForKey(D + 'sheet.png')\n");
  EXPECT_TRUE(evalTrue("tc.GetTextureForKey(D + 'sheet.png') is None"));
  // Unknown keys are allowed in both calls and need no check by the script.
  run("tc.RemoveTextureForKey('no such key')\ntc.InvalidTextureForKey('no such key')\n");
}

TEST_F(Sprites, AsynchronousLoadsCallBackOnTheFrame) {
  run("got = []\n"
      "class Loader(object):\n"
      "    def Done(self, value):\n"
      "        got.append(('sheet', value))\n"
      "loader = Loader()\n"
      "def texture(t, value):\n"
      "    got.append((t.GetContentSize() if t else None, value))\n"
      "tc = CTextureCache.GetInstance()\n"
      "tc.AddImageAsync(D + 'sheet.png', texture, 7)\n"
      "tc.AddImageAsync(D + 'none.png', texture, 8, 2)\n"
      "CSpriteFrameCache.GetInstance().AddSpriteFramesWithFileAsync(D + 'sheet.plist', "
      "loader.Done, 9)\n");
  // No frame has run since the requests, so no callback may have fired yet, not even for the
  // missing file.
  EXPECT_EQ(evalInt("len(got)"), 0);
  // Loading takes an unknown number of frames, so the loop polls until all three callbacks have
  // come, and gives up after 500 rounds, about one second of sleep plus the frames themselves.
  for (int i = 0; i < 500 && evalInt("len(got)") < 3; ++i) {
    frames(1);
    usleep(2000);
  }
  // Completion order is not fixed, hence the sorting. The key is str because Python 3 cannot order
  // a tuple, None and a string against one another. The failed load still calls back, with None
  // for the texture and its own value, 8.
  EXPECT_TRUE(evalTrue(
      "sorted(got, key=str) == sorted([((16.0, 8.0), 7), (None, 8), ('sheet', 9)], key=str)"));
  EXPECT_TRUE(evalTrue("CSpriteFrameCache.GetInstance().GetSpriteFrameByName('red') is not None"));
}

}  // namespace
}  // namespace testing_eobject
