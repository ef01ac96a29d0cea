// EventDispatcher: ordering, touch claim and swallow, custom, keys, mouse.
#include "engine/events/EventDispatcher.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/events/Event.h"
#include "engine/events/EventListener.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace engine {

// Keeps one list of retained listeners and hands each event to those whose id matches, in priority
// order. A dispatch works on a sorted snapshot that holds its own references, so callbacks may add
// or remove listeners while it runs. Listener state is checked again right before each call, which
// is how a removal or pause takes effect at once. Scene-graph order comes from walking the running
// scene and the notification node in draw order. Touch events run two passes, and the second sees
// only the touches that the first did not swallow.
EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() { removeAllEventListeners(); }

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* l, Node* node) {
  if (!l || !node || l->_registered) {
    logError("Engine: event listener not added (%s)", !l      ? "null"
                                                      : !node ? "null node"
                                                              : "already added");
    return;
  }
  l->retain();
  l->_registered = true;
  l->_node = node;
  l->_fixedPriority = 0;
  // A node that is not running yet starts with its listener paused, and
  // resumeEventListenersForTarget clears the flag.
  l->_paused = !node->isRunning();
  l->_order = _nextOrder++;
  // Counted only by the node's own dispatcher, the one its teardown asks.
  l->_counted = node->_eventDispatcher == this;
  if (l->_counted) ++node->_listenerCount;
  _listeners.push_back(l);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* l, int priority) {
  if (!l || l->_registered) {
    logError("Engine: event listener not added (%s)", !l ? "null" : "already added");
    return;
  }
  // Zero would be sorted among the positive priorities, as the band is chosen by whether a node is
  // set, so it is moved to 1 to keep 0 reserved.
  if (priority == 0) {
    logError("Engine: fixed priority 0 is the scene-graph band; using 1");
    priority = 1;
  }
  l->retain();
  l->_registered = true;
  l->_node = nullptr;
  l->_fixedPriority = priority;
  l->_paused = false;
  l->_order = _nextOrder++;
  _listeners.push_back(l);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& name,
                                                             std::function<void(EventCustom*)> cb) {
  // The new listener is autoreleased, and registration adds the reference that keeps it alive
  // after this returns. The caller gets a borrowed pointer.
  auto* l = EventListenerCustom::create(name, std::move(cb));
  addEventListenerWithFixedPriority(l, 1);
  return l;
}

void EventDispatcher::uncount(EventListener* l) {
  // A counted listener's node is alive: a node removes them before it goes.
  if (!l->_counted) return;
  --l->_node->_listenerCount;
  l->_counted = false;
}

// Null and listeners not in this list are ignored, so a second removal does not release twice.
void EventDispatcher::removeEventListener(EventListener* l) {
  if (!l) return;
  auto it = std::find(_listeners.begin(), _listeners.end(), l);
  if (it == _listeners.end()) return;
  _listeners.erase(it);
  if (l->_type == EventListener::Type::TOUCH_ONE_BY_ONE)
    static_cast<EventListenerTouchOneByOne*>(l)->_claimed.clear();
  // This must come before _node is cleared, since the count is reached through that pointer.
  uncount(l);
  l->_registered = false;
  l->_node = nullptr;
  // Released last, because this may be the final reference and the lines above still write to the
  // listener.
  l->release();
}

namespace {
// The root counts as part of its own subtree. The walk goes up the parents, so its cost depends on
// depth and not on the size of the subtree.
bool isInSubtree(Node* n, Node* root) {
  for (; n; n = n->getParent())
    if (n == root) return true;
  return false;
}
}  // namespace

