/*
 * Answers device questions for code that holds only a combo box, by going from the combo box to
 * its window and on to that dialog's device list.
 */
#include "shell/DeviceList.h"

#include <QComboBox>

#include "shell/PelmorixPanelDlg.h"

namespace ui {
namespace {
const DeviceListController* ListOf(const QComboBox* combo) {
  if (combo == nullptr) return nullptr;
  const auto* dlg = qobject_cast<const CPelmorixPanelDlg*>(combo->window());
  return dlg != nullptr && dlg->DeviceCombo() == combo ? &dlg->Devices() : nullptr;
}
}  // namespace

std::shared_ptr<TouchDevice> DeviceOfItem(const QComboBox* combo, int i) {
  const DeviceListController* list = ListOf(combo);
  // The sign is tested before the cast, which would turn a combo box's -1 for no selection into a
  // huge index.
  return list == nullptr || i < 0 ? nullptr : list->Item(static_cast<std::size_t>(i));
}

std::shared_ptr<TouchDevice> SelectedDevice(const QComboBox* combo) {
  const DeviceListController* list = ListOf(combo);
  return list == nullptr ? nullptr : list->Selected();
}

}  // namespace ui
