// The Advanced page over simulated frames: what a single update sends and
// what it reports, each failure's texts and the way back, batch mode over
// arrivals, and an unplug during the firmware write. The update runs on the
// page's loop and worker threads, so these also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "sensor/ScanPattern.h"
#include "sim/ScanPatternGen.h"
#include "sim/SeriesDescription.h"
#include "toolspage_fixture.h"

namespace {

using toolstest::CommandLog;
using toolstest::Text;
using toolstest::ToolsPageFixture;
using Strings = std::vector<std::string>;

constexpr std::uint32_t kAllSeries = 0x3Fu << 20;

// A scan pattern other than the one the frames hold (their largest shape).
std::vector<std::uint8_t> SmallPattern() {
  return sim::BuildScanPattern(*sim::DescribeSeries("R7A2", sim::FrameShape{}));
}

std::filesystem::path WriteQts(ToolsPageFixture& f, const std::vector<std::uint8_t>& image) {
  return f.dir.Write(toolstest::QtsName(image) + ".qts", image);
}

std::size_t Controllers(sim::SimulatedFrame& frame) {
  return std::size_t{frame.m_state.status[offsetof(dev::DevStatus, emFound)]} +
         frame.m_state.status[offsetof(dev::DevStatus, pdFound)];
}

std::vector<std::pair<std::uint32_t, std::intptr_t>> Statuses(const toolstest::ShownRecorder& shown) {
  std::vector<std::pair<std::uint32_t, std::intptr_t>> out;
  for (const auto& s : shown.statuses) out.emplace_back(s.id, s.lParam);
  return out;
}

TEST(ToolsPage, UpdateWritesFirmwareAndScanPatternInitialisesTheSspsAndRestarts) {
  ToolsPageFixture f;
  f.Start();
  const std::vector<std::uint8_t> qts = toolstest::QtsBytes(2000, kAllSeries);
  const std::vector<std::uint8_t> qsp = SmallPattern();
  ASSERT_NE(qsp, f.Frame().m_state.scanPattern);
  f.Choose(ui::CDlgTools::kIdBrowseQts, WriteQts(f, qts));
  f.Choose(ui::CDlgTools::kIdBrowseQsp, f.dir.Write("pattern.qsp", qsp));
  EXPECT_EQ(f.shown.StatusIds(), (std::vector<std::uint32_t>{223, 225}));
  EXPECT_EQ(f.dialogs.asked, (std::vector<QString>{"Qalo Touch System(*.qts)|qts", "Qalo Scan Pattern(*.qsp)|qsp"}));
  ASSERT_TRUE(f.Button(ui::CDlgTools::kIdUpdate)->isEnabled());
  f.ClearLogs();

  f.Button(ui::CDlgTools::kIdUpdate)->click();
  QCoreApplication::processEvents();

  sim::SimulatedFrame& frame = f.Frame();
  EXPECT_EQ(CommandLog(frame), (Strings{"A0 08", "B1r", "BEw", "B2w", "B8r", "B9r", "AF 06"}));
  EXPECT_TRUE(frame.m_log.violations.empty()) << frame.m_log.violations.front();
  ASSERT_EQ(frame.m_log.firmwareImages.size(), 1u);
  EXPECT_EQ(frame.m_log.firmwareImages[0], qts);  // the whole file
  EXPECT_EQ(frame.m_log.sspSteps.size(), Controllers(frame));
  EXPECT_EQ(f.shown.StatusIds(), (std::vector<std::uint32_t>{229, 231, 264}));
  EXPECT_EQ(f.shown.progress, (Strings{"start " + Text(194), "ok " + Text(196), "start " + Text(195), "ok " + Text(197),
                                       "start " + Text(265), "ok " + Text(197)}));
  // A pause before the information read, then two around each step's reset.
  EXPECT_EQ(f.sleeper.Pauses(), (std::vector<std::uint32_t>(7, ui::kUpdateStepPauseMs)));
  EXPECT_EQ(f.page->Progress(), nullptr);

  // The restart took the frame off the bus until its restart time passed;
  // then it gives back what it was given, and the sensor model takes it.
  std::vector<plat::DeviceEvent> bus;
  f.frames.TakeEvents(bus);
  ASSERT_EQ(bus.size(), 1u);
  EXPECT_EQ(bus[0].kind, plat::DeviceEvent::Removal);
  EXPECT_EQ(f.frames.Connect(f.frames.Node(0)), nullptr);
  f.clock.Advance(simframes::kRestartMs);
  f.frames.TakeEvents(bus);
  ASSERT_EQ(bus.size(), 2u);
  EXPECT_EQ(bus[1].kind, plat::DeviceEvent::Arrival);
  dev::HidDevice reader(f.clock, f.clock);
  reader.AttachPort(f.frames.Connect(f.frames.Node(0)));
  std::int32_t size = 0;
  ASSERT_EQ(reader.GetScanPattern(nullptr, size), dev::ResOk);
  std::vector<std::uint8_t> back(static_cast<std::size_t>(size));
  ASSERT_EQ(reader.GetScanPattern(back.data(), size), dev::ResOk);
  EXPECT_EQ(back, qsp);
  auto model = std::make_unique<sensor::ScanPattern>();
  EXPECT_TRUE(sensor::LoadScanPattern(back, *model));
}

TEST(ToolsPage, SspErrorAtTheSecondPdStepShowsItsDetailAndRestoresTheModeWithoutRestart) {
  ToolsPageFixture f;
  f.Start();
  f.Choose(ui::CDlgTools::kIdBrowseQsp, f.dir.Write("p.qsp", SmallPattern()));
  f.ClearLogs();
  sim::SimulatedFrame& frame = f.Frame();
  frame.m_state.sspFailStep = 1;  // PD controller 1
  frame.m_state.sspError = 0x05;

  f.Button(ui::CDlgTools::kIdUpdate)->click();
  QCoreApplication::processEvents();

  EXPECT_EQ(CommandLog(frame), (Strings{"A0 08", "B2w", "B8r", "B9r", "A0 0F"}));
  const std::size_t em = frame.m_state.status[offsetof(dev::DevStatus, emFound)];
  EXPECT_EQ(frame.m_log.sspSteps.size(), em + 2);  // nothing after the failed step
  EXPECT_TRUE(frame.m_log.restarts.empty());
  EXPECT_EQ(Statuses(f.shown), (std::vector<std::pair<std::uint32_t, std::intptr_t>>{{231, 0}, {263, 0x0105}}));
  EXPECT_EQ(f.shown.statuses.back().kind, ui::kStatusError);
  EXPECT_EQ(QString::fromStdU16String(f.dlg->StatusLine().Text()).toStdString(), "Failed to initialize SSP(0105)");
  EXPECT_EQ(f.shown.progress.back(), "fail " + Text(199));
}

// One failure per row: what the frame does, what the page loaded, and what it sends and shows.
struct FailureCase {
  const char* name;
  std::uint8_t seriesLetter;  // 0: the series' own
  std::uint32_t compatWord;   // with a QTS image; 0 and !qts: none
  bool qts;
  bool qsp;
  std::function<void(sim::SimulatedFrame&)> setup;
  Strings commands;
  std::vector<std::pair<std::uint32_t, std::intptr_t>> statuses;
  Strings progress;
};

TEST(ToolsPage, EachFailureShowsItsTextsAndEndsInNormalMode) {
  using sim::Fault;
  using sim::FaultKind;
  using sim::Stage;
  const std::uint32_t withoutD = kAllSeries & ~(1u << 22);
  const FailureCase cases[] = {
      {"image not meant for series D",
       'D',
       withoutD,
       true,
       false,
       nullptr,
       {"A0 08", "B1r", "A0 0F"},
       {{228, 0}},
       {"fail " + Text(198)}},
      {"image not meant for series d",
       'd',
       withoutD,
       true,
       false,
       nullptr,
       {"A0 08", "B1r", "A0 0F"},
       {{228, 0}},
       {"fail " + Text(198)}},
      {"information unreadable before the firmware step",
       0,
       kAllSeries,
       true,
       false,
       [](sim::SimulatedFrame& fr) {
         fr.m_state.faults.push_back(Fault{FaultKind::NoReply, dev::CmdDevInfo, Stage::Any, {}, 0, -1});
       },
       {"A0 08", "B1r", "A0 0F"},
       {{228, 0}},
       {"fail " + Text(198)}},
      {"firmware write refused mid-way",
       0,
       kAllSeries,
       true,
       false,
       [](sim::SimulatedFrame& fr) {
         fr.m_state.faults.push_back(Fault{FaultKind::WrongAckValue, dev::CmdFirmware, Stage::Data, 3u, 0, 1});
       },
       {"A0 08", "B1r", "BEw", "A0 0F"},
       {{228, 0}},
       {"start " + Text(194), "fail " + Text(198)}},
      {"scan-pattern write refused: the SSPs are still initialised",
       0,
       0,
       false,
       true,
       [](sim::SimulatedFrame& fr) {
         fr.m_state.faults.push_back(Fault{FaultKind::WrongAckValue, dev::CmdScanPattern, Stage::Data, 0u, 0, 1});
       },
       {"A0 08", "B2w", "B8r", "B9r", "A0 0F"},
       {{230, 0}, {264, 0}},
       {"start " + Text(195), "fail " + Text(199), "start " + Text(265), "ok " + Text(197)}},
      {"status with its error word set is no SSP success",
       0,
       0,
       false,
       true,
       [](sim::SimulatedFrame& fr) { fr.m_state.status[0] = 1; },
       {"A0 08", "B2w", "B8r", "A0 0F"},
       {{231, 0}, {263, 0xE100}},
       {"start " + Text(195), "ok " + Text(197), "start " + Text(265), "fail " + Text(199)}},
      {"series A is not tested",
       'A',
       0,
       true,
       false,
       nullptr,
       {"A0 08", "B1r", "BEw", "AF 06"},
       {{229, 0}},
       {"start " + Text(194), "ok " + Text(196)}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolsPageFixture f;
    if (c.seriesLetter != 0) f.Frame().m_state.info.seriesLetter = c.seriesLetter;
    f.Start();
    if (c.qts) f.Choose(ui::CDlgTools::kIdBrowseQts, WriteQts(f, toolstest::QtsBytes(1856, c.compatWord)));
    if (c.qsp) f.Choose(ui::CDlgTools::kIdBrowseQsp, f.dir.Write("p.qsp", SmallPattern()));
    f.ClearLogs();
    if (c.setup) c.setup(f.Frame());

    f.Button(ui::CDlgTools::kIdUpdate)->click();
    QCoreApplication::processEvents();

    EXPECT_EQ(CommandLog(f.Frame()), c.commands);
    EXPECT_EQ(Statuses(f.shown), c.statuses);
    EXPECT_EQ(f.shown.progress, c.progress);
  }
}

TEST(ToolsPage, ASingleUpdatesDialogOpensWithItsFirstStepNotAskingForAFrame) {
  const struct {
    const char* what;
    bool qts, qsp;
    std::uint32_t text;
  } cases[] = {
      {"firmware and scan pattern", true, true, 194},
      {"firmware only", true, false, 194},
      {"scan pattern only", false, true, 195},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ToolsPageFixture f;
    f.Start();
    if (c.qts) f.Choose(ui::CDlgTools::kIdBrowseQts, WriteQts(f, toolstest::QtsBytes(1856, kAllSeries)));
    if (c.qsp) f.Choose(ui::CDlgTools::kIdBrowseQsp, f.dir.Write("p.qsp", SmallPattern()));
    f.ClearLogs();
    f.Button(ui::CDlgTools::kIdUpdate)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.shown.opened, (Strings{Text(c.text)}));
  }
}

TEST(ToolsPage, UpdateWithoutADeviceShowsNoDeviceFound) {
  ToolsPageFixture f("R7A2", {});
  f.Start();
  f.Choose(ui::CDlgTools::kIdBrowseQsp, f.dir.Write("p.qsp", SmallPattern()));
  f.ClearLogs();
  f.Button(ui::CDlgTools::kIdUpdate)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(f.shown.StatusIds(), (std::vector<std::uint32_t>{159}));
  EXPECT_TRUE(f.shown.progress.empty());
}

TEST(ToolsPage, BatchUpdateRunsOnePassPerArrivalUntilFinish) {
  ToolsPageFixture f("R7A2,R7A2,R7A2", {});
  const std::vector<std::uint8_t> qsp = SmallPattern();
  // What the frames have received, as the worker sends it.
  std::atomic<int> idle[3] = {0, 0, 0};
  std::atomic<std::size_t> sspSteps[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i)
    f.Frame(i).m_state.onRequest = [&, i](const sim::Report& r) {
      const std::uint8_t command = toolstest::CommandOf(r);
      if (command == dev::CmdSetMode && r[1] == 0x08) ++idle[i];
      if (command == dev::CmdSspInit) ++sspSteps[i];
    };
  f.Start();
  f.Choose(ui::CDlgTools::kIdBrowseQsp, f.dir.Write("p.qsp", qsp));
  f.ClearLogs();
  const std::size_t steps = Controllers(f.Frame(2));

  // No frame at first: the first pass is empty and the loop waits. Each
  // further frame is plugged in once the pass before has begun; Finish is
  // pressed while the last pass still runs.
  int stage = -1;
  f.During([&] {
    if (stage == -1) {
      f.Arrive(0);
      stage = 0;
    } else if (stage == 0 && idle[0] > 0) {
      f.Arrive(1);
      stage = 1;
    } else if (stage == 1 && idle[1] > 0) {
      f.Arrive(2);
      stage = 2;
    } else if (stage == 2 && sspSteps[2] == steps) {
      f.PressFinish();
      return true;
    }
    return false;
  });
  f.Button(ui::CDlgTools::kIdBatchUpdate)->click();
  QCoreApplication::processEvents();

  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    sim::SimulatedFrame& frame = f.Frame(i);
    EXPECT_EQ(idle[i].load(), 1);
    // Batch passes leave the frame idle for the next step of its production: no restart.
    // The list reads each frame on its arrival, then its pass runs.
    EXPECT_EQ(CommandLog(frame), (Strings{"B1r", "B8r", "A0 08", "B2w", "B8r", "B9r"}));
    EXPECT_EQ(frame.m_state.scanPattern, qsp);
    EXPECT_EQ(frame.m_log.sspSteps.size(), steps);  // the last pass finished after Finish
  }
  const std::vector<std::uint32_t> pass(4, ui::kUpdateStepPauseMs);
  std::vector<std::uint32_t> expected;
  for (int n = 0; n < 3; ++n) {
    expected.push_back(ui::kArrivalPauseMs);
    expected.insert(expected.end(), pass.begin(), pass.end());
  }
  EXPECT_EQ(f.sleeper.Pauses(), expected);
  EXPECT_EQ(f.page->Progress(), nullptr);
}

