// CRef: the root of every bound class. Its three methods make no self check:
// GetID answers 0 for a wrapper without engine object, Entrust and Destroy
// work on any wrapper.
#include "engine/core/Ref.h"
#include "src/script/catalogue/Catalogue.h"

using engine::Ref;

namespace {

using B = catalogue::Bind<ClassId::Ref, Ref>;

PyObject* getID(PyObject* self, PyObject*) {
  Ref* object = reinterpret_cast<PY_RefBase*>(self)->object;
  return PyLong_FromUnsignedLong(object ? object->getID() : 0);
}

const wrap::Method kRefMethods[] = {
    B::raw<"GetID", "->I", getID>(),
    B::raw<"Entrust", "|B", wrap::entrust>(),
    B::raw<"Destroy", "", wrap::destroy>(),
};

// A plain engine object: scripts make them to hold an id.
Ref* createRef() {
  auto* ref = new Ref();
  ref->autorelease();
  return ref;
}

}  // namespace

RPG_BIND_CLASS(Ref, kRefMethods, B::init<createRef>);
