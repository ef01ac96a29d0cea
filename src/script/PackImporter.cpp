// Import from the script pack: a native path-entry finder and loader, and
// the finder of the interpreter's extension modules.
#include "src/script/PackImporter.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dirent.h>
#include <marshal.h>
#include <structmember.h>
#include <sys/stat.h>

#include <cstring>
#include <unordered_set>

#include "src/script/CodeShape.h"
#include "src/script/Log.h"
#include "src/script/ScriptPack.h"

namespace Python {

namespace {

// Lets Python import marshalled code straight from the script pack. InstallImportHooks puts a
// finder type into sys.path_hooks and an extension-module finder into sys.meta_path. For an entry
// that names the pack, the interpreter creates a ScriptPackFinder, whose find_spec probes the pack
// and returns a spec with the module's path as origin. The shared loader reads that origin back,
// opens the same element, checks it and runs its code in the module. Names the pack lacks go to
// the disk finder for the same entry. The global objects below must be set before an import
// reaches these steps.
constexpr size_t kMaxModuleName = 4096;
constexpr size_t kPathBuffer = 4096;  // the interpreter's path buffer

PyObject* g_finderType = nullptr;  // ScriptPackFinder (the path hook)
PyObject* g_loaderType = nullptr;
PyObject* g_loader = nullptr;  // the one loader; state comes from each spec
PyObject* g_extFinderType = nullptr;
PyObject* g_extFinder = nullptr;
PyObject* g_moduleSpec = nullptr;  // _frozen_importlib.ModuleSpec
// Must be set before the first call of extensionFiles, which reads the directory once and does not
// notice a later change.
std::string g_extensionDir;

// The file names in the extension directory, read once: every top-level
// import asks the finder first, and most names are the game's own modules,
// which are not there. A listed name is still checked with stat.
const std::unordered_set<std::string>& extensionFiles() {
  // A directory that cannot be opened gives an empty set, and Ext_find_spec then finds nothing.
  // Files added after the first call are not seen either.
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> found;
    if (DIR* d = opendir(g_extensionDir.c_str())) {
      while (const dirent* e = readdir(d)) found.insert(e->d_name);
      closedir(d);
    }
    return found;
  }();
  return names;
}

// ---------------------------------------------------------------- finder

struct FinderObject {
  // Null between allocation and Finder_init, which is why Finder_repr and Finder_invalidate_caches
  // test their fields first.
  PyObject_HEAD PyObject* entry;  // str
  PyObject* fallback;             // the disk finder for the entry, None when there is none
  // Set once the other path hooks have been asked. It is needed because None in fallback can mean
  // both "not searched yet" and "searched, nothing found".
  int fallbackTried;
};

// Text with no UTF-8 form, such as a lone surrogate, gives an empty string and the Python error is
// cleared. Callers cannot tell that case from empty text.
std::string Utf8(PyObject* text) {
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (!utf8) {
    PyErr_Clear();
    return std::string();
  }
  return std::string(utf8, static_cast<size_t>(size));
}

// A path as the bytes it names on disk (os.fsencode): a directory whose
// name is not valid UTF-8 comes into sys.path with surrogate escapes, and
// goes back to its own bytes here.
std::string FsBytes(PyObject* text) {
  PyObject* bytes = PyUnicode_EncodeFSDefault(text);
  if (!bytes) {
    PyErr_Clear();
    return std::string();
  }
  std::string out(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  Py_DECREF(bytes);
  return out;
}

// Acts as the path hook itself: the interpreter calls the type with a search entry. ImportError is
// how a hook declines an entry, after which the next hook is asked; another exception would end
// the import.
int Finder_init(FinderObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* entry = nullptr;
  if (!PyArg_ParseTuple(args, "O:ScriptPackFinder", &entry)) return -1;
  (void)kwargs;
  PyObject* text = nullptr;
  if (PyUnicode_Check(entry)) {
    text = Py_NewRef(entry);
  } else if (PyBytes_Check(entry)) {
    text = PyUnicode_DecodeFSDefault(PyBytes_AS_STRING(entry));
    if (!text) return -1;
  } else {
    PyErr_SetString(PyExc_ImportError, "not a script pack entry");
    return -1;
  }
  // The name may stand anywhere in the entry, so "Script.pkg/lib" is accepted as well as
  // "Script.pkg".
  if (FsBytes(text).find("Script.pkg") == std::string::npos) {
    Py_DECREF(text);
    PyErr_SetString(PyExc_ImportError, "not a script pack entry");
    return -1;
  }
  // Python code may call __init__ again on a live object, so the old references are released here
  // and the fallback search starts afresh.
  Py_XSETREF(self->entry, text);
  Py_XSETREF(self->fallback, Py_NewRef(Py_None));
  self->fallbackTried = 0;
  return 0;
}

int Finder_traverse(FinderObject* self, visitproc visit, void* arg) {
  // Instances of a heap type own a reference to that type, and the collector has to see it to be
  // able to free the type.
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(self->entry);
  Py_VISIT(self->fallback);
  return 0;
}

int Finder_clear(FinderObject* self) {
  Py_CLEAR(self->entry);
  Py_CLEAR(self->fallback);
  return 0;
}

void Finder_dealloc(FinderObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  // Untracked first, so that a collection cannot visit the object while its fields are being
  // cleared.
  PyObject_GC_UnTrack(self);
  Finder_clear(self);
  type->tp_free(self);
  // The instance's reference to its type goes last, because tp_free is still read from the type
  // just before.
  Py_DECREF(type);
}

// The interpreter's own finder for the entry (zip or directory), asked
// when the pack has nothing for a name.
PyObject* Fallback(FinderObject* self) {
  // The result is borrowed from self, so callers must not release it.
  if (self->fallbackTried) return self->fallback;
  // Marked before the hooks run, so the search happens once even if a hook raises. Later calls
  // return whatever fallback holds.
  self->fallbackTried = 1;
  PyObject* hooks = PySys_GetObject("path_hooks");  // borrowed
  if (!hooks || !PyList_Check(hooks)) return self->fallback;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(hooks); ++i) {
    PyObject* hook = PyList_GET_ITEM(hooks, i);
    // Our own type would accept the entry again and produce a finder whose fallback is another
    // such finder, without end.
    if (hook == g_finderType) continue;
    // The list only lends the reference, and the hook's code could change the list during the
    // call.
    Py_INCREF(hook);
    PyObject* finder = PyObject_CallOneArg(hook, self->entry);
    Py_DECREF(hook);
    if (finder) {
      Py_XSETREF(self->fallback, finder);
      break;
    }
    // ImportError means that this hook declines the entry. Anything else is a real failure and
    // goes up to the caller with the exception still set.
    if (!PyErr_ExceptionMatches(PyExc_ImportError)) return nullptr;
    PyErr_Clear();
  }
  return self->fallback;
}

// Builds the ModuleSpec for a module found in the pack; a non-null packagePath makes it a package.
// The origin matters beyond display, since Loader_exec_module finds the element again through it.
// Returns a new reference, or null with an exception set.
PyObject* MakeSpec(PyObject* fullname, const std::string& origin, const std::string* packagePath) {
  PyObject* args = PyTuple_Pack(2, fullname, g_loader);
  PyObject* kwargs = PyDict_New();
  PyObject* originText = PyUnicode_DecodeFSDefault(origin.c_str());
  PyObject* spec = nullptr;
  // The conditions are chained so that any failed step leaves spec null and still reaches the
  // shared releases below.
  if (args && kwargs && originText && PyDict_SetItemString(kwargs, "origin", originText) == 0 &&
      PyDict_SetItemString(kwargs, "is_package", packagePath ? Py_True : Py_False) == 0)
    spec = PyObject_Call(g_moduleSpec, args, kwargs);
  Py_XDECREF(args);
  Py_XDECREF(kwargs);
  Py_XDECREF(originText);
  if (!spec) return nullptr;
  // With has_location set, the import system copies the origin to the module's __file__. The
  // ModuleSpec constructor has no argument for it.
  if (PyObject_SetAttrString(spec, "has_location", Py_True) < 0) {
    Py_DECREF(spec);
    return nullptr;
  }
  if (packagePath) {
    PyObject* location = PyUnicode_DecodeFSDefault(packagePath->c_str());
    PyObject* list = location ? PyList_New(1) : nullptr;
    if (!list) {
      Py_XDECREF(location);
      Py_DECREF(spec);
      return nullptr;
    }
    // The list takes over the reference to location, so only the list is released afterwards. This
    // value becomes the package's __path__: for a package at "Script.pkg/ui" the submodules are
    // searched under that entry, which still names the pack and so gets a ScriptPackFinder of its
    // own.
    PyList_SET_ITEM(list, 0, location);
    int rc = PyObject_SetAttrString(spec, "submodule_search_locations", list);
    Py_DECREF(list);
    if (rc < 0) {
      Py_DECREF(spec);
      return nullptr;
    }
  }
  return spec;
}

// Looks for a package, then for a plain module, then asks the disk finder. A package therefore
// wins over a module of the same name. None means not found and lets the search continue; null
// means that an exception is set.
PyObject* Finder_find_spec(FinderObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"fullname", "target", nullptr};
  PyObject* fullname = nullptr;
  PyObject* target = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "U|O:find_spec", const_cast<char**>(keywords),
                                   &fullname, &target))
    return nullptr;
  std::string full = FsBytes(fullname);
  if (full.size() > kMaxModuleName) {
    PyErr_SetString(PyExc_ImportError, "module name is too long");
    return nullptr;
  }
  // Only the last part is needed, because the entry already holds the parent package's path:
  // "ui.window" searched in "Script.pkg/ui" gives "Script.pkg/ui/window".
  std::string name = full.substr(full.rfind('.') == std::string::npos ? 0 : full.rfind('.') + 1);
  std::string entry = FsBytes(self->entry);
  // With a 10-byte entry, a name of 4072 bytes still passes (10 + 4072 + 14 = 4096) and one of
  // 4073 yields None, so the next entry is tried. A full module name above 4096 bytes raises
  // instead.
  if (entry.size() + name.size() + 14 > kPathBuffer)
    Py_RETURN_NONE;  // skipped, as the disk search does

  std::string built = entry;
  if (!built.empty() && built.back() != '/') built += '/';
  built += name;

  std::string inPack = ScriptPack::InPackPath(built.c_str(), built.size());
  if (!inPack.empty()) {
    std::string init = inPack;
    // A separator at the end is dropped so that the join below does not double it.
    if (init.back() == '/' || init.back() == '\\') init.pop_back();
    init += "/__init__.o";
    if (ScriptPack::PF_IsFileExistInPack(init.c_str()))
      return MakeSpec(fullname, built + "/__init__.o", &built);
  }
  std::string file = built + ".o";
  std::string element = ScriptPack::InPackPath(file.c_str(), file.size());
  // Opened only to learn whether the element exists. The handle is closed at once, and
  // Loader_exec_module opens the element again when the module is run.
  if (ScriptPack::ScriptPackFile* handle = ScriptPack::PF_OpenFile(element.c_str())) {
    ScriptPack::pfclose(handle);
    return MakeSpec(fullname, file, nullptr);
  }

  PyObject* fallback = Fallback(self);
  if (!fallback) return nullptr;
  if (fallback == Py_None) Py_RETURN_NONE;
  return PyObject_CallMethod(fallback, "find_spec", "OO", fullname, target);
}

