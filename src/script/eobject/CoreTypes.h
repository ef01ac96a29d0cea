// The script types of module EObject's core classes, for code that hands
// engine objects of these kinds to scripts (wrap::wrapperFor).
#pragma once

#include "src/script/wrap/Class.h"

RPG_DECLARE_CLASS(Ref);
RPG_DECLARE_CLASS(Node);
RPG_DECLARE_CLASS(Event);
RPG_DECLARE_CLASS(EventTouch);
RPG_DECLARE_CLASS(Touch);
RPG_DECLARE_CLASS(Director);
RPG_DECLARE_CLASS(GLView);
RPG_DECLARE_CLASS(Layer);
RPG_DECLARE_CLASS(LayerColor);
RPG_DECLARE_CLASS(LayerGradient);
RPG_DECLARE_CLASS(Scene);
RPG_DECLARE_CLASS(Scheduler);
RPG_DECLARE_CLASS(TimerScriptHandler);
RPG_DECLARE_CLASS(Action);
RPG_DECLARE_CLASS(CallFunc);
RPG_DECLARE_CLASS(XmlElement);
RPG_DECLARE_CLASS(XmlDocument);
RPG_DECLARE_CLASS(UTF8String);

// Module EObject: every class registered so far, in the documented order.
PyObject* ObjectModuleInit();
