// The main dialog's side of the device list on the offscreen platform, with
// frames present at start-up: the combo box shows the list and its
// selection, a pick in it reaches the list, and the pages get the messages in
// the order they are sent and posted.
#include <gtest/gtest.h>

#include <QComboBox>

#include "devicelist_fixture.h"
#include "pagelogic/PanelMessages.h"
#include "shell/PanelEvent.h"

namespace {
using devlisttest::DialogFixture;
using plat::DeviceEvent;
using Messages = std::vector<std::pair<std::uint32_t, std::uintptr_t>>;
using ui::WM_DEV_CHANGED;
using ui::WM_DEV_REMOVED;

TEST(DeviceListDialog, ComboShowsTheListAndEveryWayToTheSelectionAgrees) {
  DialogFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  EXPECT_EQ(f.Items(), (std::vector<std::string>{f.Serial(1), f.Serial(0)}));
  EXPECT_EQ(f.combo()->currentIndex(), 0);
  const auto first = f.dlg->Devices().Item(0);
  EXPECT_EQ(f.dlg->Devices().Selected(), first);
  EXPECT_EQ(f.page(0)->SelectedDevice(), first);
  EXPECT_EQ(ui::SelectedDevice(f.combo()), first);
  EXPECT_EQ(ui::DeviceOfItem(f.combo(), 1), f.dlg->Devices().Item(1));
  EXPECT_EQ(ui::DeviceOfItem(f.combo(), 2), nullptr);
  EXPECT_EQ(ui::SelectedDevice(nullptr), nullptr);
  QComboBox stray;
  EXPECT_EQ(ui::SelectedDevice(&stray), nullptr);
  for (std::size_t row : {0u, 1u})
    EXPECT_EQ(f.page(row)->got, (Messages{{ui::WM_LANGUAGE_CHANGED, 0x409}, {WM_DEV_CHANGED, 0}, {WM_DEV_CHANGED, 0}}));
  EXPECT_EQ(f.dlg->StatusLine().Id(), 210u);

  // The user's pick: the list follows and the pages are told.
  f.ClearRecords();
  f.combo()->setCurrentIndex(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.page(0)->SelectedDevice(), f.dlg->Devices().Item(1));
  EXPECT_EQ(f.page(0)->got, (Messages{{WM_DEV_CHANGED, 0}}));

  // Closing the dialog closes both.
  f.dlg.reset();
  EXPECT_TRUE(f.closed[0]->load());
  EXPECT_TRUE(f.closed[1]->load());
}

// An error on the status line is about the frame it came from: the dialog
// takes it down when the user picks another frame. Information runs out as
// it does.
TEST(DeviceListDialog, PickingAnotherFrameTakesDownTheErrorShown) {
  DialogFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  struct Case {
    std::uint8_t kind;
    bool kept;
  };
  for (const Case c : {Case{ui::kStatusError, false}, Case{ui::kStatusInfo, true}}) {
    ui::PostPanelMessage(f.dlg.get(), ui::WM_SHOW_STATUS, ui::StatusCode(263, c.kind), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(f.dlg->StatusLine().Id(), 263u);
    f.combo()->setCurrentIndex(1 - f.combo()->currentIndex());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.dlg->StatusLine().Id(), c.kept ? 263u : 0u) << int{c.kind};
    EXPECT_EQ(f.dlg->StatusLine().Text().empty(), !c.kept) << int{c.kind};
  }
}

TEST(DeviceListDialog, NoFrameAtStartUpShowsNoDeviceFound) {
  DialogFixture f("R7A2", {});
  f.Start();
  EXPECT_EQ(f.combo()->count(), 0);
  EXPECT_EQ(f.combo()->currentIndex(), -1);
  EXPECT_EQ(f.page(0)->SelectedDevice(), nullptr);
  EXPECT_EQ(f.dlg->StatusLine().Id(), 159u);
  EXPECT_EQ(f.dlg->StatusLine().Kind(), ui::kStatusError);
}

TEST(DeviceListDialog, RemovalReachesThePagesBeforeThePostedChange) {
  DialogFixture f("R7A2,R8A1,R7C1", {0, 1, 2});
  f.Start();
  f.ClearRecords();
  // Selected: frame 2 (index 0); the last item becomes the selection.
  f.dlg->OnDeviceChange(f.Event(2, DeviceEvent::Removal));
  EXPECT_EQ(f.Items(), (std::vector<std::string>{f.Serial(1), f.Serial(0)}));
  EXPECT_EQ(f.combo()->currentIndex(), 1);
  QCoreApplication::processEvents();
  const Messages want = {{WM_DEV_REMOVED, 0}, {WM_DEV_CHANGED, 0}};
  EXPECT_EQ(f.page(0)->got, want);
  EXPECT_EQ(f.page(1)->got, want);

  // Not selected: the combo's selection stays on its entry.
  f.ClearRecords();
  f.dlg->OnDeviceChange(f.Event(1, DeviceEvent::Removal));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.Items(), std::vector<std::string>{f.Serial(0)});
  EXPECT_EQ(f.combo()->currentIndex(), 0);
  EXPECT_EQ(f.page(0)->got, (Messages{{WM_DEV_REMOVED, 1}}));

  // The last one: "No Device Found" in red, steady.
  f.dlg->OnDeviceChange(f.Event(0, DeviceEvent::Removal));
  QCoreApplication::processEvents();
  EXPECT_EQ(f.combo()->count(), 0);
  EXPECT_EQ(f.combo()->currentIndex(), -1);
  EXPECT_EQ(f.dlg->StatusLine().Id(), 159u);
  const std::u16string text = f.dlg->StatusLine().Text();
  for (int tick = 0; tick < 6; ++tick) f.dlg->OnTimer();
  EXPECT_EQ(f.dlg->StatusLine().Text(), text);
}

}  // namespace
