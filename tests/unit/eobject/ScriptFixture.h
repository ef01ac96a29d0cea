// A fixture that runs script code against module EObject with a real
// director (no window) and reads the engine log back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace testing_eobject {

class ScriptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Runs statements in a shared namespace that has `import EObject` and
  // `from EObject import *`; a raise fails the test with its traceback text.
  void run(const std::string& code);
  // Evaluates an expression in that namespace (new reference, or null and
  // the test fails).
  PyObject* eval(const std::string& expr);
  long evalInt(const std::string& expr);
  bool evalTrue(const std::string& expr);
  // Runs statements that must raise; returns the exception's type name.
  std::string runRaising(const std::string& code);
  // Runs `n` director frames.
  void frames(int n);
  // The engine log written since SetUp.
  std::string log();

  PyObject* ns_ = nullptr;
  std::string logPath_;
};

}  // namespace testing_eobject
