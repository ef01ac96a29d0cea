// Progress actions: move a ProgressTimer's percentage (engine/draw). On any
// other node they do nothing. Threads: frame-loop thread only.
#pragma once
#include "engine/actions/ActionInterval.h"

namespace engine {

class ProgressTimer;

// From the timer's percentage to `percent`; a timer at 100 starts from 0,
// so a repeated progress-to sweeps every round. No reverse (its start is
// only known when it runs).
class ProgressTo : public ActionInterval {
 public:
  static ProgressTo* create(float duration, float percent);
  Action* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 private:
  ProgressTo(float d, float percent) : ActionInterval(d), _to(percent) {}
  ProgressTimer* _timer = nullptr;  // the target, when it is a progress timer
  float _from = 0, _to;
};

class ProgressFromTo : public ActionInterval {
 public:
  static ProgressFromTo* create(float duration, float fromPercent, float toPercent);
  Action* clone() const override;
  // From the end back to the start.
  Action* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 private:
  ProgressFromTo(float d, float from, float to) : ActionInterval(d), _from(from), _to(to) {}
  ProgressTimer* _timer = nullptr;
  float _from, _to;
};

}  // namespace engine
