// What the map tells the world around it: touches on the map, the flying
// hero's moves, loading progress, and the opacity the mask gives a role.
// In a game the map script module ("mapmgr") and the roles' script objects
// hear these; the script binding beside the map (src/map/bind/MapScript.cpp)
// installs the callers. Without them the map claims no touch and tells no
// one: the model never calls the interpreter itself.
//
// Frame-loop thread.
#pragma once

#include <tuple>

#include "engine/core/Seam.h"

namespace engine {
class Event;
class Ref;
class Touch;
}  // namespace engine

namespace rpgcore {

class MyMap;

enum class MapTouchPhase { Began, Moved, Ended, Cancelled };

struct MapHooks {
  // A touch on the map, one finger at a time; for Began, true claims it.
  bool (*touch)(MyMap* map, MapTouchPhase phase, engine::Touch* touch,
                engine::Event* event) = nullptr;
  // The map moved to (x, y) because the flying hero moved.
  void (*heroMoved)(MyMap* map, float x, float y) = nullptr;
  // Loading progress: each counted initial tile layer, and 1.0 at the end.
  void (*loadingProgress)(MyMap* map, float progress) = nullptr;
  // The mask under a role asks for this opacity (a role node's script
  // object decides how: its "SetOpacity").
  void (*roleOpacity)(engine::Ref* role, int opacity) = nullptr;

  static MapHooks defaults() { return {}; }
  static constexpr auto kMembers = std::make_tuple(
      &MapHooks::touch, &MapHooks::heroMoved, &MapHooks::loadingProgress, &MapHooks::roleOpacity);
};

using MapHookSeam = engine::Seam<MapHooks>;

}  // namespace rpgcore
