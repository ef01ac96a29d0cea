// Element list reading and writing.
#include "src/pack/PackElementList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "src/pack/InputFile.h"
#include "src/pack/SafeWrite.h"

namespace pack {

std::string elementListPath(const std::string& packPath) { return packPath + ".txt"; }

void setRowName(PACK_ELEMENT_INFO& row, const std::string& name) {
  size_t n = std::min(std::strlen(name.c_str()), sizeof row.fileName - 1);
  std::memcpy(row.fileName, name.data(), n);
  row.fileName[n] = 0;
}

}  // namespace pack

namespace {

bool mktimeLocal(int y, int mo, int d, int h, int mi, int s, int32_t* out) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || t < INT32_MIN || t > INT32_MAX) return false;
  *out = static_cast<int32_t>(t);
  return true;
}

int32_t fullLocalToTime(int y, int mo, int d, int h, int mi, int s) {
  int32_t t;
  return mktimeLocal(y, mo, d, h, mi, s, &t) ? t : 0;
}

// mktime re-reads the time zone on every call; the rows of a list share a
// handful of hours, so the start of the last hour converted is remembered
// (zone offsets change on hour boundaries).
int32_t localToTime(int y, int mo, int d, int h, int mi, int s) {
  static thread_local int key[4] = {-1, -1, -1, -1};
  static thread_local int32_t hourStart = 0;
  if (mi < 0 || mi > 59 || s < 0 || s > 59) return fullLocalToTime(y, mo, d, h, mi, s);
  if (key[0] != y || key[1] != mo || key[2] != d || key[3] != h) {
    int32_t t;
    if (!mktimeLocal(y, mo, d, h, 0, 0, &t)) return 0;
    key[0] = y;
    key[1] = mo;
    key[2] = d;
    key[3] = h;
    hourStart = t;
  }
  int64_t t = int64_t{hourStart} + mi * 60 + s;
  return t > INT32_MAX ? 0 : static_cast<int32_t>(t);
}

std::tm timeToLocal(int32_t time) {
  // localtime_r also re-reads the zone each call. Zone offsets and their
  // changes fall on quarter hours, so within one UTC quarter hour only the
  // minutes and seconds move: convert the quarter's start once.
  static thread_local int64_t cachedQuarter = INT64_MIN;
  static thread_local std::tm cachedTm{};
  int64_t quarter = (int64_t{time} - ((time % 900 + 900) % 900)) / 900;
  int within = static_cast<int>(int64_t{time} - quarter * 900);
  if (quarter != cachedQuarter) {
    std::time_t t = static_cast<std::time_t>(quarter * 900);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) {
      std::tm none{};
      none.tm_year = 0;  // 1900
      none.tm_mon = 0;   // month 1
      return none;
    }
    cachedQuarter = quarter;
    cachedTm = tm;
  }
  std::tm tm = cachedTm;
  int sec = tm.tm_sec + within;
  tm.tm_min += sec / 60;
  tm.tm_sec = sec % 60;
  if (tm.tm_min >= 60) {  // only in zones with odd historic offsets
    std::time_t t = time;
    localtime_r(&t, &tm);
  }
  return tm;
}

// Strict readers for the canonical row text the writer produces; anything
// else falls back to sscanf, so what is accepted stays exactly sscanf's.
struct Cursor {
  const char* p;
  bool dec(int& out) {
    bool neg = *p == '-';
    const char* q = p + (neg ? 1 : 0);
    int64_t v = 0;
    int n = 0;
    while (*q >= '0' && *q <= '9' && n < 10) v = v * 10 + (*q++ - '0'), ++n;
    if (n == 0 || n == 10) return false;
    out = static_cast<int>(neg ? -v : v);
    p = q;
    return true;
  }
  bool hex(unsigned& out) {
    uint32_t v = 0;
    int n = 0;
    for (;; ++n) {
      char c = p[n];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0 || n == 8) break;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    if (n == 0 || (n == 8 && std::isxdigit(static_cast<unsigned char>(p[8])))) return false;
    out = v;
    p += n;
    return true;
  }
  bool lit(char c) {
    if (*p != c) return false;
    ++p;
    return true;
  }
};

bool scanHead(const char* line, int& index, unsigned& id, int& y, int& mo, int& d, int& h, int& mi,
              int& s) {
  Cursor c{line};
  if (c.dec(index) && c.lit('\t') && c.hex(id) && c.lit('\t') && c.dec(y) && c.lit('-') &&
      c.dec(mo) && c.lit('-') && c.dec(d) && c.lit(' ') && c.dec(h) && c.lit(':') && c.dec(mi) &&
      c.lit(':') && c.dec(s))
    return true;
  return std::sscanf(line, "%d\t%x\t%d-%d-%d %d:%d:%d", &index, &id, &y, &mo, &d, &h, &mi, &s) == 8;
}

bool scanTail(const char* text, int& orig, int& stored, unsigned& method, unsigned& crc) {
  Cursor c{text};
  if (c.dec(orig) && c.lit('\t') && c.dec(stored) && c.lit('\t') && c.hex(method) && c.lit('\t') &&
      c.hex(crc))
    return true;
  return std::sscanf(text, "%d\t%d\t%x\t%x", &orig, &stored, &method, &crc) == 4;
}

