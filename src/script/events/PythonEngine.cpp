// Engine events to script handlers.
#include "src/script/events/PythonEngine.h"

#include <cstring>

#include "engine/events/Event.h"
#include "engine/events/Touch.h"
#include "engine/scene/Node.h"
#include "src/script/Python.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/wrap/Wrapper.h"

using engine::Event;
using engine::Node;
using engine::Touch;
using engine::TouchPhase;

using wrap::IsRefObject;
using wrap::link;
using wrap::liveWrapper;
using wrap::RefPyObject_New;
using wrap::wrapperFor;

namespace events {
namespace {

// The engine's action number is the index, so the order is fixed: action 2 calls
// OnNodeEnterTransitionDidFinish. sendEvent checks the range 0 to 4 before using it.
const char* const kNodeMethods[] = {"OnNodeEnter", "OnNodeExit", "OnNodeEnterTransitionDidFinish",
                                    "OnNodeExitTransitionDidStart", "OnNodeCleanup"};

// A name changed here must also change in internedName's table, or each such event builds a new
// string again.
const char* touchMethod(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      return "OnTouchBegan";
    case TouchPhase::Moved:
      return "OnTouchMoved";
    case TouchPhase::Ended:
      return "OnTouchEnded";
    case TouchPhase::Cancelled:
      return "OnTouchCancelled";
  }
  return nullptr;
}

const char* touchesMethod(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      return "OnTouchesBegan";
    case TouchPhase::Moved:
      return "OnTouchesMoved";
    case TouchPhase::Ended:
      return "OnTouchesEnded";
    case TouchPhase::Cancelled:
      return "OnTouchesCancelled";
  }
  return nullptr;
}

// A fresh, entrusted CEventTouch wrapper made the event's wrapper.
PyObject* eventWrapper(Event* event) {
  // A null event still gives a wrapper, only an unlinked one, so the handler always receives two
  // arguments.
  PyObject* w = RefPyObject_New(&PY_EventTouchType, 1);
  if (w && event) link(w, event);
  return w;
}

// The event object lives for this dispatch only. A wrapper nobody else holds
// simply goes (its reference goes back with it); one a script kept becomes
// dead, and the event gets its reference back.
void endEventWrapper(PyObject* w, Event* event) {
  auto* rw = reinterpret_cast<PY_RefBase*>(w);
  // The dispatch itself holds one reference, so a count above 1 means a script stored the wrapper.
  // The second test skips a wrapper that is no longer linked to this event.
  if (Py_REFCNT(w) > 1 && event && rw->object == event) {
    // The event's back pointer is cleared only if it still names this wrapper, so another
    // wrapper's link is not cut.
    if (event->getPyObjectRaw() == w) event->setPyObjectRaw(nullptr);
    rw->object = nullptr;
    rw->typedObject = nullptr;
    // With its object pointer cleared, the wrapper can no longer give back the reference it held,
    // so it is given back here.
    event->release();
  }
  Py_DECREF(w);
}

// Calls object.method, or the object itself when the method name is null or empty, and returns its
// byte. A missing method, a raise or an unusable result all give 0.
int callByte(PyObject* object, const char* method, const char* argFormat, ...) {
  unsigned char byte = 0;
  PyObject* fn = nullptr;
  if (method && *method) {
    if (!PyObject_HasAttrString(object, method)) return 0;
    fn = PyObject_GetAttrString(object, method);
    if (!fn) {
      Python::PythonError();
      return 0;
    }
  } else {
    // Takes a reference so that fn is owned in both branches and the single release below fits
    // both.
    Py_INCREF(object);
    fn = object;
  }
  va_list ap;
  va_start(ap, argFormat);
  int rc = Python::VRunCallable(fn, "B", &byte, argFormat, ap);
  va_end(ap);
  Py_DECREF(fn);
  return rc == 0 ? byte : 0;
}

// The handler names touches go to, interned once: a dispatch then builds no
// name string.
PyObject* internedName(const char* method) {
  // Holds exactly the names that touchMethod and touchesMethod return. Its length must agree with
  // the cache array and the loop bound of 8.
  static const char* const kNames[] = {"OnTouchBegan",     "OnTouchMoved",      "OnTouchEnded",
                                       "OnTouchCancelled", "OnTouchesBegan",    "OnTouchesMoved",
                                       "OnTouchesEnded",   "OnTouchesCancelled"};
  static PyObject* interned[8] = {};
  for (int i = 0; i < 8; ++i) {
    if (std::strcmp(kNames[i], method) == 0) {
      // The cache keeps its own reference for the life of the process. If interning fails the slot
      // stays null, the caller gets null, and the next event tries again.
      if (!interned[i]) interned[i] = PyUnicode_InternFromString(kNames[i]);
      // The caller gets a reference of its own, as from the fallback below, so it can release the
      // name without knowing which path was taken.
      Py_XINCREF(interned[i]);
      return interned[i];
    }
  }
  return PyUnicode_FromString(method);
}

