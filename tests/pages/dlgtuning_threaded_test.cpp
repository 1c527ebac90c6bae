// The Calibration page in the main dialog over simulated frames, on a
// two-screen offscreen desktop: whole calibrations through the page's thread,
// whose pauses a gate hands out one pass at a time; fine tuning, reset and the
// save at page end; device removal while calibrating.
#include "pages/CalibrationPage.h"

#include <gtest/gtest.h>

#include "calwindow/ScreensMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "calwindow/CalWindow.h"
#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "held_request.h"
#include "shell/Controls.h"
#include "shell/devicelist_fixture.h"
#include "strings/StringTables.h"
#include "support/ManualClock.h"

namespace {

using namespace std::chrono_literals;

// Time for the calibration window session. main hands it to the screen setup, so it is one object
// for the whole program and keeps running forward from test to test. It is separate from the
// fixture's own clock, which drives the simulated frames and the dialog.
testsupport::ManualClock g_windowClock{200000};

// The calibration thread's pauses: each poll pause waits until the test lets
// one more pass run; the write pauses pass unless held.
class PassGate final : public dev::Sleeper {
 public:
  // Runs on the calibration thread and never really sleeps. Only the two named pauses can block; a
  // pause of another length returns as soon as it is recorded.
  void SleepMs(std::uint32_t ms) override {
    std::unique_lock l(m_);
    sleeps_.push_back(ms);
    if (ms == cal::kPollPauseMs) {
      // The arrival is counted and announced before the wait, so the test can see the thread
      // parked while it is still blocked here.
      ++arrivals_;
      cv_.notify_all();
      // Passes are counted, not merely signalled: one granted before the thread gets here is kept
      // and used at once.
      cv_.wait(l, [this] { return passes_ > 0 || open_; });
      // After Open the thread comes through with no pass granted. The test for a positive count
      // keeps passes_ from going below zero, which would swallow later passes.
      if (passes_ > 0) --passes_;
    } else if (ms == cal::kWritePauseMs) {
      // Counted before the wait, so WaitWritePause returns even while the write is being held.
      ++writePauses_;
      cv_.notify_all();
      cv_.wait(l, [this] { return !holdWrites_; });
    }
  }
  // Waits until the thread is parked at the gate for the first time.
  bool WaitParked() {
    // arrivals_ never goes back to zero, so this separates only "never parked" from "has parked",
    // not whether the thread is parked now.
    std::unique_lock l(m_);
    return cv_.wait_for(l, 5s, [this] { return arrivals_ > 0; });
  }
  // One more poll pass; true once the thread is back at the gate.
  bool Pass() {
    std::unique_lock l(m_);
    // Read under the lock before the pass is granted, so only a later arrival satisfies the wait.
    // With arrivals_ at 3 and the thread parked, the pass lets it poll and come back as arrival 4.
    // The thread must already be parked: if it were still on its way, that arrival would count and
    // the call would return one poll early.
    const int n = arrivals_;
    ++passes_;
    cv_.notify_all();
    return cv_.wait_for(l, 5s, [&] { return arrivals_ > n; });
  }
  // Lasting: nothing closes the gate again, so polls can no longer be stepped in this fixture
  // afterwards. A hold on the write pauses stays in force, and the Esc test depends on that.
  void Open() {
    std::lock_guard l(m_);
    open_ = true;
    cv_.notify_all();
  }
  void HoldWrites(bool hold) {
    std::lock_guard l(m_);
    holdWrites_ = hold;
    cv_.notify_all();
  }
  bool WaitWritePause() {
    // Counts write pauses since the gate was made, so an earlier one satisfies it too.
    std::unique_lock l(m_);
    return cv_.wait_for(l, 5s, [this] { return writePauses_ > 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::uint32_t> sleeps_;
  int arrivals_ = 0;
  int passes_ = 0;
  int writePauses_ = 0;
  bool open_ = false;
  bool holdWrites_ = false;
};

// Every status the main dialog is asked to show.
class StatusTap final : public QObject {
 public:
  std::vector<std::uintptr_t> codes;
  std::size_t Count(std::uint32_t id, std::uint8_t kind) const {
    return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), ui::StatusCode(id, kind)));
  }

 protected:
  // Returns false in every case, so the dialog still handles the event. A status that is posted is
  // counted only once events have been processed, so tests pump events before they compare counts.
  bool eventFilter(QObject*, QEvent* e) override {
    if (const auto* p = dynamic_cast<const ui::PanelEvent*>(e); p && p->message() == ui::WM_SHOW_STATUS)
      codes.push_back(p->wParam());
    return false;
  }
};

sim::Fault Fault(sim::FaultKind kind, std::uint8_t command) {
  sim::Fault f;
  f.kind = kind;
  f.command = command;
  return f;
}

dev::DevConfig Decode(const std::vector<std::uint8_t>& image) {
  dev::DevConfig cfg{};
  // A wrong length is reported, but the caller goes on with cfg, which started out zeroed.
  EXPECT_EQ(dev::DecodeDevConfig(image.data(), image.size(), &cfg), static_cast<int>(sizeof(dev::DevConfig)));
  return cfg;
}

// A dialog holding the real page over simulated frames. A test builds it, may alter the frames'
// records, calls Start, and then drives the UI, the gate and the window clock by hand. The frames
// outlive the dialog, so their records and logs can still be read after Stop.
struct PageFixture {
  // The series string gives one simulated frame per comma-separated name, numbered from 0. present
  // lists the frames that device enumeration reports, so an empty list means a frame exists but
  // the dialog finds none.
  PageFixture(const char* series, std::vector<std::size_t> present)
      : frames(series, &clock), source(frames), table(ui::EmptyTabPageTable()) {
    source.present = std::move(present);
  }
  // Covers tests that leave early through a failed ASSERT with the thread still parked. After an
  // explicit Stop it does no harm, since the dialog is already gone.
  ~PageFixture() { Stop(); }

