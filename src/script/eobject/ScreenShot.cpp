// CScreenShot: captures the frame for a script callback, or at once.
#include "src/widgets/ScreenShot.h"

#include "engine/textures/Texture2D.h"
#include "src/script/Python.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ScriptCallFunc.h"

using eobject::ScriptCallFunc;
using rpgcore::ScreenShot;

namespace {

using B = catalogue::Bind<ClassId::ScreenShot, ScreenShot>;

// Keeps a call-function action alive inside a capture's callback.
class HeldCallFunc {
 public:
  explicit HeldCallFunc(ScriptCallFunc* f) : _f(f) { _f->retain(); }
  HeldCallFunc(const HeldCallFunc& o) : _f(o._f) { _f->retain(); }
  HeldCallFunc& operator=(const HeldCallFunc&) = delete;
  ~HeldCallFunc() { _f->release(); }
  ScriptCallFunc* get() const { return _f; }

 private:
  ScriptCallFunc* _f;
};

// The callback is a CCallFunc (called with the texture, then its own extra
// arguments) or, as scripts would expect, any callable (called with the
// texture). None drops an earlier callback; the capture then calls nothing.
PyObject* getTextureWithCallFunc(ScreenShot* shot, PyObject* callback) {
  constexpr const char* kWhat = "a CCallFunc or a callable";
  ScriptCallFunc* func = nullptr;
  if (wrap::IsRefObject(callback)) {
    if (!wrap::argAs<ScriptCallFunc>(callback, &func, kWhat)) return nullptr;
  } else if (callback != Py_None) {
    if (!PyCallable_Check(callback)) {
      PyErr_Format(PyExc_TypeError, "GetTextureWithCallFunc needs %s, not %.100s", kWhat,
                   Py_TYPE(callback)->tp_name);
      return nullptr;
    }
    PyObject* args = PyTuple_Pack(1, callback);
    if (!args) return nullptr;
    func = ScriptCallFunc::createFromArgs(args);
    Py_DECREF(args);
  }
  if (!func) {
    shot->getTextureWithCallFunc(nullptr);
    Py_RETURN_NONE;
  }
  shot->getTextureWithCallFunc([held = HeldCallFunc(func)](engine::Texture2D* texture) {
    PyObject* arg = texture ? wrap::wrapperFor(texture, &PY_Texture2DType) : Py_NewRef(Py_None);
    if (!arg) {
      Python::PythonError();
      return;
    }
    held.get()->executeWithLeadingArg(arg);
    Py_DECREF(arg);
  });
  Py_RETURN_NONE;
}

const wrap::Method kScreenShotMethods[] = {
    B::def<"GetTexture", "->CTexture2D", &ScreenShot::getTexture>(),
    B::def<"GetTextureWithCallFunc", "O->None", getTextureWithCallFunc>(),
};

}  // namespace

RPG_BIND_CLASS(ScreenShot, kScreenShotMethods, B::init<[] { return ScreenShot::create(); }>);
