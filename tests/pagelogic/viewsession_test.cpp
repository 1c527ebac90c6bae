// The Sensors Performance frame thread's rules, one device pass at a time
// on the test's own thread over a simulated frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/DevConfig.h"
#include "pagelogic/SensorPainter.h"
#include "sensorcanvas_recorder.h"
#include "sim/ScanPatternGen.h"
#include "sim/SeriesDescription.h"
#include "simframes/SimulatedFrames.h"
#include "viewsession_fixture.h"

namespace {

using viewtest::SessionRig;

// A scan pattern of the right size whose contents do not load.
void Unloadable(SessionRig& rig) {
  std::vector<std::uint8_t>& p = rig.Sim().m_state.scanPattern;
  std::fill(p.begin() + 16, p.end(), std::uint8_t{0x5A});
}

TEST(ViewSession, OneRunSendsPreparationThenRawFrameRequests) {
  SessionRig rig;
  rig.RunFrames(3);
  const std::vector<std::string> log = viewtest::CommandLog(rig.Sim());
  // (The size query and the read of the scan pattern run together.)
  const std::vector<std::string> expected = {"B1r", "B3r", "B2r", "B5w", "A0:0B", "A0:09", "B8r", "B4r"};
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
  // Frames, then the settings given back.
  EXPECT_EQ(log.back(), "B5w");
  EXPECT_TRUE(std::all_of(log.begin() + static_cast<long>(expected.size()), log.end() - 1,
                          [](const std::string& t) { return t == "B4r"; }));

  // The short settings sent are the configuration's with the axis and area bits cleared.
  dev::DevConfig cfg;
  dev::MakeDefaultDevConfig('A', cfg);
  dev::ShortSettings s;
  dev::MakeShortSettings(cfg, s);
  s.FunSettings &= ~0x300u;
  std::uint8_t wire[18];
  dev::EncodeShortSettings(s, wire);
  ASSERT_EQ(rig.Sim().m_log.shortSettings.size(), 2u);
  EXPECT_EQ(rig.Sim().m_log.shortSettings[0], std::vector<std::uint8_t>(wire, wire + 18));
  // The run's end gives the frame its own settings back.
  dev::MakeShortSettings(cfg, s);
  dev::EncodeShortSettings(s, wire);
  EXPECT_EQ(rig.Sim().m_log.shortSettings[1], std::vector<std::uint8_t>(wire, wire + 18));
  EXPECT_EQ(rig.Sim().m_log.modes, (std::vector<std::uint32_t>{0x0B, 0x09}));

  // Every frame header request asks for raw frames: mode 255 and sixteen 0xFF,
  // whatever the engine answered for the frame before.
  int headers = 0;
  for (const sim::Report& r : rig.Sim().m_log.requests) {
    if (r[0] != dev::kReadRequestId || r[r[5]] != dev::CmdFrameData ||
        dev::LoadU32(r.data() + 1) != dev::kFrameHeaderValue)
      continue;
    ++headers;
    EXPECT_EQ(r[9], 0xFF);
    EXPECT_TRUE(std::all_of(r.begin() + 10, r.begin() + 26, [](std::uint8_t b) { return b == 0xFF; }));
  }
  EXPECT_EQ(headers, 3);
  EXPECT_EQ(rig.output.Count("frame"), 3);
  EXPECT_EQ(rig.output.Count("layout"), 1);
  // The steps of the preparation each wait 10 ms, as does the restore at the end.
  const auto sleeps = rig.clock.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 10u), 7);
}

// PELMORIX_SIMULATED_FRAMES=R7F1 in the Sensors Performance window: the
// frame's pattern loads with engine B behind it, which takes every frame of
// two bytes a beam.
TEST(ViewSession, TheSimulatedR7F1FrameRunsThroughEngineB) {
  SessionRig rig("R7F1");
  rig.RunFrames(20);
  EXPECT_EQ(rig.output.Count("layout"), 1);
  EXPECT_EQ(rig.output.Count("frame"), 20);
  const sensor::EngineHost& host = rig.session->View().host();
  ASSERT_TRUE(host.hasEngine());
  EXPECT_EQ(host.workBufferSize(), 46080);
  EXPECT_EQ(host.model().geometry.frameLength, 2 * host.model().beams.size());
}

