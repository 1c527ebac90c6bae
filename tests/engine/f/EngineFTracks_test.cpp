// Engine F's tracker on hand-built resolved Candidates: the smoothed and
// predicted trajectory, the second hypothesis and its three outcomes,
// shared and merged Candidates, extrapolation, the state machine with the
// inner-edge exception, round robin ids and the tap memory.
#include <gtest/gtest.h>

#include "TracksFFixture.h"
#include "drawing/DisplayList.h"
#include "support/FakeSections.h"

namespace enginef_test {
namespace {

namespace ts = engine::f::track_f;

TEST(EngineFTracks, TrackRecordLayout) {
  // Offsets the work-buffer layout fixes.
  EXPECT_EQ(offsetof(TrackF, state), 4u);
  EXPECT_EQ(offsetof(TrackF, flags), 8u);
  EXPECT_EQ(offsetof(TrackF, stepEstimate), 20u);
  EXPECT_EQ(offsetof(TrackF, sinceUpdate), 36u);
  EXPECT_EQ(offsetof(TrackF, currentX), 42u);
  EXPECT_EQ(offsetof(TrackF, out), 50u);
  EXPECT_EQ(offsetof(TrackF, area), 92u);
  EXPECT_EQ(offsetof(TrackF, jump), 100u);
  EXPECT_EQ(sizeof(TrackF), 124u);
  EXPECT_EQ(offsetof(JumpF, stepEstimate), 24u);
  EXPECT_EQ(offsetof(JumpF, x), 38u);
}

TEST(EngineFTracks, NewTrackTakesTheCandidate) {
  Tracks f;
  CandidateF* c = f.Cand(500, 600, 10, 0x12, 5, 3);
  TrackF* t = EngineF::NewTrack(*c, f.St(), nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->candidateFlags, 0x12);
  EXPECT_EQ(t->closedCount, 5);
  EXPECT_EQ(t->exclusiveCount, 3);
  EXPECT_EQ(t->state, ts::kNew);
  EXPECT_EQ(t->currentX, 500);
  EXPECT_EQ(t->predictedY, 600);
  EXPECT_EQ(t->anchorX, 500);
  EXPECT_EQ(t->width, 20);
  EXPECT_EQ(t->area, 400u);
  EXPECT_EQ(t->out.historyCount, ts::kNoHistory);
  EXPECT_EQ(t->acceptedPairs, f.A().RefOf(c).off);  // counts as matched this frame
  // Its kept Polygon lives at the low end, its first path node lasts 0 ms.
  EXPECT_LT(Ref<engine::Polygon>(t->keptPolygon).off, static_cast<std::uint32_t>(f.A().low));
  const PathNodeF* n = f.Path(*t);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->x, 500);
  EXPECT_EQ(n->duration, 0);
  EXPECT_EQ(n->flags, 0x12);
  EXPECT_EQ(n->repeat, 1);
  EXPECT_EQ(Ref<PathNodeF>(n->next), Ref<PathNodeF>(t->path));
}

TEST(EngineFTracks, NewTrackWithoutRoomGivesNothingBack) {
  Tracks f;
  CandidateF* c = f.Cand(500, 600);
  // Room for the Track block but not for its kept Polygon.
  f.A().top = static_cast<std::uint32_t>(f.A().low) + 124 + 4;
  const std::uint32_t low = f.A().low;
  EXPECT_EQ(EngineF::NewTrack(*c, f.St(), nullptr), nullptr);
  EXPECT_EQ(f.Count(), 0);
  // The block went back to the Track list.
  EXPECT_EQ(static_cast<std::uint32_t>(f.A().freeHead[static_cast<int>(engine::FreeList::LowTrack)]), low);
}

// Hand-worked with u = 40, d = 8 (smoothing weight 400, blend weight 250,000)
// and 20 ms frames: prediction t v / 32 + t^2 a / 2048, smoothing
// (e c + w p) / (e + w), step (2g + h) / 3, velocity halved with the old one
// for three frames and blended after.
TEST(EngineFTracks, SmoothedAndPredictedTrajectory) {
  Tracks f;
  f.Core().frameInterval = 20;
  TrackF* t = f.Put(1000, 1000);
  struct Row {
    std::int16_t cx, cy;
    std::int16_t px, py, x, y;
    std::int32_t step;
    std::int16_t vx, vy, ax, ay;
  };
  const Row rows[] = {
      {1020, 1000, 1000, 1000, 1010, 1000, 266, 8, 0, 12, 0},   {1040, 1004, 1017, 1000, 1030, 1002, 699, 20, 1, 19, 1},
      {1060, 1010, 1045, 1002, 1051, 1005, 875, 26, 2, 9, 1},   {1080, 1020, 1068, 1006, 1073, 1012, 1002, 30, 6, 6, 6},
      {1100, 1030, 1092, 1016, 1095, 1021, 1036, 32, 10, 3, 6},
  };
  for (const Row& r : rows) {
    f.Age();
    EXPECT_EQ(t->predictedX, r.px) << r.cx;
    EXPECT_EQ(t->predictedY, r.py) << r.cx;
    CandidateF* c = f.Cand(r.cx, r.cy);
    f.List({c});
    f.Take(*c, *t);
    f.Update();
    EXPECT_EQ(t->currentX, r.x) << r.cx;
    EXPECT_EQ(t->currentY, r.y) << r.cx;
    EXPECT_EQ(t->stepEstimate, r.step) << r.cx;
    EXPECT_EQ(t->velocityX, r.vx) << r.cx;
    EXPECT_EQ(t->velocityY, r.vy) << r.cx;
    EXPECT_EQ(t->accelX, r.ax) << r.cx;
    EXPECT_EQ(t->accelY, r.ay) << r.cx;
    EXPECT_EQ(t->sinceUpdate, 0);
    EXPECT_EQ(t->accepted, ts::kNoMatch);
  }
  EXPECT_EQ(f.Count(), 1);
  EXPECT_EQ(t->frames, 6);
  EXPECT_EQ(t->age, 120u);
}

TEST(EngineFTracks, SmoothingIsExactOnNegativeAndFarCentres) {
  Tracks f;
  TrackF* t = f.Put(-100, 50);
  t->predictedX = -100;
  t->predictedY = 50;
  CentreF c{};
  c.x = -120;  // e = 400 + 100 = 500 against w = 400
  c.y = 60;
  EngineF::SmoothTowardPrediction(c, *t, f.St());
  EXPECT_EQ(c.x, (500 * -120 + 400 * -100) / 900);  // -111, truncated toward zero
  EXPECT_EQ(c.y, (500 * 60 + 400 * 50) / 900);
  // Far off, e passes 32 bits: the weight still pulls by less than a unit.
  c.x = 30000;
  c.y = -30000;
  EngineF::SmoothTowardPrediction(c, *t, f.St());
  const std::int64_t e = std::int64_t{30100} * 30100 + std::int64_t{30050} * 30050;
  EXPECT_EQ(c.x, (e * 30000 + 400 * -100) / (e + 400));
  EXPECT_EQ(c.y, (e * -30000 + 400 * 50) / (e + 400));
}

TEST(EngineFTracks, WithoutCandidateExtrapolatesHalfTheLastStep) {
  Tracks f;
  TrackF* t = f.Put(100, 100);
  struct Case {
    std::int16_t px, py, x, y, ex, ey;
  };
  for (const Case c : {Case{90, 100, 100, 100, 105, 100}, Case{101, 103, 100, 100, 100, 99}}) {
    t->state = ts::kDown;
    t->missed = 0;
    t->previousX = c.px;
    t->previousY = c.py;
    t->currentX = c.x;
    t->currentY = c.y;
    f.List({});
    f.Update();
    EXPECT_EQ(t->currentX, c.ex);
    EXPECT_EQ(t->currentY, c.ey);
    EXPECT_EQ(t->previousX, c.x);
    EXPECT_EQ(t->state, ts::kLifted);
  }
}

TEST(EngineFTracks, PathNodesMergeRepeatsOfOnePosition) {
  Tracks f;
  TrackF* t = f.Put(100, 100);
  t->sinceUpdate = 10;
  EngineF::AppendPathPoint(*t, f.St(), nullptr);
  EngineF::AppendPathPoint(*t, f.St(), nullptr);
  PathNodeF* n = f.Path(*t);
  EXPECT_EQ(n->duration, 20);
  EXPECT_EQ(n->repeat, 3);
  n->repeat = 255;  // full: a new node follows
  EngineF::AppendPathPoint(*t, f.St(), nullptr);
  PathNodeF* m = f.Path(*t);
  EXPECT_NE(m, n);
  EXPECT_EQ(m->repeat, 1);
  EXPECT_EQ(m->duration, 10);
  EXPECT_EQ(f.A().At(Ref<PathNodeF>(m->next)), n);  // the newest names the oldest
  t->currentX = 101;
  EngineF::AppendPathPoint(*t, f.St(), nullptr);
  EXPECT_EQ(f.Path(*t)->x, 101);
  EXPECT_EQ(f.A().At(Ref<PathNodeF>(f.Path(*t)->next)), n);
}

// A Track seen once whose next Candidate lies 40 units off, with the jump
// gate below 1,600: a jump record, the Track stays.
struct JumpCase : Tracks {
  TrackF* t = nullptr;
  JumpCase() {
    // Never confirmed (no exclusive Shadow): the Track stays young.
    St().tapFarSq = 1500;
    t = Put(100, 100, 10, 0);
    Age();
    CandidateF* c = Cand(140, 100, 10, 0, 4, 0);
    List({c});
    Take(*c, *t);
    Update();
  }
};

TEST(EngineFTracks, FarCandidateOpensAJumpRecord) {
  JumpCase f;
  const JumpF* j = f.Jump(*f.t);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(f.t->currentX, 100);
  EXPECT_EQ(f.t->stepEstimate, 0);
  // Smoothed toward the prediction (100, 100): e = 1,600, w = 400.
  EXPECT_EQ(j->x, (1600 * 140 + 400 * 100) / 2000);
  EXPECT_EQ(j->predictedX, j->x);
  EXPECT_EQ(j->ownCentre.x, 140);
  EXPECT_EQ(Ref<CentreF>(j->centre).off, f.A().RefOf(&j->ownCentre).off);
  EXPECT_NE(Ref<engine::Polygon>(j->keptPolygon).off, 0u);
  EXPECT_EQ(j->sinceUpdate, 10);
  // Step (0 + 2 x 1,600) / 3; below the blend weight, so the velocity blends
  // the Track's (0) with r = 32 x 32 / 10 = 102: (0 x w + 102 x 1,066) / w.
  EXPECT_EQ(j->stepEstimate, 1066);
  EXPECT_EQ(j->velocityX, 102 * 1066 / 250000);
  EXPECT_EQ(f.t->frames, 2);  // it still had its Candidate
  // The record's prediction runs with its own velocity.
  JumpF* jw = f.Jump(*f.t);
  jw->velocityX = 64;
  f.Age();
  EXPECT_EQ(f.Jump(*f.t)->predictedX, jw->x + 10 * 64 / 32);
}

TEST(EngineFTracks, NearCandidateDropsTheJump) {
  JumpCase f;
  const std::uint32_t jump = Ref<JumpF>(f.t->jump).off;
  f.Age();
  // m = 28^2 from the jump at 132, g = 4^2: m / 8 >= g.
  CandidateF* c = f.Cand(104, 100, 10, 0, 4, 0);
  f.List({c});
  f.Take(*c, *f.t);
  f.Update();
  EXPECT_EQ(f.Jump(*f.t), nullptr);
  // The Track took the Candidate: its kept box is the Candidate's.
  EXPECT_EQ(f.A().At(Ref<engine::Polygon>(f.t->keptPolygon))->minX, 94);
  EXPECT_EQ(f.t->stepEstimate, 2 * 16 / 3);
  EXPECT_EQ(f.Count(), 1);
  EXPECT_EQ(static_cast<std::uint32_t>(f.A().freeHead[static_cast<int>(engine::FreeList::LowTrack)]), jump);
}

TEST(EngineFTracks, CandidateBetweenTakesOverTheJump) {
  JumpCase f;
  const JumpF j = *f.Jump(*f.t);
  f.Age();
  // 16 from the Track and from the jump at 132: m / 8 < g and g / 8 < m.
  ASSERT_EQ(j.x, 132);
  CandidateF* c = f.Cand(116, 100, 10, 0, 4, 0);
  f.List({c});
  f.Take(*c, *f.t);
  f.Update();
  EXPECT_EQ(f.Jump(*f.t), nullptr);
  EXPECT_EQ(f.Count(), 1);
  // Took the jump's position and prediction, then the Candidate from there:
  // e = 16^2 against the jump's prediction.
  EXPECT_EQ(f.t->previousX, 132);
  EXPECT_EQ(f.t->currentX, (256 * 116 + 400 * 132) / 656);
  EXPECT_EQ(f.t->stepEstimate, (3 * 256 + 1066) / 4);  // the jump's step, g from before the takeover
  const PathNodeF* newest = f.Path(*f.t);
  const PathNodeF* before = nullptr;
  for (const PathNodeF* n = f.A().At(Ref<PathNodeF>(newest->next)); n != newest; n = f.A().At(Ref<PathNodeF>(n->next)))
    before = n;
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->x, j.x);
  EXPECT_EQ(before->duration, 10);  // the jump's own time
}

