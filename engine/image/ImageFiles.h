// Log line and file access of the picture, texture and sheet code: the one
// place that talks to the engine's file utilities.
#pragma once

#include <string>
#include <vector>

namespace engine {

void imageLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whole-file read of a picture or sheet by name.
bool readImageFile(const std::string& path, std::vector<unsigned char>& out);

// The full path a name resolves to (the name itself when not found).
std::string fullImagePath(const std::string& path);

}  // namespace engine
