// The ease actions (CEaseIn ... CEaseElasticInOut) and their hidden bases
// CEaseRateAction and CEaseElastic: one engine ease action with the curve
// the class names.
#include "engine/actions/ActionEase.h"

#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"

using engine::ActionEase;
using engine::ActionInterval;
using Curve = engine::ActionEase::Curve;

namespace {

template <ClassId Id>
using B = catalogue::Bind<Id, ActionEase>;

// No inner action (None or an empty wrapper): the wrapper stays empty.
template <Curve C>
ActionEase* withRate(ActionInterval* inner, float rate) {
  return inner ? ActionEase::create(C, inner, rate) : nullptr;
}
template <Curve C>
ActionEase* plain(ActionInterval* inner) {
  return inner ? ActionEase::create(C, inner) : nullptr;
}

}  // namespace

RPG_BIND_SAME(EaseRateAction, nullptr);
RPG_BIND_SAME(EaseElastic, nullptr);
RPG_BIND_SAME(EaseIn, B<ClassId::EaseIn>::init<withRate<Curve::In>>);
RPG_BIND_SAME(EaseOut, B<ClassId::EaseOut>::init<withRate<Curve::Out>>);
RPG_BIND_SAME(EaseInOut, B<ClassId::EaseInOut>::init<withRate<Curve::InOut>>);
RPG_BIND_SAME(EaseExponentialIn, B<ClassId::EaseExponentialIn>::init<plain<Curve::ExponentialIn>>);
RPG_BIND_SAME(EaseExponentialOut,
              B<ClassId::EaseExponentialOut>::init<plain<Curve::ExponentialOut>>);
RPG_BIND_SAME(EaseExponentialInOut,
              B<ClassId::EaseExponentialInOut>::init<plain<Curve::ExponentialInOut>>);
RPG_BIND_SAME(EaseSineIn, B<ClassId::EaseSineIn>::init<plain<Curve::SineIn>>);
RPG_BIND_SAME(EaseSineOut, B<ClassId::EaseSineOut>::init<plain<Curve::SineOut>>);
RPG_BIND_SAME(EaseSineInOut, B<ClassId::EaseSineInOut>::init<plain<Curve::SineInOut>>);
// The period defaults to 0.3.
RPG_BIND_SAME(EaseElasticIn,
              B<ClassId::EaseElasticIn>::init<withRate<Curve::ElasticIn>, wrap::Ratio<3, 10>{}>);
RPG_BIND_SAME(EaseElasticOut,
              B<ClassId::EaseElasticOut>::init<withRate<Curve::ElasticOut>, wrap::Ratio<3, 10>{}>);
RPG_BIND_SAME(
    EaseElasticInOut,
    B<ClassId::EaseElasticInOut>::init<withRate<Curve::ElasticInOut>, wrap::Ratio<3, 10>{}>);