TEST(EngineFTracks, CandidateAtTheJumpStartsANewTrack) {
  JumpCase f;
  const JumpF j = *f.Jump(*f.t);
  f.Age();
  CandidateF* c = f.Cand(j.x, j.y, 10, 0, 4, 0);
  f.List({c});
  f.Take(*c, *f.t);
  f.Update();
  ASSERT_EQ(f.Count(), 2);
  TrackF* n = f.First();
  EXPECT_NE(n, f.t);
  EXPECT_EQ(f.t->state, ts::kDropped);  // the young Track gave up the Candidate
  EXPECT_EQ(f.t->missed, 1);
  EXPECT_EQ(f.Jump(*f.t), nullptr);
  // The new Track started at the jump's centre (140) and took the Candidate
  // at once, smoothed toward its own prediction there.
  EXPECT_EQ(n->previousX, 140);
  EXPECT_EQ(n->currentX, (64 * 132 + 400 * 140) / 464);
  EXPECT_EQ(n->stepEstimate, 0);
  EXPECT_EQ(n->state, ts::kNew);
  EXPECT_EQ(n->frames, 1);
  EXPECT_EQ(f.Jump(*n), nullptr);
}

// Confirmed jump with the Candidate beyond the gate again: the new Track
// opens its own record with no time of its own (velocity over one frame,
// the record's time 0).
TEST(EngineFTracks, ConfirmedJumpFarFromTheNewTrackOpensItsRecord) {
  JumpCase f;
  JumpF& j = *f.Jump(*f.t);
  j.x = 400;  // the record's position far from its centre (140, 100)
  j.y = 100;
  f.Age();
  // m = 50^2 above the gate of 1,500; g = 350^2, g / 8 >= m.
  CandidateF* c = f.Cand(450, 100, 10, 0, 4, 0);
  f.List({c});
  f.Take(*c, *f.t);
  f.Update();
  ASSERT_EQ(f.Count(), 2);
  TrackF* n = f.First();
  const JumpF* nj = f.Jump(*n);
  ASSERT_NE(nj, nullptr);
  EXPECT_EQ(n->currentX, 140);
  EXPECT_EQ(nj->sinceUpdate, 0);
  const std::int64_t e = 310 * 310;
  const std::int64_t x = (e * 450 + 400 * 140) / (e + 400);
  EXPECT_EQ(nj->x, x);
  const std::int64_t g = (x - 140) * (x - 140), s = 2 * g / 3;
  EXPECT_EQ(nj->stepEstimate, s);
  // Below the blend weight w = 250,000 with N's step 0 and velocity 0: r s / w.
  const std::int64_t r = (x - 140) * 32 / 10, v = r * s / 250000;
  EXPECT_EQ(nj->velocityX, v);
  EXPECT_EQ(nj->accelX, v * 32 / 10);
}

