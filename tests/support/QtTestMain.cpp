// The one main of the tests that need a Qt application object. Each
// test_main_* library of this folder builds it with the application class and
// the start-up steps its tests need.
#include <gtest/gtest.h>

#include <QtGlobal>

#if defined(TEST_MAIN_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(TEST_MAIN_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(TEST_MAIN_STRINGS)
#include "strings/StringTables.h"
#endif

int main(int argc, char** argv) {
#if defined(TEST_MAIN_WIDGETS) || defined(TEST_MAIN_GUI)
  // No display unless the run names a platform (the xvfb tests do).
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
#if defined(TEST_MAIN_UNSCALED)
  // Pictures at one pixel per unit, whatever the environment asks.
  qputenv("QT_SCALE_FACTOR", "1");
#endif
  TestApplication app(argc, argv);
#if defined(TEST_MAIN_STRINGS)
  ui::InitStringModule();
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
