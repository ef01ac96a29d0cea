// The shape check of unmarshalled code: what the interpreter's evaluation
// loop takes for granted and does not check itself (operand indices, jump
// targets, stack depth, the instruction pairs it relies on), checked before
// a module from the script pack runs. What stays trusted is written down in
// DESIGN.md ("The script pack's code").
//
// Written for the bytecode of CPython 3.11, the interpreter rpgcore embeds.
// Threads: the interpreter's thread, with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace Python {

// Checks `code` (a code object run as a module's body) and every code object
// among its constants, nested ones included.
// NOTE: for code that has not run yet (fresh from marshal or the compiler):
// running code rewrites its own instructions into specialised ones. True when every check passes;
// false with `why` saying what failed and where (code name and byte offset).
// Never raises: a failing attribute lookup counts as a failed check.
bool CheckModuleCode(PyObject* code, std::string* why);

}  // namespace Python