// Two Tracks (kept boxes 20 wide) share one Candidate (match 2, each
// Track 0x82): each goes to the Candidate's box centre plus its offset from
// the union's centre scaled to the Candidate, smoothed toward its own
// prediction (its position): (e c + 400 p) / (e + 400).
TEST(EngineFTracks, SharedCandidateIsSplitByTheTracksOffsets) {
  struct Case {
    std::int16_t a, b, centre, half;
    std::int64_t ea, eb;
  };
  const Case cases[] = {
      // Union 90..150 (centre 120), the Candidate 60 wide at 120: 100 and 140, unmoved.
      {100, 140, 120, 30, 100, 140},
      // Union 90..190 (centre 140), 50 wide at 200: 200 -/+ 40 x 50 / 100 = 180 and 220.
      {100, 180, 200, 25, (6400 * 180 + 400 * 100) / 6800, (1600 * 220 + 400 * 180) / 2000},
  };
  for (const Case& k : cases) {
    Tracks f;
    TrackF* a = f.Put(k.a, 100);
    TrackF* b = f.Put(k.b, 100);
    f.Age();
    CandidateF* c = f.Cand(k.centre, 100, k.half);
    f.List({c});
    f.Link(*c, *a);
    f.Link(*c, *b);
    a->accepted = b->accepted = 0x82;
    c->match = 2;
    f.Update();
    EXPECT_EQ(a->currentX, k.ea) << k.centre;
    EXPECT_EQ(b->currentX, k.eb) << k.centre;
    EXPECT_EQ(a->frames, 2);
    EXPECT_EQ(b->frames, 2);
    EXPECT_EQ(f.Count(), 2);  // no Track of its own
    // The temporaries went back to the top end, which the frame's end dropped.
    EXPECT_EQ(static_cast<std::uint32_t>(f.A().top), static_cast<std::uint32_t>(f.A().frameMark));
  }
}

