// Node: tree, transforms, running state, detaching, actions, timers, touches.
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// Keeps a reference-counted tree of nodes and passes running state, colour, opacity, transforms
// and drawing down through it. Adding a child under a running node enters it and removing it exits
// it; walk() carries these passes over the subtree with a list of steps instead of recursion.
// Setters mark the cached local matrix dirty, and visit() later rebuilds what changed, sorts the
// children and draws in z order. Actions, timers and listeners live in separate managers, which a
// node asks to pause, resume or drop what they hold for it. The counters and the camera flag here
// are plain variables shared by all nodes, without locking.
uint32_t g_orderOfArrival = 1;
int g_runningNodes = 0;
uint16_t g_visitingCameraFlag = 1;

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Lower z comes first; at equal z the earlier arrival does. Since reorderChild() hands out a new
// arrival number, a reordered child goes behind its equals in the list and is drawn over them.
bool childOrderLess(const Node* a, const Node* b) {
  if (a->getLocalZOrder() != b->getLocalZOrder()) return a->getLocalZOrder() < b->getLocalZOrder();
  return a->getOrderOfArrival() < b->getOrderOfArrival();
}

}  // namespace

Node* Node::create() {
  auto* n = new Node();
  n->autorelease();
  return n;
}

Node::Node() {
  _sceneNode = 1;
  Director* d = Director::getInstance();
  setRef(_scheduler, d->getScheduler());
  setRef(_actionManager, d->getActionManager());
  setRef(_eventDispatcher, d->getEventDispatcher());
  // The script type is read from the engine present at construction; later events test this stored
  // value before they look for the engine.
  if (ScriptEngineProtocol* e = ScriptEngineManager::getScriptEngine())
    _scriptType = uint8_t(e->getScriptType());
}

// Here and wherever a node stops, pauses or resumes what its managers hold
// for it, the managers' marks on the node tell which of them to ask.
Node::~Node() {
  // The listener's callbacks hold a bare this, so it goes first. The manager references are
  // cleared last because the steps in between still use them.
  removeTouchListener();
  if (_eventDispatcher && _listenerCount) _eventDispatcher->removeEventListenersForTarget(this);
  stopAllActions();
  unscheduleAllCallbacks();
  if (_running) --g_runningNodes;  // deleted while running only on abnormal paths
  releaseChildren();
  clearRef(_scheduler);
  clearRef(_actionManager);
  clearRef(_eventDispatcher);
}

namespace {
// Children let go of by nodes being deleted inside releaseChildren() on this
// thread; that outermost call releases them, so deleting a long chain takes
// no native stack frame per level.
thread_local std::vector<Node*>* t_releasing = nullptr;
}  // namespace

void Node::releaseChildren() {
  if (_children.empty()) return;
  // A child retained elsewhere outlives this node and must not keep a pointer to it.
  for (Node* c : _children) c->_parent = nullptr;
  if (t_releasing) {
    t_releasing->insert(t_releasing->end(), _children.begin(), _children.end());
    _children.clear();
    return;
  }
  std::vector<Node*> releasing;
  releasing.swap(_children);
  t_releasing = &releasing;
  // Indexing and rereading the size are needed because a nested call can grow the vector and move
  // its storage. For a chain A, B, C: A's call releases B, B's destructor appends C and returns,
  // and the loop then releases C.
  for (size_t i = 0; i < releasing.size(); ++i) releasing[i]->release();  // may append
  t_releasing = nullptr;
}

// --- tree ---

void Node::addChild(Node* child) {
  // A null child is passed on with stand-by values so that acceptsChild() can log and refuse it.
  addChild(child, child ? child->_localZOrder : 0, child ? child->_tag : INVALID_TAG);
}
void Node::addChild(Node* child, int z) { addChild(child, z, child ? child->_tag : INVALID_TAG); }

// The tests run in this order because the later ones read the child. A child that has a parent is
// refused, not moved: it must be removed from the old parent first. The last test stops a root
// from being added below itself.
bool Node::acceptsChild(const Node* child) const {
  const char* what = !child                  ? "a null"
                     : child == this         ? "a self"
                     : child->_parent        ? "an attached"
                     : isDescendantOf(child) ? "an ancestor (the tree would hold itself)"
                                             : nullptr;
  if (what) logError("Engine: addChild of %s child ignored", what);
  return !what;
}

bool Node::isDescendantOf(const Node* node) const {
  // Only a node with children can be an ancestor.
  if (!node || node->_children.empty()) return false;
  for (const Node* p = _parent; p; p = p->_parent)
    if (p == node) return true;
  return false;
}

void Node::addChild(Node* child, int z, int tag) {
  if (!acceptsChild(child)) return;
  insertChild(child, z);
  child->_tag = tag;
}

void Node::addChild(Node* child, int z, const std::string& name) {
  if (!acceptsChild(child)) return;
  insertChild(child, z);
  child->setName(name);
}

