// Grid actions.
#include "engine/actions/ActionGrid.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/grid/NodeGrid.h"

namespace engine {
namespace {

// Moves the vertices of a node grid's 3D grid as an action's progress runs. Starting picks up the
// node's active grid of the same size or installs a new one, each update writes all the vertices
// from their original places, and stopping switches the grid off. When the target is no node grid
// or no grid could be made, the grid pointer stays null and the updates do nothing.
constexpr float kPi = 3.14159265358979f;

template <class T>
T* autoreleased(T* p) {
  p->autorelease();
  return p;
}

bool sameSize(const GridSize& a, const GridSize& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

bool GridAction::isGridSizeAllowed(const GridSize& size, const char* kind) {
  // Widened before multiplying: 100000 x 100000 cells would overflow an int and could slip under
  // the limit.
  if (size.x > 0 && size.y > 0 && int64_t(size.x) * size.y <= GridBase::kMaxCells) return true;
  logError("ERROR: %s: a grid of %d x %d cells refused", kind, size.x, size.y);
  return false;
}

void GridAction::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _grid = nullptr;
  _nodeGrid = dynamic_cast<NodeGrid*>(target);
  if (!_nodeGrid) return;
  // Another grid action of this size may have left its grid active: go on
  // from there (reset when it asks for it).
  auto* current = dynamic_cast<Grid3D*>(_nodeGrid->getGrid());
  if (current && current->isActive() && sameSize(current->getGridSize(), _gridSize)) {
    // The count says how many coming actions are to call reuse() on the grid before bending it;
    // each start that does so uses up one.
    if (current->getReuseGrid() > 0) {
      current->reuse();
      current->setReuseGrid(current->getReuseGrid() - 1);
    }
    _grid = current;
    return;
  }
  Grid3D* grid = Grid3D::create(_gridSize, _nodeGrid->getGridRect());
  if (!grid) return;  // logged
  _nodeGrid->setGrid(grid);
  grid->setActive(true);
  _grid = grid;
}

void GridAction::stop() {
  // Another action may have replaced the grid meanwhile. Comparing the pointers first means that
  // only a grid the node still holds is touched, and a newer one stays active.
  if (_grid && _nodeGrid && _nodeGrid->getGrid() == _grid) _grid->setActive(false);
  _grid = nullptr;
  _nodeGrid = nullptr;
  ActionInterval::stop();
}

// --- Waves3D ---

Waves3D* Waves3D::create(float d, const GridSize& size, unsigned waves, float amplitude) {
  if (!isGridSizeAllowed(size, "Waves3D")) return nullptr;
  return autoreleased(new Waves3D(d, size, waves, amplitude));
}

Action* Waves3D::clone() const {
  Waves3D* w = create(_duration, _gridSize, _waves, _amplitude);
  // The rate is not an argument of create(), so it has to be copied separately.
  w->_amplitudeRate = _amplitudeRate;
  return w;
}

void Waves3D::update(float t) {
  if (!_grid) return;
  const float phase = 2 * kPi * t * float(_waves);
  // The bounds are inclusive because vertices outnumber cells by one each way: 10 x 5 cells have
  // 11 x 6 vertices.
  for (int x = 0; x <= _gridSize.x; ++x)
    for (int y = 0; y <= _gridSize.y; ++y) {
      Vec3 v = _grid->getOriginalVertex(x, y);
      // The surface is already wavy at t = 0, as the position shifts the phase: x + y = 157 puts a
      // vertex near its full amplitude.
      v.z += std::sin(phase + (v.x + v.y) * 0.01f) * _amplitude * _amplitudeRate;
      _grid->setVertex(x, y, v);
    }
}

// --- Shaky3D ---

Shaky3D* Shaky3D::create(float d, const GridSize& size, int range, bool shakeZ) {
  if (!isGridSizeAllowed(size, "Shaky3D")) return nullptr;
  return autoreleased(new Shaky3D(d, size, range, shakeZ));
}

Action* Shaky3D::clone() const { return create(_duration, _gridSize, _range, _shakeZ); }

void Shaky3D::update(float) {
  if (!_grid) return;
  // Both ends are included, so a range of 3 gives -3 to 3. The constructor made the range
  // non-negative, which keeps the bounds in order.
  std::uniform_int_distribution<int> offset(-_range, _range);
  for (int x = 0; x <= _gridSize.x; ++x)
    for (int y = 0; y <= _gridSize.y; ++y) {
      Vec3 v = _grid->getOriginalVertex(x, y);
      v.x += float(offset(_random));
      v.y += float(offset(_random));
      if (_shakeZ) v.z += float(offset(_random));
      _grid->setVertex(x, y, v);
    }
}

// --- PageTurn3D ---

PageTurn3D* PageTurn3D::create(float d, const GridSize& size) {
  if (!isGridSizeAllowed(size, "PageTurn3D")) return nullptr;
  return autoreleased(new PageTurn3D(d, size));
}

Action* PageTurn3D::clone() const { return create(_duration, _gridSize); }

void PageTurn3D::update(float t) {
  if (!_grid) return;
  const Rect& r = _grid->getGridRect();
  const float w = r.size.width, h = r.size.height;
  // At least 1, so that a page of no width does not divide by zero below.
  const float radius = std::max(w / 8, 1.0f);
  const float roll = kPi * radius;  // the length of page on the cylinder
  const float slant = 0.25f * w;    // how much further the fold is at the bottom
  // The fold starts right of the page (nothing turned) and ends left of it
  // by the roll and the slant (everything turned).
  const float travel = w + roll + slant;
  for (int x = 0; x <= _gridSize.x; ++x)
    for (int y = 0; y <= _gridSize.y; ++y) {
      Vec3 v = _grid->getOriginalVertex(x, y);
      float px = v.x - r.origin.x;
      float fy = h > 0 ? (v.y - r.origin.y) / h : 0;
      // For a page 800 wide the radius is 100, the roll about 314 and the travel about 1314. The
      // top fold goes from 800 to about -514 and the bottom one from 1000 to about -314.
      float fold = w + slant * (1 - fy) - t * travel;
      float s = px - fold;  // how far past the fold
      if (s > 0) {
        if (s < roll) {
          // The distance past the fold becomes an angle on the cylinder. With radius 100, s = 157
          // is a quarter turn: 100 beyond the fold and 100 high. At the full roll the point is
          // back over the fold at height 200, where the flat branch takes over.
          float a = s / radius;
          px = fold + radius * std::sin(a);
          v.z = radius * (1 - std::cos(a));
        } else {
          px = fold - (s - roll);
          v.z = 2 * radius;
        }
        v.x = r.origin.x + px;
      }
      _grid->setVertex(x, y, v);
    }
}

}  // namespace engine
