// Module pysproto: sproto schemas and messages for scripts, over the codec of
// src/net/sproto. Python objects are read and built directly by a source and
// a sink of the codec; no intermediate tree.
//
//   sproto_create(bundle)             schema from a binary bundle (bytes-like)
//   sproto_create_file(path)          the same from a game file, read through
//                                     the pack file system; None on failure
//   sproto_type(schema, name)         the struct type of that full name
//   sproto_name(type)                 its full name (str)
//   sproto_encode(type, dict)         the message (bytes)
//   sproto_decode(type, data)         (dict, bytes consumed)
//   sproto_pack(data)                 zero-packed bytes
//   sproto_unpack(data)               unpacked bytes (a multiple of 8)
//   sproto_protocol(schema, key)      key a name: (tag, request, response);
//                                     key a tag: (name, request, response);
//                                     request and response are types or None
//   sproto_dump(schema)               writes the schema text to sys.stdout
//
// Values (Python 3 forms of what the Python 2 binding took and gave):
//   struct     dict keyed by field name; a missing key or None is an absent
//              field, keys the type does not name are ignored
//   array      list (a tuple is taken too)
//   *T(k)      dict key -> struct (the structs are written, as peers do,
//              without checking their key against the dict's); a list of
//              the structs is taken too
//   *T()       dict key -> value; a list of entry structs is taken too
//   integer    int (bool, and a float holding a whole number, taken too)
//   decimal    float (int taken too); written as round(x * 10^p)
//   boolean    bool (int taken too, non-zero is true)
//   double     float (int taken too)
//   string     str; bytes taken as they stand. Decoded bytes that are not
//              UTF-8 come back as surrogate escapes, which encode back to
//              the same bytes (the text convention of wrap/Args.h)
//   binary     bytes; str taken too (its UTF-8 form)
// Data arguments (bundles, messages, packed data) are bytes-like objects.
//
// Errors: a bundle, message or packed string that is malformed, and a value
// that does not fit its field, raise pysproto.error with the reason and the
// field path ("decode Pet: friends[1].name: chunk runs past the end"). Errors
// raised by the values themselves (a mapping's own __getitem__, a str that
// cannot be encoded) propagate unchanged.
//
// Frame-loop thread, interpreter lock held. A schema object owns the loaded
// schema (shared with its type objects, which keep the schema object alive).
#include "src/net/bind/PySproto.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "src/net/sproto/Codec.h"
#include "src/net/sproto/Pack.h"
#include "src/pack/PackFileSystem.h"
#include "src/script/Log.h"
#include "src/script/wrap/Args.h"

namespace pysproto {
namespace {

PyObject* g_error = nullptr;  // pysproto.error

// ---------------------------------------------------------------- objects

struct SchemaData {
  std::shared_ptr<const sproto::Schema> schema;
  std::vector<std::vector<PyObject*>> names;  // interned field names, per type

