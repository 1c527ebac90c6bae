/*
 * Checks how an interface path is turned into an InterfaceKind, how such a path is built from USB
 * attributes, and how a device list is assembled from both. The classification cases go through
 * the path text alone, written in upper case like the system's or in the short synthesised form.
 * The enumeration tests replace the system with FakeSource, whose entries become synthesised
 * paths, are classified, and are put in front of the list passed in. That list is moved into each
 * call and handed back, so the order of calls decides the order of entries.
 */
#include "device/Discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceIds.h"

namespace {

using namespace dev;

// Widens char by char, which is right only for ASCII text such as these paths.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string Pair(const char* vendor, const char* product) { return std::string("vid_") + vendor + "&pid_" + product; }

// An interface path in the system's usual upper-case shape.
std::string WinPath(const std::string& ids,
                    const std::string& tail = "#7&2f1c&0&0000#{a5dcbf10-0000-0000-0000-000000000001}") {
  // The ids and the tail are both raised, so a case can match only if the classifier lowers the
  // path first.
  return Upper("\\\\?\\HID#" + ids + tail);
}

const std::string kMain = Pair(ids::kMainVendorText, ids::kMainProductText);
const std::string kAlt = Pair(ids::kAltVendorText, ids::kAltProductText);
const std::string kMainBulk = Pair(ids::kMainVendorText, ids::kBulkProductText);
const std::string kMainSingle = Pair(ids::kMainVendorText, ids::kSingleProductText);
const std::string kThirdBulk = Pair(ids::kThirdVendorText, ids::kBulkProductText);
const std::string kThird = Pair(ids::kThirdVendorText, ids::kThirdProductText);
// Stands in for WinPath's default tail where the path has to carry the driver interface GUID; row
// 4 is refused without it.
const std::string kGuidTail = std::string("#7&1&0&0000#{") + ids::kDriverInterfaceGuidText + "}";

struct ClassCase {
  const char* what;
  std::string path;
  InterfaceKind want;
};

TEST(ClassifyInterfacePath, OrderedRules) {
  // The rows are ordered rules and the first match decides. In "row 4 stops the search" the path
  // also contains the main pair with mi_01, which row 11 would accept, yet the missing GUID in row
  // 4 already settles it as IfaceNone.
  const ClassCase cases[] = {
      {"row 1 main", WinPath(kMain + "&mi_00"), IfaceHidCommand},
      {"row 1 alt", WinPath(kAlt + "&mi_00"), IfaceHidCommand},
      {"row 2 main", WinPath(kMain + "&mi_01&col01"), IfaceHidCol1},
      {"row 2 alt", WinPath(kAlt + "&mi_01&col01"), IfaceHidCol1},
      {"row 3 main", WinPath(kMain + "&mi_01&col03"), IfaceHidCol3},
      {"row 3 alt", WinPath(kAlt + "&mi_01&col03"), IfaceHidCol3},
      {"row 4 with guid", WinPath(kMainBulk + "&mi_01", kGuidTail), IfaceDriverTouch},
      {"row 4 without guid", WinPath(kMainBulk + "&mi_01"), IfaceNone},
      {"row 4 stops the search", WinPath(kMainBulk + "&mi_01#" + kMain + "&mi_01"), IfaceNone},
      {"row 5", WinPath(kMainBulk + "&mi_00"), IfaceBulkCommand},
      {"row 6", WinPath(kMainSingle + "&col01"), IfaceSingleCol1},
      {"row 7", WinPath(kMainSingle + "&col03"), IfaceHidCol3},
      {"row 8", WinPath(kThirdBulk + "&mi_00"), IfaceBulkCommand},
      {"row 9 needs no guid", WinPath(kThirdBulk + "&mi_01"), IfaceDriverTouch},
      {"row 10", WinPath(kThird + "&mi_00"), IfaceHidCommand},
      {"row 11", WinPath(kMain + "&mi_01"), IfaceHidCol3},
      {"row 11 collection 02", WinPath(kMain + "&mi_01&col02"), IfaceHidCol3},
      {"row 11 is main vendor only", WinPath(kAlt + "&mi_01"), IfaceNone},
      {"row 12 other device", WinPath("vid_0001&pid_0002&mi_00"), IfaceNone},
      {"row 12 single product plain", WinPath(kMainSingle), IfaceNone},
      {"synthesised command interface", kMain + "&mi_00#hidraw4", IfaceHidCommand},
      {"empty", "", IfaceNone},
  };
  for (const auto& c : cases) {
    // A fresh writable copy for each case, because ClassifyInterfacePath changes the text it is
    // given.
    std::u16string buf = W(c.path);
    EXPECT_EQ(ClassifyInterfacePath(buf.data()), c.want) << c.what << ": " << c.path;
    // Relies on the call above having lowered buf in place; ClassifyLowerCasePath gets that
    // result, not the original path.
    EXPECT_EQ(ClassifyLowerCasePath(buf), c.want) << "lowered text classifies the same: " << c.what;
  }
  // A null path is answered like an unknown device.
  EXPECT_EQ(ClassifyInterfacePath(nullptr), IfaceNone);
}

TEST(ClassifyInterfacePath, LowersTheCallersPathInPlace) {
  const std::string mixed = "\\\\?\\Hid#" + Upper(kMain) + "&Mi_00#7&AbC&0&0000";
  std::u16string buf = W(mixed);
  EXPECT_EQ(ClassifyInterfacePath(buf.data()), IfaceHidCommand);
  // Builds the expected text separately: only A to Z move by 32, while separators and digits stay
  // as they are.
  std::string lowered = mixed;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  EXPECT_EQ(buf, W(lowered));
}

TEST(SynthesizeInterfacePath, WindowsShapedFromUsbAttributes) {
  struct Case {
    UsbInterfaceAttributes usb;
    std::u16string want;
  };
  // Ids are padded to four lower-case hex digits and the interface number to two, so 0x00EF
  // becomes 00ef and 0x0A becomes 0a. The mi part depends on the interface count, not the number:
  // interface 0 of 2 gives mi_00, interface 0 of 1 gives no mi part.
  const Case cases[] = {
      {{0xABCD, 0x00EF, 0x0A, 3, "hidraw12"}, u"vid_abcd&pid_00ef&mi_0a#hidraw12"},
      {{0x1234, 0x5678, 0, 2, "hidraw0"}, u"vid_1234&pid_5678&mi_00#hidraw0"},
      {{0x1234, 0x5678, 1, 2, "hidraw1"}, u"vid_1234&pid_5678&mi_01#hidraw1"},
      {{0x1234, 0x5678, 0, 1, "hidraw2"}, u"vid_1234&pid_5678#hidraw2"},
  };
  for (const auto& c : cases) EXPECT_EQ(SynthesizeInterfacePath(c.usb), c.want);
}

// Stands in for the system's interface listing. It returns the prepared vector for the class asked
// for and records the request.
class FakeSource final : public InterfaceSource {
 public:
  bool ListInterfaces(InterfaceClass cls, std::vector<InterfaceDetail>& out) override {
    // Recorded before the failure check, so a failing call is counted too.
    calls.push_back(cls);
    // A failure leaves out as the caller passed it.
    if (fail) return false;
    out = cls == InterfaceClass::Hid ? hid : driver;
    return true;
  }
  std::vector<InterfaceDetail> hid, driver;
  std::vector<InterfaceClass> calls;
  bool fail = false;
};

InterfaceDetail Usb(std::uint16_t vid, std::uint16_t pid, std::uint8_t mi, std::uint8_t count, std::string name) {
  InterfaceDetail d;
  // Built before the next line moves name away.
  d.node = "/dev/" + name;
  d.usb = UsbInterfaceAttributes{vid, pid, mi, count, std::move(name)};
  return d;
}

TEST(EnumDeviceInterfaces, DriverClassFirstEachClassReversed) {
  FakeSource src;
  // Has a node but no USB attributes, so no path can be synthesised for it and it must be missing
  // from the result.
  InterfaceDetail unreadable;
  unreadable.node = "/dev/hidraw9";
  src.hid = {
      Usb(ids::kMainVendorId, ids::kMainProductId, 0, 2, "hidraw0"),
      Usb(0x0001, 0x0002, 0, 2, "hidraw1"),  // not a frame
      unreadable,
      Usb(ids::kMainVendorId, ids::kMainProductId, 1, 2, "hidraw2"),
      Usb(ids::kThirdVendorId, ids::kThirdProductId, 0, 2, "hidraw3"),
  };
  src.driver = {Usb(ids::kThirdVendorId, ids::kBulkProductId, 1, 2, "hidraw5")};

  // The second call receives the first call's list and adds in front of it, which is why the class
  // asked for last comes out first.
  InterfaceList list = EnumDeviceInterfaces({}, &src, InterfaceClass::Hid);
  list = EnumDeviceInterfaces(std::move(list), &src, InterfaceClass::DriverTouch);

  const std::u16string main = W(kMain), third = W(kThird), thirdBulk = W(kThirdBulk);
  struct Want {
    InterfaceKind kind;
    std::u16string path;
    const char* node;
  };
  // Read backwards from the sources: the driver entry, then hidraw3, hidraw2 and hidraw0. hidraw1
  // has foreign ids and hidraw9 has no attributes, so both drop out.
  const std::vector<Want> want = {
      {IfaceDriverTouch, thirdBulk + u"&mi_01#hidraw5", "/dev/hidraw5"},
      {IfaceHidCommand, third + u"&mi_00#hidraw3", "/dev/hidraw3"},
      {IfaceHidCol3, main + u"&mi_01#hidraw2", "/dev/hidraw2"},
      {IfaceHidCommand, main + u"&mi_00#hidraw0", "/dev/hidraw0"},
  };
  std::size_t i = 0;
  for (const InterfaceEntry& e : list) {
    // Stops before want[i] could be read past its end; a list that is too short is caught by the
    // count after the loop.
    ASSERT_LT(i, want.size());
    EXPECT_EQ(e.kind, want[i].kind) << i;
    EXPECT_EQ(e.path, want[i].path) << i;
    EXPECT_EQ(e.node, std::filesystem::path(want[i].node)) << i;
    ++i;
  }
  EXPECT_EQ(i, want.size());
  EXPECT_EQ(src.calls, (std::vector<InterfaceClass>{InterfaceClass::Hid, InterfaceClass::DriverTouch}));
}

TEST(EnumDeviceInterfaces, FailedOrEmptyEnumerationKeepsTheList) {
  // Builds a new list for every call, since each call consumes the one it gets.
  auto seeded = [] {
    InterfaceList l;
    l.push_front({IfaceHidCommand, u"kept", "/dev/hidraw7"});
    return l;
  };
  // The length is tested first, so front() is not reached on an empty list.
  auto only = [](const InterfaceList& l) {
    return std::distance(l.begin(), l.end()) == 1 && l.front().path == u"kept";
  };
  FakeSource failing;
  failing.fail = true;
  failing.hid = {Usb(ids::kMainVendorId, ids::kMainProductId, 0, 2, "hidraw0")};
  EXPECT_TRUE(only(EnumDeviceInterfaces(seeded(), &failing, InterfaceClass::Hid)));
  FakeSource empty;
  EXPECT_TRUE(only(EnumDeviceInterfaces(seeded(), &empty, InterfaceClass::Hid)));
  // A null source is allowed and leaves the list unchanged.
  EXPECT_TRUE(only(EnumDeviceInterfaces(seeded(), nullptr, InterfaceClass::Hid)));
}

}  // namespace
