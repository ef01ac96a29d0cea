// A label of 200 Chinese and Latin characters in the system font, in one run:
// - created, measured (its content size) and drawn the first time, with a
//   cold glyph atlas: every glyph is rasterised by FreeType;
// - the same label made again (a second label of the same text and font):
//   no glyph is rasterised (the counter shows it), only laid out and drawn;
// - the peer: FreeType itself loading and rendering the same 200 characters,
//   which is what a label without an atlas would pay every time.
// Drawing is on Mesa's headless GL ES 2.0 and ends with glFinish.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/labels/FontAtlas.h"
#include "engine/labels/Label.h"
#include "engine/labels/Utf8.h"
#include "engine/render/GL.h"
#include "engine/scene/Scene.h"
#include "host/desktop/GLContext.h"

using namespace engine;

namespace {

struct HeadlessView : GLView {
  std::unique_ptr<host::HeadlessGLContext> ctx;
  bool isOpenGLReady() override { return ctx != nullptr; }
  void swapBuffers() override {}
  void end() override { ctx.reset(); }
};

// 100 distinct Chinese characters and 100 Latin ones.
std::string Text() {
  std::u32string t;
  for (int i = 0; i < 100; ++i) t.push_back(char32_t(0x4E00 + i * 37));
  for (int i = 0; i < 100; ++i) t.push_back(char32_t(i % 5 == 4 ? ' ' : 'A' + i % 52));
  return codePointsToUtf8(t);
}

Scene* g_scene = nullptr;

bool Setup() {
  if (g_scene) return true;
  auto ctx = host::HeadlessGLContext::create(512, 256);
  if (!ctx) return false;
  auto* view = new HeadlessView();
  view->ctx = std::move(ctx);
  view->setFrameSize(512, 256);
  view->setDesignResolutionSize(512, 256, ResolutionPolicy::EXACT_FIT);
  Director* d = Director::getInstance();
  d->setOpenGLView(view);
  view->release();
  d->setFixedDeltaTime(1.0f / 60);
  g_scene = Scene::create();
  d->runWithScene(g_scene);
  return true;
}

void DrawLabel(const std::string& text, float size) {
  Label* l = Label::createWithSystemFont(text, "", size, Size(500, 0));
  benchmark::DoNotOptimize(l->getContentSize());
  l->setPosition(256, 128);
  g_scene->addChild(l);
  Director::getInstance()->mainLoop();
  glFinish();
  l->removeFromParent();
}

void BM_LabelColdAtlas(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no headless GL ES 2.0");
  std::string text = Text();
  uint64_t glyphs = 0;
  float size = 10;
  for (auto _ : state) {
    size += 1;  // a new size: a new atlas, every glyph rasterised
    if (size > 100) size = 11;
    state.PauseTiming();
    FontAtlasCache::purge();
    uint64_t before = FontAtlas::rasterisedGlyphCount();
    state.ResumeTiming();
    DrawLabel(text, size);
    glyphs += FontAtlas::rasterisedGlyphCount() - before;
  }
  state.counters["glyphs_rasterised"] = double(glyphs) / double(state.iterations());
}

void BM_LabelSameTextAndFont(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no headless GL ES 2.0");
  std::string text = Text();
  DrawLabel(text, 24);  // the first one fills the atlas
  uint64_t before = FontAtlas::rasterisedGlyphCount();
  for (auto _ : state) DrawLabel(text, 24);
  state.counters["glyphs_rasterised"] =
      double(FontAtlas::rasterisedGlyphCount() - before) / double(state.iterations());
}

void BM_FreeTypeRendersTheGlyphs(benchmark::State& state) {
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) ||
      FT_New_Face(lib, FontAtlasCache::getSystemFontPath().c_str(), 0, &face))
    return state.SkipWithError("no system font");
  FT_Set_Pixel_Sizes(face, 0, 24);
  std::u32string text = utf8ToCodePoints(Text());
  for (auto _ : state) {
    for (char32_t c : text) {
      FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

BENCHMARK(BM_LabelColdAtlas)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelSameTextAndFont)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeRendersTheGlyphs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
