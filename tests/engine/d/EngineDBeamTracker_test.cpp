// Engine D's beam tracker: its per-beam rules (TrackBeam with D's policy),
// the dip pass over a frame, and the reset rule.
#include <gtest/gtest.h>

#include <string>

#include "EngineDFixture.h"
#include "../c/BeamCases.h"

namespace {

using namespace engined_test;
using engine::BeamContext;
using engine::TrackBeam;
using TrackerD = engine::LongGroupTracker<engine::d::ScanGroupD>;
namespace bw = engine::beamword;

using beamcases::BeamCase;
using beamcases::Word;

BeamContext Context(bool fullScan = true, std::int32_t level = 38) {
  BeamContext c;
  c.step = 5;
  c.level = level;
  c.allCells = fullScan;
  return c;
}

TEST(EngineDBeamTracker, StepFromTheFrameInterval) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 2},   {4, 2},   {5, 2},   {10, 5},
                                                         {40, 20}, {41, 20}, {254, 20}};
  for (auto [interval, step] : cases) EXPECT_EQ(TrackerD::FrameStep(interval), step) << interval;
}

class TrackBeamD : public ::testing::TestWithParam<BeamCase> {};

TEST_P(TrackBeamD, GivesTheWordAndDegree) { beamcases::ExpectBeamCase<TrackerD>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rules, TrackBeamD,
    ::testing::Values(
        // Counting adds the step 5, and the counter's low bit, the dip mark,
        // is cleared after every beam: 4 is left.
        BeamCase{"NotRead", Word(200, 40, 30, bw::kMeasured | bw::kBlocked | bw::kFalling), 0, Context(),
                 Word(200, 40, 30, bw::kFalling), 0},
        // The floor rises to 21 first; (200 - 110) x 128 / 179 = 64 >= 38 + 10.
        BeamCase{"PartialBlocks", Word(200, 20, 0, 0), 110, Context(),
                 Word(200, 21, 0, bw::kFalling | bw::kBlockedWord), 64},
        // 66 x 128 / 179 = 47: below e + 10, not blocked; 68 x 128 / 179 = 48 is.
        BeamCase{"BelowTheHysteresis", Word(200, 20, 0, bw::kFalling), 134, Context(), Word(200, 21, 4, bw::kFalling),
                 47},
        BeamCase{"AtTheHysteresis", Word(200, 20, 0, bw::kFalling), 132, Context(),
                 Word(200, 21, 4, bw::kFalling | bw::kBlockedWord), 48},
        // 52 x 128 / 179 = 37 = e - 1: released, still shadowed; 54 x 128 / 179 = 38 stays.
        BeamCase{"Released", Word(200, 20, 0, bw::kFalling | bw::kBlockedWord), 148, Context(),
                 Word(200, 21, 4, bw::kFalling | bw::kMeasured), 37},
        BeamCase{"StaysBlockedAtTheLevel", Word(200, 20, 0, bw::kFalling | bw::kBlockedWord), 146, Context(),
                 Word(200, 21, 4, bw::kFalling | bw::kBlockedWord), 38},
        // Settled and rising: a quarter of the way to r, or to 3r/4 in a partial scan.
        BeamCase{"Rises", Word(100, 25, 80, 0), 200, Context(), Word(125, 26, 80, 0), 0},
        BeamCase{"RisesToThreeQuartersInAPartialScan", Word(100, 25, 80, 0), 200, Context(false), Word(112, 26, 80, 0),
                 0},
        BeamCase{"AtThePartialTarget", Word(150, 37, 40, 0), 200, Context(false), Word(150, 37, 0, 0), 0},
        // A dip-marked dark beam is held, not learnt down; the mark goes.
        BeamCase{"DipMarkedIsHeld", Word(100, 20, 30, bw::kSuspect), 150, Context(), Word(101, 21, 0, bw::kSuspectHold),
                 0},
        // Unstable: lit only above 15 and above twice its level.
        BeamCase{"UnstableLit", Word(5, 0, 0, bw::kUnstable), 16, Context(), Word(6, 0, 4, bw::kUnstable), 0},
        BeamCase{"UnstableDarkAt15", Word(5, 0, 0, bw::kUnstable), 15, Context(),
                 Word(6, 0, 4, bw::kUnstable | bw::kBlockedWord), 128},
        BeamCase{"UnstableBecomesStableAbove15", Word(15, 0, 80, bw::kUnstable | bw::kFalling), 15, Context(),
                 Word(14, 0, 0, bw::kUnstable | bw::kBlockedWord), 128},
        BeamCase{"UnstableRisesPast15", Word(15, 0, 80, bw::kUnstable), 100, Context(), Word(25, 1, 0, 0), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten beams; axis 0: {0..4} and {5..8}, axis 1: {9}.
struct Frame {
  Engine e;
  explicit Frame(std::vector<imagec::Group> axis0, std::vector<imagec::Group> axis1, std::uint16_t beams = 10) {
    imagec::Layout l;
    const auto half = static_cast<std::uint16_t>(beams / 2);
    l.blocks = {imagec::Block{{1, 1, 16, 16}, half},
                imagec::Block{{2, 2, 16, 16}, static_cast<std::uint16_t>(beams - half)}};
    l.axis0 = std::move(axis0);
    l.axis1 = std::move(axis1);
    e.image = LevelImage(l);
    EXPECT_EQ(e.Create(), 0);
  }
  void Run(const std::vector<std::uint8_t>& readings) {
    engine::EngineFrame* f = e.h.spare;
    f->timeStamp = static_cast<std::uint32_t>(e.St().core.frameTime) + 10;
    std::copy(readings.begin(), readings.end(), engine::FrameBytes(f));
    EngineD::FeedFrame(e.h);
    EngineD::ProcessFrame(e.h, nullptr);
  }
};

std::vector<imagec::Entry> Range(std::uint16_t from, std::uint16_t to) {
  std::vector<imagec::Entry> out;
  for (std::uint16_t i = from; i < to; ++i) out.push_back(imagec::Entry{-160, -160, -150, -150, i});
  return out;
}

TEST(EngineDBeamTracker, ADarkBeamBetweenLongerBrightRunsIsHeld) {
  Frame f({imagec::Group{0x80, 1, 0xFFFE, Range(0, 5), true}, imagec::Group{0x80, 2, 0xFFFE, Range(5, 9), true}},
          {imagec::Group{0x80, 4, 0xFFFE, Range(9, 10), true}});
  // Beam 2 is one dark beam between runs of 2 and 2; beams 6 and 7 are a
  // dip of 2 between runs of 1, not shorter than its surroundings.
  const std::uint32_t levels[10] = {200, 200, 20, 200, 200, 200, 20, 20, 200, 200};
  for (std::uint32_t b = 0; b < 10; ++b) f.e.SetWord(b, Word(levels[b], 4, 0, 0));
  f.Run({200, 200, 20, 200, 200, 200, 20, 20, 200, 200});
  EXPECT_EQ(f.e.Word(2), Word(20, 5, 0, bw::kSuspectHold));
  EXPECT_EQ(f.e.Word(6), Word(20, 5, 0, 0));
  EXPECT_EQ(f.e.Word(7), Word(20, 5, 0, 0));
  EXPECT_EQ(f.e.Word(1), Word(200, 5, 0, 0));
}

// `beams` beams over one group per axis, references 200, floors 40: a
// reading of 120 is partial (degree 64), 200 is lit.
struct ResetFrame : Frame {
  std::uint16_t n;
  ResetFrame(std::int32_t holdOff, std::uint16_t beams = 160)
      : Frame({imagec::Group{0x80, 1, 0xFFFE, Range(0, beams / 2), true}},
              {imagec::Group{0x80, 4, 0xFFFE, Range(beams / 2, beams), true}}, beams),
        n(beams) {
    e.St().core.beamResetHoldOff = holdOff;
  }
  void RunPartial(int partial) {
    for (std::uint32_t b = 0; b < n; ++b) e.SetWord(b, Word(200, 40, 0, 0));
    std::vector<std::uint8_t> r(n, 200);
    for (int b = 0; b < partial; ++b) r[b] = 120;
    Run(r);
  }
  bool WasReset() { return e.Word(n - 1u) == bw::kUnstable; }
  std::int32_t HoldOff() { return e.St().core.beamResetHoldOff; }
};

TEST(EngineDBeamTracker, ResetRuleOnAShareOfPartialBeams) {
  {
    ResetFrame f(0);  // 60 x 100 / 220 = 27 > 15 and 60 > 50
    f.RunPartial(60);
    EXPECT_TRUE(f.WasReset());
    EXPECT_EQ(f.HoldOff(), 10000);
    EXPECT_EQ(engine::FrameBytes(f.e.h.current)[0], 64);
  }
  {
    ResetFrame f(0);  // not more than 50 partial
    f.RunPartial(50);
    EXPECT_FALSE(f.WasReset());
  }
  {
    ResetFrame f(-1);  // the rule is off
    for (int k = 0; k < 3; ++k) f.RunPartial(150);
    EXPECT_FALSE(f.WasReset());
    EXPECT_EQ(f.HoldOff(), -1);
  }
  {
    ResetFrame f(15);  // counts down by the 10 ms interval, then fires
    f.RunPartial(100);
    EXPECT_EQ(f.HoldOff(), 5);
    f.RunPartial(100);
    EXPECT_EQ(f.HoldOff(), 0);
    EXPECT_FALSE(f.WasReset());
    f.RunPartial(100);
    EXPECT_TRUE(f.WasReset());
  }
}

// 600 partial among 2000 beams: 600 x 100 = 60000 still fits 16 bits, and
// 60000 / 2600 = 23 > 15; the share is computed without wrapping.
TEST(EngineDBeamTracker, ShareOfManyBeamsDoesNotWrap) {
  ResetFrame f(0, 2000);
  f.RunPartial(700);  // 70000 / 2700 = 25; as 16 bits 4464 / 2700 = 1
  EXPECT_TRUE(f.WasReset());
}

}  // namespace
