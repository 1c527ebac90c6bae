// The Sensors Performance window with its frame thread over simulated
// frames: what it shows, device removal while frames run, the keys and the
// close, and the test logs.
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/CountingNew.h"
#include "support/PaintCounter.h"

#include "pagelogic/PanelMessages.h"
#include "pagelogic/TestLog.h"
#include "shell/ExitSignals.h"
#include "shell/PanelEvent.h"

#include "viewwindow_fixture.h"

namespace {

using viewtest::PumpUntil;
using viewtest::WindowRig;

// The frame's middle, in the units its scan pattern places beams in.
sim::Finger Middle(const char* series, double radius) {
  const auto d = sim::DescribeSeries(series);
  return {d->geometry.activeX + d->geometry.activeWidth / 2.0, d->geometry.activeY + d->geometry.activeHeight / 2.0,
          radius};
}

// Pixels of the shown picture that are neither the background nor grey.
int ColouredPixels(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

// Beams that read 0 in every frame: the cells they light go bad.
void DeadBeams(viewtest::SessionRig& r, const char* series, std::uint16_t first, std::uint16_t count) {
  sim::FingerModelOptions o;
  for (std::uint16_t b = first; b < first + count; ++b) o.deadBeams.push_back(b);
  auto model = std::make_shared<sim::FingerModel>(*sim::DescribeSeries(series), o);
  r.Sim().m_state.frameSource = [model](sim::SimFrame& f) { model->NextFrame(f); };
}

TEST(ViewWindow, HundredsOfFramesShowAFingerAsDimmedCellsAndDeadBeamsAsFail) {
  for (const char* series : {"R7A2", "R8A1"}) {
    int greenWithout = 0;
    for (const int kind : {0, 1, 2}) {  // nothing, a finger, dead beams
      WindowRig w(series, 0xFF, 0, 0x409, true, [&](viewtest::SessionRig& r) {
        if (kind == 1) r.frame.fingers->SetFingers({Middle(series, 300)});
        if (kind == 2) DeadBeams(r, series, 0, 400);
      });
      ASSERT_TRUE(w.Settle()) << series;
      const QImage shown = w.window->ShownFrame();
      const int green = ColouredPixels(shown, qRgb(0, 200, 0));
      if (kind == 0) greenWithout = green;
      // The level bars are green; a finger shortens the bars of the cells it dims.
      if (kind == 1) {
        EXPECT_LT(green, greenWithout - 200) << series;
      }
      EXPECT_EQ(w.window->ResultForLog(), kind == 2 ? ui::kResultFail : ui::kResultPass) << series << kind;
      EXPECT_EQ(ColouredPixels(shown, qRgb(200, 0, 0)) > 1000, kind == 2) << series << kind;
    }
  }
}

// A window manager leaves the maximised window less room than the screen's
// free area: the frame is laid out again for the room the window has, so the
// bottom bracket of a tall frame and its count stay in sight.
TEST(ViewWindow, AWindowGivenLessRoomLaysTheFrameOutForIt) {
  WindowRig w("R7F1");
  w.window->show();
  ASSERT_TRUE(w.WaitFrames(5));
  ASSERT_EQ(w.window->ShownFrame().size(), QSize(1280, 800));
  w.window->resize(1280, 740);
  ASSERT_TRUE(PumpUntil([&] { return w.window->ShownFrame().size() == QSize(1280, 740); }));
  ASSERT_TRUE(w.WaitFrames(5));
  EXPECT_EQ(w.window->Session().Device(), w.rig.device);
  // The lowest black pixel (the bottom count) lies near the picture's bottom, inside it.
  const QImage shown = w.window->ShownFrame();
  int lowest = -1;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixel(x, y) == qRgb(0, 0, 0)) lowest = y;
  EXPECT_GT(lowest, 740 - 40);
  EXPECT_LT(lowest, 740);
}

TEST(ViewWindow, RemovalDuringASlowFrameReturnsAfterItAndLeavesTheDeviceAlone) {
  WindowRig w;
  ASSERT_TRUE(w.WaitFrames(10));
  // The next frame request waits (on the frame thread) until the removal has begun.
  std::atomic<bool> hold{true}, held{false};
  w.window->Session().FrameEvent().Wait();  // between two frames
  w.rig.Sim().m_state.onRequest = [&](const sim::Report& r) {
    if (r[0] != dev::kReadRequestId || r[r[5]] != dev::CmdFrameData) return;
    held.store(true);
    while (hold.load()) std::this_thread::yield();
  };
  w.window->Session().FrameEvent().Set();
  ASSERT_TRUE(PumpUntil([&] { return held.load(); }));
  w.removing = w.rig.device;
  QTimer::singleShot(1, w.window.get(), [&] { hold.store(false); });
  ui::SendPanelMessage(w.window.get(), ui::WM_DEV_REMOVED, w.rig.device->m_index, 0);
  EXPECT_FALSE(w.window->Session().Device());
  EXPECT_TRUE(w.rig.device->m_pHidDevice->Removed());
  const std::size_t requests = w.rig.Sim().m_log.requests.size();
  QTest::qWait(50);
  EXPECT_EQ(w.rig.Sim().m_log.requests.size(), requests);
  EXPECT_EQ(w.window->DisplayMode(), ui::kDisplayFrames);
  // No device: nothing is sent when the window closes.
  w.window->done(0);
  EXPECT_EQ(w.rig.Sim().m_log.requests.size(), requests);
}

TEST(ViewWindow, ArrivalWithoutADeviceBeforeStartsARun) {
  WindowRig w("R7A2", 0xFF, 0, 0x409, false);
  QTest::qWait(20);
  EXPECT_EQ(w.window->Session().framesShown(), 0u);
  w.selected = w.rig.device;
  ui::PostPanelMessage(w.window.get(), ui::WM_DEV_ARRIVED, 0, 0);
  ASSERT_TRUE(w.WaitFrames(20));
}

TEST(ViewWindow, SpacePausesForFingerTracesAndResumesOnlyWithTheKeysBit) {
  WindowRig w;
  w.window->show();
  ASSERT_TRUE(w.WaitFrames(5));
  w.Key(Qt::Key_Space);
  EXPECT_EQ(w.window->DisplayMode(), ui::kDisplayTraces);
  // The window holds the frame token: the thread waits and the log can be read.
  EXPECT_EQ(w.rig.Sim().m_log.modes.back(), 0x0Fu);
  const std::uint32_t frames = w.window->Session().framesShown();
  QTest::qWait(30);
  EXPECT_EQ(w.window->Session().framesShown(), frames);
  w.Key(Qt::Key_G);
  EXPECT_TRUE(w.window->Grid());
  w.Key(Qt::Key_Enter);
  EXPECT_TRUE(w.window->isVisible());  // Enter never closes
  w.Key(Qt::Key_Space);
  EXPECT_EQ(w.window->DisplayMode(), ui::kDisplayFrames);
  ASSERT_TRUE(w.WaitFrames(5));
  w.window->done(0);
  // Back in frames with mode 1; closing after the traces were used restarts the frame.
  const auto& modes = w.rig.Sim().m_log.modes;
  EXPECT_EQ(std::count(modes.begin(), modes.end(), 0x09u), 2);
  EXPECT_EQ(modes.back(), 0x0Fu);
  EXPECT_EQ(w.rig.Sim().m_log.restarts.size(), 1u);

  WindowRig keysOff("R7A2", 0x7F);
  ASSERT_TRUE(keysOff.WaitFrames(5));
  keysOff.Key(Qt::Key_Space);
  EXPECT_EQ(keysOff.window->DisplayMode(), ui::kDisplayFrames);
  keysOff.window->done(0);
  EXPECT_EQ(keysOff.rig.Sim().m_log.modes.back(), 0x0Fu);
  EXPECT_TRUE(keysOff.rig.Sim().m_log.restarts.empty());
}

// Space while the frame thread is still preparing the frame (held in its
// configuration read): the window waits for the preparation, answering its
// events meanwhile, and pauses only after it. Sent at once, its normal
// operation mode would come before the preparation's frame mode and the
// frame would stay in frames under the traces.
TEST(ViewWindow, SpaceDuringThePreparationPausesAfterIt) {
  std::atomic<bool> hold{true}, held{false};
  WindowRig w("R7A2", 0xFF, 0, 0x409, true, [&](viewtest::SessionRig& r) {
    r.Sim().m_state.onRequest = [&](const sim::Report& q) {
      if (q[0] != dev::kReadRequestId || q[q[5]] != dev::CmdDevConfig || held.exchange(true)) return;
      // A window that does not answer meanwhile never lets go: the test fails rather than hangs.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (hold.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    };
  });
  w.window->show();
  ASSERT_TRUE(PumpUntil([&] { return held.load(); }));
  bool releasedInside = false;
  QTimer::singleShot(20, w.window.get(), [&] {
    releasedInside = true;
    hold.store(false);
  });
  w.Key(Qt::Key_Space);
  hold.store(false);
  EXPECT_TRUE(releasedInside);
  EXPECT_EQ(w.window->DisplayMode(), ui::kDisplayTraces);
  const std::vector<std::uint32_t> modes = w.rig.Sim().m_log.modes;
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.back(), 0x0Fu);
  EXPECT_EQ(std::count(modes.begin(), modes.end(), 0x09u), 1);
  // Paused: no frame after the one the preparation sent.
  const std::uint32_t frames = w.window->Session().framesShown();
  QTest::qWait(30);
  EXPECT_EQ(w.window->Session().framesShown(), frames);
  EXPECT_EQ(w.rig.Sim().m_log.modes, modes);
}

// Frames come faster than the screen shows them: between two pictures the
// frame thread's frames (exchange, engine, evaluation) allocate nothing, and
// a picture it hands over reaches the screen with nothing posted to the window.
TEST(ViewWindow, FramesBetweenPicturesAllocateNothingAndAHandedOverPictureIsPainted) {
  // The simulated frame's request log grows; it is not under test.
  WindowRig w(
      "R7A2", 0xFF, 0, 0x409, true, [](viewtest::SessionRig& r) { r.Sim().m_state.recordRequests = false; }, 1000);
  testsupport::PaintCounter counter;
  int& paints = counter.paints;
  w.window->installEventFilter(&counter);
  w.window->show();
  // The run's first frame is drawn; the clock stands, so no picture follows.
  ASSERT_TRUE(w.WaitFrames(50));
  ui::ViewSession& s = w.window->Session();
  s.FrameEvent().Wait();
  const std::uint32_t drawn = s.framesDrawn();
  testsupport::WatchThread(s.Thread().get_id());
  const long before = testsupport::WatchedAllocations();
  s.FrameEvent().Set();
  ASSERT_TRUE(w.WaitFrames(100));
  s.FrameEvent().Wait();
  const long allocations = testsupport::WatchedAllocations() - before;
  testsupport::WatchThread({});
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(s.framesDrawn(), drawn);

  // A second on: the next frame is drawn and handed over, and the window paints it.
  ASSERT_TRUE(PumpUntil([&] { return paints > 0; }));
  paints = 0;
  w.rig.clock.Advance(1000);
  s.FrameEvent().Set();
  ASSERT_TRUE(PumpUntil([&] { return s.framesDrawn() > drawn; }));
  EXPECT_TRUE(PumpUntil([&] { return paints > 0; }));
  w.window->removeEventFilter(&counter);
}

TEST(ViewWindow, TestLogsOnRemovalAndOnTheCloseQuestion) {
  {
    WindowRig w("R7A2", 0xFF, ui::kFlagTestLogs);
    ASSERT_TRUE(w.Settle());
    w.removing = w.rig.device;
    ui::SendPanelMessage(w.window.get(), ui::WM_DEV_REMOVED, 0, 0);
    ASSERT_FALSE(w.window->LastLog().empty());
    EXPECT_TRUE(std::filesystem::exists(w.window->LastLog()));
    EXPECT_NE(w.window->LastLog().filename().string().find("-SIM-R7A2-000000-PASS.log"), std::string::npos);
    // Written without asking; nothing left to ask about at the close.
    w.window->reject();
    EXPECT_TRUE(w.questions.empty());
  }
  for (const bool yes : {false, true}) {
    WindowRig w("R7A2", 0xFF, ui::kFlagTestLogs);
    w.answer = yes;
    ASSERT_TRUE(w.WaitFrames(20));
    w.window->reject();
    EXPECT_EQ(w.questions.size(), 1u);
    EXPECT_EQ(!w.window->LastLog().empty(), yes);
  }
  // Without the flag: no question, no log.
  WindowRig off;
  ASSERT_TRUE(off.WaitFrames(5));
  off.window->reject();
  EXPECT_TRUE(off.questions.empty());
  EXPECT_TRUE(off.window->LastLog().empty());
}

// A log goes beside the program, else into the user's data folder, and the
// status line says which (or that neither could be written).
TEST(ViewWindow, TheStatusLineSaysWhereTheTestLogWent) {
  struct Case {
    bool programBlocked, dataBlocked;
    std::uint32_t text;
    std::uint8_t kind;
    const char* folder;  // under the rig's folder; none: no file
  };
  const Case cases[] = {
      {false, false, ui::kTextLogBesideProgram, ui::kStatusInfo, "log"},
      {true, false, ui::kTextLogInDataFolder, ui::kStatusInfo, "data/log"},
      {true, true, ui::kTextLogNotWritten, ui::kStatusError, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WindowRig w("R7A2", 0xFF, ui::kFlagTestLogs);
    // A file where a folder would go stands for a folder that cannot be written.
    if (c.programBlocked) std::ofstream(w.dir / "log") << "x";
    if (c.dataBlocked) std::ofstream(w.dir / "data") << "x";
    w.answer = true;
    ASSERT_TRUE(w.WaitFrames(20));
    w.window->reject();
    EXPECT_EQ(w.statuses, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{c.text, c.kind}}));
    if (c.folder == nullptr) {
      EXPECT_TRUE(w.window->LastLog().empty());
    } else {
      EXPECT_EQ(w.window->LastLog().parent_path(), w.dir / c.folder);
      EXPECT_TRUE(std::filesystem::exists(w.window->LastLog()));
    }
  }
}

