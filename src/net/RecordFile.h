// The packet record file: received packets kept for replay without a server.
//
//   "REC" | header value (int32 LE, never negative) | records to the end
//   record: command (uint16 LE) | payload length n (int32 LE, 0..40960) |
//           n payload bytes, scrambled
//
// Scrambling (record files only): stored[0] = plain[0] ^ key, stored[i] =
// plain[i] ^ ~plain[i - 1]. The key is a build-time setting
// (RPGCORE_RECORD_KEY), the same for writing and reading.
//
// Reading keeps every whole record before the first one that is cut off or
// carries an impossible length, and says where and why it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#ifndef RPGCORE_RECORD_KEY
#define RPGCORE_RECORD_KEY 0x5C
#endif

namespace rpgcore {

constexpr uint8_t kRecordKey = RPGCORE_RECORD_KEY;
constexpr int kMaxRecordPayload = 40960;
constexpr size_t kRecordFileHeader = 7;
constexpr size_t kRecordHeader = 6;

void ScrambleRecord(const uint8_t* plain, size_t n, uint8_t* stored);
void UnscrambleRecord(const uint8_t* stored, size_t n, uint8_t* plain);

struct RecordedPacket {
  uint16_t command = 0;
  std::string payload;
};

struct RecordFile {
  enum class End {
    Complete,    // the records reach the end of the file exactly
    CutField,    // a command or length field is cut off
    BadLength,   // a length below 0 or above kMaxRecordPayload
    CutPayload,  // a payload is cut off
  };
  int32_t header = 0;
  std::vector<RecordedPacket> records;
  End end = End::Complete;
  size_t endOffset = 0;  // where reading stopped
};

// What an End means, for logs and tools.
const char* RecordEndText(RecordFile::End end);

// Parses a whole file's bytes. False when it is no record file (shorter than
// its header, or a magic other than "REC").
bool ParseRecordFile(const uint8_t* data, size_t size, RecordFile* out);
// Reads and parses path; false (and why) when it cannot be read or parsed.
bool ReadRecordFile(const std::string& path, RecordFile* out, std::string* why);

// Creates (or truncates) path with the file header; negative values are
// stored as 0. False when the file cannot be written.
bool CreateRecordFile(const std::string& path, int32_t header);
// Appends one record. False when the file cannot be opened or written, or
// the payload is longer than a record holds.
bool AppendRecord(const std::string& path, uint16_t command, const uint8_t* payload, size_t n);

}  // namespace rpgcore
