// What the sprite code needs from the engine, in one place: log lines,
// file lookups and reads (packs first, then disk), and asynchronous sheet
// loads completing on the frame-loop thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rpgcore {

// One line to the engine log (printf-style, no trailing newline needed).
void spriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads a whole game file by name into out. False when it cannot be read.
bool spriteReadFile(const std::string& path, std::vector<unsigned char>& out);

// Full path of a game file name; "" when it is not found.
std::string spriteFullPath(const std::string& name);

// True when a game file of that name or path exists.
bool spriteFileExists(const std::string& path);

// Loads a sprite sheet and its texture now into the sprite-frame cache
// (frame-loop thread, GL context current). True when its frames are there.
bool spriteLoadSheet(const std::string& sheetPath);

// Loads a sprite sheet (and its texture in the background) and calls done
// on the frame-loop thread once its frames are in the sprite-frame cache
// (at once when the sheet was loaded before).
void spriteLoadSheetAsync(const std::string& sheetPath, std::function<void(bool ok)> done);

}  // namespace rpgcore
