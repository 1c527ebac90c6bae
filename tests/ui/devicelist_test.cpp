// The device list on the offscreen platform, with simulated frames attached
// through the device layer: start-up, arrival, failures, removal, the running
// index and the entry identity, and the entry record's formats.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <cstring>

#include "device/DevCommands.h"
#include "devicelist_fixture.h"
#include "ui/PanelMessages.h"
#include "ui/TouchDevice.h"

namespace {
using devlisttest::DeviceListFixture;
using plat::DeviceEvent;
using ui::WM_DEV_ARRIVED;
using ui::WM_DEV_CHANGED;
using ui::WM_DEV_REMOVED;

// ---- The entry record ----

TEST(TouchDeviceRecord, InformationBlockGivesTheEntrysFields) {
  // 43 bytes as a frame sends them: serial (with '?'), order number, a spare
  // byte, date 20240115, USB version, letter 'A', version 107, signature 0x00015A21.
  const std::uint8_t bytes[dev::kDevInfoSize] = {
      'Q', '7', '?', 'A', '1', '2', '3', '4', '5', '6', '7', '8', '9', '?', 'Z',  // 0-14
      'O', 'R', 'D', '-', '?', '?', '1', '2', '3', '4', '5', '6',                 // 15-26
      0x00,                                                                       // 27
      0xF3, 0xD6, 0x34, 0x01,                                                     // 28-31
      0x02, 0x41,                                                                 // 32-33
      0x6B, 0x00, 0x00, 0x00,                                                     // 34-37
      0x21, 0x5A, 0x01, 0x00,                                                     // 38-41
      0x0A};
  dev::DevInfo info;
  std::memcpy(&info, bytes, sizeof bytes);
  ui::TouchDevice e;
  ui::FillFromDevInfo(e, info);
  EXPECT_EQ(std::u16string(e.m_serialNo), u"Q70A123456789" u"0Z");
  EXPECT_EQ(std::u16string(e.m_orderNo), u"ORD-001234" u"56");
  EXPECT_EQ(e.m_seriesLetter, 'A');
  EXPECT_EQ(e.m_fwVersion, 107u);
  // The four date bytes are little-endian: F3 D6 34 01 is 0x0134D6F3, which is 20240115 in
  // decimal.
  EXPECT_EQ(e.m_mfgDate, 20240115u);
  EXPECT_EQ(e.m_fwDate, 20151021);

  ui::MarkUnreadable(e);
  // All 15 characters are overwritten, so nothing of the serial read before stays visible.
  EXPECT_EQ(std::u16string(e.m_serialNo), u"???????????????");
}

// The low word's four hex digits are year after 2010, month, and the two digits of the day. 0x5A21
// gives 2015, 10 and 21, so 20151021. The high word does not count. Since digits are added up
// unchecked, 0xFFFF gives 20100000 + 150000 + 1500 + 150 + 15 = 20251665.
TEST(TouchDeviceRecord, FirmwareDateFromTheSignaturesLowWord) {
  const struct {
    std::uint32_t signature;
    std::int32_t date;
  } cases[] = {
      {0x00005A21, 20151021}, {0xFFFF5A21, 20151021}, {0x00000000, 20100000},
      {0x00001C31, 20111231}, {0x0000FFFF, 20251665},  // digits above 9 are not checked
  };
  for (const auto& c : cases) EXPECT_EQ(ui::FirmwareDate(c.signature), c.date) << std::hex << c.signature;
}

TEST(TouchDeviceRecord, ListIndexWrapsIdentityDoesNotAndPathsIgnoreCase) {
  ui::TouchDeviceList list;
  std::shared_ptr<ui::TouchDevice> first;
  for (int i = 0; i < 257; ++i) {
    auto e = std::make_shared<ui::TouchDevice>();
    // The paths repeat after 26 entries. The index and identity expected below count every
    // insertion, whether its path is new or not.
    e->m_path = u"vid_1&pid_2#n" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"x";
    list.Insert(e);
    if (i == 0) first = e;
  }
  // Insert puts the new entry in front and numbers it modulo 256: the 256th entry gets 255 and the
  // 257th gets 0 again, the index the first entry still has. The identity keeps counting, so it is
  // what tells those two apart.
  EXPECT_EQ(list.Entries().front()->m_index, 0);  // the 257th entry
  EXPECT_EQ(list.Entries()[1]->m_index, 255);
  EXPECT_EQ(first->m_index, 0);
  EXPECT_NE(list.Entries().front()->m_id, first->m_id);
  EXPECT_EQ(list.Entries().front()->m_id, first->m_id + 256);

  ui::TouchDeviceList two;
  auto a = std::make_shared<ui::TouchDevice>();
  a->m_path = u"vid_3c5a&pid_0101&mi_00#hidraw0";
  two.Insert(a);
  EXPECT_EQ(two.Find(u"VID_3C5A&PID_0101&MI_00#HIDRAW0"), a);
  EXPECT_EQ(two.Find(u"vid_3c5a&pid_0101&mi_00#hidraw1"), nullptr);
  // Unlink ignores case as Find does and hands the entry back to the caller. A second call for the
  // same path finds nothing and returns null.
  EXPECT_EQ(two.Unlink(u"Vid_3c5a&pid_0101&mi_00#hidraw0"), a);
  EXPECT_EQ(two.Size(), 0u);
  EXPECT_EQ(two.Unlink(a->m_path), nullptr);
}

// ---- Simulated frames as the platform offers them ----

TEST(SimulatedFrames, SeriesListGivesCommandInterfacesWithTheirOwnSerials) {
  // Blanks around a name are dropped, and so are empty and unknown names, but a series may appear
  // twice. That leaves frame 0 as R7A2, frame 1 as R8A1 and frame 2 as R7A2.
  simframes::SimulatedFrames frames(" R7A2 ,nope,, R8A1,R7A2", nullptr);
  ASSERT_EQ(frames.Count(), 3u);
  EXPECT_EQ(frames.Series(1), "R8A1");
  std::set<std::string> serials;
  for (std::size_t i = 0; i < frames.Count(); ++i) {
    serials.insert(std::string(frames.Frame(i).frame->m_state.info.serialNumber, 15));
    std::u16string path = frames.Path(i);
    EXPECT_EQ(dev::ClassifyInterfacePath(path.data()), dev::IfaceHidCommand);
    EXPECT_NE(frames.Connect(frames.Node(i)), nullptr);
  }
  // A set drops duplicates, so three members prove that the two R7A2 frames have different
  // serials.
  EXPECT_EQ(serials.size(), 3u);
  EXPECT_EQ(*serials.begin(), "SIM-R7A2-000001");
  // A node must carry both a valid number and the series of that frame: 3 is past the last frame,
  // and frame 0 is R7A2, not R8A1. The others lack a part, have no number, or are no simulated
  // node.
  for (const char* node : {"sim:3:R7A2", "sim:0:R8A1", "sim::R7A2", "sim:0", "sim:0:", "/dev/hidraw0", "sim:x:R7A2"})
    EXPECT_EQ(frames.Connect(node), nullptr) << node;

  // The HID class lists them after the real ones; the driver class stays as it was.
  simframes::SimulatedInterfaceSource source(nullptr, frames);
  dev::InterfaceList list = dev::EnumDeviceInterfaces({}, &source, dev::InterfaceClass::Hid);
  // The list from the first call is passed on, so anything the driver class added would show up in
  // the paths compared below.
  list = dev::EnumDeviceInterfaces(std::move(list), &source, dev::InterfaceClass::DriverTouch);
  std::vector<std::u16string> paths;
  for (const auto& e : list) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::u16string>{frames.Path(2), frames.Path(1), frames.Path(0)}));

  simframes::SimulatedFrames none("", nullptr);
  EXPECT_EQ(none.Count(), 0u);
  // An unknown simulated node is never tried as a file.
  EXPECT_EQ(simframes::MakePortFactory(&none)("sim:0:R7A2"), nullptr);
}

