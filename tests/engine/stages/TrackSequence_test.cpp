// The tracker over sequences of frames: hand-built TouchCandidates laid into
// a real engine's arena each frame (after the frame's AgeTracks, where the
// ghost stage would leave them), then UpdateTracks. The tables give each
// frame's candidates and what the Tracks must show afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "../support/Scene.h"
#include "drawing/DisplayList.h"
#include "engine/stages/Ghosts.h"
#include "engine/stages/Tracker.h"
#include "support/FakeSections.h"
#include "support/LaidCandidates.h"

using namespace engine;
using scene::Scene;

namespace {

// A TouchCandidate as the ghost stage leaves it: a box around (x, y).
struct Cand {
  std::int32_t x, y;
  std::int32_t w = 0, h = 0;  // 0: 2u
  std::uint8_t misses = 0;    // below 64: a crossing
  std::uint8_t exclusive = 6;
  std::uint8_t support = 6;
};

struct Seen {
  std::uint8_t state, id;
  std::uint16_t flags;
  std::int16_t x, y, width, height;
  std::uint8_t matches, misses;
  std::uint16_t age, speed;
};

template <typename E>
struct Bench {
  using T = std::conditional_t<std::is_same_v<E, EngineA>, TrackA, TrackH>;
  Scene<E> sc;
  typename E::State& st;
  EngineStateCore& s;
  EngineArena& a;
  std::int32_t u;

  explicit Bench(const char* series, std::uint8_t maxTouches = 10)
      : sc(*sim::DescribeSeries(series)), st(sc.State()), s(sc.Core()), a(sc.Arena()), u(s.u) {
    sc.Run(5);  // a real frame's intensity bytes, where the pairs go first
    s.maxTouches = maxTouches;
    s.smoothingSteps = 0;  // the filter appends the raw position to the path
    s.tracks = Ref<Track>{};
    s.releasedPoints = Ref<ReleasedPoint>{};
    s.lastTouchId = 0;
  }

  // One frame: ageing, the candidates at the top end, the update.
  void Frame(const std::vector<Cand>& cands, drawing::DisplayList* list = nullptr, std::uint8_t interval = 10) {
    s.frameInterval = interval;
    E::AgeTracks(st);
    a.shadowMark = static_cast<std::uint32_t>(a.low);
    s.touchCandidates = Ref<TouchCandidate>{};
    std::uint16_t crossings = 0;
    for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
      const Cand& c = *it;
      const std::int32_t w = c.w != 0 ? c.w : 2 * u, h = c.h != 0 ? c.h : 2 * u;
      ASSERT_TRUE(support::LayTouchCandidate(s, {c.x, c.y, w, h, c.misses, c.exclusive, c.support}));
      if (c.misses < 64) ++crossings;
    }
    s.touchCandidateCount = crossings;
    E::UpdateTracks(st, sc.Image(), list);
  }
  void Frames(int n, const std::vector<Cand>& cands) {
    for (int i = 0; i < n; ++i) Frame(cands);
  }

