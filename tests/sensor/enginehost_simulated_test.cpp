// The simulated program's frames end to end: the scan pattern and the frames
// are read over the device protocol, as the Sensors Performance window reads
// them, and go through the host into the series' real engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/ByteOrder.h"
#include "device/DevConfigCodec.h"
#include "device/DevRecords.h"
#include "device/HidDevice.h"
#include "engine/b/BeamTrackerB.h"
#include "engine/b/EngineStateB.h"
#include "engine/e/EngineE.h"
#include "engine/e/StateE.h"
#include "engine/f/CandidatesF.h"
#include "engine/f/EngineF.h"
#include "engine/g/CandidatesG.h"
#include "engine/g/EngineG.h"
#include "engine/g/ResolvedG.h"
#include "engine/g/ZoneStatusG.h"
#include "engine/kernel/Arena.h"
#include "engine/kernel/BeamGeometry.h"
#include "engine/kernel/ScanPatternImage.h"
#include "engine/kernel/Polygon.h"
#include "engine/stages/EngineCommon.h"
#include "engine/stages/Ghosts.h"
#include "sensor/EngineHost.h"
#include "sim/EngineSeries.h"
#include "sim/FingerModel.h"
#include "sim/SeriesDescription.h"
#include "simframes/SimulatedFrames.h"
#include "support/FakeSections.h"
#include "support/ManualClock.h"

namespace {

// A series as the Sensors Performance window meets it: pattern and
// configuration read from the frame, the engine made at its default size and
// configured from what the frame holds (the series' defaults).
class SimulatedHost : public ::testing::Test {
 protected:
  explicit SimulatedHost(const char* series) : frames{series, &clock} {}
  void SetUp() override {
    device.AttachPort(frames.Connect(frames.Node(0)));
    ASSERT_EQ(device.GetDevInfo(info), dev::ResOk);
    ASSERT_EQ(device.GetDevConfig(config), dev::ResOk);
    std::int32_t size = 0;
    ASSERT_EQ(device.GetScanPattern(nullptr, size), dev::ResOk);
    image.resize(static_cast<std::size_t>(size));
    ASSERT_EQ(device.GetScanPattern(image.data(), size), dev::ResOk);
    const sensor::EngineCreateInfo create{-1, info.maxTouches, &config, info.usbFirmwareVersion, info.seriesLetter};
    ASSERT_TRUE(host.LoadScanPattern(image.data(), size, &create));
    ASSERT_TRUE(host.hasEngine());
    data.resize(host.model().geometry.frameLength + 64u);
    frame.data = data.data();
    frame.capacity = static_cast<std::uint16_t>(data.size());
  }

  // Every engine's state begins with the shared core.
  const engine::EngineStateCore& Core() const {
    return *static_cast<const engine::EngineStateCore*>(host.engineState());
  }
  std::uint32_t Beams() const { return Core().totalBeams; }
  const engine::EngineArena& Arena() const { return *reinterpret_cast<const engine::EngineArena*>(host.workBuffer()); }
  // The frame's next frame into the host.
  void Feed() {
    ASSERT_EQ(device.GetFrameData(frame), dev::ResOk);
    ASSERT_EQ(frame.length, host.model().geometry.frameLength);
    ASSERT_TRUE(host.FeedFrame(frame));
    clock.Advance(10);
  }
  // Feed and process; the engine's result.
  std::uint8_t Step() {
    Feed();
    return host.ProcessFrame().value_or(0xFF);
  }
  // The first four bytes of the engine's record of a beam.
  std::uint32_t Word(std::uint32_t beam) const {
    const engine::BeamStates words = host.beamStates();
    return dev::LoadU32(words.base + words.stride * beam);
  }