// ---- The dialog ----

TEST(DeviceList, TwoFramesAtStartUpInListOrderFirstSelected) {
  DeviceListFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  // The enumeration puts each interface in front: the later one comes first.
  EXPECT_EQ(f.Items(), (std::vector<QString>{f.Serial(1), f.Serial(0)}));
  EXPECT_EQ(f.combo()->currentIndex(), 0);
  // The index follows the order of insertion, not the frame number: frame 1 is enumerated first
  // and gets 0, then frame 0 gets 1.
  EXPECT_EQ(ui::SelectedDevice(f.combo())->m_index, 0);
  EXPECT_EQ(ui::DeviceOfItem(f.combo(), 1)->m_index, 1);
  EXPECT_EQ(ui::SelectedDevice(f.combo())->m_path, f.frames.Path(1));
  // Each frame that is opened costs a sleep of 30 ms and one of 200 ms, in that order. They pass
  // on the manual clock, so the test itself does not wait.
  EXPECT_EQ(f.clock.Sleeps(), (std::vector<std::uint32_t>{30, 200, 30, 200}));
  for (std::size_t row : {0u, 1u}) {
    EXPECT_EQ(f.page(row)->Count(WM_DEV_CHANGED), 2u);
    // Frames found at start-up are reported as changes, not as arrivals.
    EXPECT_EQ(f.page(row)->Count(WM_DEV_ARRIVED), 0u);
  }
  EXPECT_EQ(f.dlg->StatusLine().Id(), 210u);
  EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusInfo);
  EXPECT_EQ(f.frames.Frame(0).frame->m_log.violations, std::vector<std::string>{});

  // Closing the dialog closes both.
  f.dlg.reset();
  // The fixture shares the flags with the ports, so they can still be read after the dialog has
  // destroyed its devices.
  EXPECT_TRUE(f.closed[0]->load());
  EXPECT_TRUE(f.closed[1]->load());
}

