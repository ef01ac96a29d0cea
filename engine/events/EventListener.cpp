// Listener creators.
#include "engine/events/EventListener.h"

namespace engine {

namespace {
// Creates each kind of listener and returns it autoreleased, through one helper that keeps the
// concrete type. A caller must register or retain the result to keep it.
template <typename T>
T* autoreleased(T* p) {
  p->autorelease();
  return p;
}
}  // namespace

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
  return autoreleased(new EventListenerTouchOneByOne());
}
EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create() {
  return autoreleased(new EventListenerTouchAllAtOnce());
}
EventListenerKeyboard* EventListenerKeyboard::create() {
  return autoreleased(new EventListenerKeyboard());
}
EventListenerMouse* EventListenerMouse::create() { return autoreleased(new EventListenerMouse()); }
// The name becomes the listener id, by which the dispatcher finds it for dispatch and for removal
// by name.
EventListenerCustom* EventListenerCustom::create(const std::string& name,
                                                 std::function<void(EventCustom*)> cb) {
  return autoreleased(new EventListenerCustom(name, std::move(cb)));
}

}  // namespace engine
