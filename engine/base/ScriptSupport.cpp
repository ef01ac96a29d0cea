// The installed script engine.
#include "engine/base/ScriptSupport.h"

namespace engine {
namespace {
ScriptEngineProtocol* g_engine = nullptr;
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine) { g_engine = engine; }
ScriptEngineProtocol* ScriptEngineManager::getScriptEngine() { return g_engine; }
void ScriptEngineManager::removeScriptEngine() { g_engine = nullptr; }

int ScriptEngineManager::sendNodeEvent(Node* node, ScriptNodeAction action) {
  if (!g_engine) return 0;
  // The action number travels as a pointer to this local, and the event points at data in the same
  // way, so an engine must copy whatever it needs before sendEvent returns.
  int value = action;
  BasicScriptData data{node, &value};
  ScriptEvent event{kNodeEvent, &data};
  return g_engine->sendEvent(event);
}

}  // namespace engine
