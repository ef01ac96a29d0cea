// GIF decoder behaviour: signature, composition rules, loop count, LZW
// corner cases and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "src/sprite/GifDecoder.h"
#include "src/sprite/GifLzw.h"
#include "tests/unit/sprite/GifWriter.h"

using rpgcore::GifDecoder;
using rpgcore::GifFrame;

namespace {

struct Px {
  uint8_t r, g, b, a;
  bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

Px at(const GifFrame* f, int x, int y) {
  const uint8_t* p = f->getData() + (static_cast<size_t>(y) * f->getWidth() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

const Px kClear{0, 0, 0, 0};
const Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
const Px kWhite{255, 255, 255, 255};

// Palette: 0 red, 1 green, 2 blue, 3 white.
giftest::File basicFile(int w, int h) {
  giftest::File f;
  f.width = w;
  f.height = h;
  f.globalTable = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  return f;
}

giftest::Image solid(int x, int y, int w, int h, uint8_t index) {
  giftest::Image im;
  im.x = x, im.y = y, im.w = w, im.h = h;
  im.pixels.assign(static_cast<size_t>(w) * h, index);
  return im;
}

bool decode(GifDecoder& d, const std::vector<uint8_t>& bytes) {
  return d.initWithData(bytes.data(), bytes.size(), "test.gif");
}

}  // namespace

TEST(GifDecoder, SignatureAcceptsOnly87aAnd89a) {
  struct Case {
    const char* head;
    bool gif;
  } cases[] = {{"GIF89a", true}, {"GIF87a", true},  {"GIF90a", false},
               {"GIF8", false},  {"JFIF89", false}, {"gif89a", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        GifDecoder::IsGifImage(reinterpret_cast<const unsigned char*>(c.head), std::strlen(c.head)),
        c.gif)
        << c.head;
  }
  auto f = basicFile(2, 2);
  f.images.push_back(solid(0, 0, 2, 2, 1));
  for (const char* v : {"87a", "89a"}) {
    f.version = v;
    GifDecoder d;
    EXPECT_TRUE(decode(d, giftest::encode(f))) << v;
    EXPECT_EQ(d.TotalFrames(), 1);
  }
  f.version = "90a";
  GifDecoder d;
  EXPECT_FALSE(decode(d, giftest::encode(f)));
  EXPECT_EQ(d.TotalFrames(), 0);
}

TEST(GifDecoder, FramesDelaysAndIndexLookup) {
  auto f = basicFile(3, 2);
  auto a = solid(0, 0, 3, 2, 0);
  a.gce = true, a.delay = 7, a.disposal = 1;
  auto b = solid(0, 0, 3, 2, 2);  // no control block: delay 0, disposal 0
  f.images = {a, b};
  GifDecoder d;
  ASSERT_TRUE(decode(d, giftest::encode(f)));
  EXPECT_EQ(d.getWidth(), 3);
  EXPECT_EQ(d.getHeight(), 2);
  ASSERT_EQ(d.TotalFrames(), 2);
  EXPECT_EQ(d.getFrameByIndex(0)->getDelay(), 7);
  EXPECT_EQ(d.getFrameByIndex(0)->getDisposalMethod(), 1);
  EXPECT_EQ(d.getFrameByIndex(1)->getDelay(), 0);
  EXPECT_EQ(d.getFrameByIndex(1)->getDisposalMethod(), 0);
  EXPECT_EQ(at(d.getFrameByIndex(1), 2, 1), kBlue);
  EXPECT_EQ(d.getFrameByIndex(-1), nullptr);
  EXPECT_EQ(d.getFrameByIndex(2), nullptr);
}

// Second frame covers only the middle 2x2 of a 4x4 screen and has a
// transparent pixel at its top-left.
TEST(GifDecoder, CompositionByDisposal) {
  auto make = [](int disposal) {
    auto f = basicFile(4, 4);
    auto first = solid(0, 0, 4, 4, 0);  // red
    first.gce = true;
    first.disposal = disposal == 3 ? 2 : 0;  // for 3: a disposal-2 frame first
    auto second = solid(1, 1, 2, 2, 1);      // green
    second.pixels[0] = 3;
    second.gce = true, second.disposal = disposal;
    second.transparency = true, second.transparentIndex = 3;
    f.images = {first, second};
    if (disposal == 3) {
      auto third = solid(1, 1, 2, 2, 1);
      third.pixels[0] = 3;
      third.gce = true, third.disposal = 3, third.transparency = true, third.transparentIndex = 3;
      f.images[1] = solid(0, 0, 4, 4, 2);  // blue: the frame after the disposal-2 one
      f.images.push_back(third);
    }
    return giftest::encode(f);
  };

  {  // 0: transparent outside the image, the transparent pixel too
    GifDecoder d;
    ASSERT_TRUE(decode(d, make(0)));
    const GifFrame* g = d.getFrameByIndex(1);
    EXPECT_EQ(at(g, 0, 0), kClear);
    EXPECT_EQ(at(g, 3, 3), kClear);
    EXPECT_EQ(at(g, 1, 1), kClear);
    EXPECT_EQ(at(g, 2, 2), kGreen);
  }
  {  // 1: over the first frame, which shows through the transparent pixel
    GifDecoder d;
    ASSERT_TRUE(decode(d, make(1)));
    const GifFrame* g = d.getFrameByIndex(1);
    EXPECT_EQ(at(g, 0, 0), kRed);
    EXPECT_EQ(at(g, 1, 1), kRed);
    EXPECT_EQ(at(g, 2, 2), kGreen);
  }
  {  // 2: the previous image's rectangle (the whole screen) is cleared first
    GifDecoder d;
    ASSERT_TRUE(decode(d, make(2)));
    const GifFrame* g = d.getFrameByIndex(1);
    EXPECT_EQ(at(g, 0, 0), kClear);
    EXPECT_EQ(at(g, 1, 1), kClear);
    EXPECT_EQ(at(g, 2, 1), kGreen);
  }
  {  // 3: over the frame after the disposal-2 frame, transparent pixel written
    GifDecoder d;
    ASSERT_TRUE(decode(d, make(3)));
    ASSERT_EQ(d.TotalFrames(), 3);
    const GifFrame* g = d.getFrameByIndex(2);
    EXPECT_EQ(at(g, 0, 0), kBlue);
    EXPECT_EQ(at(g, 1, 1), kClear);
    EXPECT_EQ(at(g, 2, 2), kGreen);
  }
}

TEST(GifDecoder, DisposalTwoFillsWithLastBackgroundWithoutTransparency) {
  auto f = basicFile(4, 1);
  f.background = 3;  // white
  auto first = solid(0, 0, 2, 1, 0);
  first.gce = true;
  f.images = {first, solid(3, 0, 1, 1, 2)};
  f.images[1].gce = true, f.images[1].disposal = 2, f.images[1].transparentIndex = 1;
  GifDecoder d;
  ASSERT_TRUE(decode(d, giftest::encode(f)));
  const GifFrame* g = d.getFrameByIndex(1);
  EXPECT_EQ(at(g, 0, 0), kWhite);
  EXPECT_EQ(at(g, 1, 0), kWhite);
  EXPECT_EQ(at(g, 2, 0), kClear);  // outside the previous image: from frame 0
  EXPECT_EQ(at(g, 3, 0), kBlue);
}

TEST(GifDecoder, DisposalThreeWithoutDisposalTwoFrameStartsTransparent) {
  auto f = basicFile(2, 1);
  f.images = {solid(0, 0, 2, 1, 0), solid(1, 0, 1, 1, 1)};
  f.images[1].gce = true, f.images[1].disposal = 3;
  GifDecoder d;
  ASSERT_TRUE(decode(d, giftest::encode(f)));
  EXPECT_EQ(at(d.getFrameByIndex(1), 0, 0), kClear);
  EXPECT_EQ(at(d.getFrameByIndex(1), 1, 0), kGreen);
}

TEST(GifDecoder, LoopCountFromNetscapeBlock) {
  auto f = basicFile(1, 1);
  f.loop = true, f.loopCount = 3;
  f.images = {solid(0, 0, 1, 1, 0)};
  GifDecoder d;
  ASSERT_TRUE(decode(d, giftest::encode(f)));
  EXPECT_EQ(d.getLoopCount(), 3);
  EXPECT_TRUE(d.hasLoopExtension());

  // Bytes 1, 3, 0 exactly as written by hand.
  std::vector<uint8_t> bytes;
  giftest::File g = basicFile(1, 1);
  giftest::putHeader(bytes, g);
  const uint8_t ext[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                         'E',  '2',  '.', '0', 3,   1,   3,   0,   0};
  bytes.insert(bytes.end(), ext, ext + sizeof ext);
  bytes.push_back(0x3B);
  GifDecoder e;
  ASSERT_TRUE(decode(e, bytes));
  EXPECT_EQ(e.getLoopCount(), 3);
  EXPECT_EQ(e.TotalFrames(), 0);
}

TEST(GifDecoder, InterlacedRowsLandInPassOrder) {
  auto f = basicFile(1, 16);
  f.globalTable.clear();
  for (int i = 0; i < 16; ++i) f.globalTable.push_back({static_cast<uint8_t>(i * 10), 0, 0});
  giftest::Image im;
  im.w = 1, im.h = 16, im.interlace = true;
  // Stored rows (data order) get indexes 0..15; the writer interlaces display
  // order, so build display order such that data row k holds index k.
  std::vector<int> order;
  for (int r = 0; r < 16; r += 8) order.push_back(r);
  for (int r = 4; r < 16; r += 8) order.push_back(r);
  for (int r = 2; r < 16; r += 4) order.push_back(r);
  for (int r = 1; r < 16; r += 2) order.push_back(r);
  im.pixels.assign(16, 0);
  for (int k = 0; k < 16; ++k)
    im.pixels[static_cast<size_t>(order[static_cast<size_t>(k)])] = static_cast<uint8_t>(k);
  f.images = {im};
  GifDecoder d;
  ASSERT_TRUE(decode(d, giftest::encode(f)));
  const GifFrame* g = d.getFrameByIndex(0);
  // Source rows 0, 1, 2, 3 at canvas rows 0, 8, 4, 12.
  const int expect[4][2] = {{0, 0}, {1, 8}, {2, 4}, {3, 12}};
  for (const auto& e : expect) EXPECT_EQ(at(g, 0, e[1]).r, e[0] * 10) << "source row " << e[0];
}

TEST(GifDecoder, LocalTableAndTransparencyAreRestoredAfterTheImage) {
  auto f = basicFile(2, 1);
  auto a = solid(0, 0, 2, 1, 0);
  a.localTable = {{9, 9, 9}, {8, 8, 8}};
  a.gce = true, a.transparency = true, a.transparentIndex = 1;
  a.pixels = {0, 1};
  auto b = solid(0, 0, 2, 1, 1);  // global table again, index 1 opaque green
  f.images = {a, b};
  GifDecoder d;
  ASSERT_TRUE(decode(d, giftest::encode(f)));
  EXPECT_EQ(at(d.getFrameByIndex(0), 0, 0), (Px{9, 9, 9, 255}));
  EXPECT_EQ(at(d.getFrameByIndex(0), 1, 0), kClear);
  EXPECT_EQ(at(d.getFrameByIndex(1), 1, 0), kGreen);
}

// A valid stream that keeps coding after the string table fills (no clear
// code) decodes whole.
TEST(GifDecoder, DeferredClearAfterFullTableDecodesWhole) {
  auto f = basicFile(200, 200);
  f.globalTable.clear();
  for (int i = 0; i < 256; ++i) f.globalTable.push_back({static_cast<uint8_t>(i), 0, 0});
  giftest::Image im;
  im.w = 200, im.h = 200, im.deferredClear = true;
  uint32_t s = 12345;
  for (int i = 0; i < 200 * 200; ++i) {
    s = s * 1103515245 + 12345;
    im.pixels.push_back(static_cast<uint8_t>((s >> 16) & 0x3F));
  }
  f.images = {im};
  GifDecoder d;
  ASSERT_TRUE(decode(d, giftest::encode(f)));
  const GifFrame* g = d.getFrameByIndex(0);
  for (int i = 0; i < 200 * 200; ++i)
    ASSERT_EQ(g->getData()[i * 4], im.pixels[static_cast<size_t>(i)]) << "pixel " << i;
}

// LZW streams written code by code.
TEST(GifLzw, CornerCasesOfTheCodeStream) {
  struct Case {
    const char* what;
    int minCodeSize;
    std::vector<std::pair<uint32_t, int>> codes;  // (code, bits)
    size_t outSize;
    std::vector<uint8_t> expect;
  } cases[] = {
      {"literals then end", 2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}}, 8, {1, 2}},
      {"KwKwK code", 2, {{4, 3}, {1, 3}, {6, 3}, {5, 3}}, 8, {1, 1, 1}},
      {"code above next free stops", 2, {{4, 3}, {1, 3}, {7, 3}, {2, 3}}, 8, {1}},
      {"defined code right after clear stops", 2, {{4, 3}, {6, 3}, {1, 3}}, 8, {}},
      {"no end code: input runs out", 3, {{8, 4}, {3, 4}, {3, 4}, {3, 4}}, 8, {3, 3, 3}},
      {"output full stops mid-string", 2, {{4, 3}, {1, 3}, {6, 3}, {6, 3}}, 4, {1, 1, 1, 1}},
      {"clear resets the table", 2, {{4, 3}, {1, 3}, {2, 3}, {4, 3}, {6, 3}}, 8, {1, 2}},
      {"code size grows at next free 8",
       2,
       {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}},
       8,
       {0, 1, 2, 3}},
      {"min code size 1", 1, {{2, 2}, {1, 2}, {0, 2}, {3, 3}}, 8, {1, 0}},
      {"min code size 0 produces nothing", 0, {{1, 1}, {0, 1}}, 8, {}},
      {"min code size 12 produces nothing", 12, {{0, 13}}, 8, {}},
  };
  for (const auto& c : cases) {
    giftest::BitPacker bp;
    for (auto [code, bits] : c.codes) bp.put(code, bits);
    auto blocks = bp.blocks();
    std::vector<uint8_t> in;  // strip the block framing
    for (size_t i = 0; i < blocks.size() && blocks[i]; i += blocks[i] + 1u)
      in.insert(in.end(), blocks.begin() + static_cast<long>(i) + 1,
                blocks.begin() + static_cast<long>(i + 1 + blocks[i]));
    const size_t n = in.size();
    in.resize(n + rpgcore::kGifLzwInputSlack, 0);
    std::vector<uint8_t> out(c.outSize + rpgcore::kGifLzwOutputSlack, 0xEE);
    const size_t got = rpgcore::GifLzwDecode(in.data(), n, c.minCodeSize, out.data(), c.outSize);
    out.resize(got);
    EXPECT_EQ(out, c.expect) << c.what;
  }
}

