// The device list end to end through the real udev enumeration and monitor,
// against a mock sysfs (runs under umockdev's preload library, see
// CMakeLists.txt). The mock hidraw nodes are answered by simulated frames.
#include <gtest/gtest.h>

// glib's headers first: they use names that Qt's keywords would replace.
#include <umockdev.h>

#include <QComboBox>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "DeviceIds.h"
#include "platform/DeviceMonitor.h"
#include "simframes/SimulatedFrames.h"
#include "platform/UdevInterfaceSource.h"
#include "support/ManualClock.h"
#include "shell/DeviceList.h"
#include "pagelogic/PanelMessages.h"
#include "shell/PelmorixPanelDlg.h"
#include "shell/TabPage.h"

// Qt's raster engine, umockdev and glib run threads of their own through
// code the race detector cannot see into (they are not instrumented); reports
// with their frames in them are not this test's.
extern "C" [[gnu::used]] const char* __tsan_default_suppressions() {
  return "race:libQt6Gui.so.6\nrace:libQt6Core.so.6\nrace:libumockdev.so.0\nrace:libglib-2.0.so.0\n"
         "race:libgio-2.0.so.0\n";
}

namespace {

std::string Hex4(std::uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", unsigned{v});
  return b;
}
std::string Take(gchar* s) {
  std::string r = s ? s : "";
  g_free(s);
  return r;
}

class CountingPage final : public ui::TabPage {
 public:
  CountingPage() : TabPage("page") {}
  std::map<std::uint32_t, int> got;
  std::function<void()> onRemoved;  // runs inside WM_DEV_REMOVED

 protected:
  void OnPanelMessage(const ui::PanelEvent& e) override {
    ++got[e.message()];
    if (e.message() == ui::WM_DEV_REMOVED && onRemoved) onRemoved();
    TabPage::OnPanelMessage(e);
  }
};

class UdevDeviceList : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    ASSERT_TRUE(preload && std::strstr(preload, "umockdev-preload")) << "run this program under umockdev-wrapper";
    bed_ = umockdev_testbed_new();
    ASSERT_NE(bed_, nullptr);
  }
  void TearDown() override {
    dlg_.reset();
    if (bed_) g_object_unref(bed_);
  }

  // A frame in HID report mode: a USB device with two interfaces, a hidraw
  // node under the command interface. Returns the node's syspath.
  std::string AddFrame(const std::string& usbName, const std::string& node) {
    const std::string usb = Take(umockdev_testbed_add_device(
        bed_, "usb", usbName.c_str(), nullptr, "idVendor", Hex4(ids::kMainVendorId).c_str(), "idProduct",
        Hex4(ids::kMainProductId).c_str(), "bNumInterfaces", " 2", nullptr, "DEVTYPE", "usb_device", nullptr));
    const std::string intf = Take(umockdev_testbed_add_device(bed_, "usb", (usbName + ":1.0").c_str(), usb.c_str(),
                                                              "bInterfaceNumber", "00", nullptr, "DEVTYPE",
                                                              "usb_interface", nullptr));
    const std::string hid = Take(umockdev_testbed_add_device(bed_, "hid", ("0003:0000:0000." + node.substr(6)).c_str(),
                                                             intf.c_str(), nullptr, nullptr));
    return Take(umockdev_testbed_add_device(bed_, "hidraw", node.c_str(), hid.c_str(), nullptr, "DEVNAME",
                                            ("/dev/" + node).c_str(), nullptr));
  }
  void Unplug(const std::string& syspath) {
    umockdev_testbed_uevent(bed_, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(bed_, syspath.c_str());
  }

  void Start() {
    table_ = ui::EmptyTabPageTable();
    page_ = new CountingPage;
    table_[0].page = page_;
    ui::DeviceSources sources;
    sources.interfaces = &source_;
    sources.monitor = &monitor_;
    // Each mock node is answered by its own simulated frame.
    sources.portFactory = [this](const std::filesystem::path& node) -> std::unique_ptr<dev::ReportPort> {
      if (node == "/dev/hidraw0") return frames_.Connect(frames_.Node(0));
      if (node == "/dev/hidraw3") return frames_.Connect(frames_.Node(1));
      return nullptr;
    };
    sources.sleeper = &clock_;
    ui::BuildOptions options;
    options.tabMask = 0x01;
    dlg_ = std::make_unique<ui::CPelmorixPanelDlg>(table_, options, nullptr, clock_, 0x409, sources);
  }
  QString Serial(std::size_t i) const {
    return QString::fromLatin1(frames_.Frame(i).frame->m_state.info.serialNumber, 15);
  }

  UMockdevTestbed* bed_ = nullptr;
  testsupport::ManualClock clock_{5000};
  simframes::SimulatedFrames frames_{"R7A2,R8A1", &clock_};
  plat::UdevInterfaceSource source_;
  plat::DeviceMonitor monitor_;
  ui::TabPageTable table_{};
  CountingPage* page_ = nullptr;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg_;
};

