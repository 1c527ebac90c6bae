// Engine F's resolve stage on crafted Candidates: the angle-weighted centre
// worked by hand, the shared-Shadow count and the ring merge, the merge and
// cull, the beam marking and the ghost removal with its protection.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "EngineFStagesFixture.h"
#include "device/ByteOrder.h"
#include "engine/f/ResolveF.h"
#include "engine/stages/FrameSteps.h"

namespace enginef_test {
namespace {

using engine::f::CandidateListOf;
using engine::f::CentreF;
using engine::f::CentreOf;

// The strip's frame lines: kind-1 lines run from y = outerYa to outerYb,
// kind-4 lines from x = outerXb to outerXa.
struct Placing : Stages {
  Placing() {
    EXPECT_EQ(static_cast<std::int16_t>(Core().outerYa), -120);
    EXPECT_EQ(static_cast<std::int16_t>(Core().outerYb), 120);
    EXPECT_EQ(static_cast<std::int16_t>(Core().outerXa), -200);
    EXPECT_EQ(static_cast<std::int16_t>(Core().outerXb), 200);
  }
  // A Candidate over the box (0, 0)-(40, 40) of a kind-1 Shadow with side
  // midpoints m1, m2 and a kind-4 Shadow with n1, n2.
  CandidateF* Over(std::int16_t m1, std::int16_t m2, std::int16_t n1, std::int16_t n2, std::uint8_t misses,
                   std::uint8_t flagsY = 0x04) {
    ShadowF& x = NewShadow(0, 0, 0x01);
    x.low1 = static_cast<std::int16_t>(m1 - 4), x.high1 = static_cast<std::int16_t>(m1 + 4);
    x.low2 = static_cast<std::int16_t>(m2 - 4), x.high2 = static_cast<std::int16_t>(m2 + 4);
    ShadowF& y = NewShadow(0, 0, flagsY);
    y.low1 = static_cast<std::int16_t>(n1 - 4), y.high1 = static_cast<std::int16_t>(n1 + 4);
    y.low2 = static_cast<std::int16_t>(n2 - 4), y.high2 = static_cast<std::int16_t>(n2 + 4);
    return Make(x, y, Rect(0, 0, 40, 40), misses);
  }
};

// Lines x = 8 (direction 270) and y = 30 (direction 0) cross at (8, 30) at
// 90 degrees: (15 x 20 + 90 x 8) / 105 = 1020 / 105 = 9, (15 x 20 + 90 x 30)
// / 105 = 3000 / 105 = 28.
TEST(EngineFResolve, TwoLinesAtRightAnglesWeighTheirCrossingByNinety) {
  Placing st;
  CandidateF* c = st.Over(8, 8, 30, 30, 0);
  ASSERT_EQ(engine::f::PlaceCandidate(*c, st.St(), st.image.data()), 1);
  const CentreF& centre = *CentreOf(st.Arena(), *c);
  EXPECT_EQ(centre.x, 9);
  EXPECT_EQ(centre.y, 28);
  EXPECT_EQ(centre.width, 40);
  EXPECT_EQ(centre.height, 40);
  EXPECT_EQ(centre.area, 1600);
  const auto& header = *st.Arena().At(Ref<engine::f::LinkHeaderF>{Ref<engine::f::PieceF>(c->pieces).off});
  EXPECT_FALSE(Ref<engine::f::LinkF>(header.accepted));
  EXPECT_FALSE(Ref<engine::f::LinkF>(header.open));
}

TEST(EngineFResolve, PlaceCandidateCases) {
  struct Case {
    const char* what;
    std::int16_t m1, m2, n1, n2;
    std::uint8_t misses, flagsY;
    std::uint8_t placed;
    std::int16_t x, y;
  };
  const Case cases[] = {
      // The crossing at (8, 55) lies within u = 10 of the box.
      {"a crossing within u of the box counts", 8, 8, 48, 48, 0, 0x04, 1, 9, (15 * 20 + 90 * 48) / 105},
      {"a crossing beyond u of the box: the box middle", 8, 8, 60, 60, 0, 0x04, 1, 20, 20},
      {"no weight and a miss: refused", 8, 8, 60, 60, 1, 0x04, 0, 0, 0},
      {"one line only (the other hard): the box middle, a miss or not", 8, 8, 30, 30, 1, 0x14, 1, 20, 20},
      // x = 8 at y = -120 to 32 at y = 120 (dx -24, dy -240: 264 degrees)
      // against y = 30: the crossing (8 + 24 x 150 / 240, 30) = (23, 30), at
      // 264 - 180 = 84 degrees.
      {"a slanted line weighs by its angle", 8, 32, 30, 30, 0, 0x04, 1, (15 * 20 + 84 * 23) / 99,
       (15 * 20 + 84 * 30) / 99},
  };
  for (const Case& c : cases) {
    Placing st;
    CandidateF* x = st.Over(c.m1, c.m2, c.n1, c.n2, c.misses, c.flagsY);
    const std::uint32_t low = st.Arena().low;
    ASSERT_EQ(engine::f::PlaceCandidate(*x, st.St(), st.image.data()), c.placed) << c.what;
    EXPECT_EQ(st.Arena().low, low) << c.what << ": the lines are given back";
    if (c.placed == 0) continue;
    EXPECT_EQ(CentreOf(st.Arena(), *x)->x, c.x) << c.what;
    EXPECT_EQ(CentreOf(st.Arena(), *x)->y, c.y) << c.what;
  }
}

TEST(EngineFResolve, SharedShadowsAreSearchedOnFromTheLastMatch) {
  Stages st;
  ShadowF& s1 = st.NewShadow(0, 10, 0x01);
  ShadowF& s2 = st.NewShadow(20, 30, 0x01);
  ShadowF& s3 = st.NewShadow(40, 50, 0x41);  // open: found but not counted
  ShadowF& s4 = st.NewShadow(60, 70, 0x01);
  // Rings (head first): a {s2, s1}, b {s2, s1}; then s3 and s4 put first.
  CandidateF* a = st.Make(s1, s2, st.Rect(0, 0, 20, 20), 0);
  CandidateF* b = st.Make(s1, s2, st.Rect(0, 0, 20, 20), 0);
  EXPECT_EQ(engine::f::CountSharedShadows(*a, *b, st.Arena()), 2);
  engine::f::MergeShadowRings(CandidateF{}, *b, st.Arena());  // nothing to add
  CandidateF* c = st.Make(s3, s4, st.Rect(0, 0, 20, 20), 0);  // {s4, s3}
  engine::f::MergeShadowRings(*c, *b, st.Arena());            // b {s3, s4, s2, s1}
  EXPECT_EQ(st.Ring(*b), (std::vector<const ShadowF*>{&s3, &s4, &s2, &s1}));
  EXPECT_EQ(s3.useCount, 2);
  EXPECT_EQ(s4.useCount, 2);
  EXPECT_EQ(engine::f::CountSharedShadows(*c, *b, st.Arena()), 1);  // s4 after s3; s3 open
  // a's s2 is found after b's s4 is passed; a's s1 then follows.
  EXPECT_EQ(engine::f::CountSharedShadows(*a, *b, st.Arena()), 2);
  // Searched on from the last match only: b's order s3, s4, s2, s1 against
  // {s1, ...}: s1 found last, nothing after it.
  CandidateF* d = st.Make(s2, s1, st.Rect(0, 0, 20, 20), 0);  // {s1, s2}
  EXPECT_EQ(engine::f::CountSharedShadows(*d, *b, st.Arena()), 1);
}

// A Candidate of at most one exclusive Shadow inside another's box merges
// into it; the rest are placed by ascending area.
TEST(EngineFResolve, MergeAndCull) {
  Placing st;
  ShadowF& p = st.NewShadow(0, 10, 0x01);
  ShadowF& q = st.NewShadow(20, 30, 0x04);
  ShadowF& r = st.NewShadow(40, 50, 0x01);
  ShadowF& t = st.NewShadow(60, 70, 0x04);
  CandidateF* big = st.Make(p, q, st.Rect(0, 0, 40, 40), 0);
  CandidateF* small = st.Make(p, r, st.Rect(10, 10, 20, 20), 0);  // exclusive r only
  ShadowF& v = st.NewShadow(80, 90, 0x01);
  ShadowF& w = st.NewShadow(100, 110, 0x04);
  CandidateF* apart = st.Make(v, w, st.Rect(100, 100, 120, 120), 0);
  st.SetList({small, big, apart});
  engine::f::MergeCandidates(st.St(), st.image.data(), nullptr);
  EXPECT_EQ(st.List(), (std::vector<CandidateF*>{apart, big}));
  EXPECT_EQ(st.Ring(*big), (std::vector<const ShadowF*>{&r, &q, &p}));
  EXPECT_EQ(p.useCount, 1);
  EXPECT_EQ(r.useCount, 1);
  (void)t;
  // Placed: the centre records carry the areas.
  EXPECT_EQ(CentreOf(st.Arena(), *apart)->area, 400);
  EXPECT_EQ(CentreOf(st.Arena(), *big)->area, 1600);
}

// Out of either allowance anywhere in the merge or the placing (each from
// none to more than a crowd of pairs needs), the list ends sound: only
// placed Candidates, by ascending area, and every Shadow counting the listed
// Candidates whose rings hold it; with room enough it is the uncut list.
TEST(EngineFResolve, AMergeOrPlacingOutOfStepsLeavesASoundList) {
  struct Crowd : Placing {
    std::vector<ShadowF*> shadows;
    ShadowF& Shadow(std::int16_t lo, std::uint8_t flags) {
      shadows.push_back(&NewShadow(lo, static_cast<std::int16_t>(lo + 10), flags));
      return *shadows.back();
    }
    // Four big Candidates, each holding the box of a small one that shares
    // its first Shadow (it merges), and two apart.
    Crowd() {
      std::vector<CandidateF*> list;
      for (std::int16_t i = 0; i < 4; ++i) {
        const std::int16_t x0 = static_cast<std::int16_t>(-180 + 60 * i);
        ShadowF& p = Shadow(x0, 0x01);
        list.push_back(Make(p, Shadow(static_cast<std::int16_t>(x0 + 20), 0x04), Rect(x0, -40, x0 + 40, 0), 0));
        list.push_back(Make(p, Shadow(static_cast<std::int16_t>(x0 + 40), 0x04), Rect(x0 + 10, -30, x0 + 20, -20), 0));
      }
      for (std::int16_t i = 0; i < 2; ++i) {
        const std::int16_t x0 = static_cast<std::int16_t>(-180 + 100 * i);
        list.push_back(Make(Shadow(x0, 0x01), Shadow(static_cast<std::int16_t>(x0 + 50), 0x04),
                            Rect(x0, 40, x0 + 20 + 10 * i, 80), 0));
      }
      Ref<CandidateF> next{};
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        (*it)->next = next;
        next = Arena().RefOf(*it);
      }
      CandidateListOf(St()) = next;
    }
    // The listed areas in order, each with its ring's size.
    std::vector<std::pair<std::int32_t, std::size_t>> Placed() {
      std::vector<std::pair<std::int32_t, std::size_t>> out;
      for (CandidateF* c : List()) out.emplace_back(CentreOf(Arena(), *c)->area, Ring(*c).size());
      return out;
    }
  };
  Crowd uncut;
  engine::f::MergeCandidates(uncut.St(), uncut.image.data(), nullptr);
  const auto want = uncut.Placed();
  ASSERT_EQ(want.size(), 6u);
  bool merged = false, placed = false;
  for (const bool cutPlacing : {false, true}) {
    for (std::uint32_t allowance = 0; allowance <= 400; allowance += 4) {
      SCOPED_TRACE(testing::Message() << (cutPlacing ? "placing " : "merging ") << allowance);
      Crowd st;
      engine::FrameSteps merging{cutPlacing ? 1u << 16 : allowance}, placing{cutPlacing ? allowance : 1u << 16};
      engine::f::MergeCandidates(st.St(), st.image.data(), nullptr, merging, placing);
      const auto got = st.Placed();
      for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].first, got[i].first);
      for (const ShadowF* sh : st.shadows) {
        int holders = 0;
        for (CandidateF* c : st.List()) {
          const auto ring = st.Ring(*c);
          holders += static_cast<int>(std::count(ring.begin(), ring.end(), sh));
        }
        EXPECT_EQ(sh->useCount, holders);
      }
      if (merging.Left() > 0 && placing.Left() > 0) {
        EXPECT_EQ(got, want);
      }
      (cutPlacing ? placed : merged) |= merging.Left() > 0 && placing.Left() > 0;
    }
  }
  EXPECT_TRUE(merged && placed) << "the sweep reaches the uncut list";
}

