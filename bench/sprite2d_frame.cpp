// A frame of 500 animated characters, updated and drawn: Sprite2D sprites
// playing 8-frame walks (one of 8 directions each, 8 frames a second, a
// displacement per frame, looping), beside its peer, 500 plain engine
// sprites whose frames are switched by hand in a loop before the frame,
// at the same rate, with the same displacements, from the same sheet and
// the same phases, so both show the same pictures on the same frames (both
// are checked after measuring).
//
// Sprite2D runs three ways: without palettes; with a palette on half of
// them, the recoloured half drawn after the others (their own layer); and
// with a palette on every other one in drawing order. Recoloured sprites
// draw with the palette program (a second texture, their matrices), so
// they cannot share a draw call with plain ones: grouped, the frame has two
// draw calls; mixed, every sprite is its own draw call. References show
// what that costs the engine alone: the peer's plain sprites with the same
// half drawn by the palette program (without its uniforms or mask),
// grouped or mixed in the same way, and no Sprite2D at all.
//
// Each figure is one whole frame (scheduler, drawing, glFinish) on Mesa's
// headless GL ES 2.0; the "CPU" column is the frame-loop thread's CPU time,
// which leaves out the rasteriser's worker threads (a phone's GPU). The
// screen has a quarter of its points' pixels, so rasterising stays small.
// Runs are short, repeated and interleaved at random (the machine is
// shared); the end lists the medians and their ratios to the peer's. The
// fixtures (sheet, mask, animation configuration, palette file) are
// written into a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/image/Image.h"
#include "engine/render/EffectPrograms.h"
#include "engine/render/GL.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/GLContext.h"
#include "host/desktop/HostProcess.h"
#include "src/sprite/PaletteManager.h"
#include "src/sprite/Sprite2D.h"
#include "src/sprite/Sprite2DCache.h"

namespace {

constexpr int kCharacters = 500;
constexpr int kDirections = 8;
constexpr int kFrames = 8;    // per direction
constexpr int kCell = 32;     // a frame's side in pixels
constexpr int kView = 512;    // the screen's side in points
constexpr int kPixels = 128;  // and in pixels
constexpr float kDt = 1.0f / 60;
constexpr int kFps = 8;
constexpr float kInterval = 1.0f / kFps;  // what Sprite2D computes for fps 8, speed 1
// Each repetition measures one second of play (a minimum time would count
// the frame-loop thread's CPU time, half the wall time here or less).
constexpr int kMeasuredFrames = 60;
constexpr int kRepetitions = 25;
constexpr int kWarmUpFrames = 10;

// The walk's bob: the displacement of frame f.
engine::Vec2 bob(int f) {
  static const float kY[kFrames] = {0, 1, 2, 1, 0, 1, 2, 1};
  return engine::Vec2(0, kY[f]);
}

std::string frameName(int direction, int frame) {
  return "walk" + std::to_string(direction) + "_" + std::to_string(frame) + ".png";
}

// What character i is: its direction, first frame, phase (elapsed time at
// the start, below one interval) and place. Shared by both sides.
struct Character {
  int direction, first;
  float phase;
  engine::Vec2 place;
};
Character character(int i) {
  return Character{
      i % kDirections, (i / kDirections) % kFrames, float((i / (kDirections * kFrames)) % 7) * kDt,
      engine::Vec2(float(16 + i * 37 % (kView - 32)), float(16 + i * 53 % (kView - 32)))};
}

// The frame character c shows after n frames, worked out apart from both
// sides, which are checked against it after measuring (so the peer really
// does the same work).
int expectedFrame(const Character& c, int n) {
  float elapsed = c.phase;
  int frame = c.first;
  for (int i = 0; i < n; ++i) {
    elapsed += kDt;
    if (elapsed < kInterval) continue;
    elapsed -= kInterval;
    frame = (frame + 1) % kFrames;
  }
  return frame;
}

// Which sheet frame a sprite shows, -1 for another picture.
int shownFrame(const engine::Sprite* s, const Character& c) {
  const engine::Rect& r = s->getTextureRect();
  if (int(r.origin.y) != c.direction * kCell) return -1;
  return int(r.origin.x) / kCell;
}

// The sheet (8 rows of directions by 8 frames, each a figure with
// transparent corners), a mask laid out like it (the three regions in
// thirds of each figure's height, its corners untouched), the animation
// configuration beside the sheet, and a palette file naming the mask.
struct Fixtures {
  std::string dir, config, palette;