  ~SchemaData() {
    for (auto& type : names) {
      for (PyObject* n : type) Py_XDECREF(n);
    }
  }
  const sproto::Type& type(int index) const { return schema->type(index); }
  PyObject* name(int type, const sproto::Field& f) const {
    const auto& fields = schema->type(type).fields;
    return names[static_cast<size_t>(type)][static_cast<size_t>(&f - fields.data())];
  }
};

struct SchemaObject {
  PyObject_HEAD SchemaData* data;
};

struct TypeObject {
  PyObject_HEAD SchemaObject* owner;  // owned reference
  int index;
};

void schemaDealloc(PyObject* self) {
  delete reinterpret_cast<SchemaObject*>(self)->data;
  Py_TYPE(self)->tp_free(self);
}

PyObject* schemaRepr(PyObject* self) {
  const auto& s = *reinterpret_cast<SchemaObject*>(self)->data->schema;
  return PyUnicode_FromFormat("<pysproto schema: %zu types, %zu protocols>", s.types().size(),
                              s.protocols().size());
}

void typeDealloc(PyObject* self) {
  Py_XDECREF(reinterpret_cast<TypeObject*>(self)->owner);
  Py_TYPE(self)->tp_free(self);
}

PyObject* typeRepr(PyObject* self) {
  auto* t = reinterpret_cast<TypeObject*>(self);
  const std::string& name = t->owner->data->type(t->index).name;
  return PyUnicode_FromFormat("<pysproto type %s>", name.c_str());
}

// Type handles are equal (and hash alike) when they name one type of one
// schema object.
PyObject* typeCompare(PyObject* a, PyObject* b, int op) {
  if ((op != Py_EQ && op != Py_NE) || Py_TYPE(b) != Py_TYPE(a)) Py_RETURN_NOTIMPLEMENTED;
  auto* x = reinterpret_cast<TypeObject*>(a);
  auto* y = reinterpret_cast<TypeObject*>(b);
  const bool same = x->owner == y->owner && x->index == y->index;
  return PyBool_FromLong(op == Py_EQ ? same : !same);
}

Py_hash_t typeHash(PyObject* self) {
  auto* t = reinterpret_cast<TypeObject*>(self);
  const Py_hash_t h = static_cast<Py_hash_t>((reinterpret_cast<uintptr_t>(t->owner) >> 4) ^
                                             (static_cast<uintptr_t>(t->index) * 1000003u));
  return h == -1 ? -2 : h;
}

PyTypeObject g_schemaType{};
PyTypeObject g_typeType{};

// Fills both types once, before their first PyType_Ready.
void fillTypes() {
  if (g_schemaType.tp_name) return;
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&g_schemaType), 1);
  g_schemaType.tp_name = "pysproto.Sproto";
  g_schemaType.tp_basicsize = sizeof(SchemaObject);
  g_schemaType.tp_dealloc = schemaDealloc;
  g_schemaType.tp_repr = schemaRepr;
  g_schemaType.tp_flags = Py_TPFLAGS_DEFAULT;
  g_schemaType.tp_doc = "A loaded sproto schema (from sproto_create or sproto_create_file).";
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&g_typeType), 1);
  g_typeType.tp_name = "pysproto.SprotoType";
  g_typeType.tp_basicsize = sizeof(TypeObject);
  g_typeType.tp_dealloc = typeDealloc;
  g_typeType.tp_repr = typeRepr;
  g_typeType.tp_richcompare = typeCompare;
  g_typeType.tp_hash = typeHash;
  g_typeType.tp_flags = Py_TPFLAGS_DEFAULT;
  g_typeType.tp_doc = "A struct type of a sproto schema (from sproto_type or sproto_protocol).";
}

// A schema object for a loaded schema, its field names interned once.
PyObject* newSchema(std::shared_ptr<const sproto::Schema> schema) {
  auto data = std::make_unique<SchemaData>();
  data->schema = std::move(schema);
  const auto& types = data->schema->types();
  data->names.resize(types.size());
  for (size_t t = 0; t < types.size(); ++t) {
    auto& names = data->names[t];
    names.reserve(types[t].fields.size());
    for (const sproto::Field& f : types[t].fields) {
      PyObject* n = wrap::textResult(f.name);
      if (!n) return nullptr;
      PyUnicode_InternInPlace(&n);
      names.push_back(n);
    }
  }
  SchemaObject* o = PyObject_New(SchemaObject, &g_schemaType);
  if (!o) return nullptr;
  o->data = data.release();
  return reinterpret_cast<PyObject*>(o);
}

PyObject* newType(SchemaObject* owner, int index) {
  TypeObject* t = PyObject_New(TypeObject, &g_typeType);
  if (!t) return nullptr;
  Py_INCREF(owner);
  t->owner = owner;
  t->index = index;
  return reinterpret_cast<PyObject*>(t);
}

PyObject* typeOrNone(SchemaObject* owner, int index) {
  if (index < 0) Py_RETURN_NONE;
  return newType(owner, index);
}

// ---------------------------------------------------------------- encoding

// The state one sproto_encode shares across its nested sources.
struct EncodeContext {
  const SchemaData* data;
  bool pythonError = false;  // a Python exception is set; it is what the call raises
};

class DictSource;

// Writes Python values as the field's kind asks.
class ValueWriter {
 public:
  explicit ValueWriter(EncodeContext& ctx) : ctx_(ctx) {}

  // A Python exception is set: stop and let it propagate.
  bool pythonFailed(sproto::Writer& w) {
    ctx_.pythonError = true;
    return w.fail("");
  }

