// Frames plugged in while the program runs: each is opened and first read on
// a worker of its own, its entry made on the UI thread when that is done, in
// arrival order; a removal meanwhile cancels it. The list's policy without a
// window, then the main dialog answering while a frame says nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include <poll.h>

#include "device/DevCommands.h"
#include "devicelist_fixture.h"
#include "pagelogic/PanelMessages.h"
#include "pagelogic/ServiceCommands.h"
#include "support/PaintCounter.h"

// The dialog draws its icon when it is made; Qt's raster engine passes that
// work to Qt's own pooled threads through code the race detector cannot see
// into (Qt is not instrumented). Reports with Qt's own frames in them are not
// this test's: its workers never call into Qt.
extern "C" [[gnu::used]] const char* __tsan_default_suppressions() {
  return "race:libQt6Gui.so.6\nrace:libQt6Core.so.6\n";
}

namespace {
using devlisttest::ControllerFixture;
using devlisttest::DialogFixture;
using V = std::vector<std::string>;

using devlisttest::WaitUntil;

// ---- The list ----

// A restarted simulated frame leaves and comes back as a real one does:
// removed at once, listed and opened again only after its restart time,
// through the list's removal and arrival, its configuration kept.
TEST(SimulatedFrameRestart, EachSeriesComesBackAfterEachRestartingCommandAndAnswers) {
  struct Case {
    const char* command;
    dev::RebootTarget target;
  };
  const Case cases[] = {
      {"firmware update", dev::RebootPlain},
      {"Status page restart", *ui::RestartTargetOf(ui::ServiceCommand::RestartPlain)},
      {"Status page HID restart", *ui::RestartTargetOf(ui::ServiceCommand::RestartHid)},
      {"Sensors Performance window closed after Space", static_cast<dev::RebootTarget>(5)},
  };
  for (std::size_t frame = 0; frame < 3; ++frame)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(frame) + " " + c.command);
      ControllerFixture f("R7A2,R7C1,R8A1", {0, 1, 2});
      simframes::SimulatedInterfaceSource listed(nullptr, f.frames);
      simframes::SimulatedDeviceEvents events(nullptr, f.frames);
      ASSERT_TRUE(events.RegisterDeviceNotifications());
      f.Start();
      auto entryOf = [&]() -> std::shared_ptr<ui::TouchDevice> {
        for (std::size_t i = 0; i < f.list->Count(); ++i)
          if (f.list->Item(i)->m_path == f.frames.Path(frame)) return f.list->Item(i);
        return nullptr;
      };
      auto deliver = [&](std::vector<plat::DeviceEvent>& got) {
        for (const plat::DeviceEvent& e : got)
          f.list->OnDeviceChange(
              {e.kind == plat::DeviceEvent::Arrival ? ui::DeviceChange::Arrival : ui::DeviceChange::Removal, e.path,
               e.node});
        return f.Settle();
      };
      auto& state = f.frames.Frame(frame).frame->m_state;
      const std::vector<std::uint8_t> config = state.configImage;

      auto entry = entryOf();
      ASSERT_NE(entry, nullptr);
      entry->m_pHidDevice->Restart(c.target);
      entry.reset();

      // The removal wakes the notifications at once.
      pollfd p{events.Fd(), POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 5000), 1);
      std::vector<plat::DeviceEvent> got;
      events.ReadEvents(got);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].kind, plat::DeviceEvent::Removal);
      ASSERT_TRUE(deliver(got));
      EXPECT_EQ(entryOf(), nullptr);
      EXPECT_EQ(f.list->Count(), 2u);
      // Away: neither listed nor opened.
      std::vector<dev::InterfaceDetail> present;
      listed.ListInterfaces(dev::InterfaceClass::Hid, present);
      EXPECT_EQ(present.size(), 2u);
      EXPECT_EQ(f.frames.Connect(f.frames.Node(frame)), nullptr);

      f.clock.Advance(simframes::kRestartMs - 1);
      got.clear();
      events.ReadEvents(got);
      EXPECT_TRUE(got.empty());
      f.clock.Advance(1);
      events.ReadEvents(got);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].kind, plat::DeviceEvent::Arrival);
      ASSERT_TRUE(deliver(got));

      entry = entryOf();
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->m_state, ui::DeviceOpened);
      dev::DevConfig read{};
      EXPECT_EQ(entry->m_pHidDevice->GetDevConfig(read), dev::ResOk);
      EXPECT_EQ(state.configImage, config);
      EXPECT_EQ(f.frames.Frame(frame).frame->m_log.violations, V{});
      entry.reset();
    }
}

