// CNodeGrid: content drawn through a grid.
#include "engine/grid/NodeGrid.h"

#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"

using engine::GridBase;
using engine::NodeGrid;

namespace {

using B = catalogue::Bind<ClassId::NodeGrid, NodeGrid>;

// The grid comes back as a CRef, only good for handing back to SetGrid;
// None clears it. Anything but a grid raises TypeError.
PyObject* setGrid(NodeGrid* n, PyObject* arg) {
  GridBase* grid = nullptr;
  if (!wrap::argAs<GridBase>(arg, &grid, wrap::kArgName<GridBase>)) return nullptr;
  n->setGrid(grid);
  Py_RETURN_NONE;
}

const wrap::Method kMethods[] = {
    B::def<"SetGridRect", "ffff",
           [](NodeGrid* n, float x, float y, float w, float h) {
             n->setGridRect(engine::Rect(x, y, w, h));
           }>(),
    B::def<"SetTarget", "O", &NodeGrid::setTarget>(),
    B::def<"SetGrid", "O->None", setGrid>(),
    B::def<"GetGrid", "->CRef", &NodeGrid::getGrid>(),
};

}  // namespace

RPG_BIND_CLASS(NodeGrid, kMethods, B::init<[] { return NodeGrid::create(); }>);
