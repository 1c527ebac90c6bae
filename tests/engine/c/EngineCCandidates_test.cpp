// Engine C's axis candidates on crafted groups: which first groups lead, the
// single-Shadow region's lengthened-edge rules, the scanned-area gate and the
// pairing of two groups.
#include <gtest/gtest.h>

#include "ShadowBenchC.h"
#include "engine/c/CandidatesC.h"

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
  const std::pair<std::uint8_t, bool> cases[] = {{0, true}, {1, true}, {3, true}, {4, false}, {5, false}, {7, false}, {10, false}};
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
  CandidateBench b(StripLayout({imagec::Group{0x80, 0, 0xFFFE, Strip(0), true},
                                imagec::Group{0x80, 1, 0xFFFE, Strip(12), true}}));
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

}  // namespace
