// The shadow stage on hand-made groups: every Shadow edge below is computed
// by hand from the degrees (step 10, u/2 = 5 of widening unless stated).
#include <gtest/gtest.h>

#include <vector>

#include "../support/EngineFixture.h"
#include "../support/ShadowEdges.h"
#include "engine/stages/BeamTracker.h"
#include "engine/a/EngineA.h"
#include "engine/h/EngineH.h"
#include "engine/stages/GroupWalk.h"
#include "engine/stages/ShadowExtract.h"

using namespace engine;
using namespace enginefixture;
using sectionimage::ImageLayout;

namespace {

constexpr std::uint32_t kClear = 0x80000000u | 200;  // measured, stable, at its reference
constexpr std::uint32_t kStableBlocked = 0xC0000000u | 200;
constexpr std::uint32_t kUnstableBlocked = 0xE0000000u | 200;
constexpr std::uint32_t kNotShadowed = 200;  // not measured this frame

// One group of `refs` on axis 0 over 80 beams, step u.
struct Bench {
  Bench(std::uint8_t kind, std::vector<std::uint16_t> refs, std::uint8_t u = 10, std::uint8_t flags = 0,
        std::int16_t start1 = 0, std::int16_t start2 = 0)
      : made(MakeSpec(kind, std::move(refs), u, flags, start1, start2)) {
    EXPECT_EQ(made.result, 0);
    Core().frameData = Ref<std::uint8_t>(made.handle.current->data);
    Core().secondLevel = 100;
  }
  static ImageLayout MakeSpec(std::uint8_t kind, std::vector<std::uint16_t> refs, std::uint8_t u, std::uint8_t flags,
                              std::int16_t start1, std::int16_t start2) {
    ImageLayout s;
    s.u = u;
    s.blocks = {sectionimage::Block{{1, 1, 16, 16}, 80}};
    s.groups = {sectionimage::Group{0, flags, kind, 0, start1, start2, 0xFFFE, std::move(refs), true}};
    return s;
  }
  EngineStateCore& Core() { return made.State().core; }
  ScanGroup& Group() { return made.Group(0); }
  void Set(std::uint32_t beam, std::uint32_t word, std::uint8_t degree) {
    dev::StoreU32(made.buffer.data() + Ref<std::uint32_t>(Core().beamWordsFirst).off + 4 * beam, word);
    made.Arena().At(Ref<std::uint8_t>(Core().frameData))[beam] = degree;
  }
  // Beam k of a plain group: blocked (stable) when its degree is 128 or `blocked` says so.
  void Degrees(const std::vector<int>& d, const std::vector<int>& blocked = {}) {
    for (std::size_t k = 0; k < d.size(); ++k) {
      bool b = d[k] == 128;
      for (int i : blocked) b = b || i == static_cast<int>(k);
      Set(static_cast<std::uint32_t>(k), b ? kStableBlocked : kClear, static_cast<std::uint8_t>(d[k]));
    }
  }
  std::vector<Shadow> Shadows() {
    std::vector<Shadow> out;
    if (Shadow* s = FirstShadow(Core(), Group())) out.assign(s, s + static_cast<std::uint16_t>(Group().shadowCount));
    return out;
  }
  std::uint32_t RefOffset(int k) {
    return static_cast<std::uint32_t>(Group().firstRef) + 2u * static_cast<std::uint32_t>(k);
  }
  const std::uint8_t* Image() { return made.image.bytes.data(); }
  Made<EngineA> made;
};

std::vector<std::uint16_t> Refs(int n) {
  std::vector<std::uint16_t> r;
  for (int i = 0; i < n; ++i) r.push_back(static_cast<std::uint16_t>(i));
  return r;
}

using shadowedges::Edge;

void ExpectShadows(Bench& b, const std::vector<Edge>& want) {
  shadowedges::ExpectEdges(b.Shadows(), want, [&](int k) { return b.RefOffset(k); });
}

}  // namespace