// ---- Finger traces, with the frame thread showing no device.

struct TraceRig {
  TraceRig() : w("R7A2", 0xFF, 0, 0x409, false), touch(QTest::createTouchDevice()) {
    device = touch.get();
    w.window->show();
    w.Key(Qt::Key_Space);
  }
  // The trace itself (the composition adds each finger's box on top).
  QColor At(QPoint p) const { return w.window->Traces().TraceImage().pixelColor(p); }
  WindowRig w;
  std::unique_ptr<QPointingDevice> touch;  // Qt leaves it to its maker
  QPointingDevice* device;
};

bool Near(QColor a, QRgb b) {
  const QColor c = QColor::fromRgb(b);
  return std::abs(a.red() - c.red()) < 24 && std::abs(a.green() - c.green()) < 24 && std::abs(a.blue() - c.blue()) < 24;
}

TEST(FingerTraces, ElevenFingersTakeTheColourCycleFromIndexFiveAndARedrawStartsIt) {
  TraceRig t;
  ASSERT_EQ(t.w.window->DisplayMode(), ui::kDisplayTraces);
  EXPECT_EQ(t.w.window->Traces().MarkerText(), "0");
  for (int i = 0; i < 11; ++i) {
    auto seq = QTest::touchEvent(t.w.window.get(), t.device);
    for (int k = 0; k < i; ++k) seq.stationary(k);
    seq.press(i, QPoint(60 + 40 * i, 100));
    seq.commit();
    const QRgb want = ui::kTraceColors[static_cast<std::size_t>((5 + i) % 11)];
    EXPECT_EQ(t.w.window->Traces().Contacts().front().color, want) << i;
    EXPECT_TRUE(Near(t.At(QPoint(60 + 40 * i, 100)), want)) << i;
  }
  EXPECT_EQ(t.w.window->Traces().MarkerText(), "11");
  t.w.Key(Qt::Key_Return);  // redraw: traces cleared, contacts freed
  EXPECT_TRUE(t.w.window->Traces().Contacts().empty());
  EXPECT_TRUE(Near(t.At(QPoint(60, 100)), ui::kTraceBackground));
  QTest::touchEvent(t.w.window.get(), t.device).press(20, QPoint(300, 300)).commit();
  EXPECT_EQ(t.w.window->Traces().Contacts().front().color, 0xFEFF00FFu);
}

