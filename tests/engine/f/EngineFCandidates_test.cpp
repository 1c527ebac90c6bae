// Engine F's candidate stage on crafted records: the pair and its ring, the
// new-pair test, the piece thresholds, the refinement of a Candidate inside
// and across a Shadow, and the CandidateList's order with the weak pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "EngineFStagesFixture.h"
#include "engine/stages/FrameSteps.h"

namespace enginef_test {
namespace {

using engine::f::CandidateListOf;

TEST(EngineFCandidates, APairIsARingOfTheSecondShadowThenTheFirst) {
  Stages st;
  ShadowF& a = st.NewShadow(0, 10, 0x01);
  ShadowF& b = st.NewShadow(20, 30, 0x11);  // hard
  ShadowF& c = st.NewShadow(40, 50, 0x41);  // open
  CandidateF* p = engine::f::NewCandidatePair(a, b, st.Arena());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(st.Ring(*p), (std::vector<const ShadowF*>{&b, &a}));
  EXPECT_EQ(p->closed, 1);  // a only: b is hard
  EXPECT_EQ(p->misses, 0);
  EXPECT_EQ(p->exclusive, 0);
  EXPECT_EQ(p->match, 0);
  EXPECT_FALSE(Ref<engine::f::PieceF>(p->pieces));
  EXPECT_EQ(a.useCount, 1);
  EXPECT_EQ(b.useCount, 1);
  CandidateF* q = engine::f::NewCandidatePair(a, c, st.Arena());
  EXPECT_EQ(q->closed, 1);  // c is open
  EXPECT_EQ(a.useCount, 2);
  ShadowF& d = st.NewShadow(60, 70, 0x02);
  EXPECT_EQ(engine::f::NewCandidatePair(a, d, st.Arena())->closed, 2);
}

TEST(EngineFCandidates, ANewPairIsNeitherBothHardNorHeldByACandidate) {
  Stages st;
  ShadowF& a = st.NewShadow(0, 10, 0x01);
  ShadowF& b = st.NewShadow(20, 30, 0x11);
  ShadowF& c = st.NewShadow(40, 50, 0x51);
  ShadowF& d = st.NewShadow(60, 70, 0x01);
  EXPECT_EQ(engine::f::IsNewShadowPair(b, c, st.St()), 0);  // both hard
  EXPECT_EQ(engine::f::IsNewShadowPair(a, b, st.St()), 1);
  CandidateF* p = st.Make(a, b, st.Rect(0, 0, 20, 20), 0);
  CandidateListOf(st.St()) = st.Arena().RefOf(p);
  EXPECT_EQ(engine::f::IsNewShadowPair(a, b, st.St()), 0);
  EXPECT_EQ(engine::f::IsNewShadowPair(b, a, st.St()), 0);
  EXPECT_EQ(engine::f::IsNewShadowPair(a, d, st.St()), 1);
}

// u = 10: a piece must be wider and higher than 5; across an edge (depth not
// 0) its area must exceed a quarter of the Candidate's or 2u^2 = 200.
TEST(EngineFCandidates, KeepPieceThresholds) {
  struct Case {
    const char* what;
    std::int16_t w, h, depth;
    std::uint32_t candidateArea;
    bool kept;
  };
  const Case cases[] = {
      {"5 wide: never", 5, 40, 0, 0, false},
      {"5 high: never", 40, 5, 0, 0, false},
      {"6 x 6 wholly inside: whatever its area", 6, 6, 0, 100000, true},
      {"6 x 30 = 180 across an edge, quarter 457", 6, 30, -3, 1830, false},
      {"7 x 30 = 210 across an edge: above 2u^2", 7, 30, -3, 1860, true},
      {"10 x 10 = 100 across an edge: above a quarter of 396", 10, 10, 4, 396, true},
      {"10 x 10 = 100 across an edge: a quarter of 400 is not exceeded", 10, 10, 4, 400, false},
  };
  for (const Case& c : cases) {
    Stages st;
    Polygon* p = st.Rect(0, 0, c.w, c.h);
    engine::f::PieceF* kept = engine::f::KeepPiece(p, c.depth, c.candidateArea, st.St());
    EXPECT_EQ(kept != nullptr, c.kept) << c.what;
    if (kept != nullptr) {
      EXPECT_EQ(kept->area, c.w * c.h) << c.what;
      EXPECT_EQ(Ref<Polygon>(kept->polygon), st.Arena().RefOf(p)) << c.what;
    } else {
      // The Polygon went back to the top end's free lists.
      EXPECT_NE(st.Arena().freeHead[static_cast<int>(engine::FreeList::TopPolygon)], 0u) << c.what;
    }
  }
}

// Group 0 alone in the list, beams 2-9 blocked: its Shadow spans -145..-55.
struct Refining : Stages {
  Refining() {
    Paint(0, "..########......");
    ScanGroup& g = Group(0, 0);
    EXPECT_EQ(Extract(g), 1);
    g.shadowedNext = Ref<engine::WideningGroup>{};
    St().core.groupsProcessed[0] = Ref<engine::ScanGroup>{Arena().RefOf(&g).off};
    a = &NewShadow(-500, -490, 0x04);
    b = &NewShadow(-400, -390, 0x05);
  }
  ShadowF* a;
  ShadowF* b;
};

TEST(EngineFCandidates, ACandidateInsideARefiningShadowKeepsItsPolygon) {
  Refining st;
  Polygon* poly = st.Rect(-120, -50, -80, 50);
  CandidateF* c = st.Make(*st.a, *st.b, poly, 0);
  const std::uint32_t area = c->area;
  engine::f::RefineCandidates(st.Arena().RefOf(c), nullptr, nullptr, st.St(), nullptr);
  const std::vector<CandidateF*> list = st.List();
  ASSERT_EQ(list.size(), 1u);
  const engine::Box box = engine::LoadBox(st.Arena().At(Ref<Polygon>(list[0]->polygon)));
  EXPECT_EQ(box.minX, -120);
  EXPECT_EQ(box.maxX, -80);
  EXPECT_EQ(box.minY, -50);
  EXPECT_EQ(box.maxY, 50);
  EXPECT_EQ(list[0]->area, area);
  EXPECT_EQ(list[0]->misses, 0);
  EXPECT_EQ(list[0]->closed, 3);  // the refining Shadow joined the ring
  const ShadowF* refining = engine::f::FirstShadowOf(st.St(), st.Group(0, 0));
  EXPECT_EQ(st.Ring(*list[0]), (std::vector<const ShadowF*>{refining, st.b, st.a}));
  EXPECT_EQ(refining->useCount, 1);
}

TEST(EngineFCandidates, APieceAcrossTheStripNeedsAQuarterOrTwoUnitsSquared) {
  {
    // 6 x 30 = 180 inside of 61 x 30: dropped, the Candidate counts a miss.
    Refining st;
    CandidateF* c = st.Make(*st.a, *st.b, st.Rect(-200, -15, -139, 15), 0);
    engine::f::RefineCandidates(st.Arena().RefOf(c), nullptr, nullptr, st.St(), nullptr);
    ASSERT_EQ(st.List().size(), 1u);
    EXPECT_EQ(st.List()[0]->misses, 1);
    EXPECT_EQ(engine::LoadBox(st.Arena().At(Ref<Polygon>(st.List()[0]->polygon))).maxX, -139);
  }
  {
    // 7 x 30 = 210 inside: kept, the Candidate cut to the strip.
    Refining st;
    CandidateF* c = st.Make(*st.a, *st.b, st.Rect(-200, -15, -138, 15), 0);
    engine::f::RefineCandidates(st.Arena().RefOf(c), nullptr, nullptr, st.St(), nullptr);
    ASSERT_EQ(st.List().size(), 1u);
    EXPECT_EQ(st.List()[0]->misses, 0);
    const engine::Box box = engine::LoadBox(st.Arena().At(Ref<Polygon>(st.List()[0]->polygon)));
    EXPECT_EQ(box.minX, -145);
    EXPECT_EQ(box.maxX, -138);
  }
}

// Out of steps anywhere in the crossing (from none to more than the strip's
// crossings and refinements need), the list ends sound: every Candidate
// listed once with its Polygon and no piece or mark left in its piece
// field, every Shadow counting the listed Candidates whose rings hold it;
// with room enough the list is the uncut one.
TEST(EngineFCandidates, ACrossingOutOfStepsLeavesASoundList) {
  struct Strip : Stages {
    Strip() : Stages(StripF(0, true)) {
      Paint(0, "..##...##...##..");
      Paint(16, ".##...##..##");
      Paint(28, "...##..##...");
      Paint(40, ".#.#");
      Paint(44, "#..#");
      engine::f::ExtractShadows(St(), image.data(), nullptr);
    }
    // Each listed Candidate's area and ring size, in list order.
    std::vector<std::pair<std::uint32_t, std::size_t>> Made() {
      std::vector<std::pair<std::uint32_t, std::size_t>> out;
      for (CandidateF* c : List()) out.emplace_back(static_cast<std::uint32_t>(c->area), Ring(*c).size());
      return out;
    }
  };
  Strip uncut;
  engine::FrameSteps all{1u << 24};
  engine::f::CrossGroups(uncut.St(), nullptr, all);
  const std::uint32_t needed = (1u << 24) - all.Left();
  const auto want = uncut.Made();
  ASSERT_GT(want.size(), 4u);
  for (std::uint32_t allowance = 0; allowance <= needed + 64; allowance += 1 + needed / 300) {
    SCOPED_TRACE(allowance);
    Strip st;
    engine::FrameSteps steps{allowance};
    engine::f::CrossGroups(st.St(), nullptr, steps);
    const std::vector<CandidateF*> list = st.List();
    for (const CandidateF* c : list) {
      EXPECT_NE(st.Arena().At(Ref<Polygon>(c->polygon)), nullptr);
      EXPECT_FALSE(Ref<engine::f::PieceF>(c->pieces));
    }
    for (ScanGroup* g : st.Listed()) {
      const ShadowF* sh = engine::f::FirstShadowOf(st.St(), *g);
      for (int i = 0; sh != nullptr && i < engine::f::ShadowCountOf(*g); ++i) {
        int holders = 0;
        for (const CandidateF* c : list) {
          const auto ring = st.Ring(*c);
          holders += static_cast<int>(std::count(ring.begin(), ring.end(), &sh[i]));
        }
        EXPECT_EQ(sh[i].useCount, holders);
      }
    }
    if (steps.Left() > 0) {
      EXPECT_EQ(st.Made(), want);
    }
  }
}

// Inserted before the first with fewer misses, then more closed Shadows,
// then a larger area; then a Candidate with a miss and fewer than 3
// exclusive Shadows goes unless it is the last.
TEST(EngineFCandidates, InsertOrderAndTheWeakPass) {
  Stages st;
  auto pair = [&](std::uint8_t misses, std::int16_t side, std::uint8_t flags) {
    ShadowF& x = st.NewShadow(0, 10, flags);
    ShadowF& y = st.NewShadow(20, 30, flags);
    return st.Make(x, y, st.Rect(0, 0, side, side), misses);
  };
  // No misses: nothing dropped; closed 2 (flags 1) or 0 (hard, 0x11).
  CandidateF* a = pair(0, 20, 0x01);  // closed 2, area 400
  CandidateF* b = pair(0, 10, 0x01);  // closed 2, area 100
  CandidateF* c = pair(0, 30, 0x11);  // closed 0
  CandidateF* d = pair(0, 20, 0x01);  // equal to a: after it
  for (CandidateF* x : {a, b, c, d}) {
    x->next = Ref<CandidateF>{};
    engine::f::InsertCandidates(st.Arena().RefOf(x), st.St());
  }
  EXPECT_EQ(st.List(), (std::vector<CandidateF*>{c, b, a, d}));

  // With misses: first in the list; two exclusive Shadows (fewer than 3),
  // so dropped while another follows, and kept as the last.
  CandidateF* e = pair(1, 10, 0x01);
  e->next = Ref<CandidateF>{};
  engine::f::InsertCandidates(st.Arena().RefOf(e), st.St());
  EXPECT_EQ(st.List(), (std::vector<CandidateF*>{c, b, a, d}));
  EXPECT_FALSE(Ref<RingCellF>(e->ring));  // its cells given back

  Stages lone;
  ShadowF& x = lone.NewShadow(0, 10, 0x01);
  ShadowF& y = lone.NewShadow(20, 30, 0x01);
  CandidateF* f = lone.Make(x, y, lone.Rect(0, 0, 10, 10), 2);
  engine::f::InsertCandidates(lone.Arena().RefOf(f), lone.St());
  EXPECT_EQ(lone.List(), (std::vector<CandidateF*>{f}));
  EXPECT_EQ(f->exclusive, 2);
}

// Three closed Shadows used by it alone keep a Candidate with a miss.
TEST(EngineFCandidates, ThreeExclusiveShadowsKeepACandidateWithAMiss) {
  Stages st;
  ShadowF& x = st.NewShadow(0, 10, 0x01);
  ShadowF& y = st.NewShadow(20, 30, 0x01);
  CandidateF* keep = st.Make(x, y, st.Rect(0, 0, 10, 10), 0);
  CandidateListOf(st.St()) = st.Arena().RefOf(keep);
  ShadowF& p = st.NewShadow(40, 50, 0x01);
  ShadowF& q = st.NewShadow(60, 70, 0x11);  // hard: not counted
  CandidateF* weak = st.Make(p, q, st.Rect(0, 0, 20, 20), 1);
  engine::f::InsertCandidates(st.Arena().RefOf(weak), st.St());
  // weak (1 exclusive) came first and is dropped: keep follows it.
  EXPECT_EQ(st.List(), (std::vector<CandidateF*>{keep}));
  EXPECT_EQ(p.useCount, 0);
  EXPECT_EQ(q.useCount, 0);
}

}  // namespace
}  // namespace enginef_test