// Calls object.<name>(*args) with the rules of the call helpers (a missing
// method is silent, a raise is reported, the result converted by format).
// When the handler is a plain function of the object's class, as script
// handlers are, it is called straight from the class with the object in
// front: no bound method and no argument tuple are built per event.
int callHandler(PyObject* object, const char* method, PyObject* const* args, size_t nargs,
                const char* resultFormat, void* result) {
  PyObject* name = internedName(method);
  if (!name) {
    Python::PythonError();
    return -1;
  }
  PyTypeObject* type = Py_TYPE(object);
  PyObject* fromType = nullptr;  // borrowed
  // A class that defines its own __getattribute__ or __getattr__ has another tp_getattro. Its
  // lookups must go through the general path, or its hook would be bypassed.
  bool plain = type->tp_getattro == PyObject_GenericGetAttr && type->tp_mro;
  if (plain) {
    PyObject* mro = type->tp_mro;
    // Walks the classes in method resolution order and stops at the first hit, so a subclass's
    // handler hides that of its base.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro) && !fromType; ++i) {
      PyObject* dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
      fromType = dict ? PyDict_GetItemWithError(dict, name) : nullptr;
      if (PyErr_Occurred()) {
        plain = false;
        PyErr_Clear();
        break;
      }
    }
  }
  // A handler stored on the wrapper itself hides the class's function, so finding one rules out
  // the direct call.
  PyObject* own = IsRefObject(object) ? reinterpret_cast<PY_RefBase*>(object)->dict : nullptr;
  bool inInstance = own && PyDict_GetItemWithError(own, name);
  PyErr_Clear();
  int rc;
  // Only plain functions take the object as their first argument this way. A staticmethod,
  // classmethod or other descriptor needs normal binding and goes to the last branch.
  if (plain && fromType && PyFunction_Check(fromType) && !inInstance) {
    // Room for the object and seven arguments, so nargs must not exceed 7. A touch passes two: the
    // stack holds object, touch and event, and the call is made with a count of 3.
    PyObject* stack[8];
    stack[0] = object;
    for (size_t i = 0; i < nargs && i < 7; ++i) stack[1 + i] = args[i];
    // The class dictionary only lent the function, and the handler may replace that very attribute
    // while it runs.
    Py_INCREF(fromType);
    PyObject* r = PyObject_Vectorcall(fromType, stack, 1 + nargs, nullptr);
    Py_DECREF(fromType);
    // After a raise r is null; it is passed on as it is, so ConvertResult settles both outcomes.
    rc = Python::ConvertResult(r, resultFormat, result);
  } else if (plain && !fromType && !inInstance) {
    // Nothing in the class or the instance has the name, so the call ends here without creating an
    // AttributeError.
    rc = -1;  // no such handler
  } else if (!PyObject_HasAttr(object, name)) {
    rc = -1;
  } else {
    // The general path binds first, so the object is not put in front of the arguments again.
    PyObject* bound = PyObject_GetAttr(object, name);
    if (!bound) {
      Python::PythonError();
      rc = -1;
    } else {
      PyObject* r = PyObject_Vectorcall(bound, args, nargs, nullptr);
      Py_DECREF(bound);
      rc = Python::ConvertResult(r, resultFormat, result);
    }
  }
  Py_DECREF(name);
  return rc;
}

}  // namespace

PythonEngine* PythonEngine::getInstance() {
  static PythonEngine engine;
  return &engine;
}

void PythonEngine::install() { engine::ScriptEngineManager::setScriptEngine(getInstance()); }

// Each case looks up the node's existing wrapper, holds it while the script runs and releases it
// afterwards, since a handler may drop the last other reference. Nodes without a live wrapper
// answer 0 and no script is called.
int PythonEngine::sendEvent(engine::ScriptEvent& event) {
  switch (event.type) {
    case engine::kNodeEvent: {
      auto* data = static_cast<engine::BasicScriptData*>(event.data);
      PyObject* w = liveWrapper(static_cast<Node*>(data->nativeObject));
      // A missing value becomes -1, which the range check below rejects before the name table is
      // read.
      int action = data->value ? *static_cast<int*>(data->value) : -1;
      if (!w || action < 0 || action > 4) return 0;
      Py_INCREF(w);
      Python::RunMethod(w, kNodeMethods[action], "", nullptr, "()");
      Py_DECREF(w);
      return 0;
    }
    case engine::kMenuClickedEvent: {
      auto* data = static_cast<engine::BasicScriptData*>(event.data);
      auto* item = static_cast<Node*>(data->nativeObject);
      PyObject* w = liveWrapper(item);
      if (!w) return 0;
      // Stays 0 if the handler is missing or fails, so the caller then sees the same answer as for
      // an item without a script.
      int result = 0;
      Py_INCREF(w);
      Python::RunMethod(w, "OnMenuClicked", "i", &result, "(i)", item->getTag());
      Py_DECREF(w);
      return result;
    }
    case engine::kTouchEvent: {
      auto* data = static_cast<engine::TouchScriptData*>(event.data);
      PyObject* w = liveWrapper(data->node);
      if (!w) return 0;
      Py_INCREF(w);
      // Only the Began phase asks for the handler's answer; for the other phases executeTouchEvent
      // returns 1 once the handler has been tried.
      int r = executeTouchEvent(w, touchMethod(data->phase), data->touch, data->event,
                                data->phase == TouchPhase::Began);
      Py_DECREF(w);
      return r;
    }
    case engine::kTouchesEvent: {
      auto* data = static_cast<engine::TouchesScriptData*>(event.data);
      PyObject* w = liveWrapper(data->node);
      // An empty touch list is not worth a call, so the handler can count on at least one touch.
      if (!w || !data->touches || data->touches->empty()) return 0;
      Py_INCREF(w);
      int r = executeTouchesEvent(w, touchesMethod(data->phase), *data->touches, data->event);
      Py_DECREF(w);
      return r;
    }
    case engine::kAccelerometerEvent: {
      auto* data = static_cast<engine::AccelerationScriptData*>(event.data);
      PyObject* w = liveWrapper(data->node);
      if (!w) return 0;
      int result = 0;
      Py_INCREF(w);
      Python::RunMethod(w, "OnAcceleration", "i", &result, "(ffff)", data->x, data->y, data->z,
                        data->timestamp);
      Py_DECREF(w);
      return result;
    }
    default:
      return 0;
  }
}

