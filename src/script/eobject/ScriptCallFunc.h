// The call-function action for scripts (CCallFunc): when it runs it calls a
// script target with the extra arguments given at construction. A bound
// method is held by (object weakly, name), so the action never keeps its
// object alive; when the object has died the action does nothing.
// Frame-loop thread, interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "engine/actions/ActionInstant.h"
#include "src/script/wrap/ScriptTarget.h"

namespace eobject {

class ScriptCallFunc : public engine::CallFunc {
 public:
  // The most extra arguments kept; later ones are dropped.
  static constexpr Py_ssize_t kMaxExtraArgs = 10;

  // From a constructor's argument tuple: (callable, extra...). Null when the
  // first argument is missing or not callable. Autoreleased.
  static ScriptCallFunc* createFromArgs(PyObject* args);
  ~ScriptCallFunc() override;

  void execute() override;
  // Calls with (leading, extra...) or just (leading); used by screen capture.
  void executeWithLeadingArg(PyObject* leading);

 private:
  ScriptCallFunc() = default;
  void callWith(PyObject* tuple);

  wrap::ScriptTarget _target;
  PyObject* _extra = nullptr;  // tuple or null
};

}  // namespace eobject