  Fixtures() {
    char tmpl[] = "/tmp/bench_sprite2d_frame_XXXXXX";
    if (!mkdtemp(tmpl)) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir = tmpl;
    const int side = kCell * kFrames;  // 256 x 256
    std::vector<unsigned char> sheet(size_t(side * side * 4)), mask(sheet.size());
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const int cx = x % kCell, cy = y % kCell;
        const bool corner = (cx < 4 || cx >= kCell - 4) && (cy < 4 || cy >= kCell - 4);
        unsigned char* s = &sheet[size_t((y * side + x) * 4)];
        s[0] = static_cast<unsigned char>(x);
        s[1] = static_cast<unsigned char>(y);
        s[2] = static_cast<unsigned char>(128 + cx * 4);
        s[3] = corner ? 0 : 255;
        unsigned char* m = &mask[size_t((y * side + x) * 4)];
        m[0] = corner ? 255 : cy < kCell / 3 ? 60 : cy < 2 * kCell / 3 ? 128 : 200;
        m[1] = m[2] = 0;
        m[3] = 255;
      }
    save(sheet, side, "chars.png");
    save(mask, side, "chars_mask.png");

    std::string plist =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>frames</key><dict>";
    for (int d = 0; d < kDirections; ++d)
      for (int f = 0; f < kFrames; ++f)
        plist += "<key>" + frameName(d, f) + "</key><dict><key>frame</key><string>{{" +
                 std::to_string(f * kCell) + "," + std::to_string(d * kCell) + "},{" +
                 std::to_string(kCell) + "," + std::to_string(kCell) +
                 "}}</string><key>offset</key><string>{0,0}</string><key>sourceSize</key>"
                 "<string>{" +
                 std::to_string(kCell) + "," + std::to_string(kCell) + "}</string></dict>";
    plist +=
        "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
        "<key>textureFileName</key><string>chars.png</string></dict></dict></plist>";
    write("chars.plist", plist);

    std::string xml = "<Animations>\n";
    for (int d = 0; d < kDirections; ++d) {
      xml += "  <Anim name=\"walk" + std::to_string(d) + "\" fps=\"" + std::to_string(kFps) + "\">";
      for (int f = 0; f < kFrames; ++f)
        xml += "<f id=\"" + frameName(d, f) + "\" offset=\"(" + std::to_string(int(bob(f).x)) +
               "," + std::to_string(int(bob(f).y)) + ")\"/>";
      xml += "</Anim>\n";
    }
    xml += "</Animations>\n";
    config = write("chars.xml", xml);