  bool mismatch(sproto::Writer& w, const char* expected, PyObject* v) {
    return w.fail(std::string("expected ") + expected + ", not " + Py_TYPE(v)->tp_name);
  }

  bool text(const sproto::Field&, PyObject* v, sproto::Writer& w) {
    if (PyBytes_Check(v)) {
      return w.bytes(
          std::string_view(PyBytes_AS_STRING(v), static_cast<size_t>(PyBytes_GET_SIZE(v))));
    }
    if (PyByteArray_Check(v)) {
      return w.bytes(
          std::string_view(PyByteArray_AS_STRING(v), static_cast<size_t>(PyByteArray_GET_SIZE(v))));
    }
    if (!PyUnicode_Check(v)) return mismatch(w, "str or bytes", v);
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(v, &size))
      return w.bytes(std::string_view(utf8, static_cast<size_t>(size)));
    // Surrogate escapes (from a decoded string that was not UTF-8) go back
    // to their bytes.
    PyErr_Clear();
    PyObject* raw = PyUnicode_AsEncodedString(v, "utf-8", "surrogateescape");
    if (!raw) return pythonFailed(w);
    const bool ok = w.bytes(
        std::string_view(PyBytes_AS_STRING(raw), static_cast<size_t>(PyBytes_GET_SIZE(raw))));
    Py_DECREF(raw);
    return ok;
  }

  bool element(const sproto::Field& f, PyObject* v, sproto::Writer& w);
  bool array(const sproto::Field& f, PyObject* v, sproto::Writer& w);

 private:
  bool number(PyObject* v, double* out, sproto::Writer& w) {
    if (PyFloat_Check(v)) {
      *out = PyFloat_AS_DOUBLE(v);
      return true;
    }
    *out = PyLong_AsDouble(v);
    if (*out == -1.0 && PyErr_Occurred()) return pythonFailed(w);
    return true;
  }

  EncodeContext& ctx_;
};

// A struct given as a dict.
class DictSource : public sproto::StructSource {
 public:
  DictSource(EncodeContext& ctx, int type, PyObject* dict) : ctx_(ctx), type_(type), dict_(dict) {}

  bool field(const sproto::Field& f, sproto::Writer& w) override {
    ValueWriter values(ctx_);
    PyObject* v = PyDict_GetItemWithError(dict_, ctx_.data->name(type_, f));
    if (!v) {
      if (PyErr_Occurred()) return values.pythonFailed(w);
      return false;
    }
    if (v == Py_None) return false;
    Py_INCREF(v);  // the value's own code may change the dict while it is written
    if (f.array) {
      values.array(f, v, w);
    } else {
      values.element(f, v, w);
    }
    Py_DECREF(v);
    return true;
  }

 private:
  EncodeContext& ctx_;
  int type_;
  PyObject* dict_;
};

// One entry of a *T() map given as a dict: the key field and the value field.
class PairSource : public sproto::StructSource {
 public:
  PairSource(EncodeContext& ctx, const sproto::Field& map, PyObject* key, PyObject* value)
      : ctx_(ctx), map_(map), key_(key), value_(value) {}

  bool field(const sproto::Field& f, sproto::Writer& w) override {
    const auto& fields = ctx_.data->type(map_.type).fields;
    const int index = static_cast<int>(&f - fields.data());
    ValueWriter values(ctx_);
    if (index == map_.keyIndex) {
      values.element(f, key_, w);
      return true;
    }
    if (index != map_.valueIndex || value_ == Py_None) return false;
    if (f.array) {
      values.array(f, value_, w);
    } else {
      values.element(f, value_, w);
    }
    return true;
  }

 private:
  EncodeContext& ctx_;
  const sproto::Field& map_;
  PyObject* key_;
  PyObject* value_;
};

