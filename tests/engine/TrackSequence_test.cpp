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

#include "Scene.h"
#include "drawing/DisplayList.h"
#include "engine/Ghosts.h"
#include "engine/Tracker.h"
#include "support/FakeSections.h"

using namespace engine;
using scene::Scene;

namespace {

// A TouchCandidate as the ghost stage leaves it: a box around (x, y).
struct Cand {
  std::int32_t x, y;
  std::int32_t w = 0, h = 0;      // 0: 2u
  std::uint8_t misses = 0;        // below 64: a crossing
  std::uint8_t exclusive = 6;
  std::uint8_t support = 6;
};

struct Seen {
  std::uint8_t state, id;
  std::uint16_t flags;
  std::int16_t x, y, width, height;
  std::uint8_t matches, misses;
  std::uint16_t age;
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
    ClipContext& ctx = StateClip(s);
    s.touchCandidates = Ref<TouchCandidate>{};
    std::uint16_t crossings = 0;
    for (auto it = cands.rbegin(); it != cands.rend(); ++it) {
      const Cand& c = *it;
      const std::int32_t w = c.w != 0 ? c.w : 2 * u, h = c.h != 0 ? c.h : 2 * u;
      const std::int32_t x0 = c.x - w / 2, y0 = c.y - h / 2;
      Polygon* p = NewEmptyPolygon(ctx);
      ASSERT_NE(p, nullptr);
      AddVertex(Low16(x0), Low16(y0), *p, ctx);
      AddVertex(Low16(x0 + w), Low16(y0), *p, ctx);
      AddVertex(Low16(x0 + w), Low16(y0 + h), *p, ctx);
      AddVertex(Low16(x0), Low16(y0 + h), *p, ctx);
      auto& box = *a.At(Ref<TouchBox>{ArenaTake(a, FreeList::TopPolygon)});
      box.centreX = Low16(c.x);
      box.centreY = Low16(c.y);
      box.width = Low16(w);
      box.height = Low16(h);
      box.area = static_cast<std::uint32_t>(w * h);
      auto& t = *a.At(Ref<TouchCandidate>{ArenaTake(a, FreeList::TopRecord24)});
      std::memset(static_cast<void*>(&t), 0, sizeof(t));
      t.misses = c.misses;
      t.support = c.support;
      t.exclusive = c.exclusive;
      t.polygon = a.RefOf(p);
      t.box = a.RefOf(&box);
      t.next = Ref<TouchCandidate>(s.touchCandidates);
      s.touchCandidates = a.RefOf(&t);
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
      out.push_back({h.state, h.id, h.flags, h.currentX, h.currentY, h.width, h.height, h.matches, h.misses, h.age});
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
    for (auto* r = a.At(Ref<ReleasedPoint>(s.releasedPoints)); r != nullptr && n < 100; r = a.At(Ref<ReleasedPoint>(r->next))) ++n;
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

}  // namespace
