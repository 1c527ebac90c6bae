// The beam tracker: one hand-computed row per rule of the per-beam update
// for engines A and H, the vector length, and frame sequences for engine
// A's plausibility reset and engine H's share rule with their hold-offs.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/Scene.h"
#include "engine/a/PoliciesA.h"
#include "engine/h/PoliciesH.h"
#include "engine/stages/BeamTracker.h"

using namespace engine;
using scene::Scene;

namespace {

// One update of one beam: the word before it, the reading v, the counter step s and the blocking
// level t, then the word and the degree expected after it.
struct Row {
  const char* rule;
  // In the rows the top byte holds flags: 0x01 falling, 0x02 suspect hold, 0x08 held, 0x20
  // unstable and 0x40 blocked.
  std::uint32_t word;
  int v, s, t;
  bool allCellsOrQuiet;  // A: the device zone mask is all cells; H: quiet count 5 (else 4)
  std::uint32_t want;
  int degree;
};

// Runs the per-beam update without a scene. Rows are independent: the word that comes out of one
// is not fed into the next.
template <typename P>
void CheckRows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rule);
    BeamContext c;
    c.step = r.s;
    c.level = r.t;
    // Both fields are filled for either engine from the one flag. When it is false the target for
    // L drops to 3v/4 in A and v/2 in H; with v = 120 that is 90 or 60, already below L = 100, so
    // the counter returns to 0 and L stays.
    c.allCells = r.allCellsOrQuiet;
    c.quiet = r.allCellsOrQuiet ? 5 : 4;
    const BeamOutcome out = TrackBeam<P>(r.word, r.v, c);
    EXPECT_EQ(out.word, r.want) << std::hex << out.word;
    EXPECT_EQ(out.degree, r.degree);
  }
}

}  // namespace

// Word layout: byte 0 the reference L, byte 1 the floor F, byte 2 the counter.
TEST(BeamTrackerA, OneRowPerRule) {
  // Traced for "stable, rising at 80": 0x80501464 has L = 100, F = 20 and counter 80. With v =
  // 120, L gains 20 / 4 and becomes 105 (0x69), while F creeps to 21 (0x15). The degrees fit (L -
  // v) * 128 / (L - F), cut to an integer, with the updated levels: L = 100, F = 36, v = 63 gives
  // 74, which is t + 10 and blocks. A blocked beam stays so at 64 and is released at 62, so the
  // gap of 10 stops flicker around t.
  CheckRows<TrackerA>({
      {"v = 0 keeps the levels, clears bits 30 and 31", 0xC5321064, 0, 5, 64, true, 0x05321064, 0},
      {"stable, rising: counter below 80 runs (odd steps lose bit 16); the floor creeps to L/4", 0x80001464, 120, 5, 64,
       true, 0x80041564, 0},
      {"stable, rising at 80: L by a quarter of the distance", 0x80501464, 120, 5, 64, true, 0x80501569, 0},
      {"stable, rising: by 1 when 5 or less away", 0x80501464, 103, 5, 64, true, 0x80501565, 0},
      {"stable, not all cells: target 3v/4 already reached", 0x80501464, 120, 5, 64, false, 0x80001564, 0},
      {"stable, L > v starts falling", 0x80301464, 90, 5, 64, true, 0x81001564, 16},
      {"falling below 180: counter runs", 0x81401464, 90, 5, 64, true, 0x81441564, 16},
      {"falling at 180: L by a quarter", 0x81B41464, 90, 5, 64, true, 0x81B41562, 13},
      {"falling ends at v >= L", 0x81B41464, 100, 5, 64, true, 0x80001563, 0},
      {"falling below 16 makes the beam unstable", 0x81B40A10, 10, 5, 64, true, 0xE1B40A0F, 128},
      {"blocked at t + 10", 0x80003064, 63, 5, 64, true, 0xC1002464, 74},
      {"not yet blocked below t + 10", 0x80003064, 64, 5, 64, true, 0x81002464, 72},
      {"released below t", 0xC0003064, 69, 5, 64, true, 0x81002464, 62},
      {"still blocked at t", 0xC0003064, 68, 5, 64, true, 0xC1002464, 64},
      {"v below the floor: floor set, degree 128", 0x80003064, 30, 5, 64, true, 0xC5001E64, 128},
      {"held: counter runs", 0x88001464, 120, 5, 64, true, 0x88041564, 0},
      {"held at 180: hold, falling and suspect hold end", 0x8BB41464, 120, 5, 64, true, 0x80001564, 0},
      {"suspect: held at its level", 0x80011464, 120, 5, 64, true, 0x82001565, 0},
      {"suspect held, odd step: the counter byte loses bit 16", 0x82111464, 120, 3, 64, true, 0x82141565, 0},
      {"suspect held at 180 becomes unstable", 0x82B51464, 120, 5, 64, true, 0xE2B41465, 128},
      {"unstable below 80: counter and L by 1", 0x20000005, 100, 5, 64, true, 0xA0040006, 0},
      {"unstable at 80: L by an eighth, stable above 25", 0x20500014, 100, 5, 64, true, 0x8050011E, 0},
      {"unstable suspect: doubled, held unstable", 0x20510014, 100, 5, 64, true, 0xA2500028, 0},
      {"unstable and dark while L >= v/2", 0x20000014, 30, 5, 64, true, 0xE0040014, 128},
  });
}