TEST(DeviceList, NoFrameAtStartUpShowsNoDeviceFound) {
  // The frame exists in the simulation but is not listed as present, so the enumeration finds
  // nothing.
  DeviceListFixture f("R7A2", {});
  f.Start();
  EXPECT_EQ(f.combo()->count(), 0);
  EXPECT_EQ(f.combo()->currentIndex(), -1);
  EXPECT_EQ(f.dlg->StatusLine().Id(), 159u);
  EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusError);
}

TEST(DeviceList, ArrivalAddsSelectsAndTellsThePagesChangedThenArrived) {
  for (bool deviceErrors : {false, true}) {
    DeviceListFixture f("R7A2,R8A1", {0});
    // Set before the frame is attached, because the dialog picks the status line's text during the
    // arrival.
    if (deviceErrors) f.frames.Frame(1).frame->m_state.status[0] = 0x01;
    f.Start();
    f.ClearRecords();
    f.dlg->OnDeviceChange(f.Event(1, DeviceEvent::Arrival));
    // The pages' messages are posted, so they reach the records only when the event loop runs.
    QCoreApplication::processEvents();
    // A later arrival goes to the end of the combo, unlike the start-up order, where the frame
    // enumerated last stands first.
    EXPECT_EQ(f.Items(), (std::vector<QString>{f.Serial(0), f.Serial(1)}));
    EXPECT_EQ(f.combo()->currentIndex(), 1);
    const std::vector<std::pair<std::uint32_t, std::uintptr_t>> want = {{WM_DEV_CHANGED, 0}, {WM_DEV_ARRIVED, 0}};
    EXPECT_EQ(f.page(0)->got, want);
    EXPECT_EQ(f.page(1)->got, want);
    EXPECT_EQ(f.dlg->StatusLine().Id(), deviceErrors ? 266u : 210u);
    EXPECT_EQ(f.dlg->StatusLine().Kind(), deviceErrors ? ui::kStatusError : ui::kStatusInfo);
    const auto entry = ui::SelectedDevice(f.combo());
    EXPECT_EQ(entry->m_index, 1);
    EXPECT_EQ(entry->m_state, ui::DeviceOpened);
    EXPECT_EQ(entry->m_seriesLetter, 'A');
    // By the rule of FirmwareDate, this is the date of a signature whose low word is 0x4615.
    EXPECT_EQ(entry->m_fwDate, 20140615);

    if (deviceErrors) {
      // An error posted with lParam 0 blinks: shown, empty, shown...
      const std::u16string text = f.dlg->StatusLine().Text();
      f.dlg->OnTimer();
      EXPECT_TRUE(f.dlg->StatusLine().Text().empty());
      f.dlg->OnTimer();
      EXPECT_EQ(f.dlg->StatusLine().Text(), text);
    }

    // The same interface again, also spelled in upper case: one entry only.
    f.ClearRecords();
    // Only the path is respelled; the node stays as it was. Subtracting 32 turns an ASCII small
    // letter into its capital.
    plat::DeviceEvent again = f.Event(1, DeviceEvent::Arrival);
    for (char16_t& c : again.path)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    f.dlg->OnDeviceChange(again);
    f.dlg->OnDeviceChange(f.Event(1, DeviceEvent::Arrival));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.combo()->count(), 2);
    EXPECT_EQ(f.dlg->Devices().Size(), 2u);
    // A repeated arrival is dropped without a word to the pages; a message here would make them
    // reload for nothing new.
    EXPECT_TRUE(f.page(0)->got.empty());
  }
}