  std::vector<T*> Records() {
    std::vector<T*> out;
    for (T* t = a.At(FirstTrack<T>(s)); t != nullptr && out.size() < 100; t = a.At(Ref<T>(t->next))) out.push_back(t);
    return out;
  }
  std::vector<Seen> Tracks() {
    std::vector<Seen> out;
    for (T* t : Records()) {
      const TrackHead& h = t->head;
      out.push_back(
          {h.state, h.id, h.flags, h.currentX, h.currentY, h.width, h.height, h.matches, h.misses, h.age, h.speed});
    }
    return out;
  }
  // The Track nearest (x, y) within 3u, if any.
  std::optional<Seen> At(std::int32_t x, std::int32_t y) {
    std::optional<Seen> best;
    std::int32_t bestD = 3 * u;
    for (const Seen& t : Tracks()) {
      const std::int32_t d = std::abs(t.x - x) + std::abs(t.y - y);
      if (d <= bestD) bestD = d, best = t;
    }
    return best;
  }
  int ReleasedPoints() {
    int n = 0;
    for (auto* r = a.At(Ref<ReleasedPoint>(s.releasedPoints)); r != nullptr && n < 100;
         r = a.At(Ref<ReleasedPoint>(r->next)))
      ++n;
    return n;
  }
  // The path ring comes from the point filter; a Track that has none yet gets
  // one cell at its position, so the end of its life sees a path.
  void GivePaths() {
    for (T* t : Records()) {
      if (Ref<PolygonVertex>(t->tail.path)) continue;
      const std::uint32_t off = ArenaTake(a, FreeList::LowCell);
      ASSERT_NE(off, 0u);
      PolygonVertex& v = *a.At(Ref<PolygonVertex>{off});
      v.x = t->head.currentX;
      v.y = t->head.currentY;
      v.next = Ref<PolygonVertex>{off};
      t->tail.path = Ref<PolygonVertex>{off};
    }
  }
  std::int32_t X(double fx) { return static_cast<std::int32_t>(s.activeX + fx * s.activeWidth); }
  std::int32_t Y(double fy) { return static_cast<std::int32_t>(s.activeY + fy * s.activeHeight); }
};

std::string Describe(const std::vector<Seen>& ts) {
  std::string out;
  for (const Seen& t : ts)
    out += "{state " + std::to_string(t.state) + " id " + std::to_string(t.id) + " at " + std::to_string(t.x) + "," +
           std::to_string(t.y) + " misses " + std::to_string(t.misses) + "} ";
  return out;
}

// ---- Ids ---------------------------------------------------------------------

struct RotationCase {
  std::uint8_t maxTouches;
  std::uint8_t thirdId;
};

template <typename E>
void IdRotation(const char* series) {
  for (const RotationCase& c : std::vector<RotationCase>{{10, 3}, {3, 3}, {2, 1}}) {
    SCOPED_TRACE("maximum " + std::to_string(c.maxTouches));
    Bench<E> b(series, c.maxTouches);
    const Cand p{b.X(0.2), b.Y(0.5)}, q{b.X(0.5), b.Y(0.5)}, r{b.X(0.8), b.Y(0.5)};
    b.Frames(8, {p});
    ASSERT_EQ(b.At(p.x, p.y)->id, 1) << Describe(b.Tracks());
    b.Frames(8, {p, q});
    ASSERT_EQ(b.At(q.x, q.y)->id, 2) << Describe(b.Tracks());
    // p is lifted away: lost, then freed, and its id with it.
    b.Frames(10, {q});
    ASSERT_EQ(b.Tracks().size(), 1u) << Describe(b.Tracks());
    b.Frames(8, {q, r});
    EXPECT_EQ(b.At(r.x, r.y)->id, c.thirdId) << Describe(b.Tracks());
    EXPECT_EQ(b.At(q.x, q.y)->id, 2);
  }
}
TEST(TrackSequence, IdsRotateFromTheLastOneGivenEngineA) { IdRotation<EngineA>("R7A2"); }
TEST(TrackSequence, IdsRotateFromTheLastOneGivenEngineH) { IdRotation<EngineH>("R8A1"); }

