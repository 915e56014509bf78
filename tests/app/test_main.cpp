// Widgets need a QApplication before any of them is built; one lives for the
// whole test run.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "Main.h"

namespace {

// Every test starts with a window that remembers nothing.
class TForgetSettings final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { q7::WindowSettings()->clear(); }
};

}  // namespace

int main(int argc, char** argv) {
  // The tests never need a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // What the window remembers goes to a folder of the test run's own.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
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
  ::testing::UnitTest::GetInstance()->listeners().Append(new TForgetSettings);
  return RUN_ALL_TESTS();
}