// Runs fn while iterating over _listeners, so fn must not add or remove any. Callers that remove
// collect the matches first; pausing and resuming only flip a flag.
template <typename Fn>
void EventDispatcher::forTarget(Node* node, bool recursive, Fn fn) {
  if (!node) return;
  // The node's count tells how many to find here (it counts only for its
  // own dispatcher); a subtree's listeners are not counted anywhere.
  const bool counted = !recursive && node->_eventDispatcher == this;
  uint32_t left = counted ? node->_listenerCount : 0;
  if (counted && left == 0) return;
  for (EventListener* l : _listeners)
    if (l->_node && (l->_node == node || (recursive && isInSubtree(l->_node, node)))) {
      fn(l);
      // With two counted listeners the loop ends at the second match and leaves the rest of the
      // list unread.
      if (counted && --left == 0) return;
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* node, bool recursive) {
  // Matches are collected first because removeEventListener erases from the list being searched.
  std::vector<EventListener*> doomed;
  forTarget(node, recursive, [&doomed](EventListener* l) { doomed.push_back(l); });
  for (EventListener* l : doomed) removeEventListener(l);
}

void EventDispatcher::removeCustomEventListeners(const std::string& name) {
  std::vector<EventListener*> doomed;
  for (EventListener* l : _listeners)
    if (l->_type == EventListener::Type::CUSTOM && l->_id == name) doomed.push_back(l);
  for (EventListener* l : doomed) removeEventListener(l);
}

void EventDispatcher::removeAllEventListeners() {
  std::vector<EventListener*> all;
  // The list is emptied before any release, so code that runs from a listener's destruction finds
  // no listeners and cannot disturb this loop.
  all.swap(_listeners);
  for (EventListener* l : all) {
    uncount(l);
    l->_registered = false;
    l->_node = nullptr;
    l->release();
  }
}

void EventDispatcher::pauseEventListenersForTarget(Node* node, bool recursive) {
  forTarget(node, recursive, [](EventListener* l) { l->_paused = true; });
}

void EventDispatcher::resumeEventListenersForTarget(Node* node, bool recursive) {
  forTarget(node, recursive, [](EventListener* l) { l->_paused = false; });
}

size_t EventDispatcher::getListenerCount() const { return _listeners.size(); }

// Asked again before each call, since an earlier callback in the same dispatch may have removed,
// disabled or paused this listener.
bool EventDispatcher::isLive(EventListener* l) const {
  return l->_registered && l->_enabled && !l->_paused;
}

// --- ordering ---

void EventDispatcher::visitForPriority(Node* node) {
  // Draw order: children with z < 0, the node, then the rest; the last drawn
  // gets the highest index and hears first.
  node->sortAllChildren();
  const auto& ch = node->getChildren();
  size_t i = 0;
  for (; i < ch.size() && ch[i]->getLocalZOrder() < 0; ++i) visitForPriority(ch[i]);
  // Children with z of -1, 0 and 2 under a first visited node give index 1 to the z -1 child, 2 to
  // the node, then 3 and 4.
  _nodePriority.emplace_back(node, _drawIndex++);
  for (; i < ch.size(); ++i) visitForPriority(ch[i]);
}

void EventDispatcher::computeNodePriorities() {
  _nodePriority.clear();
  // Numbering starts at 1 so that 0 can stand for a node found in neither tree.
  _drawIndex = 1;
  Director* d = Director::getInstance();
  if (Scene* s = d->getRunningScene()) visitForPriority(s);
  // Visited after the scene, so its nodes get higher indexes and hear before those of the scene.
  if (Node* n = d->getNotificationNode()) visitForPriority(n);
  // Sorted by node pointer for the binary search in sortedListeners. The draw index travels along
  // as the second member.
  std::sort(_nodePriority.begin(), _nodePriority.end());
}

std::vector<EventListener*> EventDispatcher::sortedListeners(const std::string& id) {
  bool anyNode = false;
  std::vector<EventListener*> out;
  for (EventListener* l : _listeners)
    if (l->_id == id) {
      out.push_back(l);
      anyNode = anyNode || l->_node;
    }
  // The tree walk is costly, so it is skipped when only fixed-priority listeners match. The
  // comparator looks up a node's priority only when both listeners have one, so old entries are
  // not read in that case.
  if (anyNode) computeNodePriorities();
  auto prio = [this](EventListener* l) -> uint32_t {
    // Real indexes start at 1, so searching for the pair (node, 0) lands on that node's entry if
    // there is one. Otherwise the result is 0 and the listener sorts last in the scene-graph band.
    auto it = std::lower_bound(_nodePriority.begin(), _nodePriority.end(),
                               std::make_pair(l->_node, uint32_t(0)));
    return (it != _nodePriority.end() && it->first == l->_node) ? it->second : 0;
  };
  // Band: 0 fixed < 0, 1 scene graph, 2 fixed > 0.
  auto band = [](EventListener* l) { return l->_node ? 1 : (l->_fixedPriority < 0 ? 0 : 2); };
  // Fixed priorities -2 and 5 with nodes drawn at 7 and 3 give the order -2, node 7, node 3, 5.
  // Equal fixed priorities keep registration order, the reverse of the rule for one node.
  std::stable_sort(out.begin(), out.end(), [&](EventListener* a, EventListener* b) {
    int ba = band(a), bb = band(b);
    if (ba != bb) return ba < bb;
    if (ba == 1) {
      uint32_t pa = prio(a), pb = prio(b);
      if (pa != pb) return pa > pb;  // top-most first
      return a->_order > b->_order;  // later registration first among one node's listeners
    }
    if (a->_fixedPriority != b->_fixedPriority) return a->_fixedPriority < b->_fixedPriority;
    return a->_order < b->_order;
  });
  // These references keep a listener valid when a callback removes it mid-dispatch. Whoever takes
  // the snapshot must release every entry once.
  for (EventListener* l : out) l->retain();
  return out;
}

// --- dispatch ---

void EventDispatcher::dispatchEvent(Event* event) {
  if (!_enabled || !event) return;
  // A callback may drop the last outside reference to the dispatcher, so it holds itself until the
  // members have been used for the last time.
  retain();
  ++_dispatching;
  if (event->getType() == Event::Type::TOUCH) {
    dispatchTouchEvent(static_cast<EventTouch*>(event));
  } else {
    std::string id;
    switch (event->getType()) {
      case Event::Type::KEYBOARD:
        id = EventListenerKeyboard::LISTENER_ID;
        break;
      case Event::Type::MOUSE:
        id = EventListenerMouse::LISTENER_ID;
        break;
      case Event::Type::CUSTOM:
        id = static_cast<EventCustom*>(event)->getEventName();
        break;
      default:
        break;
    }
    auto listeners = sortedListeners(id);
    for (EventListener* l : listeners) {
      if (event->isStopped()) break;
      if (!isLive(l)) continue;
      event->setCurrentTarget(l->_node);
      switch (l->_type) {
        case EventListener::Type::CUSTOM: {
          auto* c = static_cast<EventListenerCustom*>(l);
          if (c->onEvent) c->onEvent(static_cast<EventCustom*>(event));
          break;
        }
        case EventListener::Type::KEYBOARD: {
          auto* k = static_cast<EventListenerKeyboard*>(l);
          auto* e = static_cast<EventKeyboard*>(event);
          auto& fn = e->pressed ? k->onKeyPressed : k->onKeyReleased;
          if (fn) fn(e);
          break;
        }
        case EventListener::Type::MOUSE: {
          auto* m = static_cast<EventListenerMouse*>(l);
          auto* e = static_cast<EventMouse*>(event);
          auto& fn = e->mouseType == EventMouse::MouseEventType::SCROLL ? m->onMouseScroll
                     : e->mouseType == EventMouse::MouseEventType::DOWN ? m->onMouseDown
                     : e->mouseType == EventMouse::MouseEventType::UP   ? m->onMouseUp
                                                                        : m->onMouseMove;
          if (fn) fn(e);
          break;
        }
        default:
          break;
      }
    }
    for (EventListener* l : listeners) l->release();
  }
  // Cleared so that an event kept after dispatch does not point at a node that may be gone.
  event->setCurrentTarget(nullptr);
  --_dispatching;
  release();
}

void EventDispatcher::dispatchCustomEvent(const std::string& name, void* userData) {
  if (!_enabled) return;
  bool any = false;
  // This cheap scan avoids building an event and sorting when nobody listens for the name.
  for (EventListener* l : _listeners)
    any = any || (l->_type == EventListener::Type::CUSTOM && l->_id == name);
  if (!any) return;  // the frame sends a few of these every frame
  EventCustom event(name);
  event.setUserData(userData);
  event.retain();  // on the stack: a handler's release must not delete it
  dispatchEvent(&event);
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
  using Code = EventTouch::EventCode;
  // A copy, because swallowed touches are erased from it while the loop below walks the event's
  // own list. If A of {A, B} is swallowed, the second pass gets {B}.
  std::vector<Touch*> remaining = event->getTouches();
  const Code code = event->getEventCode();

  auto oneByOne = sortedListeners(EventListenerTouchOneByOne::LISTENER_ID);
  if (!oneByOne.empty()) {
    for (Touch* touch : event->getTouches()) {
      for (EventListener* base : oneByOne) {
        if (event->isStopped()) break;
        auto* l = static_cast<EventListenerTouchOneByOne*>(base);
        auto claimed = std::find(l->_claimed.begin(), l->_claimed.end(), touch);
        bool isClaimed = claimed != l->_claimed.end();
        // The snapshot may still hold a listener that a callback has removed. It gets no call, and
        // any claim left on this touch is dropped.
        if (!l->_registered) {
          if (isClaimed) l->_claimed.erase(claimed);
          continue;
        }
        if (!l->_enabled || l->_paused) {
          // A finger lifted while its listener sleeps is forgotten, not delivered.
          if (isClaimed && (code == Code::ENDED || code == Code::CANCELLED))
            l->_claimed.erase(claimed);
          continue;
        }
        event->setCurrentTarget(l->_node);
        bool swallowNow = false;
        if (code == Code::BEGAN) {
          if (l->onTouchBegan && l->onTouchBegan(touch, event)) {
            // The callback may have removed its own listener, which clears its claims. Adding one
            // now would leave a stale touch pointer behind.
            if (l->_registered) l->_claimed.push_back(touch);
            swallowNow = l->_swallow;
          }
        } else if (isClaimed) {
          // The flag is read for each event of a claimed touch, so changing it mid-gesture affects
          // the next move or end.
          swallowNow = l->_swallow;
          if (code == Code::MOVED) {
            if (l->onTouchMoved) l->onTouchMoved(touch, event);
          } else {
            l->_claimed.erase(claimed);  // before the call: the callback may re-enter
            auto& fn = code == Code::ENDED ? l->onTouchEnded : l->onTouchCancelled;
            if (fn) fn(touch, event);
          }
        }
        if (swallowNow) {
          remaining.erase(std::remove(remaining.begin(), remaining.end(), touch), remaining.end());
          // Ends the search for this touch only; the next touch starts again with the first
          // listener.
          break;
        }
      }
      if (event->isStopped()) break;
    }
  }
  for (EventListener* l : oneByOne) l->release();

  // Leaving here is balanced: the first snapshot is already released and the second has not been
  // taken.
  if (remaining.empty() || event->isStopped()) return;
  // Sorted only now, so listeners added or removed by the first pass are already taken into
  // account.
  auto allAtOnce = sortedListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
  for (EventListener* base : allAtOnce) {
    if (event->isStopped()) break;
    if (!isLive(base)) continue;
    auto* l = static_cast<EventListenerTouchAllAtOnce*>(base);
    event->setCurrentTarget(l->_node);
    auto& fn = code == Code::BEGAN   ? l->onTouchesBegan
               : code == Code::MOVED ? l->onTouchesMoved
               : code == Code::ENDED ? l->onTouchesEnded
                                     : l->onTouchesCancelled;
    if (fn) fn(remaining, event);
  }
  for (EventListener* l : allAtOnce) l->release();
}

}  // namespace engine
