// The catalogue of bound classes, generated from the class table
// (Classes.def): the class identifiers, the rows, the type objects of the
// built classes (PY_<Id>Type), and what a class's file needs to bind itself.
//
// Adding a class: flip its row to Built (or add the row), then in its file
//
//   using B = catalogue::Bind<ClassId::Layer, engine::Layer>;
//   const wrap::Method kLayerMethods[] = {
//       B::def<"SetAttachNode1", "O|ff", attachFollower, 0, 0>(),
//   };
//   RPG_BIND_CLASS(Layer, kLayerMethods, B::init<[] { return engine::Layer::create(); }>);
//
// The build checks the rest: the row's own-method count against the rows,
// that a Built row is bound by exactly one file, each method's argument
// format against its callee, and each class result against the table.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "src/script/wrap/Class.h"
#include "src/script/wrap/Method.h"

namespace catalogue {

// The modules that hold bound classes, in registration order.
enum class Module { EObject, EAudio, ESpeech, EMap, kCount };
inline constexpr const char* kModuleNames[] = {"EObject", "EAudio", "ESpeech", "EMap"};
static_assert(std::size(kModuleNames) == static_cast<size_t>(Module::kCount));

enum class ClassId : int {
  None = -1,
#define RPG_CLASS(Id, ...) Id,
#define RPG_HIDDEN(Id, ...) Id,
#define RPG_NAMED(Id, ...) Id,
#include "src/script/catalogue/Classes.def"
#undef RPG_CLASS
#undef RPG_HIDDEN
#undef RPG_NAMED
  kCount
};

inline constexpr wrap::ClassRow kClassRows[] = {
#define RPG_ROW(Id, attr, type, native, Base, own, ctor, entrust, Mod, State) \
  {attr,          type, native,  static_cast<int>(ClassId::Base),             \
   own,           ctor, entrust, static_cast<int>(Module::Mod),               \
   RPG_IS_##State},
#define RPG_IS_Built true
#define RPG_IS_Planned false
#define RPG_CLASS(Id, ...) RPG_ROW(Id, "C" #Id, "C" #Id, #Id, __VA_ARGS__)
#define RPG_HIDDEN(Id, ...) RPG_ROW(Id, nullptr, "C" #Id, #Id, __VA_ARGS__)
#define RPG_NAMED(Id, attr, type, native, ...) RPG_ROW(Id, attr, type, native, __VA_ARGS__)
#include "src/script/catalogue/Classes.def"
#undef RPG_CLASS
#undef RPG_HIDDEN
#undef RPG_NAMED
#undef RPG_ROW
};
inline constexpr size_t kClassCount = std::size(kClassRows);
static_assert(kClassCount == static_cast<size_t>(ClassId::kCount));

constexpr const wrap::ClassRow& rowOf(ClassId id) { return kClassRows[static_cast<int>(id)]; }

}  // namespace catalogue

// The type objects of the built classes.
#define RPG_DECLARE_Built(Id) extern PyTypeObject PY_##Id##Type;
#define RPG_DECLARE_Planned(Id)
#define RPG_CLASS(Id, Base, own, ctor, entrust, Mod, State) RPG_DECLARE_##State(Id)
#define RPG_HIDDEN(Id, Base, own, ctor, entrust, Mod, State) RPG_DECLARE_##State(Id)
#define RPG_NAMED(Id, attr, type, native, Base, own, ctor, entrust, Mod, State) \
  RPG_DECLARE_##State(Id)
#include "src/script/catalogue/Classes.def"
#undef RPG_CLASS
#undef RPG_HIDDEN
#undef RPG_NAMED

namespace catalogue {

// Each row's type object, null for planned classes.
inline constexpr PyTypeObject* kTypes[] = {
#define RPG_TYPE_Built(Id) &PY_##Id##Type,
#define RPG_TYPE_Planned(Id) nullptr,
#define RPG_CLASS(Id, Base, own, ctor, entrust, Mod, State) RPG_TYPE_##State(Id)
#define RPG_HIDDEN(Id, Base, own, ctor, entrust, Mod, State) RPG_TYPE_##State(Id)
#define RPG_NAMED(Id, attr, type, native, Base, own, ctor, entrust, Mod, State) RPG_TYPE_##State(Id)
#include "src/script/catalogue/Classes.def"
#undef RPG_CLASS
#undef RPG_HIDDEN
#undef RPG_NAMED
};
static_assert(std::size(kTypes) == kClassCount);

// The row a script class name stands for ("CNode", or a type name such as
// "CSimpleAudioEngine"); -1 when none.
constexpr int findClass(std::string_view name) {
  for (size_t i = 0; i < kClassCount; ++i) {
    const wrap::ClassRow& r = kClassRows[i];
    if ((r.attr && wrap::detail::same(name, r.attr)) || wrap::detail::same(name, r.typeName))
      return static_cast<int>(i);
  }
  return -1;
}

// A row result naming a class: "CNode" (entrusted) or "new CSprite" (owned by
// the script, entrust 0).
constexpr std::string_view classNameIn(std::string_view result) {
  return wrap::detail::startsWith(result, "new ") ? result.substr(4) : result;
}

// What wrap::Rows needs to know of a class.
template <ClassId Id, class NativeT>
struct Class {
  using Native = NativeT;
  static constexpr const wrap::ClassRow& row = kClassRows[static_cast<int>(Id)];
  static constexpr const char* nativeName = row.nativeName;
  static constexpr bool ctorNone = row.ctor == nullptr;
  static constexpr std::string_view ctor =
      ctorNone ? std::string_view{} : std::string_view{row.ctor};

