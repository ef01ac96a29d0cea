// The interval actions and their combinators: CSequence, CRepeat,
// CRepeatForever, CMoveTo, CMoveBy, CFadeTo, CFadeIn, CFadeOut, CScaleTo,
// CScaleBy, CRotateTo, CRotateBy, CSpawn, CDelayTime, CBezierBy, CBezierTo,
// CJumpBy, CTintTo.
#include "engine/actions/ActionInterval.h"

#include <vector>

#include "engine/core/Log.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ActionArgs.h"
#include "src/script/eobject/ArgKinds.h"

using engine::ActionInterval;
using engine::FiniteTimeAction;
using engine::Vec2;
using engine::Vec3;
using wrap::Required;

namespace {

using BSequence = catalogue::Bind<ClassId::Sequence, engine::Sequence>;
using BRepeat = catalogue::Bind<ClassId::Repeat, engine::Repeat>;
using BRepeatForever = catalogue::Bind<ClassId::RepeatForever, engine::RepeatForever>;
using BMoveTo = catalogue::Bind<ClassId::MoveTo, engine::MoveTo>;
using BMoveBy = catalogue::Bind<ClassId::MoveBy, engine::MoveBy>;
using BFadeTo = catalogue::Bind<ClassId::FadeTo, engine::FadeTo>;
using BFadeIn = catalogue::Bind<ClassId::FadeIn, engine::FadeTo>;
using BFadeOut = catalogue::Bind<ClassId::FadeOut, engine::FadeTo>;
using BScaleTo = catalogue::Bind<ClassId::ScaleTo, engine::ScaleTo>;
using BScaleBy = catalogue::Bind<ClassId::ScaleBy, engine::ScaleBy>;
using BRotateTo = catalogue::Bind<ClassId::RotateTo, engine::RotateTo>;
using BRotateBy = catalogue::Bind<ClassId::RotateBy, engine::RotateBy>;
using BSpawn = catalogue::Bind<ClassId::Spawn, engine::Spawn>;
using BDelayTime = catalogue::Bind<ClassId::DelayTime, engine::DelayTime>;
using BBezierBy = catalogue::Bind<ClassId::BezierBy, engine::BezierBy>;
using BBezierTo = catalogue::Bind<ClassId::BezierTo, engine::BezierTo>;
using BJumpBy = catalogue::Bind<ClassId::JumpBy, engine::JumpBy>;
using BTintTo = catalogue::Bind<ClassId::TintTo, engine::TintTo>;

// ---- sequences and spawns ---------------------------------------------------

// The constructor of a sequence or spawn: one list of actions, in order. A
// non-list (a tuple too), an empty list, or an element that is None or an
// empty wrapper leaves the wrapper empty; an element that is not an action
// wrapper at all is a constructor error.
template <class T>
int initFromList(PyObject* self, PyObject* args, const char* native) {
  PyObject* list;
  // Exactly one argument is taken, so actions passed one after another without a list fail here,
  // before the list check. The reference is borrowed from args and needs no release.
  if (!PyArg_ParseTuple(args, "O", &list)) return wrap::constructorError(native);
  // Only the type is tested here. A tuple, for instance, logs "ERROR: Sequence needs a list of
  // actions, not tuple", and the call then ends through initLink with null instead of through
  // constructorError.
  if (!PyList_Check(list)) {
    engine::logError("ERROR: %s needs a list of actions, not %s", native, Py_TYPE(list)->tp_name);
    return wrap::initLink(self, nullptr);
  }
  std::vector<FiniteTimeAction*> actions;
  // An empty list reserves nothing, skips the loop and reaches T::create as an empty vector.
  actions.reserve(static_cast<size_t>(PyList_GET_SIZE(list)));
  // PyList_GET_ITEM does no bounds check, so the index is compared with the current size on each
  // pass.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    FiniteTimeAction* a;
    // The item and the action pointer are both borrowed. Leaving early therefore has nothing to
    // release: the vector holds plain pointers and no references are taken in this loop.
    if (!wrap::argAs<FiniteTimeAction>(PyList_GET_ITEM(list, i), &a,
                                       wrap::kArgName<FiniteTimeAction>))
      return wrap::constructorError(native);
    actions.push_back(a);  // a null one makes the engine refuse the list (logged)
  }
  // The vector keeps the script's order. Whatever create returns, null included, goes through the
  // same initLink call that the non-list case uses.
  return wrap::initLink(self, T::create(actions));
}

