// Engine F's beam tracker: every rule where it differs from engine E side by
// side, its reset rule and hold-off, ResetBeams, and whole frames through
// ProcessFrame.
#include <gtest/gtest.h>

#include <tuple>

#include "EngineFFixture.h"
#include "engine/e/PoliciesE.h"
#include "engine/f/PoliciesF.h"
#include "engine/stages/BeamTracker.h"

namespace enginef_test {
namespace {

using engine::BeamContext;
using engine::BeamOutcome;
using engine::TrackBeam;
using engine::e::TrackerE;
using engine::f::TrackerF;

constexpr std::uint32_t W(std::uint32_t r, std::uint32_t f, std::uint32_t c, std::uint32_t flags) {
  return flags | c << 16 | f << 8 | r;
}
constexpr std::uint32_t kU = 0x20000000u, kB = 0xC0000000u, kBefore = 0x80000000u;
constexpr std::uint32_t kFalling = 0x01000000u, kHeld = 0x08000000u;

TEST(EngineFBeamTracker, FrameStepBesideEngineE) {
  struct Case {
    std::int32_t interval, e, f;
  };
  for (const Case c : {Case{0, 2, 1}, Case{1, 2, 1}, Case{2, 2, 1}, Case{3, 2, 1}, Case{5, 2, 2}, Case{30, 15, 15},
                       Case{40, 20, 20}, Case{41, 20, 20}, Case{255, 20, 20}}) {
    EXPECT_EQ(TrackerE::FrameStep(c.interval), c.e) << c.interval;
    EXPECT_EQ(TrackerF::FrameStep(c.interval), c.f) << c.interval;
  }
}

// What one beam's update gives in each engine: degree, the two top bits,
// whether it is unstable, and its reference.
struct Result {
  std::uint8_t degree;
  std::uint32_t top;  // bits 30 and 31
  bool unstable;
  std::uint32_t reference;
};

struct SideBySide {
  const char* what;
  std::uint32_t word;
  std::int32_t reading;
  Result e, f;
};

template <typename P>
Result Update(std::uint32_t word, std::int32_t reading) {
  BeamContext ctx;
  ctx.step = 5;
  ctx.level = 64;
  const BeamOutcome out = TrackBeam<P>(word, reading, ctx);
  return {out.degree, out.word & kB, (out.word & kU) != 0, out.word & 0xFF};
}

TEST(EngineFBeamTracker, EveryDifferenceFromEngineE) {
  const SideBySide cases[] = {
      // E: not measured, nothing blocked. F: a reading like any other, at or
      // below the floor.
      {"stable, reading 0", W(100, 20, 0, 0), 0, {0, 0, false, 100}, {128, kB, false, 100}},
      {"unstable, reading 0", W(15, 0, 0, kU), 0, {0, 0, true, 15}, {128, kB, true, 15}},
      // The unstable dark test, E clear above 10 and twice R, F above 20;
      // below 10 F's reference creeps up by one first.
      {"unstable R 5, reading 20", W(5, 0, 0, kU), 20, {0, kBefore, true, 5}, {128, kB, true, 6}},
      {"unstable R 5, reading 21", W(5, 0, 0, kU), 21, {0, kBefore, true, 5}, {0, 0, true, 6}},
      // Unstable creeping: E by one below 5, F below 10.
      {"unstable R 7 creeping", W(7, 0, 0, kU), 100, {0, kBefore, true, 7}, {0, 0, true, 8}},
      // Settled after an eighth of the gap: E stable above 10, F above 20.
      {"unstable R 11 settled, reading 30", W(11, 0, 80, kU), 30, {0, kBefore, false, 13}, {0, 0, true, 13}},
      {"unstable R 15 settled, reading 100", W(15, 0, 80, kU), 100, {0, kBefore, false, 25}, {0, 0, false, 25}},
      // A stable beam falling by one: E unstable at 5 or less, F at 10 or less.
      {"stable R 11 falling, reading 50", W(11, 2, 0, kFalling), 50, {0, kBefore, false, 10}, {0, 0, true, 10}},
      {"stable R 6 falling, reading 50", W(6, 1, 0, kFalling), 50, {0, kBefore, true, 5}, {0, 0, true, 5}},
      // Bit 31: E marks every measured beam; F only what was ever blocked,
      // and keeps it on release.
      {"stable at its reference", W(100, 20, 0, 0), 100, {0, kBefore, false, 100}, {0, 0, false, 100}},
      {"blocked, released at its reference",
       W(100, 20, 0, kB),
       100,
       {0, kBefore, false, 100},
       {0, kBefore, false, 100}},
      {"unstable blocked, then clear", W(8, 0, 0, kU | kB), 40, {0, kBefore, true, 8}, {0, kBefore, true, 9}},
      {"partial, not blocked", W(100, 20, 0, 0), 70, {48, kBefore, false, 100}, {48, 0, false, 100}},
      {"partial, released", W(100, 20, 0, kB), 80, {32, kBefore, false, 100}, {32, kBefore, false, 100}},
      {"partial, blocked from 74 on", W(100, 20, 0, 0), 42, {93, kB, false, 100}, {93, kB, false, 100}},
      // Held beams keep both engines' rules.
      {"unstable held, reading 10", W(50, 0, 0, kU | kHeld), 10, {128, kB, true, 50}, {128, kB, true, 50}},
  };
  for (const SideBySide& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, got, want] : {std::tuple{"E", Update<TrackerE>(c.word, c.reading), c.e},
                                          std::tuple{"F", Update<TrackerF>(c.word, c.reading), c.f}}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(got.degree, want.degree);
      EXPECT_EQ(got.top, want.top);
      EXPECT_EQ(got.unstable, want.unstable);
      EXPECT_EQ(got.reference, want.reference);
    }
  }
}