void Node::insertChild(Node* child, int z) {
  // The parent owns this reference; the detaching methods give it back.
  child->retain();
  child->_indexInParent = uint32_t(_children.size());
  _children.push_back(child);
  // The child is just appended here. The list is put in draw order at the next sortAllChildren(),
  // so its order may be stale until then.
  _reorderChildDirty = true;
  child->_localZOrder = z;
  child->_orderOfArrival = g_orderOfArrival++;
  child->_parent = this;
  child->_detached = 0;
  child->markTransformDirty();
  // The parent link is already set, so enter callbacks can reach the parent and the scene. A child
  // added to a stopped parent is entered later, when the parent is.
  if (_running) {
    child->onEnter();
    child->onEnterTransitionDidFinish();
  }
  // Brings the child's displayed values in line with the parent's at once; without cascading the
  // child keeps the ones it has.
  if (_cascadeColorEnabled) child->updateDisplayedColor(_displayedColor);
  if (_cascadeOpacityEnabled) child->updateDisplayedOpacity(_displayedOpacity);
}

// If several children share the tag, the first in the current list order is returned, and sorting
// can change which one that is.
Node* Node::getChildByTag(int tag) const {
  for (Node* c : _children)
    if (c->_tag == tag) return c;
  return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
  for (Node* c : _children)
    if (c->getName() == name) return c;
  return nullptr;
}

// Seldom used fields are allocated on first need, so a node without them carries just a pointer.
// The setters below skip the allocation when an empty value would be stored into nothing.
Node::Rare& Node::rare() {
  if (!_rare) _rare = std::make_unique<Rare>();
  return *_rare;
}

void Node::setName(const std::string& name) {
  if (_rare || !name.empty()) rare().name = name;
}

const std::string& Node::getName() const {
  static const std::string none;
  return _rare ? _rare->name : none;
}

void Node::setPositionChangedHook(std::function<void(Node*)> hook) {
  if (_rare || hook) rare().positionChangedHook = std::move(hook);
}