  void Start() {
    // The page pauses on the gate, while the dialog's device sources get the manual clock as their
    // sleeper, so stepping the gate holds up the calibration thread and not the device list. The
    // page goes with the dialog, so this pointer must not be used after Stop.
    page = new cal::CDlgTuning(gate);
    table[0].page = page;
    table[1].page = new devlisttest::RecordingPage("p1");
    ui::DeviceSources sources;
    sources.interfaces = &source;
    sources.portFactory = [this](const std::filesystem::path& node) { return frames.Connect(node); };
    sources.sleeper = &clock;
    ui::BuildOptions options;
    options.tabMask = 0x03;
    dlg = std::make_unique<ui::CPelmorixPanelDlg>(table, options, nullptr, clock, 0x409, sources);
    // Installed before the first events are processed, so statuses delivered during start-up are
    // counted as well. Tests that care take a baseline first.
    dlg->installEventFilter(&status);
    dlg->show();
    QCoreApplication::processEvents();
  }
  // The dialog goes, and with it the page (its thread joined, its tuning saved).
  void Stop() {
    // Both holds must go before the dialog does: destroying the page joins its thread, and a
    // thread parked at the gate would never end.
    gate.HoldWrites(false);
    gate.Open();
    dlg.reset();
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletions alone when no event loop is running, so they are
    // delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  sim::SimulatedFrame& Frame(std::size_t i) { return *frames.Frame(i).frame; }
  std::shared_ptr<ui::TouchDevice> Entry(std::size_t i) {
    return ui::DeviceOfItem(dlg->DeviceCombo(), dlg->Devices().ItemOfPath(frames.Path(i)));
  }
  void Select(std::size_t i) {
    // Qt signals a change only when the index really changes, so selecting the device already
    // shown has no effect.
    dlg->DeviceCombo()->setCurrentIndex(dlg->Devices().ItemOfPath(frames.Path(i)));
    QCoreApplication::processEvents();
  }
  void Click(int id) {
    // click() runs the handler before it returns and does nothing on a disabled button. The ASSERT
    // leaves only this helper, so the calling test carries on after a missing control.
    auto* b = qobject_cast<QAbstractButton*>(ui::FindControl(page, id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
    QCoreApplication::processEvents();
  }

  // Calibration running: the window's own timer stopped (the test ticks).
  bool StartCalibration() {
    Click(cal::kIdCalibrate);
    cal::CalWindowQt* w = cal::OpenCalWindowWidget();
    if (w == nullptr) return false;
    // With the timer stopped, the session moves on only through Tick, in step with the polls the
    // gate lets through.
    w->Timer().stop();
    return gate.WaitParked();
  }
  void Tick() {
    // The clock moves first, so the session sees exactly one tick period gone by.
    g_windowClock.Advance(cal::kCalTickMs);
    cal::CalWindowSession().Tick();
  }
  // Frame i holds the due target at (x, y) until it is accepted, then lifts.
  void HoldTarget(std::size_t i, std::uint16_t range, std::uint16_t x, std::uint16_t y) {
    // Taken before the first touch, because acceptance is recognised by a change from these
    // values.
    const std::uint8_t index = cal::CalWindowSession().TargetIndex();
    const cal::CalBox area = cal::CalWindowSession().Area();
    // Each round queues one touch reply, lets the thread poll it, then ticks the session once, so
    // polls and ticks stay paired. Running through all 60 rounds is not an error here; the
    // callers' checks on area and state show a target that was never accepted.
    for (int n = 0; n < 60; ++n) {
      Frame(i).m_state.touchReplies.push_back(sim::ShortTouchReply(range, range, {{1, 1, x, y, 0, 0}}));
      ASSERT_TRUE(gate.Pass());
      Tick();
      // Acceptance shows in one of three ways: the next target of the same area, a move to the
      // next area, or, after the last area, the end of the running state.
      if (cal::CalWindowSession().TargetIndex() != index || !(cal::CalWindowSession().Area() == area) ||
          cal::CalWindowSession().State() != cal::CalRunning)
        break;
    }
    ASSERT_TRUE(gate.Pass());  // the empty reply lifts the touch
  }
  void CompleteArea(std::size_t i, std::uint16_t range) {
    // The targets sit at a quarter and three quarters of the frame's range, taken row by row from
    // the top left. A range of 4096 gives 1024 and 3072; 2048 gives 512 and 1536.
    const std::uint16_t q1 = range / 4;
    const std::uint16_t q3 = static_cast<std::uint16_t>(range * 3 / 4);
    const std::uint16_t xs[4] = {q1, q3, q1, q3};
    const std::uint16_t ys[4] = {q1, q1, q3, q3};
    for (int t = 0; t < 4; ++t) HoldTarget(i, range, xs[t], ys[t]);
  }
  // Ticks until the window has closed, then lets the thread finish.
  void FinishRun() {
    // At most 200 steps of 100 ms, or 20 simulated seconds. Events are pumped each time so that a
    // posted close takes effect and ends the loop.
    for (int n = 0; n < 200 && cal::OpenCalWindowWidget() != nullptr; ++n) {
      g_windowClock.Advance(100);
      cal::CalWindowSession().Tick();
      QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    // Opened only after the window is gone, so until then the thread stays at its gate and cannot
    // finish early.
    gate.Open();
    WaitThreadEnd();
  }
  void WaitThreadEnd() {
    // Real time, because the thread really runs: about one second at most. Pumping events lets
    // whatever the thread posts to the page be handled meanwhile.
    for (int n = 0; n < 500 && page->ThreadActive(); ++n) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(page->ThreadActive());
  }

  // Order matters: the frames keep a pointer to the clock and the source refers to the frames. dlg
  // comes last and so is destroyed first, while the gate and the tap it uses still exist.
  testsupport::ManualClock clock{10000};
  simframes::SimulatedFrames frames;
  devlisttest::PresentFrames source;
  ui::TabPageTable table;
  PassGate gate;
  StatusTap status;
  cal::CDlgTuning* page = nullptr;
  std::unique_ptr<ui::CPelmorixPanelDlg> dlg;
};

std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
  // Copies the raw object bytes, so a whole packed structure can be compared in one check,
  // including fields nobody thought to name.
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// A CalRect of a whole 1920 x 1080 monitor at x (0 or 1920), touched at the
// quarter points of a square range: the identity mapping, by hand.
std::vector<std::uint8_t> WholeMonitorRect(const dev::DevConfig& record, std::uint8_t monitor, std::uint8_t x1,
                                           std::uint8_t x2) {
  // The record's own TUIO address, TUIO and FLASH words.
  std::vector<std::uint8_t> out = Bytes(reinterpret_cast<const std::uint8_t*>(&record) + offsetof(dev::DevConfig, IP),
                                        8);
  // Multi-byte values are low byte first: 1920 is 0x0780, so 80 07, and 1080 is 0x0438, so 38 04.
  // x1 and x2 are the two low bytes of the monitor's left edge, 00 00 or 80 07.
  const std::vector<std::uint8_t> rest = {
      0x05, 0x00, monitor, 0x00,  // protocol, TouchRectId, MonitorId, rotation
      x1,   x2,   0,       0,    0,    0,    0,    0,    0x80, 0x07, 0,    0,   0x38, 0x04, 0, 0,  // monitor
      x1,   x2,   0,       0,    0,    0,    0,    0,    0x80, 0x07, 0,    0,   0x38, 0x04, 0, 0,  // area
      0,    0,    0,       0,                                                                      // stretches
      0xFF, 0x3F, 0xFF,    0x3F, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x3F};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(CalibrationPage, TwoFramesCalibratedOnTwoScreensGetTheirOwnCalRects) {
  PageFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  // The logs already hold modes from start-up, so their lengths mark where this run's entries
  // begin.
  const std::size_t modes0 = f.Frame(0).m_log.modes.size();
  const std::size_t modes1 = f.Frame(1).m_log.modes.size();
  ASSERT_TRUE(f.StartCalibration());
  EXPECT_TRUE(f.page->Calibrating());
  EXPECT_FALSE(f.dlg->isVisible());
  EXPECT_FALSE(qobject_cast<QWidget*>(ui::FindControl(f.page, cal::kIdCalibrate))->isEnabled());

  // The two frames report in different ranges, 4096 and 2048, yet both must end with the same
  // mapping bytes. This shows that the range is divided out.
  f.CompleteArea(0, 4096);  // frame 0 on (0,0)
  // After four accepted targets the session moves by itself to the second screen, whose left edge
  // is 1920.
  ASSERT_EQ(cal::CalWindowSession().Area().x, 1920);
  f.CompleteArea(1, 2048);  // frame 1 on (1920,0)
  ASSERT_EQ(cal::CalWindowSession().State(), cal::CalComplete);
  f.FinishRun();
  EXPECT_TRUE(f.dlg->isVisible());
  EXPECT_FALSE(f.page->Calibrating());
  EXPECT_TRUE(qobject_cast<QWidget*>(ui::FindControl(f.page, cal::kIdCalibrate))->isEnabled());

  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const dev::DevConfig rec = Decode(f.Frame(i).m_state.configImage);
    EXPECT_EQ(rec.CalRectCount, 1);
    EXPECT_NE(dev::LoadField(rec, &dev::DevConfig::FunSettings) & 0x800u, 0u);
    // Frame 1 was touched on the second screen, so its left edge is 1920, split into 0x80 and
    // 0x07.
    const std::uint8_t x1 = i == 0 ? 0x00 : 0x80;
    const std::uint8_t x2 = i == 0 ? 0x00 : 0x07;
    EXPECT_EQ(Bytes(&rec.CalRects[0], sizeof(dev::CalRect)),
              WholeMonitorRect(rec, static_cast<std::uint8_t>(i), x1, x2));
    const std::vector<std::uint32_t>& modes = f.Frame(i).m_log.modes;
    // Exactly one switch to 11 for the run and one back to 15, with nothing in between or
    // repeated.
    EXPECT_EQ(std::vector<std::uint32_t>(modes.begin() + static_cast<long>(i == 0 ? modes0 : modes1), modes.end()),
              (std::vector<std::uint32_t>{11, 15}));
    // The calibrated record is already on the frame, so no fine tuning is left to be saved at page
    // end.
    EXPECT_EQ(f.Entry(i)->m_tuningDirty, 0);
    EXPECT_TRUE(f.Frame(i).m_log.violations.empty());
  }
  EXPECT_EQ(f.status.Count(cal::kTextCalibrated, ui::kStatusInfo), 2u);
}

TEST(CalibrationPage, EscWritesNothingAndStillRestoresTheMode) {
  PageFixture f("R7A2", {0});
  f.Start();
  const std::vector<std::uint8_t> before = f.Frame(0).m_state.configImage;
  const std::size_t modes = f.Frame(0).m_log.modes.size();
  ASSERT_TRUE(f.StartCalibration());
  // One finished area gives the run results it could write, so the unchanged record below proves
  // they were dropped.
  f.CompleteArea(0, 4096);  // one screen done, then Esc on the second
  QTest::keyClick(cal::OpenCalWindowWidget(), Qt::Key_Escape);
  f.FinishRun();
  EXPECT_EQ(f.Frame(0).m_state.configImage, before);
  EXPECT_EQ(std::vector<std::uint32_t>(f.Frame(0).m_log.modes.begin() + static_cast<long>(modes),
                                       f.Frame(0).m_log.modes.end()),
            (std::vector<std::uint32_t>{11, 15}));
  EXPECT_EQ(f.status.Count(cal::kTextCalibrated, ui::kStatusInfo), 0u);
  EXPECT_TRUE(f.dlg->isVisible());
}

TEST(CalibrationPage, RemovalDuringCalibrationAbortsItForEveryFrameWithoutWrites) {
  PageFixture f("R7A2,R8A1", {0, 1});
  f.Start();
  const std::vector<std::uint8_t> before = f.Frame(0).m_state.configImage;
  const std::size_t modes = f.Frame(0).m_log.modes.size();
  ASSERT_TRUE(f.StartCalibration());
  f.CompleteArea(0, 4096);
  // Called straight on the UI thread while the calibration thread is parked at the gate, so the
  // window has to close without any help from the thread.
  f.dlg->OnDeviceChange(plat::DeviceEvent{plat::DeviceEvent::Removal, f.frames.Path(1), f.frames.Node(1)});
  EXPECT_EQ(cal::OpenCalWindowWidget(), nullptr);  // closed inside the removal
  f.FinishRun();
  EXPECT_TRUE(f.dlg->isVisible());
  EXPECT_FALSE(f.page->Calibrating());
  EXPECT_EQ(f.Frame(0).m_state.configImage, before);
  EXPECT_EQ(std::vector<std::uint32_t>(f.Frame(0).m_log.modes.begin() + static_cast<long>(modes),
                                       f.Frame(0).m_log.modes.end()),
            (std::vector<std::uint32_t>{11, 15}));
  // Still 11, the mode set when the run began: the mode is restored only on the frame that is
  // still there.
  EXPECT_EQ(f.Frame(1).m_log.modes.back(), 11u);  // the removed frame gets nothing more
  EXPECT_EQ(f.status.Count(cal::kTextCalibrated, ui::kStatusInfo), 0u);
}

// After Esc the button is usable at once, while the thread still writes; a
// second run then starts once the first has written and restored the mode.
TEST(CalibrationPage, AfterEscTheButtonIsBackAtOnceAndTheNextRunWaitsForTheLast) {
  PageFixture f("R7A2", {0});
  f.Start();
  auto* button = qobject_cast<QWidget*>(ui::FindControl(f.page, cal::kIdCalibrate));
  ASSERT_TRUE(f.StartCalibration());
  QTest::keyClick(cal::OpenCalWindowWidget(), Qt::Key_Escape);
  // Set while the thread is parked at the poll gate, so it cannot slip past its write pause before
  // the hold is in place.
  f.gate.HoldWrites(true);
  for (int n = 0; n < 5 && cal::OpenCalWindowWidget() != nullptr; ++n) {
    f.Tick();
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  ASSERT_TRUE(f.dlg->isVisible());  // shown again while the thread still writes
  // Frees the polls only. The thread runs on to its write pause and stops there, which keeps the
  // first run alive for the checks below.
  f.gate.Open();
  ASSERT_TRUE(f.gate.WaitWritePause());
  EXPECT_TRUE(f.page->ThreadActive());
  EXPECT_TRUE(button->isEnabled());
  // Taken with the first run's return to 15 still to come, which is why the expected list at the
  // end starts with 15.
  const std::size_t modes = f.Frame(0).m_log.modes.size();
  // Both start at the failing value, so a timer that never fires inside the click makes the
  // expectations fail.
  bool greyWhileWaiting = false;
  bool windowWhileWaiting = true;
  // The click blocks until the old run ends but keeps processing events, so this timer fires
  // inside it. Lifting the hold here is what lets the old run, and so the click, finish. The
  // captured locals are alive throughout because the click has not returned.
  QTimer::singleShot(1, f.page, [&] {  // inside the click's wait
    greyWhileWaiting = !button->isEnabled();
    windowWhileWaiting = cal::OpenCalWindowWidget() != nullptr;
    f.gate.HoldWrites(false);
  });
  f.Click(cal::kIdCalibrate);
  EXPECT_TRUE(greyWhileWaiting);
  EXPECT_FALSE(windowWhileWaiting);
  ASSERT_NE(cal::OpenCalWindowWidget(), nullptr);
  EXPECT_TRUE(f.page->Calibrating());
  cal::CloseCalWindow();
  f.FinishRun();
  EXPECT_TRUE(button->isEnabled());
  // The old run's 15 before the new run's 11.
  EXPECT_EQ(std::vector<std::uint32_t>(f.Frame(0).m_log.modes.begin() + static_cast<long>(modes),
                                       f.Frame(0).m_log.modes.end()),
            (std::vector<std::uint32_t>{15, 11, 15}));
}

// A calibration window that cannot open (here: one is open already) ends
// the run at once: the thread is joined, the frame put back into normal
// operation with nothing written, the page usable again and the failure said.
TEST(CalibrationPage, AWindowThatCannotOpenEndsTheRunAndSaysSo) {
  PageFixture f("R7A2", {0});
  f.Start();
  // The failed run is joined inside the click, where the test cannot hand out passes, so a closed
  // gate would block it for good.
  f.gate.Open();  // the thread's polls pass freely
  QObject otherOwner;
  ASSERT_TRUE(cal::OpenCalWindow(&otherOwner));
  cal::CalWindowQt* other = cal::OpenCalWindowWidget();
  const std::vector<std::uint8_t> before = f.Frame(0).m_state.configImage;
  const std::size_t modes = f.Frame(0).m_log.modes.size();
  f.Click(cal::kIdCalibrate);
  // The window belongs to another owner, and the failing run must leave it open.
  EXPECT_EQ(cal::OpenCalWindowWidget(), other);
  EXPECT_FALSE(f.page->ThreadActive());
  EXPECT_FALSE(f.page->Calibrating());
  EXPECT_TRUE(f.dlg->isVisible());
  EXPECT_TRUE(qobject_cast<QWidget*>(ui::FindControl(f.page, cal::kIdCalibrate))->isEnabled());
  EXPECT_EQ(std::vector<std::uint32_t>(f.Frame(0).m_log.modes.begin() + static_cast<long>(modes),
                                       f.Frame(0).m_log.modes.end()),
            (std::vector<std::uint32_t>{11, 15}));
  EXPECT_EQ(f.Frame(0).m_state.configImage, before);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.status.Count(cal::kTextCalWindowFailed, ui::kStatusError), 1u);
  // There is one calibration window for the whole program, so leaving this one open would make the
  // next test's run fail.
  cal::CloseCalWindow();
  QCoreApplication::processEvents();
}

TEST(CalibrationPage, NoDeviceGivesNoDeviceFoundAndNoWindow) {
  PageFixture f("R7A2", {});
  f.Start();
  // Lets the dialog's own no-device message arrive first, so the baseline is complete.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  const std::size_t said = f.status.Count(cal::kTextNoDevice, ui::kStatusError);  // the dialog's own
  f.Click(cal::kIdCalibrate);
  EXPECT_EQ(cal::OpenCalWindowWidget(), nullptr);
  EXPECT_TRUE(f.dlg->isVisible());
  EXPECT_FALSE(f.page->ThreadActive());
  for (int id : {cal::kIdLeftOut, cal::kIdReset, cal::kIdShortcutIcons}) f.Click(id);
  // One message for Calibrate and one for each of the three buttons in the loop.
  EXPECT_EQ(f.status.Count(cal::kTextNoDevice, ui::kStatusError), said + 4);
}

// The 18 bytes of the last short settings the frame received, against the
// wire layout written out here.
std::vector<std::uint8_t> ExpectedWire(const dev::ShortSettings& s) {
  std::vector<std::uint8_t> w = {18,
                                 0,
                                 0xB2,
                                 s.SmoothQuality,
                                 s.SensitivityGrade,
                                 s.SensitivityGradeEx,
                                 static_cast<std::uint8_t>(s.MaxPointSizeMM),
                                 static_cast<std::uint8_t>(s.MaxPointSizeMM >> 8),
                                 static_cast<std::uint8_t>(s.MinPointSizeMM),
                                 static_cast<std::uint8_t>(s.MinPointSizeMM >> 8)};
  // Low byte first: 0x800 becomes 00 08 00 00. These are bytes 10 to 13, so the four stretches
  // follow at 14 to 17 and fill the 18 bytes.
  for (int k = 0; k < 4; ++k) w.push_back(static_cast<std::uint8_t>(s.FunSettings >> (8 * k)));
  for (std::int8_t v : {s.StretchLeft, s.StretchRight, s.StretchTop, s.StretchBottom})
    w.push_back(static_cast<std::uint8_t>(v));
  return w;
}

TEST(CalibrationPage, StretchStepsFromTheDefaultCalRectUpToTheLimit) {
  PageFixture f("R7A2", {0});
  f.Start();
  ASSERT_EQ(Decode(f.Frame(0).m_state.configImage).CalRectCount, 0);
  const std::shared_ptr<ui::TouchDevice> e = f.Entry(0);
  // The first step writes the default CalRect, then steps from its 15.
  f.Click(cal::kIdLeftOut);
  const dev::DevConfig rec = Decode(f.Frame(0).m_state.configImage);
  EXPECT_EQ(rec.CalRectCount, 1);
  // The record keeps the default 15. The step to 25 lives only in the entry and the short settings
  // until page end.
  EXPECT_EQ(rec.CalRects[0].StretchLeft, 15);
  EXPECT_EQ(e->m_shortSettings.StretchLeft, 25);
  EXPECT_EQ(e->m_shortSettings.StretchRight, 15);
  EXPECT_NE(e->m_shortSettings.FunSettings & 0x800u, 0u);
  EXPECT_EQ(e->m_tuningDirty, 1);
  ASSERT_FALSE(f.Frame(0).m_log.shortSettings.empty());
  EXPECT_EQ(f.Frame(0).m_log.shortSettings.back(), ExpectedWire(e->m_shortSettings));
  EXPECT_EQ(f.Frame(0).m_log.shortSettings.back()[14], 25);

  // Ten steps, each applied without a warning. From 125 the next would be 135, past the 127 a
  // signed byte can hold, so it is refused.
  for (int v = 35; v <= 125; v += 10) {
    f.Click(cal::kIdLeftOut);
    EXPECT_EQ(e->m_shortSettings.StretchLeft, v);
  }
  EXPECT_EQ(f.status.Count(cal::kTextTuningLimit, ui::kStatusWarning), 0u);
  f.Click(cal::kIdLeftOut);
  EXPECT_EQ(e->m_shortSettings.StretchLeft, 125);
  EXPECT_EQ(f.status.Count(cal::kTextTuningLimit, ui::kStatusWarning), 1u);

  struct Case {
    int id;
    std::int8_t from;
    std::int8_t to;  // == from: refused with 217
  };
  // The edges of a signed byte in steps of 10: 117 reaches 127 and -118 reaches -128, while 118
  // would need 128 and -119 would need -129. A step that does not fit is refused whole, not cut
  // down to the limit.
  const Case cases[] = {
      {cal::kIdTopOut, 118, 118},  {cal::kIdTopOut, 119, 119},  {cal::kIdTopOut, 117, 127}, {cal::kIdTopIn, -118, -128},
      {cal::kIdTopIn, -119, -119}, {cal::kIdTopIn, -115, -125}, {cal::kIdBottomOut, 0, 10}, {cal::kIdBottomIn, 0, -10},
      {cal::kIdRightOut, 5, 15},   {cal::kIdRightIn, 5, -5},    {cal::kIdLeftIn, 5, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " from " + std::to_string(c.from));
    // A reference into the entry, so after the click v shows what the page stored there.
    std::int8_t& v = c.id == cal::kIdTopOut || c.id == cal::kIdTopIn         ? e->m_shortSettings.StretchTop
                     : c.id == cal::kIdBottomOut || c.id == cal::kIdBottomIn ? e->m_shortSettings.StretchBottom
                     : c.id == cal::kIdRightOut || c.id == cal::kIdRightIn   ? e->m_shortSettings.StretchRight
                                                                             : e->m_shortSettings.StretchLeft;
    v = c.from;
    const std::size_t refused = f.status.Count(cal::kTextTuningLimit, ui::kStatusWarning);
    f.Click(c.id);
    EXPECT_EQ(v, c.to);
    EXPECT_EQ(f.status.Count(cal::kTextTuningLimit, ui::kStatusWarning), refused + (c.from == c.to ? 1 : 0));
  }
  EXPECT_EQ(f.status.Count(cal::kTextTuningFailed, ui::kStatusError), 0u);

  // A record that cannot be read: 218, nothing changes.
  e->m_shortSettings.StretchLeft = 15;
  // The fault is used up by this click: the next one reads the record normally and gets as far as
  // sending.
  f.Frame(0).m_state.faults.push_back(Fault(sim::FaultKind::NoReply, dev::CmdDevConfig));
  f.Click(cal::kIdLeftOut);
  EXPECT_EQ(e->m_shortSettings.StretchLeft, 15);
  EXPECT_EQ(f.status.Count(cal::kTextTuningFailed, ui::kStatusError), 1u);
  // A step not delivered: 218, and the entry keeps the new value.
  f.Frame(0).m_state.faults.push_back(Fault(sim::FaultKind::FailWrite, dev::CmdShortSettings));
  f.Click(cal::kIdLeftOut);
  EXPECT_EQ(e->m_shortSettings.StretchLeft, 25);
  EXPECT_EQ(f.status.Count(cal::kTextTuningFailed, ui::kStatusError), 2u);
}

TEST(CalibrationPage, ResetSendsFifteensAndSaysWhetherItWasDelivered) {
  PageFixture f("R7A2", {0});
  f.Start();
  const std::shared_ptr<ui::TouchDevice> e = f.Entry(0);
  e->m_shortSettings.StretchLeft = -40;
  e->m_shortSettings.StretchBottom = 90;
  const std::vector<std::uint8_t> record = f.Frame(0).m_state.configImage;
  f.Click(cal::kIdReset);
  for (std::int8_t v : {e->m_shortSettings.StretchLeft, e->m_shortSettings.StretchRight, e->m_shortSettings.StretchTop,
                        e->m_shortSettings.StretchBottom})
    EXPECT_EQ(v, 15);
  EXPECT_NE(e->m_shortSettings.FunSettings & 0x800u, 0u);
  EXPECT_EQ(f.Frame(0).m_log.shortSettings.back(), ExpectedWire(e->m_shortSettings));
  EXPECT_EQ(f.status.Count(cal::kTextTuningReset, ui::kStatusInfo), 1u);
  // Reset goes out as short settings only. The dirty mark checked next is what leaves the record
  // to be updated at page end.
  EXPECT_EQ(f.Frame(0).m_state.configImage, record);  // the record is not written
  EXPECT_EQ(e->m_tuningDirty, 1);

  f.Frame(0).m_state.faults.push_back(Fault(sim::FaultKind::FailWrite, dev::CmdShortSettings));
  f.Click(cal::kIdReset);
  // Still 1: a reset that was not delivered reports the failure in place of the success message,
  // not alongside it.
  EXPECT_EQ(f.status.Count(cal::kTextTuningReset, ui::kStatusInfo), 1u);
  EXPECT_EQ(f.status.Count(cal::kTextTuningFailed, ui::kStatusError), 1u);
}

// An arrow step and Reset talk to the frame on a worker: the window keeps
// answering while the frame takes its time.
TEST(CalibrationPage, ArrowsAndResetTalkToTheFrameOffTheUiThread) {
  PageFixture f("R7A2", {0});
  f.Start();
  const std::shared_ptr<ui::TouchDevice> e = f.Entry(0);
  for (const int id : {cal::kIdTopOut, cal::kIdReset}) {
    // Made anew for each button, so each click has its own held exchange covering both the record
    // and the short settings.
    pagetest::HeldRequest held(f.Frame(0), {dev::CmdDevConfig, dev::CmdShortSettings});
    f.Click(id);
    EXPECT_TRUE(held.UiAnswered()) << id;
    // The arrow steps 15 to 25, and Reset then brings it back to 15, so both results are visible
    // in the same field.
    EXPECT_EQ(e->m_shortSettings.StretchTop, id == cal::kIdTopOut ? 25 : 15);
  }
  EXPECT_EQ(f.status.Count(cal::kTextTuningFailed, ui::kStatusError), 0u);
  EXPECT_EQ(f.status.Count(cal::kTextTuningReset, ui::kStatusInfo), 1u);
}

// A record with two CalRects (stretches 15) on the frame.
void GiveTwoCalRects(sim::SimulatedFrame& frame) {
  dev::DevConfig cfg = Decode(frame.m_state.configImage);
  dev::MakeDefaultCalRect(cfg);
  // A byte copy, so the two rectangles differ only in the id set next. The count is set last
  // because the default rectangle has to be made first.
  std::memcpy(&cfg.CalRects[1], &cfg.CalRects[0], sizeof(dev::CalRect));
  cfg.CalRects[1].TouchRectId = 1;
  cfg.CalRectCount = 2;
  // Encoding without a buffer only returns the length. The image is sized to that and filled by
  // the second call.
  frame.m_state.configImage.resize(static_cast<std::size_t>(dev::EncodeDevConfig(cfg, nullptr)));
  dev::EncodeDevConfig(cfg, frame.m_state.configImage.data());
}

TEST(CalibrationPage, FineTuningIsSavedIntoEveryCalRectAtPageEndOnlyWhenItDiffers) {
  {
    PageFixture f("R7A2,R8A1", {0, 1});
    // Done before Start, so the dialog reads these records when it first finds the frames.
    GiveTwoCalRects(f.Frame(0));
    GiveTwoCalRects(f.Frame(1));
    f.Start();
    f.Select(0);
    f.Click(cal::kIdLeftOut);
    // Inward is one step down, 15 to 5.
    f.Click(cal::kIdTopIn);
    f.Select(1);
    f.Click(cal::kIdLeftOut);  // then undone: equal to CalRect 0, not written
    f.Click(cal::kIdLeftIn);
    // Taken after the two opposite steps and before Stop, so the comparison covers just the save
    // at page end.
    const std::vector<std::uint8_t> untouched = f.Frame(1).m_state.configImage;
    f.Stop();
    const dev::DevConfig rec = Decode(f.Frame(0).m_state.configImage);
    ASSERT_EQ(rec.CalRectCount, 2);
    // The values go into both rectangles, not just the first, and the untouched right stretch
    // stays 15.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(rec.CalRects[i].StretchLeft, 25) << i;
      EXPECT_EQ(rec.CalRects[i].StretchTop, 5) << i;
      EXPECT_EQ(rec.CalRects[i].StretchRight, 15) << i;
    }
    EXPECT_EQ(rec.CalRects[1].TouchRectId, 1);
    EXPECT_EQ(f.Frame(1).m_state.configImage, untouched);
  }
  {
    // A device change and back re-derives the stretches from the record.
    PageFixture f("R7A2,R8A1", {0, 1});
    GiveTwoCalRects(f.Frame(0));
    f.Start();
    f.Select(0);
    f.Click(cal::kIdRightOut);
    EXPECT_EQ(f.Entry(0)->m_shortSettings.StretchRight, 25);
    f.Select(1);
    f.Select(0);
    EXPECT_EQ(f.Entry(0)->m_shortSettings.StretchRight, 15);
    const std::vector<std::uint8_t> before = f.Frame(0).m_state.configImage;
    f.Stop();
    // Coming back to the device dropped the step to 25, so the stretches equal the record again
    // and page end has nothing to save.
    EXPECT_EQ(f.Frame(0).m_state.configImage, before);
  }
}

TEST(CalibrationPage, ShortcutIconsOpenTheEditorHookWithTheRecordAndRemovalClosesIt) {
  PageFixture f("R7A2", {0});
  f.Start();
  const std::size_t said = f.status.codes.size();
  f.Click(cal::kIdShortcutIcons);  // no editor yet: nothing opens, nothing said
  EXPECT_EQ(f.status.codes.size(), said);
  int runs = 0;
  int closes = 0;
  // A value the record does not have, so the 0 checked later must have come from the hook.
  std::uint8_t calRects = 99;
  f.page->SetShortcutEditor(cal::ShortcutEditorHook{
      [&](const std::shared_ptr<ui::TouchDevice>& d, const dev::DevConfig& record) {
        ++runs;
        calRects = record.CalRectCount;
        // Looked up before the removal below, which takes the device out of the list.
        EXPECT_EQ(d, f.Entry(0));
        // The frame goes while the editor is open.
        f.dlg->OnDeviceChange(plat::DeviceEvent{plat::DeviceEvent::Removal, f.frames.Path(0), f.frames.Node(0)});
      },
      [&] { ++closes; }});
  f.Click(cal::kIdShortcutIcons);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(calRects, 0);  // the frame's own record
  // The close call comes while the run hook is still on the stack, and exactly once.
  EXPECT_EQ(closes, 1);
}

TEST(CalibrationPageScreenshots, PageInEachLanguage) {
  const QString dir = QStringLiteral(PELMORIX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const struct {
    std::uint32_t command;
    const char* name;
  } langs[] = {{32769, "en"}, {32770, "zh_CN"}, {32771, "ko"}};
  for (const auto& l : langs) {
    SCOPED_TRACE(l.name);
    PageFixture f("R7A2", {0});
    f.Start();
    f.dlg->OnLanguageCommand(l.command);
    QCoreApplication::processEvents();
    // Sizes and the grab are meaningful only once the window is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.dlg.get()));
    for (int id : {cal::kIdCalibrate, cal::kIdReset, cal::kIdShortcutIcons}) {
      auto* b = qobject_cast<QPushButton*>(ui::FindControl(f.page, id));
      // Translated captions differ in length; 12 pixels are kept for the button's own border and
      // padding.
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 12, b->width()) << id;
    }
    for (const int id : {cal::kIdLeftOut, cal::kIdLeftIn, cal::kIdRightIn, cal::kIdRightOut, cal::kIdTopOut,
                         cal::kIdTopIn, cal::kIdBottomIn, cal::kIdBottomOut}) {
      // geometry() is relative to the parent widget, so this comparison counts on the arrow and
      // the group having the same parent.
      const QRect r = ui::FindControl(f.page, id)->geometry();
      EXPECT_TRUE(ui::FindControl(f.page, cal::kIdFineTuning)->geometry().contains(r)) << id;
    }
    const QString file = dir + "/calibration-page-" + l.name + ".png";
    EXPECT_TRUE(f.dlg->grab().save(file)) << file.toStdString();
  }
}

}  // namespace

// Qt paints on pooled threads of its own and synchronises them inside the
// (uninstrumented) Qt libraries; the thread checker is to look at our code.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

int main(int argc, char** argv) {
  // Two equal screens side by side at scale 1, so logical and physical pixels agree. The tests'
  // 1920 x 1080 areas and the second left edge of 1920 come from here.
  return caltest::RunOnScreens(argc, argv, R"({"screens": [
    {"name": "A", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "B", "x": 1920, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})",
                               g_windowClock);
}
