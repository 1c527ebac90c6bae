// Engine C's axis candidates on crafted groups: which first groups lead, the
// single-Shadow region's lengthened-edge rules, the scanned-area gate, the
// pairing of two groups, the third group's cuts and crossings, and the
// group drawing.
#include <gtest/gtest.h>

#include "ShadowBenchC.h"
#include "drawing/DisplayList.h"
#include "engine/c/CandidatesC.h"
#include "support/FakeSections.h"

namespace {

using namespace enginec_test;
using engine::Candidate;
using engine::LongScanGroup;
using engine::Polygon;

struct CandidateBench : Bench {
  using Bench::Bench;
  void ScanAll(std::uint32_t mask = 0xFFFFFFFFu) {
    for (auto& w : St().incomingZoneMask) w = mask;
  }
  std::vector<Candidate*> List(int axis) {
    std::vector<Candidate*> out;
    for (Candidate* c = Arena().At(Ref<Candidate>(St().core.candidates[axis])); c != nullptr;
         c = Arena().At(Ref<Candidate>(c->next)))
      out.push_back(c);
    return out;
  }
  int Vertices(const Candidate& c) {
    return engine::VertexCount(*Arena().At(Ref<Polygon>(c.polygon)), engine::StateClip(St().core));
  }
  engine::Box BoxOf(const Candidate& c) { return engine::LoadBox(Arena().At(Ref<Polygon>(c.polygon))); }
};

// Only an axis-0 head of kind 0 to 3 leads; any kind leads on axis 1.
TEST(EngineCCandidates, FirstGroupKinds) {
  const std::pair<std::uint8_t, bool> cases[] = {{0, true},  {1, true},  {3, true},  {4, false},
                                                 {5, false}, {7, false}, {10, false}};
  for (auto [kind, leads] : cases) {
    CandidateBench b(StripLayout({imagec::Group{0x80, kind, 0xFFFE, Strip(0, kind == 10 ? -1 : 1), true}}));
    b.ScanAll();
    b.Paint(0, "....##......");
    engine::c::ExtractShadowsC(b.St(), b.image.data());
    engine::c::FirstGroupCandidates(0, b.St(), b.image.data());
    EXPECT_EQ(b.List(0).size(), leads ? 1u : 0u) << int(kind);
  }
}

// Side lines at y -120 and 120 (axis 0) and x -200 and 200 (axis 1).
TEST(EngineCCandidates, SingleShadowRegions) {
  struct Case {
    const char* name;
    int axis;
    std::int16_t low0, low1, high0, high1;
    int vertices;  // 0: no Candidate
  };
  const Case cases[] = {
      {"Quadrilateral", 0, -20, -20, 20, 20, 4},
      // The edges cross before the second side line: a triangle over the first.
      {"CrossedAtTheSecondEnd", 0, -20, 10, 20, -10, 3},
      {"CrossedAtTheFirstEnd", 0, 10, -20, -10, 20, 3},
      {"CrossedAtBothEnds", 0, 20, 10, -20, -10, 0},
      {"Axis1Quadrilateral", 1, -20, -20, 20, 20, 4},
      {"Axis1CrossedAtTheOtherEnd", 1, -20, 10, 20, -10, 3},
      // On axis 1 a crossing at the first end alone already gives none.
      {"Axis1CrossedAtTheFirstEnd", 1, 10, -20, -10, 20, 0},
  };
  for (const Case& c : cases) {
    CandidateBench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    b.ScanAll();
    engine::Shadow sh{};
    sh.low1 = c.low0, sh.low2 = c.low1, sh.high1 = c.high0, sh.high2 = c.high1;
    sh.blockedCount = 2;
    Candidate* got = engine::c::NewShadowCandidate(c.axis, sh, b.St(), b.image.data());
    if (c.vertices == 0) {
      EXPECT_EQ(got, nullptr) << c.name;
      EXPECT_EQ(static_cast<int>(sh.useCount), 0) << c.name;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_EQ(b.Vertices(*got), c.vertices) << c.name;
    EXPECT_EQ(got->misses, 0) << c.name;
    EXPECT_EQ(got->support, 1) << c.name;
    EXPECT_EQ(static_cast<int>(sh.useCount), 1) << c.name;
    if (c.vertices == 3 && c.axis == 0) {
      // The crossing is a vertex strictly between the side lines.
      const engine::Box box = b.BoxOf(*got);
      EXPECT_TRUE(box.maxY < 120 || box.minY > -120) << c.name;
    }
  }
}

// Only the cells the device scanned admit a region (cell 7 scans around
// (71, 72)); no bit shared, no Candidate.
TEST(EngineCCandidates, ScannedAreaGate) {
  struct Case {
    std::uint32_t mask;
    const char* beams;
    std::size_t want;
  };
  const Case cases[] = {
      {0xFFFFFFFFu, "......#.....", 1},  // x 0 .. 20 meets cell 0's area
      {0u, "......#.....", 0},
      {1u << 7, "......#.....", 0},
      {1u << 7, ".........#..", 1},  // x 60 .. 80 meets cell 7's
  };
  for (const Case& c : cases) {
    CandidateBench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    b.ScanAll(c.mask);
    b.Paint(0, c.beams);
    engine::c::ExtractShadowsC(b.St(), b.image.data());
    engine::c::FirstGroupCandidates(0, b.St(), b.image.data());
    EXPECT_EQ(b.List(0).size(), c.want) << std::hex << c.mask << " " << c.beams;
  }
}

// Two groups: where their Shadows cross a pair (both cells, no misses); a
// solid Shadow of either that no pair used stands alone with one miss.
TEST(EngineCCandidates, TwoGroupsPairAndLeaveLoneShadows) {
  CandidateBench b(
      StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}, imagec::Group{0x80, 1, 0xFFFE, Strip(12), true}}));
  b.ScanAll();
  b.Paint(0, "...##.......");
  b.Paint(12, "...##....#..");
  // The second group closed at both ends: no markers.
  LongScanGroup* g2 = &b.Group(0, 1);
  g2->lowOpen = 0, g2->highOpen = 0;
  engine::c::ExtractShadowsC(b.St(), b.image.data());
  engine::c::FirstGroupCandidates(0, b.St(), b.image.data());
  const std::vector<Candidate*> got = b.List(0);
  ASSERT_EQ(got.size(), 2u);
  // The lone one heads the list.
  EXPECT_EQ(got[0]->misses, 1);
  EXPECT_EQ(got[0]->exclusive, 1);
  EXPECT_EQ(got[1]->misses, 0);
  EXPECT_EQ(got[1]->support, 2);
  const engine::ShadowCell* cell = b.Arena().At(Ref<engine::ShadowCell>(got[1]->shadows));
  ASSERT_NE(cell, nullptr);
  EXPECT_NE(b.Arena().At(Ref<engine::ShadowCell>(cell->next)), nullptr);
}