TEST(BeamTrackerH, OneRowPerRule) {
  // Bit 16 is an ordinary counter bit here, so a step of 5 gives 5 where A's rows give 4. The
  // floor also drops straight to L/4: 48 becomes 25, where A's rows reach 36. In "unstable at
  // 150", L = 35 gains (100 - 35) / 4 = 16 and becomes 51 (0x33), which is above 35 and makes the
  // beam stable.
  CheckRows<TrackerH>({
      {"v = 0 keeps the levels and bit 16", 0xC5331064, 0, 5, 64, true, 0x05331064, 0},
      {"stable, rising: counter below 150", 0x80001464, 120, 5, 64, true, 0x80051564, 0},
      {"stable, rising at 150", 0x80961464, 120, 5, 64, true, 0x80961569, 0},
      {"stable, quiet count 4: target v/2 reached", 0x80961464, 120, 5, 64, false, 0x80001564, 0},
      {"falling at 150", 0x81961464, 90, 5, 64, true, 0x81961562, 13},
      {"falling below 31 makes the beam unstable", 0x81960820, 20, 5, 64, true, 0xE196081D, 128},
      {"unstable at 150: a quarter, stable above 35", 0x20960023, 100, 5, 64, true, 0x80960133, 0},
      {"unstable below 150: by 1", 0x20000020, 100, 5, 64, true, 0xA0050021, 0},
      {"unstable, L >= v: L = v and falling", 0x20000050, 50, 5, 64, true, 0xA1000032, 0},
      {"unstable, L >= v and dark below 36", 0x20000020, 30, 5, 64, true, 0xE100001E, 128},
      {"partly dark, clear: bit 31 kept clear; floor to L/4", 0x00003064, 64, 5, 64, true, 0x01001964, 61},
      {"blocked at t + 10", 0x80003064, 55, 5, 64, true, 0xC1001964, 76},
      {"not yet blocked below t + 10", 0x80003064, 63, 5, 64, true, 0x81001964, 63},
  });
}

TEST(BeamTracker, FrameSteps) {
  // The step is half the argument, rounded down, and is capped at 20 from 40 on. The lower limit
  // is 2 for A and 1 for H, so the counter advances even for an argument of 0.
  for (const auto& [i, a, h] : std::vector<std::tuple<int, int, int>>{{0, 2, 1},
                                                                      {2, 2, 1},
                                                                      {3, 2, 1},
                                                                      {4, 2, 2},
                                                                      {5, 2, 2},
                                                                      {11, 5, 5},
                                                                      {40, 20, 20},
                                                                      {41, 20, 20},
                                                                      {255, 20, 20}}) {
    EXPECT_EQ(TrackerA::FrameStep(i), a) << i;
    EXPECT_EQ(TrackerH::FrameStep(i), h) << i;
  }
}

