// Widgets need a QApplication before any of them is built; one lives for the
// whole test run.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
  ::testing::UnitTest::GetInstance()->listeners().Append(new TForgetSettings);
  return RUN_ALL_TESTS();
}