TEST(FingerTraces, EdgesMarkerAndEndedContacts) {
  TraceRig t;
  const QImage& img = t.w.window->Traces().TraceImage();
  // Left of and above the client area: drawn at the edge.
  QTest::touchEvent(t.w.window.get(), t.device).press(1, QPoint(-30, -40)).commit();
  EXPECT_EQ(t.w.window->Traces().Contacts().front().current, QPoint(0, 0));
  EXPECT_FALSE(Near(img.pixelColor(0, 0), ui::kTraceBackground));
  QTest::touchEvent(t.w.window.get(), t.device).release(1, QPoint(-30, -40)).commit();

  // Two fingers down, one held still: the count is 2 and stays 2 while they move.
  QTest::touchEvent(t.w.window.get(), t.device).press(2, QPoint(200, 200)).press(3, QPoint(400, 200)).commit();
  EXPECT_EQ(t.w.window->Traces().MarkerText(), "2");
  QTest::touchEvent(t.w.window.get(), t.device).move(2, QPoint(250, 200)).stationary(3).commit();
  EXPECT_EQ(t.w.window->Traces().MarkerText(), "2");
  EXPECT_TRUE(Near(img.pixelColor(225, 200), t.w.window->Traces().Contacts().back().color));
  // A still finger draws a dot where it is.
  EXPECT_TRUE(Near(img.pixelColor(400, 200), t.w.window->Traces().Contacts().front().color));
  // Lifted: its segment stays, its contact goes, the count drops.
  QTest::touchEvent(t.w.window.get(), t.device).release(2, QPoint(260, 200)).stationary(3).commit();
  EXPECT_EQ(t.w.window->Traces().MarkerText(), "1");
  EXPECT_EQ(t.w.window->Traces().Contacts().size(), 1u);
  EXPECT_TRUE(Near(img.pixelColor(255, 200), 0xFE0000FF));
  // A cancel ends every contact.
  QTouchEvent cancel(QEvent::TouchCancel, t.device);
  QCoreApplication::sendEvent(t.w.window.get(), &cancel);
  EXPECT_TRUE(t.w.window->Traces().Contacts().empty());
  EXPECT_EQ(t.w.window->Traces().MarkerText(), "0");
  // The marker: a cyan disc at (w - 40, h - 40), 30 x 30.
  const QRect m = t.w.window->Traces().MarkerRect();
  EXPECT_EQ(m, QRect(1280 - 40, 800 - 40, 30, 30));
  EXPECT_TRUE(Near(t.w.window->Traces().Composition().pixelColor(m.left() + 6, m.center().y()), ui::kTraceMarkerFill));
}