TEST(PlainExtractor, EdgesPairsAndSplitsFromTheDegrees) {
  struct Row {
    const char* what;
    std::vector<int> degrees;
    std::vector<Edge> shadows;  // after widening
    int solid;
  };
  const std::vector<Row> rows = {
      // Beams 2 and 3 blocked: P(2) .. P(4), widened by 5.
      {"run", {0, 0, 128, 128, 0, 0}, {{15, 45, 2, 2, 1}}, 1},
      // sh(40 + 128) = 3 moves the low edge to P(2) - 3.
      {"partial low neighbour", {0, 40, 128, 128, 0, 0}, {{12, 45, 2, 2, 1}}, 1},
      // D = 60 + 50 > 100 and deg(4) = 5 <= 9: high1 = P(4) - 6, low1 = high1 - 8.
      {"pair", {0, 0, 60, 50, 5}, {{21, 39, 1, 3, 1}}, 1},
      {"no pair while the next beam is not clear", {0, 0, 60, 50, 10}, {}, 0},
      // The clear beam of 60 gives 30 to each edge: sh(158) = 2 on both sides;
      // the quarter gap (38 - 32) / 4 = 1 limits the widening.
      {"split", {0, 128, 128, 60, 128, 128, 0, 0}, {{9, 33, 2, 1, 1}, {37, 61, 2, 4, 1}}, 2},
      // A leading run starts at S1 and takes the low edge byte.
      {"leading run", {128, 128, 0, 0}, {{-5, 25, 2, 0, 1}}, 1},
      // A run reaching the end ends at P(n).
      {"run to the end", {0, 0, 128, 128}, {{15, 45, 2, 2, 1}}, 1},
      {"nothing blocked", {0, 20, 30, 0}, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bench b(1, Refs(static_cast<int>(row.degrees.size())));
    b.Degrees(row.degrees);
    ASSERT_EQ(ExtractGroupShadows(b.Group(), b.Core(), b.Image()), 1);
    ExpectShadows(b, row.shadows);
    EXPECT_EQ(static_cast<std::uint16_t>(b.Group().solidCount), row.solid);
    // Side 2 follows side 1 (S2 = S1 here).
    for (const Shadow& s : b.Shadows()) EXPECT_EQ(static_cast<std::int16_t>(s.low2), static_cast<std::int16_t>(s.low1));
  }
}

TEST(PlainExtractor, WeakRunsUnstableBeamsAndSideTwo) {
  Bench b(1, Refs(6), 10, 0, 0, 30);
  b.Degrees({0, 0, 128, 128, 0, 0});
  b.Set(2, kUnstableBlocked, 128);  // one stable, one unstable: weak
  ASSERT_EQ(ExtractGroupShadows(b.Group(), b.Core(), b.Image()), 1);
  ExpectShadows(b, {{15, 45, 2, 2, 0x11}});
  EXPECT_EQ(static_cast<std::uint16_t>(b.Group().solidCount), 0);
  EXPECT_EQ(static_cast<std::int16_t>(b.Shadows()[0].low2), 45);
  EXPECT_EQ(static_cast<std::int16_t>(b.Shadows()[0].high2), 75);
}

TEST(PlainExtractor, OpenEndsGetMarkersAndRecordTheirWidening) {
  Bench b(2, Refs(6));
  ScanGroup& g = b.Group();
  g.lowEdge = 2 | 0x40;
  g.highEdge = 2 | 0x80;
  b.Degrees({0, 0, 0, 0, 0, 0});
  ASSERT_EQ(ExtractGroupShadows(g, b.Core(), b.Image()), 1);
  ExpectShadows(b, {{-5, 5, 0, 0, 2 | 0x40 | 0x10}, {55, 65, 0, -1, 2 | 0x80 | 0x10}});
  EXPECT_EQ(static_cast<std::int16_t>(g.lowWidening), 5);
  EXPECT_EQ(static_cast<std::int16_t>(g.highWidening), 5);
  EXPECT_EQ(static_cast<std::uint16_t>(g.solidCount), 0);

  // At an open end a = 60 + 50 > f: a pair from P(5) - 8 to P(5) + 2, then the
  // marker takes the other half of the last degree: P(6) - 2.
  b.Degrees({0, 0, 0, 0, 50, 60});
  ASSERT_EQ(ExtractGroupShadows(g, b.Core(), b.Image()), 1);
  // Quarter gaps: (42 - 0) / 4 = 10, (58 - 52) / 4 = 1.
  ExpectShadows(b, {{-5, 5, 0, 0, 0x52}, {41, 53, 1, 5, 2}, {57, 61, 0, -1, 0x92}});
}

TEST(PlainExtractor, AllBlockedIsHeldAndNotListedNoneBlockedIsListed) {
  Bench b(1, Refs(4));
  b.Degrees({128, 128, 128, 128});
  b.Set(0, kStableBlocked | 0x00550000u, 128);
  BeginShadowStage(b.Core());
  ExtractGroup(b.Group(), 0, b.Core(), b.Image());
  EXPECT_FALSE(Ref<ScanGroup>(b.Core().groupsProcessed[0]));
  for (std::uint32_t k = 0; k < 4; ++k)
    EXPECT_EQ(b.made.Word(k), (kStableBlocked & ~0x00FF0000u) | beamword::kHold) << k;

  b.Degrees({0, 0, 0, 0});
  BeginShadowStage(b.Core());
  ExtractGroup(b.Group(), 0, b.Core(), b.Image());
  EXPECT_EQ(Ref<ScanGroup>(b.Core().groupsProcessed[0]).off, b.made.Arena().RefOf(&b.Group()).off);
  EXPECT_FALSE(Ref<Shadow>(b.Group().lastShadow));
  EXPECT_EQ(static_cast<std::uint16_t>(b.Group().solidCount), 0);
}

TEST(PlainExtractor, WideningIsHalfAUnitOrAQuarterOfTheGap) {
  for (const auto& [clear, x] : std::vector<std::pair<int, int>>{{4, 6}, {1, 3}}) {
    SCOPED_TRACE(clear);
    std::vector<int> d;
    for (int s = 0; s < 3; ++s) {
      for (int i = 0; i < clear; ++i) d.push_back(0);
      d.push_back(128);
    }
    d.push_back(0);
    Bench b(1, Refs(static_cast<int>(d.size())), 12);
    b.Degrees(d);
    ASSERT_EQ(ExtractGroupShadows(b.Group(), b.Core(), b.Image()), 1);
    const std::vector<Shadow> got = b.Shadows();
    ASSERT_EQ(got.size(), 3u);
    for (int s = 0; s < 3; ++s) {
      const int k = clear + s * (clear + 1);
      EXPECT_EQ(static_cast<std::int16_t>(got[s].low1), 12 * k - x);
      EXPECT_EQ(static_cast<std::int16_t>(got[s].high1), 12 * (k + 1) + x);
    }
  }
}

TEST(CornerExtractors, KindNineMergesAcrossAStrongClearBeam) {
  for (const auto& [f, merged] : std::vector<std::pair<int, bool>>{{100, false}, {50, true}}) {
    SCOPED_TRACE(f);
    Bench b(9, Refs(8), 10, 0, 0, 100);
    ScanGroup& g = b.Group();
    g.lowEdge = 9;
    g.highEdge = 9;
    b.Core().secondLevel = static_cast<std::uint8_t>(f);
    b.Degrees({0, 128, 128, 60, 128, 128, 0, 0});
    ASSERT_EQ(ExtractShadowsKind9(g, b.Core(), b.Image()), 1);
    // Kind 9 widens only Shadows narrower than u/2.
    if (merged) ExpectShadows(b, {{10, 60, 5, 1, 9}});
    else ExpectShadows(b, {{10, 32, 2, 1, 9}, {38, 60, 2, 4, 9}});
    // Side 2 walks downwards: low2 = S1 + S2 - low1.
    EXPECT_EQ(static_cast<std::int16_t>(b.Shadows()[0].low2), 90);
  }
}

TEST(CornerExtractors, KindTenWalksDownAndMirrorsItsShifts) {
  Bench b(10, Refs(6), 10, 0, 100, 0);
  ScanGroup& g = b.Group();
  g.lowEdge = 10;
  g.highEdge = 10;
  b.Degrees({0, 40, 128, 128, 0, 0});
  ASSERT_EQ(ExtractShadowsKind10(g, b.Core(), b.Image()), 1);
  ExpectShadows(b, {{83, 60, 2, 2, 10}});
}

TEST(CornerExtractors, MarkersCarryTheEdgeBytesAndAWeakEndExtendsTheShadow) {
  Bench b(9, Refs(5), 10, 0, 0, 100);
  ScanGroup& g = b.Group();
  g.lowEdge = 9 | 0x40;
  g.highEdge = 9 | 0x80;
  // A run from reference 2 to 3 with its clear end beam (degree 20) below f:
  // the Shadow runs to P(5) and takes 0x80; the low marker is not weak.
  b.Degrees({0, 0, 128, 128, 20});
  ASSERT_EQ(ExtractShadowsKind9(g, b.Core(), b.Image()), 1);
  // The marker (0 wide) widens by (5 - 0) / 2 = 2.
  ExpectShadows(b, {{-2, 2, 0, 0, 9 | 0x40}, {20, 50, 3, 2, 9 | 0x80}});
  EXPECT_EQ(static_cast<std::uint16_t>(g.solidCount), 2);
}

// Plain and one-sub-beam steps alternate; u = 10: p0 = 5, p1 = 5, p2 = 2.
// Step positions 0, 7, 12, 17, 22, 27, 32; the end sentinel at 37 + 2.
const std::vector<std::uint16_t> kPairedRefs = {0, 0x4001, 2, 0x4003, 4, 0x4005, 6};

TEST(PairedExtractor, AnUnshadowedStepBetweenBlockedStepsJoinsOneShadow) {
  Bench b(1, kPairedRefs, 10, 0x02);
  for (std::uint32_t k = 0; k < 7; ++k) b.Set(k, kClear, 0);
  b.Set(1, kStableBlocked, 128);
  b.Set(2, kNotShadowed, 0);
  b.Set(3, kStableBlocked, 128);
  ASSERT_EQ(ExtractPairedShadows(b.Group(), b.Core(), b.Image()), 1);
  // Steps 2-4 (7 .. 22), three references, widened by 5.
  ExpectShadows(b, {{2, 27, 3, 1, 1}});
  // The step records are gone again.
  EXPECT_EQ(static_cast<std::uint32_t>(b.made.Arena().top), static_cast<std::uint32_t>(b.made.Arena().groupMark));
  // Without the blocked step after it, the unshadowed step stays clear.
  b.Set(3, kClear, 0);
  ASSERT_EQ(ExtractPairedShadows(b.Group(), b.Core(), b.Image()), 1);
  ExpectShadows(b, {{2, 17, 1, 1, 1}});
}

TEST(PairedExtractor, SentinelsBoundLeadingAndTrailingRuns) {
  Bench b(1, kPairedRefs, 10, 0x02);
  for (std::uint32_t k = 0; k < 7; ++k) b.Set(k, kClear, 0);
  b.Set(0, kStableBlocked, 128);
  b.Set(5, kStableBlocked, 128);
  b.Set(6, kStableBlocked, 128);
  ASSERT_EQ(ExtractPairedShadows(b.Group(), b.Core(), b.Image()), 1);
  // Leading run: S1 .. step 2 (7); trailing run: step 6 (27) .. the end
  // sentinel (39). The quarter gap (27 - 7) / 4 = 5 equals u/2.
  ExpectShadows(b, {{-5, 12, 1, 0, 1}, {22, 44, 2, 5, 1}});

  for (std::uint32_t k = 0; k < 7; ++k) b.Set(k, kStableBlocked, 128);
  EXPECT_EQ(ExtractPairedShadows(b.Group(), b.Core(), b.Image()), 0);
}

TEST(PairedExtractor, OpenEndsHaveMarkersAndTheLastClearDegreeIsShared) {
  Bench b(2, kPairedRefs, 10, 0x02);
  ScanGroup& g = b.Group();
  g.lowEdge = 2 | 0x40;
  g.highEdge = 2 | 0x80;
  for (std::uint32_t k = 0; k < 7; ++k) b.Set(k, kClear, 0);
  b.Set(5, kStableBlocked, 128);
  b.Set(6, kClear, 64);
  ASSERT_EQ(ExtractPairedShadows(g, b.Core(), b.Image()), 1);
  // Low marker: settled at step 1 against the start sentinel (0 .. 0).
  // Run at step 6: 27 .. 32 + (32 + 128 - 128) * 7 / 128 = 33 with the last
  // degree halved to 32; end marker 39 - 7 * 32 / 128 = 38 .. 39.
  // Widening: 5 for the marker, then the quarter gap (38 - 33) / 4 = 1.
  ExpectShadows(b, {{-5, 5, 0, 0, 0x52}, {26, 34, 1, 5, 2}, {37, 40, 0, -1, 0x92}});
  EXPECT_EQ(static_cast<std::uint32_t>(b.Shadows()[0].firstBeam), static_cast<std::uint32_t>(g.firstRef));
  EXPECT_EQ(static_cast<std::int16_t>(g.lowWidening), 5);
  EXPECT_EQ(static_cast<std::int16_t>(g.highWidening), 1);
}

TEST(HardGaps, ShortGapsNextToLongRunsBecomeBlocked) {
  struct Row {
    int before, gap, after;
    bool marked;
  };
  // A gap of g needs a run of 4g + 8 on one side.
  for (const Row& row : std::vector<Row>{{12, 1, 2, true},
                                         {2, 1, 12, true},
                                         {11, 1, 11, false},
                                         {2, 3, 20, true},
                                         {2, 3, 19, false},
                                         {30, 4, 30, false}}) {
    SCOPED_TRACE(row.before * 100 + row.gap * 10 + row.after);
    const int n = row.before + row.gap + row.after + 1;
    Bench b(1, Refs(n));
    for (int k = 0; k < n; ++k) {
      const bool blocked = k < row.before || (k >= row.before + row.gap && k < n - 1);
      b.Set(static_cast<std::uint32_t>(k), blocked ? kStableBlocked : kClear, blocked ? 128 : 0);
    }
    FillHardGaps(b.Group(), b.Core(), b.Image());
    for (int k = row.before; k < row.before + row.gap; ++k)
      EXPECT_EQ(b.made.Word(static_cast<std::uint32_t>(k)) >= 0xC0000000u, row.marked) << k;
    EXPECT_LT(b.made.Word(static_cast<std::uint32_t>(n - 1)), 0xC0000000u);
  }
}

TEST(ShadowStage, ScanLevelSkipsHigherGroupsAndListsBySolidCount) {
  ImageLayout s;
  s.u = 10;
  s.blocks = {sectionimage::Block{{1, 1, 16, 16}, 40}};
  s.groups = {sectionimage::Group{0, 0, 1, 0, 0, 0, 0xFFFE, {0, 1, 2, 3, 4, 5}, true},
              sectionimage::Group{0, 0, 1, 1, 0, 0, 0xFFFE, {6, 7, 8, 9, 10, 11}, true},
              sectionimage::Group{0, 0, 1, 0, 0, 0, 0xFFFE, {12, 13, 14, 15, 16, 17}, true},
              sectionimage::Group{0, 0, 1, 2, 0, 0, 0xFFFE, {18, 19, 20, 21, 22, 23}, true}};
  Made<EngineA> e(s);
  ASSERT_EQ(e.result, 0);
  EngineStateA& st = e.State();
  st.core.frameData = Ref<std::uint8_t>(e.handle.current->data);
  std::uint8_t* deg = e.Arena().At(Ref<std::uint8_t>(st.core.frameData));
  auto set = [&](std::uint32_t beam, bool blocked) {
    dev::StoreU32(e.buffer.data() + Ref<std::uint32_t>(st.core.beamWordsFirst).off + 4 * beam,
                  blocked ? kStableBlocked : kClear);
    deg[beam] = blocked ? 128 : 0;
  };
  for (std::uint32_t b = 0; b < 24; ++b) set(b, false);
  set(7, true), set(10, true);  // group 1: two Shadows
  set(13, true);                // group 2: one
  set(19, true);                // group 3: level 2, skipped
  st.deviceScanLevel = 0x20000000u;
  EngineA::ExtractShadows(st, e.image.bytes.data());
  std::vector<int> order;
  for (ScanGroup* g = e.Arena().At(Ref<ScanGroup>(st.core.groupsProcessed[0])); g != nullptr;
       g = e.Arena().At(Ref<ScanGroup>(g->processedNext)))
    order.push_back(static_cast<std::int16_t>(ReferenceAt(e.image.bytes.data(), *g, 0)));
  // The first group stays first; then descending solid count.
  EXPECT_EQ(order, (std::vector<int>{0, 6, 12}));
  EXPECT_EQ(static_cast<std::uint16_t>(e.Group(0, 3).shadowCount), 0);
  EXPECT_EQ(e.Word(19), kStableBlocked);  // not held either

  // Engine H takes every group.
  Made<EngineH> h(sectionimage::ForH(s));
  ASSERT_EQ(h.result, 0);
  EXPECT_FALSE(EngineH::SkipsGroup(h.State(), h.Group(0, 3)));
}
