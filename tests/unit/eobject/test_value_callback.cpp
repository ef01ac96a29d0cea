// Script callbacks of the asynchronous preloads: which callbacks are kept,
// how they are held, and the animation-configuration preload's immediate
// answers (a cached name, a name that fails to load).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "src/script/wrap/ValueCallback.h"
#include "src/sprite/Sprite2DCache.h"
#include "src/sprite/bind/Sprite2DScript.h"
#include "tests/unit/eobject/ScriptFixture.h"

namespace testing_eobject {
namespace {

using ValueCallbacks = ScriptTest;

// Checks how a Python callable becomes a C++ callback and how the sprite preload uses one. The
// script below records calls in got, tagging them as coming from a method or a function, and the
// tests compare that list after calling from C++. It must run before loader.Done or done is
// evaluated.
const char* kCallbacks =
    "got = []\n"
    "class Loader:\n"
    "    def Done(self, v): got.append(('method', v))\n"
    "def done(v): got.append(('function', v))\n"
    "loader = Loader()\n";

TEST_F(ValueCallbacks, BoundMethodsAreHeldWeaklyFunctionsStrongly) {
  run(kCallbacks);
  PyObject* method = eval("loader.Done");
  PyObject* function = eval("done");
  auto byMethod = wrap::valueCallback(method);
  auto byFunction = wrap::valueCallback(function);
  // loader.Done made a temporary bound method, which goes away here. The callback still has to
  // work afterwards, so it must track the instance and not that temporary object.
  Py_DECREF(method);
  Py_DECREF(function);
  ASSERT_TRUE(byMethod);
  ASSERT_TRUE(byFunction);
  byMethod(1);
  byFunction(2);
  EXPECT_TRUE(evalTrue("got == [('method', 1), ('function', 2)]"));
  // Removing both names leaves the function alive only through its callback, while nothing holds
  // the instance.
  run("del loader\ndel done\n");
  byMethod(3);  // the instance is gone: nothing is called
  byFunction(4);
  EXPECT_TRUE(evalTrue("got[2:] == [('function', 4)]"));
}

TEST_F(ValueCallbacks, OtherCallbacksAreNone) {
  // Being callable is not enough: print, len and the method wrapper of a lambda are refused too.
  for (const char* expr : {"None", "print", "3", "(lambda: 0).__call__", "len"}) {
    PyObject* cb = eval(expr);
    EXPECT_FALSE(wrap::valueCallback(cb)) << expr;
    Py_XDECREF(cb);
  }
}

TEST_F(ValueCallbacks, PreloadAnswersAtOnceForCachedAndFailedNames) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / ("rpgcore_preload_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "hero.xml")
      << "<Animations><Anim name=\"walk\"><f id=\"walk_0.png\"/></Anim></Animations>";
  std::ofstream(dir / "hero.plist") << "<plist><dict/></plist>";
  const std::string xml = (dir / "hero.xml").string();
  // Loading the configuration first is what makes the later preload of the same path a cached one.
  ASSERT_TRUE(rpgcore::Sprite2DCache::getInstance()->addSprite2DConfig(xml));

  run(kCallbacks);
  PyObject* method = eval("loader.Done");
  rpgcore::PreloadSpriteAnimConfigAsync(xml, method, 5);  // cached: called now
  rpgcore::PreloadSpriteAnimConfigAsync((dir / "missing.xml").string(), method,
                                        6);  // fails: called now
  Py_DECREF(method);
  EXPECT_TRUE(evalTrue("got == [('method', 5), ('method', 6)]"));

  // The cache is a singleton that outlives this test, so its entries are cleared before the files
  // go.
  rpgcore::ClearAllSpriteAnimConfig();
  EXPECT_EQ(rpgcore::Sprite2DCache::getInstance()->getConfigCount(), 0u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace testing_eobject
