// Following nodes: an owner whose position is set places its follower at the
// owner's position plus an offset. The follower is held as a weak script
// target, so it may die without harm.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace engine {
class Node;
}

namespace eobject {

// Registers `follower` (a node wrapper; None or a dead one changes nothing)
// for `owner`. Returns None (new reference), or null with an exception set.
PyObject* attachFollower(engine::Node* owner, PyObject* follower, float dx, float dy);

}  // namespace eobject
