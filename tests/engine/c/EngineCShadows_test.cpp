// Engine C's shadow stage on crafted beam words and degrees: edge
// interpolation from each entry's steps, the shared free beam, gap filling,
// markers at open ends, widening, kind 10's mirrored first coordinate and
// the order of the shadowed-group lists.
#include <gtest/gtest.h>

#include <string>

#include "ShadowBenchC.h"
#include "engine/c/TrackerC.h"
#include "engine/stages/LongShadowsOf.h"

namespace {

using namespace enginec_test;
using engine::LongScanGroup;
// Worked by hand from Strip's entries, u = 40 (widening up to 20).
TEST(EngineCShadows, EdgesFromTheEntrySteps) {
  struct Case {
    const char* name;
    std::string beams;
    std::vector<std::pair<int, int>> degrees;
    std::vector<Edges> want;
  };
  const Case cases[] = {
      // Low edge S = 32 + 128 >= 128: back into beam 1 by its t0 and t1 (2, 12);
      // high edge S = 128 + 64: on into beam 5 by its s0 and s1 (5, 15).
      {"PastBothEnds", "..###.......", {{1, 32}, {5, 64}}, {{-102, -109, 5, 18, 0, 3}}},
      // S = 0 + 64 < 128: the low edge moves in by s0 and by t1 (not s1): +5, +25.
      {"IntoTheRunUsesT1", "..###.......", {{2, 64}}, {{-95, -72, 0, 3, 0, 3}}},
      // One free beam of degree 100 between two runs: 50 to each side. The
      // first Shadow's high edge moves on by s0/s1 of the free beam (3, 11),
      // the second's low edge back by its t0/t1 (3, 19). Side 0 is then held
      // to a quarter of the gap (3) for both, side 1 overlaps and takes 20.
      {"SharedFreeBeam", "##.##.......", {{2, 100}}, {{-123, -137, -74, -46, 0, 2}, {-66, -96, -17, 3, 0, 2}}},
      // At least as many unstable as stable beams: dark.
      {"Dark", "..#u........", {}, {{-100, -97, -20, -17, 0x10, 2}}},
      // Every beam blocked: no Shadow at all.
      {"AllBlocked", "############", {}, {}},
  };
  for (const Case& c : cases) {
    Bench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    b.Paint(0, c.beams, c.degrees);
    LongScanGroup& g = b.Group(0, 0);
    EXPECT_EQ(engine::c::ExtractGroupShadows(g, b.St(), b.image.data()), c.want.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(b.Shadows(g), c.want) << c.name;
  }
}

TEST(EngineCShadows, ShortGapsFilled) {
  struct Case {
    const char* name;
    std::string beams;
    bool highOpen;
    std::string after;  // '#' where the word is blocked afterwards
  };
  const Case cases[] = {
      {"TwoAfterFive", "#####..###..", false, "##########.."},
      {"TwoBeforeFive", "###..#####..", false, "##########.."},
      {"TwoBetweenFourAndThree", "####..###...", false, "####..###..."},
      {"ThreeNever", "#####...####", false, "#####...####"},
      {"OneBeforeALongRunAtTheEnd", "###.########", false, "############"},
      {"NotBeforeTheFirstRun", "..##########", true, "..##########"},
      {"LastGapOfAClosedGroup", ".....#####..", false, ".....#####.."},
      {"LastGapOfAHighOpenGroup", ".....#####..", true, ".....#######"},
  };
  for (const Case& c : cases) {
    Bench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    b.Paint(0, c.beams);
    LongScanGroup& g = b.Group(0, 0);
    g.highOpen = c.highOpen ? engine::kEdgeOpenHigh : 0;
    engine::c::FillShortGaps(g, b.St(), b.image.data());
    std::string got;
    for (std::uint32_t k = 0; k < 12; ++k) got += b.Word(k) >= 0xC0000000u ? '#' : '.';
    EXPECT_EQ(got, c.after) << c.name;
  }
}

TEST(EngineCShadows, MarkersAtOpenEnds) {
  Bench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
  LongScanGroup& g = b.Group(0, 0);
  // Low open, first beam free: a dark zero-width marker at the first entry,
  // widened by 20, the group recording it.
  g.lowOpen = engine::kEdgeOpenLow;
  b.Paint(0, "......###...");
  ASSERT_EQ(engine::c::ExtractGroupShadows(g, b.St(), b.image.data()), 1);
  std::vector<Edges> got = b.Shadows(g);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Edges{-140, -137, -100, -97, 0x50, 0}));
  EXPECT_EQ(static_cast<std::int16_t>(g.lowWidening1), 20);
  EXPECT_EQ(static_cast<std::int16_t>(g.highWidening1), 0);
  // High open, the last beam free after a run: half its degree (32) to the
  // run's high edge (+2, +7) and a marker back from beam 10's end by t0/t1 × 32.
  g.lowOpen = 0;
  g.highOpen = engine::kEdgeOpenHigh;
  b.Paint(0, "########.##.", {{8, 0}, {11, 64}});
  ASSERT_EQ(engine::c::ExtractGroupShadows(g, b.St(), b.image.data()), 1);
  got = b.Shadows(g);
  // Beam 8 is filled (1 free beam after a run of 8): one run 0-10, its
  // high edge on by s0/s1 × 32 (2, 7), the marker back from beam 10's second
  // edge by t0/t1 × 32 (2, 12); both widened by 20, the marker recorded.
  EXPECT_EQ(got, (std::vector<Edges>{{-140, -137, 122, 130, 0, 11}, {78, 71, 120, 123, 0x90, 0}}));
  EXPECT_EQ(static_cast<std::int16_t>(g.highWidening1), 20);
  EXPECT_EQ(static_cast<std::int16_t>(g.lowWidening1), 0);
}

