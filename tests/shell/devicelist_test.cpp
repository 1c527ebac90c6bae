// The device list's policy without any window, over simulated frames present
// at start-up (so no worker thread runs): the start-up, removal, the user's
// pick, the entry identity, and the entry record's formats. Arrivals are in
// devicelist_arrival_threaded_test.cpp, the combo box and the pages in
// devicelist_dialog_test.cpp.
#include <gtest/gtest.h>

#include <cstring>

#include "device/DevCommands.h"
#include "devicelist_fixture.h"
#include "pagelogic/PanelMessages.h"
#include "pagelogic/TouchDevice.h"

namespace {
using devlisttest::ControllerFixture;
using V = std::vector<std::string>;

// ---- The entry record ----

TEST(TouchDeviceRecord, InformationBlockGivesTheEntrysFields) {
  // 43 bytes as a frame sends them: serial (with '?'), order number, a spare
  // byte, date 20240115, USB version, letter 'A', version 107, signature 0x00015A21.
  const std::uint8_t bytes[dev::kDevInfoSize] = {
      'Q',  '7',  '?',  'A',  '1', '2', '3', '4', '5', '6', '7', '8', '9', '?', 'Z',  // 0-14
      'O',  'R',  'D',  '-',  '?', '?', '1', '2', '3', '4', '5', '6',                 // 15-26
      0x00,                                                                           // 27
      0xF3, 0xD6, 0x34, 0x01,                                                         // 28-31
      0x02, 0x41,                                                                     // 32-33
      0x6B, 0x00, 0x00, 0x00,                                                         // 34-37
      0x21, 0x5A, 0x01, 0x00,                                                         // 38-41
      0x0A};
  dev::DevInfo info;
  std::memcpy(&info, bytes, sizeof bytes);
  ui::TouchDevice e;
  ui::FillFromDevInfo(e, info);
  EXPECT_EQ(std::u16string(e.m_serialNo),
            u"Q70A123456789"
            u"0Z");
  EXPECT_EQ(std::u16string(e.m_orderNo),
            u"ORD-001234"
            u"56");
  EXPECT_EQ(e.m_seriesLetter, 'A');
  EXPECT_EQ(e.m_fwVersion, 107u);
  EXPECT_EQ(e.m_mfgDate, 20240115u);
  EXPECT_EQ(e.m_fwDate, 20151021);

  ui::MarkUnreadable(e);
  EXPECT_EQ(std::u16string(e.m_serialNo), u"???????????????");
}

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
    e->m_path = u"vid_1&pid_2#n" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"x";
    list.Insert(e);
    if (i == 0) first = e;
  }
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
  EXPECT_EQ(two.Unlink(u"Vid_3c5a&pid_0101&mi_00#hidraw0"), a);
  EXPECT_EQ(two.Size(), 0u);
  EXPECT_EQ(two.Unlink(a->m_path), nullptr);
}

TEST(TouchDeviceRecord, SerialFileNameIsTheOneRuleOfEveryFileNameMadeFromASerial) {
  struct Case {
    std::u16string serial, name;
  };
  const Case cases[] = {
      {u"SN-0042 \u00e9\u4E2D.x", u"SN-0042 \u00e9\u4E2D.x"},  // blanks, accents, CJK and dots are kept
      {u"a\\b/c:d*e?f\"g<h>i|j", u"a_b_c_d_e_f_g_h_i_j"},
      {u"\x01\x1F\x20\x7F~", u"__\x20\x7F~"},
      {std::u16string(u"ab\0/c", 5), u"ab"},  // the serial ends at its first 0 unit
      {u"..", u"__"},                         // no name of a folder
      {u".", u"_"},
      {u"..a", u"..a"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::SerialFileName(c.serial), c.name);
}

// ---- Simulated frames as the platform offers them ----

TEST(SimulatedFrames, SeriesListGivesCommandInterfacesWithTheirOwnSerials) {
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
  EXPECT_EQ(serials.size(), 3u);
  EXPECT_EQ(*serials.begin(), "SIM-R7A2-000001");
  for (const char* node : {"sim:3:R7A2", "sim:0:R8A1", "sim::R7A2", "sim:0", "sim:0:", "/dev/hidraw0", "sim:x:R7A2"})
    EXPECT_EQ(frames.Connect(node), nullptr) << node;

  // The HID class lists them after the real ones; the driver class stays as it was.
  simframes::SimulatedInterfaceSource source(nullptr, frames);
  dev::InterfaceList list = dev::EnumDeviceInterfaces({}, &source, dev::InterfaceClass::Hid);
  list = dev::EnumDeviceInterfaces(std::move(list), &source, dev::InterfaceClass::DriverTouch);
  std::vector<std::u16string> paths;
  for (const auto& e : list) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::u16string>{frames.Path(2), frames.Path(1), frames.Path(0)}));

  simframes::SimulatedFrames none("", nullptr);
  EXPECT_EQ(none.Count(), 0u);
  // An unknown simulated node is never tried as a file.
  EXPECT_EQ(simframes::MakePortFactory(&none)("sim:0:R7A2"), nullptr);
}

