// Script wrappers: the script object standing for one engine object.
//
// Ownership: a linked wrapper owns exactly one reference to its engine object;
// the engine object only points back (Ref::_pyObject, non-owning). When the
// engine object goes first (deferred deletion, a purge, a one-dispatch touch)
// the engine's broken-ref hook clears the wrapper's `object`: the wrapper is
// then dead, its methods warn and return None. At most one wrapper exists per
// engine object; every hand-over (wrapperFor) reuses it, so `is` holds.
//
// Types: one static type per bound class, standing alone under `object` (no
// interpreter-level base), built from the class table (Class.h). Wrappers
// compare equal when they stand for the same engine object, are unhashable,
// weak-referenceable and subclassable by scripts.
//
// Threads: everything here runs on the frame-loop thread with the
// interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "engine/core/Ref.h"

// The wrapper's layout: the interpreter's header, then these fields in order.
struct PY_RefBase {
  PyObject_HEAD PyObject* dict;  // owned; per-wrapper attributes (null until the first one)
  engine::Ref* object;           // owned reference, or null (empty or dead wrapper)
  PyObject* weakList;            // the interpreter's weak-reference list
  uint8_t entrust;    // 1: the engine object stays in the scene graph when the wrapper goes
  uint8_t destroyed;  // 1 once destroy() ran
  void* typedObject;  // `object` as the wrapped class (valid while `object` is set)
};

// Typed view of the same layout.
template <class T>
struct PY_Ref {
  PyObject_HEAD PyObject* dict;
  engine::Ref* object;
  PyObject* weakList;
  uint8_t entrust;
  uint8_t destroyed;
  T* typedObject;
};

namespace wrap {

// Allocates a wrapper of `type` with the given entrust flag, everything else
// clear; its attribute dictionary is made on the first attribute set. New
// reference, or null with an exception set.
PyObject* RefPyObject_New(PyTypeObject* type, uint8_t entrust);

// Shared type slots.
void Dealloc(PyObject* self);
int Clear(PyObject* self);
int Traverse(PyObject* self, visitproc visit, void* arg);
PyObject* Compare(PyObject* self, PyObject* other, int op);

// The teardown (script method Destroy): detaches a node from the scene graph
// without exit callbacks. Runs once per wrapper. Returns a new None.
PyObject* destroy(PyObject* self, PyObject* unused = nullptr);
// Script method Entrust(on=1).
PyObject* entrust(PyObject* self, PyObject* args);

// 1 when `object` is a wrapper or an instance of a script subclass of one.
int IsRefObject(PyObject* object);

// Links an empty wrapper to `object`: retains it once, points both ways.
void link(PyObject* wrapper, engine::Ref* object);

// The object's live wrapper (borrowed), or null: a back-pointer that is unset,
// None, or whose wrapper's count reached 0 does not count.
PyObject* liveWrapper(engine::Ref* object);

// Find or create: None for null; the live wrapper (new reference); otherwise a
// new wrapper of `type` with `entrust`, linked. New reference, or null with
// an exception set.
PyObject* wrapperFor(engine::Ref* object, PyTypeObject* type, uint8_t entrust = 1);

// Installs the engine's broken-ref hook (done by the module init).
void installBrokenRefHook();

// "Warning: %s %s failed( %p is inexistence )" to the engine log.
void warnDead(const char* nativeName, const char* method, PyObject* self);

// The engine object of `self` as T, or null after writing the dead-wrapper
// warning. T must derive from engine::Ref.
template <class T>
inline T* selfAs(PyObject* self, const char* nativeName, const char* method) {
  auto* w = reinterpret_cast<PY_RefBase*>(self);
  if (!w || !w->object) {
    warnDead(nativeName, method, self);
    return nullptr;
  }
  return static_cast<T*>(w->object);
}

// The engine object of an argument, unchecked: null for None, dead wrappers
// and non-wrappers. (Arguments of bound methods go through argAs, Args.h.)
engine::Ref* argRef(PyObject* arg);

// Initialisation slot that reads nothing and creates nothing.
int InitNothing(PyObject* self, PyObject* args, PyObject* kwds);

// Finishes a constructor: links `created` (an autoreleased engine object, or
// null: the wrapper stays empty) to the wrapper. Returns 0.
int initLink(PyObject* self, engine::Ref* created);

// A constructor's argument parse failed: prints the parse error to the
// interpreter's standard error, clears it, and raises Exception(nativeName).
// Returns -1.
int constructorError(const char* nativeName);

}  // namespace wrap