// The tracker holds the beams under used Shadows from what this stage
// records: a run's first entry and length, a start marker at the first
// entry, an end marker without one. Beams 6 and 7 blocked, both ends open.
TEST(EngineCShadows, TheTrackerHoldsTheBeamsOfTheShadowsMade) {
  struct Case {
    const char* used;
    int shadow;    // 0 the start marker, 1 the run, 2 the end marker
    int from, to;  // the held entries
  };
  for (const Case c : {Case{"start marker", 0, 0, 2}, Case{"run", 1, 3, 10}, Case{"end marker", 2, 9, 11}}) {
    Bench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    LongScanGroup& g = b.Group(0, 0);
    g.lowOpen = engine::kEdgeOpenLow;
    g.highOpen = engine::kEdgeOpenHigh;
    b.Paint(0, "......##....");
    engine::c::ExtractShadowsC(b.St(), b.image.data());
    ASSERT_EQ(b.Shadows(g).size(), 3u) << c.used;
    Shadow* sh = b.Arena().At(Ref<Shadow>(g.firstShadow));
    sh[c.shadow].useCount = 1;
    engine::c::MarkTouchedBeams(b.St(), b.image.data());
    for (int k = 0; k < 12; ++k)
      EXPECT_EQ((b.Word(static_cast<std::uint32_t>(k)) & engine::beamword::kHold) != 0, k >= c.from && k <= c.to)
          << c.used << ", beam " << k;
  }
}

