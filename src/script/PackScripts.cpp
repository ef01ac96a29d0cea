// Compiling a script tree (and the standard modules it needs) into Script.pkg.
#include "src/script/PackScripts.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "src/script/ScriptHost.h"
#include "src/script/ScriptPackBuilder.h"

#ifndef RPGCORE_PYTHON_STDLIB
// Compiles a tree of .py files into a script pack. PackScripts gathers the sources in a sorted
// list, starts the embedded interpreter, adds the standard modules that FindStdlib reports if
// asked to, then compiles the sources one by one into a Builder. The interpreter has to be up
// before FindStdlib, which runs a Python function inside it. The first failure ends the run with a
// status and a text in error, and Builder::Write is reached only after every module has been
// added.
#define RPGCORE_PYTHON_STDLIB "/usr/lib/python3.11"
#endif

namespace fs = std::filesystem;

namespace ScriptPack {

namespace {

// A script "ui/window.py" gets the element "ui/window.o" and the filename "ui/window.py"; for
// standard modules both start with "lib/".
struct Source {
  std::string element;   // in-pack path, ".o"
  std::string file;      // on disk
  std::string filename;  // co_filename
};

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  // An empty file inserts nothing and sets only the stream's fail state, so the result is an empty
  // string and true. Empty package __init__ files depend on this.
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// Finds the standard modules the scripts import. Runs in a scratch
// namespace with the standard library on sys.path for the duration.
// Development tools that standard modules import only in their self-tests
// or command-line mains: packed only when a game script imports them itself.
const char* const kFinder =
    "_rpgcore_dev_only = {'test', 'unittest', 'doctest', 'pydoc', 'pydoc_data', 'pdb', 'bdb',\n"
    "    'lib2to3', 'distutils', 'tkinter', 'idlelib', 'ensurepip', 'venv', 'turtledemo',\n"
    "    'turtle', 'pstats', 'cProfile', 'profile', 'trace', 'timeit', 'code', 'codeop',\n"
    "    'pyclbr', 'tabnanny', 'py_compile', 'compileall', 'zipapp', 'xmlrpc', 'sqlite3',\n"
    "    'curses', 'dbm', 'mailbox', 'smtpd', 'asynchat', 'asyncore', 'webbrowser'}\n"
    "def _rpgcore_find(src, stdlib, scripts):\n"
    "    import sys, _imp\n"
    "    saved = list(sys.path)\n"
    "    sys.path[:] = [src, stdlib, stdlib + '/lib-dynload']\n"
    "    try:\n"
    "        import modulefinder, ast\n"
    "        direct = set()\n"
    "        for script in scripts:\n"
    "            with open(script, 'rb') as f:\n"
    "                tree = ast.parse(f.read())\n"
    "            for node in ast.walk(tree):\n"
    "                if isinstance(node, ast.Import):\n"
    "                    direct.update(a.name.split('.')[0] for a in node.names)\n"
    "                elif isinstance(node, ast.ImportFrom) and node.module and not node.level:\n"
    "                    direct.add(node.module.split('.')[0])\n"
    "        excludes = sorted(_rpgcore_dev_only - direct)\n"
    "        finder = modulefinder.ModuleFinder(path=list(sys.path), excludes=excludes)\n"
    "        for script in scripts:\n"
    "            finder.run_script(script)\n"
    "        found = []\n"
    "        root = stdlib.rstrip('/') + '/'\n"
    "        for name, module in finder.modules.items():\n"
    "            path = module.__file__\n"
    "            if not path or not path.endswith('.py') or not path.startswith(root):\n"
    "                continue\n"
    "            if path.startswith(root + 'lib-dynload/') or path.startswith(root + "
    "'site-packages/')\\\n"
    "                    or path.startswith(root + 'dist-packages/'):\n"
    "                continue\n"
    "            if _imp.is_frozen(name) or name in sys.builtin_module_names:\n"
    "                continue\n"
    "            found.append((name, path, module.__path__ is not None))\n"
    "        return sorted(found)\n"
    "    finally:\n"
    "        sys.path[:] = saved\n";

// Takes the pending Python exception as text and leaves none set.
std::string PendingError() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // A fetched value may still be a bare argument or null; normalizing makes it an exception
  // instance, whose str() is the message.
  PyErr_NormalizeException(&type, &value, &tb);
  std::string out = "unknown error";
  if (value) {
    PyObject* text = PyObject_Str(value);
    if (text && PyUnicode_AsUTF8(text)) out = PyUnicode_AsUTF8(text);
    Py_XDECREF(text);
  }
  // Drops an error that str() or the UTF-8 conversion may have raised in turn.
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return out;
}

// The standard modules as sources under lib/.
bool FindStdlib(const std::string& srcDir, const std::vector<Source>& scripts,
                std::vector<Source>* out, std::string* error) {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  // This only defines the names in kFinder; the scan happens in the call below. If it fails, list
  // stays null and the shared error branch reports it.
  PyObject* r = PyRun_String(kFinder, Py_file_input, globals, globals);
  Py_XDECREF(r);
  PyObject* list = nullptr;
  if (r) {
    PyObject* files = PyList_New(0);
    for (const Source& s : scripts) {
      PyObject* f = PyUnicode_DecodeFSDefault(s.file.c_str());
      PyList_Append(files, f);
      Py_XDECREF(f);
    }
    // Borrowed from globals, which therefore has to live until the call is over.
    PyObject* find = PyDict_GetItemString(globals, "_rpgcore_find");
    PyObject* src = PyUnicode_DecodeFSDefault(srcDir.c_str());  // any bytes, as on disk
    // The Python side searches srcDir before the standard library, so a game module hides a
    // standard one of the same name. It returns sorted (name, path, is package) tuples, leaves out
    // frozen and built-in modules because the interpreter already carries them, and puts sys.path
    // back even on an error.
    list = src ? PyObject_CallFunction(find, "OsO", src, RPGCORE_PYTHON_STDLIB, files) : nullptr;
    Py_XDECREF(src);
    Py_DECREF(files);
  }
  Py_DECREF(globals);
  if (!list) {
    *error = "cannot scan the scripts' imports: " + PendingError();
    return false;
  }
  // One slash is added here, so RPGCORE_PYTHON_STDLIB must be given without one at its end;
  // otherwise the cut below would lose the first letter of each path.
  std::string root = std::string(RPGCORE_PYTHON_STDLIB) + "/";
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyObject* item = PyList_GET_ITEM(list, i);
    const char* name = PyUnicode_AsUTF8(PyTuple_GET_ITEM(item, 0));
    const char* path = PyUnicode_AsUTF8(PyTuple_GET_ITEM(item, 1));
    bool package = PyObject_IsTrue(PyTuple_GET_ITEM(item, 2));
    std::string element = "lib/" + std::string(name);
    // "json.decoder" becomes "lib/json/decoder.o", and the package "json" becomes
    // "lib/json/__init__.o".
    std::replace(element.begin(), element.end(), '.', '/');
    element += package ? "/__init__.o" : ".o";
    // Each path starts with root, as the Python side keeps no others:
    // "/usr/lib/python3.11/json/decoder.py" is cut to "json/decoder.py".
    std::string rel = std::string(path).substr(root.size());
    out->push_back({element, path, "lib/" + rel});
  }
  Py_DECREF(list);
  return true;
}

}  // namespace

