// EventDispatcher: delivers events to registered listeners in priority order.
//
// Order for one listener id: fixed priority < 0 (ascending), then scene-graph
// listeners from the top-most drawn node down, then fixed priority > 0.
// Touches: one-by-one listeners first (claim and swallow), then all-at-once
// listeners with the touches nobody swallowed.
//
// Listeners may be added and removed from inside a callback: removal takes
// effect at once (a removed listener is not called again), additions from the
// next dispatch. Paused (node not running) and disabled listeners are skipped.
// A node counts the scene-graph listeners it has with its own dispatcher, so
// pausing, resuming and removing those of a node without any costs no pass
// over the listeners, and a pass for a node stops at its last one.
// Ownership: registered listeners are retained until removed.
// Threads: frame-loop thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

class Event;
class EventCustom;
class EventListener;
class EventListenerCustom;
class EventTouch;
class Node;

class EventDispatcher : public Ref {
 public:
  EventDispatcher();
  ~EventDispatcher() override;

  // Heard with node's draw-order priority; paused while node is not running.
  void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
  // fixedPriority must not be 0 (0 is the scene-graph band); 0 is logged and made 1.
  void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
  // Creates, registers (fixed priority 1) and returns a custom-event listener.
  EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                              std::function<void(EventCustom*)> callback);
  void removeEventListener(EventListener* listener);
  void removeEventListenersForTarget(Node* node, bool recursive = false);
  void removeCustomEventListeners(const std::string& eventName);
  void removeAllEventListeners();
  void pauseEventListenersForTarget(Node* node, bool recursive = false);
  void resumeEventListenersForTarget(Node* node, bool recursive = false);
  // Global switch; while off nothing is dispatched.
  void setEnabled(bool on) { _enabled = on; }
  bool isEnabled() const { return _enabled; }
  size_t getListenerCount() const;

  void dispatchEvent(Event* event);
  void dispatchCustomEvent(const std::string& eventName, void* userData = nullptr);

 private:
  void dispatchTouchEvent(EventTouch* event);
  // Listeners of id, sorted for dispatch; the snapshot holds references.
  std::vector<EventListener*> sortedListeners(const std::string& id);
  void computeNodePriorities();
  void visitForPriority(Node* node);
  bool isLive(EventListener* l) const;
  // Takes a counted listener off its node's count.
  static void uncount(EventListener* l);
  // Calls fn for each listener of node (of its subtree when recursive).
  template <typename Fn>
  void forTarget(Node* node, bool recursive, Fn fn);

  std::vector<EventListener*> _listeners;  // retained
  bool _enabled = true;
  uint64_t _nextOrder = 1;
  int _dispatching = 0;
  // Scene-graph priorities of the last computation: node -> draw index.
  std::vector<std::pair<Node*, uint32_t>> _nodePriority;
  uint32_t _drawIndex = 0;
};

}  // namespace engine
