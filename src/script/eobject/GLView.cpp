// CGLView: design resolution, frame, view port, scissor and the keyboard
// settings kept on the view.
#include "engine/base/GLView.h"

#include <unordered_map>

#include "src/script/catalogue/Catalogue.h"

using engine::GLView;
using engine::ResolutionPolicy;

namespace {

using B = catalogue::Bind<ClassId::GLView, GLView>;

// A view made by a script: it has the geometry of a view and no surface.
class ScriptGLView : public GLView {
 public:
  bool isOpenGLReady() override { return false; }
  void swapBuffers() override {}
  void end() override {}
};

// The keyboard settings a script keeps on a view for the native edit box.
struct ImeSettings {
  int keyboardType = 0, keyboardAppearance = 0, returnKeyType = 0;
  bool returnKeyAutomatically = false;
};

ImeSettings& imeOf(GLView* view) {
  static std::unordered_map<uint32_t, ImeSettings> settings;
  return settings[view->getID()];
}

// An unknown policy code is the engine's UNKNOWN policy.
void setDesignResolution(GLView* view, float w, float h, int policy) {
  if (policy < 0 || policy > static_cast<int>(ResolutionPolicy::UNKNOWN)) {
    policy = static_cast<int>(ResolutionPolicy::UNKNOWN);
  }
  view->setDesignResolutionSize(w, h, static_cast<ResolutionPolicy>(policy));
}

// Getter and setter rows of one keyboard setting.
template <auto Field>
auto getIme(GLView* view) {
  return imeOf(view).*Field;
}
template <auto Field, class V>
void setIme(GLView* view, V v) {
  imeOf(view).*Field = v;
}

const wrap::Method kGLViewMethods[] = {
    B::def<"SetDesignResolutionSize", "ffi", setDesignResolution>(),
    B::def<"GetDesignResolutionSize", "->ff", &GLView::getDesignResolutionSize>(),
    B::def<"SetFrameSize", "ff", &GLView::setFrameSize>(),
    B::def<"GetFrameSize", "->ff", &GLView::getFrameSize>(),
    B::def<"SetViewPortInPoints", "ffff", &GLView::setViewPortInPoints>(),
    B::def<"GetViewPortRect", "->ffff", &GLView::getViewPortRect>(),
    B::def<"SetScissorInPoints", "ffff", &GLView::setScissorInPoints>(),
    B::def<"GetScissorRect", "->ffff", &GLView::getScissorRect>(),
    B::def<"GetScale", "->ff",
           [](GLView* v) { return std::make_tuple(v->getScaleX(), v->getScaleY()); }>(),
    B::def<"SetIMEKeyboardType", "i", setIme<&ImeSettings::keyboardType, int>>(),
    B::def<"GetIMEKeyboardType", "->i", getIme<&ImeSettings::keyboardType>>(),
    B::def<"SetIMEKeyboardAppearance", "i", setIme<&ImeSettings::keyboardAppearance, int>>(),
    B::def<"GetIMEKeyboardAppearance", "->i", getIme<&ImeSettings::keyboardAppearance>>(),
    B::def<"SetIMEReturnKeyType", "i", setIme<&ImeSettings::returnKeyType, int>>(),
    B::def<"GetIMEReturnKeyType", "->i", getIme<&ImeSettings::returnKeyType>>(),
    B::def<"SetIMEEnablesReturnKeyAutomatically", "B",
           setIme<&ImeSettings::returnKeyAutomatically, bool>>(),
    B::def<"GetIMEEnablesReturnKeyAutomatically", "->B",
           getIme<&ImeSettings::returnKeyAutomatically>>(),
};

GLView* createView(const char* name, int w, int h) {
  auto* view = new ScriptGLView();
  view->setViewName(name);
  view->setFrameZoomFactor(1.0f);
  view->setFrameSize(static_cast<float>(w), static_cast<float>(h));
  view->autorelease();
  return view;
}

}  // namespace

RPG_BIND_CLASS(GLView, kGLViewMethods, B::init<createView>);