template <typename E>
void MaximumTouches(const char* series) {
  Bench<E> b(series, 2);
  const std::vector<Cand> three = {{b.X(0.2), b.Y(0.3)}, {b.X(0.5), b.Y(0.6)}, {b.X(0.8), b.Y(0.3)}};
  b.Frames(10, three);
  int withId = 0, waiting = 0;
  for (const Seen& t : b.Tracks()) {
    if (t.state == track_state::kDownWithId && t.id != kNoTouchId) ++withId;
    if (t.state == track_state::kDown && t.id == kNoTouchId) ++waiting;
  }
  EXPECT_EQ(withId, 2) << Describe(b.Tracks());
  EXPECT_EQ(waiting, 1) << Describe(b.Tracks());
  // One with an id goes away: once it is freed the waiting Track takes its id.
  std::uint8_t freedId = 0;
  std::vector<Cand> rest;
  for (const Cand& c : three)
    if (b.At(c.x, c.y)->id == 1) freedId = 1;
    else rest.push_back(c);
  ASSERT_EQ(freedId, 1);
  b.Frames(10, rest);
  std::vector<std::uint8_t> ids;
  for (const Seen& t : b.Tracks()) ids.push_back(t.id);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), 1), ids.end()) << Describe(b.Tracks());
  EXPECT_NE(std::find(ids.begin(), ids.end(), 2), ids.end()) << Describe(b.Tracks());
}
TEST(TrackSequence, TheTrackPastTheMaximumWaitsInStateTwoEngineA) { MaximumTouches<EngineA>("R7A2"); }
TEST(TrackSequence, TheTrackPastTheMaximumWaitsInStateTwoEngineH) { MaximumTouches<EngineH>("R8A1"); }

template <typename E>
void OneFrameCandidate(const char* series) {
  Bench<E> b(series);
  const std::uint32_t base = b.a.lowBase;
  b.Frame({{b.X(0.5), b.Y(0.5)}});
  ASSERT_EQ(b.Tracks().size(), 1u);
  EXPECT_EQ(b.Tracks()[0].state, track_state::kNew);
  b.Frame({});
  ASSERT_EQ(b.Tracks().size(), 1u);
  EXPECT_EQ(b.Tracks()[0].state, track_state::kFree);
  EXPECT_EQ(b.Tracks()[0].id, kNoTouchId);
  b.Frame({});
  EXPECT_TRUE(b.Tracks().empty());
  EXPECT_EQ(b.s.lastTouchId, 0);
  // Nothing lives at the low end any more: it starts again at its base.
  b.Frame({});
  EXPECT_EQ(static_cast<std::uint32_t>(b.a.low), base);
}
TEST(TrackSequence, AOneFrameCandidateNeverGetsAnIdEngineA) { OneFrameCandidate<EngineA>("R7A2"); }
TEST(TrackSequence, AOneFrameCandidateNeverGetsAnIdEngineH) { OneFrameCandidate<EngineH>("R8A1"); }

// ---- The end of a Track ------------------------------------------------------------

// The states one Track shows after each frame once its candidate is gone
// (0: freed), and whether it leaves a ReleasedPoint.
struct LostCase {
  const char* name;
  int heldFrames;  // frames with the candidate (10 ms each), from creation
  std::vector<int> states;
  bool released;
};

template <typename E>
void LostSequence(const char* series, const std::vector<LostCase>& cases) {
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench<E> b(series);
    const Cand p{b.X(0.4), b.Y(0.6)};
    b.Frames(c.heldFrames, {p});
    ASSERT_EQ(b.Tracks().size(), 1u);
    ASSERT_EQ(b.Tracks()[0].state, track_state::kDownWithId) << Describe(b.Tracks());
    b.GivePaths();
    std::vector<int> states;
    for (std::size_t f = 0; f < c.states.size(); ++f) {
      b.Frame({});
      const auto ts = b.Tracks();
      ASSERT_LE(ts.size(), 1u);
      states.push_back(ts.empty() ? 0 : ts[0].state);
      // The id stays until the Track is freed.
      if (!ts.empty()) {
        EXPECT_EQ(ts[0].id, 1);
      }
    }
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(b.ReleasedPoints(), c.released ? 1 : 0);
    if (c.released) {
      const ReleasedPoint& r = *b.a.At(Ref<ReleasedPoint>(b.s.releasedPoints));
      EXPECT_LE(std::abs(r.x - p.x) + std::abs(r.y - p.y), 2 * b.u);
      // 800 ms later it is gone; the low end then starts again.
      for (int f = 0; f < 82; ++f) b.Frame({});
      EXPECT_EQ(b.ReleasedPoints(), 0);
      EXPECT_EQ(static_cast<std::uint32_t>(b.a.low), static_cast<std::uint32_t>(b.a.lowBase));
    }
  }
}

