// ActionLane: a running action as the action manager steps it by itself,
// without calling into the action objects.
//
// Most running actions are a simple action (a move, fade, tint, scale,
// rotation or delay), an ease over one, a sequence whose running part is one
// of these, or such an action repeated forever. Between the frames where
// something changes (the first step, a sequence's next part, the end), the
// manager keeps in the lane what a step reads and writes: the whole action's
// clock, the share of it the running part has, the ease, and the simple
// action's own state, side by side with the other lanes. A frame then steps
// the lane with the same code the action objects use (ActionSteps.h), so
// both make the same changes in the same order.
//
// While the manager holds a lane, the objects keep the state they had when
// they lent it; the manager gives it back (Action::takeLane) before it steps
// the objects themselves or stops them. So while an action runs, only its
// manager steps it.
#pragma once
#include <cstdint>

#include "engine/math/Vec3.h"

namespace engine {

// A move's running state, in the plane (moves along z take no lane).
struct MoveState {
  float startX, startY;        // the position at t = 0, with others' moves since added
  float previousX, previousY;  // the position the last step left
  float deltaX, deltaY;
};

// Bytes running from a start by a span (both whole numbers): an opacity,
// or the channels of a colour.
struct ByteSpan {
  float start, span;
};
struct ColorSpan {
  ByteSpan r, g, b;
};

// Whether a running action can be stepped in a lane: now, not now (a
// sequence running a part of another kind, the first step still to come),
// or never (its kind has no lane).
enum class LaneFit : uint8_t { Now, Later, Never };

struct ActionLane {
  enum Kind : uint8_t {
    kNone,   // not in a lane: the objects step themselves
    kNever,  // an action that never takes one
    // The simple kinds, stepped in the lane:
    kDelay,
    kMove,
    kFade,
    kTint,
    kScale,
    kRotate,  // in the plane
    kRotate3D,
  };
  ActionLane() : move() {}
  bool holds() const { return kind >= kDelay; }

  Kind kind = kNone;
  uint8_t curve = 0;    // 0: no ease; otherwise 1 + the ease's ActionEase::Curve
  float parameter = 0;  // the ease's rate or period
  // The clock of the whole action (the action repeated, for a repeat
  // forever), and the elapsed time `until` which a step stays in the running
  // part and before the end (from the elapsed time the lane was lent at, as
  // steps only move time forward). Inside, the whole action's progress is
  // elapsed * perSecond (no rounding to 1 there), and the running part's is
  // (that - begin) * perSpan.
  float elapsed = 0, until = 0, perSecond = 0;
  float begin = 0, perSpan = 1;
  union {
    MoveState move;
    struct {
      Vec3 start, delta;
    } span;  // scales and rotations
    ColorSpan tint;
    ByteSpan fade;
  };
};

}  // namespace engine