// F fires only from 0 and waits its 10 s out; E fires again while it waits.
TEST(EngineFBeamTracker, TheResetRuleBesideEngineE) {
  struct Case {
    const char* what;
    std::int32_t holdOff, partial, others;
    bool firesE, firesF;
    std::int32_t afterE, afterF;
  };
  const Case cases[] = {
      {"armed, 60 partial and 200 others: share 18", 0, 60, 200, true, true, 3000, 10000},
      {"armed, 50 partial never", 0, 50, 0, false, false, 0, 0},
      {"armed, 51 partial but share 15", 0, 51, 238, false, false, 0, 0},
      {"running, 60 and 200", 5000, 60, 200, true, false, 3000, 4990},
      {"running, 7 left with an interval of 10", 7, 0, 0, false, false, 0, 0},
      {"off", -1, 100, 100, false, false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool f : {false, true}) {
      engine::EngineStateCore s{};
      s.beamResetHoldOff = c.holdOff;
      s.frameInterval = 10;
      int resets = 0;
      engine::ShareCounts n;
      n.partial = c.partial;
      n.others = c.others;
      if (f) engine::ApplyShareRule<TrackerF>(s, n, [&] { ++resets; });
      else engine::ApplyShareRule<TrackerE>(s, n, [&] { ++resets; });
      EXPECT_EQ(resets, (f ? c.firesF : c.firesE) ? 1 : 0) << (f ? "F" : "E");
      EXPECT_EQ(static_cast<std::int32_t>(s.beamResetHoldOff), f ? c.afterF : c.afterE) << (f ? "F" : "E");
    }
  }
}

// One group of n beams on axis 0 and beam 0 again on axis 1; the words hold
// a pattern of every bit, the ungrouped bit among them.
TEST(EngineFBeamTracker, ResetBeamsEqualsTheWordRuleForOneToNineBeams) {
  for (std::uint16_t n = 1; n <= 9; ++n) {
    imageb::Layout l = LayoutF();
    l.beams = n;
    imageb::Group g0{0, 1, -160, -160, 0xFFFE, {}, true};
    for (std::uint16_t i = 0; i < n; ++i) g0.entries.push_back(i);
    l.axis0 = {g0};
    l.axis1 = {imageb::Group{0, 4, -80, -80, 0xFFFE, {0}, true}};
    Engine e;
    e.image = imageb::Image(l);
    ASSERT_EQ(e.Create(), 0) << n;
    const std::uint32_t first = Ref<std::uint32_t>(e.St().core.beamWordsFirst).off;
    const std::uint32_t after = dev::LoadU32(e.buffer.data() + first + 4 * n);
    std::uint32_t seed = 0x9E3779B9u * n;
    std::vector<std::uint32_t> words;
    for (std::uint16_t i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      words.push_back(seed);
      e.SetWord(i, seed);
    }
    EngineF::ResetBeams(e.St());
    for (std::uint16_t i = 0; i < n; ++i) EXPECT_EQ(e.Word(i), (words[i] & 0x10000000u) | 0x20000000u) << n << " " << i;
    EXPECT_EQ(dev::LoadU32(e.buffer.data() + first + 4 * n), after) << n;
  }
}

