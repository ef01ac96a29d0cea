// Node: the scene-graph element. A node has a parent (not retained) and
// children (retained), a transform (position with z, 3D rotation, x/y/z scale,
// skew, anchor, content size), draw order (local z among siblings, global z
// across the frame), visibility, opacity and colour with optional cascade to
// children, a 16-bit camera mask, actions, timers and its own touch listener.
//
// Running state: a node is running while it is part of the running scene.
// onEnter/onExit/cleanup (and the two transition calls) walk the subtree and,
// when the node was created while a script engine was installed, send the
// matching node event (enter 0, exit 1, enter-transition-did-finish 2,
// exit-transition-did-start 3, cleanup 4) to it. The walks (and the
// detaching walk, the recursive setters and the release of a deleted node's
// children) are iterative, so a chain of any depth costs no native stack; a
// subclass that overrides one of the five calls is still called for its
// node, and its base call queues the children (they run after it returns).
// Drawing (visit) stays recursive.
//
// Detaching: onDetachCleanup() stops a subtree without exit callbacks and
// marks it detached (the script wrapper's teardown uses it); a detached node
// stays a valid object, and every operation on it stays harmless.
//
// Ownership: addChild retains the child; removal releases it. The node holds
// references to the director's scheduler, action manager and event dispatcher
// current at its construction. Those managers keep marks on the node of what
// they hold for it (actions and their pause, timers, listeners), so a node
// that has none of them costs no look-up when it pauses, resumes or goes.
// Threads: frame-loop thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/BlockPool.h"
#include "engine/core/Ref.h"
#include "engine/math/Math.h"

namespace engine {

class Action;
class ActionManager;
class Event;
class EventDispatcher;
class EventListener;
class Renderer;
class Scene;
class Scheduler;
class Touch;

class alignas(BlockPool::kLine) Node : public Ref {
 public:
  static constexpr int INVALID_TAG = -1;
  // Flags passed down a visit.
  static constexpr uint32_t FLAGS_TRANSFORM_DIRTY = 1;
  static constexpr uint32_t FLAGS_CONTENT_SIZE_DIRTY = 2;
  // Touch dispatch modes (the script codes: 0 all at once, other values one by one).
  static constexpr int TOUCH_ALL_AT_ONCE = 0;
  static constexpr int TOUCH_ONE_BY_ONE = 1;

  // Autoreleased new node.
  static Node* create();

  Node();
  ~Node() override;

  // Nodes (and every subclass) live in the engine's block pool: scenes make
  // and drop them by the thousand. A node's size is a multiple of a cache
  // line and it starts on one, so what its whole life touches (the first
  // 128 bytes) is exactly two lines.
  static void* operator new(size_t size, std::align_val_t) { return BlockPool::allocate(size); }
  static void operator delete(void* p, size_t size, std::align_val_t) noexcept {
    BlockPool::release(p, size);
  }

  // --- tree ---
  // Adding null, the node itself, a node that already has a parent or one
  // of this node's ancestors (the tree would hold itself) is logged and ignored.
  virtual void addChild(Node* child);
  virtual void addChild(Node* child, int localZOrder);
  virtual void addChild(Node* child, int localZOrder, int tag);
  virtual void addChild(Node* child, int localZOrder, const std::string& name);
  Node* getChildByTag(int tag) const;
  Node* getChildByName(const std::string& name) const;
  const std::vector<Node*>& getChildren() const { return _children; }
  size_t getChildrenCount() const { return _children.size(); }
  Node* getParent() const { return _parent; }
  // The scene this node is in, or null.
  Scene* getScene() const;

  // Removal: with cleanup the child's actions and timers stop (and its script
  // gets the cleanup event). A child that is not ours is ignored.
  virtual void removeChild(Node* child, bool cleanup = true);
  void removeChildByTag(int tag, bool cleanup = true);
  void removeChildByName(const std::string& name, bool cleanup = true);
  void removeFromParent() { removeFromParentAndCleanup(true); }
  void removeFromParentAndCleanup(bool cleanup);
  void removeAllChildren() { removeAllChildrenWithCleanup(true); }
  virtual void removeAllChildrenWithCleanup(bool cleanup);

