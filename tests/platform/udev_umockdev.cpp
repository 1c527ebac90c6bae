// Runs under umockdev's preload library (see CMakeLists.txt): the udev code
// reads a mock sysfs that the test builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <umockdev.h>

#include "DeviceIds.h"
#include "device/Discovery.h"
#include "platform/DeviceMonitor.h"
#include "platform/UdevInterfaceSource.h"

namespace {

using namespace dev;

// Four lowercase digits with leading zeros, the form of idVendor and idProduct in sysfs: 0x0001
// becomes "0001".
std::string Hex4(std::uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", unsigned{v});
  return b;
}
// Widens byte by byte, which is right for ASCII text only.
std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class MockSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the preload library the udev code would read the machine's real sysfs instead of the
    // testbed. A failed assertion here skips the test body, but TearDown still runs, hence its
    // null check.
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::strstr(preload, "umockdev-preload")) << "run this program under umockdev-wrapper";
    bed_ = umockdev_testbed_new();
    ASSERT_NE(bed_, nullptr);
  }
  void TearDown() override {
    if (bed_) g_object_unref(bed_);
  }

  // A USB device with `interfaces` interfaces; returns its syspath.
  std::string AddUsbDevice(const std::string& name, std::uint16_t vid, std::uint16_t pid, int interfaces) {
    // The kernel prints bNumInterfaces right-aligned in two columns, so a count of 2 reads " 2".
    const std::string count = " " + std::to_string(interfaces);
    // The variable arguments are two lists of name and value pairs, attributes first and then udev
    // properties, each closed by its own nullptr. The nullptr after the name is the absent parent.
    return Take(umockdev_testbed_add_device(bed_, "usb", name.c_str(), nullptr, "idVendor", Hex4(vid).c_str(),
                                            "idProduct", Hex4(pid).c_str(), "bNumInterfaces", count.c_str(), nullptr,
                                            "DEVTYPE", "usb_device", nullptr));
  }
  // Interface `number` of a USB device with a hidraw node under it; returns the node's syspath.
  std::string AddHidraw(const std::string& usb, int number, const std::string& node) {
    // The last part of the syspath names the interface: for "1-1", interface 0 becomes "1-1:1.0".
    const std::string usbName = usb.substr(usb.rfind('/') + 1);
    char num[4];
    // Two hex digits, as in sysfs. The same digits come back in the expected interface path, where
    // "01" shows up as "mi_01".
    std::snprintf(num, sizeof num, "%02x", number);
    const std::string intf = Take(
        umockdev_testbed_add_device(bed_, "usb", (usbName + ":1." + std::to_string(number)).c_str(), usb.c_str(),
                                    "bInterfaceNumber", num, nullptr, "DEVTYPE", "usb_interface", nullptr));
    // substr(6) drops "hidraw", so "hidraw3" gives the HID device "0003:0000:0000.3" and no two
    // nodes share one. The node name must therefore start with those six letters.
    const std::string hid = Take(umockdev_testbed_add_device(bed_, "hid", ("0003:0000:0000." + node.substr(6)).c_str(),
                                                             intf.c_str(), nullptr, nullptr));
    return Take(umockdev_testbed_add_device(bed_, "hidraw", node.c_str(), hid.c_str(), nullptr, "DEVNAME",
                                            ("/dev/" + node).c_str(), nullptr));
  }

  // Takes over the string that umockdev allocated and frees it after copying. A null result
  // becomes an empty string.
  static std::string Take(gchar* s) {
    std::string r = s ? s : "";
    g_free(s);
    return r;
  }

  // A frame in HID report mode (two interfaces) and an unrelated keyboard.
  void AddFrameAndKeyboard() {
    const std::string frame = AddUsbDevice("1-1", ids::kMainVendorId, ids::kMainProductId, 2);
    frameCommandNode_ = AddHidraw(frame, 0, "hidraw0");
    AddHidraw(frame, 1, "hidraw1");
    const std::string keyboard = AddUsbDevice("1-2", 0x0001, 0x0002, 1);
    AddHidraw(keyboard, 0, "hidraw2");
  }

  UMockdevTestbed* bed_ = nullptr;
  // Syspath of the hidraw node on the frame's interface 0, kept so a test can remove that node
  // later.
  std::string frameCommandNode_;
};

const std::string kMain = std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kMainProductText;

TEST_F(MockSysfs, EnumerationGivesTheFramesInterfacesOnly) {
  AddFrameAndKeyboard();
  plat::UdevInterfaceSource source;
  // The second call receives the list of the first and must add nothing, since the testbed holds
  // hidraw nodes only. The keyboard's hidraw2 must be missing too, which leaves two entries.
  InterfaceList list = EnumDeviceInterfaces({}, &source, InterfaceClass::Hid);
  list = EnumDeviceInterfaces(std::move(list), &source, InterfaceClass::DriverTouch);

  std::vector<InterfaceEntry> got(list.begin(), list.end());
  ASSERT_EQ(got.size(), 2u);
  // Front insertion: the later node comes first.
  EXPECT_EQ(got[0].kind, IfaceHidCol3);
  // The path is made of vendor and product, the interface number after "mi_", and the node name
  // after "#".
  EXPECT_EQ(got[0].path, W(kMain + "&mi_01#hidraw1"));
  EXPECT_EQ(got[0].node, std::filesystem::path("/dev/hidraw1"));
  EXPECT_EQ(got[1].kind, IfaceHidCommand);
  EXPECT_EQ(got[1].path, W(kMain + "&mi_00#hidraw0"));
  EXPECT_EQ(got[1].node, std::filesystem::path("/dev/hidraw0"));
}

