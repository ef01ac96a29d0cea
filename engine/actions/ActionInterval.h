// Interval actions: actions that run over a duration, and the combinators.
// Every create() returns an autoreleased action, or null on bad input (a
// null inner action), which is logged.
#pragma once
#include <vector>

#include "engine/actions/Action.h"
#include "engine/math/Math.h"

namespace engine {

class ActionInterval : public FiniteTimeAction {
 public:
  void startWithTarget(Node* target) override;
  void step(float dt) override;
  bool isDone() const override { return _elapsed >= _duration; }
  // While the manager steps this action in a lane, the clock there runs on.
  float getElapsed() const { return _elapsed; }
  // The clock, and lendRunning's part.
  LaneFit lendLane(ActionLane& lane) const override;
  void takeLane(const ActionLane& lane) override;
  // What runs and its share of the progress (lane.begin, lane.perSpan and
  // `end`): the whole action, eased or not.
  virtual LaneFit lendRunning(ActionLane& lane, float& end) const;

 protected:
  explicit ActionInterval(float duration);
  float _elapsed = 0;
  bool _firstTick = true;
};

// Runs its actions one after the other. A part that a long frame passes
// over still runs whole (started, finished, stopped) in its turn.
class Sequence : public ActionInterval {
 public:
  static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
  static Sequence* createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b);
  ~Sequence() override;
  Action* clone() const override;
  Action* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;
  // The running part, when it is simple or eased, with its share.
  LaneFit lendRunning(ActionLane& lane, float& end) const override;
  void takeRunning(const ActionLane& lane) override;

 private:
  explicit Sequence(const std::vector<FiniteTimeAction*>& actions);
  // t left the running part (or none runs yet): finish, pass over and start
  // parts, then update the one t falls in.
  [[gnu::noinline]] void changePart(float t);
  struct Part {
    FiniteTimeAction* action;  // retained
    float begin, end;          // its time as fractions of the whole (the last ends at 1)
    float perSpan;             // 1 / (end - begin); 0 for an instant part
  };
  // Up to four parts sit in the sequence itself, more on the heap.
  Part* _parts;
  int _count;
  int _current = -1;  // the part running; -1 before the first update
  Part _local[4];
};

// Runs its actions together; lasts as long as the longest. Shorter ones are
// padded with a delay after them, so a reversed spawn ends them together.
class Spawn : public ActionInterval {
 public:
  static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
  static Spawn* createWithTwoActions(FiniteTimeAction* a, FiniteTimeAction* b);
  ~Spawn() override;
  Action* clone() const override;
  Action* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;

 private:
  explicit Spawn(const std::vector<FiniteTimeAction*>& actions);
  std::vector<FiniteTimeAction*> _parts;  // retained; each padded to the whole duration
};

// Runs its action `times` times.
class Repeat : public ActionInterval {
 public:
  static Repeat* create(FiniteTimeAction* action, unsigned times);
  ~Repeat() override;
  Action* clone() const override;
  Action* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;
  bool isDone() const override { return _total == _times; }

 private:
  Repeat(FiniteTimeAction* action, unsigned times);
  FiniteTimeAction* _inner;  // retained
  unsigned _times, _total = 0;
};

// Runs its action again and again; never done.
class RepeatForever : public ActionInterval {
 public:
  static RepeatForever* create(ActionInterval* action);
  ~RepeatForever() override;
  Action* clone() const override;
  Action* reverse() const override;
  void startWithTarget(Node* target) override;
  void step(float dt) override;
  bool isDone() const override { return false; }
  // The inner action's lane: a frame that does not end it only steps it.
  LaneFit lendLane(ActionLane& lane) const override { return _inner->lendLane(lane); }
  void takeLane(const ActionLane& lane) override { _inner->takeLane(lane); }

 private:
  explicit RepeatForever(ActionInterval* action);
  ActionInterval* _inner;  // retained
};

class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float duration);
  Action* clone() const override;
  Action* reverse() const override;
  void update(float) override {}
  LaneFit lendSimple(ActionLane& lane) const override;

 private:
  using ActionInterval::ActionInterval;
};

class MoveBy : public ActionInterval {
 public:
  static MoveBy* create(float duration, const Vec3& delta);
  static MoveBy* create(float duration, const Vec2& delta) {
    return create(duration, Vec3(delta.x, delta.y, 0));
  }
  Action* clone() const override;
  Action* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;
  LaneFit lendSimple(ActionLane& lane) const override;  // moves along z: never
  void takeRunning(const ActionLane& lane) override;

 protected:
  MoveBy(float duration, const Vec3& delta) : ActionInterval(duration), _delta(delta) {}
  Vec3 _delta;
  MoveState _plane{};         // running, in the plane
  float _startZ, _previousZ;  // running, along z
};

