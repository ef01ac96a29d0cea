// GIF decoding beside giflib's DGifSlurp, on a corpus from small UI
// animations to large full-screen ones. Our figure includes composing every
// frame into a full-screen RGBA canvas; giflib's only decodes the indexes.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <vector>

#include "src/sprite/GifDecoder.h"
#include "tests/unit/sprite/GifReference.h"
#include "tests/unit/sprite/GifWriter.h"

namespace {

// A moving-shapes animation over a gradient: flat areas, edges and dithered
// bands, like game UI and effect animations.
std::vector<uint8_t> makeAnimation(int w, int h, int frames, bool partial, bool interlace) {
  giftest::File f;
  f.width = w;
  f.height = h;
  // Fills all 256 palette entries, so every index the frames use has a colour. Blue wraps at 256:
  // entry 37 gives 259 & 0xFF = 3.
  for (int i = 0; i < 256; ++i)
    f.globalTable.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                             static_cast<uint8_t>((i * 7) & 0xFF)});
  f.loop = true;
  for (int k = 0; k < frames; ++k) {
    giftest::Image im;
    // A partial frame covers the centred half of the canvas: 48 x 48 gives a 24 x 24 image at (12,
    // 12).
    const int x0 = partial ? w / 4 : 0, y0 = partial ? h / 4 : 0;
    im.x = x0, im.y = y0;
    im.w = partial ? w / 2 : w;
    im.h = partial ? h / 2 : h;
    im.interlace = interlace;
    // Disposal 1 leaves a partial frame on the canvas, so the next one's transparent pixels show
    // what was drawn before.
    im.gce = true, im.delay = 4, im.disposal = partial ? 1 : 0;
    im.transparency = partial, im.transparentIndex = 255;
    im.pixels.resize(static_cast<size_t>(im.w) * im.h);
    // The disc's centre moves between -0.1 and 0.7 of the image width, so the left edge can cut it
    // off.
    const double cx = im.w * (0.3 + 0.4 * std::sin(k * 0.5)), cy = im.h * 0.5;
    const double r = std::min(im.w, im.h) * 0.25;
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        uint8_t v;
        // The index ranges must stay apart: the disc takes 200 to 203 and the gradient 0 to 128,
        // so neither hits the transparent 255.
        if (d < r)
          v = static_cast<uint8_t>(200 + ((x + y) & 3));
        else if (partial)
          v = 255;
        else
          v = static_cast<uint8_t>((y * 128 / im.h + ((x ^ y) & 1)) & 0xFF);
        // Rows are stored top to bottom even when interlace is set; nothing is reordered here.
        im.pixels[static_cast<size_t>(y) * im.w + x] = v;
      }
    f.images.push_back(std::move(im));
  }
  return giftest::encode(f);
}

struct Corpus {
  const char* name;
  std::vector<uint8_t> bytes;
};

// Built on the first call and then kept, so encoding happens before a benchmark's timed loop, not
// in it.
const std::vector<Corpus>& corpus() {
  static const std::vector<Corpus> c = {
      {"ui_48x48x12", makeAnimation(48, 48, 12, true, false)},
      {"effect_256x256x16", makeAnimation(256, 256, 16, false, false)},
      {"interlaced_320x240x8", makeAnimation(320, 240, 8, false, true)},
      {"fullscreen_1280x720x10", makeAnimation(1280, 720, 10, false, false)},
  };
  return c;
}

void BM_Rpgcore(benchmark::State& state) {
  const Corpus& c = corpus()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.name);
  for (auto _ : state) {
    rpgcore::GifDecoder d;
    if (!d.initWithData(c.bytes.data(), c.bytes.size())) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d.getFrameByIndex(0)->getData());
  }
  // Counts compressed input bytes, not pixels, so both benchmarks' rates share one base.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

void BM_GiflibSlurp(benchmark::State& state) {
  const Corpus& c = corpus()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.name);
  for (auto _ : state) {
    bool ok = false;
    GifFileType* gif = giftest::slurp(c.bytes.data(), c.bytes.size(), &ok);
    if (!ok) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    int err = 0;
    // Closing inside the loop frees the slurped images each time and counts that cost, as the
    // decoder's destruction is counted above.
    DGifCloseFile(gif, &err);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

}  // namespace

// Both ends are inclusive and index corpus() unchecked, so a change in its number of entries needs
// both ranges changed.
BENCHMARK(BM_Rpgcore)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GiflibSlurp)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
