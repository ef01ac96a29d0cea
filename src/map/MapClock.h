// The map's millisecond clock: wall-clock milliseconds as a wrapping 32-bit
// value, for the load time-out and the load time. Tests and tools may set
// their own.
#pragma once

#include <cstdint>

namespace rpgcore {

using MapClock = uint32_t (*)();

// Milliseconds of the clock in force (the steady clock by default).
uint32_t mapMilliseconds();
// Installs a clock; nullptr puts the steady clock back.
void setMapClock(MapClock clock);

}  // namespace rpgcore