    palette = write("chars_palette.xml",
                    "<palette>\n"
                    "  <region1><c id=\"1\" value=\"0,0,1,0,1,0,1,0,0\"/></region1>\n"
                    "  <region2><c id=\"1\" value=\"0.5,0,0,0,0.5,0,0,0,0.5\"/></region2>\n"
                    "  <region3><c id=\"1\" value=\"0.3,0.6,0.1,0.3,0.6,0.1,0.3,0.6,0.1\"/>"
                    "</region3>\n"
                    "  <sprites><s name=\"hero\" texture=\"" +
                        dir + "/chars_mask.png\"/></sprites>\n</palette>\n");
  }
  ~Fixtures() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void save(std::vector<unsigned char>& px, int side, const char* name) const {
    engine::Image img;
    img.initWithRawData(px.data(), side, side);
    if (!img.saveToPNG(dir + "/" + name)) {
      std::fprintf(stderr, "bench_sprite2d_frame: cannot write %s\n", name);
      std::abort();
    }
  }
  std::string write(const char* name, const std::string& text) const {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

const Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

struct HeadlessView : engine::GLView {
  std::unique_ptr<host::HeadlessGLContext> ctx;
  bool isOpenGLReady() override { return ctx != nullptr; }
  void swapBuffers() override {}
  void end() override { ctx.reset(); }
};

// A director on a headless screen with a running scene; torn down whole.
struct World {
  HeadlessView* view = nullptr;
  engine::Director* director = nullptr;
  engine::Scene* scene = nullptr;

  bool init() {
    auto ctx = host::HeadlessGLContext::create(kPixels, kPixels);
    if (!ctx) return false;
    view = new HeadlessView();
    view->ctx = std::move(ctx);
    view->setFrameSize(kPixels, kPixels);
    view->setDesignResolutionSize(kView, kView, engine::ResolutionPolicy::EXACT_FIT);
    director = engine::Director::getInstance();
    engine::installCacheHooks(director);
    director->setOpenGLView(view);
    director->setFixedDeltaTime(kDt);
    scene = engine::Scene::create();
    director->runWithScene(scene);
    return true;
  }
  // A few frames first: programs compile, textures upload, buffers grow.
  void warmUp() {
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
  }
  void frame() {
    director->mainLoop();
    glFinish();
  }
  void count(benchmark::State& state) const {
    state.counters["draw_calls"] = double(director->getRenderer()->getDrawCalls());
    state.counters["quads"] = double(director->getRenderer()->getDrawnQuads());
  }
  ~World() {
    engine::Director::destroyInstance();
    rpgcore::Sprite2DCache::purgeSprite2DCache();
    rpgcore::PaletteManager::destroyInstance();
    engine::SpriteFrameCache::destroyInstance();
    engine::TextureCache::destroyInstance();
    if (view) view->release();
  }
};

// Which characters are drawn with the palette program (the odd ones, or
// none), and in which order they are added: grouped, the odd ones come after
// the even ones; otherwise in turn.
enum Palettes { kNoPalette = 0, kHalfGrouped = 1, kHalfMixed = 2 };

std::vector<int> drawingOrder(Palettes palettes) {
  std::vector<int> order;
  if (palettes == kHalfGrouped) {
    for (int i = 0; i < kCharacters; i += 2) order.push_back(i);
    for (int i = 1; i < kCharacters; i += 2) order.push_back(i);
  } else {
    for (int i = 0; i < kCharacters; ++i) order.push_back(i);
  }
  return order;
}

void BM_Sprite2DCharacters(benchmark::State& state) {
  const Fixtures& fx = fixtures();
  World w;
  if (!w.init()) {
    state.SkipWithError("no headless GL ES 2.0");
    return;
  }
  const auto palettes = static_cast<Palettes>(state.range(0));
  const std::vector<int> order = drawingOrder(palettes);
  for (int i : order) {
    const Character c = character(i);
    rpgcore::Sprite2D* s = rpgcore::Sprite2D::create();
    if (!s->initWithAnimConfig(fx.config)) {
      state.SkipWithError("animation configuration not loaded");
      return;
    }
    s->setPosition(c.place);
    w.scene->addChild(s);
    s->playAnimation("walk" + std::to_string(c.direction), 0, c.first, nullptr);
    s->update(c.phase);
    if (palettes != kNoPalette && i % 2 == 1 && !s->setPaletteColor(1, 1, 1, "hero", fx.palette)) {
      state.SkipWithError("palette not applied");
      return;
    }
  }
  std::vector<rpgcore::Sprite2D*> sprites(static_cast<size_t>(kCharacters));
  for (size_t k = 0; k < order.size(); ++k)
    sprites[size_t(order[k])] = static_cast<rpgcore::Sprite2D*>(w.scene->getChildren()[k]);
  w.warmUp();
  for (auto _ : state) w.frame();
  w.count(state);
  const int played = kWarmUpFrames + int(state.iterations());
  for (int i = 0; i < kCharacters; ++i) {
    const Character c = character(i);
    const int f = expectedFrame(c, played);
    const rpgcore::Sprite2D* s = sprites[size_t(i)];
    if (s->getCurFrameIndex() != f || shownFrame(s, c) != f ||
        s->getFrameDisplacement() != bob(f) || s->getPosition() != c.place) {
      state.SkipWithError("a Sprite2D shows another frame than the peer would");
      return;
    }
  }
}
BENCHMARK(BM_Sprite2DCharacters)
    ->Arg(kNoPalette)
    ->Arg(kHalfGrouped)
    ->Arg(kHalfMixed)
    ->ArgName("palettes")
    ->Iterations(kMeasuredFrames)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The peer (paletteProgram 0); and, for reference, the same with the odd
// sprites drawn by the palette program (without its uniforms or mask),
// grouped or in turn: what the second program costs the engine alone.
void BM_PlainSpritesByHand(benchmark::State& state) {
  const Fixtures& fx = fixtures();
  World w;
  if (!w.init()) {
    state.SkipWithError("no headless GL ES 2.0");
    return;
  }
  const auto paletteProgram = static_cast<Palettes>(state.range(0));
  engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
  const std::string sheet = fx.dir + "/chars.plist";
  if (!cache->addSpriteFramesWithFile(sheet)) {
    state.SkipWithError("sheet not loaded");
    return;
  }
  std::vector<engine::SpriteFrame*> frames;
  for (int d = 0; d < kDirections; ++d)
    for (int f = 0; f < kFrames; ++f)
      frames.push_back(cache->getSpriteFrameByName(frameName(d, f)));
  engine::GLProgram* other =
      engine::GLProgramCache::getInstance()->getGLProgram(engine::effects::kPalette);
  struct Walker {
    engine::Sprite* sprite;
    engine::SpriteFrame* const* frames;  // its direction's
    engine::Vec2 place;
    int frame;
    float elapsed;
  };
  std::vector<Walker> walkers(static_cast<size_t>(kCharacters));  // by character
  for (int i : drawingOrder(paletteProgram)) {
    const Character c = character(i);
    engine::SpriteFrame* const* row = &frames[size_t(c.direction * kFrames)];
    engine::Sprite* s = engine::Sprite::createWithSpriteFrame(row[c.first]);
    s->setPosition(c.place + bob(c.first));
    if (paletteProgram != kNoPalette && i % 2 == 1) s->setGLProgram(other);
    w.scene->addChild(s);
    walkers[size_t(i)] = Walker{s, row, c.place, c.first, c.phase};
  }
  auto step = [&walkers] {
    for (Walker& k : walkers) {
      k.elapsed += kDt;
      if (k.elapsed < kInterval) continue;
      k.elapsed -= kInterval;
      k.frame = k.frame + 1 == kFrames ? 0 : k.frame + 1;
      k.sprite->setSpriteFrame(k.frames[k.frame]);
      k.sprite->setPosition(k.place + bob(k.frame));
    }
  };
  for (int i = 0; i < kWarmUpFrames; ++i) {
    step();
    w.frame();
  }
  for (auto _ : state) {
    step();
    w.frame();
  }
  w.count(state);
  const int played = kWarmUpFrames + int(state.iterations());
  for (int i = 0; i < kCharacters; ++i) {
    const Character c = character(i);
    const int f = expectedFrame(c, played);
    const Walker& k = walkers[size_t(i)];
    if (k.frame != f || shownFrame(k.sprite, c) != f ||
        k.sprite->getPosition() != c.place + bob(f)) {
      state.SkipWithError("a plain sprite shows another frame than it should");
      return;
    }
  }
}
BENCHMARK(BM_PlainSpritesByHand)
    ->Arg(kNoPalette)
    ->Arg(kHalfGrouped)
    ->Arg(kHalfMixed)
    ->ArgName("paletteProgram")
    ->Iterations(kMeasuredFrames)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The console's table, then the medians' ratios to the peer's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_.emplace_back(r.run_name.function_name + "/" + r.run_name.args,
                              std::make_pair(r.GetAdjustedCPUTime(), r.GetAdjustedRealTime()));
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string peer = "BM_PlainSpritesByHand/paletteProgram:0";
    const std::pair<double, double>* base = nullptr;
    for (const auto& [name, t] : medians_)
      if (name == peer) base = &t;
    if (!base) return;
    std::printf("\nMedians beside the peer (%s): CPU %.0f us, wall %.0f us\n", peer.c_str(),
                base->first, base->second);
    for (const auto& [name, t] : medians_)
      std::printf("  %-42s CPU %7.0f us  x%.2f   wall %7.0f us  x%.2f\n", name.c_str(), t.first,
                  t.first / base->first, t.second, t.second / base->second);
  }

 private:
  std::vector<std::pair<std::string, std::pair<double, double>>> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  host::keepFrameMemory();  // as the desktop host sets it up
  // Repetitions interleaved at random unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  fixtures();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
