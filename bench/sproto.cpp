// sproto message costs beside their peers, in one run, for a typical login
// reply: a 20-field role (ids, counters, position, a double, three strings,
// two booleans, a 64-bit time):
// - pysproto from a Python loop: encode + pack, and unpack + decode, timed
//   inside the interpreter around N messages in the thread's CPU time;
// - the same payload through the C++ core called directly, both through the
//   neutral value tree and through a typed source and sink over a plain C++
//   struct (what a native client writes);
// - Python's struct module packing and unpacking the same fields (a fixed
//   little-endian layout plus length-prefixed strings) into and out of the
//   same dict, in the same kind of loop.
// Each figure is ns per message; the wire size of each form is a counter.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/net/bind/PySproto.h"
#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Pack.h"
#include "src/net/sproto/Value.h"
#include "src/script/Log.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"

namespace {

// The Python and native loops both run this many messages between two clock readings, and both
// ns/msg formulas divide by it, so the cost of reading the clock is spread thinly and equally over
// the rows.
constexpr int kMessages = 20000;  // messages per timed loop

// The tags 0 to 19 are repeated by hand in RoleSource::field and in the slot table of RoleSink,
// and the field names in ROLE and RoleValue. Renumbering or renaming a field here means changing
// those places too.
const char kSchema[] =
    ".Role {\n"
    "    id 0 : integer\n"
    "    name 1 : string\n"
    "    level 2 : integer\n"
    "    exp 3 : integer\n"
    "    gold 4 : integer\n"
    "    diamond 5 : integer\n"
    "    job 6 : integer\n"
    "    sex 7 : boolean\n"
    "    map 8 : integer\n"
    "    x 9 : integer\n"
    "    y 10 : integer\n"
    "    hp 11 : integer\n"
    "    mp 12 : integer\n"
    "    speed 13 : double\n"
    "    guild 14 : string\n"
    "    vip 15 : integer\n"
    "    online 16 : boolean\n"
    "    title 17 : string\n"
    "    power 18 : integer\n"
    "    login_time 19 : integer\n"
    "}\n";

// Setup runs this text once, after putting BUNDLE in its globals. The two asserts check both round
// trips before anything is timed. Each loop builds its range before reading the clock, so only the
// messages are counted. The '<' in the struct format means no padding: 14 q, one d, two ? and
// three H make 112 + 8 + 2 + 6 = 128 bytes, and the strings add 11 + 11 + 13, so STRUCT is 163
// bytes long.
const char kPython[] =
    "import struct\n"
    "from time import thread_time as clock\n"
    "from pysproto import *\n"
    "sp = sproto_create(BUNDLE)\n"
    "role_t = sproto_type(sp, 'Role')\n"
    "ROLE = {'id': 10023417, 'name': 'Silver Moon', 'level': 87, 'exp': 1934520, 'gold': 2500431,\n"
    "        'diamond': 880, 'job': 3, 'sex': True, 'map': 1201, 'x': 4312, 'y': 2877,\n"
    "        'hp': 45120, 'mp': 12800, 'speed': 1.25, 'guild': 'Night Watch', 'vip': 6,\n"
    "        'online': True, 'title': 'Dragon Slayer', 'power': 301455, 'login_time': "
    "1718600000123}\n"
    "PACKED = sproto_pack(sproto_encode(role_t, ROLE))\n"
    "assert sproto_decode(role_t, sproto_unpack(PACKED))[0] == ROLE\n"
    "def sproto_out(n):\n"
    "    r = range(n)\n"
    "    t = clock()\n"
    "    for _ in r:\n"
    "        sproto_pack(sproto_encode(role_t, ROLE))\n"
    "    return clock() - t\n"
    "def sproto_in(n):\n"
    "    r = range(n)\n"
    "    t = clock()\n"
    "    for _ in r:\n"
    "        sproto_decode(role_t, sproto_unpack(PACKED))\n"
    "    return clock() - t\n"
    "S = struct.Struct('<q q q q q q ? q q q q q d q ? q q H H H')\n"
    "def struct_pack(d):\n"
    "    name = d['name'].encode(); guild = d['guild'].encode(); title = d['title'].encode()\n"
    "    return S.pack(d['id'], d['level'], d['exp'], d['gold'], d['diamond'], d['job'], "
    "d['sex'],\n"
    "                  d['map'], d['x'], d['y'], d['hp'], d['mp'], d['speed'], d['vip'],\n"
    "                  d['online'], d['power'], d['login_time'], len(name), len(guild),\n"
    "                  len(title)) + name + guild + title\n"
    "def struct_unpack(b):\n"
    "    (i, level, exp, gold, diamond, job, sex, m, x, y, hp, mp, speed, vip, online, power,\n"
    "     login, ln, lg, lt) = S.unpack_from(b)\n"
    "    o = S.size\n"
    "    name = b[o:o + ln].decode(); o += ln\n"
    "    guild = b[o:o + lg].decode(); o += lg\n"
    "    title = b[o:o + lt].decode()\n"
    "    return {'id': i, 'name': name, 'level': level, 'exp': exp, 'gold': gold,\n"
    "            'diamond': diamond, 'job': job, 'sex': sex, 'map': m, 'x': x, 'y': y, 'hp': hp,\n"
    "            'mp': mp, 'speed': speed, 'guild': guild, 'vip': vip, 'online': online,\n"
    "            'title': title, 'power': power, 'login_time': login}\n"
    "STRUCT = struct_pack(ROLE)\n"
    "assert struct_unpack(STRUCT) == ROLE\n"
    "def struct_out(n):\n"
    "    r = range(n)\n"
    "    t = clock()\n"
    "    for _ in r:\n"
    "        struct_pack(ROLE)\n"
    "    return clock() - t\n"
    "def struct_in(n):\n"
    "    r = range(n)\n"
    "    t = clock()\n"
    "    for _ in r:\n"
    "        struct_unpack(STRUCT)\n"
    "    return clock() - t\n";

// Globals of the Python text: its functions and the PACKED and STRUCT payloads. Non-null also
// tells Setup that its work has begun, and the reference is kept until the process ends.
PyObject* g_ns = nullptr;
// Null until Setup has loaded it. The native benchmarks dereference it, so each of them calls
// Setup first.
std::shared_ptr<const sproto::Schema> g_schema;

// Unlike assert, this stays in builds with NDEBUG, so callers can put the call that does the work
// inside the argument. A pending Python exception is printed before the abort, which would
// otherwise lose its traceback.
void Check(bool ok, const char* what) {
  if (ok) return;
  if (PyErr_Occurred()) PyErr_Print();
  std::fprintf(stderr, "bench_sproto: %s failed\n", what);
  std::abort();
}

// CPU time of the calling thread, so time spent preempted or asleep is not counted. 2 s and
// 500000000 ns give 2.5; only the difference between two readings on the same thread has a
// meaning.
double threadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Every benchmark calls this, so any of them can be run alone with a filter; calls after the first
// return at once.
void Setup() {
  if (g_ns) return;
  Common::Detail::CLog::Instance().SetStdOut("/dev/null");
  const sproto::CompileResult c = sproto::compile(kSchema);
  Check(c.ok, "compile");
  std::string error;
  g_schema = sproto::Schema::load(c.bundle, &error);
  Check(g_schema != nullptr, "load");
  Check(Python::InitInterpreter(), "InitInterpreter");
  Check(Python::RegisterModule("pysproto", pysproto::ModuleInit), "RegisterModule");
  // One dict serves as globals and locals for both scripts, so that the functions defined in
  // kPython find role_t, ROLE and clock as globals when they are called later.
  g_ns = PyDict_New();
  PyDict_SetItemString(g_ns, "__builtins__", PyEval_GetBuiltins());
  // The length is passed explicitly because the bundle is binary and may hold zero bytes. These
  // are the same bytes g_schema was loaded from, so Python and C++ encode with one schema. The
  // dict takes its own reference, hence the release below.
  PyObject* bundle = PyBytes_FromStringAndSize(c.bundle.data(), Py_ssize_t(c.bundle.size()));
  PyDict_SetItemString(g_ns, "BUNDLE", bundle);
  Py_DECREF(bundle);
  // Must run before kPython, whose first line imports from the standard library. The directory is
  // appended, so a module found in an earlier entry wins.
  PyObject* r = PyRun_String("import sys\nsys.path.append('/usr/lib/python3.11')\n", Py_file_input,
                             g_ns, g_ns);
  Check(r != nullptr, "sys.path");
  Py_DECREF(r);
  r = PyRun_String(kPython, Py_file_input, g_ns, g_ns);
  Check(r != nullptr, "the Python side");
  Py_DECREF(r);
}

// The dict lookup returns a borrowed reference, so there is nothing to release. PyBytes_GET_SIZE
// does not check its argument: name must be a bytes object already in g_ns, such as PACKED or
// STRUCT.
Py_ssize_t PyBytesLen(const char* name) {
  return PyBytes_GET_SIZE(PyDict_GetItemString(g_ns, name));
}

// Runs loop(kMessages) per iteration, timing what the interpreter timed.
void PythonLoop(benchmark::State& state, const char* loop, const char* wire) {
  Setup();
  // Borrowed; g_ns keeps the function alive for the whole run.
  PyObject* fn = PyDict_GetItemString(g_ns, loop);
  PyObject* n = PyLong_FromLong(kMessages);
  double total = 0;
  for (auto _ : state) {
    PyObject* r = PyObject_CallOneArg(fn, n);
    Check(r != nullptr, loop);
    const double seconds = PyFloat_AsDouble(r);
    Py_DECREF(r);
    // The function returns its own clock difference, so the call from C++ into Python is left out
    // of the figure. The value counts only because the benchmark is registered with UseManualTime.
    state.SetIterationTime(seconds);
    total += seconds;
  }
  Py_DECREF(n);
  state.SetItemsProcessed(state.iterations() * kMessages);
  // For example, 0.04 s in one iteration gives 0.04 * 1e9 / 20000 = 2000 ns per message.
  state.counters["ns/msg"] = total * 1e9 / (double(state.iterations()) * kMessages);
  state.counters["wire_bytes"] = double(PyBytesLen(wire));
}

// The second argument names a timed function in kPython, the third the payload whose size is
// reported. The encode rows discard their output, but PACKED and STRUCT were made from the same
// ROLE, so the sizes hold for them too.
void BM_Encode_Pysproto(benchmark::State& s) { PythonLoop(s, "sproto_out", "PACKED"); }
void BM_Decode_Pysproto(benchmark::State& s) { PythonLoop(s, "sproto_in", "PACKED"); }
void BM_Encode_PythonStruct(benchmark::State& s) { PythonLoop(s, "struct_out", "STRUCT"); }
void BM_Decode_PythonStruct(benchmark::State& s) { PythonLoop(s, "struct_in", "STRUCT"); }

// ---- the C++ core called directly --------------------------------------

struct Role {
  // The defaults repeat ROLE in kPython value for value; change both together, or the rows no
  // longer carry the same message. loginTime is the one integer here that does not fit in 32 bits.
  int64_t id = 10023417;
  std::string name = "Silver Moon";
  int64_t level = 87, exp = 1934520, gold = 2500431, diamond = 880, job = 3;
  bool sex = true;
  int64_t map = 1201, x = 4312, y = 2877, hp = 45120, mp = 12800;
  double speed = 1.25;
  std::string guild = "Night Watch";
  int64_t vip = 6;
  bool online = true;
  std::string title = "Dragon Slayer";
  int64_t power = 301455, loginTime = 1718600000123;
};

sproto::Value RoleValue(const Role& r) {
  using sproto::Value;
  // Keys are the schema's field names, not the C++ member names: loginTime goes in as
  // "login_time". Strings are stored as bytes.
  Value v = Value::makeStruct();
  v.set("id", Value::makeInteger(r.id));
  v.set("name", Value::makeBytes(r.name));
  v.set("level", Value::makeInteger(r.level));
  v.set("exp", Value::makeInteger(r.exp));
  v.set("gold", Value::makeInteger(r.gold));
  v.set("diamond", Value::makeInteger(r.diamond));
  v.set("job", Value::makeInteger(r.job));
  v.set("sex", Value::makeBoolean(r.sex));
  v.set("map", Value::makeInteger(r.map));
  v.set("x", Value::makeInteger(r.x));
  v.set("y", Value::makeInteger(r.y));
  v.set("hp", Value::makeInteger(r.hp));
  v.set("mp", Value::makeInteger(r.mp));
  v.set("speed", Value::makeReal(r.speed));
  v.set("guild", Value::makeBytes(r.guild));
  v.set("vip", Value::makeInteger(r.vip));
  v.set("online", Value::makeBoolean(r.online));
  v.set("title", Value::makeBytes(r.title));
  v.set("power", Value::makeInteger(r.power));
  v.set("login_time", Value::makeInteger(r.loginTime));
  return v;
}

// The role's fields by tag, as a native client would bind them.
class RoleSource : public sproto::StructSource {
 public:
  // Keeps a reference, not a copy, so the Role must outlive the source.
  explicit RoleSource(const Role& r) : r_(r) {}
  bool field(const sproto::Field& f, sproto::Writer& w) override {
    // Case numbers are the tags of kSchema, and the writer call must suit the type declared there.
    // The comma operator writes the value, drops whatever the writer returned and yields true.
    switch (f.tag) {
      case 0:
        return w.integer(r_.id), true;
      case 1:
        return w.bytes(r_.name), true;
      case 2:
        return w.integer(r_.level), true;
      case 3:
        return w.integer(r_.exp), true;
      case 4:
        return w.integer(r_.gold), true;
      case 5:
        return w.integer(r_.diamond), true;
      case 6:
        return w.integer(r_.job), true;
      case 7:
        return w.boolean(r_.sex), true;
      case 8:
        return w.integer(r_.map), true;
      case 9:
        return w.integer(r_.x), true;
      case 10:
        return w.integer(r_.y), true;
      case 11:
        return w.integer(r_.hp), true;
      case 12:
        return w.integer(r_.mp), true;
      case 13:
        return w.real(r_.speed), true;
      case 14:
        return w.bytes(r_.guild), true;
      case 15:
        return w.integer(r_.vip), true;
      case 16:
        return w.boolean(r_.online), true;
      case 17:
        return w.bytes(r_.title), true;
      case 18:
        return w.integer(r_.power), true;
      case 19:
        return w.integer(r_.loginTime), true;
    }
    // A tag outside 0 to 19 writes nothing.
    return false;
  }

