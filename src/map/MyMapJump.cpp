// The jump layer: parsing, edits and saving.
#include "src/map/MyMapJump.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "src/map/MapFiles.h"
#include "src/map/MapLog.h"

namespace rpgcore {

// Turns a text list of jump cells into marker nodes and back, with markers_ as the index by cell
// and the node's child list as the owner. Loading runs from load through loadFromBuffer and
// parseJumpFile to set, which creates the nodes; a failed read or parse leaves the layer empty.
// Edits must keep the index and the child list in step. The units scale a cell to pixels when its
// marker is created, so changing them later does not move existing markers.
int MyMapJump::s_unitX = 20;
int MyMapJump::s_unitY = 20;

namespace {

bool isSeparator(uint8_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }

bool parseInt(const std::string& token, int& out) {
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(token.c_str(), &end, 10);
  // strtoll stops at the first character it cannot use, so *end must be the closing NUL: "12a"
  // fails although 12 was read.
  if (token.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool parseJumpFile(const uint8_t* data, size_t size, std::vector<JumpEntry>& out,
                   std::string& error) {
  out.clear();
  std::vector<int> numbers;
  std::string token;
  for (size_t i = 0; i < size; ++i) {
    if (!isSeparator(data[i])) {
      if (token.size() > 32) {
        error = "token too long at byte " + std::to_string(i);
        return false;
      }
      token.push_back(static_cast<char>(data[i]));
      continue;
    }
    if (token.empty()) continue;
    int v = 0;
    if (!parseInt(token, v)) {
      error = "'" + token + "' is not an integer";
      return false;
    }
    numbers.push_back(v);
    token.clear();
  }
  // A trailing token without a separator is dropped, as the format says.
  if (numbers.empty()) return true;
  // Seven numbers hold (7 - 1) / 3 = 2 triples. A count of 5 still gives 2, a count of 1 gives 1
  // and a negative count gives none.
  size_t triples = (numbers.size() - 1) / 3;
  if (numbers[0] < 0)
    triples = 0;
  else if (static_cast<size_t>(numbers[0]) < triples)
    triples = static_cast<size_t>(numbers[0]);
  out.reserve(triples);
  for (size_t t = 0; t < triples; ++t) {
    out.push_back({numbers[1 + 3 * t], numbers[2 + 3 * t], numbers[3 + 3 * t]});
  }
  return true;
}

bool MyMapJump::load(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readMapFile(path, bytes, error)) {
    clear();
    mapLog(2, "jump file %s: %s", path.c_str(), error.c_str());
    return false;
  }
  return loadFromBuffer(bytes.data(), bytes.size(), path);
}

bool MyMapJump::loadFromBuffer(const uint8_t* data, size_t size, const std::string& name) {
  clear();
  std::vector<JumpEntry> entries;
  std::string error;
  if (!parseJumpFile(data, size, entries, error)) {
    mapLog(2, "jump file %s: %s", name.c_str(), error.c_str());
    return false;
  }
  // When two triples name the same cell, the later id wins.
  for (const JumpEntry& e : entries) set(e.x, e.y, e.id);
  return true;
}

bool MyMapJump::save(const std::string& path) const {
  // Written beside the target and renamed, so a crash never leaves half a file.
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fprintf(f, "%d", static_cast<int>(markers_.size())) > 0;
  for (const auto& [cell, marker] : markers_) {
    ok = ok && std::fprintf(f, "\n%d %d %d", marker->getJumpId(), cell.x, cell.y) > 0;
  }
  // fflush and fclose stand before `ok` so that they run even after a failed write.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void MyMapJump::clear() {
  // Markers are the layer's only children; one pass instead of a search each.
  markers_.clear();
  removeAllChildrenWithCleanup(true);
}

void MyMapJump::drop(std::map<SMapPoint, SMapJump*>::iterator it) {
  removeChild(it->second, true);
  markers_.erase(it);
}

int MyMapJump::get(int x, int y) const {
  auto it = markers_.find({x, y});
  return it == markers_.end() ? -1 : it->second->getJumpId();
}

void MyMapJump::set(int x, int y, int id) {
  auto [it, inserted] = markers_.try_emplace({x, y}, nullptr);
  if (!inserted) {
    it->second->setJumpId(id);
    return;
  }
  auto* marker = new SMapJump(id);
  marker->setPosition(static_cast<float>(x) * static_cast<float>(s_unitX),
                      static_cast<float>(y) * static_cast<float>(s_unitY));
  addChild(marker);
  marker->release();  // the child list holds it now
  it->second = marker;
}

int MyMapJump::remove(int x, int y, int id) {
  auto it = markers_.find({x, y});
  if (it == markers_.end()) return 0;
  // A negative id matches any marker. Asked for id 7 on a cell that holds 5, the marker stays and
  // 5 is returned.
  if (id >= 0 && id != it->second->getJumpId()) return it->second->getJumpId();
  drop(it);
  return 0;
}

void MyMapJump::removeId(int id) {
  for (auto it = markers_.begin(); it != markers_.end();) {
    // drop erases `it` and so invalidates it; the next iterator has to be taken first.
    auto next = std::next(it);
    if (it->second->getJumpId() == id) drop(it);
    it = next;
  }
}

}  // namespace rpgcore
