// Element list reading and writing.
#include "src/pack/PackElementList.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "src/pack/SafeWrite.h"

namespace pack {

std::string elementListPath(const std::string& packPath) { return packPath + ".txt"; }

void setRowName(PACK_ELEMENT_INFO& row, const std::string& name) {
  std::snprintf(row.fileName, sizeof row.fileName, "%s", name.c_str());
}

}  // namespace pack

namespace {

int32_t localToTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) || t < INT32_MIN || t > INT32_MAX) return 0;
  return static_cast<int32_t>(t);
}

std::tm timeToLocal(int32_t time) {
  std::time_t t = time;
  std::tm tm{};
  if (!localtime_r(&t, &tm)) {
    tm = std::tm{};
    tm.tm_year = 0;  // 1900
    tm.tm_mon = 0;   // month 1
  }
  return tm;
}

// One row; false when the row is malformed.
bool parseRow(const std::string& line, int32_t expectedIndex, PACK_ELEMENT_INFO& row) {
  int index, y, mo, d, h, mi, s;
  unsigned id;
  if (std::sscanf(line.c_str(), "%d\t%x\t%d-%d-%d %d:%d:%d", &index, &id, &y, &mo, &d, &h, &mi,
                  &s) != 8)
    return false;
  if (index != expectedIndex) return false;
  std::memset(&row, 0, sizeof row);
  size_t numbers;
  size_t slash = line.find('\\');
  if (slash != std::string::npos) {
    size_t tab = line.find('\t', slash);
    if (tab == std::string::npos) return false;
    pack::setRowName(row, line.substr(slash, tab - slash));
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
  if (std::sscanf(line.c_str() + numbers, "%d\t%d\t%x\t%x", &orig, &stored, &method, &crc) != 4)
    return false;
  row.index = index;
  row.id = id;
  row.origSize = static_cast<uint32_t>(orig);
  row.storageWord = (static_cast<uint32_t>(stored) & 0x1FFFFFFFu) | (method << 29);
  row.time = localToTime(y, mo, d, h, mi, s);
  row.crc = crc;
  return true;
}

}  // namespace

int PackFileElement::Load(const char* path) {
  Clear();
  if (!path) return 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  std::fclose(f);
  return Parse(data.data(), data.size());
}

int PackFileElement::Parse(const char* data, size_t size) {
  Clear();
  std::vector<PACK_ELEMENT_INFO> rows;
  size_t at = 0;
  int lineNo = 0;
  bool headerOk = false;
  while (at < size) {
    const char* nl = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
    size_t end = nl ? static_cast<size_t>(nl - data) : size;
    std::string line(data + at, end - at);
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
  std::stable_sort(rows.begin(), rows.end(),
                   [](const PACK_ELEMENT_INFO& a, const PACK_ELEMENT_INFO& b) { return a.id < b.id; });
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const PACK_ELEMENT_INFO& a, const PACK_ELEMENT_INFO& b) { return a.id == b.id; }),
             rows.end());
  size_t read = rows.size();
  rows_.assignSorted(std::move(rows));
  return static_cast<size_t>(total_) == read && total_ >= 0 ? 1 : 0;
}

int PackFileElement::Save(const char* path, uint32_t crc, int32_t time) {
  if (!path) return 0;
  crc_ = crc;
  auto& rows = rows_.sorted();
  std::string out;
  out.reserve(64 + rows.size() * 96);
  char line[512];
  std::tm t = timeToLocal(time);
  std::snprintf(line, sizeof line, "Totals:%d\tPackTime:%d-%d-%d %d:%d:%d\tCRC:%x\r\n",
                static_cast<int>(rows.size()), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, crc);
  out += line;
  out += "Index\tID\tTime\t\t\t\tFileName\t\tOrigSize\tSize\tCompress\tCRC\r\n";
  int32_t index = 0;
  for (auto& r : rows) {
    r.index = index++;
    std::tm rt = timeToLocal(r.time);
    std::snprintf(line, sizeof line, "%d\t%x\t%d-%d-%d %d:%d:%d\t%s\t%d\t%d\t%x\t%x\r\n", r.index,
                  r.id, rt.tm_year + 1900, rt.tm_mon + 1, rt.tm_mday, rt.tm_hour, rt.tm_min,
                  rt.tm_sec, r.fileName, static_cast<int>(r.origSize),
                  static_cast<int>(r.storageWord & 0x1FFFFFFFu), r.storageWord >> 29, r.crc);
    out += line;
  }
  return pack::writeFileAtomically(path, out.data(), out.size()) ? 1 : 0;
}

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
