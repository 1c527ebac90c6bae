// Program entry: start-up in the order the modules depend on each other, and
// tear-down in the reverse order.
#include "calibration/CalWindow.h"
#include "ui/PelmorixPanelApp.h"
#include "ui/StringTables.h"

int main(int argc, char** argv) {
  // The calibration window module starts first and ends last.
  cal::InitCalWindowModule();
  ui::InitStringModule();
  int status = 0;
  {
    ui::CPelmorixPanelApp app(argc, argv);
    ui::TabPageTable pages = ui::InitTabPages();
    status = app.InitInstance(pages);
    ui::DeleteTabPages(pages);
  }
  ui::ExitStringModule();
  cal::ExitCalWindowModule();
  return status;
}
