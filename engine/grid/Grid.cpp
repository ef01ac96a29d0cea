// Grid3D and TiledGrid3D.
#include "engine/grid/Grid.h"

#include "engine/base/Director.h"
#include "engine/clip/RenderTexture.h"
#include "engine/core/Log.h"
#include "engine/render/GL.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/textures/Texture2D.h"

namespace engine {

// Draws captured content as a mesh that can be bent. A create call runs initGrid for the size
// checks and the texture, then lays out the original geometry and copies it to the working
// geometry. For each draw beginContent must come before endContent, which fills _quads through the
// subclass's buildQuads and queues them. Positions come from the working copy but texture
// coordinates from the original, and the difference between them is what distorts the picture.
GridBase::~GridBase() { clearRef(_texture); }

void GridBase::setActive(bool on) { _active = on; }

bool GridBase::initGrid(const GridSize& size, const Rect& rect) {
  // The limit is on the product, not the sides: 256x256 = 65536 cells passes, 257x256 = 65792 is
  // refused.
  if (size.x <= 0 || size.y <= 0 || long(size.x) * size.y > kMaxCells) {
    logError("ERROR: Grid: %dx%d cells refused", size.x, size.y);
    return false;
  }
  _windowSize = Director::getInstance()->getWinSize();
  // A rectangle without area stands for the whole window.
  Rect r = rect.size.width > 0 && rect.size.height > 0 ? rect : Rect(Vec2(), _windowSize);
  RenderTexture* t = RenderTexture::create(_windowSize.width, _windowSize.height, 2, 0);
  if (!t) return false;
  t->setKeepMatrix(true);
  // The texture is created autoreleased or not at all in the caller's eyes; the grid's hold on it
  // starts here and ends in the destructor.
  setRef(_texture, t);
  _gridSize = size;
  _gridRect = r;
  return true;
}

Vec2 GridBase::texCoordOf(float x, float y) const {
  // The texture's rows run bottom-up, as the screen's.
  return Vec2(x / _windowSize.width, y / _windowSize.height);
}

void GridBase::beginContent() {
  _texture->begin();
  // Cleared to transparent so that places the content leaves empty do not cover what lies behind
  // the mesh.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

void GridBase::endContent(Renderer* renderer, float globalZ) {
  // Drawing into the texture has to end before the mesh that samples it is queued.
  _texture->end();
  _quads.clear();
  buildQuads(_quads);
  if (_quads.empty()) return;
  // The command gets a pointer into _quads and is itself passed by address; both are members, so
  // they outlive this call. Do not change _quads while the command is queued.
  _command.init(
      globalZ, _texture->getTexture()->getName(),
      GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR),
      BlendFunc::ALPHA_PREMULTIPLIED, _quads.data(), _quads.size(), Mat4());
  renderer->addCommand(&_command);
}

namespace {
V3F_C4B_T2F corner(const Vec3& p, const Vec2& uv) {
  V3F_C4B_T2F v{};
  v.vertices = p;
  v.colors = Color4B(255, 255, 255, 255);
  v.texCoords = {uv.x, uv.y};
  return v;
}
}  // namespace

Grid3D* Grid3D::create(const GridSize& size, const Rect& rect) {
  auto* g = new Grid3D();
  if (!g->initGrid(size, rect)) {
    g->release();
    return nullptr;
  }
  // Vertices outnumber cells by one each way: a 4x3 grid has 5 * 4 = 20. index stores them column
  // by column, so (2, 1) is 2 * 4 + 1 = 9.
  g->_original.resize(size_t(size.x + 1) * size_t(size.y + 1));
  for (int x = 0; x <= size.x; ++x)
    for (int y = 0; y <= size.y; ++y)
      g->_original[g->index(x, y)] =
          Vec3(g->_gridRect.origin.x + g->_gridRect.size.width * float(x) / float(size.x),
               g->_gridRect.origin.y + g->_gridRect.size.height * float(y) / float(size.y), 0);
  g->_vertices = g->_original;
  g->autorelease();
  return g;
}

Vec3 Grid3D::getVertex(int x, int y) const {
  // The upper bounds are inclusive, since vertex (columns, rows) is the far corner.
  if (x < 0 || y < 0 || x > _gridSize.x || y > _gridSize.y) return Vec3();
  return _vertices[index(x, y)];
}

Vec3 Grid3D::getOriginalVertex(int x, int y) const {
  if (x < 0 || y < 0 || x > _gridSize.x || y > _gridSize.y) return Vec3();
  return _original[index(x, y)];
}

void Grid3D::setVertex(int x, int y, const Vec3& v) {
  if (x < 0 || y < 0 || x > _gridSize.x || y > _gridSize.y) return;
  _vertices[index(x, y)] = v;
}

void Grid3D::reuse() { _vertices = _original; }

void Grid3D::buildQuads(std::vector<V3F_C4B_T2F_Quad>& out) const {
  out.reserve(size_t(_gridSize.x) * size_t(_gridSize.y));
  for (int x = 0; x < _gridSize.x; ++x)
    for (int y = 0; y < _gridSize.y; ++y) {
      auto put = [&](int i, int j) {
        // The original position picks the piece of picture, the working one where it lands.
        // Neighbouring cells share vertices, so the surface stretches but does not tear.
        const Vec3& o = _original[index(i, j)];
        return corner(_vertices[index(i, j)], texCoordOf(o.x, o.y));
      };
      V3F_C4B_T2F_Quad q;
      q.bl = put(x, y);
      q.br = put(x + 1, y);
      q.tl = put(x, y + 1);
      q.tr = put(x + 1, y + 1);
      out.push_back(q);
    }
}

TiledGrid3D* TiledGrid3D::create(const GridSize& size, const Rect& rect) {
  auto* g = new TiledGrid3D();
  if (!g->initGrid(size, rect)) {
    g->release();
    return nullptr;
  }
  // One entry per cell, four corners in each. Neighbours hold their own copies of a shared edge,
  // so moving one tile leaves the next in place.
  g->_original.resize(size_t(size.x) * size_t(size.y));
  const Rect& r = g->_gridRect;
  float w = r.size.width / float(size.x), h = r.size.height / float(size.y);
  for (int x = 0; x < size.x; ++x)
    for (int y = 0; y < size.y; ++y) {
      float x0 = r.origin.x + w * float(x), y0 = r.origin.y + h * float(y);
      g->_original[g->index(x, y)] =
          Quad3{Vec3(x0, y0, 0), Vec3(x0 + w, y0, 0), Vec3(x0, y0 + h, 0), Vec3(x0 + w, y0 + h, 0)};
    }
  g->_tiles = g->_original;
  g->autorelease();
  return g;
}

Quad3 TiledGrid3D::getTile(int x, int y) const {
  // Tiles are counted by cell, so unlike Grid3D's vertices the column and row counts themselves
  // are out of range.
  if (x < 0 || y < 0 || x >= _gridSize.x || y >= _gridSize.y) return Quad3{};
  return _tiles[index(x, y)];
}

Quad3 TiledGrid3D::getOriginalTile(int x, int y) const {
  if (x < 0 || y < 0 || x >= _gridSize.x || y >= _gridSize.y) return Quad3{};
  return _original[index(x, y)];
}

void TiledGrid3D::setTile(int x, int y, const Quad3& q) {
  if (x < 0 || y < 0 || x >= _gridSize.x || y >= _gridSize.y) return;
  _tiles[index(x, y)] = q;
}

void TiledGrid3D::reuse() { _tiles = _original; }

void TiledGrid3D::buildQuads(std::vector<V3F_C4B_T2F_Quad>& out) const {
  out.reserve(_tiles.size());
  for (size_t i = 0; i < _tiles.size(); ++i) {
    const Quad3& t = _tiles[i];
    // _tiles and _original have the same size and order, so one index pairs a tile with its
    // source.
    const Quad3& o = _original[i];
    V3F_C4B_T2F_Quad q;
    q.bl = corner(t.bl, texCoordOf(o.bl.x, o.bl.y));
    q.br = corner(t.br, texCoordOf(o.br.x, o.br.y));
    q.tl = corner(t.tl, texCoordOf(o.tl.x, o.tl.y));
    q.tr = corner(t.tr, texCoordOf(o.tr.x, o.tr.y));
    out.push_back(q);
  }
}

}  // namespace engine
