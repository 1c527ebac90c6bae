// Engine G's Track update on hand-built resolved Candidates: boxes as
// Polygons with their centre records and pair heads, pairs to the Tracks,
// and one frame's stages. The smoothing is switched off (no pull, no
// weight) unless a test needs it, so positions are the centres as located.
#include <gtest/gtest.h>

#include <cstring>
#include <array>
#include <initializer_list>

#include "EngineGFixture.h"
#include "engine/g/ResolveG.h"
#include "engine/g/ResolvedG.h"
#include "engine/g/TrackG.h"
#include "engine/stages/BeamTracker.h"
#include "engine/stages/Tracker.h"
#include "support/CraftedCandidates.h"
#include "support/FakeSections.h"

namespace engineg_test {
namespace {

using engine::g::CandidateG;
using engine::g::CentreF;
using engine::g::JumpG;
using engine::g::PairG;
using engine::g::PairHeadG;
using engine::g::TrackG;
namespace track_g = engine::g::track_g;

struct Update : Engine {
  Update() {
    EXPECT_EQ(Create(), 0);
    St().core.frameInterval = 10;
    St().core.maxTouches = 0;  // no ids unless a test asks
    St().jumpGate = 100;
    St().pullRadius = 0;
    St().smoothWeight = 0;
    St().trackGate = 1 << 30;  // the anchor stays
  }
  engine::EngineArena& A() { return Arena(); }
  engine::EngineStateCore& Core() { return St().core; }

  CandidateG* Cand(std::int16_t x, std::int16_t y, std::uint8_t flags = 0, std::int16_t r = 10) {
    engine::Polygon* p = support::RectPolygon(Core(), static_cast<std::int16_t>(x - r),
                                              static_cast<std::int16_t>(y - r), static_cast<std::int16_t>(x + r),
                                              static_cast<std::int16_t>(y + r));
    const std::uint32_t co = engine::ArenaTake(A(), engine::FreeList::TopPolygon);
    CentreF& c = *A().At(Ref<CentreF>{co});
    c.x = x;
    c.y = y;
    c.width = c.height = static_cast<std::int16_t>(2 * r);
    c.area = 4 * r * r;
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::TopRecord24);
    std::memset(A().Base() + off, 0, sizeof(CandidateG));
    CandidateG& k = *A().At(Ref<CandidateG>{off});
    k.misses = flags;
    k.closed = 4;
    k.exclusive = 4;
    k.polygon = A().RefOf(p);
    engine::g::SetCentreRef(k, Ref<CentreF>{co});
    const std::uint32_t head = engine::ArenaTake(A(), engine::FreeList::TopCell);
    std::memset(A().Base() + head, 0, sizeof(PairHeadG));
    engine::g::SetPairHeadRef(k, Ref<PairHeadG>{head});
    return &k;
  }
  Ref<CandidateG> List(std::initializer_list<CandidateG*> cs) {
    Ref<CandidateG> next{};
    for (auto it = std::rbegin(cs); it != std::rend(cs); ++it) {
      (*it)->next = next;
      next = A().RefOf(*it);
    }
    return next;
  }
  // An assigned pair, first on both lists; the counts as the gating leaves them.
  void Pair(CandidateG& c, TrackG& t) {
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::TopRecord24);
    PairG& p = *A().At(Ref<PairG>{off});
    std::memset(&p, 0, sizeof p);
    p.candidate = A().RefOf(&c);
    p.track = A().RefOf(&t);
    PairHeadG& h = *A().At(engine::g::PairHeadRef(c));
    p.nextOfCandidate = Ref<PairG>(h.assigned);
    h.assigned = Ref<PairG>{off};
    // The counts start afresh with the frame's first pair (byte 3 holds the ids' mark until then).
    t.accepted = static_cast<std::uint8_t>(t.acceptedPairs == 0 ? 1 : t.accepted + 1);
    p.nextOfTrack = Ref<PairG>{static_cast<std::uint32_t>(t.acceptedPairs)};
    t.acceptedPairs = off;
    c.match = static_cast<std::uint8_t>(c.match + 1);
  }
  TrackG* First() { return A().At(engine::FirstTrack<TrackG>(Core())); }
  TrackG* Next(const TrackG& t) { return A().At(Ref<TrackG>(t.next)); }
  int Count() {
    int n = 0;
    for (TrackG* t = First(); t != nullptr; t = Next(*t)) ++n;
    return n;
  }
  JumpG* Jump(const TrackG& t) { return A().At(Ref<JumpG>(t.pendingJump)); }
  // One frame: the ageing, then the tracker on these Candidates.
  void Frame(Ref<CandidateG> candidates) {
    engine::BeginFrameArena(Core());
    EngineG::AgeTracks(St());
    EngineG::UpdateTracks(St(), h.image, nullptr, candidates);
  }
  // The first frame of a Track at (x, y).
  TrackG* Start(std::int16_t x, std::int16_t y) {
    Frame(Ref<CandidateG>{});
    Frame(List({Cand(x, y)}));
    return First();
  }
  // The next frame with one Candidate for the Track.
  CandidateG* Follow(TrackG& t, std::int16_t x, std::int16_t y, std::uint8_t flags = 0) {
    engine::BeginFrameArena(Core());
    EngineG::AgeTracks(St());
    CandidateG* c = Cand(x, y, flags);
    Pair(*c, t);
    EngineG::UpdateTracks(St(), h.image, nullptr, List({c}));
    return c;
  }
};

