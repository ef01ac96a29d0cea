// Fuzz target: the scrambled voice file reader, unscrambling, appending, and
// the AMR stream inside. A mask of 0 or past the end is refused, never read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/voice/AmrFormat.h"
#include "src/voice/VoiceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  voice::VoiceFileView view;
  if (!voice::readVoiceFile(data, size, &view).ok()) return 0;
  const std::vector<uint8_t> stream = voice::unscrambleVoiceFile(view);
  voice::AmrStreamInfo info;
  voice::inspectAmr(stream.data(), stream.size(), &info);
  // Scrambling is its own inverse; appending continues the same key.
  std::vector<uint8_t> mask(view.mask, view.mask + view.maskLength);
  const std::vector<uint8_t> again = voice::makeVoiceFile(mask, stream.data(), stream.size());
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) __builtin_trap();
  std::vector<uint8_t> file(data, data + size);
  if (!voice::appendVoiceFile(&file, stream.data(), stream.size()).ok()) __builtin_trap();
  return 0;
}
