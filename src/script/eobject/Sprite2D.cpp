// CSprite2D: the animated sprite of the game's characters, for scripts.
//
// Building animations: the Init forms take an optional pixel format for the
// textures they load (-1: the engine's default) and a last flag that first
// drops every animation the sprite has (stopping what plays), so a sprite
// can be initialised again as another character; without it, as the
// AddFrames forms always do, animations are only added (a name the sprite
// has is kept). The Async forms load the configuration's sheet texture in
// the background under the sprite's own request key.
//
// Callbacks follow the script-callback rule: a bound method is held as a
// weak reference to its instance and the method's name, any other callable
// strongly; None means none. The end callback is called with no arguments;
// only a result that reads as 0 (False, 0) keeps a play-and-delete sprite in
// its parent (None, an error or a dead instance let it go). The key-frame
// callback gets the frame's tag as a str (bytes that are not UTF-8 as
// surrogate escapes). Errors raised by either are reported and playback
// goes on.
//
// Frame-loop thread, interpreter lock held.
#include "src/sprite/Sprite2D.h"

#include <memory>
#include <string>

#include "src/script/Python.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/Sprite2DMaker.h"
#include "src/script/eobject/SpriteInit.h"
#include "src/script/wrap/ScriptTarget.h"

using rpgcore::PaletteMatrix;
using rpgcore::Sprite2D;

namespace wrap {
template <>
inline constexpr const char* kArgName<rpgcore::Sprite2D> = "a Sprite2D";
}  // namespace wrap