  static constexpr bool isClassName(std::string_view result) {
    return findClass(classNameIn(result)) >= 0;
  }
  template <auto Sig>
  static PyTypeObject* scriptType() {
    constexpr int id = findClass(classNameIn(wrap::detail::resultOf(Sig.view())));
    static_assert(id >= 0, "a row names a result class the table does not have");
    static_assert(kClassRows[id].built, "a row's result class is not built yet");
    return kTypes[id];
  }
  template <auto Sig>
  static constexpr uint8_t entrustOf() {
    return wrap::detail::startsWith(wrap::detail::resultOf(Sig.view()), "new ") ? 0 : 1;
  }
};

// The rows of a class: B::def<...>(), B::staticDef<...>(), B::init<...>.
template <ClassId Id, class NativeT>
using Bind = wrap::Rows<Class<Id, NativeT>>;

// Fills every built type from the table, once (no interpreter needed).
// Returns null, or the type name of a row bound to another type object.
const char* buildTypes();

// Creates a module's object with its built classes as attributes, in table
// order (after readying every type of the table once). New reference, or
// null with an exception set.
PyObject* createModule(Module module);

}  // namespace catalogue

using catalogue::ClassId;

// Binds the class's own method rows and its initialisation slot (null: one
// that reads nothing and creates nothing) to its row, defining PY_<Id>Type.
#define RPG_BIND_CLASS(Id, own, ...)                                                               \
  PyTypeObject PY_##Id##Type;                                                                      \
  static_assert(::catalogue::rowOf(ClassId::Id).built, #Id " is not marked Built");                \
  static_assert(std::size(own) == static_cast<size_t>(::catalogue::rowOf(ClassId::Id).ownMethods), \
                #Id ": the number of own method rows differs from the class table");               \
  [[maybe_unused]] static const bool s_##Id##Bound = ::wrap::registerBinding(                      \
      {static_cast<int>(ClassId::Id), &PY_##Id##Type, own, std::size(own), __VA_ARGS__})

// The same for a class whose methods are exactly its base's.
#define RPG_BIND_SAME(Id, ...)                                                      \
  PyTypeObject PY_##Id##Type;                                                       \
  static_assert(::catalogue::rowOf(ClassId::Id).built, #Id " is not marked Built"); \
  static_assert(::catalogue::rowOf(ClassId::Id).ownMethods == 0,                    \
                #Id ": the class table gives it own methods");                      \
  [[maybe_unused]] static const bool s_##Id##Bound = ::wrap::registerBinding(       \
      {static_cast<int>(ClassId::Id), &PY_##Id##Type, nullptr, 0, __VA_ARGS__})
