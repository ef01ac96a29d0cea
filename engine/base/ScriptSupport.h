// The script-engine protocol: how the engine hands node lifecycle events,
// touches, menu clicks and accelerometer readings to an installed script
// engine. The engine knows nothing of the script language; the script host
// implements ScriptEngineProtocol and installs it with ScriptEngineManager.
// Frame-loop thread only.
#pragma once
#include <vector>

namespace engine {

class Event;
class Node;
class Touch;

// Event kinds carried by ScriptEvent (the numbers are part of the protocol).
enum ScriptEventType {
  kNodeEvent = 0,
  kMenuClickedEvent = 1,
  kCallFuncEvent = 2,
  kScheduleEvent = 3,
  kTouchEvent = 4,
  kTouchesEvent = 5,
  kKeypadEvent = 6,
  kAccelerometerEvent = 7,
  kControlEvent = 8,
  kCommonEvent = 9,
};

// Node action numbers of a kNodeEvent.
enum ScriptNodeAction {
  kNodeOnEnter = 0,
  kNodeOnExit = 1,
  kNodeOnEnterTransitionDidFinish = 2,
  kNodeOnExitTransitionDidStart = 3,
  kNodeOnCleanup = 4,
};

// Script types a node records at construction.
enum ScriptType { kScriptTypeNone = 0, kScriptTypePython = 1 };

// Touch phases of kTouchEvent / kTouchesEvent.
enum class TouchPhase { Began = 0, Moved = 1, Ended = 2, Cancelled = 3 };

struct ScriptEvent {
  ScriptEventType type;
  void* data;  // one of the structs below, by type
};

// kNodeEvent: nativeObject is the Node*, value points at an int action number.
// kMenuClickedEvent: nativeObject is the item (a Node*), value unused.
struct BasicScriptData {
  void* nativeObject;
  void* value;
};

// kTouchEvent.
struct TouchScriptData {
  TouchPhase phase;
  Node* node;
  Touch* touch;
  Event* event;
};

// kTouchesEvent.
struct TouchesScriptData {
  TouchPhase phase;
  Node* node;
  const std::vector<Touch*>* touches;
  Event* event;
};

// kAccelerometerEvent: the layer and one reading.
struct AccelerationScriptData {
  Node* node;
  double x, y, z, timestamp;
};

// The script host's side. `object` arguments are the script language's
// objects (opaque here); method names may be empty (call the object itself).
class ScriptEngineProtocol {
 public:
  virtual ~ScriptEngineProtocol() = default;
  virtual int getScriptType() { return kScriptTypeNone; }
  // Returns the handler's result (touch began: non-zero claims the touch).
  virtual int sendEvent(ScriptEvent& event) = 0;
  virtual int executeTouchEvent(void* object, const char* method, Touch* touch, Event* event,
                                bool wantResult) {
    (void)object;
    (void)method;
    (void)touch;
    (void)event;
    (void)wantResult;
    return 0;
  }
  virtual int executeTouchesEvent(void* object, const char* method,
                                  const std::vector<Touch*>& touches, Event* event) {
    (void)object;
    (void)method;
    (void)touches;
    (void)event;
    return 0;
  }
  virtual int executeCallFunc(void* object, const char* method) {
    (void)object;
    (void)method;
    return 0;
  }
  virtual int executeCallFuncN(void* object, const char* method, const char* text) {
    (void)object;
    (void)method;
    (void)text;
    return 0;
  }
  virtual int executeCallFuncN(void* object, const char* method, const char* a, const char* b) {
    (void)object;
    (void)method;
    (void)a;
    (void)b;
    return 0;
  }
  virtual int executeCallFuncN(void* object, const char* method, int a, int b) {
    (void)object;
    (void)method;
    (void)a;
    (void)b;
    return 0;
  }
  virtual int executeCallFuncN(void* object, const char* method, Node* node) {
    (void)object;
    (void)method;
    (void)node;
    return 0;
  }
};

// Holds the installed engine (non-owning: the installer keeps it alive and
// removes it before destroying it).
class ScriptEngineManager {
 public:
  static void setScriptEngine(ScriptEngineProtocol* engine);
  static ScriptEngineProtocol* getScriptEngine();  // null when none
  static void removeScriptEngine();
  // Sends a node lifecycle event to the installed engine; no engine: nothing.
  static int sendNodeEvent(Node* node, ScriptNodeAction action);
};

}  // namespace engine
