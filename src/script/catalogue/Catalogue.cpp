// The catalogue: module creation from the class table.
#include "src/script/catalogue/Catalogue.h"

namespace catalogue {
namespace {

// Modules of classes: no functions, no documentation.
PyModuleDef s_defs[] = {
    {PyModuleDef_HEAD_INIT, "EObject", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {PyModuleDef_HEAD_INIT, "EAudio", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {PyModuleDef_HEAD_INIT, "ESpeech", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr},
    {PyModuleDef_HEAD_INIT, "EMap", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr},
};
static_assert(std::size(s_defs) == static_cast<size_t>(Module::kCount));

}  // namespace

const char* buildTypes() {
  // Reading the table of types at run time makes every built class's file
  // part of a program that uses the catalogue (static libraries keep only
  // the files a program refers to), and checks each binding's type.
  for (size_t i = 0; i < kClassCount; ++i) {
    const wrap::ClassBinding* binding = wrap::bindingOf(static_cast<int>(i));
    if (kTypes[i] && binding && binding->type != kTypes[i]) return kClassRows[i].typeName;
  }
  wrap::buildTypes(kClassRows, kClassCount);
  return nullptr;
}

PyObject* createModule(Module module) {
  if (const char* wrong = buildTypes()) {
    PyErr_Format(PyExc_SystemError, "class table: %s is bound to another type", wrong);
    return nullptr;
  }
  wrap::installBrokenRefHook();
  return wrap::createModule(&s_defs[static_cast<int>(module)], kClassRows, kClassCount,
                            static_cast<int>(module));
}

}  // namespace catalogue