// A description whose groups all lie on the second axis gives no Candidates.
TEST(EngineCCandidates, AllGroupsOnTheSecondAxisGiveNone) {
  imagec::Layout l = StripLayout({});
  l.axis1 = {imagec::Group{0x80, 4, 0xFFFE, Strip(0), true}};
  CandidateBench b(l);
  b.ScanAll();
  b.Paint(0, "...##.......");
  engine::c::ExtractShadowsC(b.St(), b.image.data());
  ASSERT_NE(engine::c::ShadowedHead(b.St(), 1), nullptr);
  EngineC::BuildCandidates(b.St(), b.image.data(), nullptr);
  EXPECT_TRUE(b.List(0).empty());
  EXPECT_TRUE(b.List(1).empty());
}

// Three leading groups (kinds 0, 1, 1; closed at both ends): the third cuts
// the pairs of the first two and crosses what they left. Strips of beams 5-6
// cover x -40 .. 43, of 9-10 x 40 .. 123 (of 5-6 beside 9-10: -30 .. 30 and
// 50 .. 110).
TEST(EngineCCandidates, ThreeGroupsCutAndCross) {
  struct Want {
    int misses, support, cells;
    bool operator==(const Want&) const = default;
  };
  struct Case {
    const char* name;
    const char *g1, *g2, *g3;
    std::vector<Want> want;
  };
  const Case cases[] = {
      // The third cuts the pair: one Candidate of three Shadows.
      {"AllCross", ".....##.....", ".....##.....", ".....##.....", {{0, 3, 3}}},
      // The third reaches only the first group's lone Shadow: that one takes
      // it; the mark keeps the two from being crossed again as a new pair.
      {"CutsTheLoneShadow", ".....##..##.", ".....##.....", ".........##.", {{1, 2, 2}, {1, 2, 2}}},
      // The third crosses nothing: it stands alone with two misses, ahead of
      // the pair (larger x1), which counts a miss.
      {"ThirdAlone", ".....##.....", ".....##.....", ".........##.", {{2, 1, 1}, {1, 2, 2}}},
  };
  for (const Case& c : cases) {
    CandidateBench b(
        StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}, imagec::Group{0x80, 1, 0xFFFE, Strip(12), true},
                     imagec::Group{0x80, 1, 0xFFFE, Strip(24), true}}));
    b.ScanAll();
    b.Paint(0, c.g1);
    b.Paint(12, c.g2);
    b.Paint(24, c.g3);
    engine::c::ExtractShadowsC(b.St(), b.image.data());
    const std::uint32_t low = b.Arena().low;
    EXPECT_EQ(engine::c::FirstGroupCandidates(0, b.St(), b.image.data()), nullptr) << c.name;
    EXPECT_EQ(static_cast<std::uint32_t>(b.Arena().low), low) << c.name << ": the hits are dropped";
    std::vector<Want> got;
    for (Candidate* x : b.List(0)) {
      int cells = 0;
      for (auto* cell = b.Arena().At(Ref<engine::ShadowCell>(x->shadows)); cell != nullptr;
           cell = b.Arena().At(Ref<engine::ShadowCell>(cell->next)))
        ++cells;
      got.push_back({x->misses, x->support, cells});
    }
    EXPECT_EQ(got, c.want) << c.name;
    for (int g = 0; g < 3; ++g)
      for (const Edges& e : b.Shadows(b.Group(0, g))) EXPECT_LT(e.count, 0x8000) << c.name << ": left marked";
  }
}

