// The sensors view model: loading a frame (status outcomes, caption, the
// engine's creation record), PushFrame's levels per series type, the frame
// counter, resets, and the real engines A and H fed with simulated frames.
#include "sensor/SensorView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/kernel/EngineTypes.h"
#include "sensor/sensorview_fixture.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"
#include "support/FakeSections.h"

using namespace sensor;
using namespace viewtest;

namespace {

Image Generated(const char* series) { return sim::BuildScanPattern(*sim::DescribeSeries(series)); }

// A scan pattern of each series type the reader takes whole.
Image PatternOfType(std::uint8_t type) {
  switch (type) {
    case 1: return Generated("R7A2");
    case 2: return Generated("R7C1");
    case 3: return spimages::Assemble(spimages::R7D1Sections(3));
    case 4: return spimages::Assemble(spimages::R7E1Sections(4));
    case 5: return spimages::Assemble(spimages::R7D1Sections(5));
    case 6: return spimages::Assemble(spimages::R7E1Sections(6));
    case 7: return Generated("R7G0");
    case 8: return Generated("R8A1");
    case 9: return spimages::Assemble(spimages::R7J0Sections());
  }
  return {};
}

dev::DevInfo InfoWithSerial(const char* serial, std::uint8_t maxTouches) {
  dev::DevInfo info{};
  std::memcpy(info.serialNumber, serial, std::min(std::strlen(serial), sizeof info.serialNumber));
  info.maxTouches = maxTouches;
  info.usbFirmwareVersion = 0x21;
  info.seriesLetter = 'C';
  return info;
}

class SensorViewTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeEngine::Reset(); }
  testsupport::FakeSections sections;
  EngineTable fakeTable = FakeEngine::Table();

  static void Init(SensorView& v) {
    v.InitView(800, 600);
    v.SetViewMode(kViewModeSensors);
  }
};

}  // namespace

// ---- loading ----

TEST_F(SensorViewTest, ALoadBeforeInitViewChangesNothing) {
  SensorView v(sections);
  const ViewState before = v.view();
  EXPECT_EQ(Load(v, Generated("R7A2")), 0);
  EXPECT_TRUE(v.view() == before);
  EXPECT_FALSE(v.host().model().hasHead);
  EXPECT_EQ(v.host().pool().chunks(), nullptr);
  EXPECT_EQ(v.arena().chunks(), nullptr);
}

TEST_F(SensorViewTest, InitViewSetsSizeLayoutAndAnswerBytes) {
  SensorView v(sections);
  ASSERT_TRUE(v.InitView(640, 100));
  const ViewState& s = v.view();
  EXPECT_EQ(s.initialised, 1);
  EXPECT_EQ(s.viewWidth, 640);
  EXPECT_EQ(s.viewHeight, 100);
  EXPECT_EQ(s.viewState, 0);
  EXPECT_EQ(s.redraw, (std::array<std::uint8_t, 3>{1, 1, 1}));
  EXPECT_EQ(s.returnedScanMode, 0xFF);
  for (std::uint8_t b : s.returnedStatus) EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(s.layout.viewRects[2], (ViewRect{0, 0, 640, 80}));
}