TEST(DeviceListArrival, NewFrameIsAddedSelectedAndToldChangedThenArrived) {
  for (bool deviceErrors : {false, true}) {
    SCOPED_TRACE(deviceErrors ? "device reports errors" : "no errors");
    ControllerFixture f("R7A2,R8A1", {0});
    if (deviceErrors) f.frames.Frame(1).frame->m_state.status[0] = 0x01;
    f.Start();
    f.TakeLog();

    // Reported twice while its work runs, once in upper case: one arrival.
    f.list->OnDeviceChange(f.Arrival(1));
    ui::DeviceChange again = f.Arrival(1);
    for (char16_t& c : again.path)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    f.list->OnDeviceChange(again);
    // Nothing is listed before the worker's result is back on this thread.
    EXPECT_EQ(f.list->PendingArrivals(), 1u);
    EXPECT_EQ(f.list->Count(), 1u);
    EXPECT_TRUE(f.listener.log.empty());

    ASSERT_TRUE(f.Settle());
    EXPECT_EQ(f.Items(), (V{f.Serial(0), f.Serial(1)}));
    EXPECT_EQ(f.list->SelectedItem(), 1);
    const auto entry = f.list->Selected();
    EXPECT_EQ(entry->m_index, 1);
    EXPECT_EQ(entry->m_state, ui::DeviceOpened);
    EXPECT_EQ(entry->m_seriesLetter, 'A');
    EXPECT_EQ(entry->m_fwDate, 20140615);
    EXPECT_EQ(f.TakeLog(),
              (V{"added " + f.Serial(1), "changed", deviceErrors ? "status 266 2 0" : "status 210 0 4", "arrived"}));
    EXPECT_EQ(f.clock.Sleeps(), (std::vector<std::uint32_t>{30, 200, 30, 200}));
    EXPECT_EQ(f.frames.Frame(1).frame->m_log.violations, V{});

    // Once listed, the same interface again is nothing new.
    f.list->OnDeviceChange(again);
    EXPECT_EQ(f.list->PendingArrivals(), 0u);
    EXPECT_EQ(f.list->Count(), 2u);
    EXPECT_TRUE(f.listener.log.empty());
  }
}

TEST(DeviceListArrival, FrameThatFailsGivesAnUnselectedQuestionMarkEntryAndText262) {
  struct Case {
    const char* name;
    bool refuseOpen;  // else the information request gets no answer
    std::uint8_t state;
  };
  for (const Case c :
       {Case{"open fails", true, ui::DeviceOpenFailed}, Case{"no information", false, ui::DeviceOpened}}) {
    SCOPED_TRACE(c.name);
    ControllerFixture f("R7A2,R8A1", {0});
    f.Start();
    f.TakeLog();
    if (c.refuseOpen) f.refused.insert(1);
    else
      f.frames.Frame(1).frame->m_state.faults.push_back(
          sim::Fault{sim::FaultKind::NoReply, dev::CmdDevInfo, sim::Stage::Any, std::nullopt, 0, -1});
    f.Arrive(1);
    EXPECT_EQ(f.Items(), (V{f.Serial(0), "???????????????"}));
    EXPECT_EQ(f.list->SelectedItem(), 0);
    EXPECT_EQ(f.TakeLog(), (V{"added ???????????????", "changed", "status 262 2 0"}));
    const auto entry = f.list->Item(1);
    EXPECT_EQ(entry->m_state, c.state);
    EXPECT_EQ(entry->m_index, 1);
    EXPECT_NE(entry->m_pHidDevice, nullptr);
    EXPECT_EQ(entry->m_orderNo[0], 0);

    // It stays until its interface goes, then it goes like any other.
    f.list->OnDeviceChange(f.Removal(1));
    EXPECT_EQ(f.TakeLog(), (V{"removed item 1", "removing 1"}));
    EXPECT_EQ(f.list->Count(), 1u);
  }

  // Into an empty list: still not selected.
  ControllerFixture f("R7A2", {});
  f.refused.insert(0);
  f.Start();
  f.Arrive(0);
  EXPECT_EQ(f.list->Count(), 1u);
  EXPECT_EQ(f.list->SelectedItem(), -1);
  EXPECT_EQ(f.list->Selected(), nullptr);
}

