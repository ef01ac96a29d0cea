// Differential test: every composed frame of the decoder equals giflib's
// decode (DGifSlurp) composed by the same rules, over a generated corpus and
// the project's own GIF files. The same comparison over every GIF found on
// a machine is a separate, optional run (`make gif-sweep`): files found
// around a machine are not the suite's to read.
//
// Two differences from giflib are the decoder's own rules, not faults:
// giflib takes any "GIF" signature ("GIF88a", "GIF\0\0\0"), the decoder only
// "GIF87a" and "GIF89a", as the game does; and the decoder refuses a file
// whose frames would pass its memory budget, which giflib decodes.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "src/sprite/GifDecoder.h"
#include "tests/unit/sprite/GifReference.h"
#include "tests/unit/sprite/GifWriter.h"

namespace {

enum class Outcome {
  Same,            // both decode, frame for frame alike
  GiflibRejects,   // nothing to compare against
  KnownSignature,  // giflib takes a signature the decoder refuses by its rule
  KnownBudget,     // the decoder refuses a file over its memory budget
  Differs,
};

struct Comparison {
  Outcome outcome;
  std::string text;  // what differs
};

// Compares one file with giflib's decode of it.
Comparison compareFile(const std::vector<uint8_t>& bytes, const std::string& name,
                       uint64_t budget = rpgcore::GifDecoder::kDefaultMemoryBudget) {
  rpgcore::GifDecoder d;
  d.setMemoryBudget(budget);
  const bool ok = d.initWithData(bytes.data(), bytes.size(), name);
  if (!ok && !rpgcore::GifDecoder::IsGifImage(bytes.data(), bytes.size())) {
    bool slurped = false;
    GifFileType* gif = giftest::slurp(bytes.data(), bytes.size(), &slurped);
    if (gif) DGifCloseFile(gif, nullptr);
    return {gif ? Outcome::KnownSignature : Outcome::GiflibRejects, ""};
  }
  if (!ok && d.error().find("memory budget") != std::string::npos)
    return {Outcome::KnownBudget, ""};
  const giftest::RefDecode ref = giftest::referenceDecode(bytes.data(), bytes.size());
  if (!ref.ok) return {Outcome::GiflibRejects, ""};
  auto differs = [&](const std::string& what) {
    return Comparison{Outcome::Differs, name + ": " + what};
  };
  if (!ok) return differs("decoder failed (" + d.error() + ") where giflib decoded");
  if (d.getWidth() != ref.width || d.getHeight() != ref.height) return differs("screen size");
  if (d.TotalFrames() != static_cast<int>(ref.frames.size()))
    return differs(std::to_string(d.TotalFrames()) + " frames, giflib " +
                   std::to_string(ref.frames.size()));
  for (int i = 0; i < d.TotalFrames(); ++i) {
    const rpgcore::GifFrame* f = d.getFrameByIndex(i);
    const giftest::RefFrame& r = ref.frames[static_cast<size_t>(i)];
    if (f->getDelay() != r.delay || f->getDisposalMethod() != r.disposal)
      return differs("frame " + std::to_string(i) + " delay/disposal");
    if (f->getDataLen() != r.rgba.size()) return differs("frame size");
    for (size_t p = 0; p < r.rgba.size(); ++p)
      if (f->getData()[p] != r.rgba[p]) {
        const size_t px = p / 4;
        return differs("frame " + std::to_string(i) + " pixel (" +
                       std::to_string(px % static_cast<size_t>(ref.width)) + "," +
                       std::to_string(px / static_cast<size_t>(ref.width)) + ") channel " +
                       std::to_string(p % 4) + ": " + std::to_string(f->getData()[p]) + " vs " +
                       std::to_string(r.rgba[p]));
      }
  }
  return {Outcome::Same, ""};
}

// Compares one file; returns "" when equal or not comparable, else what differs.
std::string compareWithGiflib(const std::vector<uint8_t>& bytes, const std::string& name,
                              bool* referenceOk = nullptr) {
  const Comparison c = compareFile(bytes, name);
  if (referenceOk) *referenceOk = c.outcome == Outcome::Same || c.outcome == Outcome::Differs;
  return c.outcome == Outcome::Differs ? c.text : "";
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

std::vector<giftest::Color> randomTable(std::mt19937& rng, int bits) {
  std::vector<giftest::Color> t(static_cast<size_t>(1) << bits);
  for (auto& c : t)
    c = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
  return t;
}

// One random file: odd sizes, images partly or wholly off the screen, local
// and global tables, every disposal, transparency (also at indexes beyond the
// table), interlacing, noisy and flat pixels, deferred clear codes.
giftest::File randomFile(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  giftest::File f;
  const bool large = pick(0, 9) == 0;
  f.width = large ? pick(200, 400) : pick(1, 67);
  f.height = large ? pick(150, 300) : pick(1, 67);
  const bool global = pick(0, 5) != 0;
  const int gbits = pick(1, 8);
  if (global) f.globalTable = randomTable(rng, gbits);
  f.background = pick(0, 255);
  if (pick(0, 2) == 0) f.loop = true, f.loopCount = pick(0, 65535);
  const int frames = pick(1, 7);
  for (int i = 0; i < frames; ++i) {
    giftest::Image im;
    const bool whole = pick(0, 2) == 0;
    im.x = whole ? 0 : pick(0, f.width + 3);
    im.y = whole ? 0 : pick(0, f.height + 3);
    im.w = whole ? f.width : pick(1, f.width + 9);
    im.h = whole ? f.height : pick(1, f.height + 9);
    int bits = gbits;
    if (!global || pick(0, 3) == 0) {
      bits = pick(1, 8);
      im.localTable = randomTable(rng, bits);
    }
    im.interlace = pick(0, 3) == 0;
    im.gce = pick(0, 5) != 0;
    im.disposal = pick(0, 7);
    im.delay = pick(0, 500);
    im.transparency = pick(0, 1) == 1;
    im.transparentIndex = pick(0, 3) == 0 ? pick(0, 255) : pick(0, (1 << bits) - 1);
    im.deferredClear = pick(0, 3) == 0;
    // Sometimes a code size above the table's bits, so indexes run past it.
    im.minCodeSize = pick(0, 5) == 0 ? std::min(8, std::max(2, bits) + pick(1, 2)) : 0;
    const int maxIndex = (1 << (im.minCodeSize ? im.minCodeSize : std::max(2, bits))) - 1;
    const int colours = std::min(maxIndex, (1 << bits) - 1 + (im.minCodeSize ? 2 : 0));
    const int style = pick(0, 2);
    im.pixels.resize(static_cast<size_t>(im.w) * im.h);
    uint8_t run = static_cast<uint8_t>(pick(0, colours));
    for (auto& p : im.pixels) {
      if (style == 0)
        p = static_cast<uint8_t>(pick(0, colours));
      else if (style == 1)
        p = static_cast<uint8_t>(pick(0, 15) == 0 ? (run = static_cast<uint8_t>(pick(0, colours)))
                                                  : run);
      else
        p = static_cast<uint8_t>(pick(0, std::min(colours, 3)));
    }
    f.images.push_back(std::move(im));
  }
  return f;
}

// A second, independent encoder: giflib's own.
std::vector<uint8_t> encodeWithGiflib(int w, int h, int frames, bool interlace, uint32_t seed) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* b, int n) {
        auto* o = static_cast<std::vector<uint8_t>*>(g->UserData);
        o->insert(o->end(), b, b + n);
        return n;
      },
      &err);
  if (!gif) return out;
  std::mt19937 rng(seed);
  GifColorType colors[256];
  for (auto& c : colors)
    c = {static_cast<GifByteType>(rng()), static_cast<GifByteType>(rng()),
         static_cast<GifByteType>(rng())};
  gif->SWidth = w;
  gif->SHeight = h;
  gif->SColorResolution = 8;
  gif->SBackGroundColor = 0;
  gif->SColorMap = GifMakeMapObject(256, colors);
  for (int i = 0; i < frames; ++i) {
    SavedImage* si = GifMakeSavedImage(gif, nullptr);
    si->ImageDesc = {0, 0, w, h, interlace, nullptr};
    si->RasterBits = static_cast<GifByteType*>(malloc(static_cast<size_t>(w) * h));
    for (int p = 0; p < w * h; ++p)
      si->RasterBits[p] = static_cast<GifByteType>((p / w + i) % 5 == 0 ? rng() : (p % 37) + i);
    GraphicsControlBlock gcb{static_cast<int>(i % 4), false, 4 + i,
                             i % 2 ? 3 : NO_TRANSPARENT_COLOR};
    EGifGCBToSavedExtension(&gcb, gif, i);
  }
  EGifSpew(gif);  // writes and closes
  return out;
}

