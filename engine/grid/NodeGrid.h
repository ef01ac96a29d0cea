// NodeGrid: a node whose children (and its target node, when set) are drawn
// through its grid while the grid is active (Grid.h), plainly otherwise.
//
// Ownership: retains its grid and its target (the target is not a child).
// Threads: frame-loop thread only.
#pragma once

#include "engine/grid/Grid.h"
#include "engine/scene/Node.h"

namespace engine {

class NodeGrid : public Node {
 public:
  static NodeGrid* create();
  ~NodeGrid() override;

  GridBase* getGrid() const { return _grid; }
  void setGrid(GridBase* grid);
  Node* getTarget() const { return _target; }
  void setTarget(Node* target);
  // The grid's rectangle for grids made from now on (empty: the window).
  void setGridRect(const Rect& r) { _gridRect = r; }
  const Rect& getGridRect() const { return _gridRect; }

  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

 private:
  GridBase* _grid = nullptr;  // retained
  Node* _target = nullptr;    // retained
  Rect _gridRect;
};

}  // namespace engine