PyObject* Finder_invalidate_caches(FinderObject* self, PyObject*) {
  if (self->fallback && self->fallback != Py_None) {
    PyObject* r = PyObject_CallMethod(self->fallback, "invalidate_caches", nullptr);
    // An error from the disk finder is dropped, so one finder cannot stop the invalidation of the
    // others. The fallback itself is kept and not searched for again.
    if (!r) PyErr_Clear();
    Py_XDECREF(r);
  }
  Py_RETURN_NONE;
}

PyObject* Finder_repr(FinderObject* self) {
  return PyUnicode_FromFormat("ScriptPackFinder(%R)", self->entry ? self->entry : Py_None);
}

PyMethodDef g_finderMethods[] = {
    {"find_spec", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Finder_find_spec)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"invalidate_caches", reinterpret_cast<PyCFunction>(Finder_invalidate_caches), METH_NOARGS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Read-only, so the entry stays the one that Finder_init accepted.
PyMemberDef g_finderMembers[] = {
    {const_cast<char*>("path"), T_OBJECT, offsetof(FinderObject, entry), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot g_finderSlots[] = {
    {Py_tp_init, reinterpret_cast<void*>(Finder_init)},
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(Finder_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(Finder_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(Finder_clear)},
    {Py_tp_methods, g_finderMethods},
    {Py_tp_members, g_finderMembers},
    {Py_tp_repr, reinterpret_cast<void*>(Finder_repr)},
    {0, nullptr},
};

// The fallback can be any Python object and may take part in a reference cycle, hence the GC flag.
// That flag requires the traverse slot above.
PyType_Spec g_finderSpec = {"_rpgcore.ScriptPackFinder", sizeof(FinderObject), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, g_finderSlots};

// ---------------------------------------------------------------- loader

// Logs why a module from the pack is refused and raises ImportError (name
// and path set) saying so; consumes `name` and `origin`. Returns null.
PyObject* Refuse(PyObject* name, PyObject* origin, const std::string& moduleName, const char* why) {
  Common::Detail::CLog::Instance().Printf("ERROR: Script.pkg: module %s not loaded: %s",
                                          moduleName.c_str(), why);
  PyObject* message =
      PyUnicode_FromFormat("script module %U not loaded from Script.pkg: %s", name, why);
  // If the message or the error object cannot be made, the exception from that failure stays set,
  // so the null returned below still comes with one.
  if (message) {
    PyObject* error = PyObject_CallOneArg(PyExc_ImportError, message);
    if (error) {
      PyObject_SetAttrString(error, "name", name);
      PyObject_SetAttrString(error, "path", origin);
      PyErr_SetObject(PyExc_ImportError, error);
      Py_DECREF(error);
    }
    Py_DECREF(message);
  }
  Py_DECREF(name);
  Py_DECREF(origin);
  return nullptr;
}

// None asks the import system to create an ordinary module, which exec_module then fills.
PyObject* Loader_create_module(PyObject*, PyObject*) { Py_RETURN_NONE; }

// Runs a module from the pack: takes the origin from its spec, opens the element, verifies and
// unmarshals it, then evaluates the code. The references to name and origin are owned here, and
// every exit must give them up exactly once, either directly or by passing them to Refuse.
PyObject* Loader_exec_module(PyObject*, PyObject* module) {
  PyObject* spec = PyObject_GetAttrString(module, "__spec__");
  if (!spec) return nullptr;
  PyObject* name = PyObject_GetAttrString(spec, "name");
  PyObject* origin = name ? PyObject_GetAttrString(spec, "origin") : nullptr;
  Py_DECREF(spec);
  if (!origin || !PyUnicode_Check(origin)) {
    // Only an origin of the wrong type needs a message of its own; a failed attribute lookup has
    // already set its error.
    if (origin && !PyErr_Occurred())
      PyErr_SetString(PyExc_ImportError, "script pack module without origin");
    Py_XDECREF(name);
    Py_XDECREF(origin);
    return nullptr;
  }
  std::string path = FsBytes(origin);
  std::string element = ScriptPack::InPackPath(path.c_str(), path.size());
  ScriptPack::ScriptPackFile* handle = ScriptPack::pfopen(element.c_str(), "rb");
  if (!handle) {
    PyErr_Format(PyExc_ImportError, "No module named %.200U", name);
    Py_DECREF(name);
    Py_DECREF(origin);
    return nullptr;
  }
  static const char empty = 0;
  // Used only while the handle is open: each path below calls pfclose after the last read of
  // content.
  const unsigned char* content = handle->GetBuffer();
  Py_ssize_t size = static_cast<Py_ssize_t>(handle->GetSize());
  const std::string moduleName = Utf8(name);
  // The element's checksum first: damaged bytes never reach the unmarshaller.
  const ScriptPack::ElementCheck check =
      ScriptPack::CheckElement(element.c_str(), content, static_cast<size_t>(size));
  if (check == ScriptPack::ElementCheck::Damaged ||
      check == ScriptPack::ElementCheck::TableDamaged) {
    ScriptPack::pfclose(handle);
    const char* why = check == ScriptPack::ElementCheck::Damaged
                          ? "its checksum does not match its content"
                          : "the pack's checksum table is damaged";
    return Refuse(name, origin, moduleName, why);
  }
  // An empty element is passed as a valid pointer with size 0, so the unmarshaller reports the end
  // of data itself instead of being given a null pointer.
  PyObject* code = PyMarshal_ReadObjectFromString(
      content && size ? reinterpret_cast<const char*>(content) : &empty, size);
  ScriptPack::pfclose(handle);
  if (!code) {
    // The unmarshal error stays the import's error; the log names the module.
    PyObject *type, *value, *tb;
    // The error is set aside because str() must not run with an exception pending. PyErr_Restore
    // puts it back and takes over the three references, so they are not released here.
    PyErr_Fetch(&type, &value, &tb);
    PyObject* text = value ? PyObject_Str(value) : nullptr;
    std::string message = text ? Utf8(text) : std::string("bad marshal data");
    Py_XDECREF(text);
    PyErr_Clear();
    Common::Detail::CLog::Instance().Printf("ERROR: Script.pkg: module %s does not unmarshal: %s",
                                            moduleName.c_str(), message.c_str());
    PyErr_Restore(type, value, tb);
    Py_DECREF(name);
    Py_DECREF(origin);
    return nullptr;
  }
  // Marshal data can hold other values, such as a tuple or a string, and PyEval_EvalCode accepts
  // only a code object.
  if (!PyCode_Check(code)) {
    Py_CLEAR(code);
    return Refuse(name, origin, moduleName, "it holds no code object");
  }
  std::string why;
  // Must come before the evaluation, as this is the last point where the module can be refused
  // without having run any of its code.
  if (!CheckModuleCode(code, &why)) {
    Py_DECREF(code);
    return Refuse(name, origin, moduleName, why.c_str());
  }
  Py_DECREF(name);
  Py_DECREF(origin);

  PyObject* dict = PyModule_GetDict(module);  // borrowed
  // The module's code reaches the built-in names through this entry of its globals. An entry that
  // is already there is kept.
  if (!dict || (!PyDict_GetItemString(dict, "__builtins__") &&
                PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins()) < 0)) {
    Py_DECREF(code);
    return nullptr;
  }
  // The same dictionary serves as globals and locals, so top-level assignments become attributes
  // of the module. The result is only tested for failure.
  PyObject* result = PyEval_EvalCode(code, dict, dict);
  Py_DECREF(code);
  if (!result) return nullptr;
  Py_DECREF(result);
  Py_RETURN_NONE;
}

PyMethodDef g_loaderMethods[] = {
    {"create_module", Loader_create_module, METH_O, nullptr},
    {"exec_module", Loader_exec_module, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_loaderSlots[] = {
    {Py_tp_methods, g_loaderMethods},
    {0, nullptr},
};

PyType_Spec g_loaderSpec = {"_rpgcore.ScriptPackLoader", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT,
                            g_loaderSlots};

// ---------------------------------------------------------------- extension modules

PyObject* Ext_find_spec(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"fullname", "path", "target", nullptr};
  PyObject* fullname = nullptr;
  PyObject* path = Py_None;
  PyObject* target = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "U|OO:find_spec", const_cast<char**>(keywords),
                                   &fullname, &path, &target))
    return nullptr;
  std::string name = Utf8(fullname);
  // Only top-level names are handled: a path other than None means that a package is being
  // searched, and a slash would lead out of the directory. An empty directory name turns this
  // finder off.
  if (path != Py_None || name.empty() || name.find('.') != std::string::npos ||
      name.find('/') != std::string::npos || g_extensionDir.empty())
    Py_RETURN_NONE;
  PyObject* external = PyImport_ImportModule("_frozen_importlib_external");
  if (!external) return nullptr;
  PyObject* suffixes = PyObject_GetAttrString(external, "EXTENSION_SUFFIXES");
  PyObject* result = nullptr;
  if (suffixes && PyList_Check(suffixes)) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(suffixes) && !result; ++i) {
      PyObject* suffix = PyList_GET_ITEM(suffixes, i);
      if (!PyUnicode_Check(suffix)) continue;
      // The suffixes are tried in the interpreter's own order and the first usable file wins:
      // "_json" with the suffix ".so" gives "_json.so".
      const std::string leaf = name + Utf8(suffix);
      if (!extensionFiles().count(leaf)) continue;
      std::string file = g_extensionDir + "/" + leaf;
      struct stat st;
      // The listed file may have been removed since the listing was read, or may be a directory.
      // Either way the next suffix is tried.
      if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      result =
          PyObject_CallMethod(external, "spec_from_file_location", "Os", fullname, file.c_str());
      if (!result) break;
    }
  }
  Py_XDECREF(suffixes);
  Py_DECREF(external);
  // Null alone is ambiguous here: without a pending exception it means not found and becomes None,
  // with one it is passed on as a failure.
  if (!result && !PyErr_Occurred()) Py_RETURN_NONE;
  return result;
}