class MoveTo : public MoveBy {
 public:
  static MoveTo* create(float duration, const Vec3& position);
  static MoveTo* create(float duration, const Vec2& position);
  void startWithTarget(Node* target) override;
  Action* clone() const override;
  Action* reverse() const override { return nullptr; }
  // Changes the end point (takes effect at the next start).
  void setEndPos(const Vec3& position) {
    _end = position;
    _withZ = true;
  }
  const Vec3& getEndPos() const { return _end; }

 private:
  MoveTo(float duration, const Vec3& position, bool withZ)
      : MoveBy(duration, Vec3()), _end(position), _withZ(withZ) {}
  Vec3 _end;
  bool _withZ;
};

class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float duration, float sx, float sy, float sz = 1);
  Action* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;
  LaneFit lendSimple(ActionLane& lane) const override;

 protected:
  ScaleTo(float duration, float sx, float sy, float sz)
      : ActionInterval(duration), _end(sx, sy, sz) {}
  Vec3 _start, _end, _delta;
};

class ScaleBy : public ScaleTo {
 public:
  static ScaleBy* create(float duration, float sx, float sy, float sz = 1);
  Action* clone() const override;
  Action* reverse() const override;
  void startWithTarget(Node* target) override;

 private:
  using ScaleTo::ScaleTo;
};

// Rotates to an angle the short way round (2D), or to a 3D rotation.
class RotateTo : public ActionInterval {
 public:
  static RotateTo* create(float duration, float degrees);
  static RotateTo* create(float duration, const Vec3& degrees);
  Action* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;
  LaneFit lendSimple(ActionLane& lane) const override;

 private:
  RotateTo(float duration, const Vec3& end, bool is3D)
      : ActionInterval(duration), _end(end), _is3D(is3D) {}
  Vec3 _start, _end, _delta;
  bool _is3D;
};

class RotateBy : public ActionInterval {
 public:
  static RotateBy* create(float duration, float degrees);
  static RotateBy* create(float duration, const Vec3& degrees);
  Action* clone() const override;
  Action* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;
  LaneFit lendSimple(ActionLane& lane) const override;

 private:
  RotateBy(float duration, const Vec3& delta, bool is3D)
      : ActionInterval(duration), _delta(delta), _is3D(is3D) {}
  Vec3 _start, _delta;
  bool _is3D;
};

class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float duration, uint8_t opacity);
  // Fade-ins and fade-outs reverse into each other; a plain FadeTo has no reverse.
  static FadeTo* createFadeIn(float duration);
  static FadeTo* createFadeOut(float duration);
  Action* clone() const override;
  Action* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;
  LaneFit lendSimple(ActionLane& lane) const override;

 private:
  FadeTo(float duration, uint8_t opacity) : ActionInterval(duration), _to(opacity) {}
  uint8_t _to;
  int _kind = 0;        // 0 fade to, 1 fade in, 2 fade out
  ByteSpan _running{};  // from the start's opacity
};

class TintTo : public ActionInterval {
 public:
  static TintTo* create(float duration, const Color3B& color);
  Action* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;
  LaneFit lendSimple(ActionLane& lane) const override;

 private:
  TintTo(float duration, const Color3B& c) : ActionInterval(duration), _to(c) {}
  Color3B _to;
  ColorSpan _running{};  // from the start's colour
};

// Moves along a cubic Bezier curve; points relative to the start (By) or absolute (To).
struct BezierConfig {
  Vec2 endPosition, controlPoint1, controlPoint2;
};

class BezierBy : public ActionInterval {
 public:
  static BezierBy* create(float duration, const BezierConfig& c);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  Action* clone() const override;
  Action* reverse() const override;

 protected:
  BezierBy(float duration, const BezierConfig& c) : ActionInterval(duration), _config(c) {}
  BezierConfig _config;
  Vec2 _start, _previous;
};

class BezierTo : public BezierBy {
 public:
  static BezierTo* create(float duration, const BezierConfig& c);
  void startWithTarget(Node* target) override;
  Action* clone() const override;
  Action* reverse() const override { return nullptr; }

 private:
  BezierTo(float duration, const BezierConfig& c) : BezierBy(duration, c), _absolute(c) {}
  BezierConfig _absolute;
};

// Moves by delta in `jumps` hops of the given height.
class JumpBy : public ActionInterval {
 public:
  static JumpBy* create(float duration, const Vec2& delta, float height, int jumps);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  Action* clone() const override;
  Action* reverse() const override;

 private:
  JumpBy(float duration, const Vec2& delta, float height, int jumps)
      : ActionInterval(duration), _delta(delta), _height(height), _jumps(jumps) {}
  Vec2 _delta;
  float _height;
  int _jumps;
  Vec2 _start, _previous;
};

}  // namespace engine
