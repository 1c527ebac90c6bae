// The application object: guards against a second instance, runs the main
// dialog modally and brings a running instance to the front instead.
#pragma once
#include <QApplication>
#include <cstdint>
#include <filesystem>

#include "pagelogic/TabPageTable.h"
#include "shell/DeviceList.h"

namespace ui {

constexpr char kInstanceLockName[] = "PelmorixPanelV7.lock";
constexpr char kActivationSocketName[] = "PelmorixPanelV7.sock";

class CPelmorixPanelApp : public QApplication {
  Q_OBJECT
 public:
  CPelmorixPanelApp(int& argc, char** argv);

  // Runs the whole program on the frames of `devices`; returns the process
  // exit status. The dialog deletes the page objects it was given.
  int InitInstance(TabPageTable& pages, const DeviceSources& devices);
};

// The user's default UI language as a LANGID (0 when unknown).
std::uint16_t UserUiLangId();

}  // namespace ui
