// Bound classes: the binding registry, type building and module creation.
#include "src/script/wrap/Class.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace wrap {
namespace {

// Turns the rows of a class table, plus the bindings registered for them, into filled type objects
// and puts those on modules. Bindings collect in one map, and they must all be there before the
// first build. createModule triggers that build, which flattens every built row's method list,
// then fills the types and indexes them by address. rowOf and flattenedRows afterwards only read
// the resulting registry.
struct Built {
  const ClassRow* row = nullptr;
  std::vector<const Method*> methods;  // flattened, without the terminator
  PyMethodDef* table = nullptr;        // flattened, with the terminator; lives for the process
};

// A function-local static exists from its first use, so static initialisers in other files can
// register in whatever order they run.
std::unordered_map<int, ClassBinding>& bindings() {
  static std::unordered_map<int, ClassBinding> all;
  return all;
}

struct Registry {
  std::vector<Built> rows;
  std::unordered_map<const PyTypeObject*, const ClassRow*> byType;
  bool built = false;
};

Registry& registry() {
  static Registry r;
  return r;
}

[[noreturn]] void buildMistake(const char* what, const char* name) {
  std::fprintf(stderr, "rpgcore: class table: %s: %s\n", name, what);
  std::abort();
}

// tp_new has a fixed signature with no room for the entrust flag, so each flag value gets its own
// instantiation.
template <uint8_t Entrust>
PyObject* newSlot(PyTypeObject* type, PyObject*, PyObject*) {
  return RefPyObject_New(type, Entrust);
}

// Flattens row `i` (its base first), once.
void flatten(const ClassRow* rows, int i, std::vector<int>& state) {
  Registry& reg = registry();
  // States are 0 untouched, 1 in progress, 2 done. Meeting a 1 means the chain of bases has led
  // back to a row still being flattened.
  if (state[i] == 2) return;
  if (state[i] == 1) buildMistake("its method lists form a cycle", rows[i].typeName);
  state[i] = 1;
  Built& b = reg.rows[i];
  const ClassRow& row = rows[i];
  const ClassBinding* binding = bindingOf(i);
  if (!binding) buildMistake("marked built, but no file binds it", row.typeName);
  if (binding->ownCount != static_cast<size_t>(row.ownMethods))
    buildMistake("its own method rows differ from the table's count", row.typeName);
  const Built* base = nullptr;
  if (row.base >= 0) {
    if (!rows[row.base].built) buildMistake("its method list's class is not built", row.typeName);
    flatten(rows, row.base, state);
    base = &reg.rows[row.base];
  }
  // Own rows go first because PyType_Ready keeps the first of two entries with the same name, so a
  // class overrides its base.
  for (size_t k = 0; k < binding->ownCount; ++k) b.methods.push_back(&binding->own[k]);
  if (base) b.methods.insert(b.methods.end(), base->methods.begin(), base->methods.end());
  if (binding->ownCount == 0 && base) {
    b.table = base->table;  // the same list: share the base's table
  } else {
    // The trailing () zeroes the array, and the extra element stays zero as the terminator: 2 own
    // rows and 3 from the base make 6 entries.
    b.table = new PyMethodDef[b.methods.size() + 1]();
    for (size_t k = 0; k < b.methods.size(); ++k) b.table[k] = b.methods[k]->def;
  }
  state[i] = 2;
}

void fillType(const ClassRow& row, const ClassBinding& binding, PyMethodDef* table) {
  PyTypeObject* t = binding.type;
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(t), 1);
  t->tp_name = row.typeName;
  t->tp_basicsize = sizeof(PY_RefBase);
  t->tp_itemsize = 0;
  t->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  t->tp_doc = "";
  t->tp_dealloc = Dealloc;
  t->tp_richcompare = Compare;
  t->tp_traverse = Traverse;
  t->tp_clear = Clear;
  t->tp_dictoffset = offsetof(PY_RefBase, dict);
  t->tp_weaklistoffset = offsetof(PY_RefBase, weakList);
  t->tp_methods = table;
  t->tp_new = row.entrust ? newSlot<1> : newSlot<0>;
  t->tp_init = binding.init ? binding.init : InitNothing;
}

}  // namespace

bool registerBinding(const ClassBinding& binding) {
  bindings()[binding.row] = binding;
  return true;
}

const ClassBinding* bindingOf(int row) {
  auto it = bindings().find(row);
  return it == bindings().end() ? nullptr : &it->second;
}

void buildTypes(const ClassRow* rows, size_t count) {
  Registry& reg = registry();
  if (reg.built) return;
  // Sized once up front, since flatten holds references into this vector while it recurses.
  reg.rows.assign(count, Built{});
  std::vector<int> state(count, 0);
  for (size_t i = 0; i < count; ++i) {
    reg.rows[i].row = &rows[i];
    if (!rows[i].built) continue;
    flatten(rows, static_cast<int>(i), state);
  }
  for (size_t i = 0; i < count; ++i) {
    if (!rows[i].built) continue;
    // Cannot be null here: flatten has already aborted for a built row without a binding.
    const ClassBinding& binding = *bindingOf(static_cast<int>(i));
    fillType(rows[i], binding, reg.rows[i].table);
    reg.byType[binding.type] = &rows[i];
  }
  reg.built = true;
}

const ClassRow* rowOf(PyTypeObject* type) {
  const auto& byType = registry().byType;
  // A script subclass is not in the map, so the walk climbs to its nearest bound ancestor.
  for (PyTypeObject* t = type; t; t = t->tp_base) {
    auto it = byType.find(t);
    if (it != byType.end()) return it->second;
  }
  return nullptr;
}

MethodList flattenedRows(int row) {
  const Registry& reg = registry();
  // Before buildTypes has run there are no rows, so any index gives the empty list.
  if (row < 0 || static_cast<size_t>(row) >= reg.rows.size()) return {nullptr, 0};
  const Built& b = reg.rows[static_cast<size_t>(row)];
  return {b.methods.data(), b.methods.size()};
}

PyObject* createModule(PyModuleDef* def, const ClassRow* rows, size_t count, int module) {
  buildTypes(rows, count);
  PyObject* m = PyModule_Create(def);
  if (!m) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    const ClassRow& row = rows[i];
    if (row.module != module || !row.built) continue;
    PyTypeObject* type = bindingOf(static_cast<int>(i))->type;
    if (PyType_Ready(type) < 0) {
      Py_DECREF(m);
      return nullptr;
    }
    // Such a type is readied but gets no module attribute.
    if (!row.attr) continue;
    // PyModule_AddObject takes over this reference only on success, so the failure path has to
    // drop it.
    Py_INCREF(type);
    if (PyModule_AddObject(m, row.attr, reinterpret_cast<PyObject*>(type)) < 0) {
      Py_DECREF(type);
      Py_DECREF(m);
      return nullptr;
    }
  }
  return m;
}

}  // namespace wrap