TEST(DeviceListArrival, ALaterArrivalDoneFirstWaitsForTheEarlierOne) {
  ControllerFixture f("R7A2,R8A1", {});
  f.Start();
  f.TakeLog();
  f.reads[0]->Close();  // frame 0 does not answer yet
  f.list->OnDeviceChange(f.Arrival(0));
  f.list->OnDeviceChange(f.Arrival(1));
  // Frame 1's work comes back while frame 0 is still being asked.
  ASSERT_TRUE(f.RunUntil([&] { return f.tasks.Ran() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return f.reads[0]->Waiting() == 1; }));
  EXPECT_EQ(f.list->Count(), 0u);
  EXPECT_EQ(f.list->PendingArrivals(), 2u);
  EXPECT_TRUE(f.listener.log.empty());

  f.reads[0]->Release();
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.Items(), (V{f.Serial(0), f.Serial(1)}));
  EXPECT_EQ(f.list->Item(0)->m_index, 0);
  EXPECT_EQ(f.list->Item(1)->m_index, 1);
  EXPECT_EQ(f.list->SelectedItem(), 1);
  EXPECT_EQ(f.TakeLog(), (V{"added " + f.Serial(0), "changed", "status 210 0 4", "arrived",  //
                            "added " + f.Serial(1), "changed", "status 210 0 4", "arrived"}));
}

TEST(DeviceListArrival, RemovalDuringThePendingOpenCancelsItAndHoldsUpNoOther) {
  ControllerFixture f("R7A2,R8A1", {});
  f.Start();
  f.TakeLog();
  f.opens[0]->Close();  // frame 0's open hangs
  f.list->OnDeviceChange(f.Arrival(0));
  ASSERT_TRUE(WaitUntil([&] { return f.opens[0]->Waiting() == 1; }));
  f.list->OnDeviceChange(f.Arrival(1));
  f.list->OnDeviceChange(f.Removal(0));
  EXPECT_EQ(f.list->PendingArrivals(), 1u);
  // Frame 1 is listed while frame 0's worker still waits in its open.
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.opens[0]->Waiting(), 1);
  EXPECT_EQ(f.Items(), V{f.Serial(1)});

  // The open comes through after all: the worker stops there, the port is
  // closed, the frame never got a request and never became an entry.
  f.opens[0]->Release();
  ASSERT_TRUE(f.RunUntil([&] { return f.tasks.Ran() == 2 && f.closed[0]->load(); }));
  EXPECT_EQ(f.Requests(0), 0u);
  EXPECT_EQ(f.Items(), V{f.Serial(1)});
  EXPECT_EQ(f.TakeLog(), (V{"status 159 2 4", "added " + f.Serial(1), "changed", "status 210 0 4", "arrived"}));
}

TEST(DeviceListArrival, RemovalDuringTheFirstReadsStopsThemAndNothingMoreIsWritten) {
  ControllerFixture f("R7A2,R8A1", {1});
  f.Start();
  f.TakeLog();
  f.reads[0]->Close();
  f.list->OnDeviceChange(f.Arrival(0));
  ASSERT_TRUE(WaitUntil([&] { return f.reads[0]->Waiting() == 1; }));  // the information request is out
  f.list->OnDeviceChange(f.Removal(0));
  EXPECT_EQ(f.list->PendingArrivals(), 0u);
  EXPECT_TRUE(f.listener.log.empty());  // frame 1 is still there

  // The answer comes: the status is not asked for (the frame got the
  // information request only), the port is closed.
  f.reads[0]->Release();
  ASSERT_TRUE(f.RunUntil([&] { return f.tasks.Ran() == 1 && f.closed[0]->load(); }));
  EXPECT_EQ(f.Requests(0), 1u);
  EXPECT_EQ(f.Items(), V{f.Serial(1)});
  EXPECT_TRUE(f.listener.log.empty());
}

TEST(DeviceListArrival, ChangesReadTogetherComeBeforeThoseGivenWhileTheyAreHandled) {
  // Frame 0 goes and frame 1 comes in one batch; frame 1 goes again while a
  // page handles frame 0's removal (in a nested loop). Its removal must come
  // after its arrival, which cancels it, or the frame would stay listed.
  ControllerFixture f("R7A2,R8A1", {0});
  f.Start();
  f.TakeLog();
  f.listener.onRemoving = [&](const ui::DeviceListController::Entry&) { f.list->OnDeviceChange(f.Removal(1)); };
  f.list->OnDeviceChanges({f.Removal(0), f.Arrival(1)});
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.list->Count(), 0u);
  EXPECT_EQ(f.TakeLog(), (V{"removed item 0", "changed", "removing 0", "status 159 2 4", "status 159 2 4"}));
}

