// The wrapper framework: allocation, linking, find-or-create, teardown,
// comparison, and the assembly of flattened method tables.
#include "src/script/wrap/Wrapper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/scene/Node.h"
#include "src/script/Log.h"
#include "src/script/wrap/Class.h"

using engine::Node;
using engine::Ref;

namespace wrap {
namespace {

PY_RefBase* asWrapper(PyObject* o) { return reinterpret_cast<PY_RefBase*>(o); }

// The engine object is going: the wrapper loses it at once.
bool onBrokenRef(Ref* object, void* pyObject) {
  auto* w = static_cast<PY_RefBase*>(pyObject);
  if (reinterpret_cast<PyObject*>(w) == Py_None) return false;
  if (w->object != object) return false;
  w->object = nullptr;
  w->typedObject = nullptr;
  return true;
}

// Wrappers of script timers are often created empty: their death is quiet.
bool quietWhenEmpty(PyTypeObject* type) {
  const ClassRow* row = rowOf(type);
  return row && std::strcmp(row->typeName, "CTimerScriptHandler") == 0;
}

void unlinkFrom(PyObject* self, Ref* object) {
  if (object->getPyObjectRaw() == self) object->setPyObjectRaw(nullptr);
}

}  // namespace

PyObject* RefPyObject_New(PyTypeObject* type, uint8_t entrustFlag) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  PY_RefBase* w = asWrapper(self);
  // The attribute dictionary is made by the interpreter when a script first
  // sets an attribute: most wrappers never get one.
  w->dict = nullptr;
  w->object = nullptr;
  w->weakList = nullptr;
  w->entrust = entrustFlag;
  w->destroyed = 0;
  w->typedObject = nullptr;
  return self;
}

void link(PyObject* wrapper, Ref* object) {
  PY_RefBase* w = asWrapper(wrapper);
  object->retain();
  object->setPyObjectRaw(wrapper);
  w->typedObject = object;
  w->object = object;
}

PyObject* liveWrapper(Ref* object) {
  if (!object) return nullptr;
  auto* o = static_cast<PyObject*>(object->getPyObjectRaw());
  if (!o || o == Py_None || Py_REFCNT(o) <= 0) return nullptr;
  return o;
}

PyObject* wrapperFor(Ref* object, PyTypeObject* type, uint8_t entrustFlag) {
  if (!object) Py_RETURN_NONE;
  if (PyObject* existing = liveWrapper(object)) {
    Py_INCREF(existing);
    return existing;
  }
  PyObject* w = RefPyObject_New(type, entrustFlag);
  if (!w) return nullptr;
  link(w, object);
  return w;
}

PyObject* destroy(PyObject* self, PyObject*) {
  PY_RefBase* w = asWrapper(self);
  if (w->destroyed) Py_RETURN_NONE;
  w->destroyed = 1;
  if (Node* node =
          w->object && w->object->isSceneNode() ? static_cast<Node*>(w->object) : nullptr) {
    if (!node->isDetached()) {
      Node* parent = node->getParent();
      if (parent) {
        // A dying parent releases the child itself when it goes.
        if (!parent->pendingDelete) parent->detachChildWithCleanup(node);
      } else {
        node->onDetachCleanup();
      }
    }
  }
  Py_RETURN_NONE;
}

PyObject* entrust(PyObject* self, PyObject* args) {
  unsigned char on = 1;
  if (!PyArg_ParseTuple(args, "|B", &on)) return nullptr;
  asWrapper(self)->entrust = on;
  Py_RETURN_NONE;
}

void Dealloc(PyObject* self) {
  PY_RefBase* w = asWrapper(self);
  if (w->object) {
    if (!w->entrust) Py_XDECREF(destroy(self));
    if (Ref* object = w->object) {
      // The release may delete the object now or defer it; either way its
      // broken-ref hook clears `object`. If it is still set, the engine
      // object lives on without a wrapper.
      object->release();
      if (w->object) {
        unlinkFrom(self, w->object);
        w->object = nullptr;
        w->typedObject = nullptr;
      }
    }
  } else if (!quietWhenEmpty(Py_TYPE(self))) {
    Common::Detail::CLog::Instance().Printf("Error: tp_dealloc() c++ instance is null <%s>",
                                            Py_TYPE(self)->tp_name);
  }
  if (w->weakList) PyObject_ClearWeakRefs(self);
  Clear(self);
  Py_TYPE(self)->tp_free(self);
}

int Clear(PyObject* self) {
  Py_CLEAR(asWrapper(self)->dict);
  return 0;
}

int Traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(asWrapper(self)->dict);
  return 0;
}

PyObject* Compare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  bool equal = self == other;
  if (!equal && IsRefObject(other)) {
    Ref* a = asWrapper(self)->object;
    equal = a && a == asWrapper(other)->object;
  }
  return PyBool_FromLong((op == Py_EQ) == equal);
}

int IsRefObject(PyObject* object) {
  if (!object) return 0;
  for (PyTypeObject* t = Py_TYPE(object); t; t = t->tp_base) {
    if (t->tp_dealloc == Dealloc) return 1;
  }
  return 0;
}

Ref* argRef(PyObject* arg) {
  if (!arg || arg == Py_None || !IsRefObject(arg)) return nullptr;
  return asWrapper(arg)->object;
}

void installBrokenRefHook() { Ref::setBrokenRefHook(onBrokenRef); }

void warnDead(const char* nativeName, const char* method, PyObject* self) {
  Common::Detail::CLog::Instance().Printf("Warning: %s %s failed( %p is inexistence )", nativeName,
                                          method, static_cast<void*>(self));
}

int InitNothing(PyObject*, PyObject*, PyObject*) { return 0; }

int initLink(PyObject* self, Ref* created) {
  PY_RefBase* w = asWrapper(self);
  if (w->object) {
    // Initialised twice: the first engine object goes back to the engine.
    Ref* old = w->object;
    unlinkFrom(self, old);
    w->object = nullptr;
    w->typedObject = nullptr;
    old->release();
  }
  if (created) link(self, created);
  return 0;
}

int constructorError(const char* nativeName) {
  PyErr_Print();
  PyErr_SetString(PyExc_Exception, nativeName);
  return -1;
}

}  // namespace wrap
