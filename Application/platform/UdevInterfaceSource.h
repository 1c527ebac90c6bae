// Present frame interfaces from udev: every hidraw node with the attributes
// of its USB interface and device.
#pragma once
#include "device/Discovery.h"

namespace plat {

class UdevInterfaceSource final : public dev::InterfaceSource {
 public:
  // The HID class lists the hidraw nodes. No driver publishes the bulk
  // interface's class here, so that class is present and empty. Without a
  // usable udev the HID class cannot be enumerated (false).
  bool ListInterfaces(dev::InterfaceClass cls, std::vector<dev::InterfaceDetail>& out) override;
};

}  // namespace plat
