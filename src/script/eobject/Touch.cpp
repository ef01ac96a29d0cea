// CEvent, CEventTouch and CTouch: what a touch handler receives.
#include "engine/events/Touch.h"

#include "engine/events/Event.h"
#include "engine/scene/Node.h"
#include "src/script/catalogue/Catalogue.h"

using engine::Event;
using engine::EventTouch;
using engine::Touch;

namespace {

using BEvent = catalogue::Bind<ClassId::Event, Event>;
using BEventTouch = catalogue::Bind<ClassId::EventTouch, EventTouch>;
using BTouch = catalogue::Bind<ClassId::Touch, Touch>;

const wrap::Method kEventMethods[] = {
    BEvent::def<"GetType", "->i", [](Event* e) { return static_cast<int>(e->getType()); }>(),
    BEvent::def<"StopPropagation", "", &Event::stopPropagation>(),
    BEvent::def<"IsStopped", "->B", &Event::isStopped>(),
    BEvent::def<"GetCurrentTarget", "->CNode", &Event::getCurrentTarget>(),
};

// The wrapper's own reference is not the script's to give back.
void releaseTouch(Touch* touch) {
  if (touch->getReferenceCount() > 1) touch->release();
}

const wrap::Method kTouchMethods[] = {
    BTouch::def<"Index", "->i", &Touch::getId>(),
    BTouch::def<"GetLocation", "->ff", &Touch::getLocation>(),
    BTouch::def<"GetLocationInView", "->ff", &Touch::getLocationInView>(),
    BTouch::def<"GetPreviousLocation", "->ff", &Touch::getPreviousLocation>(),
    BTouch::def<"GetPreviousLocationInView", "->ff", &Touch::getPreviousLocationInView>(),
    BTouch::def<"Retain", "", &Touch::retain>(),
    BTouch::def<"Release", "", releaseTouch>(),
};

// Script-made touches and touch events: objects of their own, never part of
// a dispatch.
template <class T>
T* create() {
  auto* object = new T();
  object->autorelease();
  return object;
}

}  // namespace

RPG_BIND_CLASS(Event, kEventMethods, nullptr);
RPG_BIND_SAME(EventTouch, BEventTouch::init<create<EventTouch>>);
RPG_BIND_CLASS(Touch, kTouchMethods, BTouch::init<create<Touch>>);