TEST_F(UdevDeviceList, PlugAndUnplugThroughTheMonitor) {
  const std::string present = AddFrame("1-1", "hidraw0");
  Start();
  QComboBox* combo = dlg_->DeviceCombo();
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->itemText(0), Serial(0));
  QCoreApplication::processEvents();
  page_->got.clear();

  // Plugged in: the monitor's descriptor wakes the dialog's loop.
  const std::string plugged = AddFrame("1-2", "hidraw3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->count() == 2; }, 5000));
  EXPECT_EQ(combo->itemText(1), Serial(1));
  EXPECT_EQ(combo->currentIndex(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page_->got[ui::WM_DEV_ARRIVED] == 1; }, 5000));
  EXPECT_EQ(page_->got[ui::WM_DEV_CHANGED], 1);
  EXPECT_EQ(dlg_->StatusLine().Id(), 210u);

  // Unplugged: the entry with the path it arrived with goes.
  Unplug(plugged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->count() == 1; }, 5000));
  EXPECT_EQ(combo->itemText(0), Serial(0));
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(page_->got[ui::WM_DEV_REMOVED], 1);

  // The frame found at start-up goes as well: nothing is left.
  Unplug(present);
  ASSERT_TRUE(QTest::qWaitFor([&] { return combo->count() == 0; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg_->StatusLine().Id() == 159u; }, 5000));
  EXPECT_EQ(dlg_->Devices().Count(), 0u);
  EXPECT_EQ(page_->got[ui::WM_DEV_REMOVED], 2);
}

// A page's removal handler may run a nested loop (closing the calibration
// window does). Events that arrive meanwhile wait for those read before them:
// here the second frame's removal, read while the first frame's removal is
// handled, must come after the second frame's arrival read with that first
// removal, or an unplugged frame would stay listed. Coming while its arrival
// is still being asked, it cancels it: the frame is never listed.
TEST_F(UdevDeviceList, EventsArrivingWhileARemovalHandlerWaitsKeepTheirOrder) {
  const std::string first = AddFrame("1-1", "hidraw0");
  Start();
  QComboBox* combo = dlg_->DeviceCombo();
  ASSERT_EQ(combo->count(), 1);
  QCoreApplication::processEvents();
  std::string second;
  int handlers = 0;
  page_->onRemoved = [&] {
    if (++handlers != 1) return;
    Unplug(second);
    QTest::qWait(300);
  };
  // One batch for the monitor: the first frame goes, the second comes.
  Unplug(first);
  second = AddFrame("1-2", "hidraw3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return handlers == 1 && dlg_->Devices().PendingArrivals() == 0; }, 5000));
  QTest::qWait(100);
  EXPECT_EQ(handlers, 1);
  EXPECT_EQ(combo->count(), 0);
  EXPECT_EQ(dlg_->Devices().Count(), 0u);
  EXPECT_EQ(page_->got[ui::WM_DEV_ARRIVED], 0);
  EXPECT_EQ(dlg_->StatusLine().Id(), 159u);
}

}  // namespace
