// Process-wide settings of the desktop host (see HostProcess.h).
#include "host/desktop/HostProcess.h"

#include <malloc.h>

#include <mutex>

namespace host {

void keepFrameMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A fixed mmap threshold also turns off the dynamic adjustment.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
  });
}

}  // namespace host