// PELMORIX_SIMULATED_FRAMES=R7D1: engine E at its 17,664 bytes, one byte a beam.
TEST(ViewSession, TheSimulatedR7D1FrameRunsThroughEngineE) {
  SessionRig rig("R7D1");
  rig.RunFrames(20);
  EXPECT_EQ(rig.output.Count("layout"), 1);
  EXPECT_EQ(rig.output.Count("frame"), 20);
  const sensor::EngineHost& host = rig.session->View().host();
  ASSERT_TRUE(host.hasEngine());
  EXPECT_EQ(host.workBufferSize(), 17664);
  EXPECT_EQ(host.model().geometry.frameLength, host.model().beams.size());
}

TEST(ViewSession, SixFailedFramesInARowEndTheRunFiveDoNot) {
  struct Case {
    int failing;
    bool ends;
  };
  for (const Case c : {Case{5, false}, Case{6, true}}) {
    SessionRig rig;
    rig.Sim().m_state.faults.push_back(
        {sim::FaultKind::FailWrite, dev::CmdFrameData, sim::Stage::Request, dev::kFrameHeaderValue, 0, c.failing});
    rig.RunFrames(c.failing + 2);
    EXPECT_EQ(rig.session->state(), c.ends ? ui::kRunFailed : ui::kRunChanged) << c.failing;
    // Each failure before the end shows the ERROR box; the end shows it once more.
    EXPECT_EQ(rig.output.Count("errorbox"), c.ends ? 6 : 5) << c.failing;
    EXPECT_EQ(rig.output.Count("frame"), c.ends ? 0 : 2) << c.failing;
    EXPECT_EQ(std::count(rig.output.results.begin(), rig.output.results.end(), ui::kResultError), c.ends ? 6 : 5);
    // While reads fail no status is read: only the first frame's slot read one.
    EXPECT_EQ(rig.output.Count("status"), 1) << c.failing;
  }
}

TEST(ViewSession, StatusIsReadAtTheFirstFrameThenOnlyAfterMoreThanASecond) {
  SessionRig rig;
  // Each picture moves the clock by 250 ms (the status pause adds 1 ms a slot).
  int frames = 0;
  rig.output.onPublish = [&] {
    if (rig.output.published == 1) return;  // "initializing"
    rig.clock.Advance(250);
    if (++frames == 10) rig.session->SetState(ui::kRunChanged);
  };
  rig.session->SetDevice(rig.device);
  rig.session->DevicePass();
  // Slots at frame 1 (no earlier one), then when now - last > 1000: frames 1, 5 (1001 ms), 9.
  EXPECT_EQ(rig.output.Count("panel"), 3);
  EXPECT_EQ(rig.output.Count("status"), 3);
}

TEST(ViewSession, ThresholdsFromTheConfigurationOrTheSeriesDefault) {
  EXPECT_EQ(ui::DefaultErrorThreshold('D'), 1);
  EXPECT_EQ(ui::DefaultErrorThreshold('e'), 1);
  EXPECT_EQ(ui::DefaultErrorThreshold('A'), 2);
  EXPECT_EQ(ui::DefaultErrorThreshold('H'), 2);

  SessionRig rig;
  rig.RunFrames(1);
  dev::DevConfig cfg;
  dev::MakeDefaultDevConfig('A', cfg);
  EXPECT_EQ(rig.session->errorSum(), cfg.ErrorLedSumParam != 0 ? cfg.ErrorLedSumParam : 2);
  EXPECT_EQ(rig.session->errorRun(), cfg.ErrorLedGroupParam != 0 ? cfg.ErrorLedGroupParam : 2);
}

TEST(ViewSession, DateWindowsRefuseWithInclusiveBounds) {
  ui::BuildOptions o;
  o.flags = ui::kFlagRefuseMfgDate;
  o.mfgDateLow = 20240101;
  o.mfgDateHigh = 20240131;
  ui::TouchDevice d;
  struct Case {
    std::uint32_t date;
    bool refused;
  };
  for (const Case c : {Case{20240101, true}, Case{20240131, true}, Case{20240115, true}, Case{20231231, false},
                       Case{20240201, false}}) {
    d.m_mfgDate = c.date;
    EXPECT_EQ(ui::RefusedByDate(o, d), c.refused) << c.date;
  }
  o.flags = 0;
  d.m_mfgDate = 20240115;
  EXPECT_FALSE(ui::RefusedByDate(o, d));
  o.flags = ui::kFlagRefuseFwDate;
  o.fwDateLow = o.fwDateHigh = 20140615;
  d.m_fwDate = 20140615;
  EXPECT_TRUE(ui::RefusedByDate(o, d));

  // A refused device is told nothing, shown as not supported, and its lock is free again.
  ui::BuildOptions refuse;
  refuse.flags = ui::kFlagRefuseMfgDate;
  refuse.mfgDateLow = refuse.mfgDateHigh = 20240115;
  SessionRig rig("R7A2", refuse);
  rig.session->SetDevice(rig.device);
  rig.session->DevicePass();
  EXPECT_EQ(rig.output.calls, (std::vector<std::string>{"notice0", "notice2"}));
  EXPECT_TRUE(rig.Sim().m_log.requests.empty());
  EXPECT_TRUE(rig.session->DevLock().TryWait());
  EXPECT_TRUE(rig.session->FrameEvent().TryWait());
}