// The keyword dictionary arrives in the unnamed third parameter and is not read. The name given
// here is the one that appears in the log and in the constructor error.
int initSequence(PyObject* self, PyObject* args, PyObject*) {
  return initFromList<engine::Sequence>(self, args, "Sequence");
}
int initSpawn(PyObject* self, PyObject* args, PyObject*) {
  return initFromList<engine::Spawn>(self, args, "Spawn");
}

// Both arguments are declared Required and are passed on without a null test of their own, unlike
// the inner action of createRepeat. The engine takes the two actions directly, so no list is
// built.
engine::Sequence* sequenceOfTwo(Required<FiniteTimeAction> a, Required<FiniteTimeAction> b) {
  return engine::Sequence::createWithTwoActions(a, b);
}
engine::Spawn* spawnOfTwo(Required<FiniteTimeAction> a, Required<FiniteTimeAction> b) {
  return engine::Spawn::createWithTwoActions(a, b);
}

// The entry is static because sequenceOfTwo has no self parameter: scripts call it on the class,
// and it returns a new CSequence.
const wrap::Method kSequenceMethods[] = {
    BSequence::staticDef<"CreateWithTwoActions", "OO->CSequence", sequenceOfTwo>(),
};
const wrap::Method kSpawnMethods[] = {
    BSpawn::staticDef<"CreateWithTwoActions", "OO->CSpawn", spawnOfTwo>(),
};

// ---- repeats ------------------------------------------------------------------

// The count arrives as a float: truncated, NaN and negatives 0, huge ones
// the largest count.
engine::Repeat* createRepeat(FiniteTimeAction* inner, float times) {
  // The null test comes first, so without an inner action the engine is not called. Examples for
  // the count: 2.9 gives 2, 0.5 gives 0, -3 gives 0 and 5e9 gives 4294967295.
  return inner ? engine::Repeat::create(inner, eobject::countFrom<unsigned>(times)) : nullptr;
}
// This takes an ActionInterval where createRepeat takes a FiniteTimeAction, so a wrong argument is
// reported as not being "an interval action".
engine::RepeatForever* createRepeatForever(ActionInterval* inner) {
  return inner ? engine::RepeatForever::create(inner) : nullptr;
}

// ---- moves, scales, turns, fades -------------------------------------------

engine::MoveTo* createMoveTo(float d, float x, float y, float z) {
  // The z value may be left out by the script, because the binding supplies 0: CMoveTo(1, 10, 20)
  // arrives as d = 1 and Vec3(10, 20, 0).
  return engine::MoveTo::create(d, Vec3(x, y, z));
}
engine::MoveBy* createMoveBy(float d, float x, float y, float z) {
  return engine::MoveBy::create(d, Vec3(x, y, z));
}

// Arguments after the bar in "ff|f" are optional, and the 0 after the lambda fills in z. Keep it
// equal to the constructor's default, or the same two coordinates would mean different end points
// in the two calls.
const wrap::Method kMoveToMethods[] = {
    BMoveTo::def<"SetEndPos", "ff|f",
                 [](engine::MoveTo* m, float x, float y, float z) { m->setEndPos(Vec3(x, y, z)); },
                 0>(),
};

// The Vec3 picks the three-angle overload of create, while the constructor bound below uses the
// one with a single angle. The signature "ffff" has no bar, so all four numbers are required.
engine::RotateTo* rotateTo3D(float d, float x, float y, float z) {
  return engine::RotateTo::create(d, Vec3(x, y, z));
}
engine::RotateBy* rotateBy3D(float d, float x, float y, float z) {
  return engine::RotateBy::create(d, Vec3(x, y, z));
}

const wrap::Method kRotateToMethods[] = {
    BRotateTo::staticDef<"CreateWithAngle3D", "ffff->CRotateTo", rotateTo3D>(),
};
// The parameter order of rotateBy3D has to agree with "ffff": the duration first, then the three
// angles.
const wrap::Method kRotateByMethods[] = {
    BRotateBy::staticDef<"CreateWithAngle3D", "ffff->CRotateBy", rotateBy3D>(),
};