 private:
  const Role& r_;
};

class RoleSink : public sproto::Sink {
 public:
  explicit RoleSink(Role& r) : r_(r) {}
  bool integer(const sproto::Field& f, int64_t v) override {
    // Indexed by tag, with null where the schema has no integer: 1, 7, 13, 14, 16 and 17. Tag 15,
    // for example, lands in vip.
    int64_t* slots[] = {&r_.id,  nullptr, &r_.level, &r_.exp, &r_.gold,  &r_.diamond,  &r_.job,
                        nullptr, &r_.map, &r_.x,     &r_.y,   &r_.hp,    &r_.mp,       nullptr,
                        nullptr, &r_.vip, nullptr,   nullptr, &r_.power, &r_.loginTime};
    // An integer with no slot is dropped, and the method still returns true.
    if (f.tag < 20 && slots[f.tag]) *slots[f.tag] = v;
    return true;
  }
  // The field is not looked at because speed is the only double in the schema. A second one would
  // need a choice by tag here.
  bool real(const sproto::Field&, double v) override {
    r_.speed = v;
    return true;
  }
  // Tag 7 is sex; any other boolean goes to online, which is enough for the schema's two.
  bool boolean(const sproto::Field& f, bool v) override {
    (f.tag == 7 ? r_.sex : r_.online) = v;
    return true;
  }
  // Tags 1 and 14 are name and guild, the rest title. assign copies the characters, so the Role
  // does not depend on the decoded buffer, and it can reuse the string's storage when the same
  // Role is filled again.
  bool bytes(const sproto::Field& f, std::string_view v) override {
    (f.tag == 1 ? r_.name : f.tag == 14 ? r_.guild : r_.title).assign(v);
    return true;
  }
  // Role has no nested struct or array field, so these four store nothing and answer false.
  bool beginStruct(const sproto::Field&) override { return false; }
  bool endStruct(const sproto::Field&) override { return false; }
  bool beginArray(const sproto::Field&, size_t) override { return false; }
  bool endArray(const sproto::Field&) override { return false; }