TEST(EngineGUpdate, AFreeCandidateStartsATrackThatIsConfirmedAndGetsAnIdInItsFrame) {
  Update u;
  u.St().core.maxTouches = 4;
  TrackG* t = u.Start(1000, 800);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(u.Count(), 1);
  EXPECT_EQ(t->currentX, 1000);
  EXPECT_EQ(t->currentY, 800);
  EXPECT_EQ(t->framesWithCandidate, 1);
  EXPECT_EQ(t->state, track_g::kDown);
  EXPECT_EQ(t->id, 1);
  EXPECT_EQ(t->acceptedPairs, 0u);
  EXPECT_EQ(t->historyCount, track_g::kNoHistory);
  EXPECT_EQ(u.A().top, u.A().frameMark);  // the frame's top end is dropped
}

// A one-frame Track whose next Candidate lies twice the jump gate away keeps
// its place and gets a jump record; a Candidate at the jump's centre next
// frame confirms it: a new Track starts there and the old one gives it up.
TEST(EngineGUpdate, AJumpIsRecordedThenConfirmedByACandidateAtItsCentre) {
  Update u;
  TrackG* t = u.Start(1000, 1000);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(engine::VectorLengthOf<engine::VectorLengthSecond>(200, 0, u.Core(), u.h.image), 200);
  u.Follow(*t, 1200, 1000);
  EXPECT_EQ(t->currentX, 1000);
  EXPECT_EQ(t->framesWithCandidate, 2);  // it had a Candidate
  const JumpG* j = u.Jump(*t);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->centreX, 1200);
  EXPECT_EQ(j->baseX, 1200);
  EXPECT_EQ(j->stepEstimate, 133);  // (0 + 2 x 200) / 3
  EXPECT_EQ(j->velocityX, 640);     // 200 x 32 / 10 ms
  EXPECT_EQ(j->time, 10);
  EXPECT_NE(Ref<engine::Polygon>(j->keptPolygon).off, 0u);
  EXPECT_EQ(u.Count(), 1);

  u.Follow(*t, 1200, 1000);
  EXPECT_EQ(u.Count(), 2);
  TrackG* n = u.First();
  ASSERT_NE(n, t);
  EXPECT_EQ(n->currentX, 1200);
  EXPECT_EQ(n->currentY, 1000);
  EXPECT_EQ(n->state, track_g::kNew);
  EXPECT_EQ(n->framesWithCandidate, 0);  // outside every cluster: first finished next frame
  EXPECT_EQ(n->stepEstimate, 0);
  EXPECT_EQ(u.Jump(*t), nullptr);
  EXPECT_GE(t->framesMissed, 1);
  EXPECT_EQ(t->state, track_g::kDropped);
  EXPECT_EQ(t->currentX, 1000);
}

