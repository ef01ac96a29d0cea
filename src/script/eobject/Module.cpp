// Module EObject: readies every bound class and adds the public ones as
// module attributes in the documented order.
#include "src/script/eobject/CoreTypes.h"
#include "src/script/wrap/Wrapper.h"

namespace {

// The module's classes, in registration order. A class whose type is null
// is not built into this library yet: it is skipped, the order of the rest
// is kept.
struct ClassEntry {
  const char* name;
  PyTypeObject* type;
};
const ClassEntry kClassOrder[] = {
    {"CRef", &PY_RefType},
    {"CNode", &PY_NodeType},
    {"CEventTouch", &PY_EventTouchType},
    {"CTouch", &PY_TouchType},
    {"CDirector", &PY_DirectorType},
    {"CGLView", &PY_GLViewType},
    {"CLayer", &PY_LayerType},
    {"CLayerColor", &PY_LayerColorType},
    {"CLayerGradient", &PY_LayerGradientType},
    {"CScene", &PY_SceneType},
    {"CSprite", nullptr},
    {"CTexture2D", nullptr},
    {"CSpriteBatchNode", nullptr},
    {"CSpriteFrame", nullptr},
    {"CSpriteFrameCache", nullptr},
    {"CTextureCache", nullptr},
    {"CRenderTexture", nullptr},
    {"CClippingNode", nullptr},
    {"CNodeGrid", nullptr},
    {"CScale3Sprite", nullptr},
    {"CScale9Sprite", nullptr},
    {"CShaderSprite", nullptr},
    {"CSprite2D", nullptr},
    {"CScrollLayer", nullptr},
    {"CPaletteManager", nullptr},
    {"CParticleSystem", nullptr},
    {"CParticleSystemQuad", nullptr},
    {"CLabelBMFont", nullptr},
    {"CLabelTTF", nullptr},
    {"CLabelAtlas", nullptr},
    {"CLabel", nullptr},
    {"CTextFieldTTF", nullptr},
    {"CEditText", nullptr},
    {"CCamera", nullptr},
    {"CBillBoard", nullptr},
    {"CSprite3D", nullptr},
    {"CAnimate3D", nullptr},
    {"CAnimation3D", nullptr},
    {"CBone3D", nullptr},
    {"CAttachNode", nullptr},
    {"CMesh", nullptr},
    {"CPUParticleSystem3D", nullptr},
    {"CDirectionLight", nullptr},
    {"CAmbientLight", nullptr},
    {"CPointLight", nullptr},
    {"CSpotLight", nullptr},
    {"CVideoManager", nullptr},
    {"CScheduler", &PY_SchedulerType},
    {"CTimerScriptHandler", &PY_TimerScriptHandlerType},
    {"CDrawNode", nullptr},
    {"CScreenShot", nullptr},
    {"CXmlElement", &PY_XmlElementType},
    {"CXmlDocument", &PY_XmlDocumentType},
    {"CUTF8String", &PY_UTF8StringType},
    {"CSpeed", nullptr},
    {"CShow", nullptr},
    {"CHide", nullptr},
    {"CFlipX", nullptr},
    {"CFlipY", nullptr},
    {"CCallFunc", &PY_CallFuncType},
    {"CSequence", nullptr},
    {"CRepeat", nullptr},
    {"CRepeatForever", nullptr},
    {"CMoveTo", nullptr},
    {"CMoveBy", nullptr},
    {"CFadeTo", nullptr},
    {"CFadeIn", nullptr},
    {"CFadeOut", nullptr},
    {"CScaleTo", nullptr},
    {"CScaleBy", nullptr},
    {"CRotateTo", nullptr},
    {"CRotateBy", nullptr},
    {"CSpawn", nullptr},
    {"CDelayTime", nullptr},
    {"CBezierBy", nullptr},
    {"CBezierTo", nullptr},
    {"CJumpBy", nullptr},
    {"CTintTo", nullptr},
    {"CEaseIn", nullptr},
    {"CEaseOut", nullptr},
    {"CEaseInOut", nullptr},
    {"CEaseExponentialIn", nullptr},
    {"CEaseExponentialOut", nullptr},
    {"CEaseExponentialInOut", nullptr},
    {"CEaseSineIn", nullptr},
    {"CEaseSineOut", nullptr},
    {"CEaseSineInOut", nullptr},
    {"CEaseElasticIn", nullptr},
    {"CEaseElasticOut", nullptr},
    {"CEaseElasticInOut", nullptr},
    {"CProgressTo", nullptr},
    {"CProgressFromTo", nullptr},
    {"CProgressTimer", nullptr},
    {"CWaves3D", nullptr},
    {"CShaky3D", nullptr},
    {"CPageTurn3D", nullptr},
    {"CMotionStreak3D", nullptr},
    {"CMotionStreak", nullptr},
    {"CScissorNode", nullptr},
    {"CHttpRequestObject", nullptr},
};
static_assert(sizeof(kClassOrder) / sizeof(kClassOrder[0]) == 100, "EObject has 100 classes");

// Types scripts meet only as the type of returned objects.
const ClassEntry kHiddenClasses[] = {
    {"CEvent", &PY_EventType},    {"CAction", &PY_ActionType}, {"CFiniteTimeAction", nullptr},
    {"CEaseRateAction", nullptr}, {"CEaseElastic", nullptr},   {"CBaseLight", nullptr},
};

PyModuleDef s_moduleDef = {
    PyModuleDef_HEAD_INIT, "EObject", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyObject* ObjectModuleInit() {
  wrap::installBrokenRefHook();
  for (const ClassEntry& c : kHiddenClasses) {
    if (c.type && PyType_Ready(c.type) < 0) return nullptr;
  }
  PyObject* module = PyModule_Create(&s_moduleDef);
  if (!module) return nullptr;
  for (const ClassEntry& c : kClassOrder) {
    if (!c.type) continue;
    if (PyType_Ready(c.type) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
    Py_INCREF(c.type);
    if (PyModule_AddObject(module, c.name, reinterpret_cast<PyObject*>(c.type)) < 0) {
      Py_DECREF(c.type);
      Py_DECREF(module);
      return nullptr;
    }
  }
  return module;
}