TEST(EngineFResolve, TheCullKeepsByMissesAndExclusiveShadows) {
  struct Case {
    const char* what;
    std::uint8_t misses, closedShadows, sharedOut;
    bool kept;
  };
  // Each Candidate: `closedShadows` closed Shadows of its own (2 from the
  // pair, more joined), `sharedOut` of them also held by another record.
  const Case cases[] = {
      {"no miss: placed", 0, 2, 2, true},
      {"one miss, 3 exclusive: placed", 1, 3, 0, true},
      {"one miss, 2 exclusive of 4 closed: 2 > 1, placed", 1, 4, 2, true},
      {"two misses, 4 closed, 2 exclusive: not above 2, dropped", 2, 4, 2, false},
      {"three misses of 4 closed: above half, dropped", 3, 4, 0, false},
  };
  for (const Case& c : cases) {
    Placing st;
    ShadowF& a = st.NewShadow(0, 10, 0x01);
    ShadowF& b = st.NewShadow(20, 30, 0x04);
    CandidateF* x = st.Make(a, b, st.Rect(0, 0, 40, 40), c.misses);
    std::vector<ShadowF*> all{&a, &b};
    for (int k = 2; k < c.closedShadows; ++k) {
      ShadowF& more = st.NewShadow(static_cast<std::int16_t>(40 + 20 * k), static_cast<std::int16_t>(50 + 20 * k),
                                   0x01);
      const std::uint32_t cell = engine::ArenaTake(st.Arena(), engine::FreeList::TopCell);
      st.Arena().At(Ref<RingCellF>{cell})->shadow = st.Arena().RefOf(&more);
      engine::f::PutFirstInRing(st.Arena(), *x, cell);
      more.useCount = 1;
      all.push_back(&more);
    }
    x->closed = c.closedShadows;
    for (int k = 0; k < c.sharedOut; ++k) all[static_cast<std::size_t>(k)]->useCount = 2;
    CandidateListOf(st.St()) = st.Arena().RefOf(x);
    engine::f::MergeCandidates(st.St(), st.image.data(), nullptr);
    EXPECT_EQ(st.List().size(), c.kept ? 1u : 0u) << c.what;
  }
}

