// Event listeners: callbacks registered with the EventDispatcher, either with
// a node's scene-graph priority (the top-most drawn node hears first; paused
// while the node is not running) or with a fixed priority (lower first;
// negative ones before all scene-graph listeners, positive ones after).
// The dispatcher retains registered listeners. Frame-loop thread only.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

class Event;
class EventCustom;
class EventKeyboard;
class EventMouse;
class Node;
class Touch;

class EventListener : public Ref {
 public:
  enum class Type { TOUCH_ONE_BY_ONE, TOUCH_ALL_AT_ONCE, KEYBOARD, MOUSE, CUSTOM };

  Type getType() const { return _type; }
  // Listeners of one id are dispatched together (touch kinds, key, mouse, or the custom name).
  const std::string& getListenerID() const { return _id; }
  void setEnabled(bool on) { _enabled = on; }
  bool isEnabled() const { return _enabled; }
  bool isPaused() const { return _paused; }
  bool isRegistered() const { return _registered; }
  Node* getAssociatedNode() const { return _node; }
  int getFixedPriority() const { return _fixedPriority; }

 protected:
  EventListener(Type type, std::string id) : _type(type), _id(std::move(id)) {}

 private:
  friend class EventDispatcher;
  Type _type;
  std::string _id;
  bool _enabled = true, _paused = false, _registered = false;
  bool _counted = false;  // counted in its node's listener count
  Node* _node = nullptr;  // not retained; the node removes its listeners when it goes
  int _fixedPriority = 0;
  uint64_t _order = 0;  // registration order, breaks ties
};

// Claims single touches: a began callback that returns true claims that touch
// (later moved/ended/cancelled of it come here); with swallow on, a claimed
// touch goes to no other listener.
class EventListenerTouchOneByOne : public EventListener {
 public:
  static constexpr const char* LISTENER_ID = "__touch_one_by_one";
  static EventListenerTouchOneByOne* create();  // autoreleased
  EventListenerTouchOneByOne() : EventListener(Type::TOUCH_ONE_BY_ONE, LISTENER_ID) {}

  void setSwallowTouches(bool on) { _swallow = on; }
  bool isSwallowTouches() const { return _swallow; }

  std::function<bool(Touch*, Event*)> onTouchBegan;
  std::function<void(Touch*, Event*)> onTouchMoved, onTouchEnded, onTouchCancelled;

 private:
  friend class EventDispatcher;
  bool _swallow = false;
  std::vector<Touch*> _claimed;
};

// Gets every touch no one-by-one listener swallowed, all in one call.
class EventListenerTouchAllAtOnce : public EventListener {
 public:
  static constexpr const char* LISTENER_ID = "__touch_all_at_once";
  static EventListenerTouchAllAtOnce* create();
  EventListenerTouchAllAtOnce() : EventListener(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID) {}
  std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan, onTouchesMoved,
      onTouchesEnded, onTouchesCancelled;
};

class EventListenerCustom : public EventListener {
 public:
  static EventListenerCustom* create(const std::string& eventName,
                                     std::function<void(EventCustom*)> callback);
  EventListenerCustom(const std::string& eventName, std::function<void(EventCustom*)> callback)
      : EventListener(Type::CUSTOM, eventName), onEvent(std::move(callback)) {}
  std::function<void(EventCustom*)> onEvent;
};

class EventListenerKeyboard : public EventListener {
 public:
  static constexpr const char* LISTENER_ID = "__keyboard";
  static EventListenerKeyboard* create();
  EventListenerKeyboard() : EventListener(Type::KEYBOARD, LISTENER_ID) {}
  std::function<void(EventKeyboard*)> onKeyPressed, onKeyReleased;
};

class EventListenerMouse : public EventListener {
 public:
  static constexpr const char* LISTENER_ID = "__mouse";
  static EventListenerMouse* create();
  EventListenerMouse() : EventListener(Type::MOUSE, LISTENER_ID) {}
  std::function<void(EventMouse*)> onMouseDown, onMouseUp, onMouseMove, onMouseScroll;
};

}  // namespace engine