TEST(ToolsPage, UnplugDuringTheFirmwareWriteStopsBeforeTheNextPacketAndAbandonsThePass) {
  ToolsPageFixture f;
  f.Start();
  const std::vector<std::uint8_t> qts = toolstest::QtsBytes(58 * 40, kAllSeries);
  f.Choose(ui::CDlgTools::kIdBrowseQts, WriteQts(f, qts));
  f.Choose(ui::CDlgTools::kIdBrowseQsp, f.dir.Write("p.qsp", SmallPattern()));
  f.ClearLogs();
  std::shared_ptr<ui::TouchDevice> entry = f.Entry(0);
  ASSERT_TRUE(entry);
  const dev::HidDevice* hid = entry->m_pHidDevice.get();
  const std::weak_ptr<ui::TouchDevice> watched = entry;
  entry.reset();

  // Packet 5 waits until the frame is being removed.
  std::atomic<bool> atPacket{false};
  f.Frame().m_state.onRequest = [&](const sim::Report& r) {
    if (r[0] != dev::kDataPacketId || dev::LoadU32(r.data() + 1) != 5 || atPacket) return;
    atPacket = true;
    devlisttest::WaitUntil([&] { return hid->Removed(); });
  };
  std::chrono::steady_clock::duration removalTook{};
  f.During([&] {
    if (!atPacket) return false;
    const auto t0 = std::chrono::steady_clock::now();
    f.Remove(0);
    removalTook = std::chrono::steady_clock::now() - t0;
    return true;
  });
  f.Button(ui::CDlgTools::kIdUpdate)->click();
  QCoreApplication::processEvents();

  sim::SimulatedFrame& frame = f.Frame();
  EXPECT_EQ(toolstest::DataPackets(frame, dev::CmdFirmware), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  // Nothing after the write: no scan pattern, no SSPs, no mode or restart on a frame that went.
  EXPECT_EQ(CommandLog(frame), (Strings{"A0 08", "B1r", "BEw"}));
  EXPECT_TRUE(frame.m_log.firmwareImages.empty());
  EXPECT_EQ(f.shown.progress, (Strings{"start " + Text(194), "fail " + Text(198)}));
  const std::vector<std::uint32_t> ids = f.shown.StatusIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), 228u), ids.end());
  // The handler's wait lasted only until the command gave up, far from any time-out.
  EXPECT_LT(removalTook, std::chrono::milliseconds(dev::kReplyTimeoutMs));
  EXPECT_EQ(f.Entry(0), nullptr);
  EXPECT_TRUE(watched.expired());  // freed once the page and its threads let go
}

}  // namespace

// Qt paints on pooled threads of its own, and its queued events carry the
// threads' reports to the UI thread, both synchronised inside the
// (uninstrumented) Qt libraries; the thread checker is to look at our code.
extern "C" [[gnu::used]] const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
extern "C" [[gnu::used]] const char* __tsan_default_suppressions() {
  return "race:libQt6Gui.so.6\nrace:libQt6Core.so.6\nrace:libQt6Widgets.so.6\n";
}