  // --- draw order ---
  // Re-sorts child among its siblings with a new local z (it goes after its equals).
  virtual void reorderChild(Node* child, int localZOrder);
  void setLocalZOrder(int z);
  int getLocalZOrder() const { return _localZOrder; }
  // Re-applies a local z through the parent (0: keep the current one).
  void resetLocalZOrder(int z = 0);
  void setGlobalZOrder(float z) { _globalZOrder = z; }
  float getGlobalZOrder() const { return _globalZOrder; }
  // This node and all its descendants.
  void setGlobalZRecursive(float z);
  // Sorts children by local z, then arrival (done lazily before visiting).
  void sortAllChildren();
  uint32_t getOrderOfArrival() const { return _orderOfArrival; }

  // --- identity ---
  void setTag(int tag) { _tag = tag; }
  int getTag() const { return _tag; }
  void setName(const std::string& name);
  const std::string& getName() const;
  int getScriptType() const { return _scriptType; }

  // --- geometry (points; angles in degrees, positive clockwise in 2D) ---
  virtual void setPosition(const Vec2& p);
  void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
  const Vec2& getPosition() const { return _position; }
  void setPositionX(float x) { setPosition(Vec2(x, _position.y)); }
  void setPositionY(float y) { setPosition(Vec2(_position.x, y)); }
  virtual void setPositionZ(float z);
  float getPositionZ() const { return _positionZ; }
  void setPosition3D(const Vec3& p);
  Vec3 getPosition3D() const { return {_position.x, _position.y, _positionZ}; }
  virtual void setRotation(float degrees);  // about z
  float getRotation() const { return _rotation.z; }
  virtual void setRotation3D(const Vec3& degrees);
  const Vec3& getRotation3D() const { return _rotation; }
  virtual void setScale(float s);
  virtual void setScale(float sx, float sy);
  virtual void setScaleX(float sx);
  virtual void setScaleY(float sy);
  virtual void setScaleZ(float sz);
  float getScale() const { return _scaleX; }  // meaningful when x and y agree
  float getScaleX() const { return _scaleX; }
  float getScaleY() const { return _scaleY; }
  float getScaleZ() const { return _scaleZ; }
  virtual void setSkewX(float degrees);
  virtual void setSkewY(float degrees);
  float getSkewX() const { return _skewX; }
  float getSkewY() const { return _skewY; }
  // Normalised (0..1) point of the content the position refers to.
  virtual void setAnchorPoint(const Vec2& anchor);
  const Vec2& getAnchorPoint() const { return _anchorPoint; }
  const Vec2& getAnchorPointInPoints() const { return _anchorPointInPoints; }
  virtual void setContentSize(const Size& size);
  const Size& getContentSize() const { return _contentSize; }
  // When on, the position refers to the lower-left corner whatever the anchor.
  virtual void setIgnoreAnchorPointForPosition(bool ignore);
  bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }
  // Called after every position change (the followers of a layer use it);
  // setting the position the node already has calls nothing.
  void setPositionChangedHook(std::function<void(Node*)> hook);
  // Calls the position hook, if there is one (a subclass placing itself).
  void positionChanged() {
    if (_rare && _rare->positionChangedHook) _rare->positionChangedHook(this);
  }

  // --- transforms and space conversions ---
  virtual const Mat4& getNodeToParentTransform() const;
  Mat4 getParentToNodeTransform() const { return getNodeToParentTransform().inverse(); }
  Mat4 getNodeToWorldTransform() const;
  Mat4 getWorldToNodeTransform() const { return getNodeToWorldTransform().inverse(); }
  Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
  Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
  // The same relative to the anchor point.
  Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
  Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
  Vec3 convertToNodeSpace3D(const Vec3& worldPoint) const;
  Vec3 convertToWorldSpace3D(const Vec3& nodePoint) const;
  Vec2 convertTouchToNodeSpace(const Touch* touch) const;
  Vec2 convertTouchToNodeSpaceAR(const Touch* touch) const;
  // Content rectangle in the parent's space.
  Rect getBoundingBox() const;
  // Content rectangle in world space, cut to the visible part of the window.
  Rect getVisibleRect() const;

  // --- visibility, opacity, colour, camera mask ---
  virtual void setVisible(bool visible) { _visible = visible; }
  bool isVisible() const { return _visible; }
  virtual void setOpacity(uint8_t opacity);
  uint8_t getOpacity() const { return _realOpacity; }
  uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
  virtual void updateDisplayedOpacity(uint8_t parentOpacity);
  void setCascadeOpacityEnabled(bool on);
  bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
  virtual void setColor(const Color3B& color);
  const Color3B& getColor() const { return _realColor; }
  const Color3B& getDisplayedColor() const { return _displayedColor; }
  virtual void updateDisplayedColor(const Color3B& parentColor);
  void setCascadeColorEnabled(bool on);
  bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
  // Drawn only by cameras whose flag is in the mask (the default camera's is 1).
  void setCameraMask(uint16_t mask, bool applyChildren = true);
  uint16_t getCameraMask() const { return _cameraMask; }