bool ValueWriter::element(const sproto::Field& f, PyObject* v, sproto::Writer& w) {
  switch (f.kind) {
    case sproto::Kind::Integer: {
      if (f.isDecimal()) {
        if (!PyFloat_Check(v) && !PyLong_Check(v)) return mismatch(w, "float", v);
        double d = 0;
        return number(v, &d, w) && w.real(d);
      }
      if (PyLong_Check(v)) {
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow) return w.fail("integer out of the 64-bit range");
        if (x == -1 && PyErr_Occurred()) return pythonFailed(w);
        return w.integer(x);
      }
      if (PyFloat_Check(v)) {
        const double d = PyFloat_AS_DOUBLE(v);
        if (std::floor(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
          return w.integer(static_cast<int64_t>(d));
        return w.fail("expected int, not a float with a fraction");
      }
      return mismatch(w, "int", v);
    }
    case sproto::Kind::Boolean:
      if (PyBool_Check(v)) return w.boolean(v == Py_True);
      if (PyLong_Check(v)) return w.boolean(PyObject_IsTrue(v) == 1);
      return mismatch(w, "bool", v);
    case sproto::Kind::Double: {
      if (!PyFloat_Check(v) && !PyLong_Check(v)) return mismatch(w, "float", v);
      double d = 0;
      return number(v, &d, w) && w.real(d);
    }
    case sproto::Kind::String:
      return text(f, v, w);
    case sproto::Kind::Struct: {
      if (!PyDict_Check(v)) return mismatch(w, "dict", v);
      DictSource nested(ctx_, f.type, v);
      return w.structure(nested);
    }
  }
  return w.fail("unknown kind");
}

bool ValueWriter::array(const sproto::Field& f, PyObject* v, sproto::Writer& w) {
  if (f.isKeyed() && PyDict_Check(v)) {
    // A snapshot of the entries: writing them may run the values' own code.
    PyObject* entries = f.map ? PyDict_Items(v) : PyDict_Values(v);
    if (!entries) return pythonFailed(w);
    w.beginArray();
    const Py_ssize_t n = PyList_GET_SIZE(entries);
    for (Py_ssize_t i = 0; i < n && !w.failed(); ++i) {
      PyObject* e = PyList_GET_ITEM(entries, i);
      if (f.map) {
        PairSource pair(ctx_, f, PyTuple_GET_ITEM(e, 0), PyTuple_GET_ITEM(e, 1));
        w.structure(pair);
      } else {
        element(f, e, w);
      }
    }
    Py_DECREF(entries);
    return w.endArray();
  }
  if (!PyList_Check(v) && !PyTuple_Check(v))
    return mismatch(w, f.isKeyed() ? "dict or list" : "list", v);
  w.beginArray();
  // The length is read again each turn: an element's own code may change a list.
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(v) && !w.failed(); ++i) {
    PyObject* e = PySequence_Fast_GET_ITEM(v, i);
    Py_INCREF(e);
    element(f, e, w);
    Py_DECREF(e);
  }
  return w.endArray();
}

// ---------------------------------------------------------------- decoding

// Builds the Python value as the decoder reads it: a stack of the dicts and
// lists being filled.
class PySink : public sproto::Sink {
 public:
  PySink(const SchemaData* data, int type, PyObject* root) : data_(data) {
    frames_.push_back(Frame{root, type, false, 0});
  }
  ~PySink() override {
    for (size_t i = 1; i < frames_.size(); ++i) Py_DECREF(frames_[i].obj);
  }

  bool integer(const sproto::Field& f, int64_t v) override {
    return put(f, PyLong_FromLongLong(v));
  }
  bool real(const sproto::Field& f, double v) override { return put(f, PyFloat_FromDouble(v)); }
  bool boolean(const sproto::Field& f, bool v) override { return put(f, PyBool_FromLong(v)); }
  bool bytes(const sproto::Field& f, std::string_view v) override {
    return put(f, f.binary ? wrap::bytesResult(v) : wrap::textResult(v));
  }
  bool beginStruct(const sproto::Field& f) override {
    PyObject* d = PyDict_New();
    if (!d) return false;
    frames_.push_back(Frame{d, f.type, false, 0});
    return true;
  }
  bool endStruct(const sproto::Field& f) override {
    PyObject* d = frames_.back().obj;
    frames_.pop_back();
    return put(f, d);
  }
  bool beginArray(const sproto::Field& f, size_t count) override {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
    if (!list) return false;
    frames_.push_back(Frame{list, f.type, true, 0});
    return true;
  }
  bool endArray(const sproto::Field& f) override {
    PyObject* list = frames_.back().obj;
    frames_.pop_back();
    if (!f.isKeyed()) return put(f, list);
    PyObject* map = toMap(f, list);
    Py_DECREF(list);
    return put(f, map);
  }

