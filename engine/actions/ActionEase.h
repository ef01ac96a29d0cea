// Ease actions: run an interval action with its time bent by an easing curve.
// create() returns an autoreleased action, or null for a null inner action (logged).
#pragma once
#include <cmath>

#include "engine/actions/ActionInterval.h"

namespace engine {

class ActionEase : public ActionInterval {
 public:
  enum class Curve {
    In,
    Out,
    InOut,  // t^rate family
    ExponentialIn,
    ExponentialOut,
    ExponentialInOut,
    SineIn,
    SineOut,
    SineInOut,
    ElasticIn,
    ElasticOut,
    ElasticInOut,  // parameter: the period
  };
  // parameter: the rate (In/Out/InOut) or the period (Elastic, 0.3 when <= 0); unused otherwise.
  static ActionEase* create(Curve curve, ActionInterval* inner, float parameter = 0);
  ~ActionEase() override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;
  // Over a simple action: that action with this curve.
  LaneFit lendEased(ActionLane& lane) const override;
  void takeRunning(const ActionLane& lane) override { _inner->takeRunning(lane); }
  Action* clone() const override;
  // The mirrored curve (In <-> Out) over the reversed inner action.
  Action* reverse() const override;

  Curve getCurve() const { return _curve; }
  float getParameter() const { return _parameter; }
  ActionInterval* getInnerAction() const { return _inner; }
  // The curve itself, for tests and other users. The rate curves (most
  // eases, a few multiplications over whole rates) are inline.
  static float ease(Curve curve, float parameter, float t) {
    if (curve == Curve::In) return power(t, parameter);
    if (curve == Curve::InOut) {
      t *= 2;
      return t < 1 ? 0.5f * power(t, parameter) : 1 - 0.5f * power(2 - t, parameter);
    }
    return easeOther(curve, parameter, t);
  }

 private:
  ActionEase(Curve curve, ActionInterval* inner, float parameter);
  // t to the power p; the usual whole rates by multiplication, which is
  // exact where pow is and costs a fraction of it.
  static float power(float t, float p) {
    if (p == 2) return t * t;
    if (p == 3) return t * t * t;
    if (p == 1) return t;
    return std::pow(t, p);
  }
  static float easeOther(Curve curve, float parameter, float t);
  Curve _curve;
  ActionInterval* _inner;  // retained
  float _parameter;
};

}  // namespace engine
