#include "shell/PelmorixPanelApp.h"

#include <QDBusConnection>
#include <QLocale>

#include "config/AnsiCodec.h"
#include "pagelogic/BuildOptions.h"
#include "pagelogic/ServiceControl.h"
#include "pagelogic/Trace.h"
#include "platform/IconvCodePages.h"
#include "platform/InstanceGuard.h"
#include "shell/Activation.h"
#include "shell/ExitSignals.h"
#include "shell/PelmorixPanelDlg.h"
#include "shell/SystemdServices.h"
#include "shell/TabPage.h"
#include "strings/Language.h"

namespace ui {

CPelmorixPanelApp::CPelmorixPanelApp(int& argc, char** argv) : QApplication(argc, argv) {}

int CPelmorixPanelApp::InitInstance(TabPageTable& pages, const DeviceSources& devices) {
  // Taken first, so that a signal during start-up still ends through the normal exit:
  // it is read once the dialog's loop runs.
  CPelmorixPanelDlg* running = nullptr;
  ExitSignals exitSignals([&running] {
    if (running != nullptr) CloseEveryWindow(*running);
  });
  const std::filesystem::path dir = plat::UserRuntimeDir();
  plat::InstanceGuard guard(dir.empty() ? std::filesystem::path{} : dir / kInstanceLockName,
                            plat::DefaultSectionName());
  const std::filesystem::path exe = plat::OwnExecutablePath();
  const plat::GuardResult guarded = guard.Acquire();
  if (guarded == plat::GuardResult::OtherInstance) {
    RequestActivation(dir / kActivationSocketName, exe);
    Trace("instance: another instance runs, asked it to come to the front");
    return 0;
  }

  ActivationServer activation(exe);
  if (guarded == plat::GuardResult::Acquired && !exe.empty() && activation.Listen(dir / kActivationSocketName))
    Trace("instance: listening");

  // Texts in configuration files use the legacy code page of the user's language, as
  // the same user's files written elsewhere do; switching the menu language keeps it.
  config::SetCodePageConverter(&plat::IconvCodePages());
  config::SetFileCodePage(config::CodePageForLanguage(UserUiLangId()));

  SystemdServiceBackend backend(QDBusConnection::systemBus());
  CompanionServices services(backend, dev::SystemClock(), dev::SystemSleeper());
  {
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


std::uint16_t UserUiLangId() {
  const QStringList langs = QLocale::system().uiLanguages();
  const QLocale first = langs.isEmpty() ? QLocale::system() : QLocale(langs.first());
  if (first.language() == QLocale::C) return 0;
  return LangIdFromTag(QLocale::languageToCode(first.language()).toStdString(),
                       QLocale::territoryToCode(first.territory()).toStdString());
}

}  // namespace ui
