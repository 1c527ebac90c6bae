// Arrival and removal of frame interfaces: a udev monitor on the hidraw
// subsystem. The shell watches Fd() and calls ReadEvents when it is readable.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace plat {

struct DeviceEvent {
  enum Kind { Arrival, Removal } kind = Arrival;
  std::u16string path;  // the same synthesised path the arrival and the enumeration gave
  std::filesystem::path node;
};

// Where the main dialog hears of arrivals and removals: the udev monitor, or
// one that adds the simulated frames' own to it.
class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  virtual bool RegisterDeviceNotifications() = 0;
  virtual void UnregisterDeviceNotifications() = 0;
  // The descriptor to watch for readability; -1 when not registered.
  virtual int Fd() const = 0;
  // Appends the pending arrivals and removals, without blocking.
  virtual void ReadEvents(std::vector<DeviceEvent>& out) = 0;
};

class DeviceMonitor final : public DeviceEventSource {
 public:
  DeviceMonitor() = default;
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;
  ~DeviceMonitor() override;

  // Drops any earlier registration, then registers for the HID class (a udev
  // monitor, source "udev" so node permissions are in place, subsystem hidraw)
  // and for the touch driver's class. No driver publishes that class here, so
  // its registration always succeeds and reports nothing. The second is made
  // even when the first fails; true only when both succeed.
  bool RegisterDeviceNotifications() override;
  void UnregisterDeviceNotifications() override;

  // The descriptor to watch for readability; -1 when not registered.
  int Fd() const override;

  // Appends the pending arrivals and removals, without blocking. A removal
  // carries the path its arrival (or the enumeration at registration) had;
  // a node that was never reported is not reported on removal either.
  void ReadEvents(std::vector<DeviceEvent>& out) override;

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  bool driverClassRegistered_ = false;
  std::map<std::string, DeviceEvent> known_;  // syspath -> its arrival
};

}  // namespace plat