Scene* Node::getScene() const {
  const Node* n = this;
  while (n->_parent) n = n->_parent;
  // The result is null when the topmost ancestor is not a Scene, as in a subtree that is not
  // attached to one.
  return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

// The stored index is an upper bound: erasing a sibling moves later children down without
// renumbering them, so the search starts there and goes down. With A, B, C, D, E at 0 to 4,
// removing A and B leaves D with hint 3; it is clamped to 2 and D is found at 1 after one step
// back.
size_t Node::findChild(const Node* child) const {
  const size_t n = _children.size();
  if (!child || child->_parent != this || n == 0) return npos;
  size_t i = std::min<size_t>(child->_indexInParent, n - 1);
  for (;; --i) {
    if (_children[i] == child) return i;
    if (i == 0) break;
  }
  // Only reached when the hint ran behind (it never should): look everywhere.
  auto it = std::find(_children.begin(), _children.end(), child);
  return it == _children.end() ? npos : size_t(it - _children.begin());
}

void Node::removeChild(Node* child, bool cleanup) {
  const size_t at = findChild(child);
  if (at == npos) return;
  detachChild(child, at, cleanup);
}

void Node::detachChild(Node* child, size_t index, bool cleanup) {
  // Exit callbacks and cleanup run while the child is still attached, so they can still reach the
  // parent and the scene.
  if (_running) {
    child->onExitTransitionDidStart();
    child->onExit();
  }
  // Without cleanup the child's actions and timers stay with their managers, paused by the exit,
  // and resume if it is added again.
  if (cleanup) child->cleanup();
  // Look again: exit callbacks may have rearranged the children.
  if (index >= _children.size() || _children[index] != child) index = findChild(child);
  // A callback has already removed the child, and that removal also gave back the parent's
  // reference; going on would release it twice.
  if (index == npos) return;
  child->_parent = nullptr;
  _children.erase(_children.begin() + std::ptrdiff_t(index));
  // This may delete the child, so the pointer is not used after it.
  child->release();
}

void Node::removeChildByTag(int tag, bool cleanup) {
  if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
  if (Node* c = getChildByName(name)) removeChild(c, cleanup);
}

void Node::removeFromParentAndCleanup(bool cleanup) {
  if (_parent) _parent->removeChild(this, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
  // Copy: callbacks of leaving children may touch the list.
  std::vector<Node*> children = _children;
  // Each copy is retained so that a child removed by a sibling's callback can still be examined
  // when its turn comes.
  for (Node* c : children) c->retain();
  for (Node* c : children) {
    // Usually the first one left: no search.
    if (c->_parent == this) {
      // The parent test above guarantees that the list is not empty here.
      if (_children.front() == c)
        detachChild(c, 0, cleanup);
      else
        removeChild(c, cleanup);
    }
    c->release();
  }
}

// --- draw order ---

void Node::reorderChild(Node* child, int z) {
  // Even with an unchanged z the child gets a new arrival number and so moves on top of its
  // equals.
  if (!child || child->_parent != this) return;
  _reorderChildDirty = true;
  child->_orderOfArrival = g_orderOfArrival++;
  child->_localZOrder = z;
}

void Node::setLocalZOrder(int z) {
  // The parent has to know, or it would not sort again; a node without a parent just keeps the
  // value for a later addChild().
  if (_parent)
    _parent->reorderChild(this, z);
  else
    _localZOrder = z;
}

void Node::resetLocalZOrder(int z) {
  // Zero means keep the current z and just renew the arrival: a node at z 5 stays at 5 but is then
  // drawn after its siblings at 5. Zero therefore cannot be used to move a node to z 0.
  int target = z == 0 ? _localZOrder : z;
  if (_parent)
    _parent->reorderChild(this, target);
  else
    _localZOrder = target;
}

// Covers this node and its whole present subtree, with an explicit list so that depth costs no
// native stack. Children added later keep their own value.
void Node::setGlobalZRecursive(float z) {
  std::vector<Node*> pending{this};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    n->_globalZOrder = z;
    pending.insert(pending.end(), n->_children.begin(), n->_children.end());
  }
}

void Node::sortAllChildren() {
  if (!_reorderChildDirty) return;
  std::stable_sort(_children.begin(), _children.end(), childOrderLess);
  // Sorting can move a child to a higher index, where findChild(), which searches downwards from
  // the hint, would miss it; so the hints are made exact again.
  for (size_t i = 0; i < _children.size(); ++i) _children[i]->_indexInParent = uint32_t(i);
  _reorderChildDirty = false;
}

// --- geometry ---

void Node::setPosition(const Vec2& p) {
  // A position that did not change tells no one: two nodes placing each
  // other stop there.
  if (_position == p) return;
  _position = p;
  markTransformDirty();
  positionChanged();
}

void Node::setPositionZ(float z) {
  // A change of z is not reported through positionChanged(), unlike one of x or y.
  _positionZ = z;
  markTransformDirty();
}

void Node::setPosition3D(const Vec3& p) {
  setPosition(Vec2(p.x, p.y));
  setPositionZ(p.z);
}

void Node::setRotation(float degrees) {
  _rotation.z = degrees;
  markTransformDirty();
}

void Node::setRotation3D(const Vec3& degrees) {
  _rotation = degrees;
  markTransformDirty();
}

void Node::setScale(float s) { setScale(s, s); }
void Node::setScale(float sx, float sy) {
  _scaleX = sx;
  _scaleY = sy;
  markTransformDirty();
}
void Node::setScaleX(float sx) {
  _scaleX = sx;
  markTransformDirty();
}
void Node::setScaleY(float sy) {
  _scaleY = sy;
  markTransformDirty();
}
void Node::setScaleZ(float sz) {
  _scaleZ = sz;
  markTransformDirty();
}
void Node::setSkewX(float d) {
  _skewX = d;
  markTransformDirty();
}
void Node::setSkewY(float d) {
  _skewY = d;
  markTransformDirty();
}

void Node::setAnchorPoint(const Vec2& a) {
  _anchorPoint = a;
  // The anchor is kept both as a fraction and in points: (0.5, 0.5) on a 200 by 100 node is (100,
  // 50). setContentSize() must refresh the points too, because the transform uses them.
  _anchorPointInPoints = Vec2(_contentSize.width * a.x, _contentSize.height * a.y);
  markTransformDirty();
}

void Node::setContentSize(const Size& s) {
  // An unchanged size skips the callback, which also ends the loop when two nodes size each other
  // to the same values.
  if (s == _contentSize) return;
  _contentSize = s;
  _anchorPointInPoints = Vec2(s.width * _anchorPoint.x, s.height * _anchorPoint.y);
  _contentSizeDirty = true;
  markTransformDirty();
  onContentSizeChanged();
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
  _ignoreAnchorPointForPosition = ignore;
  markTransformDirty();
}

// --- transforms ---

const Mat4& Node::getNodeToParentTransform() const {
  // The cache covers this node's own matrix alone, so a moving ancestor does not invalidate it.
  if (!_transformDirty) return _transform;
  // M = T(position [+ anchor when ignored]) * R(x, y, z) * Skew * S * T(-anchor)
  Vec2 anchor = _anchorPointInPoints;
  Vec2 pos = _position;
  // The anchor is added here and taken off again by the last factor, so the position places the
  // bottom-left corner. For position (10, 20) and anchor (100, 50) the translation is (110, 70),
  // and an unrotated, unscaled node's corner lands on (10, 20).
  if (_ignoreAnchorPointForPosition) pos += anchor;
  Mat4 m = Mat4::translation(pos.x, pos.y, _positionZ);
  // 2D rotation is clockwise; 3D x/y rotations follow the same sign rule.
  if (_rotation.z != 0) m = m * Mat4::rotationZ(-_rotation.z * kDegToRad);
  if (_rotation.y != 0) m = m * Mat4::rotationY(-_rotation.y * kDegToRad);
  if (_rotation.x != 0) m = m * Mat4::rotationX(-_rotation.x * kDegToRad);
  if (_skewX != 0 || _skewY != 0) {
    Mat4 k;
    // At 45 degrees the tangent is 1, so a point 10 units up shifts 10 units right.
    k.m[4] = std::tan(_skewX * kDegToRad);  // x' = x + tan(skewX) * y
    k.m[1] = std::tan(_skewY * kDegToRad);  // y' = y + tan(skewY) * x
    m = m * k;
  }
  if (_scaleX != 1 || _scaleY != 1 || _scaleZ != 1)
    m = m * Mat4::scaling(_scaleX, _scaleY, _scaleZ);
  if (anchor.x != 0 || anchor.y != 0) m = m * Mat4::translation(-anchor.x, -anchor.y, 0);
  _transform = m;
  _transformDirty = false;
  return _transform;
}

// Multiplies the local matrices up to the root, each parent on the left. It does not use the
// matrix stored by visit(), so the result reflects changes made since the last frame.
Mat4 Node::getNodeToWorldTransform() const {
  Mat4 t = getNodeToParentTransform();
  for (const Node* p = _parent; p; p = p->_parent) t = p->getNodeToParentTransform() * t;
  return t;
}

Vec2 Node::convertToNodeSpace(const Vec2& w) const {
  return getWorldToNodeTransform().transformPoint(w);
}
Vec2 Node::convertToWorldSpace(const Vec2& n) const {
  return getNodeToWorldTransform().transformPoint(n);
}
// The AR variants measure from the anchor instead of the bottom-left corner: on a 200 by 100 node
// anchored at its middle, node-space (100, 50) is (0, 0) here. The offset is in node units, so it
// is subtracted after converting in and added before converting out.
Vec2 Node::convertToNodeSpaceAR(const Vec2& w) const {
  return convertToNodeSpace(w) - _anchorPointInPoints;
}
Vec2 Node::convertToWorldSpaceAR(const Vec2& n) const {
  return convertToWorldSpace(n + _anchorPointInPoints);
}
Vec3 Node::convertToNodeSpace3D(const Vec3& w) const {
  return getWorldToNodeTransform().transformPoint(w);
}
Vec3 Node::convertToWorldSpace3D(const Vec3& n) const {
  return getNodeToWorldTransform().transformPoint(n);
}

// A null touch gives the zero vector, which cannot be told apart from a touch at the origin.
Vec2 Node::convertTouchToNodeSpace(const Touch* touch) const {
  return touch ? convertToNodeSpace(touch->getLocation()) : Vec2();
}
Vec2 Node::convertTouchToNodeSpaceAR(const Touch* touch) const {
  return touch ? convertToNodeSpaceAR(touch->getLocation()) : Vec2();
}

namespace {
// Gives the upright box around the transformed rectangle. All four corners are compared because
// rotation decides which are outermost: a square of side 100 turned by 45 degrees yields a box
// about 141 wide.
Rect transformRect(const Mat4& m, const Rect& r) {
  Vec2 p[4] = {m.transformPoint(Vec2(r.getMinX(), r.getMinY())),
               m.transformPoint(Vec2(r.getMaxX(), r.getMinY())),
               m.transformPoint(Vec2(r.getMinX(), r.getMaxY())),
               m.transformPoint(Vec2(r.getMaxX(), r.getMaxY()))};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}
}  // namespace

// The box is in the parent's coordinates and covers the content size alone, not children that
// stick out.
Rect Node::getBoundingBox() const {
  return transformRect(getNodeToParentTransform(),
                       Rect(0, 0, _contentSize.width, _contentSize.height));
}

Rect Node::getVisibleRect() const {
  Rect world =
      transformRect(getNodeToWorldTransform(), Rect(0, 0, _contentSize.width, _contentSize.height));
  Director* d = Director::getInstance();
  Rect view(d->getVisibleOrigin(), d->getVisibleSize());
  float x0 = std::max(world.getMinX(), view.getMinX()),
        y0 = std::max(world.getMinY(), view.getMinY());
  float x1 = std::min(world.getMaxX(), view.getMaxX()),
        y1 = std::min(world.getMaxY(), view.getMaxY());
  // Rectangles that merely share an edge count as not overlapping and give the empty rectangle.
  if (x1 <= x0 || y1 <= y0) return Rect();
  return {x0, y0, x1 - x0, y1 - y0};
}

// --- opacity and colour ---

void Node::setOpacity(uint8_t opacity) {
  _realOpacity = opacity;
  // 255 is the neutral factor, used when there is no parent or it does not cascade.
  uint8_t parent = (_parent && _parent->_cascadeOpacityEnabled) ? _parent->_displayedOpacity : 255;
  updateDisplayedOpacity(parent);
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
  // The product is computed as int, so it cannot overflow a byte, and the division rounds down:
  // 128 under 128 gives 16384 / 255 = 64. The real opacity stays untouched, so repeated updates do
  // not build up error.
  _displayedOpacity = uint8_t(_realOpacity * parentOpacity / 255);
  if (_cascadeOpacityEnabled)
    for (Node* c : _children) c->updateDisplayedOpacity(_displayedOpacity);
}

void Node::setCascadeOpacityEnabled(bool on) {
  if (_cascadeOpacityEnabled == on) return;
  _cascadeOpacityEnabled = on;
  // Switching off passes 255, which returns the children to their own opacity; otherwise they
  // would keep the last cascaded value.
  uint8_t pass = on ? _displayedOpacity : 255;
  for (Node* c : _children) c->updateDisplayedOpacity(pass);
}

void Node::setColor(const Color3B& color) {
  _realColor = color;
  Color3B parent =
      (_parent && _parent->_cascadeColorEnabled) ? _parent->_displayedColor : Color3B::white();
  updateDisplayedColor(parent);
}

void Node::updateDisplayedColor(const Color3B& p) {
  // Each channel is scaled by the parent's as a fraction of 255, so white changes nothing and
  // black hides the child's colour entirely.
  _displayedColor = Color3B(uint8_t(_realColor.r * p.r / 255), uint8_t(_realColor.g * p.g / 255),
                            uint8_t(_realColor.b * p.b / 255));
  if (_cascadeColorEnabled)
    for (Node* c : _children) c->updateDisplayedColor(_displayedColor);
}

void Node::setCascadeColorEnabled(bool on) {
  if (_cascadeColorEnabled == on) return;
  _cascadeColorEnabled = on;
  // White is the neutral tint: passing it gives the children back their own colours when cascading
  // ends.
  Color3B pass = on ? _displayedColor : Color3B::white();
  for (Node* c : _children) c->updateDisplayedColor(pass);
}

void Node::setCameraMask(uint16_t mask, bool applyChildren) {
  _cameraMask = mask;
  if (!applyChildren) return;
  // Starts from the children, as this node is already set. Children added later do not inherit the
  // mask.
  std::vector<Node*> pending(_children.begin(), _children.end());
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    n->_cameraMask = mask;
    pending.insert(pending.end(), n->_children.begin(), n->_children.end());
  }
}