int PythonEngine::executeTouchEvent(void* object, const char* method, Touch* touch, Event* event,
                                    bool wantResult) {
  auto* target = static_cast<PyObject*>(object);
  // A new reference, released after the call. Unlike the event's wrapper it is not cut off, so a
  // script that keeps it still has a linked touch.
  PyObject* touchW = wrapperFor(touch, &PY_TouchType, 1);
  if (!touchW) {
    Python::PythonError();
    return 0;
  }
  PyObject* eventW = eventWrapper(event);
  if (!eventW) {
    Py_DECREF(touchW);
    Python::PythonError();
    return 0;
  }
  // When an answer is wanted the default is 0, so a missing or raising OnTouchBegan does not claim
  // the touch. Otherwise it is 1, even if the node has no OnTouchMoved.
  unsigned char byte = wantResult ? 0 : 1;
  PyObject* args[2] = {touchW, eventW};
  callHandler(target, method, args, 2, wantResult ? "B" : "", wantResult ? &byte : nullptr);
  endEventWrapper(eventW, event);
  Py_DECREF(touchW);
  return byte;
}

int PythonEngine::executeTouchesEvent(void* object, const char* method,
                                      const std::vector<Touch*>& touches, Event* event) {
  auto* target = static_cast<PyObject*>(object);
  // The touches travel as one tuple, so the handler takes two arguments, touches and event,
  // however many fingers are down.
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(touches.size()));
  if (!tuple) {
    Python::PythonError();
    return 0;
  }
  for (size_t i = 0; i < touches.size(); ++i) {
    PyObject* w = wrapperFor(touches[i], &PY_TouchType, 1);
    if (!w) {
      // Slots not yet filled are null, which the tuple's release accepts; wrappers already placed
      // are released with it.
      Py_DECREF(tuple);
      Python::PythonError();
      return 0;
    }
    // The tuple takes over the reference, so w is not released separately.
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), w);
  }
  PyObject* eventW = eventWrapper(event);
  if (!eventW) {
    Py_DECREF(tuple);
    Python::PythonError();
    return 0;
  }
  PyObject* args[2] = {tuple, eventW};
  callHandler(target, method, args, 2, "", nullptr);
  endEventWrapper(eventW, event);
  Py_DECREF(tuple);
  // Means that the event was delivered, not that a handler exists or succeeded: callHandler's
  // result is not used.
  return 1;
}

int PythonEngine::executeCallFunc(void* object, const char* method) {
  if (!object) return 0;
  return callByte(static_cast<PyObject*>(object), method, "()");
}

int PythonEngine::executeCallFuncN(void* object, const char* method, const char* text) {
  if (!object) return 0;
  // A null text reaches the handler as an empty string; the same holds for both texts of the next
  // overload.
  return callByte(static_cast<PyObject*>(object), method, "(s)", text ? text : "");
}

int PythonEngine::executeCallFuncN(void* object, const char* method, const char* a, const char* b) {
  if (!object) return 0;
  return callByte(static_cast<PyObject*>(object), method, "(ss)", a ? a : "", b ? b : "");
}

int PythonEngine::executeCallFuncN(void* object, const char* method, int a, int b) {
  if (!object) return 0;
  return callByte(static_cast<PyObject*>(object), method, "(ii)", a, b);
}

int PythonEngine::executeCallFuncN(void* object, const char* method, Node* node) {
  PyObject* w = liveWrapper(node);
  // A node without a live wrapper cannot be shown to the script, so the callback is skipped and 0
  // returned.
  if (!object || !w) return 0;
  return callByte(static_cast<PyObject*>(object), method, "(O)", w);
}

}  // namespace events