// ---- The list at start-up ----

TEST(DeviceListStartUp, FramesPresentAreAddedInListOrderAndTheFirstIsSelected) {
  ControllerFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  // The enumeration puts each interface in front: the later one comes first.
  EXPECT_EQ(f.Items(), (V{f.Serial(1), f.Serial(0)}));
  EXPECT_EQ(f.list->SelectedItem(), 0);
  EXPECT_EQ(f.list->Selected(), f.list->Item(0));
  EXPECT_EQ(f.list->Item(0)->m_index, 0);
  EXPECT_EQ(f.list->Item(1)->m_index, 1);
  EXPECT_EQ(f.list->Item(0)->m_path, f.frames.Path(1));
  EXPECT_EQ(f.list->Item(2), nullptr);
  EXPECT_EQ(f.list->Devices().Entries().front(), f.list->Item(1));  // the list runs newest first
  EXPECT_EQ(f.clock.Sleeps(), (std::vector<std::uint32_t>{30, 200, 30, 200}));
  // Each is told as it is added; no arrival at start-up.
  EXPECT_EQ(f.TakeLog(), (V{"added " + f.Serial(1), "changed", "status 210 0 4",  //
                            "added " + f.Serial(0), "changed", "status 210 0 4"}));
  EXPECT_EQ(f.frames.Frame(0).frame->m_log.violations, V{});
  EXPECT_EQ(f.tasks.Ran(), 0u);

  // Closing the list closes both.
  f.list->CloseAll();
  EXPECT_EQ(f.list->Count(), 0u);
  EXPECT_EQ(f.list->Selected(), nullptr);
  EXPECT_TRUE(f.closed[0]->load());
  EXPECT_TRUE(f.closed[1]->load());
}

TEST(DeviceListStartUp, NoFrameGivesNoDeviceFoundAndFailedFramesStayUnselected) {
  ControllerFixture none("R7A2", {});
  none.Start();
  EXPECT_EQ(none.list->Count(), 0u);
  EXPECT_EQ(none.list->SelectedItem(), -1);
  EXPECT_EQ(none.TakeLog(), V{"status 159 2 4"});

  // A frame present that cannot be opened is listed all the same; item 0 is
  // selected at the end whatever it is, and the list is not empty.
  ControllerFixture f("R7A2,R8A1", {0, 1});
  f.refused.insert(1);
  f.Start();
  EXPECT_EQ(f.Items(), (V{"???????????????", f.Serial(0)}));
  EXPECT_EQ(f.list->Item(0)->m_state, ui::DeviceOpenFailed);
  EXPECT_EQ(f.list->SelectedItem(), 0);
  EXPECT_EQ(f.TakeLog(), (V{"added ???????????????", "changed", "status 262 2 0",  //
                            "added " + f.Serial(0), "changed", "status 210 0 4"}));
}

// ---- Removal ----