TEST(DeviceList, FrameThatFailsGivesAnUnselectedQuestionMarkEntryAndText262) {
  struct Case {
    const char* name;
    bool refuseOpen;      // else the information request gets no answer
    std::uint8_t state;
  };
  // The two cases fail at different depths. With a refused open there is no port at all; in the
  // other the port opens and the information request goes unanswered, so the state stays
  // DeviceOpened although the serial is unreadable.
  for (const Case c : {Case{"open fails", true, ui::DeviceOpenFailed}, Case{"no information", false, ui::DeviceOpened}}) {
    DeviceListFixture f("R7A2,R8A1", {0});
    f.Start();
    f.ClearRecords();
    if (c.refuseOpen)
      f.refused.insert(1);
    else
      f.frames.Frame(1).frame->m_state.faults.push_back(
          sim::Fault{sim::FaultKind::NoReply, dev::CmdDevInfo, sim::Stage::Any, std::nullopt, 0, -1});
    f.dlg->OnDeviceChange(f.Event(1, DeviceEvent::Arrival));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.Items(), (std::vector<QString>{f.Serial(0), QStringLiteral("???????????????")})) << c.name;
    EXPECT_EQ(f.combo()->currentIndex(), 0) << c.name;
    // The pages hear of a change but not of an arrival, since there is no usable frame to
    // announce.
    EXPECT_EQ(f.page(0)->got, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{WM_DEV_CHANGED, 0}})) << c.name;
    EXPECT_EQ(f.dlg->StatusLine().Id(), 262u) << c.name;
    EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusError) << c.name;
    // It blinks (lParam 0).
    ASSERT_FALSE(f.dlg->StatusLine().Text().empty()) << c.name;
    f.dlg->OnTimer();
    EXPECT_TRUE(f.dlg->StatusLine().Text().empty()) << c.name;
    const auto entry = ui::DeviceOfItem(f.combo(), 1);
    EXPECT_EQ(entry->m_state, c.state) << c.name;
    EXPECT_EQ(entry->m_index, 1) << c.name;
    // The device object exists even when the open failed, so code that follows the pointer need
    // not expect null for such an entry.
    EXPECT_NE(entry->m_pHidDevice, nullptr) << c.name;
    EXPECT_EQ(entry->m_orderNo[0], 0) << c.name;

    // It stays until its interface goes, then it goes like any other.
    EXPECT_TRUE(f.dlg->RemoveTouchDevice(f.frames.Path(1))) << c.name;
    EXPECT_EQ(f.combo()->count(), 1) << c.name;
  }

  // Into an empty list: still not selected.
  DeviceListFixture f("R7A2", {});
  // Refusing the node before Start has no effect on the start-up, because no frame is present
  // then.
  f.refused.insert(0);
  f.Start();
  f.dlg->OnDeviceChange(f.Event(0, DeviceEvent::Arrival));
  EXPECT_EQ(f.combo()->count(), 1);
  EXPECT_EQ(f.combo()->currentIndex(), -1);
  // An unselected entry does not count as the current device: the combo has one item, yet the
  // selection is null.
  EXPECT_EQ(ui::SelectedDevice(f.combo()), nullptr);
}

