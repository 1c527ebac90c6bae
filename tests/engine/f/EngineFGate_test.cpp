// Engine F's track gating on hand-placed Candidates: the distance gate, two
// Tracks of one cluster that keep a common shift against a nearer Candidate,
// and a large Candidate shared out within its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TracksFFixture.h"
#include "engine/f/ResolveF.h"
#include "engine/stages/FrameSteps.h"

namespace enginef_test {
namespace {

using engine::f::AcceptedLinksOf;

struct Gate : Tracks {
  Gate() {
    // u = 40, d = 8: the link gate 800u/d = 4,000, the coherence bound (200u/d)^2.
    EXPECT_EQ(static_cast<std::uint32_t>(St().resolveFarSq), 4000u * 4000u);
    EXPECT_EQ(static_cast<std::uint32_t>(St().resolveNearSq), 1000u * 1000u);
  }
  // A Candidate as the placing leaves it: with an empty link header.
  CandidateF* Placed(std::int16_t x, std::int16_t y, std::int16_t r = 10) {
    CandidateF* c = Cand(x, y, r);
    const std::uint32_t h = engine::ArenaTake(A(), engine::FreeList::TopCell);
    std::memset(A().Base() + h, 0, sizeof(LinkHeaderF));
    SetLinksRef(*c, Ref<LinkHeaderF>{h});
    return c;
  }
  // The Candidates a Track accepted, in order.
  std::vector<CandidateF*> TakenBy(const TrackF& t) {
    std::vector<CandidateF*> out;
    for (const LinkF* l = A().At(Ref<LinkF>{static_cast<std::uint32_t>(t.acceptedPairs)}); l != nullptr;
         l = A().At(Ref<LinkF>(l->nextOfTrack)))
      out.push_back(A().At(Ref<CandidateF>(l->candidate)));
    return out;
  }
  std::vector<TrackF*> TakersOf(const CandidateF& c) {
    std::vector<TrackF*> out;
    for (const LinkF* l = A().At(AcceptedLinksOf(c)); l != nullptr; l = A().At(Ref<LinkF>(l->nextOfCandidate)))
      out.push_back(A().At(Ref<TrackF>(l->track)));
    return out;
  }
};

// A Track at rest links only what lies within 4,000 of its prediction and
// takes the nearest; the Candidates end with their accepted links.
TEST(EngineFGate, DistanceGateAndTheNearestCandidate) {
  Gate f;
  TrackF* t = f.Put(0, 0);
  f.Age();
  CandidateF* near = f.Placed(300, 0);
  CandidateF* next = f.Placed(0, 3999);
  CandidateF* far = f.Placed(-4000, 0);
  f.List({far, next, near});
  engine::f::GateTracks(f.St());
  EXPECT_EQ(t->accepted, 1);
  EXPECT_EQ(f.TakenBy(*t), std::vector<CandidateF*>{near});
  EXPECT_EQ(near->match, 1);
  EXPECT_EQ(f.TakersOf(*near), std::vector<TrackF*>{t});
  EXPECT_EQ(next->match, 0);
  EXPECT_EQ(far->match, 0);
  EXPECT_TRUE(f.TakersOf(*far).empty());
  EXPECT_EQ(t->listOrRects, 0u) << "the open links are given back";
  // The frame goes on: the Track moves, the two free Candidates make Tracks.
  f.Update();
  EXPECT_EQ(f.Count(), 3);
}

// Out of steps anywhere in the gating (from none to more than a crowd of
// six Tracks over eight Candidates needs), the links end sound: every link
// a Candidate accepted is one its Track accepted and the other way round,
// no open link is left, and the frame goes on; with room enough the
// matches are the uncut ones.
TEST(EngineFGate, AGatingOutOfStepsLeavesEveryAcceptedLinkAtBothEnds) {
  struct Crowd : Gate {
    std::vector<TrackF*> tracks;
    std::vector<CandidateF*> cands;
    Crowd() {
      for (std::int16_t i = 0; i < 6; ++i) tracks.push_back(Put(static_cast<std::int16_t>(600 * i), 0));
      Age();
      for (std::int16_t i = 0; i < 8; ++i)
        cands.push_back(Placed(static_cast<std::int16_t>(450 * i + 100), static_cast<std::int16_t>(200 * (i % 3))));
      List({cands[3], cands[0], cands[6], cands[1], cands[7], cands[2], cands[5], cands[4]});
    }
    // Each Track's Candidates, as indices.
    std::vector<std::vector<std::size_t>> Matches() {
      std::vector<std::vector<std::size_t>> out;
      for (TrackF* t : tracks) {
        out.emplace_back();
        for (CandidateF* c : TakenBy(*t))
          out.back().push_back(static_cast<std::size_t>(std::find(cands.begin(), cands.end(), c) - cands.begin()));
      }
      return out;
    }
  };
  Crowd uncut;
  engine::f::GateTracks(uncut.St());
  const auto want = uncut.Matches();
  bool reached = false;
  for (std::uint32_t allowance = 0; allowance <= 4000; allowance += 16) {
    SCOPED_TRACE(allowance);
    Crowd f;
    engine::FrameSteps steps{allowance};
    engine::f::GateTracks(f.St(), steps);
    for (TrackF* t : f.tracks) {
      EXPECT_EQ(t->listOrRects, 0u);
      for (CandidateF* c : f.TakenBy(*t)) {
        const auto takers = f.TakersOf(*c);
        EXPECT_NE(std::find(takers.begin(), takers.end(), t), takers.end());
      }
    }
    for (CandidateF* c : f.cands)
      for (TrackF* t : f.TakersOf(*c)) {
        const auto taken = f.TakenBy(*t);
        EXPECT_NE(std::find(taken.begin(), taken.end(), c), taken.end());
      }
    if (steps.Left() > 0) {
      EXPECT_EQ(f.Matches(), want);
      reached = true;
    }
    f.Update();
    EXPECT_GE(f.Count(), 6);
  }
  EXPECT_TRUE(reached) << "the sweep reaches the uncut gating";
}

// Tracks A (0, 0) and B (0, 3000), at rest, form one cluster. A' and B' lie
// 1,200 to the right of each; X lies 1,100 below B, nearer to it than B'.
// B's hypothesis (shift (0, -1100)) gets no contribution: A's nearest shift
// (1200, 0) differs by 1200^2 + 1100^2 > 1000^2. A's hypothesis (1200, 0)
// gets B' (difference 0) and wins: both keep the common shift, X is free.
TEST(EngineFGate, ClusterKeepsTheCommonShiftAgainstANearerCandidate) {
  Gate f;
  TrackF* a = f.Put(0, 0);
  TrackF* b = f.Put(0, 3000);
  f.Age();
  CandidateF* a1 = f.Placed(1200, 0);
  CandidateF* b1 = f.Placed(1200, 3000);
  CandidateF* x = f.Placed(0, 1900);
  f.List({x, a1, b1});
  engine::f::GateTracks(f.St());
  EXPECT_EQ(f.TakenBy(*a), std::vector<CandidateF*>{a1});
  EXPECT_EQ(f.TakenBy(*b), std::vector<CandidateF*>{b1});
  EXPECT_EQ(a->accepted, 1);
  EXPECT_EQ(b->accepted, 1);
  EXPECT_EQ(x->match, 0);
}

// Tracks at (0, 0) and (30, 0) (kept boxes 20 square, areas 400, their union
// 50 x 20) both want one Candidate at (15, 0). Half size 50: area 10,000
// above (3u/2) x 3u = 7,200 and the first Track's 400, the budget 10,000 / 4
// x 5 - 400 = 12,100 holds the second Track and the union fits the 100 x 100
// box: both take it (the Candidate 2, each Track 2 | 0x80). Half size 20:
// area 1,600 is too small, the second is refused (128) and the repair finds
// no free Candidate and no weaker holder for it.
TEST(EngineFGate, LargeCandidateIsSharedWithinItsBudget) {
  struct Case {
    std::int16_t half;
    std::uint8_t candidate, first, second;
  };
  for (const Case& k : {Case{50, 2, 0x82, 0x82}, Case{20, 1, 1, 128}}) {
    Gate f;
    TrackF* a = f.Put(0, 0);
    TrackF* b = f.Put(30, 0);
    f.Age();
    CandidateF* c = f.Placed(15, 0, k.half);
    f.List({c});
    engine::f::GateTracks(f.St());
    EXPECT_EQ(c->match, k.candidate) << k.half;
    // The first in the TrackLinks list (equal distances: the winning
    // hypothesis's own link first) is the Track nearer the head of the list.
    TrackF* first = f.TakersOf(*c).front();
    TrackF* second = first == a ? b : a;
    EXPECT_EQ(first->accepted, k.first) << k.half;
    EXPECT_EQ(second->accepted, k.second) << k.half;
    EXPECT_EQ(f.TakersOf(*c).size(), k.candidate) << k.half;
    f.Update();
    EXPECT_EQ(f.Count(), 2) << "no Track of its own for the shared Candidate";
  }
}

}  // namespace
}  // namespace enginef_test