TEST(ViewSession, WithoutADeviceNoDeviceFoundAndTheLockIsFree) {
  SessionRig rig;
  rig.session->DevicePass();
  EXPECT_EQ(rig.output.calls, (std::vector<std::string>{"notice0", "notice1"}));
  EXPECT_TRUE(rig.session->DevLock().TryWait());
}

TEST(ViewSession, UnreadableStepsEndTheRunWithTheirPicture) {
  // Every way out of the preparation frees the device lock, or the next removal waits forever.
  const auto failing = [](std::uint8_t command, sim::Stage stage = sim::Stage::Any,
                          std::optional<std::uint32_t> value = {}) {
    return [=](SessionRig& rig) {
      rig.Sim().m_state.faults.push_back({sim::FaultKind::FailWrite, command, stage, value, 0, -1});
    };
  };
  struct Case {
    const char* what;
    std::function<void(SessionRig&)> fault;
    const char* picture;
    bool error;
  };
  const Case cases[] = {
      {"information", failing(dev::CmdDevInfo), "notice3", false},
      {"pattern size", failing(dev::CmdScanPattern), "errorpage", true},
      // The size comes from the first chunk; the whole read fails at the second.
      {"pattern read", failing(dev::CmdScanPattern, sim::Stage::Request, 1u), "notice2", false},
      {"pattern load", Unloadable, "notice2", false},
  };
  for (const Case& c : cases) {
    SessionRig rig;
    c.fault(rig);
    rig.session->SetDevice(rig.device);
    rig.session->DevicePass();
    EXPECT_EQ(rig.output.calls.back(), c.picture) << c.what;
    EXPECT_EQ(!rig.output.results.empty() && rig.output.results.back() == ui::kResultError, c.error) << c.what;
    EXPECT_TRUE(rig.Sim().m_log.modes.empty() || std::string_view(c.what) == "pattern load") << c.what;
    EXPECT_TRUE(rig.session->DevLock().TryWait()) << c.what;
    EXPECT_TRUE(rig.session->FrameEvent().TryWait()) << c.what;
  }
}

TEST(ViewSession, AnUnreadableConfigurationTakesTheSeriesDefaults) {
  SessionRig rig;
  rig.Sim().m_state.faults.push_back({sim::FaultKind::FailWrite, dev::CmdDevConfig, sim::Stage::Any, {}, 0, -1});
  rig.RunFrames(1);
  EXPECT_EQ(rig.output.Count("frame"), 1);
  EXPECT_EQ(rig.Sim().m_log.shortSettings.size(), 2u);
}

TEST(ViewSession, AFrameThatWentGetsNoSettingsBackAFailedLoadDoes) {
  {
    SessionRig rig;
    rig.output.onPublish = [&] {
      if (rig.output.published == 3) {
        rig.device->m_pHidDevice->MarkRemoved();
        rig.session->SetState(ui::kRunChanged);
      }
    };
    rig.session->SetDevice(rig.device);
    rig.session->DevicePass();
    EXPECT_EQ(rig.Sim().m_log.shortSettings.size(), 1u);
  }
  SessionRig rig;
  Unloadable(rig);
  rig.session->SetDevice(rig.device);
  rig.session->DevicePass();
  ASSERT_EQ(rig.Sim().m_log.shortSettings.size(), 2u);
  EXPECT_NE(rig.Sim().m_log.shortSettings[0], rig.Sim().m_log.shortSettings[1]);
}

