// CScrollLayer: the page scroll layer.
#include "engine/scroll/ScrollLayer.h"

#include <memory>
#include <vector>

#include "engine/core/Log.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/wrap/ScriptTarget.h"

using engine::Layer;
using engine::ScrollLayer;

namespace {

using B = catalogue::Bind<ClassId::ScrollLayer, ScrollLayer>;

// layers: a list (or tuple) of layers; None, an empty wrapper or any other
// element makes the call answer 0 and change nothing.
PyObject* initWithLayers(ScrollLayer* s, PyObject* layers, int margin) {
  // This check is also what permits the PySequence_Fast macros below, which read list or tuple
  // storage directly and do no checking themselves.
  if (!PyList_Check(layers) && !PyTuple_Check(layers)) return wrap::yesNo(false);
  std::vector<Layer*> pages;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(layers); ++i) {
    Layer* l = nullptr;
    if (!wrap::argAs<Layer>(PySequence_Fast_GET_ITEM(layers, i), &l, "a layer")) {
      // The failed conversion leaves an exception set. It must be cleared because this path
      // returns a normal value, and Python treats a result with a pending exception as an error.
      PyErr_Clear();
      return wrap::yesNo(false);
    }
    // Conversion can succeed and still give no layer, as for None or an empty wrapper, so null is
    // tested separately.
    if (!l) return wrap::yesNo(false);
    // Pages are only gathered here; the scroll layer is first touched after the loop. If the third
    // of three elements is bad, the two already gathered are simply dropped.
    pages.push_back(l);
  }
  // An empty list skips the loop and arrives here with no pages, so the widget's own answer
  // decides the result.
  return wrap::yesNo(s->initWithLayers(pages, margin));
}

// A plain function (kept strongly) or a bound method (its object weakly,
// its name); anything else keeps the old callback and logs.
template <bool Start>
void setCallback(ScrollLayer* s, PyObject* callback) {
  const char* what =
      Start ? "Can't call SetScrollStartCallback" : "Can't call SetScrollEndCallback";
  // A new target is made for each call, so a refused callback cannot disturb the one in use.
  // Shared ownership lets every copy of the lambda below use the same target and keeps it alive as
  // long as one copy exists.
  auto target = std::make_shared<wrap::ScriptTarget>();
  if (!target->set(callback, wrap::ScriptTarget::Accept::MethodOrFunction)) {
    engine::log("%s", what);
    return;
  }
  // Captures the pointer by value, since the callback runs long after this function has returned.
  // The script function is called without arguments.
  auto call = [target] { target->call(false, "", nullptr, "()"); };
  if (Start)
    s->setScrollStartCallback(call);
  else
    s->setScrollEndCallback(call);
}

// The two callback entries are one template instantiated with true and false, which selects both
// the setter and the log text.
const wrap::Method kMethods[] = {
    B::def<"InitWithLayers", "Oi->B", initWithLayers>(),
    B::def<"AddLayer", "O", &ScrollLayer::addLayer>(),
    B::def<"InsertLayerAtIndex", "Oi", &ScrollLayer::insertLayer>(),
    B::def<"RemoveLayer", "O", &ScrollLayer::removeLayer>(),
    B::def<"RemoveLayerAtIndex", "i", &ScrollLayer::removeLayerAtIndex>(),
    B::def<"RemoveAllLayers", "", &ScrollLayer::removeAllLayers>(),
    B::def<"SetCurrentLayer", "iB", &ScrollLayer::setCurrentLayer>(),
    B::def<"SetShowPagesIndicator", "B", &ScrollLayer::setShowPagesIndicator>(),
    B::def<"SetMinimumTouchLengthToSlide", "i", &ScrollLayer::setMinimumTouchLengthToSlide>(),
    B::def<"SetMinimumTouchLengthToChangePage", "i",
           &ScrollLayer::setMinimumTouchLengthToChangePage>(),
    B::def<"GetLayer", "i->CLayer", &ScrollLayer::getLayer>(),
    B::def<"GetTotalLayer", "->i", &ScrollLayer::getTotalLayer>(),
    B::def<"GetCurrentLayer", "->i", &ScrollLayer::getCurrentLayer>(),
    B::def<"SetIsAction", "B", &ScrollLayer::setIsAction>(),
    B::def<"GetIsAction", "->B", &ScrollLayer::getIsAction>(),
    B::def<"SetScrollSize", "ff", &ScrollLayer::setScrollSize>(),
    B::def<"SetScrollPosition", "ff", &ScrollLayer::setScrollPosition>(),
    B::def<"SetScrollStartCallback", "O", setCallback<true>>(),
    B::def<"SetScrollEndCallback", "O", setCallback<false>>(),
};

}  // namespace

// The constructor takes no arguments; scripts supply pages afterwards through InitWithLayers,
// AddLayer or InsertLayerAtIndex.
RPG_BIND_CLASS(ScrollLayer, kMethods, B::init<[] { return ScrollLayer::create(); }>);