// A confirming Candidate that is itself more than the gate (halved for a
// single-axis Candidate) from the jump: the new Track stays at the jump and
// gets a jump record toward it, its velocities over one frame interval.
TEST(EngineGUpdate, AConfirmingCandidateFarFromTheJumpGivesTheNewTrackItsOwnJump) {
  Update u;
  TrackG* t = u.Start(1000, 1000);
  u.Follow(*t, 2000, 1000);
  ASSERT_NE(u.Jump(*t), nullptr);
  u.Follow(*t, 2060, 1000, 64);  // 60 <= 1060 / 8, and 60 > 100 / 2
  ASSERT_EQ(u.Count(), 2);
  TrackG* n = u.First();
  EXPECT_EQ(n->currentX, 2000);
  const JumpG* j = u.Jump(*n);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->centreX, 2060);
  EXPECT_EQ(j->stepEstimate, 60);
  EXPECT_EQ(j->velocityX, 192);  // 60 x 32 / 10 ms: the new Track has no time of its own
  EXPECT_EQ(j->head[0], 64);
  EXPECT_EQ(t->state, track_g::kDropped);
}

// With a pending jump: a Candidate between the two takes the Track over to
// the jump and then on to itself; one near the Track only drops the jump.
TEST(EngineGUpdate, ACandidateBetweenTakesTheJumpOverOneNearTheTrackDropsIt) {
  struct Case {
    std::int16_t x;
    std::int16_t wantPrevious;
    const char* what;
  };
  for (const Case c :
       {Case{1150, 1200, "between: over to the jump, then here"}, Case{1010, 1000, "near: the jump dropped"}}) {
    Update u;
    TrackG* t = u.Start(1000, 1000);
    u.Follow(*t, 1200, 1000);
    ASSERT_NE(u.Jump(*t), nullptr);
    u.Follow(*t, c.x, 1000);
    EXPECT_EQ(u.Jump(*t), nullptr) << c.what;
    EXPECT_EQ(u.Count(), 1) << c.what;
    EXPECT_EQ(t->currentX, c.x) << c.what;
    EXPECT_EQ(t->previousX, c.wantPrevious) << c.what;
  }
}

// The gate is halved once a Track has had a Candidate in more than one frame
// or the Candidate's flags byte is 64 or more; no jump while the step
// estimate exceeds an eighth of the distance.
TEST(EngineGUpdate, TheJumpGateHalvesForSeenTracksAndSingleAxisCandidates) {
  struct Case {
    int frames;
    std::uint8_t flags;
    std::uint16_t step;
    bool jumps;
  };
  // Distance 75: over half the gate, within the gate.
  const Case table[] = {
      {1, 0, 0, false}, {2, 0, 0, true}, {1, 64, 0, true}, {2, 0, 10, false},  // 75 / 8 = 9 < 10
  };
  for (const Case& c : table) {
    Update u;
    TrackG* t = u.Start(1000, 1000);
    for (int f = 1; f < c.frames; ++f) u.Follow(*t, 1000, 1000);
    t->stepEstimate = c.step;
    u.Follow(*t, 1075, 1000, c.flags);
    EXPECT_EQ(u.Jump(*t) != nullptr, c.jumps)
        << "frames " << c.frames << " flags " << int(c.flags) << " step " << c.step;
    EXPECT_EQ(t->currentX, c.jumps ? 1000 : 1075);
  }
}

// Below the pull radius the centre goes back toward the Track by the new
// step estimate's share, (R - s) / 2R: here s = (0 + 2 x 8) / 3 = 5, R = 12.
TEST(EngineGUpdate, ASmallStepIsPulledBackByTheNewStepEstimate) {
  Update u;
  TrackG* t = u.Start(1000, 1000);
  u.St().pullRadius = 12;
  u.Follow(*t, 1008, 1000);
  EXPECT_EQ(t->stepEstimate, 5);
  EXPECT_EQ(t->currentX, 1006);  // 1008 - 8 x 7 / 24
  EXPECT_EQ(t->previousX, 1000);
  EXPECT_EQ(t->velocityX, 19);  // 6 x 32 / 10 ms, not yet averaged
  EXPECT_EQ(t->slowTime, 10);   // slow: it starts
}

