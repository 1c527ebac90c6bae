// The program's start-up with PELMORIX_SIMULATED_FRAMES=R7A2 on a real X
// server (run under xvfb-run, see CMakeLists.txt): the main dialog comes up
// with the simulated frame's serial number in the device combo box, and a
// picture of the screen goes to screenshots/ in the build directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <string>

#include "config/AnsiCodec.h"
#include "device/Clock.h"
#include "platform/DeviceMonitor.h"
#include "platform/UdevInterfaceSource.h"
#include "simframes/SimulatedFrames.h"
#include "shell/PelmorixPanelApp.h"
#include "pages/TabPages.h"
#include "shell/PelmorixPanelDlg.h"
#include "strings/StringTables.h"

namespace {

struct Seen {
  bool found = false;
  QString comboText;
  int comboCount = -1;
  QImage shot;
  QRect comboRect;  // in the picture's coordinates
};

TEST(ProgramOnSimulatedFrames, MainDialogListsTheSimulatedFrame) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run this program under xvfb-run";
  char runtime[] = "/tmp/pelmorix-xvfb-XXXXXX";
  ASSERT_NE(::mkdtemp(runtime), nullptr);
  ::setenv("XDG_RUNTIME_DIR", runtime, 1);
  ::setenv("HOME", runtime, 1);
  // No bus at all: the companion services are simply not found.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", (std::string("unix:path=") + runtime + "/no-bus").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", (std::string("unix:path=") + runtime + "/no-bus").c_str(), 1);
  ::setenv("QT_ACCESSIBILITY", "0", 1);
  ::setenv("PELMORIX_SIMULATED_FRAMES", "R7A2", 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // A Korean user: configuration files take that language's legacy code page.
  ::setenv("LC_ALL", "ko_KR.UTF-8", 1);

  // What main() does.
  ui::InitStringModule();
  static int argc = 1;
  static char name[] = "pelmorix-panel";
  static char* argv[] = {name, nullptr};
  Seen seen;
  int status = -1;
  {
    ui::CPelmorixPanelApp app(argc, argv);
    plat::UdevInterfaceSource udevSource;
    plat::DeviceMonitor monitor;
    simframes::ProgramFrames frames(&udevSource, simframes::SimulatedFrames::SeriesFromEnvironment());
    ui::DeviceSources devices;
    devices.interfaces = frames.Interfaces();
    devices.monitor = &monitor;
    devices.portFactory = frames.PortFactory();
    devices.sleeper = &dev::SystemSleeper();
    ui::TabPageTable pages = ui::InitTabPages();
    int settled = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<ui::CPelmorixPanelDlg*>(w);
        if (dlg == nullptr || !dlg->isVisible() || !dlg->windowHandle() || !dlg->windowHandle()->isExposed()) continue;
        if (++settled < 10) return;  // let it paint
        seen.found = true;
        seen.comboText = dlg->DeviceCombo()->currentText();
        seen.comboCount = dlg->DeviceCombo()->count();
        const QRect g = dlg->frameGeometry();
        seen.shot = dlg->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
        seen.comboRect = QRect(dlg->DeviceCombo()->mapTo(dlg, QPoint(0, 0)) + (dlg->geometry().topLeft() - g.topLeft()),
                               dlg->DeviceCombo()->size());
        dlg->reject();
        return;
      }
    });
    poll.start(50);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });  // never hang on a broken build
    status = app.InitInstance(pages, devices);
    ui::DeleteTabPages(pages);
  }
  ui::ExitStringModule();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(config::FileCodePage(), config::CodePage::Korean);
  ASSERT_TRUE(seen.found) << "the main dialog never showed";
  EXPECT_EQ(seen.comboCount, 1);
  EXPECT_EQ(seen.comboText, QStringLiteral("SIM-R7A2-000001"));

  ASSERT_FALSE(seen.shot.isNull());
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  EXPECT_TRUE(seen.shot.save(dir + "/program-simulated-R7A2.png"));
  // The combo box shows its text: more than its background and frame colours.
  QSet<QRgb> colours;
  const QRect r = seen.comboRect.intersected(seen.shot.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) colours.insert(seen.shot.pixel(x, y));
  EXPECT_GT(colours.size(), 8) << "the combo box looks empty";
}

}  // namespace
