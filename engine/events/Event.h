// Events delivered by the EventDispatcher: touches, custom named events,
// keyboard keys and mouse (scroll wheel). An event lives for one dispatch.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

class Node;
class Touch;

class Event : public Ref {
 public:
  // The engine's event-type codes (what scripts read with GetType).
  enum class Type {
    TOUCH = 0,
    KEYBOARD = 1,
    ACCELERATION = 2,
    MOUSE = 3,
    FOCUS = 4,
    GAME_CONTROLLER = 5,
    CUSTOM = 6
  };

  explicit Event(Type type) : _type(type) {}
  Type getType() const { return _type; }
  // Stops delivery to the listeners after the current one.
  void stopPropagation() { _stopped = true; }
  bool isStopped() const { return _stopped; }
  // The node whose listener is being called (null for fixed-priority listeners).
  Node* getCurrentTarget() const { return _currentTarget; }
  void setCurrentTarget(Node* node) { _currentTarget = node; }

 private:
  Type _type;
  bool _stopped = false;
  Node* _currentTarget = nullptr;
};

class EventTouch : public Event {
 public:
  enum class EventCode { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELLED = 3 };
  EventTouch() : Event(Type::TOUCH) {}
  EventCode getEventCode() const { return _code; }
  void setEventCode(EventCode code) { _code = code; }
  const std::vector<Touch*>& getTouches() const { return _touches; }
  void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

 private:
  EventCode _code = EventCode::BEGAN;
  std::vector<Touch*> _touches;  // not retained: the GL view holds them
};

class EventCustom : public Event {
 public:
  explicit EventCustom(std::string name) : Event(Type::CUSTOM), _name(std::move(name)) {}
  const std::string& getEventName() const { return _name; }
  void setUserData(void* data) { _userData = data; }
  void* getUserData() const { return _userData; }

 private:
  std::string _name;
  void* _userData = nullptr;
};

class EventKeyboard : public Event {
 public:
  EventKeyboard(int keyCode, bool pressed, bool alt = false, bool ctrl = false)
      : Event(Type::KEYBOARD), keyCode(keyCode), pressed(pressed), alt(alt), ctrl(ctrl) {}
  int keyCode;
  bool pressed;
  bool alt, ctrl;
};

class EventMouse : public Event {
 public:
  enum class MouseEventType { DOWN, UP, MOVE, SCROLL };
  explicit EventMouse(MouseEventType t) : Event(Type::MOUSE), mouseType(t) {}
  MouseEventType mouseType;
  float x = 0, y = 0;              // GL points
  float scrollX = 0, scrollY = 0;  // wheel amounts
  int button = 0;
};

}  // namespace engine
