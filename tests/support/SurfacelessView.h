// A GL view without a surface: sizes, design resolution and touch dispatch,
// for tests that need a director's view but draw nothing. Tests that draw use
// a real headless context (host/desktop/GLContext.h, DesktopGLView).
#pragma once

#include "engine/base/GLView.h"

namespace testsupport {

class SurfacelessView : public engine::GLView {
 public:
  explicit SurfacelessView(float width = 960, float height = 640) { setFrameSize(width, height); }
  bool isOpenGLReady() override { return false; }
  void swapBuffers() override {}
  void end() override {}
};

}  // namespace testsupport
