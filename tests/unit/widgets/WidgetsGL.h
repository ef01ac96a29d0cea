// The widgets' pixel tests: a director drawing into a headless GL ES 2.0
// context (Mesa, surfaceless EGL), a running scene, and the screen read back
// the way `rpgcore run --screenshot` reads it.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/image/Image.h"
#include "engine/render/GL.h"
#include "engine/scene/Scene.h"
#include "host/desktop/DesktopGLView.h"
#include "tests/support/GoldenImage.h"

namespace widgets_test {

class WidgetsGL : public ::testing::Test {
 public:
  static constexpr int kW = 64, kH = 64;

 protected:
  void SetUp() override {
    view_ = host::DesktopGLView::createHeadless(kW, kH);
    if (!view_) GTEST_SKIP() << "no headless GL ES 2.0 here";
    view_->setDesignResolutionSize(kW, kH, engine::ResolutionPolicy::EXACT_FIT);
    engine::Director* d = engine::Director::getInstance();
    d->setOpenGLView(view_);
    d->setFixedDeltaTime(1.0f / 60);
    d->setClearColor(0, 0, 0, 1);
    scene_ = engine::Scene::create();
    d->runWithScene(scene_);
  }
  void TearDown() override {
    engine::Director::destroyInstance();
    if (view_) view_->release();
  }

  // Runs one frame and reads the screen back.
  engine::Image frame() {
    engine::Director::getInstance()->mainLoop();
    return testsupport::captureScreen(kW, kH);
  }
  static std::array<int, 4> px(const engine::Image& img, int x, int y) {
    return testsupport::pixelAt(img, x, y);
  }

  host::DesktopGLView* view_ = nullptr;
  engine::Scene* scene_ = nullptr;
};

// Colours as the tests compare them (opaque).
inline std::array<int, 4> rgb(int r, int g, int b) { return {r, g, b, 255}; }
inline constexpr std::array<int, 4> kBlack{0, 0, 0, 255};

}  // namespace widgets_test
