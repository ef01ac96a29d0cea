// CDirector: scenes, sizes, frame settings and the application-wide targets.
#include "engine/base/Director.h"

#include "engine/base/GLView.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Scene.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/events/AppEvents.h"

using engine::Director;
using engine::Scene;
using events::AppEvents;

namespace {

using B = catalogue::Bind<ClassId::Director, Director>;

// The director holds the running scene; its wrapper must not tear it out of
// the tree when a script drops the last reference.
void entrustRunningScene(Director* director) {
  // A null result means there is no wrapper to mark. The cast relies on the wrapper object
  // beginning with a PY_RefBase, where the entrust flag is kept.
  if (PyObject* w = wrap::liveWrapper(director->getRunningScene())) {
    reinterpret_cast<PY_RefBase*>(w)->entrust = 1;
  }
}

// Scripts may call this whether or not a scene is running: the first call starts the scene, later
// ones replace it. A null scene is ignored, so the running one stays.
void runWithScene(Director* d, Scene* scene) {
  if (!scene) return;
  if (d->getRunningScene()) {
    // This has to come before replaceScene. It looks up the running scene through the director,
    // and after the change that could be the new scene, leaving the outgoing one's wrapper
    // unmarked.
    entrustRunningScene(d);
    d->replaceScene(scene);
  } else {
    d->runWithScene(scene);
  }
}

void replaceScene(Director* d, Scene* scene) {
  // Returning here also keeps the running scene's wrapper unmarked when there is nothing to
  // replace it with.
  if (!scene) return;
  // The outgoing scene is marked while the director still reports it as running, in the same order
  // as in runWithScene.
  entrustRunningScene(d);
  d->replaceScene(scene);
}

// A null scene is ignored without an error, as in the two functions above.
void pushScene(Director* d, Scene* scene) {
  if (scene) d->pushScene(scene);
}

// Only 0 selects the 2D projection. Every other number, negative ones included, selects 3D, so no
// value is rejected.
void setProjection(Director* d, int p) {
  d->setProjection(p == 0 ? Director::Projection::_2D : Director::Projection::_3D);
}

void setMultiTouch(Director* d, bool on) {
  // Without a view the call does nothing, and the setting is not kept here for a view created
  // later.
  if (engine::GLView* view = d->getOpenGLView()) view->setMultiTouchEnabled(on);
}

// A target method: registers the callback of one application event.
template <AppEvents::Kind K>
PyObject* setTarget(Director*, PyObject* callback) {
  // K is fixed at compile time, so each table entry gets its own function without passing the
  // event kind at run time. The callbacks are kept by the AppEvents instance, not by the director,
  // which is why that parameter is unnamed. The result is returned unchanged, so a null would
  // reach Python as an error.
  return AppEvents::instance().setTarget(K, callback);
}

using Kind = AppEvents::Kind;

// Lifecycle, memory, fetch and URL events share setTarget and differ only in Kind. Key and scroll
// targets go through their own AppEvents methods, and each has a matching Remove entry. GetWinSize
// hands its size out as two floats.
const wrap::Method kDirectorMethods[] = {
    B::def<"GetScheduler", "->CScheduler", &Director::getScheduler>(),
    B::def<"GetRunningScene", "->CScene", &Director::getRunningScene>(),
    B::def<"GetOpenGLView", "->CGLView", &Director::getOpenGLView>(),
    B::staticDef<"GetInstance", "->CDirector", &Director::getInstance>(),
    B::def<"RunWithScene", "O", runWithScene>(),
    B::def<"ReplaceScene", "O", replaceScene>(),
    B::def<"PushScene", "O", pushScene>(),
    B::def<"PopScene", "", &Director::popScene>(),
    B::def<"GetWinSize", "->ff", &Director::getWinSize>(),
    B::def<"SetProjection", "i", setProjection>(),
    B::def<"SetDisplayStats", "B", &Director::setDisplayStats>(),
    B::def<"SetAnimationInterval", "f", &Director::setAnimationInterval>(),
    B::def<"SetMultiTouchEnabled", "B", setMultiTouch>(),
    B::def<"SetContentScaleFactor", "f", &Director::setContentScaleFactor>(),
    B::def<"GetContentScaleFactor", "->f", &Director::getContentScaleFactor>(),
    B::def<"SetAppEnterBackTarget", "O->None", setTarget<Kind::EnterBack>>(),
    B::def<"SetAppEnterForeTarget", "O->None", setTarget<Kind::EnterFore>>(),
    B::def<"SetAppWillTerminateTarget", "O->None", setTarget<Kind::WillTerminate>>(),
    B::def<"SetReceiveMemoryWarningTarget", "O->None", setTarget<Kind::MemoryWarning>>(),
    B::def<"SetKeyPressedTarget", "O->None",
           [](Director*, PyObject* t) { return AppEvents::instance().setKeyTarget(t); }>(),
    B::def<"RemoveKeyPressedTarget", "",
           [](Director*) { AppEvents::instance().removeKeyTarget(); }>(),
    B::def<"SetMouseScrollTarget", "O->None",
           [](Director*, PyObject* t) { return AppEvents::instance().setScrollTarget(t); }>(),
    B::def<"RemoveMouseScrollTarget", "",
           [](Director*) { AppEvents::instance().removeScrollTarget(); }>(),
    B::def<"SetAppBackgroundFetchTarget", "O->None", setTarget<Kind::BackgroundFetch>>(),
    B::def<"SetOpenUrlCallbackTarget", "O->None", setTarget<Kind::OpenUrl>>(),
    B::def<"SetTexParamsAntiAlias", "B", &Director::setTexParamsAntiAlias>(),
    B::def<"IsTexParamsAntiAlias", "->B", &Director::isTexParamsAntiAlias>(),
    B::def<"SetDefaultTexturePixelFormat", "i", &Director::setDefaultTexturePixelFormat>(),
    B::def<"GetDefaultTexturePixelFormat", "->i", &Director::getDefaultTexturePixelFormat>(),
    B::def<"GetPushToken", "->s", [](Director*) { return AppEvents::instance().getPushToken(); }>(),
};

}  // namespace

// No constructor is bound. Scripts get the director through the static GetInstance, which returns
// the engine's own instance.
RPG_BIND_CLASS(Director, kDirectorMethods, nullptr);