 private:
  struct Frame {
    PyObject* obj;  // owned, except the root
    int type;       // the struct type a dict holds
    bool isArray;
    Py_ssize_t next;  // the next list slot
  };

  // Hands v (a new reference, or null after a failure) to the open container.
  bool put(const sproto::Field& f, PyObject* v) {
    if (!v) return false;
    Frame& top = frames_.back();
    if (top.isArray) {
      if (top.next >= PyList_GET_SIZE(top.obj)) {
        Py_DECREF(v);
        PyErr_SetString(g_error, "decoder gave more elements than it announced");
        return false;
      }
      PyList_SET_ITEM(top.obj, top.next++, v);
      return true;
    }
    const int rc = PyDict_SetItem(top.obj, data_->name(top.type, f), v);
    Py_DECREF(v);
    return rc == 0;
  }

  // The entries of a *T(k) or *T() array as a dict.
  PyObject* toMap(const sproto::Field& f, PyObject* list) {
    const auto& element = data_->type(f.type);
    PyObject* keyName = data_->name(f.type, element.fields[static_cast<size_t>(f.keyIndex)]);
    PyObject* valueName =
        f.map ? data_->name(f.type, element.fields[static_cast<size_t>(f.valueIndex)]) : nullptr;
    PyObject* map = PyDict_New();
    if (!map) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
      PyObject* entry = PyList_GET_ITEM(list, i);
      PyObject* key = PyDict_GetItemWithError(entry, keyName);
      if (!key) {
        if (!PyErr_Occurred())
          PyErr_Format(g_error, "%s[%zd]: a map entry without its key field '%s'", f.name.c_str(),
                       i, element.fields[static_cast<size_t>(f.keyIndex)].name.c_str());
        Py_DECREF(map);
        return nullptr;
      }
      PyObject* value = entry;
      if (valueName) {
        value = PyDict_GetItemWithError(entry, valueName);
        if (!value && PyErr_Occurred()) {
          Py_DECREF(map);
          return nullptr;
        }
        if (!value) value = Py_None;
      }
      if (PyDict_SetItem(map, key, value) < 0) {
        Py_DECREF(map);
        return nullptr;
      }
    }
    return map;
  }

  const SchemaData* data_;
  std::vector<Frame> frames_;
};

// ---------------------------------------------------------------- functions

// A bytes-like argument, held for the call.
class Data {
 public:
  Data() { view_.obj = nullptr; }
  ~Data() {
    if (view_.obj) PyBuffer_Release(&view_);
  }
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;
  static int convert(PyObject* o, void* out) {
    auto* d = static_cast<Data*>(out);
    return PyObject_GetBuffer(o, &d->view_, PyBUF_SIMPLE) == 0 ? 1 : 0;
  }
  std::string_view view() const {
    return std::string_view(static_cast<const char*>(view_.buf), static_cast<size_t>(view_.len));
  }

 private:
  Py_buffer view_;
};

PyObject* Create(PyObject*, PyObject* args) {
  Data bundle;
  if (!PyArg_ParseTuple(args, "O&:sproto_create", Data::convert, &bundle)) return nullptr;
  std::string error;
  auto schema = sproto::Schema::load(bundle.view(), &error);
  if (!schema) return PyErr_Format(g_error, "sproto_create: %s", error.c_str());
  return newSchema(std::move(schema));
}

// The whole content of a game file through the pack file system.
bool readGameFile(const char* path, std::string* out) {
  IFile* file = pfopen(path, "rb");
  if (!file) return false;
  const uint32_t size = pfsize(file);
  bool ok = true;
  if (size > 0) {
    const void* buffer = file->GetBuffer();
    ok = buffer != nullptr;
    if (ok) out->assign(static_cast<const char*>(buffer), size);
  }
  pfclose(file);
  return ok;
}