TEST(BeamTracker, VectorLengthFromTheStandardTables) {
  Scene<EngineA> sc(*sim::DescribeSeries("R7A2"));
  ASSERT_EQ(sc.CreateResult(), 0);
  const std::uint8_t* img = sc.Image();
  // r = 3 * 256 / 4 = 192; (5, 5) has r = 256: entry 45.
  EXPECT_EQ(EngineA::VectorLength(3, 4, sc.State(), img), 5);
  // Signs and the order of the two parts must not matter: this is the same 3-4-5 triangle as
  // above.
  EXPECT_EQ(EngineA::VectorLength(-4, 3, sc.State(), img), 5);
  EXPECT_EQ(EngineA::VectorLength(300, 400, sc.State(), img), 500);
  EXPECT_EQ(EngineA::VectorLength(5, 5, sc.State(), img), 7);
  EXPECT_EQ(EngineA::VectorLength(0, 7, sc.State(), img), 7);
  // With both parts 0 the ratio of smaller to larger would divide by zero, so this pair needs a
  // result of its own.
  EXPECT_EQ(EngineA::VectorLength(0, 0, sc.State(), img), 0);
  Scene<EngineH> h(*sim::DescribeSeries("R8A1"));
  EXPECT_EQ(EngineH::VectorLength(1000, 1000, h.State(), h.Image()), 1414);
}

// A 0 in the frame means "not measured", never a dark beam.
TEST(BeamTracker, ZeroIntensityIsNotADarkBeam) {
  Scene<EngineA> sc(*sim::DescribeSeries("R7A2"));
  // The levels need frames to settle before a single changed reading means anything.
  sc.Run(200);
  sc.SetFilter([](std::vector<std::uint8_t>& d) { d[5] = 0; });
  sc.StepToShadows();
  // Same outcome as the "v = 0" row of the per-beam table: bits 30 and 31 are clear.
  EXPECT_EQ(sc.Word(5) & 0xC0000000u, 0u);
  EXPECT_EQ(sc.Degree(5), 0);
  for (ScanGroup* g : sc.Groups())
    for (const Shadow& s : sc.Shadows(*g)) EXPECT_EQ(static_cast<std::uint16_t>(s.blockedCount), 0);
}

namespace {

// A reset marks the whole set of beams unstable, so the sequences below read 0 as "no reset" and
// totalBeams as "reset".
template <typename E>
int UnstableBeams(Scene<E>& sc) {
  int n = 0;
  for (std::uint32_t b = 0; b < sc.Core().totalBeams; ++b) n += (sc.Word(b) & beamword::kUnstable) != 0;
  return n;
}

// Every beam at 70 % of its light: partly dark everywhere.
void Dim(std::vector<std::uint8_t>& d) {
  // The product is formed in int, so 255 * 7 does not overflow the byte. A reading of 1 becomes 0,
  // which then counts as not measured.
  for (auto& v : d) v = static_cast<std::uint8_t>(v * 7 / 10);
}

}  // namespace

TEST(BeamTrackerSequence, EngineAResetsAnImplausiblePictureAndHoldsOff) {
  Scene<EngineA> sc(*sim::DescribeSeries("R7A2"));
  sc.Run(200);
  const int beams = sc.Core().totalBeams;
  // The hold-off starts at 5000 and loses 10 per frame, so 3000 is left and no reset can happen
  // yet.
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 5000 - 200 * 10);
  EXPECT_EQ(UnstableBeams(sc), 0);

  // The hold-off counts down by the frame interval, then a plain picture passes.
  sc.Core().beamResetHoldOff = 15;
  sc.Step();
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 5);
  sc.Step();
  // 5 - 10 must stop at 0: a negative value would run into -1, which switches the check off.
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 0);
  sc.Step();
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 0);
  EXPECT_EQ(UnstableBeams(sc), 0);

  // Partly dark everywhere with a finger: P > 3H, P > M/10, H >= 4.
  const EngineStateCore& s = sc.Core();
  sc.SetFingers({{s.activeX + s.activeWidth / 2.0, s.activeY + s.activeHeight / 2.0, 1.5 * s.u}});
  sc.SetFilter(Dim);
  sc.Step();
  // The reset also takes in the beams that the finger blocks, not just the partly dark ones.
  EXPECT_EQ(UnstableBeams(sc), beams);
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 1000);
  sc.Step();
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 990);

  // Off (-1): never checked.
  Scene<EngineA> off(*sim::DescribeSeries("R7A2"));
  off.Run(200);
  off.Core().beamResetHoldOff = -1;
  off.SetFilter(Dim);
  // s still refers to the first scene, whose active area serves here because both scenes are of
  // the same series.
  off.SetFingers({{s.activeX + s.activeWidth / 2.0, s.activeY + s.activeHeight / 2.0, 1.5 * s.u}});
  for (int i = 0; i < 5; ++i) off.Step();
  EXPECT_EQ(UnstableBeams(off), 0);
  EXPECT_EQ(static_cast<std::int32_t>(off.Core().beamResetHoldOff), -1);
}

