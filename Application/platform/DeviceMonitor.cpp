/*
 * Turns udev's hidraw "add" and "remove" actions into DeviceEvents. Registration opens the monitor
 * and fills known_ with the nodes already present; ReadEvents then adds each arrival to known_ and
 * takes it out on removal. That map is needed because a removed node's USB details can no longer
 * be read, so the removal reuses the stored arrival.
 */
#include "platform/DeviceMonitor.h"

#include <cstring>

#include <libudev.h>
#include <poll.h>

#include "platform/UdevDetail.h"

namespace plat {
namespace {

// Needs d.usb to be set, which callers check first, and moves the node out of d, so d.node must
// not be used afterwards.
DeviceEvent ArrivalOf(dev::InterfaceDetail& d) {
  return DeviceEvent{DeviceEvent::Arrival, dev::SynthesizeInterfacePath(*d.usb), std::move(d.node)};
}

}  // namespace

DeviceMonitor::~DeviceMonitor() { UnregisterDeviceNotifications(); }

void DeviceMonitor::UnregisterDeviceNotifications() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  monitor_ = nullptr;
  udev_ = nullptr;
  driverClassRegistered_ = false;
  // Forgets the old nodes, so a later registration starts from a fresh listing.
  known_.clear();
}

bool DeviceMonitor::RegisterDeviceNotifications() {
  UnregisterDeviceNotifications();

  bool hidRegistered = false;
  udev_ = udev_new();
  if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) >= 0 &&
      udev_monitor_enable_receiving(monitor_) >= 0) {
    hidRegistered = true;
    // Nodes present now were reported by the enumeration; remember their
    // paths so their removal is reported with the same path.
    std::vector<std::pair<std::string, dev::InterfaceDetail>> nodes;
    // Listed only after receiving is enabled: a node plugged in between is then caught by the
    // listing, the monitor or both, never lost.
    detail::ListHidraw(udev_, nodes);
    for (auto& [syspath, d] : nodes)
      if (d.usb) known_[syspath] = ArrivalOf(d);
  } else if (monitor_) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }

  driverClassRegistered_ = true;
  return hidRegistered && driverClassRegistered_;
}

int DeviceMonitor::Fd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

void DeviceMonitor::ReadEvents(std::vector<DeviceEvent>& out) {
  if (!monitor_) return;
  for (;;) {
    pollfd p{udev_monitor_get_fd(monitor_), POLLIN, 0};
    // The zero time-out only asks whether something is queued, so the loop ends once the queue is
    // empty.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
    udev_device* d = udev_monitor_receive_device(monitor_);
    if (!d) return;  // not a device event; the descriptor stays readable if more is queued
    const char* action = udev_device_get_action(d);
    const char* syspath = udev_device_get_syspath(d);
    if (action && syspath) {
      // Other actions, such as "change", produce no event; the device is just released below.
      if (std::strcmp(action, "add") == 0) {
        dev::InterfaceDetail info = detail::ReadInterfaceDetail(d);
        if (info.usb) {
          DeviceEvent e = ArrivalOf(info);
          known_[syspath] = e;
          out.push_back(std::move(e));
        }
      } else if (std::strcmp(action, "remove") == 0) {
        auto it = known_.find(syspath);
        if (it != known_.end()) {
          DeviceEvent e = std::move(it->second);
          e.kind = DeviceEvent::Removal;
          known_.erase(it);
          out.push_back(std::move(e));
        }
      }
    }
    udev_device_unref(d);
  }
}

}  // namespace plat
