// Declaring a bound class: its type object, its method list and its slots.
//
// A class's .cpp holds its small parse-and-call functions, one static method
// table in the documented order, and two macros:
//
//   static PyMethodDef s_NodeOwn[] = { RPG_METHOD("SetParent", Node_SetParent, METH_VARARGS), ...
//   }; RPG_METHOD_LIST(Node, Ref, s_NodeOwn)      // defines Node_GetMethods RPG_CLASS(Node,
//   "CNode", "Node", 0, Node_Init)   // defines PY_NodeType
//
// Node_GetMethods copies the own records, then calls the base's method-list
// function right after them (the root, Ref_GetMethods, writes GetID, Entrust,
// Destroy and the terminator). RPG_CLASS fills the type at static
// initialisation, before the interpreter starts, with the flattened table.
// PyType_Ready runs when the module is created.
#pragma once

#include "src/script/wrap/Wrapper.h"

namespace wrap {

// Room for the longest flattened list plus the terminator.
constexpr size_t kMethodTableSize = 192;

using GetMethodsFn = int (*)(PyMethodDef* dst);

// Fills `def.type` and its flattened method table; registers the class.
// `init` is the initialisation slot (null: a slot that reads nothing and
// leaves the wrapper empty, for singletons and abstract bases).
struct TypeRegistration {
  TypeRegistration(const ClassDef& def, GetMethodsFn getMethods, PyMethodDef* storage,
                   size_t capacity, initproc init);
};

// Initialisation slot that reads nothing and creates nothing.
int InitNothing(PyObject* self, PyObject* args, PyObject* kwds);

// Finishes a constructor: links `created` (an autoreleased engine object, or
// null: the wrapper stays empty) to the wrapper. Returns 0.
int initLink(PyObject* self, engine::Ref* created);

// A constructor's argument parse failed: prints the parse error to the
// interpreter's standard error, clears it, and raises Exception(nativeName).
// Returns -1.
int constructorError(const char* nativeName);

// Copies `count` records to dst; returns count.
int copyMethods(PyMethodDef* dst, const PyMethodDef* own, size_t count);

}  // namespace wrap

// The root method list: GetID, Entrust, Destroy, terminator (returns 4).
int Ref_GetMethods(PyMethodDef* dst);

#define RPG_METHOD(name, fn, flags) \
  { name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)), flags, "" }

#define RPG_METHOD_LIST(Name, Base, own)                                 \
  int Name##_GetMethods(PyMethodDef* dst) {                              \
    int n = ::wrap::copyMethods(dst, own, sizeof(own) / sizeof(own[0])); \
    return n + Base##_GetMethods(dst + n);                               \
  }

// A class whose methods are exactly its base's.
#define RPG_METHOD_LIST_SAME(Name, Base) \
  int Name##_GetMethods(PyMethodDef* dst) { return Base##_GetMethods(dst); }

#define RPG_DECLARE_CLASS(Name)        \
  extern PyTypeObject PY_##Name##Type; \
  int Name##_GetMethods(PyMethodDef* dst)

#define RPG_CLASS(Name, scriptName, nativeName, entrustDefault, initFn)                 \
  PyTypeObject PY_##Name##Type;                                                         \
  static const ::wrap::ClassDef s_##Name##Def{scriptName, nativeName, &PY_##Name##Type, \
                                              entrustDefault};                          \
  static PyMethodDef s_##Name##Table[::wrap::kMethodTableSize];                         \
  static ::wrap::TypeRegistration s_##Name##Registration(                               \
      s_##Name##Def, Name##_GetMethods, s_##Name##Table, ::wrap::kMethodTableSize, initFn)