PyMethodDef g_extMethods[] = {
    {"find_spec", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Ext_find_spec)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_extSlots[] = {
    {Py_tp_methods, g_extMethods},
    {0, nullptr},
};

PyType_Spec g_extSpec = {"_rpgcore.ExtensionModuleFinder", sizeof(PyObject), 0, Py_TPFLAGS_DEFAULT,
                         g_extSlots};

}  // namespace

bool InstallImportHooks(const std::string& extensionDir) {
  // The finder type doubles as the mark that installation was begun; UninstallImportHooks clears
  // it again.
  if (g_finderType) return true;
  g_extensionDir = extensionDir;
  PyObject* bootstrap = PyImport_ImportModule("_frozen_importlib");
  if (!bootstrap) return false;
  g_moduleSpec = PyObject_GetAttrString(bootstrap, "ModuleSpec");
  PyObject* pathFinder = nullptr;
  {
    PyObject* external = PyImport_ImportModule("_frozen_importlib_external");
    if (external) {
      pathFinder = PyObject_GetAttrString(external, "PathFinder");
      Py_DECREF(external);
    }
  }
  Py_DECREF(bootstrap);
  if (!g_moduleSpec || !pathFinder) {
    Py_XDECREF(pathFinder);
    return false;
  }
  g_finderType = PyType_FromSpec(&g_finderSpec);
  g_loaderType = PyType_FromSpec(&g_loaderSpec);
  g_extFinderType = PyType_FromSpec(&g_extSpec);
  if (g_loaderType) g_loader = PyObject_CallNoArgs(g_loaderType);
  if (g_extFinderType) g_extFinder = PyObject_CallNoArgs(g_extFinderType);
  // These references are borrowed, and a missing name gives null without an exception. That is why
  // a RuntimeError is supplied at the end when nothing else is set.
  PyObject* hooks = PySys_GetObject("path_hooks");
  PyObject* metaPath = PySys_GetObject("meta_path");
  PyObject* cache = PySys_GetObject("path_importer_cache");
  // The insertion stands last in the chain, so sys.path_hooks is changed only when everything
  // before it succeeded. Index 0 puts the finder ahead of the zip and directory hooks.
  bool ok = g_finderType && g_loader && g_extFinder && hooks && PyList_Check(hooks) && metaPath &&
            PyList_Check(metaPath) && PyList_Insert(hooks, 0, g_finderType) == 0;
  if (ok) {
    // Before PathFinder: the extension modules must not be searched on disk.
    Py_ssize_t at = PyList_GET_SIZE(metaPath);
    // For a list of built-in, frozen and path finder, at becomes 2 and the new finder lands
    // between the last two. Without PathFinder in the list it goes to the end.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(metaPath); ++i)
      if (PyList_GET_ITEM(metaPath, i) == pathFinder) at = i;
    ok = PyList_Insert(metaPath, at, g_extFinder) == 0;
  }
  // Entries used earlier are cached with the finder, or the None, that the old hooks gave.
  // Clearing the cache makes them ask the new hook.
  if (ok && cache && PyDict_Check(cache)) PyDict_Clear(cache);
  Py_DECREF(pathFinder);
  if (!ok && !PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "cannot install import hooks");
  return ok;
}

// Releases only the references held here; sys.path_hooks and sys.meta_path keep their own to the
// finders. No import from the pack may follow, since MakeSpec needs g_loader and g_moduleSpec.
void UninstallImportHooks() {
  Py_CLEAR(g_loader);
  Py_CLEAR(g_extFinder);
  Py_CLEAR(g_finderType);
  Py_CLEAR(g_loaderType);
  Py_CLEAR(g_extFinderType);
  Py_CLEAR(g_moduleSpec);
}

}  // namespace Python