// A full table that meets a code it does not hold: stop, never index past it.
TEST(GifLzw, FullTableThenCodesGoOnAtTwelveBits) {
  giftest::BitPacker bp;
  bp.put(256, 9);
  int bits = 9;
  uint32_t next = 258;
  bp.put(7, bits);  // first literal, no entry
  for (int i = 0; i < 5000; ++i) {
    bp.put(7, bits);  // each adds an entry until the table is full
    if (next < 4096) ++next;
    if (next == (1u << bits) && bits < 12) ++bits;
  }
  bp.put(4095, 12);  // valid: the last entry of the full table
  bp.put(4095, 12);
  auto blocks = bp.blocks();
  std::vector<uint8_t> in;
  for (size_t i = 0; i < blocks.size() && blocks[i]; i += blocks[i] + 1u)
    in.insert(in.end(), blocks.begin() + static_cast<long>(i) + 1,
              blocks.begin() + static_cast<long>(i + 1 + blocks[i]));
  const size_t n = in.size();
  in.resize(n + rpgcore::kGifLzwInputSlack, 0);
  const size_t outSize = 100000;
  std::vector<uint8_t> out(outSize + rpgcore::kGifLzwOutputSlack, 0);
  const size_t got = rpgcore::GifLzwDecode(in.data(), n, 8, out.data(), outSize);
  EXPECT_EQ(got, 5001u + 2 * 2u);  // entry 4095 is the string 7,7
  for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], 7) << i;
}

