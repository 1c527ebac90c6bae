// Finding frame interfaces and telling which is which by the shape of the path.
#pragma once
#include <cstdint>
#include <filesystem>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/InterfaceKind.h"

namespace dev {

// The two interface classes a frame shows up under: HID, and the touch driver's
// own class (a frame in bulk report mode).
enum class InterfaceClass : std::uint8_t { Hid, DriverTouch };

// One interface of a touch frame. `path` is the lower-case interface path the
// kind was judged from; `node` is what the port opens (e.g. /dev/hidraw3).
struct InterfaceEntry {
  InterfaceKind kind = IfaceNone;
  std::u16string path;
  std::filesystem::path node;
};
// Newest entry first; the caller owns it.
using InterfaceList = std::forward_list<InterfaceEntry>;

// What the system tells about one present interface.
struct UsbInterfaceAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint8_t interfaceNumber = 0;
  std::uint8_t interfaceCount = 1;  // interfaces of the USB device
  std::string nodeName;             // sysname of the node, e.g. "hidraw3"
};
struct InterfaceDetail {
  std::optional<UsbInterfaceAttributes> usb;  // empty: the details cannot be read
  std::filesystem::path node;
};

// Lists the present interfaces of a class, in enumeration order.
class InterfaceSource {
 public:
  virtual ~InterfaceSource() = default;
  // False when the class cannot be enumerated at all.
  virtual bool ListInterfaces(InterfaceClass cls, std::vector<InterfaceDetail>& out) = 0;
};

// "vid_xxxx&pid_xxxx", then "&mi_NN" when the device has more than one
// interface, then "#" and the node's name: the shape the classifier reads.
std::u16string SynthesizeInterfacePath(const UsbInterfaceAttributes& usb);

// Kind of an already lower-case path.
InterfaceKind ClassifyLowerCasePath(std::u16string_view lowerPath);
// Lowers A-Z of the caller's 0-terminated path in place, then classifies it;
// a null path gives IfaceNone.
InterfaceKind ClassifyInterfacePath(char16_t* path);

// Puts every interface of a non-zero kind in front of `list` and returns it;
// an interface without readable details is skipped, and a class that cannot
// be enumerated (or no source) leaves the list as it was.
InterfaceList EnumDeviceInterfaces(InterfaceList list, InterfaceSource* source, InterfaceClass cls);

}  // namespace dev