// The crossing of a third-group Shadow that cuts a pair is not made again
// from the pair's own Shadows, and every Shadow counts its users.
TEST(EngineCCandidates, ThreeGroupsCountUsers) {
  CandidateBench b(
      StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}, imagec::Group{0x80, 1, 0xFFFE, Strip(12), true},
                   imagec::Group{0x80, 1, 0xFFFE, Strip(24), true}}));
  b.ScanAll();
  for (std::uint32_t first : {0u, 12u, 24u}) b.Paint(first, ".....##.....");
  engine::c::ExtractShadowsC(b.St(), b.image.data());
  engine::c::FirstGroupCandidates(0, b.St(), b.image.data());
  ASSERT_EQ(b.List(0).size(), 1u);
  for (int g = 0; g < 3; ++g) {
    const auto* sh = b.Arena().At(Ref<engine::Shadow>(b.Group(0, g).firstShadow));
    EXPECT_EQ(static_cast<int>(sh->useCount), 1) << g;
  }
}

// Engine C draws kind-0 and kind-7 groups, outlines at level 3, gives a
// kind-7 Shadow open at the low end its corner triangle at level 4 and one
// open at the high end nothing more.
TEST(EngineCCandidates, GroupDrawing) {
  struct Case {
    const char* name;
    std::uint8_t kind, flags, level;
    int triangles, lines;
  };
  const Case cases[] = {
      {"Kind0Level2", 0, 0, 2, 0, 0},
      {"Kind1Level2", 1, 0, 2, 2, 2},
      {"Kind0Level3", 0, 0, 3, 2, 2},
      {"Kind7OpenLow", 7, engine::shadowflag::kOpenLow, 4, 3, 2},
      {"Kind7OpenHigh", 7, engine::shadowflag::kOpenHigh, 4, 2, 2},
      {"Kind10OpenHigh", 10, engine::shadowflag::kOpenHigh, 4, 2, 2},
      {"Kind7OpenLowLevel3", 7, engine::shadowflag::kOpenLow, 3, 2, 2},
  };
  for (const Case& c : cases) {
    CandidateBench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true}}));
    b.ScanAll();
    b.Paint(0, ".....##.....");
    engine::c::ExtractShadowsC(b.St(), b.image.data());
    LongScanGroup& g = b.Group(0, 0);
    g.kind = c.kind;
    auto* sh = b.Arena().At(Ref<engine::Shadow>(g.firstShadow));
    sh->flags = static_cast<std::uint8_t>(c.kind | c.flags);
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections);
    list.detailLevel = c.level;
    engine::c::DrawGroupShadows(g, b.St(), &list);
    EXPECT_EQ(list.triangleCount(), c.triangles) << c.name;
    EXPECT_EQ(list.lineCount(), c.lines) << c.name;
    if (c.triangles == 3) {
      const drawing::DisplayTriangle* t = list.triangles();
      while (t->next != nullptr) t = t->next;
      EXPECT_EQ(t->colour, 0x08FF0000u) << c.name;
      // The corner of the two first side lines, then the Shadow's low positions on each.
      EXPECT_EQ(t->p1, drawing::PackPoint(sh->low1, static_cast<std::int16_t>(g.outlineRecord.p1y))) << c.name;
      EXPECT_EQ(t->p2, drawing::PackPoint(static_cast<std::int16_t>(g.outlineRecord.p0x), sh->low2)) << c.name;
    }
  }
}

}  // namespace
