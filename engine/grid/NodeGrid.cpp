// NodeGrid: content through a grid.
#include "engine/grid/NodeGrid.h"

namespace engine {

// Visits children and target in depth order, capturing them through the grid when it is active.
NodeGrid* NodeGrid::create() {
  auto* n = new NodeGrid();
  n->autorelease();
  return n;
}

NodeGrid::~NodeGrid() {
  clearRef(_grid);
  clearRef(_target);
}

void NodeGrid::setGrid(GridBase* grid) { setRef(_grid, grid); }

void NodeGrid::setTarget(Node* target) { setRef(_target, target); }

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  // Decided once, so begin and end stay paired even if the active flag changes during the visit.
  bool through = _grid && _grid->isActive();
  if (through) _grid->beginContent();
  uint32_t flags = processParentFlags(parentTransform, parentFlags);
  sortAllChildren();
  size_t i = 0;
  for (; i < _children.size() && _children[i]->getLocalZOrder() < 0; ++i)
    _children[i]->visit(renderer, _modelViewTransform, flags);
  // The target is drawn at depth 0, ahead of children with that depth: children at -1 and 2 give
  // -1, target, 2.
  if (_target) _target->visit(renderer, _modelViewTransform, flags);
  for (; i < _children.size(); ++i) _children[i]->visit(renderer, _modelViewTransform, flags);
  if (through) _grid->endContent(renderer, _globalZOrder);
}

}  // namespace engine
