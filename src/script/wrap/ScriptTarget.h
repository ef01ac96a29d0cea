// A stored script callback: a weak reference to an object plus a method name
// (for bound methods; the stored object does not keep the script object
// alive), or a strong reference to a callable with an empty name.
//
// Resolved before every call; a dead weak reference means "do nothing".
// Frame-loop thread, interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace wrap {

class ScriptTarget {
 public:
  // How a callback becomes a target.
  enum class Accept {
    MethodOrCallable,  // bound method -> (object, name); any other callable -> strong
    MethodOrFunction,  // bound method -> (object, name); plain function -> strong; else refused
    MethodBuiltinOrCallable,  // as MethodOrCallable, and a built-in bound method -> (its self,
                              // name)
  };

  ScriptTarget() = default;
  ~ScriptTarget() { clear(); }
  ScriptTarget(const ScriptTarget&) = delete;
  ScriptTarget& operator=(const ScriptTarget&) = delete;

  // Replaces the target. Returns false (and keeps nothing) for a callback the
  // rule refuses; no exception is left set.
  bool set(PyObject* callback, Accept rule);
  // An object whose method `name` is called, held weakly.
  bool setWeakObject(PyObject* object, const std::string& name);
  void clear();
  bool empty() const { return target_ == nullptr; }

  // The object to call (borrowed), or null when none or dead.
  PyObject* resolve() const;
  const std::string& name() const { return name_; }
  bool hasName() const { return !name_.empty(); }
  // True when the stored target is the object held (weakly) for `name`.
  bool sameAs(const ScriptTarget& other) const;

  // Calls the target: with a name, only a bound method (and, when
  // `allowBuiltin`, a built-in method) found under it is called, a missing
  // attribute is silent; without a name the callable itself. Returns the
  // Python::ConvertResult code, or -1 when nothing was called.
  int call(bool allowBuiltin, const char* resultFormat, void* result, const char* argFormat,
           ...) const;
  // The same with a ready argument tuple (borrowed; null means no arguments).
  int callWithTuple(bool allowBuiltin, const char* resultFormat, void* result,
                    PyObject* args) const;
  // The callable that call() would call (new reference) or null: the bound
  // method found under the name, or the callable.
  PyObject* callable(bool allowBuiltin) const;

 private:
  PyObject* target_ = nullptr;  // weak reference (with a name) or strong callable
  std::string name_;
};

// The name a bound method's function carries (its __name__), or "".
std::string functionNameOf(PyObject* boundMethod);

}  // namespace wrap
