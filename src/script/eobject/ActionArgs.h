// Whole numbers the action constructors take as script floats (repeat and
// jump counts, grid sizes).
#pragma once

#include <limits>

namespace eobject {

// `f` truncated toward zero into I; NaN and negatives give 0, values past
// I's range give its largest value (the conversion itself would be
// undefined there).
template <class I>
I countFrom(float f) {
  if (!(f > 0)) return 0;
  if (f >= static_cast<float>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(f);
}

}  // namespace eobject