TEST(BeamTrackerSequence, EngineAFewBlockedBeamsNeverTripTheFirstCondition) {
  // Many partly dark beams: H = 3 blocked beams is not implausible by the
  // first condition (three short runs are far below M/5); H = 4 is.
  for (const auto& [blocked, reset] :
       std::vector<std::pair<std::vector<int>, bool>>{{{10, 100, 200}, false}, {{10, 100, 200, 250}, true}}) {
    // A fresh scene per case, because a reset rewrites the state of the beams and would leak into
    // the next case.
    Scene<EngineA> sc(*sim::DescribeSeries("R7A2"));
    sc.Run(200);
    // After 200 frames 3000 would still be left, and the check would not run in the next frame.
    sc.Core().beamResetHoldOff = 0;
    // Structured bindings cannot be captured by a lambda before C++20, hence the named copy.
    const std::vector<int> dark = blocked;
    sc.SetFilter([dark](std::vector<std::uint8_t>& d) {
      // Dimming has to come first. Done after the loop, it would turn the 1 into 0, and the beam
      // would count as not measured instead of blocked.
      Dim(d);
      for (int b : dark) d[static_cast<std::size_t>(b)] = 1;
    });
    sc.Step();
    EXPECT_EQ(UnstableBeams(sc) != 0, reset) << blocked.size();
  }
}

TEST(BeamTrackerSequence, EngineHShareRuleResetsReports107AndHoldsOff) {
  Scene<EngineH> sc(*sim::DescribeSeries("R8A1"));
  sc.Run(200);
  const int beams = sc.Core().totalBeams;
  EXPECT_EQ(UnstableBeams(sc), 0);
  // One frame interval is left: the first step uses it up, and the second is already checked and
  // passes.
  sc.Core().beamResetHoldOff = 10;
  EXPECT_EQ(sc.Step(), result::kNoCandidateH);
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 0);
  EXPECT_EQ(sc.Step(), result::kNoCandidateH);  // a plain picture

  // 70 % of the beams deep dark (v < 30, degree 128), the rest partly dark:
  // the partial share is above 15 % and the dark share above 60 %.
  sc.SetFilter([](std::vector<std::uint8_t>& d) {
    // Seven of every ten beams read 20 and the other three keep 70 % of their light, which gives
    // shares of 70 % dark and 30 % partly dark.
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i % 10 < 7 ? 20 : d[i] * 7 / 10);
  });
  // The frame that trips the rule both returns the code and marks the beams unstable, the partly
  // dark ones included.
  EXPECT_EQ(sc.Step(), result::kMostlyDark);
  EXPECT_EQ(UnstableBeams(sc), beams);
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 3000);
  // The dark filter is still in place, so it is the hold-off that keeps the rule from firing
  // again.
  EXPECT_EQ(sc.Step(), result::kNoCandidateH);
  EXPECT_EQ(static_cast<std::int32_t>(sc.Core().beamResetHoldOff), 2990);

  // Off (-1): neither the reset nor 107.
  Scene<EngineH> off(*sim::DescribeSeries("R8A1"));
  off.Run(200);
  off.Core().beamResetHoldOff = -1;
  off.SetFilter([](std::vector<std::uint8_t>& d) {
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i % 10 < 7 ? 20 : d[i] * 7 / 10);
  });
  // The dark picture may resolve into touches; it is never reported as 107.
  for (int i = 0; i < 3; ++i) EXPECT_NE(off.Step(), result::kMostlyDark);
  // Three frames of deep darkness do not make a beam unstable through the per-beam update either,
  // so a count above 0 would point to the reset.
  EXPECT_EQ(UnstableBeams(off), 0);
}
