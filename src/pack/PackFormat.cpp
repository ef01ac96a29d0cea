// Pack format: name hashes, the index transform and the checked reader.
#include "src/pack/PackFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

// Records are read and written as raw memory.
static_assert(std::endian::native == std::endian::little, "packs are little-endian");

// Hashes path names to element ids, applies the XOR transform to index blocks and reads packs from
// a file or from memory. Both ways of opening end in load, which checks the trailer before it
// allocates and decodes the index; a failure at any step leaves the reader closed. Element reads
// then work from the decoded records and go through readAt, which keeps each access inside the
// pack.
uint32_t g_nVersion = 0;

namespace pack {
namespace {

// k is the 1-based position of the value, so the same bytes in another order hash differently. For
// "a" the first step gives 97 * 1, then times 0xFFFFFFEF (-17 mod 2^32) makes 0xFFFFF98F; a
// following "b" adds 98 * 2. One subtraction is a full modulo, since a 32-bit value is below twice
// 0x8000000B.
struct HashState {
  uint32_t h = 0;
  uint32_t k = 0;
  void add(int32_t v) {
    ++k;
    h += static_cast<uint32_t>(v) * k;  // wraps mod 2^32, v may be negative
    if (h >= 0x8000000Bu) h -= 0x8000000Bu;
    h *= 0xFFFFFFEFu;
  }
};

// Matters only for bytes above 127: 0xE9 counts as -23 when signed and as 233 otherwise, so the
// two modes give different ids for such names.
int32_t byteValue(unsigned char c, HashBytes bytes) {
  return bytes == HashBytes::Signed ? static_cast<int32_t>(static_cast<signed char>(c))
                                    : static_cast<int32_t>(c);
}

// Spellings of one path share an id: one leading "./" is skipped, A-Z are lowered, either slash
// counts as a backslash, repeats collapse and a separator in first place is dropped.
// "./Data//A.TXT" and "data\a.txt" therefore hash alike. An empty path leaves h at 0 and yields
// kEmptyHash, the same as a null one.
uint32_t hashPath(const char* p, size_t n, HashBytes bytes) {
  if (n >= 2 && p[0] == '.' && (p[1] == '/' || p[1] == '\\')) {
    p += 2;
    n -= 2;
  }
  HashState s;
  bool lastSeparator = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 'A' && c <= 'Z') {
      s.add(c + 32);
      lastSeparator = false;
    } else if (c == '/' || c == '\\') {
      if (i == 0 || lastSeparator) continue;
      s.add('\\');
      lastSeparator = true;
    } else {
      s.add(byteValue(c, bytes));
      lastSeparator = false;
    }
  }
  return s.h ^ kEmptyHash;
}