// Group 0, beams 6-7 blocked: beams 3-5 before the run, the run, 8-10 after
// it get the held bit and their counters cleared; the Shadow's first entry
// is cleared. A Shadow no Candidate uses marks nothing.
TEST(EngineFResolve, MarkShadowBeamsHoldsTheRunAndThreeEitherSide) {
  for (const bool used : {true, false}) {
    Stages st;
    st.Paint(0, "......##........");
    for (std::uint32_t b = 0; b < 16; ++b) st.SetWord(b, st.Word(b) | 0x00550000u);
    engine::f::ExtractShadows(st.St(), st.image.data(), nullptr);
    ScanGroup& g = st.Group(0, 0);
    ShadowF* sh = engine::f::FirstShadowOf(st.St(), g);
    ASSERT_EQ(engine::f::ShadowCountOf(g), 1);
    sh->useCount = used ? 1 : 0;
    engine::f::MarkShadowBeams(st.St(), st.image.data());
    EXPECT_EQ(sh->firstBeam, 0u);
    for (std::uint32_t b = 0; b < 16; ++b) {
      const bool held = used && b >= 3 && b <= 10;
      EXPECT_EQ((st.Word(b) & 0x08000000u) != 0, held) << "beam " << b;
      EXPECT_EQ(st.Word(b) & 0x00FF0000u, held ? 0u : 0x00550000u) << "beam " << b;
    }
  }
}

