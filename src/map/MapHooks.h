// What the map tells the world around it: touches on the map scene, the
// flying hero's moves, loading progress, the hero's cells, jumps and track,
// and what a role's script object hears (opacity, facing, the end of a walk).
// In a game the map script module ("mapmgr") and the roles' script objects
// hear these; the script binding beside the map (src/map/bind/MapScript.cpp)
// installs the callers. Without them the map claims no touch and tells no
// one: the model never calls the interpreter itself.
//
// Frame-loop thread.
#pragma once

#include <tuple>
#include <vector>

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
  // A touch on the map scene, one finger at a time, while a map is loaded
  // ("MapTouchBegan" and its siblings). False when nobody could hear it (the
  // map script module cannot be imported): a began touch is then not claimed.
  bool (*touch)(MyMap* map, MapTouchPhase phase, engine::Touch* touch,
                engine::Event* event) = nullptr;
  // The map moved to (x, y) because the flying hero moved ("MapUpdatePos").
  void (*heroMoved)(MyMap* map, float x, float y) = nullptr;
  // Loading progress: each counted initial tile layer, 1.0 at the end, and
  // -1.0 when a tile could not be loaded at all ("OnMapLoading").
  void (*loadingProgress)(MyMap* map, float progress) = nullptr;
  // The hero entered cell (gx, gy) ("HeroUpdatePos").
  void (*heroCell)(MyMap* map, int gx, int gy) = nullptr;
  // The hero stepped on a jump cell: its jump-unit cell and jump id
  // ("HeroWalkInJump").
  void (*heroJump)(MyMap* map, int x, int y, int jumpId) = nullptr;
  // The hero's track since the last report: the first cell and the moves as
  // (direction, count) pairs, flat ("HeroWalkTo").
  void (*heroTrack)(MyMap* map, int startX, int startY, const std::vector<int>& moves) = nullptr;
  // The mask under a role asks for this opacity (a role node's script
  // object decides how: its "SetOpacity").
  void (*roleOpacity)(engine::Ref* role, int opacity) = nullptr;
  // A walking role turned to this 32-way facing ("SetOrientation").
  void (*roleOrientation)(engine::Ref* role, int facing) = nullptr;
  // A role's walk ended: stopped (true) or at its end (false) ("WalkEnd").
  void (*roleWalkEnd)(engine::Ref* role, bool stopped) = nullptr;

  static MapHooks defaults() { return {}; }
  static constexpr auto kMembers =
      std::make_tuple(&MapHooks::touch, &MapHooks::heroMoved, &MapHooks::loadingProgress,
                      &MapHooks::heroCell, &MapHooks::heroJump, &MapHooks::heroTrack,
                      &MapHooks::roleOpacity, &MapHooks::roleOrientation, &MapHooks::roleWalkEnd);
};

using MapHookSeam = engine::Seam<MapHooks>;

}  // namespace rpgcore