// --- running state ---

int Node::getRunningNodeCount() { return g_runningNodes; }

// The subtree walks are iterative: a chain of nodes a million deep must not
// take a native stack frame per level. Each walk keeps its own list of steps
// on this thread; the virtual call it makes for a node comes back to walk(),
// which then does only that node's part and queues its children (and its
// after-children step) into the walk in progress. A call for another node
// (a script callback adding a child, say) starts a walk of its own, run
// through before it returns, as a recursive walk would.
namespace {
// The last entry is the number of kinds and sizes the array of walks. Each kind has its own state,
// so an exit started during an enter does not mix with it.
enum WalkKind { kWalkEnter, kWalkEnterDone, kWalkExitStart, kWalkExit, kWalkCleanup, kWalkKinds };
struct WalkStep {
  Node* node;
  bool after;  // the step after its children
};
// State of the innermost walk of one kind on this thread. The steps pointer refers to a vector
// local to the running walk() and is null when none runs.
struct Walk {
  std::vector<WalkStep>* steps = nullptr;
  Node* current = nullptr;  // the node whose virtual call the walk is making
};
thread_local Walk t_walks[kWalkKinds];
}  // namespace

// The step list is a stack. Entering P with children A and B does P's before step and pushes
// P-after, B, A; A is popped and called, does its own before step and pushes its own steps, and so
// on, giving P before, A whole, B whole, P after. An override must call the base method, or its
// children and its own steps are left out.
void Node::walk(int kind, void (Node::*call)(), void (Node::*before)(), void (Node::*after)()) {
  Walk& w = t_walks[kind];
  // Children in order (a copy taken now: callbacks may change the list),
  // after this node's own step; each queued node is retained until its
  // steps are done.
  auto queue = [this, after](std::vector<WalkStep>& steps) {
    // Pushed below the children, so it is popped once their subtrees are done.
    if (after) {
      retain();
      steps.push_back({this, true});
    }
    // Pushed in reverse so that the first child is popped first.
    for (size_t i = _children.size(); i-- > 0;) {
      _children[i]->retain();
      steps.push_back({_children[i], false});
    }
  };
  if (w.steps && w.current == this) {
    // Cleared at once, so that a callback calling the same method on this node again starts a walk
    // of its own instead of joining this one twice.
    w.current = nullptr;
    if (before) (this->*before)();
    queue(*w.steps);
    return;
  }
  std::vector<WalkStep> steps;
  // A walk begun inside another of the same kind saves the outer state and puts it back at the
  // end, or the outer walk's next call would not be recognised.
  const Walk outer = w;
  w.steps = &steps;
  w.current = nullptr;
  if (before) (this->*before)();
  queue(steps);
  while (!steps.empty()) {
    const WalkStep s = steps.back();
    steps.pop_back();
    if (s.after) {
      (s.node->*after)();
    } else {
      // This mark lets the walk() reached through the virtual call see that it should add to this
      // list. It is cleared afterwards in case an override never got there.
      w.current = s.node;
      (s.node->*call)();  // virtual: a subclass's step, then walk() for this node
      w.current = nullptr;
    }
    // Gives back the reference taken when the step was queued; it may be the last one if a
    // callback removed the node.
    s.node->release();
  }
  w = outer;
}

