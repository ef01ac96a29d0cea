// Fuzz target: pack open checks, lookups and element reads over arbitrary
// bytes, and element-list parsing of the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/pack/PackElementList.h"
#include "src/pack/PackFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pack::PackReader reader;
  if (reader.openMemory(data, size) == pack::OpenStatus::Ok) {
    std::vector<unsigned char> content;
    const auto& records = reader.records();
    size_t n = records.size() < 64 ? records.size() : 64;
    for (size_t i = 0; i < n; ++i) {
      int64_t at = reader.find(records[i].id);
      if (at < 0) continue;
      if (reader.readElement(static_cast<size_t>(at), content) && !content.empty()) {
        volatile unsigned char sink = content[content.size() - 1];
        (void)sink;
      }
    }
    reader.readElement(records.size(), content);  // one past the end must fail
  }
  PackFileElement list;
  list.Parse(reinterpret_cast<const char*>(data), size);
  for (const auto& row : list.Rows()) {
    PACK_ELEMENT_INFO copy;
    list.GetElemInfo(row.id, &copy);
  }
  pack::fileNameHash(std::string(reinterpret_cast<const char*>(data), size),
                     pack::HashBytes::Signed);
  return 0;
}
