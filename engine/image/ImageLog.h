// Log line and file read used by the picture and texture code.
#pragma once

#include <string>
#include <vector>

namespace engine {

void imageLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whole-file read of a picture or sheet by name.
bool readImageFile(const std::string& path, std::vector<unsigned char>& out);

}  // namespace engine