// The three outcomes: the text, the timer and the colour each carries.
TEST_F(SensorViewTest, EachLoadOutcomeHasItsStatus) {
  struct Case {
    const char* what;
    Image image;
    bool fake;
    bool makeState;
    std::uint8_t result;
    bool built;
    std::u16string_view text;
    std::int32_t timer;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {"pattern refused after head and ring", HeadOnly(1, 4, 2, spimages::kFourSidedBoards, 4), false, true, 0, true,
       u"SP无法解析", -1, kStatusColourFailed},
      {"series without an engine", PatternOfType(3), false, true, 0, false, u"视图无法解析", -1, kStatusColourFailed},
      {"engine made no state", spimages::R7A2Image(), true, false, 0, false, u"视图无法解析", -1, kStatusColourFailed},
      {"no head at all", Image(40, 0), false, true, 0, false, u"视图无法解析", -1, kStatusColourFailed},
      {"loaded", Generated("R7A2"), false, true, 1, true, u"加载完成", 500, kStatusColourLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeEngine::makeState = c.makeState;
    SensorView v(sections, c.fake ? fakeTable : ProductEngines());
    Init(v);
    EXPECT_EQ(Load(v, c.image), c.result);
    EXPECT_EQ(v.built(), c.built);
    EXPECT_EQ(v.statusText(), c.text);
    EXPECT_EQ(v.view().statusTimer, c.timer);
    EXPECT_EQ(v.view().statusColour, c.colour);
    EXPECT_EQ(v.view().viewState, 1);
  }
}

// Sizes from the image that would divide by zero leave the view unbuilt,
// although the pattern and the engine loaded.
TEST_F(SensorViewTest, AnEmptyOuterRangeIsAViewThatCannotBeBuilt) {
  for (int axis = 0; axis < 2; ++axis) {
    FakeEngine::Reset();
    (axis == 0 ? FakeEngine::outerXMin : FakeEngine::outerYMin) = 40;
    (axis == 0 ? FakeEngine::outerXMax : FakeEngine::outerYMax) = -40;
    SensorView v(sections, fakeTable);
    Init(v);
    EXPECT_EQ(Load(v, spimages::R7A2Image()), 1);
    EXPECT_FALSE(v.built());
    EXPECT_EQ(v.statusText(), u"视图无法解析");
  }
}

TEST_F(SensorViewTest, CaptionIsSerialTouchesAndSeries) {
  struct Case {
    const char* serial;
    std::u16string_view caption;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNO", u"ABCDEFGHIJKLMNO - 10 - R7A2"},
      // Padded with NULs: the touches and the series still follow the serial.
      {"AB12", u"AB12 - 10 - R7A2"},
      {"", u" - 10 - R7A2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    SensorView v(sections);
    Init(v);
    const dev::DevInfo info = InfoWithSerial(c.serial, 10);
    ASSERT_EQ(Load(v, Generated("R7A2"), &info), 1);
    EXPECT_EQ(v.caption(), c.caption);
    const auto& h = *static_cast<const engine::EngineHandleLarge*>(v.host().handle());
    EXPECT_EQ(h.maxTouches, 10);
    EXPECT_EQ(h.deviceByte32, 0x21);
    EXPECT_EQ(h.deviceByte33, 'C');
    EXPECT_EQ(v.host().requestedWorkSize(), kLargeWorkSize);  // work size -1: the layout's default
  }
}

TEST_F(SensorViewTest, WithoutDeviceInformationTheCaptionIsTheSeriesAndTheEngineGetsNoTouches) {
  SensorView v(sections);
  Init(v);
  ASSERT_EQ(Load(v, Generated("R7A2")), 1);
  EXPECT_EQ(v.caption(), u" - R7A2");
  EXPECT_EQ(static_cast<const engine::EngineHandleLarge*>(v.host().handle())->maxTouches, 0);
}

TEST_F(SensorViewTest, TheSeriesSuffixFollowsTheTypeCode) {
  const std::u16string_view suffix[] = {u"",        u" - R7A2", u" - R7C1", u" - R7D1", u" - R7E1",
                                        u" - R7F1", u" - R7E2", u" - R7G0", u" - R8A1", u" - R7J0"};
  for (std::uint8_t type = 1; type <= 9; ++type) {
    SensorView v(sections);
    Init(v);
    Load(v, HeadOnly(type, 4, 2, spimages::kFourSidedBoards, 4));
    EXPECT_EQ(v.caption(), suffix[type]) << int{type};
  }
  SensorView v(sections);
  Init(v);
  Load(v, HeadOnly(12, 4, 2, spimages::kFourSidedBoards, 4));
  ASSERT_TRUE(v.host().model().hasHead);
  EXPECT_EQ(v.caption(), u" - R7??");
  // Without a head nothing is appended.
  Load(v, Image(40, 0));
  EXPECT_EQ(v.caption(), u"");
}

TEST_F(SensorViewTest, EachLoadCopiesTheViewModeIntoTheDisplayList) {
  SensorView v(sections);
  Init(v);
  ASSERT_EQ(Load(v, Generated("R8A1")), 1);
  EXPECT_EQ(v.host().displayList()->detailLevel, 2);
  v.SetViewMode(3);
  ASSERT_EQ(Load(v, Generated("R8A1")), 1);
  EXPECT_EQ(v.host().displayList()->detailLevel, 3);
}

// ---- resets ----

TEST_F(SensorViewTest, ResetViewWithState0ReleasesNothing) {
  SensorView v(sections);
  Init(v);
  ASSERT_EQ(Load(v, Generated("R7A2")), 1);
  v.SetViewState(0);
  v.ResetView(3);
  EXPECT_TRUE(v.built());
  EXPECT_TRUE(v.host().hasEngine());
  EXPECT_EQ(v.caption(), u" - R7A2");
  EXPECT_EQ(v.view().viewState, 3);

  v.ResetView(5);
  EXPECT_FALSE(v.built());
  EXPECT_FALSE(v.host().model().hasHead);
  EXPECT_EQ(v.view().beamViewCount, 0u);
  EXPECT_EQ(v.view().bars[1].cells, nullptr);
  EXPECT_EQ(v.caption(), u"");
  EXPECT_EQ(v.view().viewState, 5);
}

TEST_F(SensorViewTest, FreeViewReleasesTheHostEvenWhenTheCallerDidNot) {
  SensorView v(sections);
  Init(v);
  ASSERT_EQ(Load(v, Generated("R7A2")), 1);
  v.FreeView();
  EXPECT_TRUE(v.view() == ViewState{});
  EXPECT_EQ(v.host().pool().chunks(), nullptr);
  EXPECT_EQ(v.arena().chunks(), nullptr);
  EXPECT_FALSE(v.host().model().hasHead);
  EXPECT_EQ(sections.open, 0);
}

TEST_F(SensorViewTest, ReloadingTheSameFrameKeepsTheArenasOneChunk) {
  SensorView v(sections);
  Init(v);
  const Image img = Generated("R7C1");
  ASSERT_EQ(Load(v, img), 1);
  const auto* chunk = v.arena().chunks();
  ASSERT_NE(chunk, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Load(v, img), 1);
  EXPECT_EQ(v.arena().chunks(), chunk);
  EXPECT_EQ(chunk->next, nullptr);
}

// ---- frames ----

// Levels by series type for one frame 00 07 80 FF 01 00 (six bytes): types
// 3 and 9 take bytes as they are, type 5 little-endian pairs, the others map
// 0 to "missing". Types without an engine still take the levels.
TEST_F(SensorViewTest, PushFrameTakesLevelsByTheSeriesType) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x07, 0x80, 0xFF, 0x01, 0x00};
  constexpr std::uint16_t M = kLevelMissing;
  struct Case {
    std::uint8_t type;
    std::vector<std::uint16_t> levels;  // the first beams'
  };
  const Case cases[] = {
      {1, {M, 7, 0x80, 0xFF, 1, M}},
      {2, {M, 7, 0x80, 0xFF, 1, M}},
      {3, {0, 7, 0x80}},
      {4, {M, 7}},
      {5, {0x0700, 0xFF80}},
      {6, {M, 7}},
      {7, {M, 7, 0x80, 0xFF, 1, M}},
      {8, {M, 7, 0x80, 0xFF, 1, M}},
      {9, {0, 7, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.type});
    SensorView v(sections);
    Init(v);
    Load(v, PatternOfType(c.type));
    const bool engine = c.type == 1 || c.type == 2 || c.type == 7 || c.type == 8;
    ASSERT_EQ(v.host().hasEngine(), engine);
    EXPECT_EQ(v.built(), engine);
    ASSERT_GE(v.beamViews().size(), c.levels.size());
    Frame f(bytes);
    EXPECT_EQ(v.PushFrame(f.fd, 1234), engine);
    EXPECT_EQ(v.frameCounter(), 1);
    for (std::size_t i = 0; i < c.levels.size(); ++i) EXPECT_EQ(v.beamViews()[i].level, c.levels[i]) << i;
  }
}

