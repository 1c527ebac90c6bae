/*
 * Fills the editor's service hooks: two open modal dialogs on the stack, and the third is the
 * touch reader's loop, which feeds the sampler of the calibration dialog that is open meanwhile.
 */
#include "pages/ShortcutDialogs.h"

#include "pagelogic/TouchReader.h"
#include "pages/DlgShutcutMessage.h"
#include "pages/DlgShutcutProgress.h"

namespace ui {

// The reader hook keeps a reference to `sleeper`, which must therefore outlive `services`.
void AddShortcutDialogs(ShortcutEditorServices& services, dev::Sleeper& sleeper) {
  services.messageDialog = [](QWidget* editor, IconRow& row) {
    CDlgShutcutMessage dlg(row, editor);
    return dlg.exec() == QDialog::Accepted;
  };
  services.iconCalibration = [](QWidget* editor, std::uint8_t sideFlags, dev::DevConfig& work) {
    CDlgShutcutProgress dlg(sideFlags, work, editor);
    dlg.exec();
  };
  // The reader thread's body. The dialog stops and joins it before it goes.
  services.touchReader = [&sleeper](const std::shared_ptr<TouchDevice>& device, const dev::DevConfig& record,
                                    const std::atomic<bool>& run, QObject* dialog) {
    // A dialog of another type yields null here, and the reader then ends without a reading.
    auto* progress = qobject_cast<CDlgShutcutProgress*>(dialog);
    if (progress == nullptr || !device || !device->m_pHidDevice) return;
    RunTouchReader(*device->m_pHidDevice, record, device->m_index, run, progress->Sampler(), sleeper);
  };
}

}  // namespace ui