TEST(DeviceListRemoval, SelectedFrameGoesTheLastIsSelectedAndThePagesLetGoBeforeTheClose) {
  ControllerFixture f("R7A2,R8A1,R7C1", {0, 1, 2});
  f.Start();
  // Items: frame 2 (index 0, selected), frame 1 (index 1), frame 0 (index 2).
  f.TakeLog();
  std::weak_ptr<ui::TouchDevice> gone = f.list->Selected();
  std::vector<std::string> inside;
  f.listener.onRemoving = [&](const ui::DeviceListController::Entry& e) {
    // Inside the handler the entry is still whole: out of the list, not yet closed.
    inside.push_back(e == f.list->Removing() && e->m_state == ui::DeviceRemoving &&
                             e->m_pHidDevice->Kind() != dev::IfaceNone && e->m_pHidDevice->Removed() &&
                             !f.closed[2]->load() && f.list->ItemOfPath(e->m_path) == -1
                         ? "whole"
                         : "broken");
  };
  f.list->OnDeviceChange(f.Removal(2));
  EXPECT_EQ(inside, V{"whole"});
  EXPECT_EQ(f.list->Removing(), nullptr);
  EXPECT_TRUE(f.closed[2]->load());
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(f.Items(), (V{f.Serial(1), f.Serial(0)}));
  EXPECT_EQ(f.list->SelectedItem(), 1);
  // The view first, then the change (posted), then the removal (sent).
  EXPECT_EQ(f.TakeLog(), (V{"removed item 0", "changed", "removing 0"}));

  // One that is not selected: no change to tell.
  f.listener.onRemoving = nullptr;
  f.list->OnDeviceChange(f.Removal(1));
  EXPECT_EQ(f.TakeLog(), (V{"removed item 0", "removing 1"}));
  EXPECT_EQ(f.list->SelectedItem(), 0);
  EXPECT_EQ(f.Items(), V{f.Serial(0)});

  // The last one: the change, then "No Device Found", steady.
  f.list->OnDeviceChange(f.Removal(0));
  EXPECT_EQ(f.TakeLog(), (V{"removed item 0", "changed", "removing 2", "status 159 2 4"}));
  EXPECT_EQ(f.list->SelectedItem(), -1);

  // An interface that never became an entry: with the list empty the text is
  // given again, and nothing else happens.
  f.list->OnDeviceChange({ui::DeviceChange::Removal, u"vid_3c5a&pid_0101&mi_00#hidraw9", {}});
  EXPECT_EQ(f.TakeLog(), V{"status 159 2 4"});
  EXPECT_EQ(f.tasks.Ran(), 0u);
}

TEST(DeviceListRemoval, RemovalInsideARemovalHandlerWaitsForTheOuterOne) {
  // A page's handler may run a nested loop, in which the next notification
  // comes: it is handled once the outer removal is through.
  ControllerFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  f.TakeLog();
  int depth = 0;
  std::vector<int> depths;
  f.listener.onRemoving = [&](const ui::DeviceListController::Entry&) {
    depths.push_back(++depth);
    if (depths.size() == 1) f.list->OnDeviceChange(f.Removal(0));
    EXPECT_FALSE(f.closed[depths.size() == 1 ? 1 : 0]->load());
    --depth;
  };
  f.list->OnDeviceChange(f.Removal(1));
  EXPECT_EQ(depths, (std::vector<int>{1, 1}));
  EXPECT_EQ(f.TakeLog(), (V{"removed item 0", "changed", "removing 0",  //
                            "removed item 0", "changed", "removing 1", "status 159 2 4"}));
  EXPECT_EQ(f.list->Count(), 0u);
}

TEST(DeviceListRemoval, AnEntryStillHeldFindsItsDeviceClosed) {
  ControllerFixture f("R7A2", {0});
  f.Start();
  const std::shared_ptr<ui::TouchDevice> held = f.list->Selected();
  ASSERT_NE(held, nullptr);
  f.list->OnDeviceChange(f.Removal(0));
  ASSERT_NE(held->m_pHidDevice, nullptr);
  EXPECT_EQ(held->m_pHidDevice->Kind(), dev::IfaceNone);
  dev::DevInfo info{};
  EXPECT_EQ(held->m_pHidDevice->GetDevInfo(info), dev::ResNotOpen);
  EXPECT_TRUE(f.closed[0]->load());
}

// ---- The user's pick ----

TEST(DeviceListSelection, APickIsTheSelectionAndThePagesAreTold) {
  ControllerFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  f.TakeLog();
  f.list->Select(1);
  EXPECT_EQ(f.list->SelectedItem(), 1);
  EXPECT_EQ(f.list->Selected()->m_path, f.frames.Path(0));
  f.list->Select(-1);
  EXPECT_EQ(f.list->Selected(), nullptr);
  EXPECT_EQ(f.TakeLog(), (V{"changed", "changed"}));
}

}  // namespace
