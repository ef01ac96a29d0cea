// Easing curves.
#include "engine/actions/ActionEase.h"

#include <cmath>

#include "engine/core/Log.h"

namespace engine {
namespace {
// Bends the progress of an interval action along a curve. The ease keeps the clock: its inherited
// step produces t, update bends it and hands the result to the inner action's update, so the inner
// action is started and stopped but its own step is not used. For a lane, the ease adds its curve
// to what the inner action lends. Cloning and reversing build a new ease around a cloned or
// reversed inner action.
constexpr float kPi = 3.14159265358979f;
}

ActionEase* ActionEase::create(Curve curve, ActionInterval* inner, float parameter) {
  if (!inner) {
    logError("Engine: ease action needs an action");
    return nullptr;
  }
  auto* a = new ActionEase(curve, inner, parameter);
  a->autorelease();
  return a;
}

// The duration is copied from the inner action here, so a later change to the inner one does not
// reach the ease. create() has ruled out null before this reads it.
ActionEase::ActionEase(Curve curve, ActionInterval* inner, float parameter)
    : ActionInterval(inner->getDuration()), _curve(curve), _inner(inner), _parameter(parameter) {
  bool elastic =
      curve == Curve::ElasticIn || curve == Curve::ElasticOut || curve == Curve::ElasticInOut;
  if (elastic && !(_parameter > 0)) _parameter = 0.3f;  // NaN too
  inner->retain();
}

ActionEase::~ActionEase() { _inner->release(); }

void ActionEase::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _inner->startWithTarget(target);
}

void ActionEase::stop() {
  // An inner action without a target has already been stopped, or was never started.
  if (_inner->getTarget()) _inner->stop();
  ActionInterval::stop();
}

void ActionEase::update(float t) { _inner->update(ease(_curve, _parameter, t)); }

LaneFit ActionEase::lendEased(ActionLane& lane) const {
  LaneFit fit = _inner->lendSimple(lane);
  // Stored one higher because 0 means no curve in a lane: Curve::In, the first value, becomes 1.
  lane.curve = uint8_t(1 + int(_curve));
  lane.parameter = _parameter;
  return fit;
}

float ActionEase::easeOther(Curve c, float p, float t) {
  switch (c) {
    case Curve::In:
    case Curve::InOut:
      // This does not loop: ease() works out these two curves itself and comes here only for the
      // others.
      return ease(c, p, t);
    case Curve::Out:
      // The inverse of In: with rate 2, t = 0.25 gives 0.5. A rate of 0 would divide by zero, so
      // it gives 1.
      return p != 0 ? std::pow(t, 1 / p) : 1;
    case Curve::ExponentialIn:
      // The formula alone would start at 2^-10, about 0.001, so 0 is returned outright.
      return t <= 0 ? 0 : std::pow(2.0f, 10 * (t - 1));
    case Curve::ExponentialOut:
      return t >= 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Curve::ExponentialInOut:
      if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
      return t < 0.5f ? 0.5f * std::pow(2.0f, 20 * t - 10)
                      : 1 - 0.5f * std::pow(2.0f, -20 * t + 10);
    case Curve::SineIn:
      return 1 - std::cos(t * kPi / 2);
    case Curve::SineOut:
      return std::sin(t * kPi / 2);
    case Curve::SineInOut:
      return -0.5f * (std::cos(kPi * t) - 1);
    case Curve::ElasticIn: {
      if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
      float s = p / 4, u = t - 1;
      return -std::pow(2.0f, 10 * u) * std::sin((u - s) * 2 * kPi / p);
    }
    case Curve::ElasticOut: {
      if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
      float s = p / 4;
      // Overshoots on purpose: with period 0.3, t = 0.15 gives about 1.35. Inner actions must
      // therefore accept progress outside 0..1.
      return std::pow(2.0f, -10 * t) * std::sin((t - s) * 2 * kPi / p) + 1;
    }
    case Curve::ElasticInOut: {
      if (t <= 0 || t >= 1) return t <= 0 ? 0 : 1;
      float s = p / 4, u = t * 2 - 1;
      if (u < 0) return -0.5f * std::pow(2.0f, 10 * u) * std::sin((u - s) * 2 * kPi / p);
      return std::pow(2.0f, -10 * u) * std::sin((u - s) * 2 * kPi / p) * 0.5f + 1;
    }
  }
  return t;
}

Action* ActionEase::clone() const {
  auto* inner = dynamic_cast<ActionInterval*>(_inner->clone());
  return inner ? create(_curve, inner, _parameter) : nullptr;
}

Action* ActionEase::reverse() const {
  auto* inner = dynamic_cast<ActionInterval*>(_inner->reverse());
  // An inner action that can't be undone leaves the ease without a reverse too.
  if (!inner) return nullptr;
  Curve mirrored = _curve;
  switch (_curve) {
    case Curve::In:
      mirrored = Curve::Out;
      break;
    case Curve::Out:
      mirrored = Curve::In;
      break;
    case Curve::ExponentialIn:
      mirrored = Curve::ExponentialOut;
      break;
    case Curve::ExponentialOut:
      mirrored = Curve::ExponentialIn;
      break;
    case Curve::SineIn:
      mirrored = Curve::SineOut;
      break;
    case Curve::SineOut:
      mirrored = Curve::SineIn;
      break;
    case Curve::ElasticIn:
      mirrored = Curve::ElasticOut;
      break;
    case Curve::ElasticOut:
      mirrored = Curve::ElasticIn;
      break;
    default:
      break;  // the in-out curves mirror onto themselves
  }
  return create(mirrored, inner, _parameter);
}

}  // namespace engine
