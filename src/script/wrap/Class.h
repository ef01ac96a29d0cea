// Bound classes: the rows of a class table and the type objects built from
// them.
//
// A class table (the catalogue, src/script/catalogue/Classes.def) lists one
// row per class: script and native names, the class whose methods follow its
// own, its own-method count, constructor format, entrust default, module, and
// whether it is built. A built class's file registers its own method rows and
// its initialisation slot (RPG_BIND_CLASS in the catalogue); buildTypes then
// fills every built type once, before the interpreter first meets it: the
// shared slots, the creation slot for the entrust default, the
// initialisation slot, and the flattened method table (own rows, then the
// base's flattened table, down to the root), installed without any
// interpreter-level base type.
//
// Threads: building and registration happen before the interpreter runs
// scripts (static initialisation and module creation); nothing changes after.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "src/script/wrap/Method.h"
#include "src/script/wrap/Wrapper.h"

namespace wrap {

// One row of a class table.
struct ClassRow {
  const char* attr;        // module attribute ("CNode"); null: a type scripts only meet
  const char* typeName;    // the type's name in messages ("CNode", "CSimpleAudioEngine")
  const char* nativeName;  // class name in warnings and constructor errors ("Node")
  int base;                // row whose methods follow this class's own; -1: none
  int ownMethods;          // number of own method rows
  const char* ctor;        // constructor format; null: no arguments are read
  uint8_t entrust;         // entrust flag of script-constructed wrappers
  int module;              // index into the table's module list
  bool built;              // false: planned, no type yet
};

// What a built class's file hands the table: its type object, its own rows
// and its initialisation slot (null: one that reads nothing and creates
// nothing, for singletons and abstract bases).
struct ClassBinding {
  int row;
  PyTypeObject* type;
  const Method* own;
  size_t ownCount;
  initproc init;
};

// Records a class's binding (static initialisation). Returns true.
bool registerBinding(const ClassBinding& binding);
// The binding of a row, or null when none was registered.
const ClassBinding* bindingOf(int row);

// Fills every built type of the table, once. A built row whose file did not
// register itself, or a flattened table that cannot be made, is a build
// mistake: it is reported on stderr and the process aborts.
void buildTypes(const ClassRow* rows, size_t count);

// The row a wrapper type (or a script subclass of one) was built from; null
// when it is not a bound type.
const ClassRow* rowOf(PyTypeObject* type);

// The flattened method rows of a built class (its own, then its base's...),
// for listings; the count excludes the terminator.
struct MethodList {
  const Method* const* rows;
  size_t count;
};
MethodList flattenedRows(int row);

// Readies the built types of `module` and creates the module under `name`
// with their attributes, in table order. New reference, or null with an
// exception set.
PyObject* createModule(PyModuleDef* def, const ClassRow* rows, size_t count, int module);

}  // namespace wrap