TEST(FingerTraces, GridSpacingIsFiveMillimetresOrThirtyPixels) {
  struct Case {
    int pixels;
    double mm;
    int spacing;
  };
  for (const Case c : {Case{1920, 508, 18}, Case{1920, 0, 30}, Case{1920, -1, 30}, Case{1920, 50, 30},
                       Case{3840, 192, 100}, Case{0, 300, 30}}) {
    EXPECT_EQ(ui::GridSpacing(c.pixels, c.mm), c.spacing) << c.pixels << " " << c.mm;
  }
  ui::FingerTraces traces;
  traces.Layout(QSize(202, 102), true, 20);
  const QImage& img = traces.TraceImage();
  // Dotted lines from the middle, (w - 2) / 2 = 100, outwards both ways.
  auto gridIn = [&](int x) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) n += img.pixel(x, y) == ui::kTraceGridColor;
    return n;
  };
  for (int x : {100, 120, 80, 0}) EXPECT_GT(gridIn(x), 10) << x;
  EXPECT_EQ(gridIn(110), 0);
  EXPECT_EQ(gridIn(200), 0);  // not at width - 2 or beyond
  traces.Redraw(false, 20);
  EXPECT_EQ(gridIn(100), 0);
}

}  // namespace

// The frame thread's pictures reach the UI thread through Qt's queued calls,
// and Qt paints on pooled threads of its own, both synchronised inside the
// uninstrumented Qt libraries: the thread checker is to look at our code.
extern "C" [[gnu::used]] const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
extern "C" [[gnu::used]] const char* __tsan_default_suppressions() {
  return "race:libQt6Gui.so.6\nrace:libQt6Core.so.6\nrace:libQt6Widgets.so.6\n";
}

TEST(ViewWindow, TheExitSignalEndsTheWindowsModalLoopAndThenTheMainDialogs) {
  WindowRig w;
  QDialog main;
  bool windowEnded = false, rescued = false;
  QTimer::singleShot(0, &main, [&] {
    QTimer::singleShot(0, w.window.get(), [&] {
      EXPECT_TRUE(w.WaitFrames(5));
      ui::CloseEveryWindow(main);
    });
    // Only when the signal leaves the loops running: the test fails instead of hanging.
    QTimer::singleShot(30000, w.window.get(), [&] {
      rescued = true;
      w.window->done(0);
      main.reject();
    });
    w.window->exec();
    windowEnded = true;
  });
  main.exec();
  EXPECT_TRUE(windowEnded);
  EXPECT_FALSE(rescued);
  EXPECT_TRUE(w.window->Session().ThreadEnded());
  EXPECT_FALSE(w.window->isVisible());
}