TEST(TrackSequence, ALostTrackCoastsThenGoesSevenEightNineEngineA) {
  LostSequence<EngineA>("R7A2", {
                                    // Down with an id at 10 ms: young, lost after one miss.
                                    {"young", 3, {3, 7, 8, 9, 0}, true},
                                    // Older than 49 ms: two misses first.
                                    {"older", 10, {3, 3, 7, 8, 9, 0}, true},
                                    // 500 ms and more: no released point.
                                    {"old", 52, {3, 3, 7, 8, 9, 0}, false},
                                });
}
TEST(TrackSequence, ALostTrackCoastsThenGoesSevenEightNineEngineH) {
  LostSequence<EngineH>("R8A1", {
                                    // Its id comes at 40 ms: young, one miss.
                                    {"young", 5, {3, 7, 8, 9, 0}, true},
                                    // 50 ms and older: three misses.
                                    {"older", 10, {3, 3, 3, 7, 8, 9, 0}, true},
                                    {"old", 52, {3, 3, 3, 7, 8, 9, 0}, false},
                                });
}

// A contact held still past the dead-contact time loses its down bit and
// goes through the lifted states; it keeps its candidate, so the dead
// contact comes back neither under its id nor as a new touch.
template <typename E>
void DeadContact(const char* series) {
  Bench<E> b(series);
  b.s.deadContactTime = 200;
  const Cand p{b.X(0.5), b.Y(0.5)};
  std::vector<std::pair<int, int>> seen;  // state, id
  for (int f = 0; f < 30; ++f) {
    b.Frame({p});
    const auto ts = b.Tracks();
    ASSERT_EQ(ts.size(), 1u) << "frame " << f << ": " << Describe(ts);
    seen.push_back({ts[0].state, ts[0].id});
  }
  // Down with id 1 until the still time reaches 200 ms, then 4, 5, 6 with the
  // id, then 1 without id or flags, for good.
  std::size_t lift = 0;
  while (lift < seen.size() && seen[lift].first != 4) ++lift;
  ASSERT_LT(lift + 4, seen.size());
  EXPECT_EQ(seen[lift - 1], (std::pair<int, int>{3, 1}));
  EXPECT_EQ(seen[lift], (std::pair<int, int>{4, 1}));
  EXPECT_EQ(seen[lift + 1], (std::pair<int, int>{5, 1}));
  EXPECT_EQ(seen[lift + 2], (std::pair<int, int>{6, 1}));
  for (std::size_t f = lift + 3; f < seen.size(); ++f) EXPECT_EQ(seen[f], (std::pair<int, int>{1, 255})) << f;
  EXPECT_EQ(b.Tracks()[0].flags, 0);
  // It moves: the still time starts again and the touch comes back with a new id.
  b.Frames(6, {{p.x + 3 * b.u, p.y}});
  ASSERT_EQ(b.Tracks().size(), 1u);
  EXPECT_EQ(b.Tracks()[0].state, track_state::kDownWithId);
  EXPECT_EQ(b.Tracks()[0].id, 2);
}
TEST(TrackSequence, ADeadContactIsLiftedAndStaysLiftedEngineA) { DeadContact<EngineA>("R7A2"); }
TEST(TrackSequence, ADeadContactIsLiftedAndStaysLiftedEngineH) { DeadContact<EngineH>("R8A1"); }

// ---- Positions -----------------------------------------------------------------

