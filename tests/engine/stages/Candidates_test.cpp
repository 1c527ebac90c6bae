// The candidate stage's rules on small hand-built Shadows, laid into the
// groups of a real engine (its geometry, unit and arena).
#include <gtest/gtest.h>

#include <vector>

#include "CandidateCheck.h"
#include "CandidateFixture.h"

using namespace engine;
using enginetest::CandidateCount;
using enginetest::CheckCandidates;

using candfix::Fixture;
using candfix::S;


// Where the lengthened edges of one Shadow meet decides its region.
TEST(CandidateBuilding, SingleShadowRegionByWhereItsEdgesMeet) {
  struct Case {
    const char* name;
    int axis;
    S shadow;
    int vertices;  // 0: none
  };
  const Case cases[] = {
      {"x: a plain strip", 0, {100, 110, 140, 150}, 4},
      {"x: edges meet beyond both sides", 0, {100, 100, 100, 100}, 0},
      {"x: beyond the top", 0, {100, 100, 105, 200}, 3},
      {"x: beyond the bottom", 0, {100, 100, 200, 105}, 3},
      {"y: a plain strip", 1, {100, 110, 140, 150}, 4},
      {"y: beyond the right side", 1, {100, 100, 105, 200}, 0},
      {"y: beyond the left side", 1, {100, 100, 200, 105}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ScanGroup& g = f.List(c.axis, f.Kind(c.axis == 0 ? 1 : 4), {c.shadow});
    Candidate* cand = MakeSingleCandidate(c.axis, f.Sh(g, 0), f.s);
    if (c.vertices == 0) {
      EXPECT_EQ(cand, nullptr);
      continue;
    }
    ASSERT_NE(cand, nullptr);
    Polygon& p = f.Poly(*cand);
    EXPECT_EQ(VertexCount(p, StateClip(f.s)), c.vertices);
    const Box b = LoadBox(&p);
    // The box is the ring's own.
    UpdatePolygonBounds(p, StateClip(f.s));
    const Box r = LoadBox(&p);
    EXPECT_EQ(b.minX, r.minX);
    EXPECT_EQ(b.minY, r.minY);
    EXPECT_EQ(b.maxX, r.maxX);
    EXPECT_EQ(b.maxY, r.maxY);
    if (c.axis == 0 && c.vertices == 3) {
      // Based on the bottom when they meet above, on the top when below.
      if (c.shadow.high2 > c.shadow.high1) {
        EXPECT_EQ(b.maxY, static_cast<std::int16_t>(f.s.outerYb));
      } else {
        EXPECT_EQ(b.minY, static_cast<std::int16_t>(f.s.outerYa));
      }
    }
    if (c.axis == 1 && c.vertices == 3) {
      EXPECT_EQ(b.maxX, static_cast<std::int16_t>(f.s.outerXb));
    }
    EXPECT_GT(cand->area, 0u);
    EXPECT_EQ(cand->support, 1);
  }
}

// A first-group Shadow that overlaps two second-group Shadows is in both
// crossings; the veto of the other axis's first group needs four solid Shadows.
TEST(CandidateBuilding, TwoGroupCrossingsUseCountsAndTheVeto) {
  for (const int solid : {3, 4}) {
    SCOPED_TRACE(solid);
    Fixture f;
    std::vector<S> first{{300, 300, 500, 500, 0x20}};
    for (int i = 1; i < solid; ++i)
      first.push_back({static_cast<std::int16_t>(1000 + 100 * i), static_cast<std::int16_t>(1000 + 100 * i),
                       static_cast<std::int16_t>(1050 + 100 * i), static_cast<std::int16_t>(1050 + 100 * i)});
    ScanGroup& g1 = f.List(0, f.Kind(1), first);
    ScanGroup& g2 = f.List(0, f.Kind(2), {{320, 320, 360, 360}, {420, 420, 460, 460}});
    f.List(1, f.Kind(4), {});  // the other axis sees nothing
    const Ref<Candidate> list = BuildTwoGroupCandidates(0, g1, g2, f.s, nullptr);
    f.s.candidates[0] = list;
    EXPECT_EQ(CheckCandidates(f.s), "");
    if (solid == 4) {
      EXPECT_EQ(CandidateCount(f.s, 0), 0);
      EXPECT_EQ(f.Sh(g1, 0).useCount, 0);
    } else {
      EXPECT_EQ(CandidateCount(f.s, 0), 2);
      EXPECT_EQ(f.Sh(g1, 0).useCount, 2);
    }
  }
}

// Three pieces make three Candidates in piece order, with each engine's support rule.
TEST(CandidatePieces, ThreePiecesThreeCandidatesAndTheSupportRules) {
  for (const bool h : {false, true}) {
    SCOPED_TRACE(h ? "H" : "A");
    Fixture f;
    ScanGroup& g = f.List(0, f.Kind(1), {{0, 0, 2000, 2000}});
    ScanGroup& t = f.List(
        0, f.Kind(2), {{0, 0, 10, 10}, {20, 20, 30, 30, shadowflag::kWeak}, {40, 40, 50, 50, shadowflag::kOpenHigh}});
    Candidate* c = NewCandidate(f.Sh(g, 0), f.a);
    c->polygon = f.a.RefOf(f.Rect(0, 0, 1000, 1000));
    c->area = static_cast<std::uint32_t>(PolygonArea(f.Poly(*c), StateClip(f.s)));
    f.s.candidates[0] = f.a.RefOf(c);
    const std::uint32_t low = f.a.low;
    AddPiece(0, f.Sh(t, 0), f.Rect(0, 0, 300, 1000), *c, f.s);     // firm
    AddPiece(0, f.Sh(t, 1), f.Rect(300, 0, 600, 1000), *c, f.s);   // weak
    AddPiece(0, f.Sh(t, 2), f.Rect(600, 0, 1000, 1000), *c, f.s);  // open
    // Piece order: the first, then the later ones right after it.
    f.s.candidates[0] = h ? ApplyPieces<CandidatePolicyH>(f.s.candidates[0], f.s)
                          : ApplyPieces<CandidatePolicyA>(f.s.candidates[0], f.s);
    f.a.low = low;
    ASSERT_EQ(CheckCandidates(f.s), "");
    ASSERT_EQ(CandidateCount(f.s, 0), 3);
    Candidate* c0 = f.At(f.s.candidates[0]);
    Candidate* c1 = f.At(c0->next);
    Candidate* c2 = f.At(c1->next);
    EXPECT_EQ(c0, c);
    EXPECT_EQ(LoadBox(&f.Poly(*c0)).minX, 300);  // c takes the last piece (the weak one)
    EXPECT_EQ(LoadBox(&f.Poly(*c1)).minX, 0);
    EXPECT_EQ(LoadBox(&f.Poly(*c2)).minX, 600);
    // Born with support 1 (g's firm Shadow).
    if (!h) {
      EXPECT_EQ(c1->support, 2);
      EXPECT_EQ(c1->exclusive, 1);  // firm and exclusive
      EXPECT_EQ(c0->support, 1);
      EXPECT_EQ(c0->exclusive, 0);  // weak
      EXPECT_EQ(c2->support, 2);
      EXPECT_EQ(c2->exclusive, 1);  // open but held by nobody else
    } else {
      EXPECT_EQ(c1->support, 2);
      EXPECT_EQ(c1->exclusive, 1);
      EXPECT_EQ(c0->support, 2);
      EXPECT_EQ(c0->exclusive, 0);  // weak but closed
      EXPECT_EQ(c2->support, 1);
      EXPECT_EQ(c2->exclusive, 1);  // open
    }
    EXPECT_EQ(f.Sh(g, 0).useCount, 3);
    // No piece: a miss.
    f.s.candidates[0] = ApplyPieces<CandidatePolicyA>(f.s.candidates[0], f.s);
    EXPECT_EQ(c0->misses, 1);
  }
}

// Two uncrossed Candidates share their only non-weak Shadow: the first
// picked (the smaller) goes, the other then owns the Shadow and stays.
TEST(CandidatePairing, SharedOnlyShadowTheFirstPickedIsDropped) {
  Fixture f;
  ScanGroup& g = f.List(0, f.Kind(1), {{0, 0, 100, 100}, {200, 200, 300, 300, shadowflag::kWeak}});
  Candidate* small = NewCandidate(f.Sh(g, 0), f.a);
  small->polygon = f.a.RefOf(f.Rect(0, 0, 10, 10));
  small->area = 100;
  Candidate* big = NewCandidate(f.Sh(g, 0), f.a);
  big->polygon = f.a.RefOf(f.Rect(0, 0, 20, 20));
  big->area = 400;
  Candidate* weakOnly = NewCandidate(f.Sh(g, 1), f.a);
  weakOnly->polygon = f.a.RefOf(f.Rect(0, 0, 30, 30));
  weakOnly->area = 900;
  big->next = f.a.RefOf(small);
  small->next = f.a.RefOf(weakOnly);
  f.s.candidates[0] = f.a.RefOf(big);
  PairAxes(f.s);
  ASSERT_EQ(CheckCandidates(f.s), "");
  ASSERT_EQ(CandidateCount(f.s, 0), 1);
  EXPECT_EQ(f.At(f.s.candidates[0]), big);
  EXPECT_EQ(big->exclusive, 1);
}

// Survival after the confirmation: support, misses and exclusive Shadows.
TEST(CandidatePairing, DropUnconfirmedRule) {
  struct Case {
    std::uint8_t support, misses;
    int exclusive;
    bool survives;
  };
  const Case cases[] = {{0, 0, 1, false}, {1, 0, 0, true},  {1, 1, 1, false}, {1, 1, 2, true},
                        {1, 2, 2, true},  {1, 3, 1, false}, {2, 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.support) << " " << int(c.misses) << " " << c.exclusive);
    Fixture f;
    ScanGroup& g = f.List(0, f.Kind(1), {{0, 0, 10, 10}, {20, 20, 30, 30}, {40, 40, 50, 50}});
    Candidate* cand = NewCandidate(f.Sh(g, 0), f.a);
    cand->polygon = f.a.RefOf(f.Rect(0, 0, 10, 10));
    cand->area = 100;
    // Exclusive Shadows: the first one held alone, more added as cells.
    for (int i = 1; i < c.exclusive; ++i) {
      Candidate* tmp = NewCandidate(f.Sh(g, i), f.a);
      ShadowCell& cell = *f.a.At(Ref<ShadowCell>(tmp->shadows));
      cell.next = Ref<ShadowCell>(cand->shadows);
      cand->shadows = tmp->shadows;
      ArenaFree(f.a, FreeList::TopRecord24, f.a.RefOf(tmp).off);
    }
    if (c.exclusive == 0) f.Sh(g, 0).flags = shadowflag::kWeak;
    cand->support = c.support;
    cand->misses = c.misses;
    f.s.candidates[0] = DropUnconfirmed(f.a.RefOf(cand), f.s);
    EXPECT_EQ(CheckCandidates(f.s), "");
    EXPECT_EQ(CandidateCount(f.s, 0), c.survives ? 1 : 0);
  }
}