// The GIF files below root: bounded in time, size and count. Files that
// change while being read are harmless: both decoders get the same bytes.
std::vector<std::string> gifsBelow(const std::string& root) {
  std::string quoted = "'";
  for (char c : root) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* p = popen(("timeout 60 find " + quoted +
                   " -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /run \\) "
                   "-prune -o -iname '*.gif' -type f -size -16M -print 2>/dev/null | head -n 5000")
                      .c_str(),
                  "r");
  std::vector<std::string> files;
  if (!p) return files;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) files.push_back(s);
  }
  pclose(p);
  return files;
}

}  // namespace

TEST(GifDifferential, GeneratedCorpusMatchesGiflib) {
  std::mt19937 rng(20240611);
  int compared = 0;
  for (int n = 0; n < 400; ++n) {
    const giftest::File f = randomFile(rng);
    const auto bytes = giftest::encode(f);
    bool refOk = false;
    const std::string diff = compareWithGiflib(bytes, "generated #" + std::to_string(n), &refOk);
    ASSERT_EQ(diff, "");
    compared += refOk;
    if (refOk) {
      rpgcore::GifDecoder d;
      d.initWithData(bytes.data(), bytes.size());
      EXPECT_EQ(d.getLoopCount(), f.loop ? f.loopCount : 0) << n;
    }
  }
  // giflib must have decoded nearly all of them, or the test proves little.
  EXPECT_GT(compared, 390);
}