// On a first enter the script event runs before the children are queued and while the node is not
// yet running. A child the script adds here is therefore not entered by insertChild() but by the
// walk, once.
void Node::enterBefore() {
  if (_scriptType != kScriptTypeNone) ScriptEngineManager::sendNodeEvent(this, kNodeOnEnter);
  _detached = 0;
}

void Node::enterAfter() {
  // Counted just on the change of state, so a repeated enter does not count the node twice.
  if (!_running) ++g_runningNodes;
  _running = true;
  resume();
}

void Node::enterDoneBefore() {
  if (_scriptType != kScriptTypeNone)
    ScriptEngineManager::sendNodeEvent(this, kNodeOnEnterTransitionDidFinish);
}

void Node::exitStartAfter() {
  if (_scriptType != kScriptTypeNone)
    ScriptEngineManager::sendNodeEvent(this, kNodeOnExitTransitionDidStart);
}

// The node stops running before its children exit. If a callback then removes a queued child,
// detachChild() sends it no exit of its own; the queued step does that.
void Node::exitBefore() {
  pause();
  if (_running) --g_runningNodes;
  _running = false;
}

void Node::exitAfter() {
  if (_scriptType != kScriptTypeNone) ScriptEngineManager::sendNodeEvent(this, kNodeOnExit);
}

