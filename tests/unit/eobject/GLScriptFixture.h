// Script tests that draw: the script fixture with a headless GL view (Mesa,
// surfaceless), the texture caches tied to the director's frame, a running
// scene the scripts reach as `scene`, and a temporary folder (`D` in the
// scripts) for the pictures, sheets and fonts a test writes.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/image/Image.h"
#include "src/script/wrap/Wrapper.h"
#include "tests/unit/eobject/ScriptFixture.h"

namespace host {
class DesktopGLView;
}

namespace testing_eobject {

class GLScriptTest : public ScriptTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A w x h PNG whose pixel (x, y from the top) is colour(x, y); returns its path.
  std::string writePng(const std::string& name, int w, int h,
                       const std::function<std::array<uint8_t, 4>(int, int)>& colour);
  std::string writePng(const std::string& name, int w, int h, std::array<uint8_t, 4> rgba) {
    return writePng(name, w, h, [rgba](int, int) { return rgba; });
  }
  std::string writeText(const std::string& name, const std::string& text);
  // Draws one frame and reads the screen back (top row first).
  engine::Image frame();
  // The engine object behind a script variable, as T (null if it is none).
  template <class T = engine::Ref>
  T* objectOf(const std::string& name) {
    PyObject* w = eval(name);
    engine::Ref* r = w ? reinterpret_cast<PY_RefBase*>(w)->object : nullptr;
    Py_XDECREF(w);
    return dynamic_cast<T*>(r);
  }
  // Red, green, blue, alpha of (x, y from the bottom, as the scene counts).
  static std::array<int, 4> px(const engine::Image& img, int x, int yFromBottom);

  static constexpr int kWidth = 128, kHeight = 128;
  host::DesktopGLView* view_ = nullptr;
  std::filesystem::path dir_;
};

}  // namespace testing_eobject
