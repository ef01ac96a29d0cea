// Fuzz target: PNG and JPEG pictures on arbitrary bytes. A hostile picture
// must end in false (no read outside the data, no oversized allocation).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/Log.h"
#include "engine/image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (engine::setLogSink([](engine::LogLevel, const std::string&) {}), true);
  (void)quiet;
  engine::Image image;
  if (image.initWithImageData(data, size) && image.getDataLen() > 0) {
    volatile unsigned char sink = image.getData()[image.getDataLen() - 1];
    (void)sink;
  }
  return 0;
}