TEST(ViewSession, ABulkInterfaceIsRestartedIntoHidReportsAndNotShown) {
  SessionRig rig;
  rig.device->m_pHidDevice->AttachPort(sim::ConnectPort(rig.frame.frame), dev::IfaceBulkCommand);
  rig.session->SetDevice(rig.device);
  rig.session->DevicePass();
  EXPECT_EQ(rig.Sim().m_log.restarts, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(rig.output.Count("layout"), 0);
  EXPECT_TRUE(rig.session->DevLock().TryWait());
}

TEST(ViewSession, AChangeBeganDuringThePreparationEndsTheRunAtOnce) {
  // The change's state is written over when the run starts; the run still ends.
  SessionRig rig;
  rig.output.onPublish = [&] {
    if (rig.output.published == 1) rig.session->BeginDeviceChange();
  };
  rig.session->SetDevice(rig.device);
  rig.session->DevicePass();
  EXPECT_EQ(rig.output.Count("frame"), 0);
  EXPECT_TRUE(rig.session->DevLock().TryWait());
}

TEST(ViewSession, AFrameWhoseLeftSideHasAsManyElementsAsTheTopIsLaidOutRotated) {
  struct Case {
    std::uint16_t x, y;
    bool rotated;
  };
  for (const Case c : {Case{64, 40, false}, Case{40, 40, true}, Case{40, 64, true}}) {
    SessionRig rig;
    sim::FrameShape shape;
    shape.x = c.x;
    shape.y = c.y;
    rig.Sim().m_state.scanPattern = sim::BuildScanPattern(*sim::DescribeSeries("R7A2", shape));
    rig.RunFrames(1);
    const auto& view = rig.session->View();
    ASSERT_TRUE(view.built()) << c.x << "x" << c.y;
    EXPECT_EQ(rig.session->rotated(), c.rotated) << c.x << "x" << c.y;
    // Rotated, the view is laid out for the turned client area: taller than wide.
    EXPECT_EQ(view.view().viewWidth, c.rotated ? 800 : 1200) << c.x << "x" << c.y;
  }
}

// Keeps the rectangle of every call (a line's as the box round it) with the
// recorder's line for the message.
class ExtentCanvas final : public ui::ViewCanvas {
 public:
  struct Drawn {
    sensor::ViewRect rect;
    std::string call;
  };
  void Fill(ui::ViewColor c, const sensor::ViewRect& r) override {
    Keep(r, [&] { rec_.Fill(c, r); });
  }
  void Frame(ui::ViewColor c, std::int32_t w, const sensor::ViewRect& r) override {
    Keep(r, [&] { rec_.Frame(c, w, r); });
  }
  void Ellipse(ui::ViewColor c, std::int32_t w, const sensor::ViewRect& r) override {
    Keep(r, [&] { rec_.Ellipse(c, w, r); });
  }
  void Line(ui::ViewColor c, std::int32_t w, std::int32_t x1, std::int32_t y1, std::int32_t x2,
            std::int32_t y2) override {
    Keep({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)},
         [&] { rec_.Line(c, w, x1, y1, x2, y2); });
  }
  void Text(std::u16string_view text, ui::ViewFont f, ui::ViewColor c, const sensor::ViewRect& r,
            unsigned flags) override {
    ++texts;
    Keep(r, [&] { rec_.Text(text, f, c, r, flags); });
  }
  std::int32_t LineHeight(ui::ViewFont f) override { return rec_.LineHeight(f); }
  std::int32_t TextWidth(std::u16string_view text, ui::ViewFont f) override { return rec_.TextWidth(text, f); }
  std::int32_t WrappedHeight(std::u16string_view text, ui::ViewFont f, std::int32_t width) override {
    return rec_.WrappedHeight(text, f, width);
  }
  ui::ViewSize PictureSize() override { return rec_.PictureSize(); }
  void Picture(const sensor::ViewRect& r) override {
    Keep(r, [&] { rec_.Picture(r); });
  }

  std::vector<Drawn> drawn;
  int texts = 0;

 private:
  template <typename F>
  void Keep(const sensor::ViewRect& r, F record) {
    rec_.ops.clear();
    record();
    drawn.push_back({r, rec_.ops});
  }
  sensortest::RecordingCanvas rec_;
};

