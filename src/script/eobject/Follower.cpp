// Following nodes.
#include "src/script/eobject/Follower.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/scene/Node.h"
#include "src/script/eobject/ArgKinds.h"

namespace eobject {
namespace {

// Owned by the owner's position hook; released with it, on the frame-loop
// thread where the interpreter lock is held.
struct Follow {
  PyObject* weak = nullptr;
  float dx = 0, dy = 0;
  ~Follow() { Py_XDECREF(weak); }
};

}  // namespace

PyObject* attachFollower(engine::Node* owner, PyObject* follower, float dx, float dy) {
  engine::Node* node;
  if (!wrap::argAs<engine::Node>(follower, &node, wrap::kArgName<engine::Node>)) return nullptr;
  if (!node) Py_RETURN_NONE;
  auto follow = std::make_shared<Follow>();
  follow->weak = PyWeakref_NewRef(follower, nullptr);
  if (!follow->weak) return nullptr;
  follow->dx = dx;
  follow->dy = dy;
  owner->setPositionChangedHook([follow](engine::Node* moved) {
    PyObject* w = PyWeakref_GetObject(follow->weak);
    engine::Ref* ref = wrap::argRef(w);
    auto* target = ref ? dynamic_cast<engine::Node*>(ref) : nullptr;
    if (!target || target == moved) return;
    // Owners whose followers are being placed now: a follower among them
    // closes a cycle (two layers following each other) and stays put.
    static std::vector<engine::Node*> placing;
    if (std::find(placing.begin(), placing.end(), target) != placing.end()) return;
    const engine::Vec2& p = moved->getPosition();
    placing.push_back(moved);
    target->setPosition(p.x + follow->dx, p.y + follow->dy);
    placing.pop_back();
  });
  Py_RETURN_NONE;
}

}  // namespace eobject
