// Grids: what a NodeGrid draws its content through so grid actions can bend
// it. The content is drawn into a window-sized texture (with the screen's
// projection), then the grid draws that texture as a mesh over its
// rectangle: Grid3D as one surface of (columns + 1) x (rows + 1) vertices
// that actions move, TiledGrid3D as separate tiles of four corners each.
// Vertices are in world space; z is kept but this 2D renderer draws it flat.
//
// Grid actions (the actions engine) make a grid, set it on the node grid,
// change its vertices every step, and deactivate it when done.
//
// Ownership: a grid owns its texture. Threads: frame-loop thread only.
#pragma once

#include <vector>

#include "engine/core/Ref.h"
#include "engine/math/Rect.h"
#include "engine/math/Vec3.h"
#include "engine/render/RenderCommand.h"
#include "engine/render/Types.h"

namespace engine {

class RenderTexture;
class Renderer;

struct GridSize {
  int x = 0, y = 0;  // columns, rows
};

class GridBase : public Ref {
 public:
  static constexpr int kMaxCells = 256 * 256;

  ~GridBase() override;
  bool isActive() const { return _active; }
  void setActive(bool on);
  const GridSize& getGridSize() const { return _gridSize; }
  const Rect& getGridRect() const { return _gridRect; }
  // Steps left before the grid is reset to its original vertices.
  int getReuseGrid() const { return _reuseGrid; }
  void setReuseGrid(int n) { _reuseGrid = n; }
  // Back to the original vertices.
  virtual void reuse() = 0;

  // Around drawing the content: begin sets the frame's queue aside and
  // targets the grid's texture; end draws the content into it and queues
  // the mesh on the frame's queue.
  void beginContent();
  void endContent(Renderer* renderer, float globalZ);

 protected:
  bool initGrid(const GridSize& size, const Rect& rect);
  virtual void buildQuads(std::vector<V3F_C4B_T2F_Quad>& out) const = 0;
  Vec2 texCoordOf(float x, float y) const;
  GridSize _gridSize;
  Rect _gridRect;
  bool _active = false;
  int _reuseGrid = 0;
  RenderTexture* _texture = nullptr;  // retained, not in the scene
  Size _windowSize;
  std::vector<V3F_C4B_T2F_Quad> _quads;
  QuadCommand _command;
};

class Grid3D : public GridBase {
 public:
  // Null (logged) for an empty grid, more than kMaxCells cells, or no GL.
  static Grid3D* create(const GridSize& size, const Rect& rect);
  Vec3 getVertex(int x, int y) const;
  Vec3 getOriginalVertex(int x, int y) const;
  void setVertex(int x, int y, const Vec3& v);
  void reuse() override;

 protected:
  void buildQuads(std::vector<V3F_C4B_T2F_Quad>& out) const override;

 private:
  size_t index(int x, int y) const { return size_t(x) * size_t(_gridSize.y + 1) + size_t(y); }
  std::vector<Vec3> _vertices, _original;
};

// Four corners of a tile: bottom-left, bottom-right, top-left, top-right.
struct Quad3 {
  Vec3 bl, br, tl, tr;
};

class TiledGrid3D : public GridBase {
 public:
  static TiledGrid3D* create(const GridSize& size, const Rect& rect);
  Quad3 getTile(int x, int y) const;
  Quad3 getOriginalTile(int x, int y) const;
  void setTile(int x, int y, const Quad3& q);
  void reuse() override;

 protected:
  void buildQuads(std::vector<V3F_C4B_T2F_Quad>& out) const override;

 private:
  size_t index(int x, int y) const { return size_t(x) * size_t(_gridSize.y) + size_t(y); }
  std::vector<Quad3> _tiles, _original;
};

}  // namespace engine