// With the low end full the Track keeps its old kept Polygon, moved by its own step.
TEST(EngineFTracks, FullLowEndMovesTheKeptPolygon) {
  Tracks f;
  TrackF* t = f.Put(100, 100);
  f.Age();
  CandidateF* c = f.Cand(140, 100);
  f.List({c});
  f.Take(*c, *t);
  f.A().top = static_cast<std::uint32_t>(f.A().low);  // nothing more at either end
  f.Update();
  const engine::Polygon* kept = f.A().At(Ref<engine::Polygon>(t->keptPolygon));
  ASSERT_NE(kept, nullptr);
  EXPECT_GT(t->currentX, 100);
  EXPECT_EQ(kept->minX, 90 + (t->currentX - 100));
  EXPECT_EQ(kept->maxY, 110);
}

TEST(EngineFTracks, TrackWithSeveralCandidatesMovesTowardTheirUnion) {
  Tracks f;
  TrackF* t = f.Put(100, 100);  // kept box 90..110
  f.Age();
  CandidateF* c1 = f.Cand(120, 100, 5, 0, 4, 2);  // 115..125, exclusive
  CandidateF* c2 = f.Cand(130, 100, 5, 0, 4, 0);  // 125..135, none exclusive: left out
  f.List({c1, c2});
  f.Link(*c1, *t);
  f.Link(*c2, *t);
  c1->match = c2->match = 1;
  t->accepted = 2;
  f.Update();
  // Union 115..125 against 90..110: the smaller edge difference is 15; y spans.
  EXPECT_EQ(t->currentX, (225 * 115 + 400 * 100) / 625);
  EXPECT_EQ(t->currentY, 100);
  EXPECT_EQ(f.Count(), 1);
}

