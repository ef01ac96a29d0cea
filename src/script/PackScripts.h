// `rpgcore pack scripts`: compiles a script tree into a script pack.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ScriptPack {

struct PackScriptsReport {
  size_t scripts = 0;  // modules compiled from the source tree
  size_t stdlib = 0;   // standard modules added under lib/
};

enum class PackScriptsStatus { Ok, BadInput, Failed };

// Compiles every ".py" under srcDir into its ".o" element (a/b.py -> a/b.o,
// a/__init__.py -> a/__init__.o) and, with `withStdlib`, every module of the
// system's standard library that the scripts import (directly or not) under
// lib/, then writes the pack to `out`. Modules the interpreter carries built
// in or frozen are not packed. Starts the embedded interpreter if needed
// (so the marshal format is the one the game runs). `progress(done, total)`
// may be empty. On failure `error` holds one line.
PackScriptsStatus PackScripts(const std::string& out, const std::string& srcDir, bool withStdlib,
                              const std::function<void(size_t, size_t)>& progress,
                              PackScriptsReport* report, std::string* error);

}  // namespace ScriptPack
