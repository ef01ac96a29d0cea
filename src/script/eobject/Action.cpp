// CAction, the base of every action class, and CCallFunc.
#include "engine/actions/Action.h"

#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ScriptCallFunc.h"

using engine::Action;

namespace {

using BAction = catalogue::Bind<ClassId::Action, Action>;
using BCallFunc = catalogue::Bind<ClassId::CallFunc, eobject::ScriptCallFunc>;

// Reverse and Clone hand the new action out in a wrapper of the same script
// type as the one called.
PyObject* reverse(wrap::Self<Action> self) {
  return wrap::wrapperFor(self->reverse(), Py_TYPE(self.wrapper));
}
PyObject* clone(wrap::Self<Action> self) {
  return wrap::wrapperFor(self->clone(), Py_TYPE(self.wrapper));
}

const wrap::Method kActionMethods[] = {
    BAction::def<"SetTag", "i", &Action::setTag>(),
    BAction::def<"GetTag", "->i", &Action::getTag>(),
    BAction::def<"Reverse", "->CAction", reverse>(),
    BAction::def<"Clone", "->CAction", clone>(),
};

// The constructor reads (callable, extra arguments...) itself.
int initCallFunc(PyObject* self, PyObject* args, PyObject*) {
  return wrap::initLink(self, eobject::ScriptCallFunc::createFromArgs(args));
}

}  // namespace

RPG_BIND_CLASS(Action, kActionMethods, nullptr);
RPG_BIND_SAME(CallFunc, initCallFunc);
