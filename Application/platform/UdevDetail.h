// Reading a hidraw node's USB attributes from udev (platform-internal).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "device/Discovery.h"

struct udev;
struct udev_device;

namespace plat::detail {

// The node and, when its parents are a USB interface and device, their
// vendor, product, interface number and interface count.
dev::InterfaceDetail ReadInterfaceDetail(udev_device* device);

// Every present hidraw node as (syspath, detail), in enumeration order;
// false when udev cannot enumerate.
bool ListHidraw(udev* context, std::vector<std::pair<std::string, dev::InterfaceDetail>>& out);

}  // namespace plat::detail
