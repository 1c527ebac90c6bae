// The main of a calibration test program on an offscreen desktop of the given
// screens (the platform's JSON list; it lists them by name), with the
// calibration window module running on `clock` for the whole program.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "calwindow/CalWindow.h"
#include "strings/StringTables.h"

namespace caltest {

inline int RunOnScreens(int argc, char** argv, const char* screensJson, dev::Clock& clock) {
  QTemporaryDir tmp;
  const QString config = tmp.path() + "/screens.json";
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return 2;
  file.write(screensJson);
  file.close();
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  cal::InitCalWindowModule(clock);
  ui::InitStringModule();
  int status = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  cal::ExitCalWindowModule();
  return status;
}

}  // namespace caltest
