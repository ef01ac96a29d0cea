// CAction, the base of every action class; the hidden CFiniteTimeAction;
// CSpeed and the instant actions (CShow, CHide, CFlipX, CFlipY, CCallFunc).
#include "engine/actions/Action.h"

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/eobject/ScriptCallFunc.h"

using engine::Action;
using engine::ActionInterval;

namespace {

using BAction = catalogue::Bind<ClassId::Action, Action>;
using BSpeed = catalogue::Bind<ClassId::Speed, engine::Speed>;
using BShow = catalogue::Bind<ClassId::Show, engine::Show>;
using BHide = catalogue::Bind<ClassId::Hide, engine::Hide>;
using BFlipX = catalogue::Bind<ClassId::FlipX, engine::FlipX>;
using BFlipY = catalogue::Bind<ClassId::FlipY, engine::FlipY>;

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

// No inner action (None or an empty wrapper): the wrapper stays empty.
engine::Speed* createSpeed(ActionInterval* inner, float speed) {
  return inner ? engine::Speed::create(inner, speed) : nullptr;
}

}  // namespace

RPG_BIND_CLASS(Action, kActionMethods, nullptr);
RPG_BIND_SAME(FiniteTimeAction, nullptr);
RPG_BIND_SAME(Speed, BSpeed::init<createSpeed>);
RPG_BIND_SAME(Show, BShow::init<[] { return engine::Show::create(); }>);
RPG_BIND_SAME(Hide, BHide::init<[] { return engine::Hide::create(); }>);
RPG_BIND_SAME(FlipX, BFlipX::init<[](bool on) { return engine::FlipX::create(on); }>);
RPG_BIND_SAME(FlipY, BFlipY::init<[](bool on) { return engine::FlipY::create(on); }>);
RPG_BIND_SAME(CallFunc, initCallFunc);
