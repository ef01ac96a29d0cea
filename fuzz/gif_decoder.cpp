// Fuzz target: the GIF decoder on arbitrary bytes. Every read must stay in
// the data and every write in its buffer; a hostile file ends in false.
#include <cstddef>
#include <cstdint>

#include "src/sprite/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rpgcore::GifDecoder d;
  d.setMemoryBudget(8u << 20);  // keeps each run fast; the limit path is fuzzed too
  d.initWithData(data, size, "fuzz");
  for (int i = 0; i < d.TotalFrames(); ++i) {
    const rpgcore::GifFrame* f = d.getFrameByIndex(i);
    volatile uint8_t sink = f->getData()[f->getDataLen() - 1];
    (void)sink;
  }
  return 0;
}