TEST(EngineFTracks, BoxShift) {
  struct Case {
    int kMin, kMax, min, max, shift;
  };
  for (const Case c : {Case{0, 10, 2, 8, 0}, Case{2, 8, 0, 10, 0}, Case{0, 10, 5, 30, 5}, Case{0, 10, -20, 4, -6},
                       Case{0, 10, -3, 9, -1}}) {
    EXPECT_EQ(engine::BoxShift(c.kMin, c.kMax, c.min, c.max), c.shift) << c.min << " " << c.max;
  }
}

TEST(EngineFTracks, ConfirmationRules) {
  struct Case {
    std::uint8_t flags, closed, exclusive;
    std::uint32_t age;
    bool touching;
  };
  const Case cases[] = {
      {0, 4, 3, 0, true},      {0, 4, 2, 50, false},    {0, 4, 2, 60, true},      {0, 4, 0, 100, false},
      {0x41, 4, 3, 80, false}, {0x41, 4, 3, 90, true},  {0x41, 3, 3, 150, false}, {0x41, 3, 1, 160, true},
      {0x10, 3, 3, 0, true},   {0x10, 3, 2, 40, false}, {0x40, 2, 2, 50, false},  {0x40, 2, 2, 60, true},
  };
  for (const Case& c : cases) {
    Tracks f;
    TrackF* t = f.Put(100, 100);
    t->flags = 0;
    t->state = ts::kNew;
    t->candidateFlags = c.flags;
    t->closedCount = c.closed;
    t->exclusiveCount = c.exclusive;
    t->age = c.age - 10;  // FinishTrack adds the frame first
    EngineF::FinishTrack(*t, f.St());
    EXPECT_EQ((t->flags & ts::kTouching) != 0, c.touching) << int(c.flags) << " " << c.age;
    // Confirmed: new -> seen -> confirmed in one frame, flagged as such.
    EXPECT_EQ(t->state, c.touching ? ts::kConfirmed : (c.age > 150 ? ts::kSeen : ts::kNew));
    EXPECT_EQ((t->flags & ts::kConfirmedNow) != 0, c.touching);
  }
}

