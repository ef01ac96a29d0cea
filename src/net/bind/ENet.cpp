// Module ENet: the game's network client for scripts, CNetClient, and the
// tagged decoder LuaMarshalLoads.
//
// CNetClient is a type of its own (not a wrapper of the object catalogue):
// the interpreter's object header and the native client it owns. Scripts
// subclass it and define handlers; "OnServerProtocol" and
// "OnPauseServerProtocol" are taken as bound methods when the object is made
// (defining them later has no effect) and held until Destroy, so the object
// lives until Destroy breaks that cycle. "OnConnectFail" and "OnError" are
// looked up at each call.
//
// Text and bytes: the host and file names take str or bytes; GetLastErr
// answers str (the socket's own ASCII texts); GetPacketData and the byte
// strings LuaUnpackMsgData and LuaMarshalLoads decode are bytes (packet
// fields are binary). LuaMarshalLoads takes bytes or str.
//
// Frame-loop thread, interpreter lock held.
#include "src/net/bind/ENet.h"

#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "src/net/NetClient.h"
#include "src/net/bind/PacketScript.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/wrap/Args.h"
#include "src/script/wrap/ScriptTarget.h"

namespace rpgcore {
namespace {

// The outcome of ConnectAsync, to a bound method by name (its owner held
// weakly) or to a plain function.
class ScriptConnectCallback : public ConnectCallback {
 public:
  explicit ScriptConnectCallback(PyObject* callback) {
    ok_ = target_.set(callback, wrap::ScriptTarget::Accept::MethodOrFunction);
  }
  bool ok() const { return ok_; }
  void call(bool connected, const std::string& message) override {
    if (!Python::IsInterpreterStarted()) return;
    target_.call(false, "", nullptr, "(Bs)", connected ? 1 : 0, message.c_str());
  }

 private:
  wrap::ScriptTarget target_;
  bool ok_ = false;
};

// The native side of one script object: the client and the handlers it calls.
class ScriptNetClient : public NetClientListener {
 public:
  explicit ScriptNetClient(PyObject* owner) : owner_(owner), client(this) {}
  ~ScriptNetClient() override { releaseHandlers(); }

  // Takes the two handlers the object has now.
  void fetchHandlers() {
    packetHandler_ = attribute("OnServerProtocol");
    pauseHandler_ = attribute("OnPauseServerProtocol");
  }
  void releaseHandlers() {
    Py_CLEAR(packetHandler_);
    Py_CLEAR(pauseHandler_);
  }

  void onServerProtocol(int command) override {
    if (!packetHandler_) return;
    PyObject* handler = Py_NewRef(packetHandler_);  // the call may Destroy
    PyObject* arg = PyLong_FromLong(command);
    PyObject* result = arg ? PyObject_Vectorcall(handler, &arg, 1, nullptr) : nullptr;
    Py_XDECREF(arg);
    Py_DECREF(handler);
    if (!result) {
      Python::PythonError();
      return;
    }
    Py_DECREF(result);
  }

  bool onPauseServerProtocol(int command) override {
    if (!pauseHandler_) return false;
    PyObject* handler = Py_NewRef(pauseHandler_);
    PyObject* arg = PyLong_FromLong(command);
    PyObject* result = arg ? PyObject_Vectorcall(handler, &arg, 1, nullptr) : nullptr;
    Py_XDECREF(arg);
    Py_DECREF(handler);
    unsigned char consumed = 0;
    // None, a raise or a value "B" cannot read all defer the packet.
    return Python::ConvertResult(result, "B", &consumed) == 0 && consumed != 0;
  }

  void onConnectFail() override { callOwner("OnConnectFail"); }
  void onError() override { callOwner("OnError"); }

 private:
  PyObject* attribute(const char* name) {
    PyObject* a = PyObject_GetAttrString(owner_, name);
    if (!a) PyErr_Clear();
    return a;
  }
  void callOwner(const char* name) {
    Py_INCREF(owner_);
    Python::RunMethod(owner_, name, "", nullptr, "()");
    Py_DECREF(owner_);
  }

  PyObject* owner_;  // the script object; not counted (it owns this)
  PyObject* packetHandler_ = nullptr;
  PyObject* pauseHandler_ = nullptr;