// One missed frame changes no state; the second sends a down Track to 7.
TEST(EngineGUpdate, ADownTrackSurvivesOneMissedFrameAndIsReleasedAtTheSecond) {
  Update u;
  u.St().core.maxTouches = 4;
  TrackG* t = u.Start(1000, 1000);
  ASSERT_EQ(t->state, track_g::kDown);
  t->velocityX = 32;
  u.Frame(Ref<CandidateG>{});
  EXPECT_EQ(t->state, track_g::kDown);
  EXPECT_EQ(t->framesMissed, 1);
  EXPECT_EQ(t->currentX, 1010);  // coasted to its prediction
  u.Frame(Ref<CandidateG>{});
  EXPECT_EQ(t->state, track_g::kReleased);
  EXPECT_EQ(t->framesMissed, 2);
}

// Two Tracks moving alike share a cluster: the one without a Candidate
// coasts with its companion's step, not to its own prediction alone.
TEST(EngineGUpdate, ATrackWithoutACandidateCoastsWithItsCluster) {
  Update u;
  u.St().core.maxTouches = 4;
  u.St().clusterReach = 1000;
  u.St().clusterGate = 1 << 20;
  u.Frame(Ref<CandidateG>{});
  u.Frame(u.List({u.Cand(1000, 1000), u.Cand(1100, 1000)}));
  ASSERT_EQ(u.Count(), 2);
  TrackG* a = nullptr;
  TrackG* b = nullptr;
  for (TrackG* t = u.First(); t != nullptr; t = u.Next(*t)) (t->currentX == 1000 ? a : b) = t;
  ASSERT_TRUE(a != nullptr && b != nullptr);
  ASSERT_EQ(b->state, track_g::kDown);
  engine::BeginFrameArena(u.Core());
  EngineG::AgeTracks(u.St());
  engine::FrameSteps steps{engine::g::kFrameSteps};
  engine::g::JoinTrackCluster(*a, u.St(), steps);
  engine::g::JoinTrackCluster(*b, u.St(), steps);
  CandidateG* c = u.Cand(1040, 1000);
  u.Pair(*c, *a);
  EngineG::UpdateTracks(u.St(), u.h.image, nullptr, u.List({c}));
  EXPECT_EQ(a->currentX, 1040);
  // (1 x 1100 + a's step 40 + its prediction 1100) / 2.
  EXPECT_EQ(b->currentX, 1120);
  EXPECT_EQ(b->currentY, 1000);
  EXPECT_EQ(b->framesMissed, 1);
  EXPECT_EQ(static_cast<std::uint32_t>(u.St().trackClusters), 0u);  // gone with the frame's top end
}

TEST(EngineGUpdate, AMissedFrameStepsEachState) {
  struct Case {
    std::uint8_t state;
    bool touching;
    std::uint8_t missedBefore, want;
  };
  const Case cases[] = {
      {0, false, 0, 255}, {1, false, 0, 255}, {0, true, 0, 2}, {1, true, 0, 2},  // unconfirmed: at once
      {2, false, 0, 2},   {3, true, 0, 3},    {4, true, 0, 4}, {6, true, 0, 6},  // one miss: no change
      {2, false, 1, 255}, {3, true, 1, 7},    {4, true, 1, 7}, {5, true, 1, 8},
      {6, true, 1, 9},    {7, true, 5, 7},    {8, true, 5, 8},
  };
  for (const Case& c : cases) {
    TrackG t{};
    t.state = c.state;
    t.flags = c.touching ? track_g::kTouching : 0u;
    t.framesMissed = c.missedBefore;
    EngineG::StepMissedState(t);
    EXPECT_EQ(t.state, c.want) << "state " << int(c.state) << " missed before " << int(c.missedBefore);
  }
}

