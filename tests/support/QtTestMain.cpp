// The main of the widget tests that need the program's string tables loaded.
#include <gtest/gtest.h>

#include <QApplication>

#include "strings/StringTables.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ui::InitStringModule();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