char* putDec(char* p, int64_t v) {
  char buf[24];
  char* q = buf + sizeof buf;
  bool neg = v < 0;
  uint64_t u = neg ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
  do {
    *--q = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) *--q = '-';
  while (q < buf + sizeof buf) *p++ = *q++;
  return p;
}

char* putHex(char* p, uint32_t v) {
  char buf[8];
  char* q = buf + sizeof buf;
  do {
    *--q = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  while (q < buf + sizeof buf) *p++ = *q++;
  return p;
}

// The longest row: nine decimal fields of up to 11 characters, three hex
// fields of 8, a 128-byte name, separators and the line end.
constexpr size_t kMaxRowText = 9 * 11 + 3 * 8 + 128 + 16;

// One row; false when the row is malformed.
bool parseRow(const std::string& line, int32_t expectedIndex, PACK_ELEMENT_INFO& row) {
  int index, y, mo, d, h, mi, s;
  unsigned id;
  if (!scanHead(line.c_str(), index, id, y, mo, d, h, mi, s)) return false;
  if (index != expectedIndex) return false;
  std::memset(&row, 0, sizeof row);
  size_t numbers;
  size_t slash = line.find('\\');
  if (slash != std::string::npos) {
    size_t tab = line.find('\t', slash);
    if (tab == std::string::npos) return false;
    size_t n = std::min(tab - slash, sizeof row.fileName - 1);
    std::memcpy(row.fileName, line.data() + slash, n);
    row.fileName[n] = 0;
    numbers = tab + 1;
  } else {
    size_t colon = line.rfind(':');
    size_t t1 = colon == std::string::npos ? std::string::npos : line.find('\t', colon);
    size_t t2 = t1 == std::string::npos ? std::string::npos : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) return false;
    numbers = t2 + 1;
  }
  int orig, stored;
  unsigned method, crc;
  if (!scanTail(line.c_str() + numbers, orig, stored, method, crc)) return false;
  row.index = index;
  row.id = id;
  row.origSize = static_cast<uint32_t>(orig);
  row.storageWord = (static_cast<uint32_t>(stored) & 0x1FFFFFFFu) | (method << 29);
  row.time = localToTime(y, mo, d, h, mi, s);
  row.crc = crc;
  return true;
}

}  // namespace

int PackFileElement::Load(const char* path, std::string* why) {
  Clear();
  if (why) why->clear();
  if (!path) return 0;
  std::string data, reason;
  if (!pack::readRegularFile(path, kMaxListFileSize, data, &reason)) {
    struct stat st;
    if (why && ::stat(path, &st) == 0) *why = reason;
    return 0;
  }
  return Parse(data.data(), data.size());
}

int PackFileElement::Parse(const char* data, size_t size) {
  Clear();
  // One row a line: counting the lines first sizes the rows exactly, where
  // a guess from the byte count would regrow (and copy) the array. A row
  // reads at least "0\t0\t0-0-0 0:0:0\t0\t0\t0\t0" (24 bytes), so a file of
  // empty lines cannot ask for more than that allows.
  size_t lines = 0;
  for (const char* p = data;
       size &&
       (p = static_cast<const char*>(std::memchr(p, '\n', size - static_cast<size_t>(p - data))));
       ++p)
    ++lines;
  std::vector<PACK_ELEMENT_INFO> rows;
  rows.reserve(std::min(lines, size / 24) + 1);
  size_t at = 0;
  int lineNo = 0;
  bool headerOk = false;
  std::string line;  // reused: one allocation for the whole list
  while (at < size) {
    const char* nl = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
    size_t end = nl ? static_cast<size_t>(nl - data) : size;
    line.assign(data + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) break;
    ++lineNo;
    if (lineNo == 1) {
      int total, y, mo, d, h, mi, s;
      unsigned crc;
      if (std::sscanf(line.c_str(), "Totals:%d\tPackTime:%d-%d-%d %d:%d:%d\tCRC:%x", &total, &y,
                      &mo, &d, &h, &mi, &s, &crc) != 8)
        break;
      total_ = total;
      crc_ = crc;
      headerOk = true;
      continue;
    }
    if (lineNo == 2) continue;
    PACK_ELEMENT_INFO row;
    if (!parseRow(line, lineNo - 3, row)) break;
    rows.push_back(row);
  }
  if (!headerOk) return 0;
  // Rows describe index records, so they come sorted by id; a list edited
  // out of order is sorted here so lookups stay correct.
  auto byId = [](const PACK_ELEMENT_INFO& a, const PACK_ELEMENT_INFO& b) { return a.id < b.id; };
  if (!std::is_sorted(rows.begin(), rows.end(), byId))
    std::stable_sort(rows.begin(), rows.end(), byId);
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const PACK_ELEMENT_INFO& a, const PACK_ELEMENT_INFO& b) {
                           return a.id == b.id;
                         }),
             rows.end());
  size_t read = rows.size();
  rows_.assignSorted(std::move(rows));
  return static_cast<size_t>(total_) == read && total_ >= 0 ? 1 : 0;
}