// A Candidate two Tracks share: each takes its part, placed by its offset in
// the union of their kept Polygons scaled to the Candidate's box.
TEST(EngineGUpdate, ASharedCandidateIsSplitBetweenItsTracks) {
  Update u;
  u.Frame(Ref<CandidateG>{});
  u.Frame(u.List({u.Cand(1000, 1000), u.Cand(1100, 1000)}));
  ASSERT_EQ(u.Count(), 2);
  TrackG* right = u.First();
  TrackG* left = u.Next(*right);
  ASSERT_EQ(left->currentX, 1000);
  engine::BeginFrameArena(u.Core());
  EngineG::AgeTracks(u.St());
  CandidateG* c = u.Cand(1050, 1000, 0, 40);  // box 1010..1090, width 80
  u.Pair(*c, *left);
  u.Pair(*c, *right);
  // As the resolve stage marks them: shared by two, so no Track moves to it alone.
  left->accepted = right->accepted = 2 | 0x80;
  EngineG::UpdateTracks(u.St(), u.h.image, nullptr, u.List({c}));
  // Union 990..1110 around 1050: the Tracks lie -50 and +50 from its middle, x 80 / 120.
  EXPECT_EQ(left->currentX, 1017);
  EXPECT_EQ(right->currentX, 1083);
  EXPECT_EQ(u.Count(), 2);
}

TEST(EngineGUpdate, TracksAreDrawnAtTheirJumpPredictionPredictionAndPosition) {
  Update u;
  TrackG* t = u.Start(1000, 1000);
  u.Follow(*t, 1200, 1000);
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 1;
  EngineG::DrawTracks(u.St(), list);
  EXPECT_EQ(list.armCount(), 0);
  list.detailLevel = 2;
  EngineG::DrawTracks(u.St(), list);
  // Three crosses of two arms each; the jump's cross where it predicts, arm 7.
  ASSERT_EQ(list.armCount(), 6);
  bool jumpCross = false;
  for (const drawing::DisplayArm* a = list.arms(); a != nullptr; a = a->next)
    jumpCross |= a->colour == 0xAF00FFFFu && a->x == u.Jump(*t)->predictedX &&
                 (a->dx1 == 7 || a->dx1 == -7 || a->dx2 == 7);
  EXPECT_TRUE(jumpCross);
}

}  // namespace
}  // namespace engineg_test

namespace engineg_test {
namespace {

// A resting touch: nothing out for its first 100 ms, then one point where it
// rests, and the output stays there frame after frame.
TEST(EngineGUpdate, ARestingTouchsOutputStartsAfterItsStillTimeAndStaysPut) {
  Update u;
  u.St().core.maxTouches = 4;
  u.St().stepByte = 6;  // through the filter
  TrackG* t = u.Start(1000, 1000);
  ASSERT_EQ(t->state, track_g::kDown);
  EngineG::FilterPoints(u.St(), u.h.image, nullptr);
  int firstOut = -1;
  for (int frame = 1; frame < 30; ++frame) {
    u.Follow(*t, 1000, 1000);
    EngineG::FilterPoints(u.St(), u.h.image, nullptr);
    const auto* out = u.A().At(Ref<engine::PolygonVertex>(t->output));
    if (out == nullptr) continue;
    if (firstOut < 0) firstOut = frame;
    EXPECT_EQ(out->x, 1000) << "frame " << frame;
    EXPECT_EQ(out->y, 1000) << "frame " << frame;
    EXPECT_NE(static_cast<std::uint32_t>(t->listOrRects), 0u) << "frame " << frame;  // this frame's first cell
  }
  EXPECT_GE(firstOut, 9);  // 100 ms of 10 ms frames
  EXPECT_LE(firstOut, 11);
  std::array<engine::TrackValue, 1> v{};
  ASSERT_EQ(EngineG::TrackValues(u.St(), v), 1u);
  EXPECT_TRUE(v[0].reports);
}

}  // namespace
}  // namespace engineg_test