TEST_F(MockSysfs, NoNodesLeavesTheListAsItWas) {
  plat::UdevInterfaceSource source;
  InterfaceList list;
  list.push_front({IfaceHidCommand, u"kept", "/dev/x"});
  list = EnumDeviceInterfaces(std::move(list), &source, InterfaceClass::Hid);
  ASSERT_EQ(std::distance(list.begin(), list.end()), 1);
  EXPECT_EQ(list.front().path, u"kept");
}

// Polls at most 50 times for up to 100 ms, so it gives up after about five seconds and may return
// fewer events than asked for. Callers check the size first. ReadEvents also runs after a poll
// that timed out, so it must cope with an empty queue.
std::vector<plat::DeviceEvent> WaitForEvents(plat::DeviceMonitor& m, std::size_t count) {
  std::vector<plat::DeviceEvent> events;
  for (int tries = 0; tries < 50 && events.size() < count; ++tries) {
    pollfd p{m.Fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    m.ReadEvents(events);
  }
  return events;
}

TEST_F(MockSysfs, MonitorReportsArrivalAndRemovalWithTheSamePath) {
  AddFrameAndKeyboard();
  // Registered after the first frame and the keyboard exist, so their nodes must not show up among
  // the events counted below.
  plat::DeviceMonitor monitor;
  ASSERT_TRUE(monitor.RegisterDeviceNotifications());
  ASSERT_GE(monitor.Fd(), 0);

  // A frame in bulk report mode arrives (the testbed sends its add event).
  const std::string bulk = AddUsbDevice("1-3", ids::kMainVendorId, ids::kBulkProductId, 2);
  // The new frame consists of a USB device, an interface, a HID device and a hidraw node, yet
  // exactly one arrival is expected, the one for the node.
  const std::string node = AddHidraw(bulk, 0, "hidraw3");
  auto events = WaitForEvents(monitor, 1);
  ASSERT_EQ(events.size(), 1u);
  const std::u16string bulkPath = W(std::string("vid_") + ids::kMainVendorText + "&pid_" + ids::kBulkProductText +
                                    "&mi_00#hidraw3");
  EXPECT_EQ(events[0].kind, plat::DeviceEvent::Arrival);
  EXPECT_EQ(events[0].path, bulkPath);
  EXPECT_EQ(events[0].node, std::filesystem::path("/dev/hidraw3"));
  // Classifies a copy, so the event's own path stays untouched for the comparisons.
  std::u16string classify = events[0].path;
  EXPECT_EQ(ClassifyInterfacePath(classify.data()), IfaceBulkCommand);

  // It goes away: its parents are gone, the path is the one it arrived with.
  umockdev_testbed_uevent(bed_, node.c_str(), "remove");
  umockdev_testbed_remove_device(bed_, node.c_str());
  // The device is already out of the mock sysfs when the event is read, so the interface number
  // and ids can't be looked up there any more. The path has to come from what was known at
  // arrival.
  events = WaitForEvents(monitor, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, plat::DeviceEvent::Removal);
  EXPECT_EQ(events[0].path, bulkPath);
  EXPECT_EQ(events[0].node, std::filesystem::path("/dev/hidraw3"));
}

TEST_F(MockSysfs, RemovalOfAnEnumeratedNodeUsesTheEnumeratedPath) {
  AddFrameAndKeyboard();
  plat::UdevInterfaceSource source;
  // This monitor never sees hidraw0 arrive, because enumeration finds the node before the monitor
  // exists. The removal must still carry the path that enumeration gave it.
  const InterfaceList list = EnumDeviceInterfaces({}, &source, InterfaceClass::Hid);
  plat::DeviceMonitor monitor;
  ASSERT_TRUE(monitor.RegisterDeviceNotifications());
  std::vector<plat::DeviceEvent> none;
  // Nodes present before registration are not announced as arrivals, so the first read must come
  // back empty.
  monitor.ReadEvents(none);
  EXPECT_TRUE(none.empty());

  umockdev_testbed_uevent(bed_, frameCommandNode_.c_str(), "remove");
  umockdev_testbed_remove_device(bed_, frameCommandNode_.c_str());
  const auto events = WaitForEvents(monitor, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, plat::DeviceEvent::Removal);
  ASSERT_EQ(std::distance(list.begin(), list.end()), 2);
  // Later nodes stand in front, so the second entry is hidraw0, the node just removed.
  EXPECT_EQ(events[0].path, std::next(list.begin())->path);
  EXPECT_EQ(events[0].node, std::filesystem::path("/dev/hidraw0"));
}

}  // namespace