  testsupport::ManualClock clock;
  simframes::SimulatedFrames frames;
  dev::HidDevice device{clock, clock};
  dev::DevInfo info{};
  dev::DevConfig config;
  std::vector<std::uint8_t> image;
  testsupport::FakeSections sections;
  sensor::EngineHost host{sections};
  std::vector<std::uint8_t> data;
  dev::FrameData frame{};
};

// Every series of the series list.
class SimulatedSeries : public SimulatedHost, public ::testing::WithParamInterface<sim::EngineSeries> {
 protected:
  SimulatedSeries() : SimulatedHost(GetParam().name) {}
};

// The pattern read from the frame loads in the series' engine with no
// configuration (the series' defaults), and frames run through: each gives
// back all it took from the arena.
TEST_P(SimulatedSeries, ScanPatternReadFromTheFrameLoadsInItsEngineAndFramesRunThrough) {
  const sensor::EngineCreateInfo create{-1, info.maxTouches, nullptr, info.usbFirmwareVersion, info.seriesLetter};
  ASSERT_TRUE(host.LoadScanPattern(image.data(), static_cast<std::int32_t>(image.size()), &create));
  ASSERT_TRUE(host.hasEngine());
  for (int n = 0; n < 100; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    Feed();
    ASSERT_TRUE(host.ProcessFrame().has_value());
    EXPECT_EQ(static_cast<std::uint32_t>(Arena().top), static_cast<std::uint32_t>(Arena().frameMark));
    EXPECT_EQ(static_cast<std::uint32_t>(Arena().low), static_cast<std::uint32_t>(Arena().lowBase));
  }
}

// Made at the series' default work size, configured with the series'
// defaults the frame holds, for the frame's maximum touches, with a frame of
// one reading per beam of the model.
TEST_P(SimulatedSeries, EngineIsMadeAtItsDefaultSizeAndConfiguredFromTheFrame) {
  EXPECT_EQ(host.workBufferSize(), GetParam().workSize);
  EXPECT_EQ(host.lastCreateResult(), 0);
  dev::DevConfig defaults;
  dev::MakeDefaultDevConfig(GetParam().name[2], defaults);
  std::vector<std::uint8_t> expected(static_cast<std::size_t>(dev::EncodeDevConfig(defaults, nullptr)));
  dev::EncodeDevConfig(defaults, expected.data());
  ASSERT_NE(host.params(), nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(host.params(), host.params() + expected.size()), expected);
  EXPECT_EQ(static_cast<std::uint8_t>(Core().maxTouches), info.maxTouches);
  EXPECT_EQ(Beams(), host.model().beams.size());
  // The simulated frame's own account of its readings, not the host's.
  const std::uint32_t readingBytes = sim::DescribeSeries(GetParam().name)->readingBytes;
  EXPECT_EQ(host.model().geometry.frameLength, readingBytes * host.model().beams.size());
}

INSTANTIATE_TEST_SUITE_P(Series, SimulatedSeries, ::testing::ValuesIn(sim::kEngineSeries),
                         [](const auto& info) { return std::string(info.param.name); });

// How a series' 4-byte beam words settle on idle frames: the level every
// grouped beam's reference ends above, and whether every beam is grouped.
struct Settling {
  const char* series;
  std::uint32_t levelAbove;
  bool allGrouped;
};
void PrintTo(const Settling& s, std::ostream* os) { *os << s.series; }

constexpr Settling kSettling[] = {
    {"R7D1", 10, false},
    // Bit 31 stays on the beams that the frame's first, dim readings blocked:
    // it means "blocked before".
    {"R7J0", 20, true},
    {"R7G0", 30, true},
};

class SettlingSeries : public SimulatedHost, public ::testing::WithParamInterface<Settling> {
 protected:
  SettlingSeries() : SimulatedHost(GetParam().series) {}
};

// Idle frames answer that no touch holds an id and leave every grouped beam
// stable and clear, its reference above the series' settling level.
TEST_P(SettlingSeries, IdleFramesLeaveEveryGroupedBeamStableAndClear) {
  for (int n = 0; n < 600; ++n) ASSERT_EQ(Step(), engine::result::kNoCandidateA) << "frame " << n;
  ASSERT_EQ(host.beamStates().stride, 4u);
  std::uint32_t grouped = 0;
  for (std::uint32_t b = 0; b < Beams(); ++b) {
    const std::uint32_t w = Word(b);
    if ((w & 0x10000000u) != 0) continue;
    ++grouped;
    EXPECT_EQ(w & 0x60000000u, 0u) << "beam " << b;  // stable, not blocked
    EXPECT_GT(w & 0xFFu, GetParam().levelAbove) << "beam " << b;
  }
  if (GetParam().allGrouped) {
    EXPECT_EQ(grouped, Beams());
  }
}

INSTANTIATE_TEST_SUITE_P(Series, SettlingSeries, ::testing::ValuesIn(kSettling),
                         [](const auto& info) { return std::string(info.param.series); });

// Series R7F1 with engine B.
class EngineHostR7F1 : public SimulatedHost {
 protected:
  EngineHostR7F1() : SimulatedHost("R7F1") {}
  engine::b::EngineState& State() { return *static_cast<engine::b::EngineState*>(host.engineState()); }
  std::uint16_t Release(std::uint32_t beam) { return dev::LoadU16(host.beamStates().base + 6 * beam + 4); }
  // The current frame's data: beam i's output byte at offset i.
  const std::uint8_t* Output() { return Arena().At(engine::Ref<std::uint8_t>(State().core.frameData)); }

