// Map diagnostics written through the interpreter's sys.stdout / sys.stderr,
// so scripts that redirect their streams see them too.
#include "src/map/MapLog.h"
#include "src/script/ScriptHost.h"

#include <cstdio>
#include <cstring>

namespace Python {

namespace {

void WriteThroughSys(int level, const char* line) {
  const char* streamName = level == 1 ? "stdout" : "stderr";
  if (!IsInterpreterStarted() || !PyGILState_Check()) {
    std::fputs(line, level == 1 ? stdout : stderr);
    return;
  }
  PyObject* stream = PySys_GetObject(streamName);  // borrowed
  // The text is handed over as a value (never as source), undecodable
  // bytes kept as escapes.
  PyObject* text =
      PyUnicode_DecodeUTF8(line, static_cast<Py_ssize_t>(std::strlen(line)), "backslashreplace");
  PyObject* result = (stream && stream != Py_None && text)
                         ? PyObject_CallMethod(stream, "write", "O", text)
                         : nullptr;
  if (!result) {
    PyErr_Clear();
    std::fputs(line, level == 1 ? stdout : stderr);
  }
  Py_XDECREF(result);
  Py_XDECREF(text);
}

}  // namespace

void InstallStreamSinks() { rpgcore::setMapLogSink(WriteThroughSys); }

}  // namespace Python
