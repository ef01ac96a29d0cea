// Paths that must stay inside a folder: file names from the host, from
// downloads and from zip entries.
//
// A name is refused when it is empty, absolute, holds a ".." part, a NUL or a
// backslash-separated escape, or when any part that already exists on disk
// is a symbolic link leading out of the folder. Checks are on the path as it
// stands; the writer still opens the last part without following links.
#pragma once

#include <string>

namespace rpgcore {

// True when path (absolute, or relative to the working directory) lies inside
// folder once "." and ".." parts are resolved, and no existing part of it is
// a link that leads out of folder. The folder itself counts as inside.
bool isPathInside(const std::string& folder, const std::string& path);

// folder + "/" + name when name is a relative name that stays inside folder
// (see above); false with the reason otherwise (the name is not repeated in
// it beyond its first 200 bytes).
bool joinInside(const std::string& folder, const std::string& name, std::string& out,
                std::string& why);

}  // namespace rpgcore
