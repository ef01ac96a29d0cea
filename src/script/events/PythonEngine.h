// PythonEngine: the script engine installed in the engine. Node lifecycle
// events, touches, menu clicks and accelerometer readings of script nodes
// arrive here and go to the handler methods of the nodes' wrappers
// ("OnNodeEnter", "OnTouchBegan", ...). Stateless; created on first use,
// installed by the script host's start-up, alive for the process.
// Frame-loop thread, interpreter lock held.
#pragma once

#include "engine/base/ScriptSupport.h"

namespace events {

class PythonEngine : public engine::ScriptEngineProtocol {
 public:
  static PythonEngine* getInstance();
  // Installs the engine as the engine layer's script engine.
  static void install();

  int getScriptType() override { return engine::kScriptTypePython; }
  int sendEvent(engine::ScriptEvent& event) override;
  int executeTouchEvent(void* object, const char* method, engine::Touch* touch,
                        engine::Event* event, bool wantResult) override;
  int executeTouchesEvent(void* object, const char* method,
                          const std::vector<engine::Touch*>& touches,
                          engine::Event* event) override;
  int executeCallFunc(void* object, const char* method) override;
  int executeCallFuncN(void* object, const char* method, const char* text) override;
  int executeCallFuncN(void* object, const char* method, const char* a, const char* b) override;
  int executeCallFuncN(void* object, const char* method, int a, int b) override;
  int executeCallFuncN(void* object, const char* method, engine::Node* node) override;

 private:
  PythonEngine() = default;
};

}  // namespace events
