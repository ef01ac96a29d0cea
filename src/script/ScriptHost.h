// The script host: the embedded interpreter's start, the start-up modules,
// the per-frame call and the script half of a restart.
//
// Everything here runs on the frame-loop thread, which holds the interpreter
// lock from AppInit on (see the lock protocol in src/app/AppDelegate.h).
// The engine half of the life cycle (director, caches, file utilities) is in
// src/app; this file knows nothing of the engine.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

// Owned reference to main.Loop, or null.
extern PyObject* g_PyLoopFunc;
// Borrowed: the globals of __main__, where the start-up and restart snippets run.
extern PyObject* g_pyDict;
// Non-zero when the script pack opened (1 until the first open says otherwise).
extern int s_isScriptpkg;

namespace Python {

// Owned reference to module init, or null.
extern PyObject* s_initModule;

// Starts the interpreter once: isolated configuration (no site, no user
// site, no PYTHON* variables) in UTF-8 mode, the system's standard library for start-up,
// then an empty sys.path (the pack entries are appended by LoadInitModule)
// and the import hooks of the script pack. False (and a log line) on failure.
bool InitInterpreter();
bool IsInterpreterStarted();
// Routes the map log (MYMAP_LOG) through sys.stdout / sys.stderr.
void InstallStreamSinks();
// Ends the interpreter (process end; tests). Clears the host globals.
void EndInterpreter();

// The interpreter's home in this system's sense: the script directory.
// Setting it always (re)opens "<dir>/Script.pkg" and returns the open result.
int SetPythonHome(const std::string& dir);
const std::string& GetPythonHome();

// "import gc; gc.disable(); import sys", appends "<dir>/Script.pkg" and
// "<dir>/Script.pkg/lib" to sys.path, imports init when the pack is open.
// 0 when init was imported; 1 when there is no pack or the import failed.
int LoadInitModule();

}  // namespace Python

// First start of the scripts: __main__, the start-up snippet (the module
// snapshot), then StartCommon.
void Start();
// Imports init and main, fetches main.Loop, calls main.Start().
void StartCommon();
// The per-frame call main.Loop(seconds). Returns the script's answer: non-zero
// asks the engine to quit; None, a raise or a non-integer count as 0.
int Loop(float seconds);
// The script half of a restart, before the engine reset: drops main.Loop and
// init, runs the restart snippet (module sweep, importer caches, new snapshot).
void RestartScriptsBegin();
// After the engine reset: reopens the pack under `scriptDir` and empties
// sys.path. The next frame runs StartCommon.
void RestartScriptsEnd(const std::string& scriptDir);
// The quit path's script part: main.PurgeEngineVariable(), then main.Loop dropped.
void PurgeScripts();

// The two snippets, as run (exposed for tests).
extern const char* const kStartupSnippet;
extern const char* const kRestartSnippet;