TEST(GifDifferential, GiflibEncodedFilesMatch) {
  struct Case {
    int w, h, frames;
    bool interlace;
  } cases[] = {{1, 1, 1, false}, {17, 9, 3, true}, {320, 240, 4, false}, {97, 131, 5, true}};
  uint32_t seed = 1;
  for (const auto& c : cases) {
    const auto bytes = encodeWithGiflib(c.w, c.h, c.frames, c.interlace, seed++);
    ASSERT_FALSE(bytes.empty());
    bool refOk = false;
    EXPECT_EQ(
        compareWithGiflib(
            bytes, "giflib-encoded " + std::to_string(c.w) + "x" + std::to_string(c.h), &refOk),
        "");
    EXPECT_TRUE(refOk);
  }
}

// The project's own GIF files: the fuzz seeds and any fixture.
TEST(GifDifferential, ProjectFilesMatchGiflib) {
  namespace fs = std::filesystem;
  const fs::path source = RPGCORE_SOURCE_DIR;
  int compared = 0;
  for (const char* dir : {"fuzz/corpus/gif_decoder", "tests/fixtures"}) {
    if (!fs::is_directory(source / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(source / dir)) {
      if (!e.is_regular_file() || e.path().extension() != ".gif") continue;
      const Comparison c = compareFile(readBytes(e.path()), e.path().string());
      EXPECT_NE(c.outcome, Outcome::Differs) << c.text;
      compared += c.outcome == Outcome::Same;
    }
  }
  EXPECT_GE(compared, 3);
}

// The decoder's own rules where giflib is more lenient: a signature other
// than GIF87a/GIF89a, and frames over the memory budget.
TEST(GifDifferential, KnownDifferencesAreTheDecodersRules) {
  std::mt19937 rng(5);
  giftest::File f = randomFile(rng);
  f.version = "88a";
  EXPECT_EQ(compareFile(giftest::encode(f), "GIF88a").outcome, Outcome::KnownSignature);
  f.version = "89a";
  EXPECT_NE(compareFile(giftest::encode(f), "GIF89a").outcome, Outcome::KnownSignature);

  giftest::File many;
  many.width = many.height = 32;
  many.globalTable = randomTable(rng, 2);
  for (int i = 0; i < 40; ++i) {
    giftest::Image im;
    im.w = im.h = 32;
    im.pixels.assign(32 * 32, static_cast<uint8_t>(i % 4));
    many.images.push_back(im);
  }
  const auto bytes = giftest::encode(many);
  EXPECT_EQ(compareFile(bytes, "40 frames").outcome, Outcome::Same);
  // Room for about ten of its frames only.
  EXPECT_EQ(compareFile(bytes, "40 frames, small budget", 10 * 32 * 32 * 4 + 4096).outcome,
            Outcome::KnownBudget);
}

// Every GIF below RPGCORE_GIF_SWEEP_ROOT (default /). Not part of the suite:
// `make gif-sweep` runs it.
TEST(GifDifferential, DISABLED_FilesOnThisMachineMatchGiflib) {
  const char* root = std::getenv("RPGCORE_GIF_SWEEP_ROOT");
  const auto files = gifsBelow(root && *root ? root : "/");
  int same = 0, rejected = 0, signature = 0, budget = 0, differ = 0;
  for (const auto& path : files) {
    const std::vector<uint8_t> bytes = readBytes(path);
    if (bytes.empty()) continue;
    const Comparison c = compareFile(bytes, path);
    switch (c.outcome) {
      case Outcome::Same:
        ++same;
        break;
      case Outcome::GiflibRejects:
        ++rejected;
        break;
      case Outcome::KnownSignature:
        ++signature;
        break;
      case Outcome::KnownBudget:
        ++budget;
        break;
      case Outcome::Differs:
        ++differ;
        break;
    }
    EXPECT_NE(c.outcome, Outcome::Differs) << c.text;
  }
  std::printf(
      "%zu GIF files: %d alike, %d differ, %d refused by giflib, %d with a signature only giflib "
      "takes, %d over the decoder's memory budget\n",
      files.size(), same, differ, rejected, signature, budget);
}
