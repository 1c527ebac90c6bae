/*
 * Creates the page objects, stores them in the table's rows and hands them lambdas that construct
 * a dialog each time one is wanted. The table holds raw pointers, and DeleteTabPages clears
 * whatever is still in it. The shortcut editor's two callbacks share one guarded pointer, through
 * which a removal reaches the dialog that is running modally.
 */
#include "pages/TabPages.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "pagelogic/BuildOptions.h"
#include "pages/AboutPage.h"
#include "pages/AdvancedPage.h"
#include "pages/ConfigSI.h"
#include "pages/ConfigurationPage.h"
#include "pages/DiagnosisPage.h"
#include "pages/ShortcutDialogs.h"
#include "pages/StatusPage.h"
#include "sensorwindow/DlgView.h"
#include "shell/TabPage.h"

namespace ui {

TabPageTable InitTabPages() {
  TabPageTable table = EmptyTabPageTable();
  auto* tuning = new cal::CDlgTuning();
  ShortcutEditorServices editor;
  AddShortcutDialogs(editor);
  editor.underPageLock = [tuning](const std::function<void()>& step) { tuning->RunUnderPageLock(step); };
  tuning->SetShortcutEditor(MakeShortcutEditorHook(std::move(editor)));
  table[kRowCalibration].page = tuning;
  auto* diagnosis = new CDlgCalibrate(GetBuildOptions().tabMask);
  diagnosis->SetViewFactory([](QWidget* parent, QComboBox* devices, std::uint16_t langId) -> std::unique_ptr<QDialog> {
    return std::make_unique<CDlgView>(parent, devices, langId);
  });
  table[kRowDiagnosis].page = diagnosis;
  table[kRowAdvanced].page = new CDlgTools();
  table[kRowConfiguration].page = new config::CDlgSettings();
  auto* status = new CDlgStatue();
  // The editor lives for one modal run only, and its text is copied out before it is destroyed;
  // any result but Accepted becomes the "none" that means Cancel.
  status->SetServicingEditor([](QWidget* parent, const std::string& text) -> std::optional<std::string> {
    config::CConfigSI editor(parent);
    editor.SetInputText(text);
    if (editor.exec() != QDialog::Accepted) return std::nullopt;
    return editor.OutputText();
  });
  table[kRowStatus].page = status;
  table[kRowAbout].page = new CDlgAbout();
  return table;
}

void DeleteTabPages(TabPageTable& pages) {
  // Deleting null does nothing, so empty rows and a second call over the same table are fine.
  for (TabPageInfo& row : pages) {
    delete row.page;
    row.page = nullptr;
    row.created = 0;
  }
}

cal::ShortcutEditorHook MakeShortcutEditorHook(ShortcutEditorServices services) {
  // Held on the heap because the hook outlives this call; the QPointer also clears itself when the
  // dialog is destroyed.
  auto open = std::make_shared<QPointer<CDlgShutcutConfig>>();
  cal::ShortcutEditorHook hook;
  hook.run = [open, services](const std::shared_ptr<TouchDevice>& device, const dev::DevConfig& record) {
    CDlgShutcutConfig dlg(services);
    *open = &dlg;
    dlg.SetDevice(device, record);
    dlg.exec();
    *open = nullptr;
  };
  hook.closeForRemoval = [open] {
    CDlgShutcutConfig* dlg = open->data();
    if (dlg == nullptr) return;
    dlg->CloseShutcutConfig();
    // Ends the exec() in run, which then destroys the dialog on its own stack.
    dlg->reject();
  };
  return hook;
}

}  // namespace ui