 private:
  Role& r_;
};

// Times kMessages calls of one per iteration in the thread's CPU time.
template <class F>
void NativeLoop(benchmark::State& state, size_t wireBytes, F one) {
  // The callers have already run Setup, since their wireBytes argument comes from PackedRole,
  // which needs g_schema; this call then returns at once.
  Setup();
  double total = 0;
  for (auto _ : state) {
    const double t = threadSeconds();
    // The callable's type is a template parameter, so the compiler can inline it and the loop adds
    // little to each message.
    for (int i = 0; i < kMessages; ++i) one();
    const double seconds = threadSeconds() - t;
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  state.counters["ns/msg"] = total * 1e9 / (double(state.iterations()) * kMessages);
  state.counters["wire_bytes"] = double(wireBytes);
}

// Gives the decode benchmarks their input and the native encode rows their wire size. Type index 0
// is Role, the only type in the schema. Setup must have run.
std::string PackedRole() {
  std::string out, error;
  Check(sproto::encodeValue(*g_schema, 0, RoleValue(Role()), &out, &error), "encode");
  return sproto::pack(out);
}

void BM_Encode_CoreTree(benchmark::State& state) {
  Setup();
  // The tree is built once, outside the timed callable, so this row measures encoding and packing
  // but not filling the tree from a Role.
  const sproto::Value v = RoleValue(Role());
  std::string out, error;
  NativeLoop(state, PackedRole().size(), [&] {
    out.clear();
    sproto::encodeValue(*g_schema, 0, v, &out, &error);
    // pack returns a new string for each message, so its allocation is part of the figure, as it
    // is in the typed row.
    benchmark::DoNotOptimize(sproto::pack(out));
  });
}

void BM_Decode_CoreTree(benchmark::State& state) {
  Setup();
  const std::string packed = PackedRole();
  std::string data, error;
  NativeLoop(state, packed.size(), [&] {
    sproto::unpack(packed, &data, &error);
    // A new tree for each message, so building and destroying it are both timed.
    sproto::Value v;
    benchmark::DoNotOptimize(sproto::decodeValue(*g_schema, 0, data, &v).ok);
  });
}

void BM_Encode_CoreTyped(benchmark::State& state) {
  Setup();
  const Role role;
  std::string out, error;
  NativeLoop(state, PackedRole().size(), [&] {
    out.clear();
    // The source only wraps a reference, so making one per message costs next to nothing and the
    // fields are read straight from the struct.
    RoleSource source(role);
    sproto::encode(*g_schema, 0, source, &out, &error);
    benchmark::DoNotOptimize(sproto::pack(out));
  });
}

void BM_Decode_CoreTyped(benchmark::State& state) {
  Setup();
  const std::string packed = PackedRole();
  std::string data, error;
  Role role;
  {
    // The typed path reads back what was written.
    Role back;
    // A new Role already holds the expected values. Name and id are blanked so that their
    // comparison below shows the sink filled them in.
    back.name.clear();
    back.id = 0;
    sproto::unpack(packed, &data, &error);
    RoleSink sink(back);
    Check(sproto::decode(*g_schema, 0, data, sink).ok && back.name == "Silver Moon" &&
              back.loginTime == 1718600000123 && back.id == 10023417,
          "typed decode");
  }
  NativeLoop(state, packed.size(), [&] {
    sproto::unpack(packed, &data, &error);
    // The same Role is overwritten by each message, so its strings can keep their storage; the
    // tree row starts from an empty Value each time.
    RoleSink sink(role);
    benchmark::DoNotOptimize(sproto::decode(*g_schema, 0, data, sink).ok);
  });
}

// Rows run and print in the order of registration, which puts the four encoders side by side and
// then the four decoders. UseManualTime is required on each, because both loops report their time
// through SetIterationTime.
BENCHMARK(BM_Encode_Pysproto)->UseManualTime();
BENCHMARK(BM_Encode_CoreTree)->UseManualTime();
BENCHMARK(BM_Encode_CoreTyped)->UseManualTime();
BENCHMARK(BM_Encode_PythonStruct)->UseManualTime();
BENCHMARK(BM_Decode_Pysproto)->UseManualTime();
BENCHMARK(BM_Decode_CoreTree)->UseManualTime();
BENCHMARK(BM_Decode_CoreTyped)->UseManualTime();
BENCHMARK(BM_Decode_PythonStruct)->UseManualTime();

}  // namespace

// Expands to main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
