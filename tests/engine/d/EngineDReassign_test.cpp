// Engine D's tracker after the pairing passes: ReassignTracks (the move to
// an exclusive candidate, the take from a Track in a lower state, the shift
// trial and the hand-over), MergeSplitTouches (a split touch gathered within
// the 4/3 area budget), the crosses at the predictions at level 4 and the
// path points in the Tracks' traces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineDPairsFixture.h"
#include "drawing/DisplayList.h"
#include "support/FakeSections.h"

namespace engined_test {
namespace {

// ---------------------------------------------------------------------------
// ReassignTracks

// A weak candidate A (no exclusive Shadow) at the prediction and an exclusive
// B to its right: the Track moves to B when the box gap is below u = 40.
TEST(EngineDReassign, ADownTrackMovesFromAWeakCandidateToAnExclusiveOneBesideIt) {
  struct Case {
    const char* name;
    std::uint8_t state, weakExclusive;
    std::int16_t bx;  // B's centre; A's box ends at 1,020, B's starts 20 before its centre
    bool moves;
  };
  const Case cases[] = {
      {"gap 20", 3, 0, 1060, true},
      {"gap 39", 3, 0, 1079, true},
      {"gap 40: not below u", 3, 0, 1080, false},
      {"the present one exclusive", 3, 1, 1060, false},
      {"state 2 moves too", 2, 0, 1060, true},
      {"state 1 does not look again", 1, 0, 1060, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pairs e;
    TrackD& t = e.Moving(1000, 1000, 1000, 1000, c.state);
    Candidate& a = e.AddCandidate(1000, 1000, 4, c.weakExclusive);
    Candidate& b = e.AddCandidate(c.bx, 1000, 4, 4);
    e.Gather();
    e.Assign();
    ASSERT_EQ(e.Holding(t), &a);
    d::ReassignTracks(e.St(), t);
    EXPECT_EQ(e.Holding(t), c.moves ? &b : &a);
    EXPECT_EQ(e.HolderOf(a), c.moves ? nullptr : &t);
    EXPECT_EQ(e.HolderOf(b), c.moves ? &t : nullptr);
  }
}

// T (state 3) and L both reach the weak candidate X at (1050, 1000); L is
// nearer, so the passes give X to L and leave T without (X has no exclusive
// Shadow, so it is not open to T). T takes it back when L is in a lower
// state and L's pair distance plus (u/2)^2 = 400 is at least T's 2,500.
TEST(EngineDReassign, ATrackWithoutACandidateTakesItsNearestFromATrackInALowerState) {
  struct Case {
    const char* name;
    std::int16_t lx;
    std::uint8_t lState;
    bool taken;
  };
  const Case cases[] = {
      {"48^2 + 400 = 2,704 >= 2,500", 1098, 1, true},
      {"45^2 + 400 = 2,425 < 2,500", 1095, 1, false},
      {"state 2 is lower than 3 too", 1098, 2, true},
      {"the same state: kept", 1098, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pairs e;
    TrackD& t = e.Moving(1000, 1000, 1000, 1000);
    TrackD& l = e.Moving(c.lx, 1000, c.lx, 1000, c.lState);
    Candidate& x = e.AddCandidate(1050, 1000, 4, 0);
    e.Gather();
    e.Assign();
    ASSERT_EQ(e.Holding(t), nullptr);
    ASSERT_EQ(e.Holding(l), &x);
    for (TrackD* k = e.First(); k != nullptr; k = e.Next(*k))
      if (k->state >= trackd::kDown && d::NearestOf(e.A(), *k) != nullptr) d::ReassignTracks(e.St(), *k);
    EXPECT_EQ(e.HolderOf(x), c.taken ? &t : &l);
    EXPECT_EQ(e.Holding(l), c.taken ? nullptr : &x);
  }
}

// The same scene through UpdateTracks: the reassignment comes before the
// update, so T moves onto X and L, not down, ends.
TEST(EngineDReassign, UpdateTracksReassignsBeforeItUpdates) {
  Pairs e;
  TrackD& t = e.Moving(1000, 1000, 1000, 1000);
  TrackD& l = e.Moving(1098, 1000, 1098, 1000, 1);
  t.sinceUpdate = l.sinceUpdate = 10;
  e.AddCandidate(1050, 1000, 4, 0);
  e.St().core.frameInterval = 10;
  e.St().totalShadows = 4;
  EngineD::UpdateTracks(e.St(), e.image.data(), nullptr, e.params.data());
  EXPECT_EQ(t.rawX, 1050);
  EXPECT_EQ(t.framesMissed, 0);
  EXPECT_EQ(l.framesMissed, 1);
  EXPECT_EQ(l.state, trackd::kDropped);
  EXPECT_EQ(e.Count(), 2);  // no new Track: X is T's
}

// T at (1000, 1000) and H at (2000, 1000), both touching, so D = T - H =
// (-1000, 0) and the window is (200u/d)^2 = 1,000^2. H holds X at
// (1600, 1000), T's nearest (600 away). T's own pairs are tried first for a
// free candidate where X lies plus D, at (600, 1000).
TEST(EngineDReassign, TheShiftTrialFindsTheTracksOwnCandidateWhereTheNeighboursLiesPlusTheirOffset) {
  struct Case {
    const char* name;
    std::int16_t yx;
    bool taken;
  };
  const Case cases[] = {
      {"300 from (600, 1000): taken", 300, true},
      {"1,100 from it (at -500): not", -500, false},
  };
  for (const auto& [name, yx, taken] : cases) {
    SCOPED_TRACE(name);
    Pairs e;
    TrackD& t = e.Moving(1000, 1000, 1000, 1000);
    TrackD& h = e.Moving(2000, 1000, 2000, 1000);
    Candidate& x = e.AddCandidate(1600, 1000);
    Candidate& y = e.AddCandidate(yx, 1000);
    e.Gather();
    e.Give(h, x);
    ASSERT_EQ(d::NearestOf(e.A(), t), e.PairWith(t, x));
    d::ReassignTracks(e.St(), t);
    EXPECT_EQ(e.Holding(t), taken ? &y : nullptr);
    EXPECT_EQ(e.Holding(h), &x);
  }
}

// The same two Tracks with nothing of T's own where X lies plus D: H is given
// the free exclusive candidate of its pairs that lies where X lies minus D
// (at (2600, 1000)), and T takes X.
TEST(EngineDReassign, TheShiftTrialHandsTheNeighbourItsOwnCandidateAndTakesTheOneItHeld) {
  struct Case {
    const char* name;
    std::int16_t zx;
    std::uint8_t exclusive;
    std::uint8_t hState;
    bool handed;
  };
  const Case cases[] = {
      {"100 from (2600, 1000), exclusive", 2500, 4, 3, true},
      {"no exclusive Shadow", 2500, 0, 3, false},
      {"1,100 from it", 3700, 4, 3, false},
      {"H in state 6", 2500, 4, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pairs e;
    TrackD& t = e.Moving(1000, 1000, 1000, 1000);
    TrackD& h = e.Moving(2000, 1000, 2000, 1000, c.hState);
    Candidate& x = e.AddCandidate(1600, 1000);
    Candidate& z = e.AddCandidate(c.zx, 1000, 4, c.exclusive);
    e.Gather();
    e.Give(h, x);
    d::ReassignTracks(e.St(), t);
    EXPECT_EQ(e.Holding(h), c.handed ? &z : &x);
    EXPECT_EQ(e.Holding(t), c.handed ? &x : nullptr);
    EXPECT_EQ(e.HolderOf(z), c.handed ? &h : nullptr);
  }
}

// A neighbour that is not down (state 1) takes part in no trial, and one in
// a lower state that is much nearer keeps its candidate: T stays without.
TEST(EngineDReassign, NoTrialAgainstATrackThatIsNotDown) {
  Pairs e;
  TrackD& t = e.Moving(1000, 1000, 1000, 1000);
  TrackD& h = e.Moving(2000, 1000, 2000, 1000, 1);
  Candidate& x = e.AddCandidate(1600, 1000);
  e.AddCandidate(300, 1000);
  e.AddCandidate(2500, 1000);
  e.Gather();
  e.Give(h, x);
  d::ReassignTracks(e.St(), t);
  EXPECT_EQ(e.Holding(t), nullptr);
  EXPECT_EQ(e.Holding(h), &x);
}

// ---------------------------------------------------------------------------
// MergeSplitTouches

// The Track (area A) holds C at (990, 1000), box +-20, area 1,600; the piece X
// lies to its right. u^2 = 1,600, so only A > 3,200 looks for pieces; the
// budget is 4A/3; a box gap of 0 counts three quarters of the piece.
struct MergeCase {
  const char* name;
  std::uint32_t trackArea;
  std::int16_t xx;  // X's centre, box +-20: C's box ends at 1,010
  std::uint32_t xArea;
  std::uint8_t xExclusive;
  bool absorbed;
  std::int16_t pointX;  // C's touch point after
  std::uint32_t area;   // C's area after
};
const MergeCase kMergeCases[] = {
    {"gap 10, 1,600 + 1,600 < 4,400", 3300, 1040, 1600, 4, true, 1015, (3200 + 2 * 3300) / 3},
    {"gap 39: 19 below 20", 3300, 1069, 1600, 4, true, 1029, (3200 + 2 * 3300) / 3},
    {"gap 40: 20 not below 20", 3300, 1070, 1600, 4, false, 990, 1600},
    {"over the budget: 1,600 + 2,900 >= 4,400", 3300, 1040, 2900, 4, false, 990, 1600},
    {"1,600 + 2,800 = 4,400 is not below", 3300, 1040, 2800, 4, false, 990, 1600},
    {"overlapping: 1,600 + 3/4 of 3,500 < 4,400", 3300, 1020, 3500, 4, true, 1005, (1600 + 2625 + 2 * 3300) / 3},
    {"apart: 1,600 + 3,500 >= 4,400", 3300, 1040, 3500, 4, false, 990, 1600},
    {"the Track not above C + u^2", 3200, 1040, 1600, 4, false, 990, 1600},
    {"no exclusive Shadow", 3300, 1040, 1600, 0, false, 990, 1600},
};

TEST(EngineDMerge, ATrackLargerThanItsCandidateGathersTheSplitTouchWithinItsBudget) {
  for (const MergeCase& c : kMergeCases) {
    SCOPED_TRACE(c.name);
    Pairs e;
    TrackD& t = e.Moving(1000, 1000, 1000, 1000);
    t.area = c.trackArea;
    t.sinceUpdate = 10;
    t.candidateWord.raw[3] = 255;  // as step 2 of UpdateTracks leaves it
    Candidate& cand = e.AddCandidate(990, 1000);
    Candidate& x = e.AddCandidate(c.xx, 1000, {.exclusive = c.xExclusive, .area = c.xArea});
    e.Gather();
    e.Assign();
    d::ReassignTracks(e.St(), t);
    ASSERT_EQ(e.Holding(t), &cand);
    PairD& own = *d::PairOf(e.A(), t);
    d::MergeSplitTouches(e.St(), t);
    const TouchPointD& p = e.PointOf(cand);
    EXPECT_EQ(p.x, c.pointX);
    EXPECT_EQ(p.y, 1000);
    EXPECT_EQ(p.area, c.area);
    EXPECT_EQ(e.Holding(t), &cand);
    EXPECT_EQ(e.HolderOf(x), c.absorbed ? &t : nullptr);
    EXPECT_EQ((x.settled & d::kAbsorbedMark) != 0, c.absorbed);
    EXPECT_EQ(Ref<engine::Polygon>(cand.polygon).off == 0, c.absorbed);
    if (c.absorbed) {
      // The pair distance from the prediction, the update at once (b against
      // w = 400), byte 3 cleared; one path point.
      const std::int32_t dx = c.pointX - 1000;
      EXPECT_EQ(own.distanceSq, static_cast<std::uint32_t>(dx * dx));
      EXPECT_EQ(t.rawX, c.pointX);
      EXPECT_EQ(t.baseX, (dx * dx * c.pointX + 400 * 1000) / (dx * dx + 400));
      EXPECT_EQ(t.candidateWord.raw[3], 0);
      EXPECT_EQ(e.Ring(Ref<d::PathPointD>(t.path)), 1);
      // Without a Polygon the Track's area and box stay.
      EXPECT_EQ(t.area, c.trackArea);
    } else {
      EXPECT_EQ(own.distanceSq, 100u);
      EXPECT_EQ(t.rawX, 1000);  // not updated yet
      EXPECT_EQ(t.candidateWord.raw[3], 255);
      EXPECT_EQ(e.Ring(Ref<d::PathPointD>(t.path)), 0);
    }
  }
}

// Through UpdateTracks: a merged Track is updated once (its previous base is
// the old base, not the merged one), and the absorbed piece opens no Track.
TEST(EngineDMerge, UpdateTracksPassesAMergedTrackByAndOpensNoTrackForItsPieces) {
  for (const MergeCase& c : {kMergeCases[0], kMergeCases[3]}) {
    SCOPED_TRACE(c.name);
    Pairs e;
    TrackD& t = e.Moving(1000, 1000, 1000, 1000);
    t.area = c.trackArea;
    t.sinceUpdate = 10;
    e.AddCandidate(990, 1000);
    e.AddCandidate(c.xx, 1000, {.exclusive = c.xExclusive, .area = c.xArea});
    e.St().core.frameInterval = 10;
    e.St().totalShadows = 4;
    EngineD::UpdateTracks(e.St(), e.image.data(), nullptr, e.params.data());
    EXPECT_EQ(t.rawX, c.pointX);
    EXPECT_EQ(t.previousBaseX, 1000);
    EXPECT_EQ(e.Count(), c.absorbed ? 1 : 2);
  }
}

// Two pieces beside C: both absorbed while the sum stays below the budget,
// the box growing with the first so that the second, beyond u of C's own
// box, is reached from the first's.
TEST(EngineDMerge, TheBoxGrowsWithEachPiece) {
  Pairs e;
  TrackD& t = e.Moving(1000, 1000, 1000, 1000);
  t.area = 4000;  // budget 5,333
  t.sinceUpdate = 10;
  Candidate& cand = e.AddCandidate(990, 1000, {.area = 2000});
  Candidate& x1 = e.AddCandidate(1040, 1000, {.area = 1000});  // box 1,020..1,060: gap 10
  Candidate& x2 = e.AddCandidate(1090, 1000, {.area = 1000});  // box 1,070..1,110: gap 60 to C, 10 to x1
  e.Gather();
  e.Assign();
  ASSERT_EQ(e.Holding(t), &cand);
  d::MergeSplitTouches(e.St(), t);
  EXPECT_EQ(e.HolderOf(x1), &t);
  EXPECT_EQ(e.HolderOf(x2), &t);
  EXPECT_EQ(e.PointOf(cand).x, (990 + 1040 + 1090) / 3);
  EXPECT_EQ(e.PointOf(cand).area, (4000u + 2 * 4000) / 3);
}

// ---------------------------------------------------------------------------
// Drawings and traces

struct Drawn {
  testsupport::FakeSections sections;
  drawing::DisplayList list{sections};
};

TEST(EngineDTrackCrosses, ACrossAtEachPredictionAtLevel4Only) {
  for (std::uint8_t level : {0, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "level " << int(level));
    Pairs e;
    e.Moving(1000, 1000, 1010, 1005);
    e.Moving(2000, 1500, 1990, 1520, 2);
    e.St().core.frameInterval = 10;
    Drawn d;
    d.list.detailLevel = level;
    EngineD::UpdateTracks(e.St(), e.image.data(), &d.list, e.params.data());
    std::vector<drawing::DisplayArm> red;
    for (const drawing::DisplayArm* a = d.list.arms(); a != nullptr; a = a->next)
      if (a->colour == 0xFFFF0000u) red.push_back(*a);
    if (level != 4) {
      EXPECT_TRUE(red.empty());
      continue;
    }
    // First in the frame's drawing, in list order, arms (5, 0)-(-5, 0) and (0, 5)-(0, -5).
    ASSERT_GE(d.list.armCount(), 4);
    const std::int32_t want[4][6] = {
        {1010, 1005, 5, 0, -5, 0}, {1010, 1005, 0, 5, 0, -5}, {1990, 1520, 5, 0, -5, 0}, {1990, 1520, 0, 5, 0, -5}};
    const drawing::DisplayArm* a = d.list.arms();
    for (int i = 0; i < 4; ++i, a = a->next) {
      SCOPED_TRACE(i);
      EXPECT_EQ((std::vector<std::int32_t>{a->x, a->y, a->dx1, a->dy1, a->dx2, a->dy2}),
                std::vector<std::int32_t>(want[i], want[i] + 6));
      EXPECT_EQ(a->colour, 0xFFFF0000u);
    }
    EXPECT_EQ(red.size(), 4u);
  }
}

// The six bytes of a trace's path node (x, y, ms), oldest first.
std::vector<std::vector<std::uint8_t>> NodeBytes(const drawing::TouchTrace& tr) {
  std::vector<std::vector<std::uint8_t>> out;
  const drawing::TracePathPoint* newest = tr.path;
  if (newest == nullptr) return out;
  const drawing::TracePathPoint* p = newest;
  do {
    p = p->next;
    std::vector<std::uint8_t> b(6);
    std::memcpy(b.data(), &p->x, 2);
    std::memcpy(b.data() + 2, &p->y, 2);
    std::memcpy(b.data() + 4, &p->intervalMs, 2);
    out.push_back(b);
  } while (p != newest);
  return out;
}

const drawing::TouchTrace* TraceOf(const drawing::DisplayList& list, const void* key) {
  for (const drawing::TouchTrace* t = list.traces(); t != nullptr; t = t->next)
    if (t->key == key) return t;
  return nullptr;
}

// A matched Track (state 3, id 1: its point unreliable, so the filter puts
// it back on the path ring), a new Track and a coasting one (state 2): each
// path point of the tracker goes to the Track's trace with its id and state,
// once.
TEST(EngineDTrackTrace, EveryPathPointOfTheTrackerGoesToTheTraceFromLevel2) {
  for (std::uint8_t level : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "level " << int(level));
    Pairs e;
    e.St().core.smoothingSteps = 6;
    TrackD& t = e.Moving(1000, 1000, 1010, 1000);
    t.velocityX = 32;
    t.sinceUpdate = 10;
    t.framesWithCandidate = 1;
    TrackD& k = e.Moving(9000, 9000, 9000, 9000, 2);
    k.sinceUpdate = 20;
    e.AddCandidate(1030, 1000, 4, 0);  // b = 20^2 against w = 400: T to 1,020
    e.AddCandidate(3000, 2000);        // a new Track
    e.St().core.frameInterval = 10;
    e.St().totalShadows = 4;
    Drawn d;
    d.list.detailLevel = level;
    EngineD::UpdateTracks(e.St(), e.image.data(), &d.list, e.params.data());
    ASSERT_EQ(e.Count(), 3);
    TrackD& n = *e.First();
    ASSERT_EQ(n.baseX, 3000);
    ASSERT_EQ(t.baseX, 1020);
    ASSERT_EQ(t.state, 3);
    ASSERT_EQ(e.Ring(Ref<d::PathPointD>(t.path)), 1);  // held back by the filter
    if (level < 2) {
      EXPECT_EQ(d.list.traces(), nullptr);
      continue;
    }
    using Bytes = std::vector<std::vector<std::uint8_t>>;
    const drawing::TouchTrace* tt = TraceOf(d.list, &t);
    ASSERT_NE(tt, nullptr);
    EXPECT_EQ(tt->id, 1);
    EXPECT_EQ(tt->state, 3);
    EXPECT_EQ(NodeBytes(*tt), (Bytes{{0xFC, 0x03, 0xE8, 0x03, 0x0A, 0x00}}));  // (1020, 1000), 10 ms
    const drawing::TouchTrace* nt = TraceOf(d.list, &n);
    ASSERT_NE(nt, nullptr);
    EXPECT_EQ(nt->id, 0);
    EXPECT_EQ(nt->state, 0);
    EXPECT_EQ(NodeBytes(*nt), (Bytes{{0xB8, 0x0B, 0xD0, 0x07, 0x00, 0x00}}));  // (3000, 2000), 0 ms
    const drawing::TouchTrace* kt = TraceOf(d.list, &k);
    ASSERT_NE(kt, nullptr);
    EXPECT_EQ(kt->id, 0);
    EXPECT_EQ(kt->state, 2);
    EXPECT_EQ(NodeBytes(*kt), (Bytes{{0x28, 0x23, 0x28, 0x23, 0x14, 0x00}}));  // (9000, 9000), 20 ms
    // Made in the order of the points: the coasting Track's last, at the head.
    EXPECT_EQ(d.list.traces(), kt);
  }
}

}  // namespace
}  // namespace engined_test
