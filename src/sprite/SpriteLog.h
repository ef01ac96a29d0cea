// Glue between the sprite code and the engine: log lines and whole-file reads.
#pragma once

#include <string>
#include <vector>

namespace rpgcore {

// One line to the engine log (printf-style, no trailing newline needed).
void spriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads a whole game file by name (packs first, then disk) into out.
// False when it cannot be read.
bool spriteReadFile(const std::string& path, std::vector<unsigned char>& out);

}  // namespace rpgcore
