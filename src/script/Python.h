// Calling into scripts from native code, and reporting script errors.
//
// Every helper runs on the frame-loop thread with the interpreter lock held.
// Results: 0 success, -1 failure (reported through PythonError, except a
// missing method, which is silent), 1 from RunFunction when its argument
// tuple could not be built. No helper lets a script exception escape.
//
// Argument formats are Py_BuildValue formats ("()", "(i)", "(ss)", "(f)"...);
// result formats are single-value PyArg_Parse formats ("i", "b", "O", "s"...),
// "" meaning the result is not wanted.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdarg>

namespace Python {

// Calls module.name(args). -1 on import/attribute/call/parse failure or a
// None result with `result` set; 1 when the argument tuple failed (not reported).
int RunFunction(const char* module, const char* name, const char* resultFormat, void* result,
                const char* argFormat, ...);

// Calls object.name(args). A null object or a missing method gives -1 silently.
int RunMethod(PyObject* object, const char* name, const char* resultFormat, void* result,
              const char* argFormat, ...);

// Calls callable(args).
int RunMethod(PyObject* callable, const char* resultFormat, void* result, const char* argFormat,
              ...);

// va_list forms of the two above (for wrappers that pass their own arguments on).
int VRunMethod(PyObject* object, const char* name, const char* resultFormat, void* result,
               const char* argFormat, va_list args);
int VRunCallable(PyObject* callable, const char* resultFormat, void* result, const char* argFormat,
                 va_list args);

// Turns a call result (new reference, or null when the call raised) into the
// helper code. Null result -> report, -1. No `result` pointer -> 0. None ->
// -1, *result untouched. Otherwise parsed with `resultFormat` into *result:
// with "O" the reference passes to the caller, otherwise it is dropped.
// NOTE: for "s"/"z"/"y" the string stays valid until the next such
// conversion (the last string result is kept alive for that).
int ConvertResult(PyObject* callResult, const char* resultFormat, void* result);

// The object a stored script target stands for (borrowed), or null: a weak
// reference or proxy yields its referent (null when dead), anything else itself.
PyObject* getScriptTarget(PyObject* target);

// printf into one process-wide 4096-byte buffer; every call overwrites it.
const char* GetFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports and clears the pending script exception (if any): one engine log
// line per traceback entry, outermost first, "File '%s', line %li ,in '%s'",
// then "%s: %s" with type and value; the same lines go to the error file
// behind a time header when one is set. Nothing reaches sys.stderr.
// A traceback of more than 20 entries keeps its first and last 10, with
// "... N frames left out ..." between them. The same traceback (frames and
// type; the message too for an error without frames) again within 5 seconds
// of its last line is only counted; the first report after that writes
// "The same error N more times: type: value".
void PythonError();
// Writes the counts of repeated errors whose 5 seconds are up (every one
// with `all`); the frame loop calls it, quit and restart call it with `all`.
void FlushErrorRepeats(bool all = false);
// Forgets every error seen (tests; a restart does it too).
void ResetErrorReports();
// The clock of the folding, in seconds (tests); null restores the steady clock.
using ReportClock = double (*)();
void SetReportClock(ReportClock clock);

// Reports one native error text to the engine log and, behind a time header,
// to the error file ("Engine:%s\n" when `engine` is true, "%s\n" otherwise).
void EngineError(const char* text, bool engine);

// The error file path ("" = no error file), up to 259 characters.
void SetErrorFilePath(const char* path);
const char* GetErrorFilePath();

}  // namespace Python
