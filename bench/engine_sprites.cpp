// A frame of 10,000 and of 100,000 sprites from one texture, drawn by the
// engine (visit, quad commands, batching), beside the same quads submitted by
// hand: uploaded once and drawn with one glDrawElements per 16,384 quads (the
// most 16-bit indices reach), the fewest calls GL ES 2.0 allows. Both run on
// Mesa's headless GL ES 2.0 and end with glFinish, so each figure is the
// whole cost of getting the frame drawn; the sprites are 2x2 pixels so
// rasterising stays small next to submission. The process runs with the
// desktop host's allocator settings, as `rpgcore run` does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/render/GL.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/Texture2D.h"
#include "host/desktop/GLContext.h"
#include "host/desktop/HostProcess.h"

using namespace engine;

namespace {

constexpr int kSize = 256;

struct HeadlessView : GLView {
  std::unique_ptr<host::HeadlessGLContext> ctx;
  bool isOpenGLReady() override { return ctx != nullptr; }
  void swapBuffers() override {}
  void end() override { ctx.reset(); }
};

struct World {
  HeadlessView* view = nullptr;
  Scene* scene = nullptr;
  Texture2D* texture = nullptr;
  std::vector<Sprite*> sprites;

  bool init(int count) {
    auto ctx = host::HeadlessGLContext::create(kSize, kSize);
    if (!ctx) return false;
    view = new HeadlessView();
    view->ctx = std::move(ctx);
    view->setFrameSize(kSize, kSize);
    view->setDesignResolutionSize(kSize, kSize, ResolutionPolicy::EXACT_FIT);
    Director* d = Director::getInstance();
    d->setOpenGLView(view);
    d->setFixedDeltaTime(1.0f / 60);
    std::vector<uint8_t> px(4 * 4 * 4, 255);
    texture = new Texture2D();
    texture->initWithData(px.data(), 4, 4);
    scene = Scene::create();
    d->runWithScene(scene);
    for (int i = 0; i < count; ++i) {
      Sprite* s = Sprite::createWithTexture(texture, Rect(0, 0, 2, 2));
      s->setPosition(float(i * 7 % kSize), float(i * 13 % kSize));
      scene->addChild(s);
      sprites.push_back(s);
    }
    d->mainLoop();
    return true;
  }
  ~World() {
    Director::destroyInstance();
    if (texture) texture->release();
    if (view) view->release();
  }
};

void BM_EngineFrame(benchmark::State& state) {
  World w;
  if (!w.init(int(state.range(0)))) {
    state.SkipWithError("no headless GL ES 2.0");
    return;
  }
  bool moving = state.range(1) != 0;
  Director* d = Director::getInstance();
  int frame = 0;
  for (auto _ : state) {
    if (moving) {
      ++frame;
      for (size_t i = 0; i < w.sprites.size(); ++i)
        w.sprites[i]->setPosition(float((i * 7 + frame) % kSize), float(i * 13 % kSize));
    }
    d->mainLoop();
    glFinish();
  }
  state.counters["draw_calls"] = double(d->getRenderer()->getDrawCalls());
  state.counters["quads"] = double(d->getRenderer()->getDrawnQuads());
}
BENCHMARK(BM_EngineFrame)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"sprites", "moving"})
    ->Unit(benchmark::kMicrosecond);

// The peer: the same world-space quads, built once, uploaded whole and drawn
// in 16,384-quad pieces through the same program and texture.
void BM_HandSubmittedQuads(benchmark::State& state) {
  World w;
  if (!w.init(int(state.range(0)))) {
    state.SkipWithError("no headless GL ES 2.0");
    return;
  }
  std::vector<V3F_C4B_T2F_Quad> quads;
  for (Sprite* s : w.sprites) {
    V3F_C4B_T2F_Quad q = s->getQuad();
    Mat4 m = s->getNodeToWorldTransform();
    q.tl.vertices = m.transformPoint(q.tl.vertices);
    q.bl.vertices = m.transformPoint(q.bl.vertices);
    q.tr.vertices = m.transformPoint(q.tr.vertices);
    q.br.vertices = m.transformPoint(q.br.vertices);
    quads.push_back(q);
  }
  const size_t kPiece = Renderer::kMaxQuadsPerBatch;
  std::vector<uint16_t> idx(kPiece * 6);
  for (size_t q = 0; q < kPiece; ++q) {
    uint16_t b = uint16_t(q * 4);
    uint16_t* p = &idx[q * 6];
    p[0] = b;
    p[1] = uint16_t(b + 1);
    p[2] = uint16_t(b + 2);
    p[3] = uint16_t(b + 3);
    p[4] = uint16_t(b + 2);
    p[5] = uint16_t(b + 1);
  }
  GLuint vbo, ibo;
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ibo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 2), idx.data(), GL_STATIC_DRAW);
  GLProgram* p =
      GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR);
  const Mat4& proj = Director::getInstance()->getProjectionMatrix();
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  const BlendFunc blend = w.sprites.front()->getBlendFunc();
  size_t draws = 0;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p->use(proj);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, w.texture->getName());
    glEnable(GL_BLEND);
    glBlendFunc(blend.src, blend.dst);  // the sprites' own
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.size() * sizeof(V3F_C4B_T2F_Quad)), quads.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(GLProgram::ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::ATTRIB_COLOR);
    glEnableVertexAttribArray(GLProgram::ATTRIB_TEX_COORD);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    draws = 0;
    for (size_t first = 0; first < quads.size(); first += kPiece) {
      const size_t n = std::min(kPiece, quads.size() - first);
      const size_t base = first * sizeof(V3F_C4B_T2F_Quad);
      glVertexAttribPointer(GLProgram::ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(base + 0));
      glVertexAttribPointer(GLProgram::ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            reinterpret_cast<void*>(base + 12));
      glVertexAttribPointer(GLProgram::ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(base + 16));
      glDrawElements(GL_TRIANGLES, GLsizei(n * 6), GL_UNSIGNED_SHORT, nullptr);
      ++draws;
    }
    glFinish();
  }
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ibo);
  state.counters["draw_calls"] = double(draws);
  state.counters["quads"] = double(quads.size());
}
BENCHMARK(BM_HandSubmittedQuads)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("sprites")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  host::keepFrameMemory();  // as the desktop host sets it up
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