  // The frame's next frame through the host, its 16-bit readings kept; its result.
  std::uint8_t Step() {
    Feed();
    readings.assign(data.begin(), data.begin() + frame.length);
    return host.ProcessFrame().value_or(0xFF);
  }
  std::uint16_t Reading(std::uint32_t beam) const { return dev::LoadU16(readings.data() + 2 * beam); }

  std::vector<std::uint8_t> readings;
};

TEST_F(EngineHostR7F1, EngineBsFreeIdRingHoldsTheMaximumTouches) { EXPECT_EQ(State().ringFree, info.maxTouches); }

// Each group's walk, as engine B read it (starts, pitch, the step kind of
// every entry), puts each beam on the elements the sensor model named for it.
TEST_F(EngineHostR7F1, EngineBAndTheSensorModelPlaceEveryBeamAlike) {
  const sensor::ScanPattern& m = host.model();
  const sensor::SensorGeometry& g = m.geometry;
  const std::int32_t pitch = g.elementSize + g.elementGap;
  auto lowEdge = [&](std::uint16_t node) {
    const std::uint8_t side = sensor::NodeSide(m.nodes[node]);
    const std::int32_t index = node - m.sideFirst[side];
    const bool xSide = side == sensor::SideA || side == sensor::SideB;
    return (xSide ? g.rowsXMin : g.rowsYMin) + index * pitch;
  };
  std::vector<int> placed(Beams());
  for (int axis = 0; axis < 2; ++axis) {
    // Side 1 of kinds 1-3 is side B's line, of kinds 4-6 side D's.
    const std::uint8_t sideOne = axis == 0 ? sensor::SideB : sensor::SideD;
    for (engine::Ref<engine::b::ScanGroup> r = engine::b::FirstGroup(State(), axis); r;) {
      const engine::b::ScanGroup& grp = *Arena().At(r);
      std::int32_t p1 = grp.start1, p2 = grp.start2;
      for (std::uint32_t at = grp.firstRef; at <= grp.lastRef; at += 2) {
        const std::uint16_t entry = dev::LoadU16(host.image() + at);
        const std::uint32_t b = entry & scanimage::kReferenceIndexMask;
        ASSERT_LT(b, Beams());
        const sensor::Beam& beam = m.beams[b];
        const bool firstOnOne = sensor::NodeSide(m.nodes[beam.first]) == sideOne;
        EXPECT_EQ(p1, lowEdge(firstOnOne ? beam.first : beam.second)) << "beam " << b;
        EXPECT_EQ(p2, lowEdge(firstOnOne ? beam.second : beam.first)) << "beam " << b;
        ++placed[b];
        const int step = entry >> scanimage::kReferenceStepShift;
        if (step != 3) p1 += grp.pitch;
        if (step != 2) p2 += grp.pitch;
      }
      r = engine::Ref<engine::b::ScanGroup>{grp.next.Off()};
    }
  }
  for (std::uint32_t b = 0; b < Beams(); ++b) EXPECT_EQ(placed[b], 1) << "beam " << b;
}

// Idle, every frame gives 105 (no touch holds an id); the references settle
// on the clear readings and no beam blocks. Then a speck lands.
TEST_F(EngineHostR7F1, IdleFramesSettleTheReferencesAndCoveredBeamsBlock) {
  constexpr int kNoise = 2;  // the finger model's
  const sim::FingerModel& model = *frames.Frame(0).fingers;
  for (int n = 0; n < 200; ++n) ASSERT_EQ(Step(), 105) << "frame " << n;
  for (std::uint32_t b = 0; b < Beams(); ++b) {
    const std::uint32_t w = Word(b);
    // 16-bit readings: the clear level is the baseline in sixteenths.
    EXPECT_LE(std::abs(static_cast<int>(w & 0xFFFF) - 16 * model.Baseline(b)), 2 * kNoise + 1) << "beam " << b;
    EXPECT_EQ(w & 0xF0000000u, 0u) << "beam " << b;  // never blocked, stable, in a group
    EXPECT_EQ(Output()[b], 0) << "beam " << b;
  }

  // A speck in the middle: the beams it darkens by more than the block drop
  // block, each with the reading as its reference, the level below which it
  // blocked as its release level and its counter started again; every other
  // beam stays clear.
  const engine::EngineStateCore& core = State().core;
  const sim::Finger speck{core.activeX + core.activeWidth / 2.0, core.activeY + core.activeHeight / 2.0, 4};
  std::vector<std::uint32_t> before(Beams());
  for (std::uint32_t b = 0; b < Beams(); ++b) before[b] = Word(b);
  frames.Frame(0).fingers->SetFingers({speck});
  Step();
  int blocked = 0;
  for (std::uint32_t b = 0; b < Beams(); ++b) {
    SCOPED_TRACE("beam " + std::to_string(b));
    const std::uint16_t r = Reading(b);
    const std::uint32_t w = Word(b);
    // The words tell: with both axes shadowed the ghost stage takes its links
    // from the frame's data, over the degrees.
    if (static_cast<int>(before[b] & 0xFFFF) - r <= engine::b::kBlockDrop) {
      EXPECT_LT(w, 0x40000000u);
      continue;
    }
    ++blocked;
    EXPECT_GT(model.Coverage(b, speck), 0);
    EXPECT_EQ(w & 0xFFFF, r);
    EXPECT_EQ((w >> 16) & 0xFF, 0u);
    // Blocked now and has been; the ghost stage may have marked it near.
    EXPECT_EQ((w >> 24) & ~0x08u, (before[b] >> 24) | 0xC0u);
    EXPECT_EQ(Release(b), static_cast<int>(before[b] & 0xFFFF) - engine::b::kBlockDrop);
  }
  EXPECT_GE(blocked, 2);  // one beam of each axis at least
}

// Series R7D1 with engine E.
class EngineHostR7D1 : public SimulatedHost {
 protected:
  EngineHostR7D1() : SimulatedHost("R7D1") {}
  engine::e::EngineState& State() { return *static_cast<engine::e::EngineState*>(host.engineState()); }
};

TEST_F(EngineHostR7D1, EngineEsFreeIdRingHoldsTheMaximumTouches) { EXPECT_EQ(State().ringFree, info.maxTouches); }

// One finger on the settled frame: the stages up to the ghost resolution
// give a TouchCandidate within u/2 of its centre on each axis.
TEST_F(EngineHostR7D1, OneFingerGivesATouchCandidateAtItsCentre) {
  using engine::e::EngineE;
  for (int n = 0; n < 300; ++n) {
    Feed();
    host.ProcessFrame();
  }
  const engine::EngineStateCore& core = State().core;
  const double u = static_cast<std::uint8_t>(core.u);
  struct Spot {
    double x, y;
  };
  for (const Spot at : {Spot{0.5, 0.5}, Spot{0.3, 0.6}, Spot{0.7, 0.35}}) {
    const sim::Finger finger{core.activeX + core.activeWidth * at.x, core.activeY + core.activeHeight * at.y, 1.25 * u};
    SCOPED_TRACE("finger at " + std::to_string(finger.x) + ", " + std::to_string(finger.y));
    frames.Frame(0).fingers->SetFingers({finger});
    for (int n = 0; n < 3; ++n) {
      Feed();
      host.ProcessFrame();
    }
    // The next frame's stages one by one, to read the TouchCandidates before
    // the tracker takes them.
    Feed();
    auto& h = *static_cast<EngineE::Handle*>(host.handle());
    EngineE::State& st = State();
    EngineE::DrawFrameStart(st, h.image, nullptr);
    EngineE::AgeTracks(st);
    EngineE::TrackBeams(st, h.image);
    EngineE::ExtractShadows(st, h.image, nullptr);
    EngineE::BuildCandidates(st, h.image, nullptr);
    engine::EngineArena& a = *reinterpret_cast<engine::EngineArena*>(host.workBuffer());
    double best = 1e9, bestDx = 0, bestDy = 0;
    int count = 0;
    for (auto* t = a.At(engine::Ref<engine::TouchCandidate>(st.core.touchCandidates)); t != nullptr;
         t = a.At(engine::Ref<engine::TouchCandidate>(t->next))) {
      const engine::TouchBox& b = *a.At(engine::Ref<engine::TouchBox>(t->box));
      const double dx = static_cast<std::int16_t>(b.centreX) - finger.x,
                   dy = static_cast<std::int16_t>(b.centreY) - finger.y;
      ++count;
      if (std::abs(dx) + std::abs(dy) < best) best = std::abs(dx) + std::abs(dy), bestDx = dx, bestDy = dy;
    }
    EngineE::UpdateTracks(st, h.image, nullptr, h.params);
    ASSERT_GT(count, 0);
    std::printf("R7D1 finger at (%.1f, %.1f): %d TouchCandidates, nearest off by (%.1f, %.1f), u = %.0f\n", finger.x,
                finger.y, count, bestDx, bestDy, u);
    EXPECT_LE(std::abs(bestDx), u / 2);
    EXPECT_LE(std::abs(bestDy), u / 2);
    frames.Frame(0).fingers->SetFingers({});
    for (int n = 0; n < 50; ++n) {
      Feed();
      host.ProcessFrame();
    }
  }
}

// Series R7J0 with engine F.
class EngineHostR7J0 : public SimulatedHost {
 protected:
  EngineHostR7J0() : SimulatedHost("R7J0") {}
  engine::f::EngineState& State() { return *static_cast<engine::f::EngineState*>(host.engineState()); }
};

// One finger on the settled frame at three places: the shadow and candidate
// stages leave a Candidate whose Polygon holds the finger's centre.
TEST_F(EngineHostR7J0, OneFingerGivesACandidateHoldingItsCentre) {
  using engine::f::EngineF;
  for (int n = 0; n < 300; ++n) ASSERT_EQ(Step(), 105);
  const engine::EngineStateCore& core = State().core;
  const double u = static_cast<std::uint8_t>(core.u);
  struct Spot {
    double x, y;
  };
  for (const Spot at : {Spot{0.5, 0.5}, Spot{0.3, 0.6}, Spot{0.7, 0.35}}) {
    const sim::Finger finger{core.activeX + core.activeWidth * at.x, core.activeY + core.activeHeight * at.y, 1.25 * u};
    SCOPED_TRACE("finger at " + std::to_string(finger.x) + ", " + std::to_string(finger.y));
    frames.Frame(0).fingers->SetFingers({finger});
    for (int n = 0; n < 3; ++n) ASSERT_EQ(Step(), 105);
    // The next frame's stages one by one, to read the CandidateList before
    // the frame's end drops it.
    Feed();
    auto& h = *static_cast<EngineF::Handle*>(host.handle());
    EngineF::State& st = State();
    EngineF::TrackBeams(st, h.image);
    engine::f::BuildCandidates(st, h.image, nullptr);
    engine::EngineArena& a = *reinterpret_cast<engine::EngineArena*>(host.workBuffer());
    int count = 0, holding = 0;
    for (const auto* c = a.At(engine::Ref<engine::f::CandidateF>(engine::f::CandidateListOf(st))); c != nullptr;
         c = a.At(engine::Ref<engine::f::CandidateF>(c->next))) {
      ++count;
      const auto* poly = a.At(engine::Ref<engine::Polygon>(c->polygon));
      holding += engine::PointInPolygon(static_cast<std::int16_t>(std::lround(finger.x)),
                                        static_cast<std::int16_t>(std::lround(finger.y)), *poly,
                                        engine::StateClip(st.core)) != 0;
    }
    engine::EndFrameArena(st.core);
    std::printf("R7J0 finger at (%.1f, %.1f): %d Candidates, %d holding it, u = %.0f\n", finger.x, finger.y, count,
                holding, u);
    EXPECT_GE(holding, 1);
    frames.Frame(0).fingers->SetFingers({});
    for (int n = 0; n < 50; ++n) Step();
  }
}

// Series R7G0 with engine G.
class EngineHostR7G0 : public SimulatedHost {
 protected:
  EngineHostR7G0() : SimulatedHost("R7G0") {}
  engine::g::EngineState& State() { return *static_cast<engine::g::EngineState*>(host.engineState()); }
  std::uint32_t StatusWord() const { return dev::LoadU32(frame.status); }
  // The next frame's stages, with a look at the resolved Candidates before
  // the tracker takes them and the frame's end drops them: `visit(candidate)`.
  template <typename Visit>
  void NextFrameCandidates(Visit visit) {
    EXPECT_EQ(device.GetFrameData(frame), dev::ResOk);
    EXPECT_TRUE(host.FeedFrame(frame));
    clock.Advance(10);
    auto& h = *static_cast<engine::g::EngineG::Handle*>(host.handle());
    engine::g::EngineState& st = State();
    engine::BeginFrameArena(st.core);
    engine::g::EngineG::AgeTracks(st);
    engine::g::EngineG::TrackBeams(st, h.image);
    engine::g::BuildCandidates(st, h.image, nullptr);
    engine::EngineArena& a = *reinterpret_cast<engine::EngineArena*>(host.workBuffer());
    for (auto* c = a.At(engine::Ref<engine::g::CandidateG>(engine::g::CandidateListOf(st))); c != nullptr;
         c = a.At(engine::Ref<engine::g::CandidateG>(c->next)))
      visit(*c);
    engine::g::EngineG::UpdateTracks(st, h.image, nullptr, engine::g::CandidateListOf(st));
    engine::g::UpdateZoneStatus(st, h.image);
    engine::g::EngineG::FilterPoints(st, h.image, nullptr);
  }
  // The fingers lift; their Tracks go and the scan covers every cell again
  // (a released Track's cell is kept 500 ms).
  void LiftAndSettle() {
    frames.Frame(0).fingers->SetFingers({});
    for (int n = 0; n < 120; ++n) Step();
  }
};

// Idle, the device reports the level and cells the engine asks for: every
// cell; once the beam reset's 1.5 s are over, levels up to 2 in one frame of
// three and level 0 in the others.
TEST_F(EngineHostR7G0, IdleTheDeviceScansEveryCellAndTheLevelsEngineGAsksFor) {
  EXPECT_EQ(static_cast<std::uint32_t>(State().maxGroupLevel), 1u << 29);
  ASSERT_GT(Beams(), 0u);
  int level2 = 0;
  for (int n = 0; n < 600; ++n) {
    ASSERT_EQ(Step(), 105) << "frame " << n;
    if (n < 300) continue;
    const std::uint32_t w = StatusWord();
    EXPECT_TRUE(w == 0x1FFFFFFEu || w == 0x5FFFFFFEu) << std::hex << w;
    level2 += w == 0x5FFFFFFEu;
  }
  EXPECT_EQ(level2, 100);
}

// One and two fingers: after the crossing, refinement and resolve each
// finger's centre lies in a Candidate's Polygon, and the Candidates stay
// near the fingers.
TEST_F(EngineHostR7G0, FingersGiveCandidatesHoldingTheirCentres) {
  for (int n = 0; n < 300; ++n) Step();
  const engine::EngineStateCore& core = State().core;
  const double u = static_cast<std::uint8_t>(core.u);
  auto at = [&](double x, double y) {
    return sim::Finger{core.activeX + core.activeWidth * x, core.activeY + core.activeHeight * y, 1.25 * u};
  };
  const std::vector<std::vector<sim::Finger>> scenes = {
      {at(0.5, 0.5)}, {at(0.3, 0.6)}, {at(0.3, 0.3), at(0.7, 0.7)}, {at(0.25, 0.5), at(0.75, 0.5)}};
  for (const auto& fingers : scenes) {
    SCOPED_TRACE("first finger at " + std::to_string(fingers[0].x) + ", " + std::to_string(fingers[0].y) + " of " +
                 std::to_string(fingers.size()));
    frames.Frame(0).fingers->SetFingers(fingers);
    for (int n = 0; n < 3; ++n) ASSERT_EQ(Step(), 105);
    engine::EngineArena& a = *reinterpret_cast<engine::EngineArena*>(host.workBuffer());
    engine::ClipContext& ctx = engine::StateClip(State().core);
    int count = 0;
    std::vector<int> holding(fingers.size(), 0);
    NextFrameCandidates([&](const engine::g::CandidateG& c) {
      ++count;
      const engine::Polygon& poly = *a.At(engine::Ref<engine::Polygon>(c.polygon));
      for (std::size_t i = 0; i < fingers.size(); ++i)
        if (engine::PointInPolygon(static_cast<std::int16_t>(fingers[i].x), static_cast<std::int16_t>(fingers[i].y),
                                   poly, ctx) != 0)
          ++holding[i];
    });
    std::printf("R7G0 %zu finger(s): %d Candidates\n", fingers.size(), count);
    for (std::size_t i = 0; i < fingers.size(); ++i) EXPECT_GE(holding[i], 1) << "finger " << i;
    EXPECT_LE(count, static_cast<int>(fingers.size() * fingers.size()));
    LiftAndSettle();
  }
}

// Two diagonal fingers cross into four regions; the resolve stage removes the
// two ghost crossings and places the two Candidates left on the fingers.
TEST_F(EngineHostR7G0, DiagonalFingersLeaveTwoCandidatesAtTheirCentres) {
  for (int n = 0; n < 300; ++n) Step();
  const engine::EngineStateCore& core = State().core;
  const double u = static_cast<std::uint8_t>(core.u);
  auto at = [&](double x, double y) {
    return sim::Finger{core.activeX + core.activeWidth * x, core.activeY + core.activeHeight * y, 1.25 * u};
  };
  const std::vector<std::vector<sim::Finger>> scenes = {
      {at(0.3, 0.3), at(0.7, 0.7)}, {at(0.3, 0.7), at(0.7, 0.3)}, {at(0.4, 0.35), at(0.65, 0.6)}};
  for (const auto& fingers : scenes) {
    SCOPED_TRACE("first finger at " + std::to_string(fingers[0].x) + ", " + std::to_string(fingers[0].y));
    frames.Frame(0).fingers->SetFingers(fingers);
    for (int n = 0; n < 3; ++n) ASSERT_EQ(Step(), 105);
    engine::EngineArena& a = *reinterpret_cast<engine::EngineArena*>(host.workBuffer());
    std::vector<double> nearest(fingers.size(), 1e9);
    int count = 0;
    NextFrameCandidates([&](const engine::g::CandidateG& c) {
      ++count;
      const engine::g::CentreF& centre = *engine::g::CentreOf(a, c);
      for (std::size_t i = 0; i < fingers.size(); ++i)
        nearest[i] = std::min(nearest[i], std::hypot(centre.x - fingers[i].x, centre.y - fingers[i].y));
    });
    EXPECT_EQ(count, 2);
    for (std::size_t i = 0; i < fingers.size(); ++i) {
      std::printf("R7G0 diagonal finger %zu: centre %.2fu off\n", i, nearest[i] / u);
      EXPECT_LE(nearest[i], u / 2) << "finger " << i;
    }
    LiftAndSettle();
  }
}

// Asked for level 0 and cell 0 only, the device scans the straight groups'
// beams through that cell and reads 0 for the rest; the frame carries the
// request back.
TEST_F(EngineHostR7G0, TheDeviceScansTheLevelAndCellsAskedFor) {
  for (int n = 0; n < 5; ++n) Step();
  // The engine works out its answer in every frame; the test's own goes in after each.
  auto ask = [&](std::uint32_t mode, std::uint32_t zones) {
    State().modeWord = mode;
    State().zoneBits = zones;
  };
  ask(0, 0x2);
  Step();  // the answer goes out with this frame's exchange
  ask(0, 0x2);
  Step();
  EXPECT_EQ(StatusWord(), 0x2u);
  EXPECT_EQ(static_cast<std::uint32_t>(State().deviceZones), 0x2u);
  EXPECT_EQ(static_cast<std::uint32_t>(State().deviceLevel), 0u);
  std::uint32_t read = 0, dark = 0;
  for (std::uint32_t b = 0; b < Beams(); ++b) (data[b] != 0 ? read : dark) += 1;
  EXPECT_GT(read, 0u);
  EXPECT_GT(dark, read);
  // Idle again: every beam is read.
  ask(0xE0000000u, 0x1FFFFFFEu);
  Step();
  ask(0xE0000000u, 0x1FFFFFFEu);
  Step();
  EXPECT_EQ(StatusWord(), 0xFFFFFFFEu);
  for (std::uint32_t b = 0; b < Beams(); ++b) EXPECT_NE(data[b], 0) << b;
}

}  // namespace