// A Track moving 10 units a frame, then left without its candidate: where it
// coasts, frame by frame, until it is lost (worked out by hand from the
// running average and prediction).
template <typename E>
void Coasting(const char* series, const std::vector<int>& xs, const std::vector<int>& states) {
  Bench<E> b(series);
  const std::int32_t y = b.Y(0.7);
  for (int k = 0; k < 8; ++k) b.Frame({{512 + 10 * k, y}});
  ASSERT_EQ(b.Tracks().size(), 1u);
  ASSERT_EQ(b.Tracks()[0].x, 582);
  // The step is taken from the updated average: 5, 8, 9, then 10 a frame.
  ASSERT_EQ(b.Tracks()[0].speed, 9);
  ASSERT_EQ(b.Tracks()[0].state, track_state::kDownWithId);
  std::vector<int> gotX, gotStates;
  for (std::size_t f = 0; f < xs.size(); ++f) {
    b.Frame({});
    gotX.push_back(b.Tracks()[0].x);
    gotStates.push_back(b.Tracks()[0].state);
    EXPECT_EQ(b.Tracks()[0].y, y);
  }
  EXPECT_EQ(gotX, xs);
  EXPECT_EQ(gotStates, states);
}
// Average 572 and prediction 592 at x 582. A steps two thirds of the way to
// the prediction; H moves the average a quarter of the way and sits on it.
TEST(TrackSequence, ALostTrackCoastsTowardItsPredictionEngineA) {
  Coasting<EngineA>("R7A2", {588, 594, 594}, {3, 3, 7});
}
TEST(TrackSequence, ALostTrackCoastsTowardItsPredictionEngineH) {
  Coasting<EngineH>("R8A1", {577, 582, 587, 592}, {3, 3, 3, 7});
}

// A Track not yet down takes each candidate's centre as a new Track does,
// every position on it, with no running average to drag it back; once down
// it averages.
template <typename E>
void NotYetDown(const char* series) {
  Bench<E> b(series);
  const std::int32_t x = b.X(0.4), y = b.Y(0.4), step = 2 * b.u;
  const Cand weak{x, y, 0, 0, 0, 0, 3};  // no exclusive Shadow: it cannot go down
  b.Frame({weak});
  b.Frame({{x + step, y, 0, 0, 0, 0, 3}});
  ASSERT_EQ(b.Records().size(), 1u);
  const TrackHead& h = b.Records()[0]->head;
  ASSERT_EQ(h.flags & kTrackDown, 0);
  EXPECT_EQ(h.currentX, x + step);
  EXPECT_EQ(h.averageX, x + step);
  EXPECT_EQ(h.predictedX, x + step);
  EXPECT_EQ(h.speed, 0);
  // Strong candidates put it down; from then on the positions are averaged.
  b.Frames(3, {{x + step, y}});
  ASSERT_NE(b.Records()[0]->head.flags & kTrackDown, 0);
  b.Frame({{x + 2 * step, y}});
  EXPECT_EQ(b.Records()[0]->head.currentX, x + 2 * step);
  EXPECT_EQ(b.Records()[0]->head.averageX, x + step + step / 2);
}
TEST(TrackSequence, ATrackNotYetDownTakesTheCandidatesCentreEngineA) { NotYetDown<EngineA>("R7A2"); }
TEST(TrackSequence, ATrackNotYetDownTakesTheCandidatesCentreEngineH) { NotYetDown<EngineH>("R8A1"); }

// A down Track (x 512, y 320, 100 x 100) meets a single-axis candidate: the
// box gives the other axis; the candidate's axis is reconciled with the
// Track's span Tl..Tr = 462..562 (y: 270..370).
struct SpanCase {
  const char* name;
  std::uint8_t misses;
  Cand box;
  std::int16_t x, y, width, height;
};