TEST(DeviceList, RemovingTheSelectedFrameSelectsTheLastAfterTheSentRemoval) {
  DeviceListFixture f("R7A2,R8A1,R7C1", {0, 1, 2});
  f.Start();
  // Items: frame 2 (index 0, selected), frame 1 (index 1), frame 0 (index 2).
  f.ClearRecords();
  // A weak pointer, so the test does not keep the entry alive and can check that the dialog lets
  // go of it.
  std::weak_ptr<ui::TouchDevice> gone = ui::SelectedDevice(f.combo());
  std::vector<std::pair<std::uintptr_t, std::string>> seen;
  f.page(0)->onRemoved = [&](std::uintptr_t wParam) {
    // Inside the handler the entry is still whole: out of the combo, not yet closed.
    const auto& e = f.dlg->RemovingDevice();
    // The entry must be marked as removing, its device must still have a kind, and the port must
    // still be open. A page can thus finish with the device inside the handler.
    seen.emplace_back(wParam, e && e->m_state == ui::DeviceRemoving && e->m_pHidDevice->m_kind != 0 &&
                                      !f.closed[2]->load()
                                  ? "valid"
                                  : "broken");
  };
  EXPECT_TRUE(f.dlg->RemoveTouchDevice(f.frames.Path(2)));
  // Checked before the event loop runs, which shows that the removal is sent directly and not
  // posted.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uintptr_t, std::string>>{{0, "valid"}}));
  EXPECT_EQ(f.dlg->RemovingDevice(), nullptr);
  EXPECT_TRUE(f.closed[2]->load());
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(f.Items(), (std::vector<QString>{f.Serial(1), f.Serial(0)}));
  // Row 1 is the last of the two that remain, so the selection moves to frame 0.
  EXPECT_EQ(f.combo()->currentIndex(), 1);
  QCoreApplication::processEvents();
  // Sent before the posted change arrives.
  const std::vector<std::pair<std::uint32_t, std::uintptr_t>> want = {{WM_DEV_REMOVED, 0}, {WM_DEV_CHANGED, 0}};
  EXPECT_EQ(f.page(0)->got, want);
  EXPECT_EQ(f.page(1)->got, want);

  // Removing one that is not selected: no change to tell.
  f.ClearRecords();
  // The handler looks at frame 2's port, which is closed by now, so it must not run for the next
  // removals.
  f.page(0)->onRemoved = nullptr;
  EXPECT_TRUE(f.dlg->RemoveTouchDevice(f.frames.Path(1)));
  QCoreApplication::processEvents();
  // The wParam is the index of the entry that went. No change follows, because frame 0 stays
  // selected; its row merely moves from 1 to 0.
  EXPECT_EQ(f.page(0)->got, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{WM_DEV_REMOVED, 1}}));
  EXPECT_EQ(f.combo()->currentIndex(), 0);
  EXPECT_EQ(f.Items(), (std::vector<QString>{f.Serial(0)}));
  EXPECT_NE(f.dlg->StatusLine().Id(), 159u);

  // The last one: "No Device Found", steady, and the pages are told.
  f.ClearRecords();
  f.dlg->OnDeviceChange(f.Event(0, DeviceEvent::Removal));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.combo()->count(), 0);
  EXPECT_EQ(f.combo()->currentIndex(), -1);
  // Frame 0 still has index 2 although it was the last one left: entries are not renumbered when
  // others go.
  EXPECT_EQ(f.page(0)->got, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{{WM_DEV_REMOVED, 2}, {WM_DEV_CHANGED, 0}}));
  EXPECT_EQ(f.dlg->StatusLine().Id(), 159u);
  EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusError);
  const std::u16string text = f.dlg->StatusLine().Text();
  for (int tick = 0; tick < 6; ++tick) f.dlg->OnTimer();
  EXPECT_EQ(f.dlg->StatusLine().Text(), text);

  // A removal of an interface that never became an entry: false, and with
  // the list empty the text is posted again.
  ui::PostPanelMessage(f.dlg.get(), ui::WM_SHOW_STATUS, ui::StatusCode(210, ui::kStatusInfo), 4);
  QCoreApplication::processEvents();
  ASSERT_EQ(f.dlg->StatusLine().Id(), 210u);
  EXPECT_FALSE(f.dlg->RemoveTouchDevice(u"vid_3c5a&pid_0101&mi_00#hidraw9"));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.dlg->StatusLine().Id(), 159u);
}

