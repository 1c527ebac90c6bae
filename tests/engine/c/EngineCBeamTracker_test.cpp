// Engine C's beam tracker: its rules one beam at a time (TrackBeam with
// engine C's policy), where they part from engine H's, and the reset rule
// over a whole frame.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineCFixture.h"
#include "BeamCases.h"
#include "engine/c/PoliciesC.h"
#include "engine/h/PoliciesH.h"

namespace {

using namespace enginec_test;
using engine::BeamContext;
using engine::TrackBeam;
using engine::c::TrackerC;
namespace bw = engine::beamword;

using beamcases::BeamCase;
using beamcases::Word;

BeamContext Context(bool fullScan = true, std::int32_t level = 64, std::int32_t step = 5) {
  BeamContext c;
  c.step = step;
  c.level = level;
  c.allCells = fullScan;
  return c;
}

TEST(EngineCBeamTracker, StepFromTheFrameInterval) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 1},  {2, 1},   {3, 1},   {4, 2},
                                                         {10, 5}, {40, 20}, {41, 20}, {255, 20}};
  for (auto [interval, step] : cases) EXPECT_EQ(TrackerC::FrameStep(interval), step) << interval;
}

class TrackBeamC : public ::testing::TestWithParam<BeamCase> {};

TEST_P(TrackBeamC, GivesTheWordAndDegree) { beamcases::ExpectBeamCase<TrackerC>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rules, TrackBeamC,
    ::testing::Values(
        // Not read: scanned and blocked go, the levels stay.
        BeamCase{"NotRead", Word(200, 40, 30, bw::kMeasured | bw::kBlocked | bw::kFalling), 0, Context(),
                 Word(200, 40, 30, bw::kFalling), 0},
        // Unstable: 40 is dark, 41 is free (both scanned).
        BeamCase{"UnstableAt40", Word(30, 0, 0, bw::kUnstable), 40, Context(),
                 Word(31, 0, 5, bw::kUnstable | bw::kBlocked | bw::kMeasured), 128},
        BeamCase{"UnstableAt41", Word(30, 0, 0, bw::kUnstable), 41, Context(),
                 Word(31, 0, 5, bw::kUnstable | bw::kMeasured), 0},
        // Rising past 40 it becomes stable and loses its floor.
        BeamCase{"UnstableBecomesStable", Word(40, 9, 150, bw::kUnstable | bw::kFloorSet | bw::kSuspectHold), 200,
                 Context(), Word(80, 1, 150, bw::kMeasured), 0},
        // Under a touch, a lower reading is taken at once (engine H keeps it).
        BeamCase{"UnstableWaitingTakesALowerReading", Word(60, 0, 10, bw::kUnstable | bw::kHold), 30, Context(),
                 Word(30, 0, 15, bw::kUnstable | bw::kHold | bw::kBlocked | bw::kMeasured), 128},
        BeamCase{"UnstableNotWaitingFalls", Word(60, 0, 10, bw::kUnstable), 30, Context(),
                 Word(30, 0, 10, bw::kUnstable | bw::kFalling | bw::kBlocked | bw::kMeasured), 128},
        // A falling beam whose reference sinks to 20 becomes unstable; 21 stays.
        BeamCase{"FallingTo21", Word(22, 5, 150, bw::kFalling), 21, Context(),
                 Word(21, 5, 150, bw::kFalling | bw::kMeasured), 0},
        BeamCase{"FallingTo20", Word(21, 5, 150, bw::kFalling), 20, Context(),
                 Word(20, 5, 150, bw::kFalling | bw::kUnstable | bw::kBlocked | bw::kMeasured), 128},
        BeamCase{"FallingReadingUp", Word(21, 5, 90, bw::kFalling), 100, Context(),
                 Word(20, 5, 0, bw::kUnstable | bw::kMeasured), 0},
        // Blocked exactly at the blocking level (64): degree (200-100)x128/(200-0)=64.
        BeamCase{"PartialAtTheLevel", Word(200, 0, 0, 0), 100, Context(),
                 Word(200, 1, 0, bw::kBlocked | bw::kMeasured | bw::kFalling), 64},
        BeamCase{"PartialBelowTheLevel", Word(200, 0, 0, bw::kBlocked), 101, Context(),
                 Word(200, 1, 0, bw::kMeasured | bw::kFalling), 63},
        // At or below the floor: fully blocked; a new low sets the floor.
        BeamCase{"BelowTheFloor", Word(200, 50, 0, 0), 30, Context(),
                 Word(200, 30, 0, bw::kFloorSet | bw::kBlocked | bw::kMeasured | bw::kFalling), 128},
        // Quiet and settled: the reference rises a quarter of the way to the
        // reading, or to 3/4 of it in a partial scan.
        BeamCase{"QuietRises", Word(100, 25, 150, 0), 200, Context(), Word(125, 26, 150, bw::kMeasured), 0},
        BeamCase{"QuietRisesInAPartialScan", Word(100, 25, 150, 0), 200, Context(false),
                 Word(112, 26, 150, bw::kMeasured), 0},
        BeamCase{"QuietAtThePartialTarget", Word(150, 37, 40, 0), 200, Context(false), Word(150, 37, 0, bw::kMeasured),
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Where C's policy parts from H's on the same beam.
TEST(EngineCBeamTracker, DiffersFromEngineHWhereThePartSays) {
  const std::uint32_t partial = Word(200, 0, 0, 0);
  EXPECT_EQ(TrackBeam<engine::TrackerH>(partial, 100, Context()).word & bw::kBlocked, 0u);  // H needs level + 10
  EXPECT_NE(TrackBeam<TrackerC>(partial, 100, Context()).word & bw::kBlocked, 0u);
  const std::uint32_t clearPartial = Word(200, 0, 0, 0);
  EXPECT_EQ(TrackBeam<engine::TrackerH>(clearPartial, 150, Context()).word & bw::kMeasured, 0u);
  EXPECT_NE(TrackBeam<TrackerC>(clearPartial, 150, Context()).word & bw::kMeasured, 0u);
  const std::uint32_t unstable = Word(30, 0, 0, bw::kUnstable);
  EXPECT_EQ(TrackBeam<engine::TrackerH>(unstable, 36, Context()).degree, 0);
  EXPECT_EQ(TrackBeam<TrackerC>(unstable, 36, Context()).degree, 128);
}

// A frame of `beams` grouped beams, their references 200 and floors 40:
// readings of 120 are partial (degree 64), 200 are at the reference.
struct Frame {
  Engine e;
  std::uint16_t n;
  explicit Frame(std::int32_t holdOff, std::uint16_t beams = 160) : n(beams) {
    imagec::Layout l;
    const auto half = static_cast<std::uint16_t>(beams / 2);
    l.blocks = {imagec::Block{{1, 1, 16, 16}, half},
                imagec::Block{{2, 2, 16, 16}, static_cast<std::uint16_t>(beams - half)}};
    std::vector<imagec::Entry> x, y;
    for (std::uint16_t i = 0; i < half; ++i) x.push_back(imagec::Entry{-160, -160, -150, -150, i});
    for (std::uint16_t i = half; i < beams; ++i) y.push_back(imagec::Entry{-80, -80, -70, -70, i});
    l.axis0 = {imagec::Group{0x80, 1, 0xFFFE, x, true}};
    l.axis1 = {imagec::Group{0x80, 4, 0xFFFE, y, true}};
    e.image = imagec::Image(l);
    EXPECT_EQ(e.Create(), 0);
    e.St().core.beamResetHoldOff = holdOff;
  }
  // `partial` beams read 120, `dark` read 10, the rest 200.
  // `partial` beams read 120, then `dark` read 10, then `unread` read 0, the rest 200.
  void Run(int partial, int dark = 0, int unread = 0) {
    for (std::uint32_t b = 0; b < n; ++b) e.SetWord(b, Word(200, 40, 0, 0));
    engine::EngineFrame* f = e.h.spare;
    f->timeStamp = static_cast<std::uint32_t>(e.St().core.frameTime) + 10;
    std::uint8_t* d = engine::FrameBytes(f);
    for (int b = 0; b < n; ++b)
      d[b] = b < partial ? 120 : b < partial + dark ? 10 : b < partial + dark + unread ? 0 : 200;
    EngineC::FeedFrame(e.h);
    EngineC::ProcessFrame(e.h, nullptr);
  }
  bool WasReset() { return (e.Word(n - 1u) & bw::kUnstable) != 0; }
  std::int32_t HoldOff() { return e.St().core.beamResetHoldOff; }
};

TEST(EngineCBeamTracker, TheResetRuleFiresOnAShareOfPartialBeams) {
  {
    // 60 partial, 100 others: 6000 / 220 = 27 > 15 and 60 > 50.
    Frame f(0);
    f.Run(60);
    EXPECT_TRUE(f.WasReset());
    EXPECT_EQ(f.HoldOff(), 10000);
    EXPECT_EQ(engine::FrameBytes(f.e.h.current)[0], 64);  // the degree replaced the reading
  }
  {
    Frame f(0);  // 50 partial: not more than 50
    f.Run(50);
    EXPECT_FALSE(f.WasReset());
    EXPECT_EQ(f.HoldOff(), 0);
  }
  {
    Frame f(0);  // 51 partial among many dark ones: 5100 / 211 = 24
    f.Run(51, 100);
    EXPECT_TRUE(f.WasReset());
  }
}

TEST(EngineCBeamTracker, TheHoldOffCountsDownAndMinusOneSwitchesTheRuleOff) {
  Frame running(25);
  running.Run(100);
  EXPECT_FALSE(running.WasReset());
  EXPECT_EQ(running.HoldOff(), 15);
  running.Run(100);
  EXPECT_EQ(running.HoldOff(), 5);
  running.Run(100);
  EXPECT_EQ(running.HoldOff(), 0);  // an interval not smaller than the hold-off ends it
  EXPECT_FALSE(running.WasReset());
  running.Run(100);
  EXPECT_TRUE(running.WasReset());

  Frame off(-1);
  for (int n = 0; n < 3; ++n) off.Run(100);
  EXPECT_FALSE(off.WasReset());
  EXPECT_EQ(off.HoldOff(), -1);
}

TEST(EngineCBeamTracker, UnreadBeamsDoNotCountTowardTheRule) {
  // 52 partial and 348 unread: 5200 / 104 = 50; counted as others they would
  // give 5200 / 452 = 11 and no reset.
  Frame f(0, 400);
  f.Run(52, 0, 348);
  EXPECT_TRUE(f.WasReset());
  EXPECT_EQ(f.HoldOff(), 10000);
}

}  // namespace