template <typename E>
void SingleAxis(const char* series) {
  const std::vector<SpanCase> cases = {
      // Cl 412 < Tl, Cr 552 <= Tr: L' = 462 + 2 (552 - 562) = 442; (442 + 552) / 2.
      {"left overhang", kSingleAxis1, {482, 330, 140, 60}, 497, 330, 100, 60},
      // Cl 412 < Tl and Cr 612 > Tr: x stays.
      {"wider both sides", kSingleAxis1, {512, 330, 200, 60}, 512, 330, 100, 60},
      // Cl 472 >= Tl, Cr 612 > Tr: R' = 562 + 2 (472 - 462) = 582; (472 + 582) / 2.
      {"right overhang", kSingleAxis1, {542, 330, 140, 60}, 527, 330, 100, 60},
      // Inside: half-way, and the width too.
      {"inside", kSingleAxis1, {522, 330, 60, 60}, 517, 330, 80, 60},
      // Axis 0: x from the box, y half-way inside 270..370.
      {"inside, other axis", kSingleAxis0, {500, 330, 60, 60}, 500, 325, 60, 80},
      // A crossing takes the box as it is.
      {"crossing", 3, {482, 330, 140, 60}, 482, 330, 140, 60},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench<E> b(series);
    const Cand held{512, 320, 100, 100};
    b.Frames(6, {held});
    ASSERT_EQ(b.Tracks()[0].state, track_state::kDownWithId);
    ASSERT_EQ(b.Tracks()[0].x, 512);
    Cand one = c.box;
    one.misses = c.misses;
    b.Frame({one});
    ASSERT_EQ(b.Tracks().size(), 1u) << Describe(b.Tracks());
    const Seen t = b.Tracks()[0];
    EXPECT_EQ(t.x, c.x);
    EXPECT_EQ(t.y, c.y);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height);
  }
}
TEST(TrackSequence, ASingleAxisCandidateIsReconciledWithTheTracksSpanEngineA) { SingleAxis<EngineA>("R7A2"); }
TEST(TrackSequence, ASingleAxisCandidateIsReconciledWithTheTracksSpanEngineH) { SingleAxis<EngineH>("R8A1"); }

// ---- The gates -------------------------------------------------------------------

// Engine A pairs a still Track with a candidate up to 9u away per axis while
// there are fewer than three candidates, and up to 18u with three or more.
TEST(TrackSequence, EngineAGatesAStillTrackAtNineUnitsWithFewCandidates) {
  const struct {
    const char* name;
    double offset;  // in u, along x
    bool three;     // two more candidates far away
    bool paired;
  } cases[] = {
      {"8.5u, one candidate", 8.5, false, true},
      {"9.5u, one candidate", 9.5, false, false},
      {"12u, three candidates", 12, true, true},
      {"18.5u, three candidates", 18.5, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench<EngineA> b("R7A2");
    const Cand p{b.X(0.3), b.Y(0.5)};
    std::vector<Cand> others;
    if (c.three) others = {{b.X(0.9), b.Y(0.1)}, {b.X(0.9), b.Y(0.9)}};
    std::vector<Cand> frame = others;
    frame.push_back(p);
    b.Frames(3, frame);
    ASSERT_EQ(b.At(p.x, p.y)->speed, 0);
    const std::int32_t x = p.x + static_cast<std::int32_t>(c.offset * b.u);
    frame = others;
    frame.push_back({x, p.y, 0, 0, 0, 3, 3});  // weak: no old Track adopts it by its polygon
    b.Frame(frame);
    EXPECT_EQ(b.At(x, p.y)->matches, c.paired ? 4 : 1) << Describe(b.Tracks());
  }
}

// A candidate 26u from a Track's prediction lies outside H's gate of 25u;
// it is doubled only for a Track younger than 100 ms with a released point
// near its prediction, and only for that Track.
struct GateCase {
  const char* name;
  int heldFrames;
  bool releasedPoint;
  bool noReleasedDistance;  // the configuration flag that sets the distance to 0
  bool paired;
};

TEST(TrackSequence, EngineHDoublesTheGateOnlyForAYoungTrackNearAReleasedPoint) {
  const std::vector<GateCase> cases = {
      {"young, near a released point", 1, true, false, true},
      {"young, no released point", 1, false, false, false},
      {"young, released distance 0", 1, true, true, false},
      {"110 ms old, near a released point", 12, true, false, false},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench<EngineH> b("R8A1");
    if (c.noReleasedDistance) b.s.releasedPointDistance = 0;
    const Cand near{b.X(0.05), b.Y(0.5)}, far{b.X(0.95), b.Y(0.5)};
    b.Frames(c.heldFrames, {near, far});
    if (c.releasedPoint) {
      ReleasedPoint& r = *b.a.At(Ref<ReleasedPoint>{ArenaTake(b.a, FreeList::LowRecord)});
      r.x = Low16(near.x + 10);
      r.y = Low16(near.y + 10);
      r.age = 0;
      r.next = Ref<ReleasedPoint>{};
      b.s.releasedPoints = b.a.RefOf(&r);
    }
    const std::int32_t off = 26 * b.u;
    // Weak candidates, so that no old Track adopts one by its kept polygon.
    b.Frame({{near.x + off, near.y, 0, 0, 0, 3, 3}, {far.x - off, far.y, 0, 0, 0, 3, 3}});
    // Matched: the Track moved onto the candidate; else a new Track was made there.
    EXPECT_EQ(b.At(near.x + off, near.y)->matches, c.paired ? c.heldFrames + 1 : 1) << Describe(b.Tracks());
    EXPECT_EQ(b.At(far.x - off, far.y)->matches, 1) << Describe(b.Tracks());
  }
}

// ---- Reset, drawing ---------------------------------------------------------------

template <typename E>
void ResetStates(const char* series) {
  Bench<E> b(series);
  b.Frame({{b.X(0.2), b.Y(0.5)}, {b.X(0.4), b.Y(0.5)}, {b.X(0.6), b.Y(0.5)}, {b.X(0.8), b.Y(0.5)}});
  const std::vector<std::uint8_t> before = {0, 1, 2, 3}, after = {255, 255, 7, 3};
  auto records = b.Records();
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) records[i]->head.state = before[i];
  E::ResetTrackStates(b.st);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i]->head.state, after[i]) << i;
}
TEST(TrackSequence, ABeamResetDropsNewTracksAndLosesDownOnesEngineA) { ResetStates<EngineA>("R7A2"); }
TEST(TrackSequence, ABeamResetDropsNewTracksAndLosesDownOnesEngineH) { ResetStates<EngineH>("R8A1"); }