PackScriptsStatus PackScripts(const std::string& out, const std::string& srcDir, bool withStdlib,
                              const std::function<void(size_t, size_t)>& progress,
                              PackScriptsReport* report, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(srcDir, ec)) {
    *error = "not a directory: " + srcDir;
    return PackScriptsStatus::BadInput;
  }
  std::vector<Source> scripts;
  // A failed step is stored in ec and ends the loop, so it has to be told apart from a normal end
  // by the test after the loop.
  for (auto it = fs::recursive_directory_iterator(srcDir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".py") continue;
    std::string rel = fs::relative(it->path(), srcDir).generic_string();
    // Three characters, ".py", are cut before ".o" is added. The generic form has forward slashes,
    // as the element paths need.
    scripts.push_back({rel.substr(0, rel.size() - 3) + ".o", it->path().string(), rel});
  }
  // A tree read only in part must fail, or the pack would silently lack modules.
  if (ec) {
    *error = "cannot read " + srcDir + ": " + ec.message();
    return PackScriptsStatus::Failed;
  }
  if (scripts.empty()) {
    *error = "no .py files under " + srcDir;
    return PackScriptsStatus::BadInput;
  }
  // Directory order depends on the file system; sorting gives the same build order, and the same
  // first error, on each machine.
  std::sort(scripts.begin(), scripts.end(),
            [](const Source& a, const Source& b) { return a.element < b.element; });

  if (!Python::InitInterpreter()) {
    *error = "the embedded interpreter did not start";
    return PackScriptsStatus::Failed;
  }
  std::vector<Source> all = scripts;
  if (withStdlib) {
    std::vector<Source> stdlib;
    if (!FindStdlib(srcDir, scripts, &stdlib, error)) return PackScriptsStatus::Failed;
    if (report) report->stdlib = stdlib.size();
    all.insert(all.end(), stdlib.begin(), stdlib.end());
  }
  if (report) report->scripts = scripts.size();

  fs::path parent = fs::path(out).parent_path();
  // A bare file name has no parent, and then there is no directory to create.
  if (!parent.empty()) fs::create_directories(parent, ec);

  Builder builder;
  for (size_t i = 0; i < all.size(); ++i) {
    const Source& s = all[i];
    std::string source, why;
    if (!ReadFile(s.file, &source)) {
      *error = "cannot read " + s.file;
      return PackScriptsStatus::Failed;
    }
    std::vector<unsigned char> code;
    // A source that does not compile counts as bad input, whereas one that cannot be read counts
    // as a failure of the run.
    if (!CompileModule(source, s.filename, &code, &why)) {
      *error = s.file + ": " + why;
      return PackScriptsStatus::BadInput;
    }
    // Ids can also clash when a script lies in its own "lib" directory: "lib/ast.py" gives
    // "lib/ast.o", the same element as the standard module ast.
    if (!builder.Add(s.element, std::move(code))) {
      *error = s.element + " has the same element id as another module";
      return PackScriptsStatus::BadInput;
    }
    // Called after the module was added and counted from 1, so the last call reports the full
    // total.
    if (progress) progress(i + 1, all.size());
  }
  if (!builder.Write(out, error)) return PackScriptsStatus::Failed;
  return PackScriptsStatus::Ok;
}

}  // namespace ScriptPack