TEST(EngineCShadows, Kind10MirrorsTheFirstCoordinate) {
  for (const char* beams : {"..###.......", "##.##.......", "..#u.##....."}) {
    Bench plain(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    Bench mirrored(StripLayout({imagec::Group{0x80, 10, 0xFFFE, Strip(0, -1), true}}));
    plain.Paint(0, beams, {{1, 32}, {2, 100}, {5, 64}});
    mirrored.Paint(0, beams, {{1, 32}, {2, 100}, {5, 64}});
    ASSERT_EQ(engine::c::ExtractGroupShadows(plain.Group(0, 0), plain.St(), plain.image.data()), 1);
    ASSERT_EQ(engine::c::ExtractKind10Shadows(mirrored.Group(0, 0), mirrored.St(), mirrored.image.data()), 1);
    std::vector<Edges> want = plain.Shadows(plain.Group(0, 0));
    for (Edges& e : want) {
      e.low0 = static_cast<std::int16_t>(-e.low0);
      e.high0 = static_cast<std::int16_t>(-e.high0);
      e.flags = static_cast<std::uint8_t>(e.flags | 10);
    }
    EXPECT_EQ(mirrored.Shadows(mirrored.Group(0, 0)), want) << beams;
  }
}

// The first group with Shadows heads the list; the rest follow by falling
// non-dark count, equal counts in arrival order; an all-blocked group is left out.
TEST(EngineCShadows, GroupListOrder) {
  std::vector<imagec::Group> groups;
  for (int i = 0; i < 5; ++i)
    groups.push_back(imagec::Group{0x80, 0, 0xFFFE, Strip(static_cast<std::uint16_t>(12 * i)), true});
  Bench b(StripLayout(groups));
  b.Paint(0, "..#.........");   // 1
  b.Paint(12, "..#.........");  // 1
  b.Paint(24, "##...##...##");  // 3
  b.Paint(36, "############");  // none
  b.Paint(48, ".....#......");  // 1
  engine::c::ExtractShadowsC(b.St(), b.image.data());
  std::vector<LongScanGroup*> got;
  for (LongScanGroup* g = engine::c::ShadowedHead(b.St(), 0); g != nullptr; g = engine::c::ShadowedNext(b.St(), *g))
    got.push_back(g);
  EXPECT_EQ(got, (std::vector<LongScanGroup*>{&b.Group(0, 0), &b.Group(0, 2), &b.Group(0, 1), &b.Group(0, 4)}));
  for (std::size_t i = 1; i < got.size(); ++i)
    EXPECT_EQ(b.Arena().At(Ref<LongScanGroup>(got[i]->shadowedPrev)), got[i - 1]);
  EXPECT_EQ(static_cast<std::uint16_t>(got[1]->solidCount), 3);
}

// The corner kinds' open ends reach the active rectangle (x -160 .. 160,
// y -80 .. 80) past the widening: kind 7 runs away from the corner (x1, y1)
// on both lines; kind 10's first coordinate falls from y2, its second runs
// along x. An end open at both sides counts as high.
TEST(EngineCShadows, CornerQuadsOpenEnds) {
  using namespace engine::shadowflag;
  struct Case {
    const char* name;
    std::uint8_t kind, flags;
    std::int16_t p1, p0, p2, p3;  // the moving coordinates
  };
  // The Shadow's own: low (11, 12), high (21, 22); widening low (5, 7), high (3, 4).
  const Case cases[] = {
      {"Kind7Low", 7, kOpenLow, -165, -87, 21, 22},
      {"Kind7High", 7, kOpenHigh, 11, 12, 163, 84},
      {"Kind7Both", 7, kOpenLow | kOpenHigh, 11, 12, 163, 84},
      {"Kind10Low", 10, kOpenLow, 85, -167, 21, 22},
      {"Kind10High", 10, kOpenHigh, 11, 12, -83, 164},
      {"Kind7Closed", 7, 0, 11, 12, 21, 22},
  };
  for (const Case& c : cases) {
    Bench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    LongScanGroup& g = b.Group(0, 0);
    g.kind = c.kind;
    g.lowWidening1 = 5, g.lowWidening2 = 7, g.highWidening1 = 3, g.highWidening2 = 4;
    Shadow sh{};
    sh.low1 = 11, sh.low2 = 12, sh.high1 = 21, sh.high2 = 22;
    sh.flags = static_cast<std::uint8_t>(c.kind | c.flags);
    engine::ShadowQuad q{};
    engine::c::MakeShadowQuad(0, q, sh, g, b.St());
    const bool k7 = c.kind == 7;
    EXPECT_EQ(static_cast<std::int16_t>(k7 ? q.p1x : q.p1y), c.p1) << c.name;
    EXPECT_EQ(static_cast<std::int16_t>(k7 ? q.p0y : q.p0x), c.p0) << c.name;
    EXPECT_EQ(static_cast<std::int16_t>(k7 ? q.p2x : q.p2y), c.p2) << c.name;
    EXPECT_EQ(static_cast<std::int16_t>(k7 ? q.p3y : q.p3x), c.p3) << c.name;
    // The fixed coordinates stay those of the start quad.
    EXPECT_EQ(static_cast<std::int16_t>(k7 ? q.p1y : q.p1x),
              static_cast<std::int16_t>(k7 ? g.outlineRecord.p1y : g.outlineRecord.p1x))
        << c.name;
  }
}


// The gap fill tells whether the group has a blocked beam; the walk takes a
// group without one from its ends alone. Its Shadows (the open ends'
// markers) are those of the walk that reads every beam.
struct FullWalkC {
  using Group = LongScanGroup;
  using State = engine::c::EngineState;
  static void ClearCounts(Group& g) { g.solidCount = 0; }
  static void AddSolid(Group& g) { g.solidCount = static_cast<std::uint16_t>(g.solidCount + 1); }
  static std::int32_t WideningBase(const State& st, std::int32_t) {
    return static_cast<std::int16_t>(st.wideningLimit);
  }
  static constexpr bool kTakesEmpty = false;
};

TEST(EngineCShadows, AGroupWithoutBlockedBeamsIsTakenFromItsEnds) {
  struct Case {
    const char* name;
    std::string beams;
    bool blocked;  // FillShortGaps' answer
  };
  const Case cases[] = {
      {"AllFree", "............", false},  {"Unstable", "....u.......", true}, {"LastOnly", "...........#", true},
      {"FirstOnly", "#...........", true}, {"Filled", "#####..###..", true},
  };
  for (const Case& c : cases)
    for (int ends = 0; ends < 4; ++ends) {
      Bench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
      Bench full(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
      for (Bench* x : {&b, &full}) {
        x->Paint(0, c.beams, {{0, 40}, {1, 90}, {10, 70}, {11, 20}});
        LongScanGroup& g = x->Group(0, 0);
        g.lowOpen = (ends & 1) != 0 ? engine::kEdgeOpenLow : 0;
        g.highOpen = (ends & 2) != 0 ? engine::kEdgeOpenHigh : 0;
      }
      LongScanGroup& g = b.Group(0, 0);
      LongScanGroup& h = full.Group(0, 0);
      EXPECT_EQ(engine::c::FillShortGaps(g, b.St(), b.image.data()), c.blocked) << c.name << ", ends " << ends;
      ASSERT_EQ(engine::c::FillShortGaps(h, full.St(), full.image.data()), c.blocked);
      const std::uint8_t got = engine::longshadow::Extract<FullWalkC>(g, b.St(), b.St().core, b.image.data(), 1,
                                                                      !c.blocked);
      EXPECT_EQ(got, engine::longshadow::Extract<FullWalkC>(h, full.St(), full.St().core, full.image.data(), 1))
          << c.name << ", ends " << ends;
      EXPECT_EQ(b.Shadows(g), full.Shadows(h)) << c.name << ", ends " << ends;
      EXPECT_EQ(static_cast<std::int16_t>(g.lowWidening1), static_cast<std::int16_t>(h.lowWidening1)) << c.name;
      EXPECT_EQ(static_cast<std::int16_t>(g.highWidening2), static_cast<std::int16_t>(h.highWidening2)) << c.name;
      EXPECT_EQ(static_cast<std::uint16_t>(g.solidCount), static_cast<std::uint16_t>(h.solidCount)) << c.name;
    }
}

}  // namespace