TEST(TrackSequence, AtDetailLevelTwoEachTrackHasItsArmsAndItsTrace) {
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 2;
  Bench<EngineA> b("R7A2");
  const Cand p{b.X(0.3), b.Y(0.6)};
  for (int f = 0; f < 3; ++f) {
    list.Clear();
    b.Frame({p}, &list);
  }
  ASSERT_EQ(b.Records().size(), 1u);
  const TrackA* t = b.Records()[0];
  ASSERT_EQ(t->head.id, 1);
  // The arms of the mark, in white, at the current position.
  struct Arm {
    std::int32_t x, y, dx1, dy1, dx2, dy2;
    std::uint32_t colour;
    bool operator==(const Arm&) const = default;
  };
  std::vector<Arm> arms;
  for (const drawing::DisplayArm* a = list.arms(); a != nullptr; a = a->next)
    arms.push_back({a->x, a->y, a->dx1, a->dy1, a->dx2, a->dy2, a->colour});
  const std::vector<Arm> want = {{p.x, p.y, 5, 0, -5, 0, 0xFFFFFFFFu}, {p.x, p.y, 0, 5, 0, -5, 0xFFFFFFFFu}};
  EXPECT_EQ(arms, want);
  EXPECT_EQ(list.armCount(), 2);
  // One trace, keyed by the Track, with its id and state and this frame's path point.
  const drawing::TouchTrace* trace = list.traces();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->next, nullptr);
  EXPECT_EQ(trace->key, static_cast<const void*>(t));
  EXPECT_EQ(trace->id, 1);
  EXPECT_EQ(trace->state, 3);
  ASSERT_NE(trace->path, nullptr);
  EXPECT_EQ(trace->path->next, trace->path);
  EXPECT_EQ(trace->path->x, p.x);
  EXPECT_EQ(trace->path->y, p.y);
  EXPECT_EQ(trace->path->intervalMs, 10);
  // Level 4 adds the prediction's arms in red.
  list.Clear();
  list.detailLevel = 4;
  b.Frame({p}, &list);
  int red = 0;
  for (const drawing::DisplayArm* a = list.arms(); a != nullptr; a = a->next) red += a->colour == 0xFFFF0000u;
  EXPECT_EQ(red, 2);
  EXPECT_GT(list.arenaInUse, 0);
}

