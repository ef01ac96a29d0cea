// Grid actions: bend what a NodeGrid draws by moving the vertices of its
// grid (engine/grid). On start an action takes the node grid's active grid
// when it has the action's size, or makes a new one over the node grid's
// rectangle and sets it; on stop it deactivates the grid, so the content is
// drawn plainly again. On any other node they do nothing.
//
// create() refuses (null, logged) a grid of no cells or more than
// GridBase::kMaxCells. They have no reverse. Threads: frame-loop thread only.
#pragma once
#include <cstdint>
#include <random>

#include "engine/actions/ActionInterval.h"
#include "engine/grid/Grid.h"

namespace engine {

class NodeGrid;

class GridAction : public ActionInterval {
 public:
  void startWithTarget(Node* target) override;
  void stop() override;
  const GridSize& getGridSize() const { return _gridSize; }
  // The grid the action bends (null before start, or on a node that is no grid).
  Grid3D* getGrid() const { return _grid; }

  // False (logged) for a size a grid cannot have.
  static bool isGridSizeAllowed(const GridSize& size, const char* kind);

 protected:
  GridAction(float duration, const GridSize& size) : ActionInterval(duration), _gridSize(size) {}
  NodeGrid* _nodeGrid = nullptr;  // the target, when it is a node grid
  Grid3D* _grid = nullptr;        // held by the node grid
  GridSize _gridSize;
};

// Waves across the surface in depth: every vertex moves in z by
// sin(2 pi waves t + (x + y) / 100) * amplitude * amplitudeRate.
class Waves3D : public GridAction {
 public:
  static Waves3D* create(float duration, const GridSize& size, unsigned waves, float amplitude);
  Action* clone() const override;
  void update(float t) override;
  float getAmplitude() const { return _amplitude; }
  void setAmplitude(float a) { _amplitude = a; }
  float getAmplitudeRate() const { return _amplitudeRate; }
  void setAmplitudeRate(float r) { _amplitudeRate = r; }

 private:
  Waves3D(float d, const GridSize& s, unsigned waves, float amplitude)
      : GridAction(d, s), _waves(waves), _amplitude(amplitude) {}
  unsigned _waves;
  float _amplitude, _amplitudeRate = 1;
};

// Every vertex jitters by up to `range` points in x and y (and z with
// shakeZ), from its place at rest, anew each step.
class Shaky3D : public GridAction {
 public:
  static Shaky3D* create(float duration, const GridSize& size, int range, bool shakeZ);
  Action* clone() const override;
  void update(float t) override;

 private:
  Shaky3D(float d, const GridSize& s, int range, bool shakeZ)
      : GridAction(d, s),
        _range(range < -kMaxRange ? kMaxRange
               : range < 0        ? -range
                                  : range),
        _shakeZ(shakeZ) {}
  static constexpr int kMaxRange = 0x7fffffff;  // -INT_MIN would overflow
  int _range;
  bool _shakeZ;
  std::minstd_rand _random{20240611u};  // the same shake every run
};

// The page turns from its right edge to the left over the duration: past a
// fold line that sweeps leftwards (a little slanted) the surface rolls over a
// cylinder and lies on its back beyond it; at the end all of it is turned.
class PageTurn3D : public GridAction {
 public:
  static PageTurn3D* create(float duration, const GridSize& size);
  Action* clone() const override;
  void update(float t) override;

 private:
  using GridAction::GridAction;
};

}  // namespace engine