  // --- clipping ---
  // The clipping rectangle (world space, points) an outer clipping node hands
  // to its children. Clipping nodes keep it and clip to it as well; a plain
  // node ignores it and has none (a zero rectangle).
  virtual void setClippingRect(const Rect& rect) { (void)rect; }
  virtual Rect getClippingRect() const { return Rect(); }

  // --- running state ---
  bool isRunning() const { return _running; }
  virtual void onEnter();
  virtual void onEnterTransitionDidFinish();
  virtual void onExitTransitionDidStart();
  virtual void onExit();
  // Stops actions and timers of the subtree; sends the cleanup event.
  virtual void cleanup();
  // Nodes currently running (entered and not yet exited or detached).
  static int getRunningNodeCount();

  // --- detaching (the script wrapper's teardown) ---
  bool isDetached() const override { return _detached != 0; }
  // Stops the subtree (listeners paused, not running, actions and timers gone)
  // without exit callbacks, and marks it detached.
  void onDetachCleanup();
  // child.onDetachCleanup(), then unlinks and releases it; not our child: nothing.
  // Virtual so a parent that keeps books on its children (the world map's
  // roles) hears this removal too.
  virtual void detachChildWithCleanup(Node* child);
  // As onDetachCleanup without marking detached.
  void onExitAndCleanup();

  // --- actions ---
  // Runs action on this node (retained by the action manager); returns it.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  Action* getActionByTag(int tag) const;
  size_t getNumberOfRunningActions() const;