 public:
  CNetClient client;
};

struct NetClientObject {
  PyObject_HEAD ScriptNetClient* native;
};

ScriptNetClient* nativeOf(PyObject* self) {
  return reinterpret_cast<NetClientObject*>(self)->native;
}
CNetClient& clientOf(PyObject* self) { return nativeOf(self)->client; }

// ------------------------------------------------------------------ methods

PyObject* Connect(PyObject* self, PyObject* args) {
  wrap::TextArg host;
  int port = 0, timeout = 0;
  PyObject* callback = nullptr;
  if (!PyArg_ParseTuple(args, "O&iiO:Connect", wrap::textArg, &host, &port, &timeout, &callback))
    return nullptr;
  auto cb = std::make_unique<ScriptConnectCallback>(callback);
  if (!cb->ok()) {
    engine::log("Can't call ConnectAsync");
    Py_RETURN_NONE;
  }
  clientOf(self).GetSocket()->ConnectAsync(host.str(), static_cast<uint32_t>(port), timeout,
                                           std::move(cb));
  Py_RETURN_NONE;
}

PyObject* Disconnect(PyObject* self, PyObject*) {
  clientOf(self).GetSocket()->Disconnect();
  Py_RETURN_NONE;
}

PyObject* ProcessServerPacket(PyObject* self, PyObject*) {
  Py_INCREF(self);  // a handler may drop the last other reference
  clientOf(self).ProcessServerPacket();
  Py_DECREF(self);
  Py_RETURN_NONE;
}

PyObject* StartRecvThread(PyObject* self, PyObject*) {
  return PyBool_FromLong(clientOf(self).StartRecvThread());
}

PyObject* IgnoreAllPacket(PyObject* self, PyObject*) {
  clientOf(self).IgnoreAllPacket();
  Py_RETURN_NONE;
}

// Four integers (ignored), command, format, data: the frame length, 0 when
// the send buffer had no room, -1 otherwise (logged).
PyObject* LuaSendMsg(PyObject* self, PyObject* args) {
  int ignored[4], command = 0;
  PyObject *format = nullptr, *data = nullptr;
  if (!PyArg_ParseTuple(args, "iiiiiOO:LuaSendMsg", &ignored[0], &ignored[1], &ignored[2],
                        &ignored[3], &command, &format, &data)) {
    PyErr_Clear();
    return PyLong_FromLong(-1);
  }
  if (format == Py_None || data == Py_None) return PyLong_FromLong(-1);
  CNetClient& client = clientOf(self);
  CPacketPush& writer = client.Writer();
  if (!PacketWithFormatList(data, format, writer)) {
    if (PackFailedForRoom()) {
      engine::logError("ERROR: LuaSendMsg %d: the payload does not fit in %d bytes", command,
                       kMaxPayload);
    } else {
      engine::logError("ERROR: LuaSendMsg %d: %s", command, GetPackError());
    }
    return PyLong_FromLong(-1);
  }
  return PyLong_FromLong(client.SendWritten(command));
}

PyObject* LuaUnpackMsgData(PyObject* self, PyObject* args) {
  PyObject* format = nullptr;
  if (!PyArg_ParseTuple(args, "O:LuaUnpackMsgData", &format)) return nullptr;
  const PacketView* packet = clientOf(self).CurrentPacket();
  if (!packet || !PyList_Check(format)) Py_RETURN_NONE;
  CPacketPop reader;
  reader.Init(packet->data, packet->length);
  return UnPackWithFormatList(format, reader);
}

PyObject* GetPacketLen(PyObject* self, PyObject*) {
  const PacketView* packet = clientOf(self).CurrentPacket();
  if (!packet) {
    PyErr_SetString(PyExc_RuntimeError,
                    "GetPacketLen: no packet is current (only inside OnServerProtocol)");
    return nullptr;
  }
  return PyLong_FromLong(packet->length);
}

PyObject* GetPacketData(PyObject* self, PyObject*) {
  return wrap::bytesResult(clientOf(self).LastSentPayload());  // b"" before any send
}

PyObject* Pause(PyObject* self, PyObject* args) {
  unsigned char flag = 0;
  if (!PyArg_ParseTuple(args, "B:Pause", &flag)) {
    PyErr_Clear();  // the flag stays as it is
    Py_RETURN_NONE;
  }
  clientOf(self).SetPause(flag != 0);
  Py_RETURN_NONE;
}

PyObject* IsPause(PyObject* self, PyObject*) { return wrap::yesNo(clientOf(self).IsPause()); }

PyObject* IsSent(PyObject* self, PyObject*) {
  return wrap::yesNo(clientOf(self).GetSocket()->IsSent());
}

PyObject* GetLastErr(PyObject* self, PyObject*) {
  return wrap::textResult(clientOf(self).GetSocket()->GetLastErr());
}

PyObject* CreateRecFile(PyObject* self, PyObject* args) {
  wrap::TextArg name;
  int header = 0;
  if (!PyArg_ParseTuple(args, "O&i:CreateRecFile", wrap::textArg, &name, &header)) return nullptr;
  return wrap::yesNo(clientOf(self).CreateRecFile(name.str(), header));
}

PyObject* WriteRecFile(PyObject* self, PyObject*) {
  clientOf(self).WriteRecFile();
  Py_RETURN_NONE;
}

PyObject* Replay(PyObject* self, PyObject* args) {
  wrap::TextArg name;
  if (!PyArg_ParseTuple(args, "O&:Replay", wrap::textArg, &name)) return nullptr;
  return PyLong_FromLong(clientOf(self).Replay(name.str()));
}

PyObject* StopRecord(PyObject* self, PyObject*) {
  clientOf(self).StopRecord();
  Py_RETURN_NONE;
}

PyObject* Destroy(PyObject* self, PyObject*) {
  ScriptNetClient* native = nativeOf(self);
  Py_INCREF(self);  // the handlers may hold the last references
  native->releaseHandlers();
  native->client.Destroy();
  Py_DECREF(self);
  Py_RETURN_NONE;
}

PyMethodDef kMethods[] = {
    {"Connect", Connect, METH_VARARGS, nullptr},
    {"Disconnect", Disconnect, METH_NOARGS, nullptr},
    {"ProcessServerPacket", ProcessServerPacket, METH_NOARGS, nullptr},
    {"StartRecvThread", StartRecvThread, METH_NOARGS, nullptr},  // True / False
    {"IgnoreAllPacket", IgnoreAllPacket, METH_NOARGS, nullptr},
    {"LuaSendMsg", LuaSendMsg, METH_VARARGS, nullptr},
    {"LuaUnpackMsgData", LuaUnpackMsgData, METH_VARARGS, nullptr},  // byte strings as bytes
    {"GetPacketLen", GetPacketLen, METH_NOARGS, nullptr},
    {"GetPacketData", GetPacketData, METH_NOARGS, nullptr},  // bytes
    {"Pause", Pause, METH_VARARGS, nullptr},
    {"IsPause", IsPause, METH_NOARGS, nullptr},
    {"IsSent", IsSent, METH_NOARGS, nullptr},
    {"GetLastErr", GetLastErr, METH_NOARGS, nullptr},         // str
    {"CreateRecFile", CreateRecFile, METH_VARARGS, nullptr},  // name: str or bytes
    {"WriteRecFile", WriteRecFile, METH_NOARGS, nullptr},
    {"Replay", Replay, METH_VARARGS, nullptr},  // name: str or bytes
    {"StopRecord", StopRecord, METH_NOARGS, nullptr},
    {"Destroy", Destroy, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------ the type

PyObject* NetClientNew(PyTypeObject* type, PyObject*, PyObject*) {
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;
  auto* native = new ScriptNetClient(self);
  reinterpret_cast<NetClientObject*>(self)->native = native;
  native->fetchHandlers();
  return self;
}

void NetClientDealloc(PyObject* self) {
  ScriptNetClient* native = nativeOf(self);
  reinterpret_cast<NetClientObject*>(self)->native = nullptr;
  if (native) {
    native->releaseHandlers();
    // The socket may outlive the client a tick (a watched connect): its
    // script callback goes now, with the interpreter lock held.
    native->client.GetSocket()->ClearConnectCallback();
    delete native;
  }
  Py_TYPE(self)->tp_free(self);
}

PyTypeObject g_netClientType{};

void fillType() {
  if (g_netClientType.tp_name) return;
  Py_SET_REFCNT(reinterpret_cast<PyObject*>(&g_netClientType), 1);
  g_netClientType.tp_name = "ENet.CNetClient";
  g_netClientType.tp_basicsize = sizeof(NetClientObject);
  g_netClientType.tp_dealloc = NetClientDealloc;
  g_netClientType.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  g_netClientType.tp_doc = "The game server connection; subclass it and define its handlers.";
  g_netClientType.tp_methods = kMethods;
  g_netClientType.tp_new = NetClientNew;
}

// ------------------------------------------------------------------ the module

PyObject* LuaMarshalLoads(PyObject*, PyObject* args) {
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (!PyArg_ParseTuple(args, "s#:LuaMarshalLoads", &data, &size)) return nullptr;
  if (size > INT32_MAX) {
    PyErr_SetString(PyExc_ValueError, "LuaMarshalLoads: data longer than 2 GiB");
    return nullptr;
  }
  CPacketPop reader;
  reader.Init(reinterpret_cast<const uint8_t*>(data), static_cast<int>(size));
  PyObject* value = UnPackMarshalLoads(reader);
  if (!value && !PyErr_Occurred())
    PyErr_SetString(PyExc_ValueError, "LuaMarshalLoads: the data is no tagged value");
  return value;
}

PyMethodDef kFunctions[] = {
    {"LuaMarshalLoads", LuaMarshalLoads, METH_VARARGS, nullptr},  // bytes or str in
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "ENet", nullptr, -1, kFunctions, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* ENetInit() {
  fillType();
  if (PyType_Ready(&g_netClientType) < 0) return nullptr;
  PyObject* m = PyModule_Create(&g_module);
  if (!m) return nullptr;
  if (PyModule_AddObjectRef(m, "CNetClient", reinterpret_cast<PyObject*>(&g_netClientType)) < 0) {
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}

}  // namespace rpgcore