int PackFileElement::Save(const char* path, uint32_t crc, int32_t time) {
  std::string temp;
  int fd = -1;
  if (!SaveToTemp(path, crc, time, temp, fd)) return 0;
  return pack::commitTemp(fd, temp, path) ? 1 : 0;
}

bool PackFileElement::SaveToTemp(const char* path, uint32_t crc, int32_t time, std::string& temp,
                                 int& fd) {
  fd = -1;
  temp.clear();
  if (!path) return false;
  crc_ = crc;
  auto& rows = rows_.sorted();
  pack::ListTextWriter w;
  if (!w.open(path, crc, time, static_cast<int32_t>(rows.size()))) return false;
  int32_t index = 0;
  for (auto& r : rows) {
    r.index = index++;
    w.add(r);
  }
  return w.finish(temp, fd);
}

namespace pack {

ListTextWriter::~ListTextWriter() {
  if (fd_ >= 0) discardTemp(fd_, temp_);
}

bool ListTextWriter::open(const std::string& path, uint32_t crc, int32_t time, int32_t count) {
  removeStaleTemps(path);
  fd_ = createTempBeside(path, temp_);
  if (fd_ < 0) return false;
  // Written in chunks through a fixed buffer: the text of a large list is
  // never held whole.
  buf_.resize(256 << 10);
  p_ = buf_.data();
  std::tm t = timeToLocal(time);
  p_ +=
      std::snprintf(p_, 512, "Totals:%d\tPackTime:%d-%d-%d %d:%d:%d\tCRC:%x\r\n", count,
                    t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, crc);
  static const char kColumns[] =
      "Index\tID\tTime\t\t\t\tFileName\t\tOrigSize\tSize\tCompress\tCRC\r\n";
  std::memcpy(p_, kColumns, sizeof kColumns - 1);
  p_ += sizeof kColumns - 1;
  lastTime_ = 0;
  lastTm_ = timeToLocal(0);
  return true;
}

void ListTextWriter::flush() {
  size_t n = static_cast<size_t>(p_ - buf_.data());
  if (ok_ && n) ok_ = pwriteAll(fd_, buf_.data(), n, written_);
  written_ += n;
  p_ = buf_.data();
}

void ListTextWriter::add(const PACK_ELEMENT_INFO& r) {
  // Rows mostly share a handful of times.
  if (r.time != lastTime_) {
    lastTime_ = r.time;
    lastTm_ = timeToLocal(r.time);
  }
  const std::tm& rt = lastTm_;
  char* p = p_;
  // "%d\t%x\t%d-%d-%d %d:%d:%d\t%s\t%d\t%d\t%x\t%x\r\n", formatted by hand: this
  // runs once per element of every pack written.
  p = putDec(p, r.index);
  *p++ = '\t';
  p = putHex(p, r.id);
  *p++ = '\t';
  p = putDec(p, rt.tm_year + 1900);
  *p++ = '-';
  p = putDec(p, rt.tm_mon + 1);
  *p++ = '-';
  p = putDec(p, rt.tm_mday);
  *p++ = ' ';
  p = putDec(p, rt.tm_hour);
  *p++ = ':';
  p = putDec(p, rt.tm_min);
  *p++ = ':';
  p = putDec(p, rt.tm_sec);
  *p++ = '\t';
  size_t nameLen = strnlen(r.fileName, sizeof r.fileName);
  std::memcpy(p, r.fileName, nameLen);
  p += nameLen;
  *p++ = '\t';
  p = putDec(p, static_cast<int32_t>(r.origSize));
  *p++ = '\t';
  p = putDec(p, static_cast<int32_t>(r.storageWord & 0x1FFFFFFFu));
  *p++ = '\t';
  p = putHex(p, r.storageWord >> 29);
  *p++ = '\t';
  p = putHex(p, r.crc);
  *p++ = '\r';
  *p++ = '\n';
  p_ = p;
  if (p_ >= buf_.data() + buf_.size() - kMaxRowText) flush();
}

bool ListTextWriter::finish(std::string& temp, int& fd) {
  flush();
  if (!ok_) {
    discardTemp(fd_, temp_);
    fd_ = -1;
    return false;
  }
  temp = temp_;
  fd = fd_;
  fd_ = -1;
  return true;
}

}  // namespace pack

void PackFileElement::AddElem(const PACK_ELEMENT_INFO& row) {
  if (PACK_ELEMENT_INFO* r = rows_.find(row.id)) {
    *r = row;
    return;
  }
  rows_.insertNew(row);
}

bool PackFileElement::FindElem(uint32_t id, int32_t* index) {
  bool found = false;
  size_t at = rows_.position(id, &found);
  if (index) *index = static_cast<int32_t>(at);
  return found;
}

bool PackFileElement::GetElemInfo(uint32_t id, PACK_ELEMENT_INFO* row) {
  PACK_ELEMENT_INFO* r = rows_.find(id);
  if (!r) return false;
  if (row) *row = *r;
  return true;
}
