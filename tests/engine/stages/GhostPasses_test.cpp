// The crossing pruning and the ghost elimination one phase or pass at a time,
// on small hand-built link sets in a real engine's arena. After every phase
// and pass the link records are checked: each Candidate's link count is the
// number of its live links and the lists agree with the area list.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "GhostFixture.h"
#include "engine/stages/GhostPasses.h"

using namespace engine;
using ghostfix::Fixture;
using ghostfix::FixtureH;

namespace {

template <typename F>
std::string Phase(F& f, int phase) {
  f.head = PruneCrossingsPhase(phase, f.head, f.s);
  return f.CheckLinks(phase == kPruneCrossingPhases);
}

template <typename F>
std::string Pass(F& f, int pass) {
  EliminateGhostsPass<typename F::Policy>(pass, f.head, f.s);
  return f.CheckLinks(true);
}

template <typename F>
std::vector<Shadow*> Own(F& f, int n) {
  std::vector<Shadow*> out;
  for (int i = 0; i < n; ++i) out.push_back(&f.NewShadow());
  return out;
}

template <typename T>
std::vector<T> Join(std::vector<T> x, const std::vector<T>& y) {
  x.insert(x.end(), y.begin(), y.end());
  return x;
}

bool Alive(const CandidateLink& l) { return l.weight != 0; }

// ---- PruneCrossings -------------------------------------------------------

// A crossing below u^2 at the end of one Candidate's list goes when the other
// Candidate has a bigger crossing and the slim one lies within 4u (and a
// quarter of the Candidate's extent) of the Candidate's edge.
TEST(GhostPasses, SlimEndCrossingsGoNearTheEdgeWhenABiggerRivalExists) {
  struct Case {
    const char* name;
    int y0, y1;          // p's crossing rows, in u/2 (a's rows are 0..40)
    int x1;              // p's right edge in u/2 (b's columns are 0..40)
    bool rival;          // b has a bigger crossing beside p
    bool aRivalOnly;     // a, not b, has the bigger crossing (the axis-1 side)
    bool aSettledAlone;  // a has one link and more than three exclusive Shadows
    bool removed;
  } cases[] = {
      {"slim at a's top edge", 0, 1, 3, true, false, false, true},
      {"no bigger crossing", 0, 1, 3, false, false, false, false},
      {"a settled alone", 0, 1, 3, true, false, true, false},
      {"area u^2", 0, 2, 2, true, false, false, false},
      {"3.5u from the edge", 6, 7, 3, true, false, false, true},
      {"4.5u from the edge", 8, 9, 3, true, false, false, false},
      {"in the middle of a", 20, 21, 3, true, false, false, false},
      {"slim at b's left edge, rival on a's list", 20, 23, 1, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const int h = f.u / 2, U = f.u;
    Shadow& shared = f.NewShadow();
    const std::vector<Shadow*> aShadows = Join<Shadow*>({&shared}, Own(f, c.aSettledAlone ? 4 : 0));
    Candidate& a = f.Cand(0, 0, 0, 20 * U, 20 * U, aShadows);
    Candidate& b = f.Cand(1, 0, -10 * U, 20 * U, 30 * U, {&shared});
    if (c.aSettledAlone) a.exclusive = 4;
    CandidateLink& p = f.Cross(a, b, 0, c.y0 * h, c.x1 * h, c.y1 * h, 0);
    if (c.rival) {
      Candidate& a1 = f.Cand(0, 0, 25 * U, 20 * U, 30 * U, {&shared});
      f.Cross(a1, b, 0, 25 * U, 3 * U, 28 * U, 0);
    }
    if (c.aRivalOnly) {
      Candidate& b1 = f.Cand(1, 25 * U, 0, 30 * U, 20 * U, {&shared});
      f.Cross(a, b1, 25 * U, 0, 28 * U, 3 * U, 0);
    }
    ASSERT_EQ(f.CheckLinks(false), "");
    ASSERT_EQ(Phase(f, 1), "");
    EXPECT_EQ(f.InAreaList(p), !c.removed);
    // A Candidate left without links is freed with its crossing.
    if (c.removed && !c.aRivalOnly) {
      EXPECT_FALSE(f.Listed(a, 0));
    }
  }
}

// Merging: a crossing inside a later one, or a small one that meets a later
// one and is below half of it or shares a Candidate with it, goes; the later
// crossing's Candidates that the two do not share take the merged one's
// Shadows that they lack, their support rising by the non-weak ones.
TEST(GhostPasses, MergingMovesTheMissingShadowsToTheLaterCrossing) {
  struct Case {
    const char* name;
    int r[4], t[4];  // crossing boxes in u/2: x0, y0, x1, y1
    bool shareA;     // r and t share their axis-0 Candidate
    bool merged;
  } cases[] = {
      {"contained, area 4u^2", {2, 2, 6, 6}, {0, 0, 8, 8}, false, true},
      {"small, touching, below half", {0, 0, 2, 2}, {2, 0, 8, 6}, false, true},
      {"small, overlapping, above half", {0, 0, 2, 2}, {1, 0, 4, 2}, false, false},
      {"small, overlapping, above half, shared a", {0, 0, 2, 2}, {1, 0, 4, 2}, true, true},
      {"4u^2 overlapping, not inside", {0, 0, 4, 4}, {2, 0, 10, 8}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const int h = f.u / 2, U = f.u;
    Shadow& common = f.NewShadow();  // held by both axis-1 Candidates already
    Shadow& fromA = f.NewShadow();
    Shadow& fromB = f.NewShadow();
    Shadow& weak = f.NewShadow(shadowflag::kWeak);
    Candidate& ra = f.Cand(0, 0, 0, 10 * U, 10 * U, {&fromA});
    Candidate& rb = f.Cand(1, 0, 0, 10 * U, 10 * U, {&common, &fromB, &weak});
    Candidate& ta = c.shareA ? ra : f.Cand(0, 0, 0, 10 * U, 10 * U, {});
    Candidate& tb = f.Cand(1, 0, 0, 10 * U, 10 * U, {&common});
    CandidateLink& r = f.Cross(ra, rb, c.r[0] * h, c.r[1] * h, c.r[2] * h, c.r[3] * h, 0);
    CandidateLink& t = f.Cross(ta, tb, c.t[0] * h, c.t[1] * h, c.t[2] * h, c.t[3] * h, 0);
    const std::uint8_t supportA = ta.support, supportB = tb.support;
    ASSERT_EQ(Phase(f, 2), "");
    EXPECT_EQ(f.InAreaList(r), !c.merged);
    EXPECT_TRUE(f.InAreaList(t));
    if (!c.merged) continue;
    EXPECT_EQ(tb.support, supportB + 1);  // fromB; the weak one adds none, common was held
    EXPECT_EQ(common.useCount, 1);        // r's axis-1 Candidate was freed with r
    EXPECT_EQ(fromB.useCount, 1);
    EXPECT_EQ(weak.useCount, 1);
    EXPECT_FALSE(f.Listed(rb, 1));
    if (c.shareA) {
      EXPECT_EQ(ta.support, supportA);
      EXPECT_EQ(fromA.useCount, 1);
    } else {
      EXPECT_EQ(ta.support, supportA + 1);
      EXPECT_EQ(fromA.useCount, 1);  // now ta's: ra went with r
      EXPECT_FALSE(f.Listed(ra, 0));
    }
  }
}

// The merging scan passes over crossings far from r eight at a time: a
// partner inside such a block is still found, also one that only touches r,
// and r is kept when no crossing of the block meets it.
TEST(GhostPasses, MergingFindsThePartnerAmongManyCrossingsApart) {
  for (const bool touching : {true, false}) {
    SCOPED_TRACE(touching ? "touching" : "apart");
    Fixture f;
    const int h = f.u / 2, U = f.u;
    auto cross = [&](int x0, int y0, int x1, int y1) -> CandidateLink& {
      Candidate& c0 = f.Cand(0, 0, 0, 100 * U, 10 * U, {&f.NewShadow()});
      Candidate& c1 = f.Cand(1, 0, 0, 100 * U, 10 * U, {&f.NewShadow()});
      return f.Cross(c0, c1, x0, y0, x1, y1, 0);
    };
    CandidateLink& r = cross(0, 0, 2 * h, 2 * h);  // u^2, first by area
    // Nine slightly larger ones before t and eight larger after it, all
    // apart from r, t and each other.
    for (int i = 0; i < 9; ++i) cross((40 + 4 * i) * h, 0, (42 + 4 * i) * h, 2 * h + 1);
    const int tx = touching ? 2 * h : 2 * h + 1;
    CandidateLink& t = cross(tx, 0, tx + 6 * h, 6 * h);  // 9u^2, below half of it
    for (int i = 0; i < 8; ++i) cross((40 + 8 * i) * h, 10 * h, (46 + 8 * i) * h, 17 * h);
    ASSERT_EQ(f.AreaList().size(), 19u);
    ASSERT_EQ(f.AreaList()[10], &t);
    ASSERT_EQ(Phase(f, 2), "");
    EXPECT_EQ(f.InAreaList(r), !touching);
    EXPECT_TRUE(f.InAreaList(t));
    EXPECT_EQ(f.AreaList().size(), touching ? 18u : 19u);
  }
}

// Rivals: with neighbours on both lists a small crossing goes when either is
// bigger than twice its area, a larger one only when both are; with one
// neighbour an exclusive Shadow of the other Candidate keeps it; with none,
// an exclusive Shadow or a width + height of 5u/2 keeps it.
TEST(GhostPasses, RivalsDecideByTwiceTheArea) {
  struct Case {
    const char* name;
    int w, h;         // l's crossing in units of u/20 (l's area is w * h * u^2/400)
    int ra, rb;       // rival areas in u^2/400; 0 for none
    bool aOwn, bOwn;  // the Candidate holds an exclusive Shadow (its count still 0)
    bool kept;
    int exclusiveA, exclusiveB;  // afterwards
  } cases[] = {
      {"both, small: either bigger than twice", 10, 10, 250, 150, false, false, false, 0, 0},
      {"both, small: neither", 10, 10, 150, 180, false, false, true, 0, 0},
      {"both, large: one bigger than twice", 25, 10, 600, 400, false, false, true, 0, 0},
      {"both, large: both bigger than twice", 25, 10, 600, 520, false, false, false, 0, 0},
      {"one on a's list, b holds an exclusive", 10, 10, 900, 0, false, true, true, 0, 1},
      {"one on a's list, twice the area reaches it", 10, 10, 200, 0, false, false, true, 0, 0},
      {"one on a's list, area u^2", 20, 20, 900, 0, false, false, true, 0, 0},
      {"one on a's list, small", 10, 10, 900, 0, false, false, false, 0, 0},
      {"one on b's list, a holds an exclusive", 10, 10, 0, 900, true, false, true, 1, 0},
      {"none, width + height below 5u/2", 20, 29, 0, 0, false, false, false, 0, 0},
      {"none, width + height 5u/2", 20, 30, 0, 0, false, false, true, 0, 0},
      // a is asked first and takes the count even though b has one as well.
      {"none, both hold an exclusive", 10, 10, 0, 0, true, true, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const int U = f.u, q = U / 20;
    Shadow& common = f.NewShadow();
    std::vector<Shadow*> aSh{&common}, bSh{&common};
    if (c.aOwn) aSh.push_back(&f.NewShadow());
    if (c.bOwn) bSh.push_back(&f.NewShadow());
    Candidate& a = f.Cand(0, 0, 0, 40 * U, 40 * U, aSh);
    Candidate& b = f.Cand(1, 0, 0, 40 * U, 40 * U, bSh);
    if (c.aOwn && c.bOwn) b.exclusive = 1;
    CandidateLink& l = f.Cross(a, b, 0, 0, c.w * q, c.h * q, 0);
    // Rivals lie far away, 10 wide, each with its own other Candidate.
    if (c.ra) {
      Candidate& other = f.Cand(1, 0, 20 * U, 40 * U, 40 * U, {&common});
      f.Cross(a, other, 20 * U, 20 * U, 20 * U + 10 * q, 20 * U + c.ra / 10 * q, 0);
    }
    if (c.rb) {
      Candidate& other = f.Cand(0, 20 * U, 0, 40 * U, 40 * U, {&common});
      f.Cross(other, b, 30 * U, 30 * U, 30 * U + 10 * q, 30 * U + c.rb / 10 * q, 0);
    }
    ASSERT_EQ(f.AreaList().front(), &l);
    ASSERT_EQ(Phase(f, 3), "");
    EXPECT_EQ(f.InAreaList(l), c.kept);
    if (c.kept) {
      EXPECT_EQ(a.exclusive, c.exclusiveA);
      EXPECT_EQ(b.exclusive, c.exclusiveB);
    }
  }
}

// Small crossings (not u by u, Candidates with other links) stay only when
// both rivals are at most four times their area, or when a lone Candidate
// keeps them: many exclusive Shadows, all of its support exclusive, or the
// crossing spans it in the middle third. Survivors start with weight 1.
TEST(GhostPasses, SmallCrossingsNeedRivalsWithinFourTimesTheirArea) {
  struct Case {
    const char* name;
    int w, h;  // s's crossing in u/20
    int ra;    // a's other crossing, width in u/20 (2u high); 0: a has only s
    std::uint8_t exclusiveA, supportA;
    int y0;  // s's top in u/20 (a's rows 0..180)
    bool kept;
  } cases[] = {
      {"rivals within four times", 10, 60, 40, 0, 3, 0, true},
      {"a's rival exactly four times", 10, 60, 60, 0, 3, 0, true},
      {"a's rival above four times", 10, 60, 61, 0, 3, 0, false},
      {"u by u", 20, 20, 200, 0, 3, 0, true},
      {"a alone without exclusive", 10, 60, 0, 0, 3, 0, false},
      {"a alone with four exclusive", 10, 60, 0, 4, 5, 0, true},
      {"a alone, all support exclusive", 10, 60, 0, 2, 2, 0, true},
      {"a alone, across the middle third", 10, 58, 0, 1, 3, 61, true},
      {"a alone, on the middle third's edge", 10, 60, 0, 1, 3, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const int U = f.u, q = U / 20;
    Shadow& common = f.NewShadow();
    // a is 15u/20 wide, so a crossing u/2 wide spans more than half of it.
    Candidate& a = f.Cand(0, 0, 0, 15 * q, 180 * q, {&common}, 0, c.supportA);
    Candidate& b = f.Cand(1, 0, 0, 40 * U, 40 * U, {&common});
    CandidateLink& s = f.Cross(a, b, 0, c.y0 * q, c.w * q, (c.y0 + c.h) * q, 0);
    if (c.ra) {
      Candidate& b1 = f.Cand(1, 0, 20 * U, 40 * U, 40 * U, {&common});
      f.Cross(a, b1, 20 * U, 20 * U, 20 * U + c.ra * q, 22 * U, 0);
    }
    Candidate& a1 = f.Cand(0, 20 * U, 0, 40 * U, 40 * U, {&common});
    f.Cross(a1, b, 30 * U, 30 * U, 30 * U + 40 * q, 30 * U + 40 * q, 0);
    a.exclusive = c.exclusiveA;
    ASSERT_EQ(f.AreaList().front(), &s);
    ASSERT_EQ(Phase(f, 4), "");
    EXPECT_EQ(f.InAreaList(s), c.kept);
    if (c.kept) {
      EXPECT_EQ(s.weight, 1);
      EXPECT_EQ(s.passMark, 0);
    }
  }
}

// ---- EliminateGhosts ------------------------------------------------------

// Two touches and their two ghosts, all four crossings of one size and
// weight: no competitor is condemned, so pass 1 releases nothing, and every
// link has been a winner.
TEST(GhostPasses, WinnersOfEqualCrossingsReleaseNothing) {
  Fixture f;
  const int U = f.u;
  Shadow& sa = f.NewShadow();
  Shadow& sb = f.NewShadow();
  Candidate& a0 = f.Cand(0, 0, 0, 40 * U, 3 * U, {&sa});
  Candidate& a1 = f.Cand(0, 0, 10 * U, 40 * U, 13 * U, {&sa});
  Candidate& b0 = f.Cand(1, 0, 0, 3 * U, 40 * U, {&sb});
  Candidate& b1 = f.Cand(1, 10 * U, 0, 13 * U, 40 * U, {&sb});
  std::vector<CandidateLink*> links = {
      &f.Cross(a0, b0, 0, 0, 3 * U, 3 * U), &f.Cross(a1, b1, 10 * U, 10 * U, 13 * U, 13 * U),
      &f.Cross(a0, b1, 10 * U, 0, 13 * U, 3 * U), &f.Cross(a1, b0, 0, 10 * U, 3 * U, 13 * U)};
  f.Score();
  ASSERT_EQ(f.CheckLinks(true), "");
  ASSERT_EQ(Pass(f, 1), "");
  for (CandidateLink* l : links) {
    EXPECT_EQ(l->weight, 1);
    EXPECT_EQ(l->passMark, 255);
  }
}

// Winners come by weight, then the near-track flag, then area order, and the
// order decides: X and Y share the axis-1 Candidate c (which has an exclusive
// Shadow), X competes with W1 and Y with W2. Whichever of X and Y is released
// first leaves the other as c's only link, whose weight then rises above 1
// so that no winner can condemn it.
TEST(GhostPasses, WinnersComeByWeightThenFlagThenOrder) {
  struct Case {
    const char* name;
    int exclusiveW1, exclusiveW2;
    bool flagW2;
    bool yReleased;  // else X is
  } cases[] = {
      {"W2 heavier", 1, 2, false, true},
      {"equal weights, W2 near a track", 1, 1, true, true},
      {"equal weights, W1 earlier", 1, 1, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const int U = f.u, h = U / 2;
    Shadow& sa = f.NewShadow();
    Candidate& a0 = f.Cand(0, 0, 0, 40 * U, 40 * U, {&sa});
    Candidate& a1 = f.Cand(0, 0, 0, 40 * U, 40 * U, {&sa});
    Candidate& c = f.Cand(1, 0, 0, 40 * U, 40 * U, {&f.NewShadow()});
    Candidate& b1 = f.Cand(1, 0, 0, 40 * U, 40 * U, Own(f, k.exclusiveW1));
    Candidate& b2 = f.Cand(1, 0, 0, 40 * U, 40 * U, Own(f, k.exclusiveW2));
    // Areas Y 2u^2 < X 3u^2 < W1 4u^2 < W2 5u^2; X lies 3u above W1.
    CandidateLink& y = f.Cross(a1, c, 0, 10 * U, U, 12 * U);
    CandidateLink& x = f.Cross(a0, c, 0, 0, 3 * h, 2 * U);
    CandidateLink& w1 = f.Cross(a0, b1, 10 * U, 5 * U, 12 * U, 7 * U);
    CandidateLink& w2 = f.Cross(a1, b2, 20 * U, 15 * U, 22 * U, 15 * U + 5 * h);
    f.Score();
    w2.nearTrack = k.flagW2 ? 1 : 0;
    ASSERT_EQ(f.CheckLinks(true), "");
    ASSERT_EQ(w1.weight, 1 + k.exclusiveW1);
    ASSERT_EQ(w2.weight, 1 + k.exclusiveW2);
    ASSERT_EQ(x.weight, 1);
    ASSERT_EQ(y.weight, 1);
    // Each would condemn its competitor while both of c's links are alive.
    EXPECT_FALSE(SurvivesWinnerX(x, w1, f.s));
    EXPECT_FALSE(SurvivesWinnerX(y, w2, f.s));
    ASSERT_EQ(Pass(f, 1), "");
    EXPECT_EQ(Alive(y), !k.yReleased);
    EXPECT_EQ(Alive(x), k.yReleased);
    EXPECT_EQ((k.yReleased ? x : y).weight, 2);  // c's only link now, with c's exclusive Shadow
    EXPECT_TRUE(Alive(w1));
    EXPECT_TRUE(Alive(w2));
  }
}

// A competitor near a track is never released in pass 1; pass 2 releases it
// when its area is below u^2. Its release kills its lone axis-1 Candidate,
// whose Shadow becomes exclusive to the other holder, and that holder's only
// link weighs more at once.
TEST(GhostPasses, NearTrackCompetitorsSurvivePassOneAndFallInPassTwoBelowUSquared) {
  struct Case {
    const char* name;
    int xw, xh, ww;  // X's crossing and W's width in u/2; W is 2u high
    bool flag;
    bool afterPass1, afterPass2;
  } cases[] = {
      {"flagged, u^2/2", 1, 2, 3, true, true, false},
      {"flagged, u^2", 2, 2, 5, true, true, true},
      {"not flagged, u^2/2", 1, 2, 3, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const int U = f.u, h = U / 2;
    Shadow& sa = f.NewShadow();
    Shadow& passed = f.NewShadow();  // b0 shares it with d
    Candidate& a0 = f.Cand(0, 0, 0, 40 * U, 40 * U, {&sa});
    Candidate& a1 = f.Cand(0, 0, 0, 40 * U, 40 * U, {&sa});
    Candidate& b0 = f.Cand(1, 0, 0, 40 * U, 40 * U, {&passed});
    Candidate& bw = f.Cand(1, 0, 0, 40 * U, 40 * U, Own(f, 2));
    Candidate& d = f.Cand(1, 0, 0, 40 * U, 40 * U, {&passed});
    // W is 2u high: u^2/2 < W/4 with W 3u^2, u^2 < W/4 with W 5u^2.
    CandidateLink& x = f.Cross(a0, b0, 0, 0, k.xw * h, k.xh * h);
    CandidateLink& w = f.Cross(a0, bw, 10 * U, 0, 10 * U + k.ww * h, 2 * U);
    CandidateLink& l = f.Cross(a1, d, 20 * U, 20 * U, 24 * U, 24 * U);
    f.Score();
    x.nearTrack = k.flag ? 1 : 0;
    ASSERT_EQ(x.weight, 1);
    ASSERT_EQ(w.weight, 3);
    ASSERT_EQ(l.weight, 1);
    ASSERT_EQ(Pass(f, 1), "");
    EXPECT_EQ(Alive(x), k.afterPass1);
    ASSERT_EQ(Pass(f, 2), "");
    EXPECT_EQ(Alive(x), k.afterPass2);
    EXPECT_EQ(w.passMark, 254);
    if (!k.afterPass2) {
      EXPECT_EQ(b0.misses, kDeadCandidate);
      EXPECT_EQ(passed.useCount, 1);
      EXPECT_EQ(d.exclusive, 1);
      EXPECT_EQ(l.weight, 2);
    } else {
      EXPECT_EQ(l.weight, 1);
    }
  }
}

// Pass 3 on a lone weight-1 crossing: below 4u^2 it goes unless it is near a
// track and at least u^2; otherwise it is examined for neighbours and stays.
TEST(GhostPasses, NeighboursPassReleasesSmallWeightOneCrossings) {
  struct Case {
    const char* name;
    int w, h;  // in u/2
    bool flag;
    bool kept;
  } cases[] = {
      {"3u^2", 2, 6, false, false},
      {"3u^2 near a track", 2, 6, true, true},
      {"u^2/2 near a track", 1, 2, true, false},
      {"4u^2", 4, 4, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const int U = f.u, h = U / 2;
    Shadow& common = f.NewShadow();
    Candidate& a = f.Cand(0, 0, 0, 40 * U, 40 * U, {&common});
    Candidate& b = f.Cand(1, 0, 0, 40 * U, 40 * U, {&common});
    CandidateLink& r = f.Cross(a, b, 0, 0, k.w * h, k.h * h);
    f.Score();
    r.nearTrack = k.flag ? 1 : 0;
    ASSERT_EQ(r.weight, 1);
    ASSERT_EQ(Pass(f, 3), "");
    EXPECT_EQ(Alive(r), k.kept);
  }
}

// The side flags from bigger alive crossings: three release a weight-1
// crossing; two only when one of its Candidates has a support below 3 and no
// Track of the last frame lies on it. Neighbours sharing a Candidate flag by
// their position on it; the others within 13u of a side.
//
// Four fingers on a rectangle's corners are four such crossings, each with a
// bigger one on its row and on its column; where the slanted Shadows reach
// both rows, engine A's row Candidates have support 2, and the weak-support
// test released whichever finger's crossing the beam noise made smallest,
// Tracked or not, a new one every frame.
TEST(GhostPasses, NeighboursPassCountsSideFlags) {
  enum Where { kAbove, kBelow, kLeft, kRight, kFarLeft, kOnABelow, kOnBRight };
  struct Case {
    const char* name;
    std::vector<Where> around;
    std::uint8_t supportA;
    bool tracked;
    bool kept;
  } cases[] = {
      {"above, below, left", {kAbove, kBelow, kLeft}, 3, false, false},
      {"above, below, left, tracked", {kAbove, kBelow, kLeft}, 3, true, false},
      {"all four", {kAbove, kBelow, kLeft, kRight}, 3, false, false},
      {"above, left", {kAbove, kLeft}, 3, false, true},
      {"above, left, a's support 2", {kAbove, kLeft}, 2, false, false},
      {"above, left, a's support 2, tracked", {kAbove, kLeft}, 2, true, true},
      {"above, left 13u away, a's support 2", {kAbove, kFarLeft}, 2, false, true},
      {"right, on a below, on b right", {kRight, kOnABelow, kOnBRight}, 3, false, false},
      {"on a below, on b right", {kOnABelow, kOnBRight}, 3, false, true},
      {"on a below, on b right, a's support 2", {kOnABelow, kOnBRight}, 2, false, false},
      {"on a below, on b right, a's support 2, tracked", {kOnABelow, kOnBRight}, 2, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const int U = f.u;
    Shadow& common = f.NewShadow();
    Candidate& a = f.Cand(0, 0, 20 * U, 60 * U, 22 * U, {&common}, 0, k.supportA);
    Candidate& b = f.Cand(1, 20 * U, 0, 22 * U, 60 * U, {&common});
    CandidateLink& r = f.Cross(a, b, 20 * U, 20 * U, 22 * U, 22 * U);  // 4u^2
    r.nearTrack = k.tracked ? 1 : 0;
    for (Where w : k.around) {
      // Neighbours of 6u^2 between Candidates with an exclusive Shadow each: weight 3, so
      // pass 3 leaves them alone. Those on a or b: weight 2 on the other's exclusives.
      int x0 = 20, y0 = 20, x1 = 22, y1 = 22;
      switch (w) {
        case kAbove: y0 = 10, y1 = 13; break;  // 7u above
        case kBelow: y0 = 25, y1 = 28; break;  // 3u below
        case kLeft: x0 = 10, x1 = 13; break;   // 7u left
        case kRight: x0 = 30, x1 = 33; break;  // 8u right
        case kFarLeft: x0 = 4, x1 = 7; break;  // 13u left
        case kOnABelow:
          y0 = 21, y1 = 24;
          x0 = 40, x1 = 42;
          break;
        case kOnBRight:
          x0 = 21, x1 = 24;
          y0 = 40, y1 = 42;
          break;
      }
      Candidate& na = w == kOnABelow ? a : f.Cand(0, x0 * U, y0 * U, x1 * U, y1 * U, Own(f, 1));
      Candidate& nb = w == kOnBRight ? b : f.Cand(1, x0 * U, y0 * U, x1 * U, y1 * U, Own(f, w == kOnABelow ? 2 : 1));
      f.Cross(na, nb, x0 * U, y0 * U, x1 * U, y1 * U);
    }
    f.Score();
    ASSERT_EQ(f.CheckLinks(true), "");
    ASSERT_EQ(r.weight, 1);
    for (CandidateLink* n : f.AreaList()) {
      if (n != &r) {
        ASSERT_GE(n->weight, 2);
      }
    }
    ASSERT_EQ(Pass(f, 3), "");
    EXPECT_EQ(Alive(r), k.kept);
  }
}

// A weight-2 crossing 0.4u wide and 3u high goes without the near-track flag
// and stays with it; with the flag it goes only when thin both ways.
TEST(GhostPasses, NeighboursPassReleasesThinWeightTwoCrossings) {
  struct Case {
    const char* name;
    int w, h;  // in u/10
    bool flag;
    bool kept;
  } cases[] = {
      {"0.4u by 3u", 4, 30, false, false},
      {"0.4u by 3u near a track", 4, 30, true, true},
      {"0.4u by 0.4u near a track", 4, 4, true, false},
      {"u by 3u", 10, 30, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const int U = f.u, t = U / 10;
    Shadow& common = f.NewShadow();
    Candidate& a = f.Cand(0, 0, 0, 40 * U, 40 * U, {&common, &f.NewShadow()});
    Candidate& b = f.Cand(1, 0, 0, 40 * U, 40 * U, {&common});
    CandidateLink& r = f.Cross(a, b, 0, 0, k.w * t, k.h * t);
    f.Score();
    r.nearTrack = k.flag ? 1 : 0;
    ASSERT_EQ(r.weight, 2);
    ASSERT_EQ(Pass(f, 3), "");
    EXPECT_EQ(Alive(r), k.kept);
  }
}

// Pass 4: a weight-1 crossing below u^2 goes at the third bigger crossing
// within 5u, released ones counted too.
TEST(GhostPasses, CrowdsCountReleasedCrossings) {
  struct Case {
    const char* name;
    int released;    // of the three neighbours, released before the pass
    bool thirdAt5u;  // the third lies exactly 5u away
    bool kept;
  } cases[] = {
      {"three near, two released", 2, false, false},
      {"three near, all released", 3, false, false},
      {"two near, the third 5u away", 0, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fixture f;
    const int U = f.u, h = U / 2;
    Shadow& common = f.NewShadow();
    Candidate& a = f.Cand(0, 0, 0, 60 * U, 60 * U, {&common});
    Candidate& b = f.Cand(1, 0, 0, 60 * U, 60 * U, {&common});
    CandidateLink& s = f.Cross(a, b, 20 * U, 20 * U, 20 * U + h, 20 * U + h);  // u^2/4
    const int boxes[3][4] = {{23, 20, 25, 22}, {16, 20, 18, 22}, {20, 23, 22, 25}};
    std::vector<CandidateLink*> near;
    for (int i = 0; i < 3; ++i) {
      int x0 = boxes[i][0] * U, y0 = boxes[i][1] * U, x1 = boxes[i][2] * U, y1 = boxes[i][3] * U;
      if (i == 2 && k.thirdAt5u) {
        y0 = 20 * U + h + 5 * U;
        y1 = y0 + 2 * U;
      }
      Candidate& na = f.Cand(0, x0, y0, x1, y1, Own(f, 1));
      Candidate& nb = f.Cand(1, x0, y0, x1, y1, Own(f, 1));
      near.push_back(&f.Cross(na, nb, x0, y0, x1, y1));
    }
    f.Score();
    for (int i = 0; i < k.released; ++i) ReleaseLink(*near[i], f.s);
    ASSERT_EQ(f.CheckLinks(true), "");
    ASSERT_EQ(s.weight, 1);
    ASSERT_EQ(Pass(f, 4), "");
    EXPECT_EQ(Alive(s), k.kept);
  }
}

// Pass 5 on two rows of three crossings 1u apart: the end crossings of a
// Candidate's list go, the middle ones never do.
TEST(GhostPasses, EndsNeverReleaseALinkInTheMiddleOfItsList) {
  Fixture f;
  const int U = f.u;
  Shadow& sa = f.NewShadow();
  Shadow& sb = f.NewShadow();
  Candidate* rows[2];
  Candidate* cols[3];
  for (int i = 0; i < 2; ++i) rows[i] = &f.Cand(0, 0, 3 * i * U, 20 * U, 3 * i * U + 2 * U, {&sa});
  for (int j = 0; j < 3; ++j) cols[j] = &f.Cand(1, 3 * j * U, j, 3 * j * U + 2 * U, 20 * U, {&sb});
  CandidateLink* l[2][3];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      // The middle column a little smaller, so that the pass looks at it first.
      const int shave = j == 1 ? 1 : 0;
      l[i][j] = &f.Cross(*rows[i], *cols[j], 3 * j * U, 3 * i * U, 3 * j * U + 2 * U, 3 * i * U + 2 * U - shave);
    }
  f.Score();
  ASSERT_EQ(f.ListOf(*rows[0], 0), (std::vector<CandidateLink*>{l[0][0], l[0][1], l[0][2]}));
  ASSERT_EQ(f.AreaList()[0], l[0][1]);
  ASSERT_EQ(Pass(f, 5), "");
  EXPECT_TRUE(Alive(*l[0][1]));
  EXPECT_TRUE(Alive(*l[1][1]));
  EXPECT_FALSE(Alive(*l[0][0]));
  EXPECT_FALSE(Alive(*l[0][2]));
  EXPECT_TRUE(Alive(*l[1][0]));  // its column has no other alive link any more
  EXPECT_TRUE(Alive(*l[1][2]));
  // The middle ones were looked at and kept.
  EXPECT_EQ(l[0][1]->passMark, 251);
  EXPECT_EQ(l[1][1]->passMark, 251);
}

// Pass 6: crossings of two single-support Candidates with few exclusive
// Shadows and a thin first Shadow go; engine A counts the near-track flag
// with the exclusive Shadows, engine H ignores it and asks each Candidate
// for at most one.
template <typename F>
bool SingleSupportReleased(std::uint8_t supportA, std::uint8_t supportB, std::uint8_t exclusiveA,
                           std::uint8_t exclusiveB, bool flag, std::uint16_t blockedA, std::uint16_t blockedB) {
  F f;
  const int U = f.u;
  Shadow& shA = f.NewShadow();
  Shadow& shB = f.NewShadow();
  shA.blockedCount = blockedA;
  shB.blockedCount = blockedB;
  Candidate& a = f.Cand(0, 0, 0, 10 * U, 10 * U, {&shA}, 0, supportA);
  Candidate& b = f.Cand(1, 0, 0, 10 * U, 10 * U, {&shB}, 0, supportB);
  CandidateLink& l = f.Cross(a, b, 0, 0, 3 * U, 3 * U);
  f.Score();
  a.exclusive = exclusiveA;
  b.exclusive = exclusiveB;
  l.nearTrack = flag ? 1 : 0;
  EXPECT_EQ(Pass(f, 6), "");
  return !Alive(l);
}

TEST(GhostPasses, SingleSupportsDifferBetweenTheEngines) {
  struct Case {
    const char* name;
    std::uint8_t supportA, supportB, exclusiveA, exclusiveB;
    bool flag;
    std::uint16_t blockedA, blockedB;
    bool releasedA, releasedH;
  } cases[] = {
      {"no exclusive", 1, 1, 0, 0, false, 1, 1, true, true},
      {"one exclusive", 1, 1, 1, 0, false, 1, 1, true, true},
      {"one exclusive, near a track", 1, 1, 1, 0, true, 1, 1, false, true},
      {"one exclusive each", 1, 1, 1, 1, false, 1, 1, false, true},
      {"two exclusive on a", 1, 1, 2, 0, false, 1, 1, false, false},
      {"support 2", 2, 1, 0, 0, false, 1, 1, false, false},
      {"only b's first Shadow thin", 1, 1, 0, 0, false, 2, 1, true, true},
      {"no thin Shadow", 1, 1, 0, 0, false, 2, 2, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SingleSupportReleased<Fixture>(c.supportA, c.supportB, c.exclusiveA, c.exclusiveB, c.flag, c.blockedA,
                                             c.blockedB),
              c.releasedA);
    EXPECT_EQ(SingleSupportReleased<FixtureH>(c.supportA, c.supportB, c.exclusiveA, c.exclusiveB, c.flag, c.blockedA,
                                              c.blockedB),
              c.releasedH);
  }
}

// ---- The whole sequence ----------------------------------------------------

// Two touches and their two smaller ghosts through every phase and pass, the
// link records checked after each: the touches win pass 1 against the
// ghosts, and nothing after that undoes it.
TEST(GhostPasses, TwoTouchesAndTwoGhostsThroughEveryPass) {
  Fixture f;
  const int U = f.u;
  Candidate& a0 = f.Cand(0, 0, 0, 40 * U, 3 * U, {&f.NewShadow()});
  Candidate& a1 = f.Cand(0, 0, 10 * U, 40 * U, 13 * U, {&f.NewShadow()});
  Candidate& b0 = f.Cand(1, 0, 0, 3 * U, 40 * U, {&f.NewShadow()});
  Candidate& b1 = f.Cand(1, 10 * U, 0, 13 * U, 40 * U, {&f.NewShadow()});
  CandidateLink& t0 = f.Cross(a0, b0, 0, 0, 3 * U, 3 * U, 0);
  CandidateLink& t1 = f.Cross(a1, b1, 10 * U, 10 * U, 13 * U, 13 * U, 0);
  CandidateLink& g0 = f.Cross(a0, b1, 10 * U, 0, 12 * U, 3 * U, 0);
  CandidateLink& g1 = f.Cross(a1, b0, 0, 10 * U, 2 * U, 13 * U, 0);
  ASSERT_EQ(f.CheckLinks(false), "");
  for (int phase = 1; phase <= kPruneCrossingPhases; ++phase) {
    SCOPED_TRACE(phase);
    ASSERT_EQ(Phase(f, phase), "");
  }
  EXPECT_EQ(f.AreaList().size(), 4u);
  f.Score();
  ASSERT_EQ(f.CheckLinks(true), "");
  for (int pass = 1; pass <= kGhostPasses; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(Pass(f, pass), "");
    if (pass == 1) {
      EXPECT_FALSE(Alive(g0));
      EXPECT_FALSE(Alive(g1));
      // Each touch is now its Candidates' only link: 1 + both exclusive Shadows.
      EXPECT_EQ(t0.weight, 3);
      EXPECT_EQ(t1.weight, 3);
    }
  }
  EXPECT_TRUE(Alive(t0));
  EXPECT_TRUE(Alive(t1));
}

// A touch with two small ghost crossings beside it, one on its row and one on
// its column, each the only link of its other Candidate. The neighbours pass
// releases the ghosts (weight 1, below 4u^2), so the ends pass finds the
// touch alone on both its Candidates and leaves it. Were the ends looked at
// first, the touch would be an end of two lists with a near neighbour on
// each, and it would go.
TEST(GhostPasses, TheNeighboursPassRunsBeforeTheEndsPass) {
  Fixture f;
  const int U = f.u, h = U / 2;
  Shadow& common = f.NewShadow();
  Candidate& a = f.Cand(0, 0, 20 * U, 40 * U, 22 * U, {&common});
  Candidate& b = f.Cand(1, 20 * U, 0, 22 * U, 40 * U, {&common});
  Candidate& c = f.Cand(1, 23 * U, 0, 23 * U + 3 * h, 40 * U, {&common});
  Candidate& d = f.Cand(0, 0, 23 * U, 40 * U, 23 * U + 3 * h, {&common});
  CandidateLink& touch = f.Cross(a, b, 20 * U, 20 * U, 22 * U, 22 * U);                  // 4u^2
  CandidateLink& onRow = f.Cross(a, c, 23 * U, 20 * U, 23 * U + 3 * h, 20 * U + 3 * h);  // 2.25u^2, 1u right
  CandidateLink& onColumn = f.Cross(d, b, 20 * U, 23 * U, 20 * U + 3 * h, 23 * U + 3 * h);
  f.Score();
  ASSERT_EQ(f.CheckLinks(true), "");
  for (CandidateLink* l : {&touch, &onRow, &onColumn}) ASSERT_EQ(l->weight, 1);
  EliminateGhosts<Fixture::Policy>(f.head, f.s);
  ASSERT_EQ(f.CheckLinks(true), "");
  EXPECT_TRUE(Alive(touch));
  EXPECT_FALSE(Alive(onRow));
  EXPECT_FALSE(Alive(onColumn));
}

// Random small link sets of both engines through every phase and pass: after
// each, the link records hold together and every Shadow's use count is the
// number of its holders still counted (listed and alive; a dead holder keeps
// counting for a weak Shadow, whose count its death does not lower).
// A random small link set: 8 Shadows (some weak) shared by 2-5 Candidates a
// side, and a link for every pair whose boxes cross.
template <typename F>
std::vector<Shadow*> RandomLinks(F& f, std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int U = f.u;
  std::vector<Shadow*> shadows;
  for (int i = 0; i < 8; ++i) shadows.push_back(&f.NewShadow(pick(0, 3) == 0 ? shadowflag::kWeak : 0));
  for (Shadow* sh : shadows) sh->blockedCount = static_cast<std::uint16_t>(pick(1, 3));
  std::vector<Candidate*> cands[2];
  for (int axis = 0; axis < 2; ++axis) {
    const int n = pick(2, 5);
    for (int i = 0; i < n; ++i) {
      std::vector<Shadow*> held;
      for (Shadow* sh : shadows)
        if (pick(0, 3) == 0) held.push_back(sh);
      if (held.empty()) held.push_back(shadows[pick(0, 7)]);
      // Axis 0 runs across in x, axis 1 down in y.
      const int along0 = pick(0, 8) * U / 2, along1 = along0 + pick(4, 24) * U / 2;
      const int across0 = pick(0, 30) * U / 2, across1 = across0 + pick(1, 8) * U / 2;
      Candidate& c = axis == 0 ? f.Cand(0, along0, across0, along1, across1, held, 0, std::uint8_t(pick(1, 4)))
                               : f.Cand(1, across0, along0, across1, along1, held, 0, std::uint8_t(pick(1, 4)));
      cands[axis].push_back(&c);
    }
  }
  for (Candidate* c0 : cands[0])
    for (Candidate* c1 : cands[1]) {
      const Box p = LoadBox(f.a.At(Ref<Polygon>(c0->polygon))), q = LoadBox(f.a.At(Ref<Polygon>(c1->polygon)));
      const int x0 = std::max<int>(p.minX, q.minX), x1 = std::min<int>(p.maxX, q.maxX);
      const int y0 = std::max<int>(p.minY, q.minY), y1 = std::min<int>(p.maxY, q.maxY);
      if (x0 < x1 && y0 < y1) f.Cross(*c0, *c1, x0, y0, x1, y1, 0);
    }
  return shadows;
}

template <typename F>
void RandomSets(unsigned seed) {
  SCOPED_TRACE(seed);
  F f;
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::vector<Shadow*> shadows = RandomLinks(f, rng);
  auto useCounts = [&]() -> std::string {
    for (Shadow* sh : shadows) {
      int n = 0;
      for (int axis = 0; axis < 2; ++axis)
        for (Ref<Candidate> r = f.s.candidates[axis]; r; r = f.a.At(r)->next) {
          const Candidate& c = *f.a.At(r);
          if (c.misses == kDeadCandidate && (sh->flags & shadowflag::kWeak) == 0) continue;
          for (Ref<ShadowCell> cell = c.shadows; cell; cell = f.a.At(cell)->next)
            n += f.a.At(Ref<Shadow>(f.a.At(cell)->shadow)) == sh;
        }
      if (sh->useCount != n)
        return "use count " + std::to_string(sh->useCount) + " for " + std::to_string(n) + " holders";
    }
    return {};
  };
  ASSERT_EQ(f.CheckLinks(false), "");
  for (int phase = 1; phase <= kPruneCrossingPhases; ++phase) {
    SCOPED_TRACE(phase);
    ASSERT_EQ(Phase(f, phase), "");
    ASSERT_EQ(useCounts(), "");
  }
  f.Score();
  for (CandidateLink* l : f.AreaList()) l->nearTrack = pick(0, 3) == 0 ? 1 : 0;
  ASSERT_EQ(f.CheckLinks(true), "");
  for (int pass = 1; pass <= kGhostPasses; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(Pass(f, pass), "");
    ASSERT_EQ(useCounts(), "");
  }
}

TEST(GhostPasses, RandomLinkSetsKeepTheirRecordsThroughEveryPass) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomSets<Fixture>(seed);
    RandomSets<FixtureH>(seed);
    if (HasFatalFailure()) return;
  }
}

// Releasing link after link of a random set, the links rescored after each
// release weigh what scoring the whole list again gives them: a release also
// changes the holders of the Shadows it leaves with one holder.
template <typename F>
void ReleasesRescore(unsigned seed) {
  SCOPED_TRACE(seed);
  F whole, changed;
  std::mt19937 rngWhole(seed), rngChanged(seed);
  RandomLinks(whole, rngWhole);
  RandomLinks(changed, rngChanged);
  whole.Score();
  changed.Score();
  std::mt19937 order(seed);
  for (;;) {
    const std::vector<CandidateLink*> w = whole.AreaList(), c = changed.AreaList();
    ASSERT_EQ(w.size(), c.size());
    std::vector<std::size_t> alive;
    for (std::size_t i = 0; i < w.size(); ++i) {
      ASSERT_EQ(int(w[i]->weight), int(c[i]->weight)) << "link " << i;
      if (Alive(*w[i])) alive.push_back(i);
    }
    if (alive.empty()) return;
    const std::size_t k = alive[std::uniform_int_distribution<std::size_t>(0, alive.size() - 1)(order)];
    ReleaseLink(*w[k], whole.s);
    ScoreLinks(whole.head, whole.s);
    ReleaseAndRescore(*c[k], changed.head, changed.s);
  }
}

TEST(GhostPasses, ARescoreAfterAReleaseWeighsAsTheWholeList) {
  {
    // a0 and a1 share Shadow s: releasing a0's only link leaves s to a1,
    // whose link gains the exclusive Shadow.
    Fixture f;
    const int U = f.u;
    Shadow& shared = f.NewShadow();
    Candidate& a0 = f.Cand(0, 0, 0, 20 * U, 2 * U, {&shared});
    Candidate& a1 = f.Cand(0, 0, 10 * U, 20 * U, 12 * U, {&shared});
    Candidate& b0 = f.Cand(1, 0, 0, 2 * U, 20 * U, {&f.NewShadow()});
    Candidate& b1 = f.Cand(1, 10 * U, 0, 12 * U, 20 * U, {&f.NewShadow()});
    CandidateLink& gone = f.Cross(a0, b0, 0, 0, 2 * U, 2 * U);
    CandidateLink& kept = f.Cross(a1, b1, 10 * U, 10 * U, 12 * U, 12 * U);
    f.Score();
    ASSERT_EQ(int(kept.weight), 2);
    ReleaseAndRescore(gone, f.head, f.s);
    EXPECT_FALSE(Alive(gone));
    EXPECT_EQ(int(kept.weight), 3);
  }
  for (unsigned seed = 1; seed <= 200; ++seed) {
    ReleasesRescore<Fixture>(seed);
    ReleasesRescore<FixtureH>(seed);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
