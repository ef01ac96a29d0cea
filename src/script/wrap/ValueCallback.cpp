// Script callbacks taking one integer.
#include "src/script/wrap/ValueCallback.h"

#include <memory>

#include "src/script/wrap/ScriptTarget.h"

namespace wrap {

// Checks the callback's type, stores it in a ScriptTarget and returns a function that passes it
// one integer.
std::function<void(int)> valueCallback(PyObject* callback) {
  if (!callback || (!PyMethod_Check(callback) && !PyFunction_Check(callback))) return {};
  auto target = std::make_shared<ScriptTarget>();
  if (!target->set(callback, ScriptTarget::Accept::MethodOrFunction)) return {};
  // ScriptTarget cannot be copied but std::function must be, so copies share one target.
  return [target](int value) { target->call(false, "", nullptr, "(i)", value); };
}

}  // namespace wrap