PyObject* CreateFile(PyObject*, PyObject* args) {
  wrap::TextArg path;
  if (!PyArg_ParseTuple(args, "O&:sproto_create_file", wrap::textArg, &path)) return nullptr;
  std::string content, error;
  if (!readGameFile(path.c_str(), &content)) {
    Common::Detail::CLog::Instance().Printf("ERROR: sproto_create_file %s: cannot open or read\n",
                                            path.c_str());
    Py_RETURN_NONE;
  }
  auto schema = sproto::Schema::load(content, &error);
  if (!schema) {
    Common::Detail::CLog::Instance().Printf("ERROR: sproto_create_file %s: %s\n", path.c_str(),
                                            error.c_str());
    Py_RETURN_NONE;
  }
  return newSchema(std::move(schema));
}

PyObject* Type(PyObject*, PyObject* args) {
  PyObject* schema = nullptr;
  wrap::TextArg name;
  if (!PyArg_ParseTuple(args, "O!O&:sproto_type", &g_schemaType, &schema, wrap::textArg, &name))
    return nullptr;
  auto* s = reinterpret_cast<SchemaObject*>(schema);
  const int index = s->data->schema->findType(name.view());
  if (index < 0) return PyErr_Format(g_error, "sproto_type: no type '%s'", name.c_str());
  return newType(s, index);
}

PyObject* Name(PyObject*, PyObject* args) {
  PyObject* type = nullptr;
  if (!PyArg_ParseTuple(args, "O!:sproto_name", &g_typeType, &type)) return nullptr;
  auto* t = reinterpret_cast<TypeObject*>(type);
  return wrap::textResult(t->owner->data->type(t->index).name);
}

PyObject* Encode(PyObject*, PyObject* args) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  if (!PyArg_ParseTuple(args, "O!O:sproto_encode", &g_typeType, &type, &value)) return nullptr;
  auto* t = reinterpret_cast<TypeObject*>(type);
  const SchemaData* data = t->owner->data;
  if (!PyDict_Check(value)) {
    return PyErr_Format(g_error, "sproto_encode %s: expected dict, not %s",
                        data->type(t->index).name.c_str(), Py_TYPE(value)->tp_name);
  }
  EncodeContext ctx{data};
  DictSource source(ctx, t->index, value);
  std::string out, error;
  if (!sproto::encode(*data->schema, t->index, source, &out, &error)) {
    if (ctx.pythonError) return nullptr;
    return PyErr_Format(g_error, "sproto_encode %s: %s", data->type(t->index).name.c_str(),
                        error.c_str());
  }
  return wrap::bytesResult(out);
}

PyObject* Decode(PyObject*, PyObject* args) {
  PyObject* type = nullptr;
  Data message;
  if (!PyArg_ParseTuple(args, "O!O&:sproto_decode", &g_typeType, &type, Data::convert, &message))
    return nullptr;
  auto* t = reinterpret_cast<TypeObject*>(type);
  const SchemaData* data = t->owner->data;
  PyObject* root = PyDict_New();
  if (!root) return nullptr;
  sproto::DecodeResult r;
  {
    PySink sink(data, t->index, root);
    r = sproto::decode(*data->schema, t->index, message.view(), sink);
  }
  if (!r.ok) {
    Py_DECREF(root);
    if (r.sinkFailed) return nullptr;
    return PyErr_Format(g_error, "sproto_decode %s: %s", data->type(t->index).name.c_str(),
                        r.error.c_str());
  }
  PyObject* result = Py_BuildValue("(Nn)", root, static_cast<Py_ssize_t>(r.consumed));
  return result;
}

PyObject* Pack(PyObject*, PyObject* args) {
  Data in;
  if (!PyArg_ParseTuple(args, "O&:sproto_pack", Data::convert, &in)) return nullptr;
  return wrap::bytesResult(sproto::pack(in.view()));
}

PyObject* Unpack(PyObject*, PyObject* args) {
  Data in;
  if (!PyArg_ParseTuple(args, "O&:sproto_unpack", Data::convert, &in)) return nullptr;
  std::string out, error;
  if (!sproto::unpack(in.view(), &out, &error))
    return PyErr_Format(g_error, "sproto_unpack: %s", error.c_str());
  return wrap::bytesResult(out);
}