// ---- curves and jumps ------------------------------------------------------------

template <class T>
T* createBezier(float d, float ex, float ey, float c1x, float c1y, float c2x, float c2y) {
  // BezierConfig is filled by position, so the three pairs must stay in the order of its fields.
  // Swapping two of them would still compile but give a different curve. The template serves both
  // BezierBy and BezierTo, which take the same seven numbers.
  return T::create(d, engine::BezierConfig{Vec2(ex, ey), Vec2(c1x, c1y), Vec2(c2x, c2y)});
}

// The number of jumps arrives as a float, truncated as the count of a repeat.
engine::JumpBy* createJumpBy(float d, float x, float y, float height, float jumps) {
  // The cap here is that of a signed int: 3.9 jumps give 3, -1 gives 0 and 3e9 gives 2147483647.
  return engine::JumpBy::create(d, Vec2(x, y), height, eobject::countFrom<int>(jumps));
}

engine::TintTo* createTintTo(float d, unsigned char r, unsigned char g, unsigned char b) {
  return engine::TintTo::create(d, engine::Color3B(r, g, b));
}

}  // namespace

// RPG_BIND_CLASS takes a method table as well as a constructor. RPG_BIND_SAME takes no table and
// serves the classes that add no methods here.
RPG_BIND_CLASS(Sequence, kSequenceMethods, initSequence);
RPG_BIND_SAME(Repeat, BRepeat::init<createRepeat>);
RPG_BIND_SAME(RepeatForever, BRepeatForever::init<createRepeatForever>);
// The trailing 0 is the default of the last constructor parameter, z.
RPG_BIND_CLASS(MoveTo, kMoveToMethods, BMoveTo::init<createMoveTo, 0>);
RPG_BIND_SAME(MoveBy, BMoveBy::init<createMoveBy, 0>);
RPG_BIND_SAME(FadeTo, BFadeTo::init<[](float d, unsigned char opacity) {
                return engine::FadeTo::create(d, opacity);
              }>);
// CFadeIn and CFadeOut have no engine class of their own here: both are bound to engine::FadeTo
// and differ from CFadeTo only in the factory that builds the action.
RPG_BIND_SAME(FadeIn, BFadeIn::init<engine::FadeTo::createFadeIn>);
RPG_BIND_SAME(FadeOut, BFadeOut::init<engine::FadeTo::createFadeOut>);
// The trailing 1 is the default of sz, so CScaleTo(1, 2, 2) calls create(1, 2, 2, 1). A default of
// 0 would flatten the node along z.
RPG_BIND_SAME(ScaleTo, BScaleTo::init<[](float d, float sx, float sy, float sz) {
                return engine::ScaleTo::create(d, sx, sy, sz);
              },
                                      1>);
// Unlike CScaleTo, this takes no z factor and has no default, so all three numbers are required.
RPG_BIND_SAME(
    ScaleBy,
    BScaleBy::init<[](float d, float sx, float sy) { return engine::ScaleBy::create(d, sx, sy); }>);
// The lambda fixes the overload of create that takes one angle. The Vec3 overload is reached
// through CreateWithAngle3D.
RPG_BIND_CLASS(
    RotateTo, kRotateToMethods,
    BRotateTo::init<[](float d, float degrees) { return engine::RotateTo::create(d, degrees); }>);
RPG_BIND_CLASS(
    RotateBy, kRotateByMethods,
    BRotateBy::init<[](float d, float degrees) { return engine::RotateBy::create(d, degrees); }>);
RPG_BIND_CLASS(Spawn, kSpawnMethods, initSpawn);
RPG_BIND_SAME(DelayTime, BDelayTime::init<engine::DelayTime::create>);
RPG_BIND_SAME(BezierBy, BBezierBy::init<createBezier<engine::BezierBy>>);
RPG_BIND_SAME(BezierTo, BBezierTo::init<createBezier<engine::BezierTo>>);
RPG_BIND_SAME(JumpBy, BJumpBy::init<createJumpBy>);
RPG_BIND_SAME(TintTo, BTintTo::init<createTintTo>);