TEST(DeviceListArrival, RemovalAfterTheIndexWrappedCancelsOnlyTheEntryThatGoes) {
  ControllerFixture f("R7A2,R8A1", {0});
  f.Start();
  const std::shared_ptr<ui::TouchDevice> stays = f.list->Selected();
  ASSERT_EQ(stays->m_index, 0);
  // 255 more entries come and go, so the next one gets index 0 again.
  for (int i = 0; i < 255; ++i) {
    f.Arrive(1);
    f.list->OnDeviceChange(f.Removal(1));
  }
  f.Arrive(1);
  const std::shared_ptr<ui::TouchDevice> goes = f.list->Selected();
  ASSERT_EQ(goes->m_index, 0);
  ASSERT_NE(goes->m_id, stays->m_id);

  // A page worker's transfer on each frame is under way.
  stays->m_pHidDevice->ClearCancel();
  goes->m_pHidDevice->ClearCancel();
  std::vector<std::uint64_t> removedIds;
  f.listener.onRemoving = [&](const ui::DeviceListController::Entry& e) {
    EXPECT_EQ(e->m_index, 0);  // the index alone cannot tell the two apart
    removedIds.push_back(f.list->Removing()->m_id);
  };
  f.list->OnDeviceChange(f.Removal(1));
  EXPECT_EQ(removedIds, std::vector<std::uint64_t>{goes->m_id});
  EXPECT_TRUE(goes->m_pHidDevice->Removed());
  EXPECT_FALSE(stays->m_pHidDevice->Cancelled());
  EXPECT_NE(stays->m_pHidDevice->Kind(), dev::IfaceNone);
  EXPECT_FALSE(f.closed[0]->load());
  EXPECT_EQ(f.list->Count(), 1u);
}

TEST(DeviceListArrival, ClosingWithArrivalsUnderWayLeavesNoPortOpenAndLateResultsFindNothing) {
  ControllerFixture f("R7A2,R8A1", {});
  f.Start();
  f.TakeLog();
  f.list->OnDeviceChange(f.Arrival(0));
  f.list->CloseAll();
  EXPECT_EQ(f.list->PendingArrivals(), 0u);
  EXPECT_TRUE(f.closed[0]->load());
  f.tasks.RunPosted();  // the worker's result, after the close
  EXPECT_EQ(f.list->Count(), 0u);
  EXPECT_TRUE(f.listener.log.empty());

  // And after the list itself is gone.
  f.list->OnDeviceChange(f.Arrival(1));
  f.list.reset();
  EXPECT_TRUE(f.closed[1]->load());
  f.tasks.RunPosted();
  EXPECT_TRUE(f.listener.log.empty());
}

// ---- The main dialog ----

// The window goes on answering while a plugged-in frame says nothing: a timer
// keeps ticking and the window keeps painting; the entry comes when the
// frame answers.
TEST(DeviceListDialog, PlugInOfAFrameThatDoesNotAnswerKeepsTheWindowAnswering) {
  DialogFixture f("R7A2,R8A1", {0});
  f.Start();
  f.dlg->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dlg.get()));
  testsupport::PaintCounter counter;
  const int& paints = counter.paints;
  f.dlg->installEventFilter(&counter);
  f.ClearRecords();

  f.reads[1]->Close();
  f.dlg->OnDeviceChange(f.Event(1, plat::DeviceEvent::Arrival));
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    f.dlg->update();
  });
  timer.start(1);
  const bool ticked = QTest::qWaitFor([&] { return ticks >= 20 && paints >= 5; }, 10000);
  // All the while the frame was being asked.
  EXPECT_EQ(f.reads[1]->Waiting(), 1);
  EXPECT_EQ(f.dlg->Devices().PendingArrivals(), 1u);
  ASSERT_TRUE(ticked) << ticks << " ticks, " << paints << " paints";
  EXPECT_EQ(f.Items(), std::vector<std::string>{f.Serial(0)});
  EXPECT_TRUE(f.page(0)->got.empty());

  f.reads[1]->Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.combo()->count() == 2; }, 10000));
  timer.stop();
  EXPECT_EQ(f.Items(), (std::vector<std::string>{f.Serial(0), f.Serial(1)}));
  EXPECT_EQ(f.combo()->currentIndex(), 1);
  const auto selected = f.dlg->Devices().Selected();
  EXPECT_EQ(selected->m_path, f.frames.Path(1));
  EXPECT_EQ(f.page(0)->SelectedDevice(), selected);
  EXPECT_EQ(ui::SelectedDevice(f.combo()), selected);
  EXPECT_EQ(ui::DeviceOfItem(f.combo(), 1), selected);
  QCoreApplication::processEvents();
  const std::vector<std::pair<std::uint32_t, std::uintptr_t>> want = {{ui::WM_DEV_CHANGED, 0}, {ui::WM_DEV_ARRIVED, 0}};
  EXPECT_EQ(f.page(0)->got, want);
  EXPECT_EQ(f.page(1)->got, want);
  EXPECT_EQ(f.dlg->StatusLine().Id(), 210u);
  f.dlg->removeEventFilter(&counter);
}

}  // namespace