// Two fingers seen by two groups leave four crossings: the two real ones
// hold a Shadow of a third group alone, the two ghosts only shared Shadows.
TEST(EngineFResolve, GhostsGoAndAMatchedConfirmedCandidateStays) {
  for (const bool matched : {false, true}) {
    Stages st;
    ShadowF& x1 = st.NewShadow(0, 10, 0x01);
    ShadowF& x2 = st.NewShadow(20, 30, 0x01);
    ShadowF& y1 = st.NewShadow(40, 50, 0x04);
    ShadowF& y2 = st.NewShadow(60, 70, 0x04);
    ShadowF& z1 = st.NewShadow(80, 90, 0x02);
    ShadowF& z2 = st.NewShadow(100, 110, 0x02);
    CandidateF* real1 = st.Make(x1, y1, st.Rect(0, 0, 10, 10), 0);
    CandidateF* real2 = st.Make(x2, y2, st.Rect(20, 20, 30, 30), 0);
    CandidateF* ghost1 = st.Make(x1, y2, st.Rect(0, 20, 10, 30), 0);
    CandidateF* ghost2 = st.Make(x2, y1, st.Rect(20, 0, 30, 10), 0);
    for (auto [c, z] : {std::pair{real1, &z1}, std::pair{real2, &z2}}) {
      const std::uint32_t cell = engine::ArenaTake(st.Arena(), engine::FreeList::TopCell);
      st.Arena().At(Ref<RingCellF>{cell})->shadow = st.Arena().RefOf(z);
      engine::f::PutFirstInRing(st.Arena(), *c, cell);
      z->useCount = 1;
    }
    st.SetList({real1, real2, ghost1, ghost2});
    for (CandidateF* c : st.List()) {
      c->exclusive = engine::f::CountExclusiveF(st.Arena(), *c);
      ASSERT_EQ(engine::f::PlaceCandidate(*c, st.St(), st.image.data()), 1);
    }
    engine::f::GateTracks(st.St());  // no Tracks: every link list empty
    ghost1->match = matched ? 1 : 0;
    engine::f::EliminateGhosts(st.St());
    if (matched) {
      // ghost1 is protected; ghost2 shares with two Candidates of one
      // exclusive Shadow each and goes.
      EXPECT_EQ(st.List(), (std::vector<CandidateF*>{real1, real2, ghost1})) << "matched";
    } else {
      EXPECT_EQ(st.List(), (std::vector<CandidateF*>{real1, real2})) << "unmatched";
      EXPECT_EQ(x1.useCount, 1);
      EXPECT_EQ(y2.useCount, 1);
    }
    // The flags the tracker reads keep no miss in their low nibble.
    for (CandidateF* c : st.List()) EXPECT_EQ(c->misses & 0x0F, 0);
  }
}

