// Program entry: start-up in the order the modules depend on each other, and
// tear-down in the reverse order. Here the program is put together: the
// frames come from udev, and from the simulated series only when
// PELMORIX_SIMULATED_FRAMES names some.
#include "calwindow/CalWindow.h"
#include "device/Clock.h"
#include "platform/DeviceMonitor.h"
#include "platform/UdevInterfaceSource.h"
#include "simframes/SimulatedFrames.h"
#include "shell/PelmorixPanelApp.h"
#include "pages/TabPages.h"
#include "strings/StringTables.h"

int main(int argc, char** argv) {
  // The calibration window module starts first and ends last.
  cal::InitCalWindowModule();
  ui::InitStringModule();
  int status = 0;
  {
    ui::CPelmorixPanelApp app(argc, argv);
    plat::UdevInterfaceSource udevSource;
    plat::DeviceMonitor monitor;
    simframes::ProgramFrames frames(&udevSource, simframes::SimulatedFrames::SeriesFromEnvironment());
    ui::DeviceSources devices;
    devices.interfaces = frames.Interfaces();
    devices.monitor = frames.Events(&monitor);
    devices.portFactory = frames.PortFactory();
    devices.sleeper = &dev::SystemSleeper();
    ui::TabPageTable pages = ui::InitTabPages();
    status = app.InitInstance(pages, devices);
    ui::DeleteTabPages(pages);
  }
  ui::ExitStringModule();
  cal::ExitCalWindowModule();
  return status;
}