// Every rectangle, line and text of the layout picture (bars, brackets,
// count and controller boxes, the information lines) lies inside the client
// area at the window's usual sizes, for wide, square and tall frames (the
// last two laid out rotated) and the largest frame, whose cell is small.
TEST(ViewSession, TheLayoutPictureStaysInsideTheClientArea) {
  struct Size {
    std::int32_t w, h;
  };
  const Size sizes[] = {{1280, 760}, {1280, 800}, {1024, 728}, {1366, 728}, {1920, 1040}, {800, 560}};
  struct Shape {
    const char* series;
    std::uint16_t x, y;
  };
  const Shape shapes[] = {{"R7A2", 64, 40}, {"R7C1", 64, 40}, {"R8A1", 48, 64}, {"R7A2", 40, 40},
                          {"R7A2", 40, 64}, {"R7A2", 96, 24}, {"R7A2", 0, 0}};
  for (const Size& size : sizes) {
    for (const Shape& shape : shapes) {
      sim::FrameShape fs = shape.x != 0 ? sim::FrameShape{} : *sim::LargestShape(shape.series);
      if (shape.x != 0) {
        fs.x = shape.x;
        fs.y = shape.y;
      }
      SCOPED_TRACE(testing::Message() << shape.series << " " << fs.x << "x" << fs.y << " in " << size.w << "x"
                                      << size.h);
      SessionRig rig(shape.series, {}, size.w, size.h);
      rig.Sim().m_state.scanPattern = sim::BuildScanPattern(*sim::DescribeSeries(shape.series, fs));
      ExtentCanvas canvas;
      rig.output.onLayout = [&](const sensor::SensorView& view, const dev::DevInfo& info, bool rotated) {
        ui::SensorViewPainter painter(ui::ViewLanguage::English);
        painter.DrawLayout(canvas, ui::EvalInputOf(view, rotated), size.w, size.h, info);
      };
      rig.RunFrames(1);
      ASSERT_EQ(rig.output.Count("layout"), 1);
      // The count boxes at least: one text per board.
      EXPECT_GT(canvas.texts, 10);
      for (const ExtentCanvas::Drawn& d : canvas.drawn) {
        const sensor::ViewRect& r = d.rect;
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= size.w && r.bottom <= size.h)
            << (rig.session->rotated() ? "rotated: " : "") << d.call;
      }
    }
  }
}

}  // namespace

namespace {

// A finger's place is a share of the frame's own active area (the largest
// shape of its series): off the centre the shapes part.
TEST(SimulatedFingers, AFingerLandsWhereItsShareOfTheFramesAreaLies) {
  simframes::SimulatedFrames frames("R7F1");
  ASSERT_EQ(frames.LayFingers("0.25,0.75,0.01"), 1u);
  const sim::SeriesDescription d = *sim::DescribeSeries("R7F1", *sim::LargestShape("R7F1"));
  const sim::SimGeometry& g = d.geometry;
  const sim::Finger there{g.activeX + 0.25 * g.activeWidth, g.activeY + 0.75 * g.activeHeight, 0.01 * g.activeWidth};
  sim::FingerModel& model = *frames.Frame(0).fingers;
  sim::SimFrame f;
  for (int n = 0; n < simframes::kFingerDelayFrames + 1; ++n) frames.Frame(0).frame->m_state.frameSource(f);
  int dimmed = 0;
  for (std::size_t b = 0; b < model.BeamCount(); ++b) {
    // A beam the finger there covers by a quarter reads at most 80 %.
    const bool dark = dev::LoadU16(f.data.data() + 2 * b) < 16 * model.Baseline(b) * 9 / 10;
    if (model.Coverage(b, there) > 0.25) {
      EXPECT_TRUE(dark) << "beam " << b;
    }
    if (dark) {
      EXPECT_GT(model.Coverage(b, there), 0.05) << "beam " << b;
    }
    dimmed += dark;
  }
  EXPECT_GT(dimmed, 2);
}

TEST(SimulatedFingers, TheVariableLaysFingersOnEveryFrame) {
  simframes::SimulatedFrames frames("R7A2,R8A1");
  EXPECT_EQ(frames.LayFingers("0.5,0.5,0.1; nonsense ;0.2,0.2,0;0.1,0.1,0.05x"), 1u);
  for (std::size_t i = 0; i < frames.Count(); ++i) {
    sim::FingerModel& model = *frames.Frame(i).fingers;
    const sim::FrameSource& serve = frames.Frame(i).frame->m_state.frameSource;
    sim::SimFrame f;
    auto dimmed = [&] {
      std::size_t n = 0;
      for (std::size_t b = 0; b < f.data.size(); ++b) n += f.data[b] < model.Baseline(b) / 2;
      return n;
    };
    // The frame's first frames are untouched, so an engine learns the bare frame first.
    for (int n = 0; n + 1 < simframes::kFingerDelayFrames; ++n) serve(f);
    EXPECT_LT(dimmed(), 3u) << frames.Series(i);
    for (int n = 0; n < 10; ++n) serve(f);
    EXPECT_GT(dimmed(), 10u) << frames.Series(i);
  }
  simframes::SimulatedFrames bare("R7A2");
  EXPECT_EQ(bare.LayFingers(""), 0u);
}

// Whatever read the frame before (a diagnosis recording, an earlier window),
// a reader that asks for raw frames sees the bare frame first and the
// fingers the same number of frames later.
TEST(SimulatedFingers, EachReaderSeesThemLandTheSameFramesAfterItStarts) {
  simframes::SimulatedFrames frames("R8A1");
  ASSERT_EQ(frames.LayFingers("0.5,0.5,0.1"), 1u);
  sim::SimulatedFrame& frame = *frames.Frame(0).frame;
  sim::FingerModel& model = *frames.Frame(0).fingers;
  sim::SimFrame f;
  auto dimmed = [&] {
    std::size_t n = 0;
    for (std::size_t b = 0; b < f.data.size(); ++b) n += f.data[b] < model.Baseline(b) / 2;
    return n;
  };
  for (int n = 0; n < simframes::kFingerDelayFrames + 300; ++n) frame.m_state.frameSource(f);
  ASSERT_GT(dimmed(), 10u);
  // A reader starts as the Sensors window and a recording do.
  testsupport::ManualClock clock;
  dev::HidDevice hid(clock, clock);
  hid.SetPortFactory([&](const std::filesystem::path&) { return frames.Connect(frames.Node(0)); });
  std::u16string path = viewtest::CommandInterfacePath();
  hid.Open("sim", path.data());
  hid.SetMode(dev::ModePolledTouch);
  hid.SetMode(dev::ModeFrames);
  ASSERT_EQ(frame.m_log.modes.size(), 2u);
  for (int n = 0; n + 1 < simframes::kFingerDelayFrames; ++n) frame.m_state.frameSource(f);
  EXPECT_LT(dimmed(), 3u);
  for (int n = 0; n < 10; ++n) frame.m_state.frameSource(f);
  EXPECT_GT(dimmed(), 10u);
}

}  // namespace

