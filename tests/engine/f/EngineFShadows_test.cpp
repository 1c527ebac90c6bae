// Engine F's shadow stage on painted beam words and degrees: element
// boundaries as edges, the shifts by the degrees at a run's ends, the clear
// beam's degree halved between two runs, F's own rule for the whole-step move
// before a single clear beam, and the ShadowGroupList's order.
#include <gtest/gtest.h>

#include "EngineFStagesFixture.h"

namespace enginef_test {
namespace {

constexpr auto Expect = imageb::ExpectEdges;

// Group 0 (kind 1, no open end): the boundary before beam k is -160 + 10 k
// (gap 0: S = 10, the minimum width 0, the widening u/2 = 5); with a gap of 8
// S = 18, the boundary -164 + 18 k (the middle of the gap) and the minimum
// width 8.
TEST(EngineFShadows, RunsOfOneGroup) {
  struct Case {
    const char* what;
    std::uint8_t gap;
    std::vector<std::pair<int, std::uint16_t>> stepKinds;  // entry, bits 14-15
    std::string beams;
    std::vector<std::pair<int, int>> degrees;
    std::vector<Edges> shadows;
  };
  const Case cases[] = {
      {"two beams of 128 between clear ones: the element boundaries, then u/2",
       0,
       {},
       "..##............",
       {},
       {{-145, -145, -115, -115, 1, 2}}},
      {"the same with a gap: the middles of the gaps", 8, {}, "..##............", {}, {{-133, -133, -87, -87, 1, 2}}},
      // b = 64 + 128 at the near edge: out by 64 x 10 >> 7 = 5 = S/2.
      {"a half-blocked clear neighbour moves the near edge out by S/2",
       0,
       {},
       "..##............",
       {{1, 64}},
       {{-150, -150, -115, -115, 1, 2}}},
      // 40 / 2 = 20 to each side: b = 148 moves the far edge of the first run
      // and the near edge of the second out by 20 x 10 >> 7 = 1 (the whole 40
      // would give 3); the runs 8 apart widen by 8 / 4 = 2.
      {"one clear beam of 40 between runs gives 20 to each",
       0,
       {},
       "..##.##.........",
       {{4, 40}},
       {{-142, -142, -117, -117, 1, 2}, {-113, -113, -88, -88, 1, 2}}},
      // The first run's last beam steps side 2 only, the beam before it both:
      // before a single clear beam F moves side 1's far edge on by S only when
      // the two kinds agree, so it stays at -130 (engine E's walk: -120).
      {"before a single clear beam the whole step only for like kinds",
       0,
       {{3, 0xC000}},
       "..##.##.........",
       {},
       {{-142, -142, -128, -118, 1, 2}, {-122, -112, -98, -88, 1, 2}}},
      {"the same kinds apart, two clear beams: the whole step made",
       0,
       {{3, 0xC000}},
       "..##..##........",
       {},
       {{-142, -145, -118, -115, 1, 2}, {-112, -105, -88, -75, 1, 2}}},
      {"unstable beams as many as stable ones: hard", 0, {}, "....#u..........", {}, {{-125, -125, -95, -95, 0x11, 2}}},
      {"no blocked beam: no Shadow", 0, {}, "................", {}, {}},
  };
  for (const Case& c : cases) {
    imageb::Layout l = StripF(c.gap);
    for (const auto& [entry, bits] : c.stepKinds) {
      auto& e = l.axis0[0].entries[static_cast<std::size_t>(entry)];
      e = static_cast<std::uint16_t>(e | bits);
    }
    Stages st(l);
    st.Paint(0, c.beams, c.degrees);
    ScanGroup& g = st.Group(0, 0);
    ASSERT_EQ(st.Extract(g), 1) << c.what;
    Expect(st.ShadowsOf(g), c.shadows, c.what);
  }
}

TEST(EngineFShadows, AWhollyBlockedGroupDoesNotTakePart) {
  Stages st;
  st.Paint(0, "################");
  ScanGroup& g = st.Group(0, 0);
  EXPECT_EQ(st.Extract(g), 0);
  EXPECT_TRUE(st.ShadowsOf(g).empty());
}

// Group 1 (kind 2 from -150, 12 beams) lies inside the active rectangle at
// both ends: open-end Shadows, hard, with no beams, and their widenings kept.
TEST(EngineFShadows, OpenEndsGiveHardShadowsAndKeepTheirWidening) {
  Stages st;
  ScanGroup& g = st.Group(0, 1);
  ASSERT_EQ(st.Extract(g), 1);
  Expect(st.ShadowsOf(g), {{-155, -155, -145, -145, 0x52, 0}, {-35, -35, -25, -25, 0x92, 0}}, "open ends");
  EXPECT_EQ(g.lowWidening1, 5);
  EXPECT_EQ(g.lowWidening2, 5);
  EXPECT_EQ(g.highWidening1, 5);
  EXPECT_EQ(g.highWidening2, 5);
}

// Axis 0: groups 0a, 0b, 0c (beams 0-15, 16-27, 28-39); axis 1: 1a, 1b
// (40-43, 44-47).
TEST(EngineFShadows, TheGroupListInterleavesTheAxes) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> blocked;  // beams [from, to)
    std::vector<std::pair<int, int>> order;    // axis, index
  };
  const Case cases[] = {
      {"every group takes part", {}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}}},
      {"the first axis-0 group wholly blocked", {{0, 16}}, {{0, 1}, {1, 0}, {0, 2}, {1, 1}}},
      {"every axis-0 group wholly blocked: the axis-1 groups alone", {{0, 40}}, {{1, 0}, {1, 1}}},
      {"an axis-1 group wholly blocked is passed over", {{40, 44}}, {{0, 0}, {1, 1}, {0, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    Stages st(StripF(0, true));
    for (const auto& [from, to] : c.blocked)
      st.Paint(static_cast<std::uint32_t>(from), std::string(static_cast<std::size_t>(to - from), '#'));
    engine::f::ExtractShadows(st.St(), st.image.data(), nullptr);
    std::vector<ScanGroup*> want;
    for (const auto& [axis, index] : c.order) want.push_back(&st.Group(axis, index));
    EXPECT_EQ(st.Listed(), want) << c.what;
  }
}

}  // namespace
}  // namespace enginef_test
