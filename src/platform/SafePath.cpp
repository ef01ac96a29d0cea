// Paths kept inside their folder (see SafePath.h).
#include "src/platform/SafePath.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace rpgcore {
namespace {

namespace fs = std::filesystem;

// The real location of p: the deepest part that exists, links resolved,
// with the parts that do not exist yet appended.
fs::path realLocation(const fs::path& p) {
  std::error_code ec;
  fs::path existing = p;
  fs::path rest;
  while (!existing.empty() && !fs::exists(fs::symlink_status(existing, ec))) {
    rest = existing.filename() / rest;
    fs::path parent = existing.parent_path();
    // The root is its own parent, so without this break the loop would never end when even the
    // root is not found.
    if (parent == existing) break;
    existing = parent;
  }
  fs::path real = fs::weakly_canonical(existing, ec);
  if (ec) real = existing;
  return (real / rest).lexically_normal();
}

// Compares whole parts, not characters: "/data2/x" is not inside "/data", though the text begins
// alike. Equal paths count as inside.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

bool isPathInside(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty() || path.find('\0') != std::string::npos) return false;
  std::error_code ec;
  fs::path base = fs::absolute(folder, ec).lexically_normal();
  fs::path target = fs::absolute(path, ec).lexically_normal();
  if (!within(target, base)) return false;
  // The folder is resolved as well, so a folder that is itself reached through a link still
  // matches its own files.
  return within(realLocation(target), realLocation(base));
}

bool joinInside(const std::string& folder, const std::string& name, std::string& out,
                std::string& why) {
  const std::string shown = name.substr(0, 200);
  if (name.empty()) {
    why = "an empty file name";
    return false;
  }
  if (name.find('\0') != std::string::npos) {
    why = "a file name holding a zero byte";
    return false;
  }
  // The colon test refuses drive names such as "C:x" on every platform, and with them any name
  // whose second character is a colon, such as "a:b".
  if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) {
    why = "an absolute file name: " + shown;
    return false;
  }
  fs::path rel(name);
  for (const fs::path& part : rel) {
    const std::string s = part.string();
    // Where only "/" separates parts, "a\..\b" arrives as one part, so the backslash forms are
    // searched for in the text. Any ".." part is refused, even in "a/../b", which would stay
    // inside.
    if (s == ".." || s.find("\\..") != std::string::npos || s.rfind("..\\", 0) == 0) {
      why = "a file name climbing out of its folder: " + shown;
      return false;
    }
  }
  std::string joined = folder;
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  if (!isPathInside(folder, joined)) {
    why = "a file name leading out of its folder through a link: " + shown;
    return false;
  }
  // Written on success only; a refusal leaves out as it was and sets why.
  out = joined;
  return true;
}

}  // namespace rpgcore
