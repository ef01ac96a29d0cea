// The jump layer: cells where a walking role jumps, each with a jump id.
//
// Jump file (".mjp"), text: integers separated by space, CR, LF or NUL. The
// first is a count N, then triples (id, x, y) in cells; min(N, (tokens-1)/3)
// triples are used. A token counts only when a separator follows it, so the
// last number of a file without a final separator is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/Node.h"
#include "src/map/MapTypes.h"

namespace rpgcore {

struct JumpEntry {
  int id = 0;
  int x = 0;
  int y = 0;
};

// Parses a jump file. False with `error` set for a token that is not an
// integer in the int range; `out` is left empty then.
bool parseJumpFile(const uint8_t* data, size_t size, std::vector<JumpEntry>& out,
                   std::string& error);

// A jump marker: an invisible node of the jump layer, placed at
// (x * jump x unit, y * jump y unit) of its cell, holding the jump id.
class SMapJump : public engine::Node {
 public:
  explicit SMapJump(int id) : id_(id) { setVisible(false); }
  int getJumpId() const { return id_; }
  void setJumpId(int id) { id_ = id; }

 private:
  int id_;
};

// The jump layer: an engine node of the map whose children are the markers.
// Memory: each marker is a retained child; markers() points at them.
class MyMapJump : public engine::Node {
 public:
  // Process-wide jump units (pixels per jump cell), set from the block unit on
  // every load; default 20.
  static int s_unitX;
  static int s_unitY;

  // Loads a jump file through the map file reader. On failure logs a map
  // error line and leaves the layer empty.
  bool load(const std::string& path);
  bool loadFromBuffer(const uint8_t* data, size_t size, const std::string& name);
  void clear();

  // Writes "%d" (marker count) then "\n%d %d %d" (id, x, y) per marker in cell
  // order, no final line feed. False when the file cannot be written.
  bool save(const std::string& path) const;

  // Jump id at (x, y), or -1.
  int get(int x, int y) const;
  // Marker at (x, y) with this id (an existing marker only changes its id).
  void set(int x, int y, int id);
  // See MyMap::removeJump.
  int remove(int x, int y, int id);
  void removeId(int id);

  size_t size() const { return markers_.size(); }
  const std::map<SMapPoint, SMapJump*>& markers() const { return markers_; }

 private:
  void drop(std::map<SMapPoint, SMapJump*>::iterator it);

  std::map<SMapPoint, SMapJump*> markers_;
};

}  // namespace rpgcore