TEST(EngineFBeamTracker, ResetBeamsSetsTheTracksStates) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& st = e.St();
  // Five Tracks in the work buffer's free middle, states 0 to 4.
  const std::uint32_t at = 2000;
  for (std::uint32_t k = 0; k < 5; ++k) {
    auto& t = *reinterpret_cast<engine::f::TrackF*>(e.buffer.data() + at + 124 * k);
    t = engine::f::TrackF{};
    t.state = static_cast<std::uint8_t>(k);
    t.next = Ref<engine::f::TrackF>{k < 4 ? at + 124 * (k + 1) : 0};
  }
  st.core.tracks = Ref<engine::Track>{at};
  EngineF::ResetBeams(st);
  const std::uint8_t want[5] = {255, 255, 7, 3, 4};
  for (std::uint32_t k = 0; k < 5; ++k)
    EXPECT_EQ(reinterpret_cast<engine::f::TrackF*>(e.buffer.data() + at + 124 * k)->state, want[k]) << k;
}

// Whole frames: 105 every time; a beam needs its level above 20 to settle,
// and then a dark reading blocks it; with the rule armed, 60 partly dark
// beams of 260 reset them all.
TEST(EngineFBeamTracker, FramesAnswer105AndBeamsSettle) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  const std::vector<std::uint8_t> bright(10, 200);
  for (int k = 0; k < 40; ++k) ASSERT_EQ(e.Frame(bright), 105);
  for (std::uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(e.Word(i) & kU, 0u) << i;
    EXPECT_GT(e.Word(i) & 0xFF, 20u) << i;
    EXPECT_EQ(e.Degree(i), 0) << i;
  }
  std::vector<std::uint8_t> dark = bright;
  dark[3] = 0;
  ASSERT_EQ(e.Frame(dark), 105);
  EXPECT_EQ(e.Degree(3), 128);
  EXPECT_GE(e.Word(3), kB);
  ASSERT_EQ(e.Frame(bright), 105);
  EXPECT_EQ(e.Degree(3), 0);
  EXPECT_EQ(e.Word(3) & kB, kBefore);  // released, blocked before
}

TEST(EngineFBeamTracker, TheArmedRuleResetsEveryBeam) {
  imageb::Layout l = LayoutF();
  l.beams = 260;
  imageb::Group g0{0, 1, -160, -160, 0xFFFE, {}, true};
  for (std::uint16_t i = 0; i < 260; ++i) g0.entries.push_back(i);
  l.axis0 = {g0};
  l.axis1 = {imageb::Group{0, 4, -80, -80, 0xFFFE, {0}, true}};
  Engine e;
  e.image = imageb::Image(l);
  ASSERT_EQ(e.Create(), 0);
  e.St().core.beamResetHoldOff = 0;
  // Stable at R 100, F 20: a reading of 60 is degree 64, partly dark.
  for (std::uint32_t i = 0; i < 260; ++i) e.SetWord(i, W(100, 20, 0, 0));
  std::vector<std::uint8_t> r(260, 100);
  for (std::uint32_t i = 0; i < 60; ++i) r[i] = 60;
  ASSERT_EQ(e.Frame(r), 105);
  EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), 10000);
  for (std::uint32_t i = 0; i < 260; ++i) ASSERT_EQ(e.Word(i), kU) << i;
}

}  // namespace
}  // namespace enginef_test