// The evidence mask marks an axis without a Shadow under the Candidate
// whenever the pattern has groups on it, also when every one of them was
// fully blocked this frame and so left out of the listed groups.
TEST(EngineFResolve, EvidenceMaskCountsTheAxesOfThePatternNotOfTheListedGroups) {
  struct Case {
    const char* what;
    std::uint32_t blockedFrom, blockedTo;  // beams painted blocked: [from, to)
    std::uint8_t xOnly, yOnly, both;       // byte 0 of each Candidate afterwards
  };
  const Case cases[] = {
      {"every group listed", 0, 0, 0xA0, 0x50, 0x00},
      {"the axis-1 group fully blocked", 40, 44, 0xA0, 0x50, 0x00},
      {"every axis-0 group fully blocked", 0, 40, 0xA0, 0x50, 0x00},
  };
  for (const Case& k : cases) {
    Stages st;
    std::string paint(44, '.');
    for (std::uint32_t b = k.blockedFrom; b < k.blockedTo; ++b) paint[b] = '#';
    st.Paint(0, paint);
    engine::f::ExtractShadows(st.St(), st.image.data(), nullptr);
    ShadowF& x1 = st.NewShadow(0, 10, 0x01);
    ShadowF& x2 = st.NewShadow(0, 10, 0x02);
    ShadowF& y1 = st.NewShadow(40, 50, 0x04);
    ShadowF& x3 = st.NewShadow(60, 70, 0x01);
    ShadowF& y2 = st.NewShadow(60, 70, 0x04);
    ShadowF& y3 = st.NewShadow(80, 90, 0x04);
    CandidateF* xOnly = st.Make(x1, x2, st.Rect(0, 0, 10, 10), 0);
    CandidateF* both = st.Make(x3, y2, st.Rect(60, 60, 70, 70), 0);
    CandidateF* yOnly = st.Make(y1, y3, st.Rect(40, 40, 50, 50), 0);
    st.SetList({xOnly, both, yOnly});
    for (CandidateF* c : st.List()) c->exclusive = engine::f::CountExclusiveF(st.Arena(), *c);
    engine::f::EliminateGhosts(st.St());
    ASSERT_EQ(st.List(), (std::vector<CandidateF*>{xOnly, both, yOnly})) << k.what;
    EXPECT_EQ(xOnly->misses, k.xOnly) << k.what;
    EXPECT_EQ(yOnly->misses, k.yOnly) << k.what;
    EXPECT_EQ(both->misses, k.both) << k.what;
    EXPECT_EQ(both->exclusive, 2) << k.what;
  }
}

}  // namespace
}  // namespace enginef_test
