// Fuzz target: the packet record file reader. Any file must end in "not a
// record file" or the whole records before the first damaged one.
#include <cstdint>

#include "src/net/RecordFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rpgcore::RecordFile file;
  if (!rpgcore::ParseRecordFile(data, size, &file)) return 0;
  size_t total = rpgcore::kRecordFileHeader;
  for (const rpgcore::RecordedPacket& p : file.records) {
    if (p.payload.size() > static_cast<size_t>(rpgcore::kMaxRecordPayload)) __builtin_trap();
    total += rpgcore::kRecordHeader + p.payload.size();
  }
  if (total != file.endOffset || file.endOffset > size) __builtin_trap();
  return 0;
}
