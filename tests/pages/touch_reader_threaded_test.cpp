// The touch reader on its own thread against the simulated frame's
// touch-point replies: the commands it sends and in which order, the
// readings it hands over, a removal; then the whole icon calibration from
// the shortcut-icon editor, the frame touched at the two icons of a top side,
// and a removal while the calibration is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/ManualClock.h"
#include "calibration/CalMath.h"
#include "device/ByteOrder.h"
#include "device/DevCommands.h"
#include "device/DevConfig.h"
#include "device/HidDevice.h"
#include "sim/SimFrame.h"
#include "pages/TabPages.h"
#include "shell/Controls.h"
#include "pages/DlgShutcutConfig.h"
#include "pages/DlgShutcutProgress.h"
#include "pages/ShortcutDialogs.h"
#include "strings/StringTables.h"
#include "pagelogic/TouchDevice.h"
#include "pagelogic/TouchReader.h"

namespace {

std::uint8_t CommandOf(const sim::Report& r) {
  if (r[0] != dev::kShortCommandId && r[0] != dev::kWriteRequestId && r[0] != dev::kReadRequestId) return 0;
  return r[5] < r[0] ? r[r[5]] : 0;
}

// Waits for another thread without running the UI thread's events, so no
// timer of a dialog ticks on its own meanwhile.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::uint32_t FunOfWire(const std::vector<std::uint8_t>& wire) {
  return wire.size() >= 14 ? dev::LoadU32(wire.data() + 10) : 0xDEADu;
}

// A frame behind a HidDevice whose touch replies come from one finger that
// the test moves. Everything the frame keeps is touched on the reader's
// thread only, until the reader is joined.
struct FrameFixture {
  FrameFixture() {
    frame->m_state.recordRequests = false;  // the reader polls without a pause
    frame->m_state.onRequest = [this](const sim::Report& r) { OnRequest(r); };
    hid->AttachPort(sim::ConnectPort(frame));
    std::memset(record.get(), 0, sizeof *record);
    dev::MakeDefaultDevConfig('A', *record);
  }

  void OnRequest(const sim::Report& r) {
    const std::uint8_t cmd = CommandOf(r);
    if (cmd == 0) return;
    if (cmd != dev::CmdTouchPoints || commands.empty() || commands.back() != dev::CmdTouchPoints)
      commands.push_back(cmd);
    if (cmd != dev::CmdTouchPoints) return;
    readings.fetch_add(1, std::memory_order_relaxed);
    if (onReading) onReading(readings.load(std::memory_order_relaxed));
    std::lock_guard<std::mutex> lock(fingerLock);
    std::vector<sim::SimTouch> touches;
    if (finger) touches.push_back(*finger);
    frame->m_state.touchReplies.push_back(sim::ShortTouchReply(32767, 32767, touches));
  }
  void SetFinger(std::optional<sim::SimTouch> f) {
    std::lock_guard<std::mutex> lock(fingerLock);
    finger = f;
  }

  testsupport::ManualClock clock{5000};
  std::shared_ptr<sim::SimulatedFrame> frame = std::make_shared<sim::SimulatedFrame>(&clock);
  std::unique_ptr<dev::HidDevice> hid = std::make_unique<dev::HidDevice>(clock, clock);
  std::unique_ptr<dev::DevConfig> record = std::make_unique<dev::DevConfig>();
  std::vector<std::uint8_t> commands;  // consecutive touch-point requests counted once
  std::atomic<int> readings{0};
  std::function<void(int)> onReading;  // on the reader's thread
  std::mutex fingerLock;
  std::optional<sim::SimTouch> finger;
};