// Actions and timers are gone before the script hears of the cleanup, so any the script starts in
// its handler are not removed by this step.
void Node::cleanupBefore() {
  stopAllActions();
  unscheduleAllCallbacks();
  if (_scriptType != kScriptTypeNone) ScriptEngineManager::sendNodeEvent(this, kNodeOnCleanup);
}

// Enter: the node's event before its children's, its running state after theirs.
void Node::onEnter() { walk(kWalkEnter, &Node::onEnter, &Node::enterBefore, &Node::enterAfter); }

void Node::onEnterTransitionDidFinish() {
  walk(kWalkEnterDone, &Node::onEnterTransitionDidFinish, &Node::enterDoneBefore, nullptr);
}

// With just an after step, the script events come from the deepest children up to this node.
void Node::onExitTransitionDidStart() {
  walk(kWalkExitStart, &Node::onExitTransitionDidStart, nullptr, &Node::exitStartAfter);
}

// Exit: paused before the children, the node's event after theirs.
void Node::onExit() { walk(kWalkExit, &Node::onExit, &Node::exitBefore, &Node::exitAfter); }

void Node::cleanup() { walk(kWalkCleanup, &Node::cleanup, &Node::cleanupBefore, nullptr); }

// --- detaching ---

void Node::onExitAndCleanup() { stopSubtree(false); }

void Node::onDetachCleanup() { stopSubtree(true); }

// Stops this subtree without exit callbacks: not running, listeners paused,
// actions and timers gone; `markDetached` also sets the detached flag.
// Iterative, in the order a recursive walk would take.
void Node::stopSubtree(bool markDetached) {
  auto stopOne = [markDetached](Node* n) {
    // The test keeps the count right for nodes already stopped. Unlike an exit, this sends no
    // script event.
    if (n->_running) {
      --g_runningNodes;
      if (n->_eventDispatcher && n->_listenerCount)
        n->_eventDispatcher->pauseEventListenersForTarget(n);
      n->_running = false;
    }
    n->stopAllActions();
    n->unscheduleAllCallbacks();
    if (markDetached) n->_detached = 1;
  };
  // Dropping actions and timers may let go of the last outside reference to this node; the
  // matching release comes when its step is finished.
  retain();
  if (_children.empty()) {
    // A leaf, as most dropped nodes are: no walk to keep.
    stopOne(this);
    release();
    return;
  }
  std::vector<Node*> pending{this};
  while (!pending.empty()) {
    Node* n = pending.back();
    pending.pop_back();
    stopOne(n);
    // Read after stopOne(), so the list is the one its effects left behind. The reverse order
    // makes the first child the next one stopped.
    for (size_t i = n->_children.size(); i-- > 0;) {
      n->_children[i]->retain();
      pending.push_back(n->_children[i]);
    }
    n->release();
  }
}

// A quieter removeChild(): the child's subtree is stopped and marked as detached, but no exit or
// cleanup callbacks run. A node that is not a child here is ignored.
void Node::detachChildWithCleanup(Node* child) {
  size_t at = findChild(child);
  if (at == npos) return;
  child->onDetachCleanup();
  // Look again only if the cleanup moved it.
  if (at >= _children.size() || _children[at] != child) at = findChild(child);
  if (at == npos) return;
  child->_parent = nullptr;
  _children.erase(_children.begin() + std::ptrdiff_t(at));
  child->release();
}

// --- actions ---

Action* Node::runAction(Action* action) {
  if (!action || !_actionManager) return action;
  // On a node that is not running the action is added paused; enterAfter() resumes it through
  // resume().
  _actionManager->addAction(action, this, !_running);
  return action;
}

void Node::stopAllActions() {
  if (_actionManager && (_managerMarks & (kHasActions | kActionsPaused)))
    _actionManager->removeAllActionsFromTarget(this);
}
void Node::stopAction(Action* action) {
  if (_actionManager) _actionManager->removeAction(action);
}
void Node::stopActionByTag(int tag) {
  if (_actionManager) _actionManager->removeActionByTag(tag, this);
}
Action* Node::getActionByTag(int tag) const {
  return _actionManager ? _actionManager->getActionByTag(tag, this) : nullptr;
}
size_t Node::getNumberOfRunningActions() const {
  return _actionManager ? _actionManager->getNumberOfRunningActionsInTarget(this) : 0;
}

