// Writing and reading packet record files.
#include "src/net/RecordFile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace rpgcore {
namespace {

// Builds and parses packet records in memory and on disk. Creating a file writes its header; each
// append then opens the file again, scrambles one payload into a stack buffer and writes it at the
// end. Reading loads the whole file and passes the bytes to the parser, which unscrambles payloads
// record by record. No state is kept between calls, but the header must be created before the
// first append, which neither writes nor checks one.
void putLE(uint8_t* out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t getLE(const uint8_t* in, int n) {
  uint32_t v = 0;
  // Starts from the highest byte: 34 12 becomes 0x12, then 0x1234.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

bool writeAll(FILE* f, const void* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, f) == n;
}

}  // namespace

void ScrambleRecord(const uint8_t* plain, size_t n, uint8_t* stored) {
  // The two buffers must differ: each step reads the previous plain byte, which writing in place
  // would have replaced. Plain 01 02 stores its second byte as 02 ^ FE = FC.
  for (size_t i = 0; i < n; ++i)
    stored[i] = static_cast<uint8_t>(i == 0 ? plain[0] ^ kRecordKey : plain[i] ^ ~plain[i - 1]);
}

void UnscrambleRecord(const uint8_t* stored, size_t n, uint8_t* plain) {
  // Must run forward, since each step needs the plain byte just recovered: FC after plain 01 gives
  // FC ^ FE = 02.
  for (size_t i = 0; i < n; ++i)
    plain[i] = static_cast<uint8_t>(i == 0 ? stored[0] ^ kRecordKey : stored[i] ^ ~plain[i - 1]);
}

const char* RecordEndText(RecordFile::End end) {
  switch (end) {
    case RecordFile::End::Complete:
      return "complete";
    case RecordFile::End::CutField:
      return "a record's command or length is cut off";
    case RecordFile::End::BadLength:
      return "a record's length is outside 0..40960";
    case RecordFile::End::CutPayload:
      return "a record's payload is cut off";
  }
  return "?";
}

bool ParseRecordFile(const uint8_t* data, size_t size, RecordFile* out) {
  *out = RecordFile{};
  if (size < kRecordFileHeader || std::memcmp(data, "REC", 3) != 0) return false;
  out->header = static_cast<int32_t>(getLE(data + 3, 4));
  size_t at = kRecordFileHeader;
  while (at < size) {
    if (size - at < kRecordHeader) {
      out->end = RecordFile::End::CutField;
      break;
    }
    const uint16_t command = static_cast<uint16_t>(getLE(data + at, 2));
    const int32_t length = static_cast<int32_t>(getLE(data + at + 2, 4));
    if (length < 0 || length > kMaxRecordPayload) {
      out->end = RecordFile::End::BadLength;
      break;
    }
    // The header check above keeps this unsigned subtraction from wrapping. With 10 bytes left, a
    // length of 4 fits and 5 is cut.
    if (size - at - kRecordHeader < static_cast<size_t>(length)) {
      out->end = RecordFile::End::CutPayload;
      break;
    }
    RecordedPacket packet;
    packet.command = command;
    packet.payload.resize(static_cast<size_t>(length));
    UnscrambleRecord(data + at + kRecordHeader, static_cast<size_t>(length),
                     reinterpret_cast<uint8_t*>(packet.payload.data()));
    out->records.push_back(std::move(packet));
    at += kRecordHeader + static_cast<size_t>(length);
  }
  // After an early stop this is the start of the refused record, because the position moves only
  // past whole ones.
  out->endOffset = at;
  // A damaged tail still returns true; callers must look at end to notice it.
  return true;
}

bool ReadRecordFile(const std::string& path, RecordFile* out, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (why) *why = "cannot open";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) {
    if (why) *why = "cannot read";
    return false;
  }
  if (!ParseRecordFile(bytes.data(), bytes.size(), out)) {
    if (why) *why = "not a record file";
    return false;
  }
  return true;
}

bool CreateRecordFile(const std::string& path, int32_t header) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  uint8_t head[kRecordFileHeader] = {'R', 'E', 'C'};
  putLE(head + 3, static_cast<uint32_t>(header < 0 ? 0 : header), 4);
  const bool ok = writeAll(f, head, sizeof head);
  // Closing comes first so that it happens even after a failed write, and its result counts
  // because buffered bytes may reach the file only then.
  return std::fclose(f) == 0 && ok;
}

bool AppendRecord(const std::string& path, uint16_t command, const uint8_t* payload, size_t n) {
  // This limit also keeps the payload within the fixed stack buffer below.
  if (n > static_cast<size_t>(kMaxRecordPayload) || (n > 0 && !payload)) return false;
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  uint8_t record[kRecordHeader + kMaxRecordPayload];
  putLE(record, command, 2);
  putLE(record + 2, static_cast<uint32_t>(n), 4);
  ScrambleRecord(payload, n, record + kRecordHeader);
  // One write per record, so a crash leaves at most one record cut short.
  const bool ok = writeAll(f, record, kRecordHeader + n);
  return std::fclose(f) == 0 && ok;
}

}  // namespace rpgcore