TEST(TouchReader, PolledModeWithoutCalibrationThenReadingsThenTheFramesOwnSettingsBack) {
  // The frame's own calibration bit comes back as it was, set or clear.
  for (bool calOn : {true, false}) {
    SCOPED_TRACE(calOn);
    FrameFixture f;
    const std::uint32_t fun = calOn ? (f.record->FunSettings | dev::FunBit::CalCoord)
                                    : (f.record->FunSettings & ~dev::FunBit::CalCoord);
    f.record->FunSettings = fun;
    f.SetFinger(sim::SimTouch{4, 0, 1234, 567});
    ui::IconSampler sampler(ui::SideFlag::Top);
    std::atomic<bool> run{true};
    f.onReading = [&](int n) {
      if (n == 3) run.store(false, std::memory_order_relaxed);
    };
    std::thread reader([&] { ui::RunTouchReader(*f.hid, *f.record, 9, run, sampler, f.clock); });
    reader.join();

    const std::vector<std::uint8_t> order = {dev::CmdSetMode, dev::CmdShortSettings, dev::CmdTouchPoints,
                                             dev::CmdShortSettings, dev::CmdSetMode};
    EXPECT_EQ(f.commands, order);
    EXPECT_EQ(f.readings.load(), 3);
    EXPECT_EQ(f.frame->m_log.modes, (std::vector<std::uint32_t>{8 | 3, 8 | 7}));
    ASSERT_EQ(f.frame->m_log.shortSettings.size(), 2u);
    EXPECT_EQ(FunOfWire(f.frame->m_log.shortSettings[0]), fun & ~0x800u);
    EXPECT_EQ(FunOfWire(f.frame->m_log.shortSettings[1]), fun);
    EXPECT_TRUE(f.frame->m_log.violations.empty());
    // The readings reached the sampler with the frame's ranges.
    EXPECT_TRUE(sampler.SampleActive());
    EXPECT_EQ(sampler.Tick(), ui::TickOutcome::Sampling);
    EXPECT_EQ(sampler.Targets().items[0].x[0], 1234);
    EXPECT_EQ(sampler.Targets().items[0].y[0], 567);
  }
}

TEST(TouchReader, AFrameRemovedWhileItReadsIsSentNothingMoreAndFailedReadingsPause) {
  FrameFixture f;
  ui::IconSampler sampler(ui::SideFlag::Left);
  std::atomic<bool> run{true};
  f.onReading = [&](int n) {
    if (n == 2) f.hid->MarkRemoved();  // the page's removal, between two readings
  };
  std::thread reader([&] { ui::RunTouchReader(*f.hid, *f.record, 0, run, sampler, f.clock); });
  const auto paused = [&] {
    const std::vector<std::uint32_t> s = f.clock.Sleeps();
    return std::find(s.begin(), s.end(), ui::kTouchRetryPauseMs) != s.end();
  };
  EXPECT_TRUE(WaitFor(paused));
  run.store(false, std::memory_order_relaxed);
  reader.join();
  EXPECT_EQ(f.commands, (std::vector<std::uint8_t>{dev::CmdSetMode, dev::CmdShortSettings, dev::CmdTouchPoints}));
  EXPECT_EQ(f.readings.load(), 2);
  EXPECT_EQ(f.frame->m_log.modes, std::vector<std::uint32_t>{8 | 3});
  EXPECT_EQ(f.frame->m_log.shortSettings.size(), 1u);
}

// ---- from the editor ----

struct EditorFixture : FrameFixture {
  EditorFixture() {
    device->m_index = 7;
    device->m_state = ui::DeviceOpened;
    device->m_pHidDevice = std::move(hid);
    // A top side of three 20 x 15 mm icons, 5 mm apart, saved but not calibrated.
    ui::IconRow rows[3] = {};
    for (ui::IconRow& r : rows) r.KeyConfig = 1;
    const int spacing[3] = {5, 5, 0};
    EXPECT_TRUE(ui::BuildSideBlock(record->ButtonRects[0], ui::IconSideTop, 3, 20, 15, rows, spacing));
    record->ButtonRectCount = 1;
    ui::AddShortcutDialogs(services, clock);
  }
  // Clicks Icons Calibration; `body` runs inside the calibration's modal run.
  void Calibrate(ui::CDlgShutcutConfig& editor, const std::function<void(ui::CDlgShutcutProgress&)>& body) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<ui::CDlgShutcutProgress*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      ran = true;
      body(*dlg);
    });
    auto* button = qobject_cast<QPushButton*>(ui::FindControl(&editor, ui::kIdIconsCalibration));
    ASSERT_TRUE(button != nullptr && button->isEnabled());
    button->click();
    EXPECT_TRUE(ran);
  }
  // Holds the finger down until the bar has filled and the step is taken.
  static void HoldStep(ui::CDlgShutcutProgress& dlg) {
    ASSERT_TRUE(WaitFor([&] { return dlg.Sampler().SampleActive(); }));
    for (int i = 0; i < 51; ++i) dlg.OnTimer(ui::CDlgShutcutProgress::kTimerSample);
  }

  std::shared_ptr<ui::TouchDevice> device = std::make_shared<ui::TouchDevice>();
  ui::ShortcutEditorServices services;
};