// --- timers ---

void Node::scheduleUpdate(int priority) {
  // The callback holds a bare this. The destructor unschedules everything for the node, so the
  // scheduler is not left calling a deleted one.
  _scheduler->scheduleUpdate(this, priority, !_running, [this](float dt) { update(dt); });
}
void Node::unscheduleUpdate() { _scheduler->unscheduleUpdate(this); }

void Node::schedule(std::function<void(float)> fn, float interval, const std::string& key) {
  _scheduler->schedule(std::move(fn), this, interval, Scheduler::kRepeatForever, 0, !_running, key);
}
void Node::schedule(std::function<void(float)> fn, float interval, unsigned repeat, float delay,
                    const std::string& key) {
  _scheduler->schedule(std::move(fn), this, interval, repeat, delay, !_running, key);
}
void Node::scheduleOnce(std::function<void(float)> fn, float delay, const std::string& key) {
  // Interval and repeat count are both zero, so the delay alone decides when the single call
  // comes.
  _scheduler->schedule(std::move(fn), this, 0, 0, delay, !_running, key);
}
void Node::unschedule(const std::string& key) { _scheduler->unschedule(key, this); }
bool Node::isScheduled(const std::string& key) const {
  return _scheduler->isScheduled(key, const_cast<Node*>(this));
}
void Node::unscheduleAllCallbacks() {
  if (_scheduler && (_managerMarks & kInScheduler)) _scheduler->unscheduleAllForTarget(this);
}

void Node::pause() {
  if (_scheduler && (_managerMarks & kInScheduler)) _scheduler->pauseTarget(this);
  if (_actionManager) _actionManager->pauseTarget(this);
  if (_eventDispatcher && _listenerCount) _eventDispatcher->pauseEventListenersForTarget(this);
}

void Node::resume() {
  if (_scheduler && (_managerMarks & kInScheduler)) _scheduler->resumeTarget(this);
  if (_actionManager) _actionManager->resumeTarget(this);
  if (_eventDispatcher && _listenerCount) _eventDispatcher->resumeEventListenersForTarget(this);
}

// A new manager may already hold something for the node (put there while it
// was not the node's): the node's mark says it may, until the manager lets
// all of it go.
void Node::setScheduler(Scheduler* s) {
  if (s == _scheduler) return;
  // Must come before the switch, while _scheduler is still the old one. Its timers are dropped,
  // not carried over; setActionManager() treats actions the same way.
  unscheduleAllCallbacks();
  setRef(_scheduler, s);
  _managerMarks |= kInScheduler;
}

void Node::setActionManager(ActionManager* m) {
  if (m == _actionManager) return;
  stopAllActions();
  setRef(_actionManager, m);
  _managerMarks |= kHasActions;
}

// --- touches ---

void Node::setTouchEnabled(bool on) {
  if (on == _touchEnabled) return;
  _touchEnabled = on;
  if (on)
    createTouchListener();
  else
    removeTouchListener();
}

void Node::setTouchMode(int mode) {
  // Values other than TOUCH_ALL_AT_ONCE fall back to one by one.
  int m = mode == TOUCH_ALL_AT_ONCE ? TOUCH_ALL_AT_ONCE : TOUCH_ONE_BY_ONE;
  if (m == _touchMode) return;
  _touchMode = uint8_t(m);
  if (_touchEnabled) {
    // The two modes use different listener classes, so a live listener has to be replaced, not
    // adjusted.
    removeTouchListener();
    createTouchListener();
  }
}

void Node::setSwallowsTouches(bool swallow) {
  if (swallow == _swallowsTouches) return;
  _swallowsTouches = swallow;
  // The cast gives null when there is no listener or it is of the other kind. The stored flag is
  // then applied when a one-by-one listener is next created.
  if (auto* l = dynamic_cast<EventListenerTouchOneByOne*>(_rare ? _rare->touchListener : nullptr))
    l->setSwallowTouches(swallow);
}

// The callbacks go through the virtual touch methods, so a subclass receives touches by overriding
// them. They hold a bare this, which is why the destructor removes the listener.
void Node::createTouchListener() {
  if (!_eventDispatcher) return;
  if (_touchMode == TOUCH_ALL_AT_ONCE) {
    auto* l = new EventListenerTouchAllAtOnce();
    l->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
    l->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
    l->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
    l->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) {
      onTouchesCancelled(t, e);
    };
    rare().touchListener = l;
  } else {
    auto* l = new EventListenerTouchOneByOne();
    l->setSwallowTouches(_swallowsTouches);
    l->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    l->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    l->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    l->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    rare().touchListener = l;
  }
  // We keep our own reference so the listener outlives its removal mid-dispatch.
  _eventDispatcher->addEventListenerWithSceneGraphPriority(_rare->touchListener, this);
}

// Does nothing without a listener, so it may be called repeatedly. The dispatcher is told first,
// while the pointer is still set.
void Node::removeTouchListener() {
  if (!_rare || !_rare->touchListener) return;
  if (_eventDispatcher) _eventDispatcher->removeEventListener(_rare->touchListener);
  clearRef(_rare->touchListener);
}