TEST(DeviceList, PageStillHoldingARemovedEntryFindsItClosed) {
  DeviceListFixture f("R7A2", {0});
  f.Start();
  // Holds a strong reference across the removal, as a page might do.
  const std::shared_ptr<ui::TouchDevice> held = ui::SelectedDevice(f.combo());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(f.dlg->RemoveTouchDevice(f.frames.Path(0)));
  ASSERT_NE(held->m_pHidDevice, nullptr);
  // Closing does not wait for the last reference. The held entry keeps its device object, but with
  // no kind, and a request on it returns ResNotOpen instead of reaching a port.
  EXPECT_EQ(held->m_pHidDevice->m_kind, dev::IfaceNone);
  dev::DevInfo info{};
  EXPECT_EQ(held->m_pHidDevice->GetDevInfo(info), dev::ResNotOpen);
  EXPECT_TRUE(f.closed[0]->load());
}

TEST(DeviceList, RemovalAfterTheIndexWrappedCancelsOnlyTheEntryThatGoes) {
  DeviceListFixture f("R7A2,R8A1", {0});
  f.Start();
  const std::shared_ptr<ui::TouchDevice> stays = ui::SelectedDevice(f.combo());
  ASSERT_EQ(stays->m_index, 0);
  // 255 more entries come and go, so the next one gets index 0 again.
  for (int i = 0; i < 255; ++i) {
    // The first entry took index 0, so these take 1 to 255. The next insertion is number 256
    // counted from 0, and 256 modulo 256 is 0.
    f.dlg->OnDeviceChange(f.Event(1, DeviceEvent::Arrival));
    f.dlg->OnDeviceChange(f.Event(1, DeviceEvent::Removal));
  }
  f.dlg->OnDeviceChange(f.Event(1, DeviceEvent::Arrival));
  // An arrival selects its entry at once, so the new one can be read without running the event
  // loop.
  const std::shared_ptr<ui::TouchDevice> goes = ui::SelectedDevice(f.combo());
  ASSERT_EQ(goes->m_index, 0);
  ASSERT_NE(goes->m_id, stays->m_id);

  // A page worker's transfer on each frame is under way.
  stays->m_pHidDevice->m_cancel.store(0);
  goes->m_pHidDevice->m_cancel.store(0);
  std::vector<std::uint64_t> removedIds;
  f.page(0)->onRemoved = [&](std::uintptr_t wParam) {
    EXPECT_EQ(wParam, 0u);  // the index alone cannot tell the two apart
    removedIds.push_back(f.dlg->RemovingDevice()->m_id);
  };
  EXPECT_TRUE(f.dlg->RemoveTouchDevice(f.frames.Path(1)));
  EXPECT_EQ(removedIds, std::vector<std::uint64_t>{goes->m_id});
  // The removal stores 255 in the device that goes. The one that stays shares its index, so a
  // cancel by index would have stopped its transfer as well; it keeps its 0, its kind and its open
  // port.
  EXPECT_EQ(goes->m_pHidDevice->m_cancel.load(), 255);
  EXPECT_EQ(stays->m_pHidDevice->m_cancel.load(), 0);
  EXPECT_NE(stays->m_pHidDevice->m_kind, dev::IfaceNone);
  EXPECT_FALSE(f.closed[0]->load());
  EXPECT_EQ(f.combo()->count(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Widgets need the application object, so it is built before the tests run and outlives them. It
  // also takes Qt's own options out of the arguments before GoogleTest reads them.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
