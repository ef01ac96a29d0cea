// The map's millisecond clock.
#include "src/map/MapClock.h"

#include <chrono>

namespace rpgcore {
namespace {

// Reads the steady clock unless another function is installed; the cast keeps the low 32 bits, so
// values wrap after about 49.7 days and intervals need unsigned subtraction.
uint32_t steadyMilliseconds() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

MapClock g_clock = steadyMilliseconds;

}  // namespace

uint32_t mapMilliseconds() { return g_clock(); }

void setMapClock(MapClock clock) { g_clock = clock ? clock : steadyMilliseconds; }

}  // namespace rpgcore