TEST(EngineFTracks, HeldOrResizedDownTrackIsReleasedAndGetsANewId) {
  Tracks f;
  TrackF* t = f.Put(100, 100);
  f.Core().deadContactTime = 1000;
  t->state = ts::kDown;
  t->id = 4;
  t->flags = ts::kTouching | ts::kLeftAnchor;
  t->anchorTime = 995;
  t->out.historyCount = 3;
  EngineF::FinishTrack(*t, f.St());
  EXPECT_EQ(t->state, ts::kHeld);
  for (std::uint8_t s : {5, 6}) {
    f.Age();
    EXPECT_EQ(t->state, s);
  }
  f.Age();
  EXPECT_EQ(t->state, ts::kConfirmed);
  EXPECT_EQ(t->id, 0);
  EXPECT_EQ(t->flags, ts::kTouching);
  EXPECT_EQ(t->out.historyCount, ts::kNoHistory);
  // Too large is released alike.
  t->state = ts::kDown;
  t->anchorTime = 0;
  f.St().maxSizeLimit = 399;
  EngineF::FinishTrack(*t, f.St());
  EXPECT_EQ(t->state, ts::kHeld);
}

TEST(EngineFTracks, LiftedTrackGoesThroughSevenEightNineAndIsFreed) {
  Tracks f;
  TrackF* t = f.Put(100, 100);
  t->state = ts::kDown;
  t->id = 1;
  const std::uint32_t low = f.A().low;
  f.Age();
  f.List({});
  f.Update();
  EXPECT_EQ(t->state, ts::kLifted);
  EXPECT_EQ(t->missed, 1);
  f.Age();
  EXPECT_EQ(t->state, 8);
  f.Update();  // lifted states are left alone by a miss
  EXPECT_EQ(t->state, 8);
  f.Age();
  EXPECT_EQ(t->state, 9);
  EXPECT_EQ(f.Count(), 1);
  f.Age();
  EXPECT_EQ(f.Count(), 0);
  // Nothing left: the low end is back at its base, its lists empty.
  EXPECT_LT(static_cast<std::uint32_t>(f.A().low), low);
  EXPECT_EQ(static_cast<std::uint32_t>(f.A().low), static_cast<std::uint32_t>(f.A().lowBase));
  EXPECT_EQ(static_cast<std::uint32_t>(f.A().freeHead[static_cast<int>(engine::FreeList::LowTrack)]), 0u);
}