TEST(IconCalibrationRun, TouchesAtTheTwoIconsOfTheTopSideGiveItsCoefficients) {
  EditorFixture f;
  ui::CDlgShutcutConfig editor(f.services);
  editor.SetDevice(f.device, *f.record);
  editor.OnInitDialog();
  ASSERT_EQ(editor.SideFlags(), ui::SideFlag::Top);
  const dev::ButtonRect before = editor.WorkRecord().ButtonRects[1];

  f.Calibrate(editor, [&](ui::CDlgShutcutProgress& dlg) {
    EXPECT_TRUE(editor.ReaderRunning());
    f.SetFinger(sim::SimTouch{1, 0, 3000, 1000});
    EditorFixture::HoldStep(dlg);
    EXPECT_EQ(dlg.Sampler().Prompt(), 277u);
    EXPECT_EQ(std::memcmp(&editor.WorkRecord().ButtonRects[1], &before, sizeof before), 0);
    f.SetFinger(sim::SimTouch{1, 2, 3000, 1000});
    ASSERT_TRUE(WaitFor([&] { return !dlg.Sampler().WaitingForRelease(); }));
    f.SetFinger(sim::SimTouch{2, 0, 20000, 1000});
    EditorFixture::HoldStep(dlg);
    EXPECT_TRUE(dlg.Sampler().Completed());
    dlg.OnTimer(ui::CDlgShutcutProgress::kTimerClose);
  });
  EXPECT_FALSE(editor.ReaderRunning());

  const cal::IconCalInput expected{0xB1, 1, 1, 3, 700, 150, 32767, 32767, 3000, 20000, 1000, 1000, 100, 600, 75, 75};
  dev::ButtonRect direct = before;
  cal::ComputeIconRectCoefficients(expected, direct);
  EXPECT_NE(dev::LoadField(direct, &dev::ButtonRect::TouchHorCoordinateDx), 0);
  EXPECT_EQ(std::memcmp(&editor.WorkRecord().ButtonRects[1], &direct, sizeof direct), 0);
  EXPECT_NE(editor.WorkRecord().FunSettings & dev::FunBit::CalButton, 0u);

  const std::uint32_t fun = f.record->FunSettings;
  EXPECT_EQ(f.commands, (std::vector<std::uint8_t>{dev::CmdSetMode, dev::CmdShortSettings, dev::CmdTouchPoints,
                                                   dev::CmdShortSettings, dev::CmdSetMode}));
  ASSERT_EQ(f.frame->m_log.shortSettings.size(), 2u);
  EXPECT_EQ(FunOfWire(f.frame->m_log.shortSettings[0]), fun & ~0x800u);
  EXPECT_EQ(FunOfWire(f.frame->m_log.shortSettings[1]), fun);
  EXPECT_EQ(f.frame->m_log.modes, (std::vector<std::uint32_t>{8 | 3, 8 | 7}));
}

TEST(IconCalibrationRun, ARemovalWhileItRunsJoinsTheReaderClosesItAndChangesNothing) {
  EditorFixture f;
  f.SetFinger(sim::SimTouch{1, 0, 3000, 1000});
  const cal::ShortcutEditorHook hook = ui::MakeShortcutEditorHook(f.services);
  bool editorRan = false;
  bool progressClosed = false;
  std::unique_ptr<dev::DevConfig> work;
  QTimer::singleShot(0, [&] {
    auto* editor = qobject_cast<ui::CDlgShutcutConfig*>(QApplication::activeModalWidget());
    ASSERT_NE(editor, nullptr);
    editorRan = true;
    const dev::ButtonRect before = editor->WorkRecord().ButtonRects[1];
    f.Calibrate(*editor, [&](ui::CDlgShutcutProgress& dlg) {
      EditorFixture::HoldStep(dlg);
      for (int i = 0; i < 20; ++i) dlg.OnTimer(ui::CDlgShutcutProgress::kTimerSample);
      // What the page's removal does: the mark, then the editor is closed.
      f.device->m_pHidDevice->MarkRemoved();
      hook.closeForRemoval();
      EXPECT_FALSE(editor->ReaderRunning());
      progressClosed = !dlg.isVisible() && dlg.result() == QDialog::Rejected;
    });
    EXPECT_EQ(std::memcmp(&editor->WorkRecord().ButtonRects[1], &before, sizeof before), 0);
  });
  hook.run(f.device, *f.record);
  EXPECT_TRUE(editorRan);
  EXPECT_TRUE(progressClosed);
  // Nothing reached the frame after its removal: no settings, no mode back.
  EXPECT_EQ(f.commands, (std::vector<std::uint8_t>{dev::CmdSetMode, dev::CmdShortSettings, dev::CmdTouchPoints}));
  EXPECT_EQ(f.frame->m_log.modes, std::vector<std::uint32_t>{8 | 3});
}

}  // namespace

// Qt paints on pooled threads of its own and synchronises them inside the
// (uninstrumented) Qt libraries; the thread checker is to look at our code.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
