/*
 * Reads device entries back out of a combo box's item data, by index, by selection or by path.
 */
#include "ui/DeviceList.h"

#include <QComboBox>

namespace ui {

std::shared_ptr<TouchDevice> DeviceOfItem(const QComboBox* combo, int i) {
  if (combo == nullptr || i < 0 || i >= combo->count()) return nullptr;
  return combo->itemData(i).value<std::shared_ptr<TouchDevice>>();
}

std::shared_ptr<TouchDevice> SelectedDevice(const QComboBox* combo) {
  // With no selection currentIndex is -1, which DeviceOfItem answers with none.
  return combo == nullptr ? nullptr : DeviceOfItem(combo, combo->currentIndex());
}

int ItemOfPath(const QComboBox* combo, std::u16string_view path) {
  for (int i = 0; combo != nullptr && i < combo->count(); ++i) {
    const std::shared_ptr<TouchDevice> e = DeviceOfItem(combo, i);
    // An item without an entry is passed over.
    if (e && SamePath(e->m_path, path)) return i;
  }
  return -1;
}

}  // namespace ui