TEST(EngineFTracks, MissesByState) {
  struct Case {
    std::uint8_t state;
    bool touching;
    std::uint8_t after;
  };
  for (const Case c : {Case{0, false, 255}, Case{1, false, 255}, Case{1, true, 2}, Case{2, true, 255}, Case{3, true, 7},
                       Case{4, true, 7}, Case{5, true, 8}, Case{6, true, 9}, Case{7, true, 7}, Case{9, true, 9}}) {
    Tracks f;
    TrackF* t = f.Put(100, 100);
    t->state = c.state;
    t->flags = c.touching ? ts::kTouching : 0;
    EngineF::MissTrack(*t, f.St());
    EXPECT_EQ(t->state, c.after) << int(c.state);
  }
}

TEST(EngineFTracks, TrackAtTheInnerEdgeSurvivesOneMiss) {
  Tracks f;
  TrackF* t = f.Put(100, 100);  // kept box 90..110
  f.St().innerX0 = 95;
  t->state = ts::kDown;
  EngineF::MissTrack(*t, f.St());
  EXPECT_EQ(t->state, ts::kDown);
  EXPECT_EQ(t->missed, 1);
  EngineF::MissTrack(*t, f.St());
  EXPECT_EQ(t->state, ts::kLifted);
  // Away from the edges the first miss counts.
  f.St().innerX0 = 80;
  t->state = ts::kDown;
  t->missed = 0;
  EngineF::MissTrack(*t, f.St());
  EXPECT_EQ(t->state, ts::kLifted);
}

TEST(EngineFTracks, IdsRoundRobin) {
  Tracks f;
  f.Core().maxTouches = 5;
  f.Core().lastTouchId = 5;
  TrackF* a = f.Put(100, 100);
  TrackF* b = f.Put(200, 100);
  a->id = 1;
  b->id = 2;
  EXPECT_EQ(EngineF::NextFreeId(f.St()), 1);
  EXPECT_EQ(f.Core().lastTouchId, 3);
  // Ids released are not handed out again before the others have been.
  a->id = 0;
  EXPECT_EQ(EngineF::NextFreeId(f.St()), 1);
  EXPECT_EQ(f.Core().lastTouchId, 4);
  f.Core().maxTouches = 0;
  EXPECT_EQ(EngineF::NextFreeId(f.St()), 0);
}

TEST(EngineFTracks, AssignIdsOldestFirstUntilNoneIsFree) {
  Tracks f;
  f.Core().maxTouches = 5;
  TrackF* held[5];
  for (int i = 0; i < 5; ++i) {
    held[i] = f.Put(static_cast<std::int16_t>(100 * i), 100);
    held[i]->state = ts::kConfirmed;
    held[i]->age = 100;
  }
  held[1]->age = 300;  // oldest
  held[0]->age = 200;
  held[4]->anchorTime = 50;
  f.Core().deadContactTime = 40;  // too long still: skipped
  EngineF::AssignIds(f.St());
  EXPECT_EQ(held[1]->id, 1);
  EXPECT_EQ(held[0]->id, 2);
  // Equal ages: the one nearer the head (the newest) first.
  EXPECT_EQ(held[3]->id, 3);
  EXPECT_EQ(held[2]->id, 4);
  EXPECT_EQ(held[4]->id, 0);
  EXPECT_EQ(held[4]->state, ts::kConfirmed);
  // All five ids taken: a sixth waits in state 2.
  held[4]->anchorTime = 0;
  held[4]->id = 5;
  held[4]->state = ts::kDown;
  TrackF* sixth = f.Put(700, 100);
  sixth->state = ts::kConfirmed;
  EngineF::AssignIds(f.St());
  EXPECT_EQ(sixth->state, ts::kConfirmed);
  EXPECT_EQ(sixth->id, 0);
}