TEST(TrackSequence, EngineHLabelsEachTrackWithItsId) {
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  list.detailLevel = 2;
  Bench<EngineH> b("R8A1");
  const Cand p{b.X(0.3), b.Y(0.6)};
  for (int f = 0; f < 6; ++f) {
    list.Clear();
    b.Frame({p}, &list);
  }
  ASSERT_EQ(b.Tracks()[0].id, 1);
  EXPECT_EQ(list.armCount(), 2);
  EXPECT_EQ(list.traces(), nullptr);  // engine H makes no touch traces
  const drawing::DisplayText* text = list.texts();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text->text), u"1");
  EXPECT_EQ(text->x, p.x);
  EXPECT_EQ(text->y, p.y);
  EXPECT_EQ(text->colour, 0xFF00FF00u);  // down
  EXPECT_EQ(text->next, nullptr);
}

// ---- Assignment ------------------------------------------------------------------

TEST(TrackSequence, ADownTrackTakesItsCandidateBackFromAFreshTrack) {
  Bench<EngineA> b("R7A2");
  const std::int32_t u = b.u, x = b.X(0.5), y = b.Y(0.5);
  b.Frames(10, {{x, y}});
  b.Frame({{x, y}, {x + 3 * u, y}});  // a fresh Track appears 3u away
  ASSERT_EQ(b.Tracks().size(), 2u);
  // The finger moves toward it: the fresh Track is nearer and takes the
  // candidate first; the down Track takes it over.
  const std::int32_t q = x + 5 * u / 2;
  b.Frame({{q, y}});
  const auto ts = b.Tracks();
  ASSERT_EQ(ts.size(), 2u) << Describe(ts);
  const Seen fresh = ts[0], held = ts[1];
  EXPECT_EQ(held.id, 1);
  EXPECT_EQ(held.state, track_state::kDownWithId);
  EXPECT_EQ(held.x, q);
  EXPECT_EQ(held.misses, 0);
  EXPECT_EQ(fresh.state, track_state::kFree) << Describe(ts);
}

// A strong crossing outside every gate goes to the one old Track whose kept
// polygon lies within 9u of it; with two such Tracks it goes to neither.
struct AdoptCase {
  const char* name;
  std::vector<int> tracksAt;  // x offsets in u
  std::uint8_t exclusive;
  bool adopted;
};

TEST(TrackSequence, OneOldTrackAloneAdoptsAStrongCrossingNearItsPolygon) {
  const std::vector<AdoptCase> cases = {
      {"one Track", {0}, 6, true},
      {"two Tracks", {0, 20}, 6, false},
      {"weak crossing", {0}, 3, false},
  };
  for (const AdoptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench<EngineA> b("R7A2");
    const std::int32_t u = b.u, x = b.X(0.2), y = b.Y(0.5);
    std::vector<Cand> held;
    for (int k : c.tracksAt) held.push_back({x + k * u, y});
    b.Frames(12, held);
    // 10u from the first Track: boxes of 2u leave a gap of 8u.
    b.Frame({{x + 10 * u, y, 0, 0, 0, c.exclusive, 6}});
    const auto t = b.At(x + 10 * u, y);
    ASSERT_TRUE(t.has_value()) << Describe(b.Tracks());
    EXPECT_EQ(t->matches, c.adopted ? 13 : 1) << Describe(b.Tracks());
    EXPECT_EQ(b.Tracks().size(), c.adopted ? c.tracksAt.size() : c.tracksAt.size() + 1);
  }
}

}  // namespace