// Hostile and broken files: false with a reason, never a crash.
TEST(GifDecoder, BadInputFailsCleanly) {
  auto good = [] {
    auto f = basicFile(4, 4);
    auto im = solid(0, 0, 4, 4, 1);
    im.gce = true;
    f.images = {im, im};
    return giftest::encode(f);
  }();

  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  for (size_t cut :
       {size_t{3}, size_t{10}, size_t{13}, size_t{20}, good.size() / 2, good.size() - 1})
    cases.emplace_back("truncated at " + std::to_string(cut),
                       std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
  {
    auto b = good;
    b[13 + 12] = 0x99;  // an unknown block right after the global table
    cases.emplace_back("unknown introducer", b);
  }
  {
    // Transparent index named, but no colour table anywhere.
    giftest::File f;
    f.width = f.height = 2;
    auto im = solid(0, 0, 2, 2, 0);
    im.gce = true, im.transparency = true, im.transparentIndex = 200;
    f.images = {im};
    cases.emplace_back("transparency without any colour table", giftest::encode(f));
  }
  {
    giftest::File f = basicFile(0, 0);
    f.images = {solid(0, 0, 1, 1, 0)};
    cases.emplace_back("empty logical screen", giftest::encode(f));
  }
  {
    // 65535 x 65535 screen, a handful of one-pixel frames: over the budget.
    giftest::File f = basicFile(65535, 65535);
    f.images = {solid(0, 0, 1, 1, 0)};
    cases.emplace_back("huge canvas", giftest::encode(f));
  }
  for (const auto& [what, bytes] : cases) {
    GifDecoder d;
    d.setMemoryBudget(64u << 20);
    EXPECT_FALSE(d.initWithData(bytes.data(), bytes.size(), what)) << what;
    EXPECT_FALSE(d.error().empty()) << what;
  }
  GifDecoder none;
  EXPECT_FALSE(none.initWithData(nullptr, 0));
  GifDecoder missing;
  EXPECT_FALSE(missing.initWithPath("/nonexistent/dir/x.gif"));
}

// Frames reaching outside the logical screen are clipped; a corrupt LZW
// stream ends that image with index 0 and the file goes on.
TEST(GifDecoder, ClippingAndCorruptImageDataStayInsideBuffers) {
  auto f = basicFile(3, 3);
  auto big = solid(2, 2, 300, 200, 1);  // reaches far beyond the screen
  big.gce = true, big.disposal = 1;
  auto far = solid(60000, 60000, 2, 2, 2);  // wholly outside
  far.gce = true, far.disposal = 2;
  auto after = solid(0, 0, 1, 1, 2);
  after.gce = true, after.disposal = 2;
  f.images = {big, far, after};
  auto bytes = giftest::encode(f);
  GifDecoder d;
  ASSERT_TRUE(decode(d, bytes));
  ASSERT_EQ(d.TotalFrames(), 3);
  EXPECT_EQ(at(d.getFrameByIndex(0), 2, 2), kGreen);
  EXPECT_EQ(at(d.getFrameByIndex(0), 1, 1), kClear);
  EXPECT_EQ(at(d.getFrameByIndex(2), 0, 0), kBlue);

  // Image data of a single code above the table: all indexes 0 (red).
  std::vector<uint8_t> b;
  auto g = basicFile(2, 2);
  giftest::putHeader(b, g);
  giftest::putDescriptor(b, solid(0, 0, 2, 2, 0));
  b.push_back(2);
  giftest::BitPacker bp;
  bp.put(4, 3);
  bp.put(7, 3);
  auto blocks = bp.blocks();
  b.insert(b.end(), blocks.begin(), blocks.end());
  b.push_back(0x3B);
  GifDecoder e;
  ASSERT_TRUE(decode(e, b));
  EXPECT_EQ(at(e.getFrameByIndex(0), 1, 1), kRed);
}

// Many tiny frames: bounded by the budget (each frame counts), and quick
// even with disposal 3 on every one.
TEST(GifDecoder, FloodOfTinyFramesIsBounded) {
  auto f = basicFile(1, 1);
  auto im = solid(0, 0, 1, 1, 2);
  im.gce = true, im.disposal = 3;
  f.images.assign(20000, im);
  f.images[5].disposal = 2;
  const auto bytes = giftest::encode(f);
  GifDecoder d;
  ASSERT_TRUE(decode(d, bytes));
  EXPECT_EQ(d.TotalFrames(), 20000);
  EXPECT_EQ(at(d.getFrameByIndex(19999), 0, 0), kBlue);
  GifDecoder small;
  small.setMemoryBudget(1000 * 300);
  EXPECT_FALSE(decode(small, bytes));
  EXPECT_LT(small.TotalFrames(), 1200);
}

// The engine image holds the same pixels, and the frame keeps answering
// getData() once the image has taken them.
TEST(GifDecoder, FrameImageHoldsTheComposedPixels) {
  auto f = basicFile(3, 2);
  f.images = {solid(1, 0, 2, 2, 2)};
  GifDecoder d;
  ASSERT_TRUE(decode(d, giftest::encode(f)));
  GifFrame* g = d.getFrameByIndex(0);
  const std::vector<uint8_t> before(g->getData(), g->getData() + g->getDataLen());
  engine::Image* img = g->getImage();
  ASSERT_TRUE(img);
  EXPECT_EQ(img, g->getImage());
  EXPECT_EQ(img->getWidth(), 3);
  EXPECT_EQ(img->getHeight(), 2);
  EXPECT_FALSE(img->hasPremultipliedAlpha());
  EXPECT_EQ(std::vector<uint8_t>(img->getData(), img->getData() + img->getDataLen()), before);
  EXPECT_EQ(g->getData(), img->getData());
  EXPECT_EQ(at(g, 0, 0), kClear);
  EXPECT_EQ(at(g, 2, 1), kBlue);
}

// Canvases of dropped frames are handed to later decodes: what a new frame
// does not draw must still start transparent, never show an old picture.
TEST(GifDecoder, ReusedCanvasesStartClean) {
  auto opaque = basicFile(8, 8);
  for (uint8_t i = 0; i < 4; ++i) opaque.images.push_back(solid(0, 0, 8, 8, i));
  auto partial = basicFile(8, 8);
  partial.images = {solid(2, 2, 2, 2, 1), solid(5, 5, 1, 1, 2)};  // disposal 0
  for (int round = 0; round < 3; ++round) {
    std::set<const uint8_t*> old;
    {
      GifDecoder d;
      ASSERT_TRUE(decode(d, giftest::encode(opaque)));
      ASSERT_EQ(at(d.getFrameByIndex(3), 0, 0), kWhite);
      for (int k = 0; k < 4; ++k) old.insert(d.getFrameByIndex(k)->getData());
    }  // its canvases are kept now
    GifDecoder d;
    ASSERT_TRUE(decode(d, giftest::encode(partial)));
    for (int k = 0; k < 2; ++k) {
      const GifFrame* g = d.getFrameByIndex(k);
      EXPECT_EQ(old.count(g->getData()), 1u) << "a kept canvas was reused";
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const bool inside = k == 0 ? (x >= 2 && x < 4 && y >= 2 && y < 4) : (x == 5 && y == 5);
          ASSERT_EQ(at(g, x, y), inside ? (k == 0 ? kGreen : kBlue) : kClear)
              << "round " << round << " frame " << k << " at " << x << "," << y;
        }
    }
  }
}