struct TapCase {
  std::int32_t gate;
  std::uint32_t age;
  std::uint32_t flags;
  std::int16_t tapX;
  std::uint16_t hold, expectHold;
  std::int16_t expectX;
};

TEST(EngineFTracks, ReleasedTapIsRemembered) {
  const TapCase cases[] = {
      {100, 150, 0, 0, 0, 700, 300},            // remembered
      {100, 150, 0, 300, 500, 0, 300},          // a repeat at the same place ends the hold-off
      {0, 150, 0, 0, 0, 0, 0},                  // no tap gate: nothing
      {100, 200, 0, 0, 0, 0, 0},                // too old
      {100, 150, ts::kLeftAnchor, 0, 0, 0, 0},  // moved off
  };
  for (const TapCase& c : cases) {
    Tracks f;
    TrackF* t = f.Put(300, 400);
    f.St().tapGate = c.gate;
    f.St().tapX = c.tapX;
    f.St().tapY = 400;
    f.St().tapHoldOff = static_cast<std::uint16_t>(c.hold + 10);
    t->state = ts::kLifted;
    t->age = c.age;
    t->flags = c.flags;
    // One output cell at (300, 400).
    const std::uint32_t off = engine::ArenaTake(f.A(), engine::FreeList::LowCell);
    auto& cell = *f.A().At(Ref<engine::PolygonVertex>{off});
    cell.x = 300;
    cell.y = 400;
    cell.next = Ref<engine::PolygonVertex>{off};
    t->output = Ref<engine::PolygonVertex>{off};
    f.Age();
    EXPECT_EQ(t->state, 8);
    EXPECT_EQ(f.St().tapHoldOff, c.expectHold) << c.gate << " " << c.age;
    EXPECT_EQ(f.St().tapX, c.expectX) << c.gate << " " << c.age;
  }
}

TEST(EngineFTracks, AgeingCutsTheOutputRingByState) {
  for (std::uint8_t state : {ts::kSeen, ts::kDown}) {
    Tracks f;
    TrackF* t = f.Put(300, 400);
    t->state = state;
    std::uint32_t cells[3];
    for (auto& c : cells) c = engine::ArenaTake(f.A(), engine::FreeList::LowCell);
    for (int i = 0; i < 3; ++i)
      f.A().At(Ref<engine::PolygonVertex>{cells[i]})->next = Ref<engine::PolygonVertex>{cells[(i + 1) % 3]};
    t->output = Ref<engine::PolygonVertex>{cells[2]};  // newest; its next the oldest
    f.Age();
    if (state == ts::kSeen) {
      EXPECT_FALSE(Ref<engine::PolygonVertex>(t->output));
    } else {
      EXPECT_EQ(Ref<engine::PolygonVertex>(t->output).off, cells[2]);
      EXPECT_EQ(f.A().At(Ref<engine::PolygonVertex>{cells[2]})->next.Off(), cells[2]);
    }
    // The cells given back head the low cell list.
    EXPECT_NE(static_cast<std::uint32_t>(f.A().freeHead[static_cast<int>(engine::FreeList::LowCell)]), 0u);
  }
}

TEST(EngineFTracks, TracksAreDrawnAtLevelTwo) {
  Tracks f;
  TrackF* t = f.Put(300, 400);
  t->out.historyCount = 2;
  t->out.hx[0] = 1;
  t->out.hx[1] = 2;
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 1;
  EngineF::DrawTracks(f.St(), list);
  EXPECT_EQ(list.armCount(), 0);
  list.detailLevel = 2;
  EngineF::DrawTracks(f.St(), list);
  // Two output points, prediction and position, two arms each.
  EXPECT_EQ(list.armCount(), 8);
}

}  // namespace
}  // namespace enginef_test
