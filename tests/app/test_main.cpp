// Widgets need a QApplication before any of them is built; one lives for the
// whole test run.
#include <QApplication>

#include <gtest/gtest.h>

#include <string>

int main(int argc, char** argv) {
  // The tests never need a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The HiDpi tests need a scaled screen and have their own entry that sets
  // one (app_tests_hidpi); elsewhere they are neither listed nor run, so
  // they are registered once.
  if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-HiDpi.*" : ":HiDpi.*";
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