namespace {

using B = catalogue::Bind<ClassId::Sprite2D, Sprite2D>;
using eobject::PixelFormatOverride;

std::shared_ptr<wrap::ScriptTarget> targetOf(PyObject* callback) {
  if (!callback || callback == Py_None) return nullptr;
  auto target = std::make_shared<wrap::ScriptTarget>();
  if (!target->set(callback, wrap::ScriptTarget::Accept::MethodOrCallable)) return nullptr;
  return target;
}

Sprite2D::EndCallback endCallback(PyObject* callback) {
  std::shared_ptr<wrap::ScriptTarget> target = targetOf(callback);
  if (!target) return {};
  return [target] {
    // Left as it is by None, a raise or a dead instance: the sprite goes on
    // as if the callback said yes.
    unsigned char keep = 1;
    target->callWithTuple(false, "B", &keep, nullptr);
    return keep != 0;
  };
}

Sprite2D::KeyFrameCallback keyFrameCallback(PyObject* callback) {
  std::shared_ptr<wrap::ScriptTarget> target = targetOf(callback);
  if (!target) return {};
  return [target](const std::string& tag) {
    PyObject* text = wrap::textResult(tag);
    PyObject* args = text ? PyTuple_Pack(1, text) : nullptr;
    Py_XDECREF(text);
    if (!args) {
      Python::PythonError();
      return;
    }
    target->callWithTuple(false, "", nullptr, args);
    Py_DECREF(args);
  };
}

// ---- Building animations

bool initWithAnimConfig(Sprite2D* s, std::string_view config, int format, bool replace) {
  if (replace) s->removeAllAnimations();
  PixelFormatOverride override(format);
  return s->initWithAnimConfig(std::string(config), false);
}

bool initWithAnimConfigAsync(Sprite2D* s, std::string_view config, int format, bool replace) {
  if (replace) s->removeAllAnimations();
  PixelFormatOverride override(format);  // the texture loader takes the format in force now
  return s->initWithAnimConfig(std::string(config), true);
}

bool addFramesWithAnimConfig(Sprite2D* s, std::string_view config, int format) {
  PixelFormatOverride override(format);
  return s->addFramesWithAnimConfig(std::string(config), false);
}

bool addFramesWithAnimConfigAsync(Sprite2D* s, std::string_view config, int format) {
  PixelFormatOverride override(format);
  return s->addFramesWithAnimConfig(std::string(config), true);
}

bool initWithPlistFile(Sprite2D* s, std::string_view name, std::string_view sheet, int format,
                       bool replace) {
  if (replace) s->removeAllAnimations();
  PixelFormatOverride override(format);
  return s->initWithPlistFile(std::string(name), std::string(sheet));
}

bool initWithGif(Sprite2D* s, std::string_view name, std::string_view gif, int format,
                 bool replace) {
  if (replace) s->removeAllAnimations();
  PixelFormatOverride override(format);
  return s->initWithGif(std::string(name), std::string(gif));
}

// Another sprite's animations, shared. None (or an empty wrapper), or the
// sprite itself, changes nothing.
void initWithSprite2D(Sprite2D* s, Sprite2D* other, bool replace) {
  if (!other || other == s) return;
  if (replace) s->removeAllAnimations();
  s->initWithSprite2D(other);
}

// ---- Playing

void startAnimation(Sprite2D* s, int start, int end, int loops, int first, PyObject* callback,
                    float speed, bool pingPong, bool removeOnEnd) {
  s->startAnimation(start, end, loops, first, endCallback(callback), pingPong, removeOnEnd, speed);
}

void playAnimation(Sprite2D* s, std::string_view name, int loops, int first, PyObject* callback) {
  s->playAnimation(std::string(name), loops, first, endCallback(callback));
}

void playAnimationAndDelItself(Sprite2D* s, std::string_view name, int loops, int first,
                               PyObject* callback) {
  s->playAnimationAndDelItself(std::string(name), loops, first, endCallback(callback));
}

void setKeyFrameCallback(Sprite2D* s, PyObject* callback) {
  s->setKeyFrameCallback(keyFrameCallback(callback));
}

// ---- Palette

// Region ids from a tuple or list of one, two or three integers (missing
// ones 0). Any other length, or no sequence, answers 0 and changes nothing;
// an item that is no integer raises TypeError.
PyObject* setPalette(Sprite2D* s, PyObject* indices, std::string_view file, std::string_view name) {
  if (!PyTuple_Check(indices) && !PyList_Check(indices)) return wrap::yesNo(false);
  PyObject* tuple = PySequence_Tuple(indices);
  if (!tuple) return nullptr;
  const Py_ssize_t n = PyTuple_GET_SIZE(tuple);
  int ids[3] = {0, 0, 0};
  if (n < 1 || n > 3) {
    Py_DECREF(tuple);
    return wrap::yesNo(false);
  }
  const int parsed = PyArg_ParseTuple(tuple, "i|ii:SetPalette", &ids[0], &ids[1], &ids[2]);
  Py_DECREF(tuple);
  if (!parsed) return nullptr;
  return wrap::yesNo(
      s->setPaletteColor(ids[0], ids[1], ids[2], std::string(name), std::string(file)));
}

// A region's 3 x 3 matrix (row-major) from nine numbers; None: unchanged.
bool regionMatrix(PyObject* colours, PaletteMatrix& out) {
  if (colours == Py_None) {
    out = rpgcore::kPaletteIdentity;
    return true;
  }
  return wrap::readNumbers(colours, out.data(), 9, "TestPalette's region colours");
}

PyObject* testPalette(Sprite2D* s, std::string_view file, std::string_view name, PyObject* c1,
                      PyObject* c2, PyObject* c3) {
  PaletteMatrix m[3];
  if (!regionMatrix(c1, m[0]) || !regionMatrix(c2, m[1]) || !regionMatrix(c3, m[2])) return nullptr;
  s->testPaletteColor(m[0], m[1], m[2], std::string(name), std::string(file));
  Py_RETURN_NONE;
}

const wrap::Method kSprite2DMethods[] = {
    B::def<"InitWithSprite2D", "O|B", initWithSprite2D, false>(),
    B::def<"InitWithGif", "ss|iB->B", initWithGif, -1, false>(),
    B::def<"InitWithPlistFile", "ss|iB->B", initWithPlistFile, -1, false>(),
    B::def<"InitWithAnimConfig", "s|iB->B", initWithAnimConfig, -1, false>(),
    B::def<"AddFramesWithAnimConfig", "s|i->B", addFramesWithAnimConfig, -1>(),
    B::def<"FindAnimation", "s->B",
           [](Sprite2D* s, std::string_view name) {
             return s->findAnimation(std::string(name));
           }>(),
    B::def<"SetCurAnimation", "s->B",
           [](Sprite2D* s, std::string_view name) {
             return s->setCurAnimation(std::string(name));
           }>(),
    B::def<"StartAnimation", "iiiiOfBB", startAnimation>(),
    B::def<"StopAnimation", "", &Sprite2D::stopAnimation>(),
    B::def<"PlayAnimation", "siiO", playAnimation>(),
    B::def<"PlayAnimationAndDelItself", "siiO", playAnimationAndDelItself>(),
    B::def<"SetKeyFrameCallback", "O", setKeyFrameCallback>(),
    B::def<"GetCurFrameIndex", "->i", &Sprite2D::getCurFrameIndex>(),
    B::def<"SetFrameIndex", "i", [](Sprite2D* s, int i) { s->setFrameIndex(i); }>(),
    B::def<"GetCurAnimFrameAmount", "->i", &Sprite2D::getCurAnimFrameAmount>(),
    B::def<"InitWithAnimConfigAsync", "s|iB->B", initWithAnimConfigAsync, -1, false>(),
    B::def<"AddFramesWithAnimConfigAsync", "s|i->B", addFramesWithAnimConfigAsync, -1>(),
    B::def<"SetIsFlying", "B", &Sprite2D::setIsFlying>(),
    B::def<"TestPalette", "ssO|OO->None", testPalette, wrap::none, wrap::none>(),
    B::def<"SetPalette", "Oss->B", setPalette>(),
    B::def<"ClearPalette", "", &Sprite2D::clearPalette>(),
};

}  // namespace

namespace {
eobject::Sprite2DMaker g_maker = nullptr;
}  // namespace

void eobject::setSprite2DMaker(Sprite2DMaker maker) { g_maker = maker; }

RPG_BIND_CLASS(Sprite2D, kSprite2DMethods,
               B::init<[] { return g_maker ? g_maker() : Sprite2D::create(); }>);
