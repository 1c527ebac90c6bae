// Engine D's pairing on hand-built TouchCandidates: the pair window, the
// sorted lists, the cluster assignment of Tracks moving together, coasting
// alone and with companions, a held-back jump, and a new Track.
#include <gtest/gtest.h>

#include "EngineDPairsFixture.h"

namespace engined_test {
namespace {

TEST(EngineDPairs, OnlyCandidatesWithin800UPerDArePaired) {
  Pairs e;
  TrackD& t = e.Moving(1000, 1000, 1000, 1000);
  Candidate& in = e.AddCandidate(4999, 1000);
  e.AddCandidate(5000, 1000);  // 4,000 away: not within
  Candidate& nearer = e.AddCandidate(1000, 1300);
  Candidate& tie = e.AddCandidate(1000, 700);
  e.Gather();
  std::vector<Candidate*> order;
  for (PairD* p = d::NearestOf(e.A(), t); p != nullptr; p = e.A().At(Ref<PairD>(p->nextOfTrack)))
    order.push_back(e.A().At(Ref<Candidate>(p->candidate)));
  // Nearest first, an equal distance after the one already there.
  EXPECT_EQ(order, (std::vector<Candidate*>{&nearer, &tie, &in}));
}

TEST(EngineDPairs, AWaitingJumpReachesFourTimesAsFarAroundIt) {
  Pairs e;
  TrackD& t = e.Moving(1000, 1000, 1000, 1000);
  d::JumpRecordD& j = t.filterRecord.jump;
  j.predictedX = 8000;
  j.predictedY = 1000;
  t.pendingJump = Ref<d::JumpRecordD>{e.A().RefOf(&j).off};
  e.AddCandidate(8500, 1000);  // 7,500 away, 500 from the jump
  e.AddCandidate(9100, 1000);  // 8,100 away: beyond twice 4,000
  e.Gather();
  int n = 0;
  for (PairD* p = d::NearestOf(e.A(), t); p != nullptr; p = e.A().At(Ref<PairD>(p->nextOfTrack))) ++n;
  EXPECT_EQ(n, 1);
}

// Two Tracks 3,000 apart moving alike: B's nearest candidate is A's, so the
// mutual-nearest pass alone takes it; the cluster trial keeps their places.
TEST(EngineDPairs, TracksMovingTogetherKeepTheirCandidatesThroughTheirCluster) {
  for (bool clusters : {false, true}) {
    SCOPED_TRACE(clusters ? "with the cluster assignment" : "mutual nearest alone");
    Pairs e;
    TrackD& a = e.Moving(2000, 400, 2000, 2000);
    TrackD& b = e.Moving(2000, 3400, 2000, 5000);
    Candidate& ca = e.AddCandidate(2000, 3600);  // 1,600 from A, 1,400 from B
    Candidate& cb = e.AddCandidate(2000, 6600);
    e.Gather();
    if (clusters) d::AssignClusters(e.St());
    d::AssignPairs(e.St());
    if (clusters) {
      EXPECT_EQ(e.Holding(a), &ca);
      EXPECT_EQ(e.Holding(b), &cb);
    } else {
      EXPECT_EQ(e.Holding(b), &ca);
      EXPECT_EQ(e.Holding(a), nullptr);
    }
  }
}

TEST(EngineDPairs, ATrackWithoutACandidateCoastsOnItsVelocity) {
  struct Case {
    const char* name;
    std::uint32_t word;  // misses, strong, exclusive
    int movedX;
  };
  const Case cases[] = {
      {"exclusive as many as strong", 0x00040400u, 10},
      {"fewer exclusive: it stays", 0x00030400u, 0},
      {"single axis: it stays", 0x00040440u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pairs e;
    TrackD& t = e.Moving(1000, 1000, 1000, 1000);
    t.candidateWord = c.word;
    t.velocityX = 32;
    t.sinceUpdate = 20;                // half of it: 10 ms on
    e.AddCandidate(5001, 1000, 4, 0);  // nothing exclusive: the new Track stays new
    e.St().core.frameInterval = 10;
    e.St().totalShadows = 4;  // the frame saw the far finger
    EngineD::UpdateTracks(e.St(), e.image.data(), nullptr, e.params.data());
    EXPECT_EQ(t.baseX, 1000 + c.movedX);
    EXPECT_EQ(t.sinceUpdate, 0);
    EXPECT_EQ(t.framesMissed, 1);
    EXPECT_EQ(t.state, 3);
    // The far candidate opened a Track of its own.
    ASSERT_EQ(e.Count(), 2);
    EXPECT_EQ(e.First()->baseX, 5001);
    EXPECT_EQ(e.First()->state, 0);
  }
}

TEST(EngineDPairs, ACoastingTrackMovesWithItsCompanions) {
  Pairs e;
  // The companion holds a candidate the coasting Track also paired with.
  TrackD& lost = e.Moving(1000, 1000, 1010, 1000);
  TrackD& mate = e.Moving(1500, 1000, 1500, 1000);
  lost.sinceUpdate = 10;
  mate.previousBaseX = 1496;  // its last step: +4
  Candidate& c = e.AddCandidate(1500, 1000);
  e.Gather();
  PairD* mp = d::NearestOf(e.A(), mate);
  ASSERT_NE(mp, nullptr);
  d::Assign(e.A(), *mp);
  ASSERT_EQ(e.Holding(mate), &c);
  d::CoastTrack(e.St(), lost);
  // Target (1010 + 1000 + 1004) / 3 = 1004, blended toward the prediction
  // by (u/2)^2 = 400 against the squared gap 36.
  const int target = 1004, gap = 36, w = 400;
  EXPECT_EQ(lost.baseX, (gap * target + w * 1010) / (gap + w));
  EXPECT_EQ(lost.velocityX, (lost.baseX - 1000) * 32 / 10);
}

TEST(EngineDPairs, AnImplausibleMoveIsHeldBackAFrame) {
  Pairs e;
  TrackD& t = e.Moving(1000, 1000, 1000, 1000);
  t.framesWithCandidate = 5;
  t.sinceUpdate = 10;
  e.AddCandidate(3000, 1000);  // 2,000 in 10 ms from rest
  e.St().core.frameInterval = 10;
  EngineD::UpdateTracks(e.St(), e.image.data(), nullptr, e.params.data());
  EXPECT_EQ(t.baseX, 1000);
  ASSERT_TRUE(Ref<d::JumpRecordD>(t.pendingJump));
  EXPECT_EQ(t.filterRecord.jump.pointX, 3000);
  EXPECT_EQ(e.Count(), 1);
}

TEST(EngineDPairs, AMatchedTrackBlendsThePointWithItsPrediction) {
  Pairs e;
  TrackD& t = e.Moving(1000, 1000, 1010, 1000);
  t.velocityX = 32;
  t.sinceUpdate = 10;
  t.framesWithCandidate = 1;
  e.AddCandidate(1030, 1000);
  e.St().core.frameInterval = 10;
  EngineD::UpdateTracks(e.St(), e.image.data(), nullptr, e.params.data());
  // b = 20^2 against w = 400: halfway.
  EXPECT_EQ(t.baseX, 1020);
  EXPECT_EQ(t.previousBaseX, 1000);
  EXPECT_EQ(t.rawX, 1030);
  EXPECT_EQ(t.velocityX, 20 * 32 / 10);
  EXPECT_EQ(t.framesMissed, 0);
  EXPECT_EQ(e.Count(), 1);
}

// An object seen frame after frame that never goes down (nothing exclusive)
// stays in state 1 for a minute; its path and the arena stay bounded.
TEST(EngineDPairs, AnObjectThatNeverGoesDownKeepsTheArenaAtItsMarks) {
  Pairs e;
  EngineState& st = e.St();
  st.core.smoothingSteps = 6;
  std::uint32_t low = 0;
  for (int frame = 0; frame < 6000; ++frame) {
    e.Age(10);
    st.core.touchCandidates = Ref<engine::TouchCandidate>{};  // the frame's own
    e.AddCandidate(static_cast<std::int16_t>(1000 + frame % 7), 1000, 4, 0);
    EngineD::UpdateTracks(st, e.image.data(), nullptr, e.params.data());
    if (frame == 100) low = e.A().low;
  }
  ASSERT_EQ(e.Count(), 1);
  EXPECT_EQ(e.First()->state, 1);
  EXPECT_LE(e.Ring(Ref<d::PathPointD>(e.First()->path)), 16);
  EXPECT_EQ(e.A().low, low);
}

}  // namespace
}  // namespace engined_test
