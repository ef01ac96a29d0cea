// The children tuples of node classes whose script GetChildren lists only
// the children a script added (labels leave out their own parts).
#pragma once

#include <vector>

#include "engine/scene/Node.h"
#include "src/script/catalogue/Catalogue.h"

namespace eobject {

// A tuple of the nodes' wrappers (find or create; new ones are entrusted CNode).
inline PyObject* childrenTuple(const std::vector<engine::Node*>& nodes) {
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(nodes.size()));
  if (!tuple) return nullptr;
  for (size_t i = 0; i < nodes.size(); ++i) {
    PyObject* w = wrap::wrapperFor(nodes[i], &PY_NodeType);
    if (!w) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), w);
  }
  return tuple;
}

}  // namespace eobject