namespace {
int sendTouch(Node* node, TouchPhase phase, Touch* touch, Event* event) {
  ScriptEngineProtocol* e = ScriptEngineManager::getScriptEngine();
  if (!e) return 0;
  // The data lives in this stack frame and is valid for the script just during the call.
  TouchScriptData data{phase, node, touch, event};
  ScriptEvent se{kTouchEvent, &data};
  return e->sendEvent(se);
}
void sendTouches(Node* node, TouchPhase phase, const std::vector<Touch*>& touches, Event* event) {
  ScriptEngineProtocol* e = ScriptEngineManager::getScriptEngine();
  if (!e) return;
  TouchesScriptData data{phase, node, &touches, event};
  ScriptEvent se{kTouchesEvent, &data};
  e->sendEvent(se);
}
}  // namespace

// Without scripting the touch is accepted. With it the script's answer decides, nonzero meaning
// accepted; if no engine is present any more, sendTouch() gives 0 and the touch is declined.
bool Node::onTouchBegan(Touch* touch, Event* event) {
  if (_scriptType == kScriptTypeNone) return true;
  return sendTouch(this, TouchPhase::Began, touch, event) != 0;
}
void Node::onTouchMoved(Touch* touch, Event* event) {
  if (_scriptType != kScriptTypeNone) sendTouch(this, TouchPhase::Moved, touch, event);
}
void Node::onTouchEnded(Touch* touch, Event* event) {
  if (_scriptType != kScriptTypeNone) sendTouch(this, TouchPhase::Ended, touch, event);
}
void Node::onTouchCancelled(Touch* touch, Event* event) {
  if (_scriptType != kScriptTypeNone) sendTouch(this, TouchPhase::Cancelled, touch, event);
}
void Node::onTouchesBegan(const std::vector<Touch*>& t, Event* e) {
  if (_scriptType != kScriptTypeNone) sendTouches(this, TouchPhase::Began, t, e);
}
void Node::onTouchesMoved(const std::vector<Touch*>& t, Event* e) {
  if (_scriptType != kScriptTypeNone) sendTouches(this, TouchPhase::Moved, t, e);
}
void Node::onTouchesEnded(const std::vector<Touch*>& t, Event* e) {
  if (_scriptType != kScriptTypeNone) sendTouches(this, TouchPhase::Ended, t, e);
}
void Node::onTouchesCancelled(const std::vector<Touch*>& t, Event* e) {
  if (_scriptType != kScriptTypeNone) sendTouches(this, TouchPhase::Cancelled, t, e);
}

// --- drawing ---

uint16_t Node::getVisitingCameraFlag() { return g_visitingCameraFlag; }
void Node::setVisitingCameraFlag(uint16_t flag) { g_visitingCameraFlag = flag; }

// Adds this node's changes to its parent's flags. The result goes on to the children, so one moved
// ancestor makes its visited descendants recompute their matrices in the same pass.
uint32_t Node::processParentFlags(const Mat4& parentTransform, uint32_t parentFlags) {
  uint32_t flags = parentFlags;
  // A getter called between frames may already have rebuilt the local matrix and cleared
  // _transformDirty; _transformUpdated still records that the stored model-view matrix is old.
  if (_transformUpdated || _transformDirty) flags |= FLAGS_TRANSFORM_DIRTY;
  if (_contentSizeDirty) flags |= FLAGS_CONTENT_SIZE_DIRTY;
  if (flags & FLAGS_TRANSFORM_DIRTY)
    _modelViewTransform = parentTransform * getNodeToParentTransform();
  _transformUpdated = false;
  _contentSizeDirty = false;
  return flags;
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  // Hides the whole subtree. The node's own dirty marks stay set for the next visit that gets past
  // this line.
  if (!_visible) return;
  uint32_t flags = processParentFlags(parentTransform, parentFlags);
  // The camera mask governs this node's drawing alone; children are visited anyway and tested by
  // their own masks.
  bool drawSelf = (_cameraMask & g_visitingCameraFlag) != 0;
  // Must precede the loops, which rely on ascending z to split the children at zero.
  sortAllChildren();
  // Children lie all over memory: fetch the head of one a few places ahead.
  constexpr size_t kAhead = 4;
  auto fetchAhead = [this](size_t at) {
    if (at + kAhead < _children.size()) {
      const char* next = reinterpret_cast<const char*>(_children[at + kAhead]);
      __builtin_prefetch(next);
      __builtin_prefetch(next + 64);
    }
  };
  size_t i = 0;
  // Children with negative z are drawn behind this node, the rest in front: z values -1, 0 and 2
  // give -1, the node itself, 0, 2. The second loop continues from the same index.
  for (; i < _children.size() && _children[i]->_localZOrder < 0; ++i) {
    fetchAhead(i);
    _children[i]->visit(renderer, _modelViewTransform, flags);
  }
  if (drawSelf) draw(renderer, _modelViewTransform, flags);
  for (; i < _children.size(); ++i) {
    fetchAhead(i);
    _children[i]->visit(renderer, _modelViewTransform, flags);
  }
}

void Node::draw(Renderer*, const Mat4&, uint32_t) {}

}  // namespace engine