  // --- timers (paused while the node is not running) ---
  // update(dt) every frame.
  void scheduleUpdate(int priority = 0);
  void unscheduleUpdate();
  virtual void update(float dt) { (void)dt; }
  void schedule(std::function<void(float)> fn, float interval, const std::string& key);
  void schedule(std::function<void(float)> fn, float interval, unsigned repeat, float delay,
                const std::string& key);
  void scheduleOnce(std::function<void(float)> fn, float delay, const std::string& key);
  void unschedule(const std::string& key);
  bool isScheduled(const std::string& key) const;
  void unscheduleAllCallbacks();
  // Pauses / resumes this node's actions, timers and listeners.
  void pause();
  void resume();
  Scheduler* getScheduler() const { return _scheduler; }
  void setScheduler(Scheduler* scheduler);
  ActionManager* getActionManager() const { return _actionManager; }
  void setActionManager(ActionManager* manager);
  EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }

  // --- touches (the node's own listener) ---
  // On: a listener is registered with this node's scene-graph priority (one by
  // one with the swallow flag, or all at once, by mode); off: it is removed.
  // Defaults: off, all at once, swallowing on.
  void setTouchEnabled(bool on);
  bool isTouchEnabled() const { return _touchEnabled; }
  // Changing the mode while enabled re-creates the listener.
  void setTouchMode(int mode);
  int getTouchMode() const { return _touchMode; }
  void setSwallowsTouches(bool swallow);
  bool isSwallowsTouches() const { return _swallowsTouches; }
  // Listener callbacks. By default a script node forwards them to the script
  // engine (the began result claims); a non-script node claims every touch.
  virtual bool onTouchBegan(Touch* touch, Event* event);
  virtual void onTouchMoved(Touch* touch, Event* event);
  virtual void onTouchEnded(Touch* touch, Event* event);
  virtual void onTouchCancelled(Touch* touch, Event* event);
  virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
  virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
  virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
  virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

  // --- drawing ---
  // Visits children with local z < 0, draws itself, then the rest.
  virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
  // Queues this node's render commands; the plain node draws nothing.
  virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
  // The camera flag the current visit draws for (1: the default camera).
  static uint16_t getVisitingCameraFlag();
  static void setVisitingCameraFlag(uint16_t flag);

 protected:
  static constexpr size_t npos = size_t(-1);
  // The shared body of onDetachCleanup and onExitAndCleanup.
  void stopSubtree(bool markDetached);
  // One subtree walk of `kind` (Node.cpp): `call` is the virtual entry made
  // for each node, `before` / `after` the node's own steps around its
  // children's (either may be null).
  void walk(int kind, void (Node::*call)(), void (Node::*before)(), void (Node::*after)());
  void enterBefore();
  void enterAfter();
  void enterDoneBefore();
  void exitStartAfter();
  void exitBefore();
  void exitAfter();
  void cleanupBefore();
  // Unlinks and releases every child, without recursing into deletions.
  void releaseChildren();
  // The addChild checks; logs and returns false for a child it refuses.
  bool acceptsChild(const Node* child) const;
  bool isDescendantOf(const Node* node) const;
  // Hook for subclasses: called when the node's content (not its transform) changed.
  virtual void onContentSizeChanged() {}
  void markTransformDirty() {
    _transformDirty = true;
    _transformUpdated = true;
  }
  void insertChild(Node* child, int z);
  void detachChild(Node* child, size_t index, bool cleanup);
  // Index of child in _children, or npos. Constant time for a child whose
  // earlier siblings stayed (its hint holds); otherwise the search walks back
  // from the hint, over one slot per sibling removed before it.
  size_t findChild(const Node* child) const;
  uint32_t processParentFlags(const Mat4& parentTransform, uint32_t parentFlags);
  void createTouchListener();
  void removeTouchListener();

  // What a node's whole life touches (tree links, running state, the
  // managers and their marks) and what every visit reads (visibility,
  // camera mask, dirty flags) come first: with the Ref header they fill the
  // node's first two cache lines, so making, drawing and deleting a node
  // touch two lines. The first holds the flags and the managers' marks
  // beside the Ref header: the line every step of an action reads anyway.
  Node* _parent = nullptr;
  // Where this node sat in its parent's _children when last placed (insert
  // or sort); removals of earlier siblings only ever move it towards 0.
  uint32_t _indexInParent = 0;
  int _localZOrder = 0;
  uint8_t _scriptType = 0;
  bool _running = false;
  uint8_t _detached = 0;
  bool _reorderChildDirty = false;
  bool _touchEnabled = false;
  bool _swallowsTouches = true;
  bool _visible = true;
  mutable bool _transformDirty = true;
  bool _transformUpdated = true;  // for the next visit
  bool _contentSizeDirty = true;
  uint8_t _touchMode = TOUCH_ALL_AT_ONCE;

 private:
  friend class ActionManager;
  friend class EventDispatcher;
  friend class Scheduler;
  // What the node's own managers hold for it, kept by the managers: pause,
  // resume and teardown then skip, without a look-up, a manager that holds
  // nothing for the node (most nodes have no action, timer or listener).
  enum : uint8_t {
    kHasActions = 1,     // the action manager lists actions of this node
    kActionsPaused = 2,  // the action manager holds its actions (its pause mark)
    kInScheduler = 4,    // the scheduler may hold a timer, a per-frame callback or a
                         // pause mark for it (cleared when it lets all of them go)
  };
  uint8_t _managerMarks = 0;

 protected:
  uint16_t _cameraMask = 1;
  std::vector<Node*> _children;

 private:
  // Scene-graph listeners of this node registered with its dispatcher.
  uint32_t _listenerCount = 0;

 protected:
  uint32_t _orderOfArrival = 0;
  Scheduler* _scheduler = nullptr;
  ActionManager* _actionManager = nullptr;
  EventDispatcher* _eventDispatcher = nullptr;
  // What few nodes have (a name, a position hook, a touch listener), out of
  // line: a plain node's whole life touches only its first two cache lines.
  struct Rare {
    std::string name;
    std::function<void(Node*)> positionChangedHook;
    EventListener* touchListener = nullptr;  // our own reference
  };
  Rare& rare();
  std::unique_ptr<Rare> _rare;

  float _globalZOrder = 0;
  int _tag = INVALID_TAG;

  Vec2 _position;
  float _positionZ = 0;
  Vec3 _rotation;
  float _scaleX = 1, _scaleY = 1, _scaleZ = 1;
  float _skewX = 0, _skewY = 0;
  Vec2 _anchorPoint;
  Vec2 _anchorPointInPoints;
  Size _contentSize;
  bool _ignoreAnchorPointForPosition = false;
  Mat4 _modelViewTransform;  // world transform of the last visit
  mutable Mat4 _transform;

  uint8_t _realOpacity = 255, _displayedOpacity = 255;
  Color3B _realColor, _displayedColor;
  bool _cascadeOpacityEnabled = false, _cascadeColorEnabled = false;
};

}  // namespace engine
