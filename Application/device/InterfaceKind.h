// What a device interface path is, judged by its shape.
#pragma once
#include <cstdint>

namespace dev {

enum InterfaceKind : std::uint8_t {
  IfaceNone = 0,         // not an interface of a touch frame
  IfaceHidCommand = 1,   // command interface 00, HID report mode
  IfaceBulkCommand = 2,  // command interface 00, bulk report mode
  IfaceDriverTouch = 3,  // interface 01 of a bulk-mode frame under the driver's class; never opened
  IfaceHidCol1 = 4,      // interface 01, collection 01 of the main product
  IfaceHidCol3 = 5,      // collection 03, or any other interface-01 path of the main product
  IfaceSingleCol1 = 6,   // collection 01 of the single-interface product
};

}  // namespace dev
