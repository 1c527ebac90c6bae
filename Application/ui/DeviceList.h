// The device combo box's side of the device list: each item's data is its
// TouchDevice entry; the selection is every page's selected device. And where
// the main dialog gets its frames from.
#pragma once
#include <QMetaType>
#include <memory>

#include "device/Clock.h"
#include "device/Discovery.h"
#include "device/HidDevice.h"
#include "ui/TouchDevice.h"

class QComboBox;

namespace plat {
class DeviceMonitor;
}

Q_DECLARE_METATYPE(std::shared_ptr<ui::TouchDevice>)

namespace ui {

// Sources of the main dialog's frames. Everything left empty means none: no
// frame present, no notifications, every open fails; no sleeper: the system's.
struct DeviceSources {
  dev::InterfaceSource* interfaces = nullptr;  // the interfaces present at start-up
  plat::DeviceMonitor* monitor = nullptr;      // arrivals and removals
  dev::PortFactory portFactory;                // what a device opens its node with
  dev::Sleeper* sleeper = nullptr;             // the pauses of adding a frame, and the devices' own
};

// The entry of item i, or none.
std::shared_ptr<TouchDevice> DeviceOfItem(const QComboBox* combo, int i);
// The selection's entry when the combo has an item and a selection, else none.
std::shared_ptr<TouchDevice> SelectedDevice(const QComboBox* combo);
// The item whose entry has this path (compared without regard to case), or -1.
int ItemOfPath(const QComboBox* combo, std::u16string_view path);

}  // namespace ui