// A short frame leaves the other levels; an odd last byte of a type-5 frame
// is no level.
TEST_F(SensorViewTest, AShortFrameLeavesTheRemainingLevels) {
  SensorView v(sections);
  Init(v);
  Load(v, PatternOfType(5));
  ASSERT_EQ(v.beamViews().size(), 3u);
  Frame full({0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  v.PushFrame(full.fd, 0);
  Frame odd({0x11, 0x12, 0x13});
  v.PushFrame(odd.fd, 0);
  EXPECT_EQ(v.beamViews()[0].level, 0x1211);
  EXPECT_EQ(v.beamViews()[1].level, 0x0403);
  EXPECT_EQ(v.beamViews()[2].level, 0x0605);
}

// A frame longer than the engine takes is refused, but its levels are taken.
// The bytes kept are those of the frame the engine retired.
TEST_F(SensorViewTest, LevelsAreTakenWhenTheEngineRefusesAndTheRetiredFramesBytesAreKept) {
  FakeEngine::frameLength = 6;
  SensorView v(sections, fakeTable);
  Init(v);
  ASSERT_EQ(Load(v, spimages::R7A2Image()), 1);
  Frame longer({9, 9, 9, 9, 9, 9, 9});
  EXPECT_FALSE(v.PushFrame(longer.fd, 0));
  EXPECT_EQ(FakeEngine::feeds, 0);
  EXPECT_EQ(v.beamViews()[5].level, 9);
  EXPECT_EQ(v.view().returnedScanMode, 0x3C);  // as it went in

  Frame ok({1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(v.PushFrame(ok.fd, 0));
  // The stand-in's spare frame held zeros: the status word comes back 0,
  // the other twelve bytes and the mode are not part of this exchange.
  const auto& st = v.view().returnedStatus;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(st[i], 0) << i;
  for (int i = 4; i < 16; ++i) EXPECT_EQ(st[i], 0xC0 + i) << i;
  EXPECT_EQ(v.view().returnedScanMode, 0x3C);
}

TEST_F(SensorViewTest, TheFrameCounterStartsAgainWithEveryLoadAndWraps) {
  FakeEngine::frameLength = 6;
  SensorView v(sections, fakeTable);
  Init(v);
  ASSERT_EQ(Load(v, spimages::R7A2Image()), 1);
  Frame f({1, 2, 3, 4, 5, 6});
  for (int i = 0; i < 5; ++i) v.PushFrame(f.fd, 0);
  ASSERT_EQ(Load(v, spimages::R7A2Image()), 1);
  EXPECT_EQ(v.frameCounter(), 0);
  v.PushFrame(f.fd, 0);
  EXPECT_EQ(v.frameCounter(), 1);
  for (int i = 1; i < 65535; ++i) v.PushFrame(f.fd, 0);
  EXPECT_EQ(v.frameCounter(), 65535);
  v.PushFrame(f.fd, 0);
  EXPECT_EQ(v.frameCounter(), 0);
}

// Levels and deviations over a sequence of frames on the hand-made R7A2
// frame (X 4, Y 2). Cells and beams: A0/B0 beam 0 and A1/B1 beam 1 (kind 1),
// C0/D0 beam 3 and C1/D1 beam 4 (kind 4); beam 2 is in no group, so A3 and
// B2 have no link; B3's only beam (5) is of kind 7.
TEST_F(SensorViewTest, CellLevelsAndDeviationsFollowTheFramesAndTheEngineWords) {
  FakeEngine::frameLength = 6;
  FakeEngine::words = {100, 0, 0, 0, 50, 0, 0, 0, 70, 0, 0, 0, 200, 0, 0, 0, 30, 0, 0, 0, 90, 0, 0, 0};
  SensorView v(sections, fakeTable);
  Init(v);
  ASSERT_EQ(Load(v, spimages::R7A2Image()), 1);
  // Record 1 is side A first to last, 3 side B last to first, 0 side C
  // last to first, 2 side D first to last.
  const SideCell& a0 = v.view().bars[1].cells[0];
  const SideCell& a1 = v.view().bars[1].cells[1];
  const SideCell& a3 = v.view().bars[1].cells[3];
  const SideCell& b0 = v.view().bars[3].cells[3];
  const SideCell& b3 = v.view().bars[3].cells[0];
  const SideCell& c0 = v.view().bars[0].cells[1];
  const SideCell& c1 = v.view().bars[0].cells[0];
  const SideCell& d1 = v.view().bars[2].cells[1];
  std::uint8_t* words = FakeEngine::Words(v.host());

  // After the load: the references, deviations 0 (every level is missing).
  EXPECT_EQ(a0.level, 100);
  EXPECT_EQ(c0.level, 200);
  EXPECT_EQ(a0.deviation, 0);

  struct Step {
    std::vector<std::uint8_t> frame;
    std::uint8_t word0, word3;  // the engine's references of beams 0 and 3 for this frame
    std::uint8_t a0Level, a1Level, c0Level, c1Level, d1Level;
    std::uint16_t a0Dev, a1Dev, c0Dev, c1Dev, d1Dev;
  };
  const Step steps[] = {
      // levels 90 60 . 180 45 .: deviations |100-90| |50-60| |200-180| |30-45|
      {{90, 60, 1, 180, 45, 1}, 100, 200, 100, 50, 200, 30, 30, 10, 10, 20, 15, 15},
      // beam 0 missing keeps A0's deviation; its reference moved to 80
      {{0, 40, 1, 220, 30, 1}, 80, 210, 80, 50, 210, 30, 30, 10, 10, 10, 0, 0},
      // a short frame: beams 2.. keep 220 and 30
      {{85, 55}, 95, 210, 95, 50, 210, 30, 30, 10, 5, 10, 0, 0},
  };
  for (const Step& s : steps) {
    words[0] = s.word0;
    words[12] = s.word3;
    Frame f(s.frame);
    v.PushFrame(f.fd, 0);
    v.UpdateElementLevels();
    EXPECT_EQ(a0.level, s.a0Level);
    EXPECT_EQ(a1.level, s.a1Level);
    EXPECT_EQ(c0.level, s.c0Level);
    EXPECT_EQ(c1.level, s.c1Level);
    EXPECT_EQ(d1.level, s.d1Level);
    EXPECT_EQ(a0.deviation, s.a0Dev);
    EXPECT_EQ(a1.deviation, s.a1Dev);
    EXPECT_EQ(c0.deviation, s.c0Dev);
    EXPECT_EQ(c1.deviation, s.c1Dev);
    EXPECT_EQ(d1.deviation, s.d1Dev);
    EXPECT_EQ(b0.level, a0.level);  // the same beam at its other end
    // No usable beam: the values stay as the load left them.
    EXPECT_EQ(a3.level, 0);
    EXPECT_EQ(a3.deviation, 0);
    EXPECT_EQ(b3.level, 0);
    EXPECT_EQ(b3.deviation, 0);
  }
}

// Type 5: the reference is the first u16 of a 6-byte word; the level is its
// high byte, the deviation |reference - level| / 16, 255 above 4095.
TEST_F(SensorViewTest, WideWordsGiveTheHighByteAndADeviationInSixteenths) {
  FakeEngine::frameLength = 6;
  // Beam 0 (B0 > A0, kind 1): reference 0x1234.
  FakeEngine::words = {0x34, 0x12, 0, 0, 0, 0};
  SensorView v(sections, fakeTable);
  Init(v);
  ASSERT_EQ(Load(v, PatternOfType(5)), 1);
  ASSERT_TRUE(v.built());
  const SideCell& a0 = v.view().bars[1].cells[0];
  EXPECT_EQ(a0.level, 0x12);
  struct Step {
    std::uint16_t level;
    std::uint16_t deviation;
  };
  const Step steps[] = {
      {0x1234, 0}, {0x1200, 0x34 / 16}, {0x1234 + 4095, 255}, {0x1234 - 4095, 4095 / 16}, {0x2234, 255}};
  for (const Step& s : steps) {
    Frame f({static_cast<std::uint8_t>(s.level), static_cast<std::uint8_t>(s.level >> 8)});
    v.PushFrame(f.fd, 0);
    v.UpdateElementLevels();
    EXPECT_EQ(a0.deviation, s.deviation) << std::hex << s.level;
  }
}

// ---- the real engines ----

// The cell's first beam of kind 1 or 4, as the view reads it.
const BeamView* ShownBeam(const ScanPattern& m, const SideCell& c) {
  for (const BeamView* bv : c.Links()) {
    const std::uint32_t g = bv->beam->group;
    if (bv->beamState != nullptr && g < m.groups.size() && (m.groups[g].kind == 1 || m.groups[g].kind == 4)) return bv;
  }
  return nullptr;
}

// 100 simulated frames: 50 bare, 50 with a finger. The engine takes every
// frame; where the finger covers a cell's beam the cell shows the loss
// against the reference the beam tracker keeps (set here to the baselines,
// as a tracker that has settled holds them).
TEST_F(SensorViewTest, SimulatedFramesReachTheEngineAndAFingerDimsItsCells) {
  for (const char* series : {"R7A2", "R8A1"}) {
    SCOPED_TRACE(series);
    const sim::SeriesDescription desc = *sim::DescribeSeries(series);
    const Image img = sim::BuildScanPattern(desc);
    SensorView v(sections);
    Init(v);
    ASSERT_EQ(Load(v, img), 1);
    ASSERT_TRUE(v.built());
    EXPECT_EQ(v.host().displayList()->detailLevel, 2);
    sim::FingerModel fingers(desc);
    const engine::BeamStates words = v.host().beamStates();
    ASSERT_NE(words.base, nullptr);
    for (std::size_t k = 0; k < fingers.BeamCount(); ++k) words.base[k * words.stride] = fingers.Baseline(k);

    const sim::Finger finger{0, 0, 80};
    sim::SimFrame sf;
    for (int i = 0; i < 100; ++i) {
      if (i == 95) fingers.SetFingers({finger});  // briefly: a finger held still is learned into the references
      fingers.NextFrame(sf);
      Frame f(sf.data, sf.data.size() + 64);
      f.fd.timeStamp = sf.timeStamp;
      ASSERT_TRUE(v.PushFrame(f.fd, 0)) << i;
      v.UpdateElementLevels();
      ASSERT_TRUE(v.host().ProcessFrame().has_value());
    }
    EXPECT_EQ(v.frameCounter(), 100);

    // The engine's current frame is the last one pushed.
    const engine::EngineFrame* current = nullptr;
    if (std::string(series) == "R8A1") current = static_cast<const engine::EngineHandleH*>(v.host().handle())->current;
    else current = static_cast<const engine::EngineHandleLarge*>(v.host().handle())->current;
    EXPECT_EQ(static_cast<std::uint32_t>(current->timeStamp), sf.timeStamp);
    // (Its bytes are the tracker's blocking degrees by now, not the intensities.)

    int dimmed = 0, clear = 0;
    for (int side = 0; side < 4; ++side) {
      for (const SideCell& c : v.view().bars[side].Cells()) {
        const BeamView* bv = ShownBeam(v.host().model(), c);
        if (bv == nullptr) continue;
        const std::size_t k = bv->beam->tableIndex;
        const double cover = fingers.Coverage(k, finger);
        const int baseline = fingers.Baseline(k);
        if (cover > 0.99) {
          // Down to a fifth of the baseline: the deviation is most of it.
          EXPECT_GE(c.deviation, baseline * 4 / 5 - 3) << side;
          ++dimmed;
        } else if (cover == 0) {
          // The tracker follows the reference itself: it stays within the noise of the baseline.
          EXPECT_NEAR(c.level, baseline, 6);
          EXPECT_LE(c.deviation, 6) << side;
          ++clear;
        }
      }
    }
    EXPECT_GT(dimmed, 4);
    EXPECT_GT(clear, dimmed);
  }
}
