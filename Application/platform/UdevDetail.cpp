/*
 * Turns hidraw devices known to udev into dev::InterfaceDetail values. The enumeration opens each
 * device by its syspath, has its node and USB attributes read, and releases it before the next
 * one. The USB part is all or nothing: one missing or unreadable attribute leaves only the node.
 */
#include "platform/UdevDetail.h"

#include <cstdlib>
#include <libudev.h>

namespace plat::detail {
namespace {

// Accepts a null device, so callers can pass a parent lookup unchecked. Text after the digits is
// ignored; no digits, or a value above max, fails. out may have changed even then.
bool ReadNumber(udev_device* d, const char* attribute, int base, unsigned long max, unsigned long& out) {
  const char* text = d ? udev_device_get_sysattr_value(d, attribute) : nullptr;
  if (!text) return false;
  char* end = nullptr;
  out = std::strtoul(text, &end, base);
  return end != text && out <= max;
}

}  // namespace

dev::InterfaceDetail ReadInterfaceDetail(udev_device* device) {
  dev::InterfaceDetail detail;
  const char* sysname = udev_device_get_sysname(device);
  const char* devnode = udev_device_get_devnode(device);
  if (devnode) {
    detail.node = devnode;
  } else if (sysname) {
    detail.node = std::filesystem::path("/dev") / sysname;
  }
  // Both parents belong to the child device and must not be unreferenced here; they last as long
  // as it does.
  udev_device* intf = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_interface");
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
  unsigned long vendor = 0, product = 0, number = 0, count = 0;
  // Sysfs writes ids and the interface number in hex, the interface count in decimal.
  if (!sysname || !ReadNumber(usb, "idVendor", 16, 0xFFFF, vendor) ||
      !ReadNumber(usb, "idProduct", 16, 0xFFFF, product) || !ReadNumber(intf, "bInterfaceNumber", 16, 0xFF, number) ||
      !ReadNumber(usb, "bNumInterfaces", 10, 0xFF, count)) {
    return detail;
  }
  detail.usb = dev::UsbInterfaceAttributes{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product),
                                           static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(count),
                                           sysname};
  return detail;
}

bool ListHidraw(udev* context, std::vector<std::pair<std::string, dev::InterfaceDetail>>& out) {
  if (!context) return false;
  udev_enumerate* e = udev_enumerate_new(context);
  if (!e) return false;
  // libudev reports failure as a negative number. A scan that finds no device still succeeds, with
  // nothing appended.
  bool ok = udev_enumerate_add_match_subsystem(e, "hidraw") >= 0 && udev_enumerate_scan_devices(e) >= 0;
  if (ok) {
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      const char* syspath = udev_list_entry_get_name(entry);
      udev_device* d = syspath ? udev_device_new_from_syspath(context, syspath) : nullptr;
      if (!d) continue;  // gone meanwhile
      out.emplace_back(syspath, ReadInterfaceDetail(d));
      udev_device_unref(d);
    }
  }
  udev_enumerate_unref(e);
  return ok;
}

}  // namespace plat::detail
