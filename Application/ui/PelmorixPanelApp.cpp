/*
 * Carries the program from start to exit. InitInstance settles which instance may run, builds the
 * services and frame sources, and lends them to the dialog, whose modal loop lasts until the
 * program ends. What is pointed to is declared before its user, so it is destroyed after it.
 * InitTabPages builds a table of pages, and DeleteTabPages empties one.
 */
#include "ui/PelmorixPanelApp.h"

#include <QDBusConnection>
#include <QLocale>

#include "calibration/DlgTuning.h"
#include "config/AnsiCodec.h"
#include "platform/DeviceMonitor.h"
#include "platform/SimulatedFrames.h"
#include "platform/UdevInterfaceSource.h"
#include "ui/Activation.h"
#include "ui/BuildOptions.h"
#include "ui/DlgAbout.h"
#include "ui/DlgCalibrate.h"
#include "ui/DlgShutcutConfig.h"
#include "ui/DlgStatue.h"
#include "ui/ExitSignals.h"
#include "ui/InstanceGuard.h"
#include "ui/Language.h"
#include "ui/PelmorixPanelDlg.h"
#include "ui/ServiceControl.h"
#include "ui/SystemdServices.h"
#include "ui/TabPage.h"
#include "ui/Trace.h"

namespace ui {

CPelmorixPanelApp::CPelmorixPanelApp(int& argc, char** argv) : QApplication(argc, argv) {}

int CPelmorixPanelApp::InitInstance(TabPageTable& pages) {
  // Taken first, so that a signal during start-up still ends through the normal exit:
  // it is read once the dialog's loop runs.
  CPelmorixPanelDlg* running = nullptr;
  // running is captured by reference and is set only while the dialog exists, so a signal read at
  // another time does nothing here.
  ExitSignals exitSignals([&running] {
    if (running != nullptr) running->reject();
  });
  const std::filesystem::path dir = UserRuntimeDir();
  // An empty directory gives the guard an empty path; joining it would leave a bare file name,
  // relative to the working directory.
  InstanceGuard guard(dir.empty() ? std::filesystem::path{} : dir / kInstanceLockName, DefaultSectionName());
  const std::filesystem::path exe = OwnExecutablePath();
  const GuardResult guarded = guard.Acquire();
  // Only OtherInstance stops the start. With a result other than Acquired the program still runs,
  // but does not listen for activation.
  if (guarded == GuardResult::OtherInstance) {
    RequestActivation(dir / kActivationSocketName, exe);
    Trace("instance: another instance runs, asked it to come to the front");
    return 0;
  }

  ActivationServer activation(exe);
  if (guarded == GuardResult::Acquired && !exe.empty() && activation.Listen(dir / kActivationSocketName))
    Trace("instance: listening");

  // Texts in configuration files use the legacy code page of the user's language, as
  // the same user's files written elsewhere do; switching the menu language keeps it.
  config::SetFileCodePage(config::CodePageForLanguage(UserUiLangId()));

  SystemdServiceBackend backend(QDBusConnection::systemBus());
  CompanionServices services(backend, dev::SystemClock(), dev::SystemSleeper());
  // The frames: udev's, and the simulated ones the environment asks for.
  const plat::SimulatedFrames simulated(plat::SimulatedFrames::SeriesFromEnvironment());
  plat::UdevInterfaceSource udevSource;
  plat::SimulatedInterfaceSource interfaces(&udevSource, simulated);
  plat::DeviceMonitor monitor;
  DeviceSources devices;
  devices.interfaces = &interfaces;
  devices.monitor = &monitor;
  devices.portFactory = plat::MakePortFactory(&simulated);
  devices.sleeper = &dev::SystemSleeper();
  {
    // The block destroys the dialog while the lock is still held and the services and sources it
    // uses still exist.
    CPelmorixPanelDlg dlg(pages, GetBuildOptions(), &services, dev::SystemClock(), UserUiLangId(), devices);
    connect(&activation, &ActivationServer::activationRequested, &dlg, &CPelmorixPanelDlg::BringToFront);
    running = &dlg;
    Trace("main dialog: running");
    dlg.exec();
    running = nullptr;
  }
  guard.Release();
  Trace("instance: ended");
  return 0;
}

TabPageTable InitTabPages() {
  static constexpr const char* kNames[kTabPageCount] = {"CalibrationPage", "DiagnosisPage", "AdvancedPage",
                                                        "ConfigurationPage", "StatusPage", "AboutPage"};
  TabPageTable table = EmptyTabPageTable();
  // Rows whose page is not built yet keep a plain page.
  for (std::size_t i = 0; i < table.size(); ++i) table[i].page = nullptr;
  auto* tuning = new cal::CDlgTuning();
  ShortcutEditorServices editor;
  // Runs an editor step through the page's RunUnderPageLock; the raw pointer requires the page to
  // outlive every call.
  editor.underPageLock = [tuning](const std::function<void()>& step) { tuning->RunUnderPageLock(step); };
  tuning->SetShortcutEditor(MakeShortcutEditorHook(std::move(editor)));
  table[kRowCalibration].page = tuning;
  table[kRowDiagnosis].page = new CDlgCalibrate(GetBuildOptions().tabMask);
  table[kRowStatus].page = new CDlgStatue();
  table[kRowAbout].page = new CDlgAbout();
  // kNames is indexed by row, so its order must match the kRow constants.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].page == nullptr) table[i].page = new TabPage(kNames[i]);
  return table;
}

// Clearing page after the delete means a second call deletes null, which does nothing.
void DeleteTabPages(TabPageTable& pages) {
  for (TabPageInfo& row : pages) {
    delete row.page;
    row.page = nullptr;
    row.created = 0;
  }
}

// Uses the first of the user's UI languages, or the system locale when the list is empty; the C
// locale gives 0. For example, "de-DE" passes "de" and "DE" to LangIdFromTag, and a bare "de" does
// the same, since QLocale fills in the territory.
std::uint16_t UserUiLangId() {
  const QStringList langs = QLocale::system().uiLanguages();
  const QLocale first = langs.isEmpty() ? QLocale::system() : QLocale(langs.first());
  if (first.language() == QLocale::C) return 0;
  return LangIdFromTag(QLocale::languageToCode(first.language()).toStdString(),
                       QLocale::territoryToCode(first.territory()).toStdString());
}

}  // namespace ui
