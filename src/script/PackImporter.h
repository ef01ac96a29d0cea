// The script pack's import hooks.
//
// - A path hook: every search entry that names "Script.pkg" gets a finder
//   that looks the module up in the script pack (package: <path>/__init__.o,
//   module: <path>.o, where <path> is what follows "Script.pkg" in entry +
//   "/" + name) and otherwise hands the entry to the interpreter's own disk
//   finders. Elements hold a marshalled code object, no header.
// - A meta-path finder for the interpreter's extension modules in the
//   system's lib-dynload directory (_json, _ctypes, _codecs_cn, ...): they
//   stay importable with sys.path holding only the pack entries.
//
// Runs under the interpreter lock, on the interpreter's thread.
#pragma once

#include <string>

namespace Python {

// Installs both hooks (once). False with an exception set on failure.
bool InstallImportHooks(const std::string& extensionDir);
// Drops the hooks' references (before the interpreter ends).
void UninstallImportHooks();

}  // namespace Python