PyObject* Protocol(PyObject*, PyObject* args) {
  PyObject* schema = nullptr;
  PyObject* key = nullptr;
  if (!PyArg_ParseTuple(args, "O!O:sproto_protocol", &g_schemaType, &schema, &key)) return nullptr;
  auto* s = reinterpret_cast<SchemaObject*>(schema);
  const sproto::Protocol* p = nullptr;
  PyObject* other = nullptr;
  if (PyLong_Check(key)) {
    const long tag = PyLong_AsLong(key);
    if (tag == -1 && PyErr_Occurred()) return nullptr;
    if (tag >= 0 && tag <= sproto::kMaxTag)
      p = s->data->schema->protocolByTag(static_cast<int>(tag));
    if (!p) return PyErr_Format(g_error, "sproto_protocol: no protocol with tag %ld", tag);
    other = wrap::textResult(p->name);
  } else {
    wrap::TextArg name;
    if (!name.set(key)) return nullptr;
    p = s->data->schema->protocolByName(name.view());
    if (!p) return PyErr_Format(g_error, "sproto_protocol: no protocol '%s'", name.c_str());
    other = PyLong_FromLong(p->tag);
  }
  if (!other) return nullptr;
  PyObject* request = typeOrNone(s, p->request);
  PyObject* response = request ? typeOrNone(s, p->response) : nullptr;
  if (!response) {
    Py_DECREF(other);
    Py_XDECREF(request);
    return nullptr;
  }
  return Py_BuildValue("(NNN)", other, request, response);
}

PyObject* Dump(PyObject*, PyObject* args) {
  PyObject* schema = nullptr;
  if (!PyArg_ParseTuple(args, "O!:sproto_dump", &g_schemaType, &schema)) return nullptr;
  const std::string text = reinterpret_cast<SchemaObject*>(schema)->data->schema->dump();
  PyObject* out = PySys_GetObject("stdout");  // borrowed
  if (!out || out == Py_None) Py_RETURN_NONE;
  PyObject* str = wrap::textResult(text);
  if (!str) return nullptr;
  PyObject* r = PyObject_CallMethod(out, "write", "O", str);
  Py_DECREF(str);
  if (!r) return nullptr;
  Py_DECREF(r);
  Py_RETURN_NONE;
}

PyMethodDef g_methods[] = {
    {"sproto_create", Create, METH_VARARGS, "sproto_create(bundle) -> schema"},
    {"sproto_create_file", CreateFile, METH_VARARGS,
     "sproto_create_file(path) -> schema, or None when the file cannot be read or is no bundle"},
    {"sproto_type", Type, METH_VARARGS, "sproto_type(schema, name) -> type"},
    {"sproto_encode", Encode, METH_VARARGS, "sproto_encode(type, dict) -> bytes"},
    {"sproto_decode", Decode, METH_VARARGS, "sproto_decode(type, data) -> (dict, consumed)"},
    {"sproto_pack", Pack, METH_VARARGS, "sproto_pack(data) -> bytes"},
    {"sproto_unpack", Unpack, METH_VARARGS, "sproto_unpack(data) -> bytes"},
    {"sproto_protocol", Protocol, METH_VARARGS,
     "sproto_protocol(schema, name or tag) -> (tag or name, request type, response type)"},
    {"sproto_dump", Dump, METH_VARARGS, "sproto_dump(schema): prints the schema text"},
    {"sproto_name", Name, METH_VARARGS, "sproto_name(type) -> str"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "pysproto", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* ModuleInit() {
  fillTypes();
  if (PyType_Ready(&g_schemaType) < 0 || PyType_Ready(&g_typeType) < 0) return nullptr;
  PyObject* m = PyModule_Create(&g_module);
  if (!m) return nullptr;
  PyObject* error = PyErr_NewException("pysproto.error", nullptr, nullptr);
  if (!error || PyModule_AddObjectRef(m, "error", error) < 0 ||
      PyModule_AddObjectRef(m, "Sproto", reinterpret_cast<PyObject*>(&g_schemaType)) < 0 ||
      PyModule_AddObjectRef(m, "SprotoType", reinterpret_cast<PyObject*>(&g_typeType)) < 0) {
    Py_XDECREF(error);
    Py_DECREF(m);
    return nullptr;
  }
  Py_XSETREF(g_error, error);
  return m;
}

}  // namespace pysproto
