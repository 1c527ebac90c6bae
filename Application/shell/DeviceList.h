// Where the main dialog gets its frames from, and the selected device as
// page code that knows only the device combo box asks for it.
#pragma once
#include <memory>

#include "pagelogic/DeviceListController.h"
#include "pagelogic/TouchDevice.h"

class QComboBox;

namespace plat {
class DeviceEventSource;
}

namespace ui {

// Sources of the main dialog's frames: the list's, and the notifications.
// Everything left empty means none; no sleeper: the system's; no clock: the
// dialog's.
struct DeviceSources : DeviceListSources {
  plat::DeviceEventSource* monitor = nullptr;  // arrivals and removals
};

// Both ask the device list of the main dialog that holds the combo box, and
// give none for any other combo box. UI thread.
// The entry of item i, or none.
std::shared_ptr<TouchDevice> DeviceOfItem(const QComboBox* combo, int i);
// The selected entry, or none.
std::shared_ptr<TouchDevice> SelectedDevice(const QComboBox* combo);

}  // namespace ui