namespace {

// A frame that scans every 10 ms and a screen that shows a picture every
// 16 ms: the loop waits for each frame, evaluates every one, and draws and
// publishes only the pictures the screen can show.
TEST(ViewSession, FramesAtTheFramePacePicturesAtMostAtTheDisplayRate) {
  SessionRig rig;
  rig.Sim().PaceFrames(rig.clock, rig.clock, 10);
  rig.session->SetDisplayInterval(16);
  std::vector<std::uint32_t> frameTimes, pictureTimes;
  rig.output.onFrame = [&] { frameTimes.push_back(rig.clock.NowMs()); };
  rig.output.onPublish = [&] {
    if (!frameTimes.empty()) pictureTimes.push_back(rig.clock.NowMs());
    if (frameTimes.size() >= 200) rig.session->SetState(ui::kRunChanged);
  };
  rig.session->SetDevice(rig.device);
  rig.session->DevicePass();

  ASSERT_GE(frameTimes.size(), 200u);
  // Frame to frame, the frame's own time (the status read once a second waits 1 ms more).
  for (std::size_t i = 1; i < frameTimes.size(); ++i) {
    const std::uint32_t d = frameTimes[i] - frameTimes[i - 1];
    EXPECT_TRUE(d == 10 || d == 11) << "frame " << i << " after " << d << " ms";
  }
  // Every frame evaluated and its result kept, every picture at least 16 ms after the one before.
  EXPECT_EQ(rig.output.results.size(), frameTimes.size());
  ASSERT_GE(pictureTimes.size(), 2u);
  for (std::size_t i = 1; i < pictureTimes.size(); ++i) EXPECT_GE(pictureTimes[i] - pictureTimes[i - 1], 16u);
  EXPECT_EQ(static_cast<std::size_t>(rig.output.drawn), pictureTimes.size());
  EXPECT_NEAR(static_cast<double>(pictureTimes.size()), frameTimes.size() / 2.0, 3.0);
  EXPECT_EQ(rig.session->framesDrawn(), pictureTimes.size());
  EXPECT_TRUE(rig.Sim().m_log.violations.empty());
}

}  // namespace