// An empty processed list marks every column, a first group without Shadows none.
TEST(CandidatePairing, ZoneCellMarks) {
  Fixture f;
  EngineArena& a = f.a;
  const std::uint32_t first = Ref<std::uint8_t>(f.s.zoneFlagsFirst).off, end = Ref<std::uint8_t>(f.s.zoneFlagsEnd).off;
  ASSERT_NE(first, 0u);
  const int rows = f.s.zoneRows;
  f.List(1, f.Kind(4), {});
  MarkZoneCells<ZoneCellA>(f.s);
  for (std::uint32_t at = first; at < end; ++at)
    EXPECT_EQ(a.Base()[at], (at - first) < static_cast<std::uint32_t>(rows) ? 0 : 255);
  f.List(0, f.Kind(1), {});
  MarkZoneCells<ZoneCellA>(f.s);
  for (std::uint32_t at = first; at < end; ++at) EXPECT_EQ(a.Base()[at], 0);
}

// A pair whose second or third block is refused gives back what it took.
TEST(CandidateExhaustion, RefusedPairGivesItsBlocksBack) {
  for (const std::uint32_t gap : {0u, 24u, 32u, 39u}) {
    SCOPED_TRACE(gap);
    Fixture f;
    ScanGroup& g = f.List(0, f.Kind(1), {{0, 0, 10, 10}, {20, 20, 30, 30}});
    for (auto& head : f.a.freeHead) head = 0;
    f.a.low = static_cast<std::uint32_t>(f.a.top) - gap;
    EXPECT_EQ(NewCandidatePair(f.Sh(g, 0), f.Sh(g, 1), f.a), nullptr);
    EXPECT_EQ(f.Sh(g, 0).useCount, 0);
    EXPECT_EQ(f.Sh(g, 1).useCount, 0);
    // Everything taken can be had again: a single Candidate fits.
    if (gap >= 32) {
      EXPECT_NE(NewCandidate(f.Sh(g, 0), f.a), nullptr);
    }
  }
}
