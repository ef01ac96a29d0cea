// Little-endian helpers and a schema-less reader of one message's records,
// shared by the schema loader and the codec. Internal to src/net/sproto.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sproto::wire {

// Little-endian loads and stores: plain memory moves on little-endian hosts
// (every target we build for), byte by byte elsewhere.
inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t u64(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  return static_cast<uint64_t>(u32(p)) | (static_cast<uint64_t>(u32(p + 4)) << 32);
}

inline void putU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
    return;
  }
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putU64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
    return;
  }
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One record of a message: a present field (inline value or chunk) at a tag.
struct Record {
  int64_t tag;
  bool chunk;           // the value is the chunk at data/size
  uint32_t value;       // inline value (r/2 - 1) when !chunk
  const uint8_t* data;  // chunk content
  uint32_t size;        // chunk length
};

// A record as it stands in the header, skips included (the loader reads
// protocols by position).
struct RawRecord {
  uint16_t raw;
  const uint8_t* data;  // chunk content when raw == 0
  uint32_t size;
};

// Reads the header and the chunks of the message at p (size bytes). Every
// chunk must lie inside the input; lengths are compared in 64 bits. On
// success *consumed is the message's length (bytes after it are not read).
inline bool readRaw(const uint8_t* p, size_t size, std::vector<RawRecord>* out, size_t* consumed,
                    const char** error) {
  out->clear();
  if (size < 2) {
    *error = "truncated header";
    return false;
  }
  const uint64_t n = u16(p);
  const uint64_t header = 2 + 2 * n;
  if (size < header) {
    *error = "truncated header";
    return false;
  }
  uint64_t pos = header;
  out->reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const uint16_t r = u16(p + 2 + 2 * i);
    RawRecord rec{r, nullptr, 0};
    if (r == 0) {
      if (size - pos < 4) {
        *error = "truncated chunk length";
        return false;
      }
      const uint64_t len = u32(p + pos);
      if (len > size - pos - 4) {
        *error = "chunk runs past the end";
        return false;
      }
      rec.data = p + pos + 4;
      rec.size = static_cast<uint32_t>(len);
      pos += 4 + len;
    }
    out->push_back(rec);
  }
  *consumed = static_cast<size_t>(pos);
  return true;
}

// The present fields of raw records, with their tags (skips applied).
inline void toRecords(const std::vector<RawRecord>& raw, std::vector<Record>* out) {
  out->clear();
  int64_t tag = -1;
  for (const RawRecord& r : raw) {
    ++tag;
    if (r.raw & 1) {
      tag += r.raw >> 1;
      continue;
    }
    if (r.raw == 0) {
      out->push_back(Record{tag, true, 0, r.data, r.size});
    } else {
      out->push_back(Record{tag, false, static_cast<uint32_t>(r.raw / 2 - 1), nullptr, 0});
    }
  }
}

// Splits an array chunk of chunks (string, binary and struct elements).
inline bool splitChunks(const uint8_t* p, uint64_t size,
                        std::vector<std::pair<const uint8_t*, uint32_t>>* out) {
  out->clear();
  uint64_t pos = 0;
  while (pos < size) {
    if (size - pos < 4) return false;
    const uint64_t len = u32(p + pos);
    if (len > size - pos - 4) return false;
    out->emplace_back(p + pos + 4, static_cast<uint32_t>(len));
    pos += 4 + len;
  }
  return true;
}

}  // namespace sproto::wire
