// The script pack: "Script.pkg" in the script directory, read by its own
// reader instance (one pack through the pack format's reader, a one-entry
// element cache, names hashed over unsigned bytes), apart from the engine's
// pack list.
//
// Threads: the interpreter's thread only, under the interpreter lock; no lock
// of its own. The functions keep the documented names inside namespace
// ScriptPack, so they never meet the engine-pack functions of the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ScriptPack {

// Element id: the pack name hash with every byte taken as unsigned (the
// whole path, however long, as the engine packs hash it).
uint32_t PF_GetFileNameHash(const char* path);

// File handle on one element of the script pack (the IFile operations).
// Reference counted: InitPackFile leaves the count at 0; PF_OpenFile returns
// a handle holding one reference, which pfclose/Release gives back.
class ScriptPackFile {
 public:
  ScriptPackFile();
  void AddRef();
  void Release();  // deletes the handle at 0
  bool Open(const char* path);
  size_t Read(void* buffer, size_t size);
  size_t Write(const void* buffer, size_t size);  // read-only: always 0
  bool Seek(int64_t offset, int whence);          // SEEK_SET / SEEK_CUR / SEEK_END
  int64_t Tell() const;
  void Close();
  int64_t GetSize() const;
  const unsigned char* GetBuffer() const;  // whole content; null when closed

 private:
  void InitPackFile();

  int refs_;
  uint32_t id_;
  int slot_;  // -1 when not open
  std::shared_ptr<const std::vector<unsigned char>> buffer_;
  int64_t pos_;
};

// Null or empty dir: 0. Otherwise closes the current pack and opens
// dir + "/Script.pkg"; 1 if it opened. dir + "/Script.pkg" must fit in 259 bytes.
int PF_LoadScriptFiles(const char* dir);
// Closes the script pack and frees its cache entry.
void PF_ClearScriptFiles();
// A new handle on the element at path, or null (no pack, missing element, bad read).
ScriptPackFile* PF_OpenFile(const char* path);
// 1 if the script pack holds path's id.
int PF_IsFileExistInPack(const char* path);
ScriptPackFile* pfopen(const char* path, const char* mode);  // mode unused
void pfclose(ScriptPackFile* file);
int pfexists(const char* path);

// In-pack path: what follows the first "Script.pkg" (and one separator after
// it) within the first `length` bytes of path; "" when there is none.
std::string InPackPath(const char* path, size_t length);
// The same into a caller's buffer of at least length + 1 bytes.
void getscriptpath__(char* out, const char* path, size_t length);

// True while a script pack is open (tests, reload).
bool IsScriptPackOpen();

// ---- element checksums
// `rpgcore pack scripts` records a CRC-32 of every element's content in one
// more element, kChecksumElement (elements themselves stay headerless
// marshalled code). Layout, little-endian: "SCRC", version 1, count, count x
// (id, size, crc), then the CRC-32 of everything before it. An element of a
// later merge that the table does not list is unlisted, not damaged.
inline constexpr const char* kChecksumElement = ".rpgcore/checksums";

struct ChecksumEntry {
  uint32_t id, size, crc;
};
// CRC-32 (zlib, start 0) of an element's content.
uint32_t ElementCrc(const unsigned char* data, size_t size);
// The table element's bytes for these entries (sorted here by id).
std::vector<unsigned char> MakeChecksumTable(std::vector<ChecksumEntry> entries);
// False for a table that is cut short, of another version, or whose own CRC fails.
bool ParseChecksumTable(const unsigned char* data, size_t size, std::vector<ChecksumEntry>* out);

enum class ElementCheck {
  Verified,      // listed, size and CRC match
  Unlisted,      // the open pack's table does not list it (loads unchecked)
  NoTable,       // the open pack carries no table (loads unchecked)
  Damaged,       // listed, and its size or CRC differ
  TableDamaged,  // the open pack's table itself failed its check
};
// How the content read for the element at `path` stands against the open
// pack's checksums. Opening a pack logs one line when it has no table, a
// damaged one, or elements the table does not list.
ElementCheck CheckElement(const char* path, const unsigned char* data, size_t size);

}  // namespace ScriptPack
