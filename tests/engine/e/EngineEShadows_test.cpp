// Engine E's shadow stage on painted beam words and degrees: edges moved by
// the step kinds before and at a run's end, the clear beam's degree halved
// between two runs, placeholders, the widening with its per-side limits and
// stored widenings, and the listing in chain order.
#include <gtest/gtest.h>

#include "EngineEStagesFixture.h"
#include "engine/stages/AxisCandidatesOf.h"
#include "engine/e/CandidatesE.h"

namespace enginee_test {
namespace {

constexpr auto Expect = imageb::ExpectEdges;

// Group 0 (kind 1, no open end): beam k's low edge is -160 + 10 k, or with
// step kinds only one side moves. v = 3, m = 4 (w = 0); with w = 8 a step is
// 18, beam k's low edge -164 + 18 k and m = 20.
TEST(EngineEShadows, RunsOfOneGroup) {
  struct Case {
    const char* what;
    std::uint8_t gap;
    std::vector<std::pair<int, std::uint16_t>> stepKinds;  // entry, bits 14-15
    std::string beams;
    std::vector<std::pair<int, int>> degrees;
    std::vector<Edges> shadows;
  };
  const Case cases[] = {
      {"a lone beam: one step wide, then v on each side",
       0,
       {},
       "....#...........",
       {},
       {{-123, -123, -107, -107, 1, 1}}},
      {"a lone beam with p below m: v and half the shortfall",
       8,
       {},
       "....#...........",
       {},
       {{-96, -96, -70, -70, 1, 1}}},
      // s = 128 + 26/2 at both edges of the clear beam: each moves by 1, the
      // two Shadows 8 apart, so each widens by 8/4 = 2 only.
      {"one clear beam keeps two Shadows and shares its degree",
       0,
       {},
       "....##.##.......",
       {{6, 26}},
       {{-122, -122, -97, -97, 1, 2}, {-93, -93, -68, -68, 1, 2}}},
      // Last beam of the run steps side 2 only (kind 3), the one before both:
      // s = 64 moves both sides down by 5, then side 1 up by a step.
      {"the second edge by the kinds before and at the run's last beam",
       0,
       {{2, 0xC000}},
       ".##.............",
       {{2, 64}},
       {{-153, -153, -132, -132, 1, 2}}},
      // The run's first beam steps side 2 only: s = 64 moves side 2 alone up by 5.
      {"the start edge by the run's own first kind",
       0,
       {{2, 0xC000}},
       "..##............",
       {{2, 64}},
       {{-143, -138, -127, -117, 1, 2}}},
      {"unstable beams as many as stable ones: weak", 0, {}, "....#u..........", {}, {{-123, -123, -97, -97, 0x11, 2}}},
      {"no blocked beam, no open end: no Shadow", 0, {}, "................", {}, {}},
  };
  for (const Case& c : cases) {
    imageb::Layout l = StripLayout(c.gap);
    for (const auto& [entry, bits] : c.stepKinds)
      l.axis0[0].entries[static_cast<std::size_t>(entry)] = static_cast<std::uint16_t>(
          l.axis0[0].entries[static_cast<std::size_t>(entry)] | bits);
    Stages st(l);
    st.Paint(0, c.beams, c.degrees);
    ScanGroup& g = st.Group(0, 0);
    ASSERT_TRUE(st.Extract(g)) << c.what;
    Expect(st.ShadowsOf(g), c.shadows, c.what);
  }
}

TEST(EngineEShadows, WhollyBlockedGroupFails) {
  Stages st;
  st.Paint(0, "################");
  ScanGroup& g = st.Group(0, 0);
  EXPECT_FALSE(st.Extract(g));
  EXPECT_EQ(g.shadowCount, 0);
  EXPECT_TRUE(st.ShadowsOf(g).empty());
}

// Group 1 (kind 2 from -150, 12 beams) starts and ends inside the active
// rectangle: weak placeholders at both ends even with every beam clear.
TEST(EngineEShadows, PlaceholdersAtOpenEnds) {
  Stages st;
  ScanGroup& g = st.Group(0, 1);
  ASSERT_TRUE(st.Extract(g));
  // Width 0 below m: 3 + 4/2 on each side.
  Expect(st.ShadowsOf(g), {{-155, -155, -145, -145, 0x52, 0}, {-35, -35, -25, -25, 0x92, 0}}, "placeholders");
  EXPECT_EQ(g.lowWidening1, 5);
  EXPECT_EQ(g.lowWidening2, 5);
  EXPECT_EQ(g.highWidening1, 5);
  EXPECT_EQ(g.highWidening2, 5);
}

// Beam 17 steps side 1 only, so the run at beam 18 lies 20 above the low
// placeholder on side 1 but 10 on side 2: the placeholder widens by 5 and 2,
// the group keeps both, and the quad of the open Shadow reaches past the
// active rectangle by each.
TEST(EngineEShadows, WideningsPerSide) {
  imageb::Layout l = StripLayout();
  l.axis0[1].entries[1] = static_cast<std::uint16_t>(l.axis0[1].entries[1] | 0x8000);
  Stages st(l);
  st.Paint(16, "..#.........");
  ScanGroup& g = st.Group(0, 1);
  ASSERT_TRUE(st.Extract(g));
  Expect(st.ShadowsOf(g),
         {{-155, -152, -145, -148, 0x52, 0}, {-133, -142, -117, -128, 2, 1}, {-35, -45, -25, -35, 0x92, 0}},
         "per side");
  EXPECT_EQ(g.lowWidening1, 5);
  EXPECT_EQ(g.lowWidening2, 2);
  const Shadow& open = engine::e::FirstShadowOf(st.St(), g)[0];
  engine::family2::FillQuad<engine::e::CandidateLayoutE>(0, g, open, true, st.Core());
  EXPECT_EQ(g.outlineRecord.p1x, -165);
  EXPECT_EQ(g.outlineRecord.p0x, -162);
  EXPECT_EQ(g.outlineRecord.min, -165);
}

// Every group that is not wholly blocked is listed, in chain order, with or
// without Shadows; a Shadow stage of a frame starts at the frame low mark.
TEST(EngineEShadows, ListsInChainOrder) {
  Stages st;
  st.Paint(28, "..#.........");
  engine::e::EngineE::ExtractShadows(st.St(), st.image.data(), nullptr);
  EXPECT_EQ(st.Listed(0), (std::vector<ScanGroup*>{&st.Group(0, 0), &st.Group(0, 1), &st.Group(0, 2)}));
  EXPECT_EQ(st.Listed(1), (std::vector<ScanGroup*>{&st.Group(1, 0)}));
  const std::uint32_t mark = st.Arena().shadowMark;
  EXPECT_EQ(Ref<Shadow>(st.Group(0, 1).firstShadow).off, mark);

  st.Paint(16, "############");
  engine::e::EngineE::ExtractShadows(st.St(), st.image.data(), nullptr);
  EXPECT_EQ(st.Listed(0), (std::vector<ScanGroup*>{&st.Group(0, 0), &st.Group(0, 2)}));
}

}  // namespace
}  // namespace enginee_test
