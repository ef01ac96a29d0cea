// One way for test programs to start the embedded interpreter as the game
// host does: once per program, with the native modules EDebug, ESys, EObject and EMap,
// the script engine that delivers engine events, and the map's script
// callers. The game's own modules would come from a pack; tests that import
// the standard library get it on the path.
#pragma once

#include <gtest/gtest.h>

#include "src/map/bind/MapScript.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/eobject/Module.h"
#include "src/script/events/PythonEngine.h"

namespace testsupport {

inline void startInterpreter(bool withStandardLibrary = false) {
  if (!Python::IsInterpreterStarted()) {
    ASSERT_TRUE(Python::InitInterpreter());
    ASSERT_TRUE(Python::RegisterModule("EDebug", Python::DebugInit));
    ASSERT_TRUE(Python::RegisterModule("ESys", Python::SysInit));
    ASSERT_TRUE(Python::RegisterModule("EObject", ObjectModuleInit));
    ASSERT_TRUE(Python::RegisterModule("EMap", MapInit));
  }
  events::PythonEngine::install();
  rpgcore::installMapScriptHooks();
  if (withStandardLibrary) {
    PyRun_SimpleString(
        "import sys\n"
        "if '/usr/lib/python3.11' not in sys.path: sys.path.append('/usr/lib/python3.11')\n");
  }
}

}  // namespace testsupport