// pread may return fewer bytes than asked, so it loops until the length is met. End of file counts
// as failure, and the buffer may then be partly filled.
bool preadAll(int fd, void* buffer, size_t length, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

uint32_t fileNameHash(const char* path, HashBytes bytes) {
  if (!path) return kEmptyHash;
  return hashPath(path, std::strlen(path), bytes);
}

uint32_t fileNameHash(const std::string& path, HashBytes bytes) {
  // Hash up to the first NUL, as a C string would be.
  return hashPath(path.c_str(), std::strlen(path.c_str()), bytes);
}

// The transform is its own inverse and may run in place. Positions count from src and the mask
// repeats every 256 bytes (byte 0x105 is XORed with 0x05), so a block must be passed from its
// start.
void positionXor(const void* src, void* dst, size_t length) {
  auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  for (size_t i = 0; i < length; ++i) d[i] = static_cast<unsigned char>(s[i] ^ (i & 0xFF));
}

// Records must be in ascending unsigned id order. With ids 5, 9, 12 and a search for 10, the
// middle goes to 9, then 12, and the range empties: -1.
int64_t findRecord(const XPackIndexEntry* records, size_t count, uint32_t id) {
  size_t lo = 0, hi = count;  // half-open; same result as the inclusive search
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    uint32_t m = records[mid].id;
    if (m == id) return static_cast<int64_t>(mid);
    if (m < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

const char* openStatusText(OpenStatus status) {
  switch (status) {
    case OpenStatus::Ok:
      return "ok";
    case OpenStatus::CannotOpen:
      return "cannot open the file";
    case OpenStatus::TooSmall:
      return "file too small to be a pack";
    case OpenStatus::ShortRead:
      return "short read of the header, trailer or index";
    case OpenStatus::EmptyPack:
      return "the pack holds no element";
    case OpenStatus::TooManyRecords:
      return "element count above 200000";
    case OpenStatus::BadIndexSize:
      return "index size does not match the element count";
    case OpenStatus::IndexPastFile:
      return "index block does not fit in the file";
    case OpenStatus::NoMemory:
      return "no memory for the index";
  }
  return "unknown";
}

PackReader::~PackReader() { close(); }

void PackReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  memory_.clear();
  memory_.shrink_to_fit();
  inMemory_ = false;
  fileSize_ = 0;
  trailer_ = {};
  records_.clear();
  records_.shrink_to_fit();
}

OpenStatus PackReader::open(const std::string& path) {
  close();
  fd_ =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO is refused, not waited on
  if (fd_ < 0) return OpenStatus::CannotOpen;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    return OpenStatus::CannotOpen;
  }
  // Must be set before load, because readAt checks its bounds against it.
  fileSize_ = static_cast<uint64_t>(st.st_size);
  OpenStatus s = load();
  if (s != OpenStatus::Ok) close();
  return s;
}

OpenStatus PackReader::openMemory(const void* data, size_t size) {
  close();
  try {
    // The reader keeps its own copy, so the caller may free data afterwards.
    memory_.assign(static_cast<const unsigned char*>(data),
                   static_cast<const unsigned char*>(data) + size);
  } catch (const std::bad_alloc&) {
    return OpenStatus::NoMemory;
  }
  inMemory_ = true;
  fileSize_ = size;
  OpenStatus s = load();
  if (s != OpenStatus::Ok) close();
  return s;
}

bool PackReader::readAt(uint64_t offset, void* buffer, size_t length) const {
  // Offset is tested first so that the subtraction cannot wrap. In a 100-byte pack, 20 bytes at
  // offset 90 are refused because only 10 remain.
  if (offset > fileSize_ || length > fileSize_ - offset) return false;
  if (length == 0) return true;
  if (inMemory_) {
    std::memcpy(buffer, memory_.data() + offset, length);
    return true;
  }
  return fd_ >= 0 && preadAll(fd_, buffer, length, offset);
}

OpenStatus PackReader::load() {
  if (fileSize_ <= kTrailerSize) return OpenStatus::TooSmall;
  uint32_t version;
  if (!readAt(0, &version, sizeof version)) return OpenStatus::ShortRead;
  if (!readAt(fileSize_ - kTrailerSize, &trailer_, sizeof trailer_)) return OpenStatus::ShortRead;
  if (trailer_.count == 0) return OpenStatus::EmptyPack;
  // Bounds the count before it sizes the record array.
  if (trailer_.count > kPackMaxElements) return OpenStatus::TooManyRecords;
  uint64_t indexSize = uint64_t{trailer_.count} * sizeof(XPackIndexEntry);
  // Stored and plain size must both equal the count times the record size, so the block can be
  // read straight into the records.
  if (trailer_.indexSize != indexSize || trailer_.storedIndexSize != trailer_.indexSize)
    return OpenStatus::BadIndexSize;
  // The block must sit between the version word and the trailer.
  if (uint64_t{kVersionSize} + indexSize + kTrailerSize > fileSize_)
    return OpenStatus::IndexPastFile;
  try {
    records_.resize(trailer_.count);
  } catch (const std::bad_alloc&) {
    return OpenStatus::NoMemory;
  }
  if (!readAt(indexOffset(), records_.data(), indexSize)) return OpenStatus::ShortRead;
  positionXor(records_.data(), records_.data(), indexSize);
  return OpenStatus::Ok;
}

bool PackReader::readElementInto(size_t index, void* buffer, size_t bufferSize) const {
  if (index >= records_.size()) return false;
  const XPackIndexEntry& e = records_[index];
  if (storageMethod(e) != 0 || storedSize(e) != e.origSize) return false;
  if (bufferSize < e.origSize) return false;
  // Summed in 64 bits: offset 0xFFFFFFF0 plus 0x20 stays past 4 GiB instead of wrapping to 0x10
  // and passing the check.
  if (uint64_t{e.offset} + e.origSize > fileSize_) return false;
  return readAt(e.offset, buffer, e.origSize);
}

bool PackReader::readElement(size_t index, std::vector<unsigned char>& out) const {
  if (index >= records_.size()) return false;
  const XPackIndexEntry& e = records_[index];
  if (storageMethod(e) != 0 || storedSize(e) != e.origSize) return false;
  if (uint64_t{e.offset} + e.origSize > fileSize_) return false;
  try {
    // Resized only after the range check, so a bad record cannot ask for more memory than the pack
    // is long. Earlier failures leave out untouched.
    out.resize(e.origSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return readAt(e.offset, out.data(), e.origSize);
}

}  // namespace pack

uint32_t PF_GetFileNameHash(const char* path) {
  return pack::fileNameHash(path, pack::HashBytes::Signed);
}

// Unlike the path hash, this takes bytes as they are, without case folding or separator handling:
// "Data" and "data" differ here but share a path id.
uint32_t PF_StringHash(const char* text) {
  pack::HashState s;
  if (text) {
    for (const char* p = text; *p; ++p) s.add(static_cast<signed char>(*p));
  }
  return s.h ^ pack::kEmptyHash;
}

bool PF_Compress(const void* source, uint32_t length, void* destination, uint32_t* outLength,
                 int /*level*/) {
  // Because the XOR undoes itself, one routine serves both directions; the output is as long as
  // the input.
  return PF_Decompress(source, length, destination, outLength);
}

bool PF_Decompress(const void* source, uint32_t length, void* destination, uint32_t* outLength) {
  // With length 0 neither buffer is touched, so both may be null.
  if (length > 0) pack::positionXor(source, destination, length);
  if (outLength) *outLength = length;
  return true;
}
