// Engine E's tracker over hand-laid TouchCandidates: where it differs from
// engine C's (a pen restarted with a Track never down, the 2u still pen, the
// 50 ms wait before the released-point test, equal output points appended,
// pairs carved from the 8-bit frame data, engine B's assignment), the beam
// reset's states and the touches lost while it holds off, and ids that stay
// unique when the maximum is lowered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "EngineEFixture.h"
#include "drawing/DisplayList.h"
#include "engine/e/PoliciesE.h"
#include "engine/stages/PointFilter.h"
#include "engine/stages/TrackRecord.h"
#include "engine/stages/TrackerCoreOf.h"
#include "support/FakeSections.h"
#include "support/LaidCandidates.h"

namespace enginee_test {
namespace {

using engine::FilterBlock;
using engine::TrackH;
namespace track_state = engine::track_state;

struct Cand {
  std::int32_t x = 1000, y = 1000;
  std::uint8_t exclusive = 6;
};

struct Bench : Engine {
  std::int32_t u = 0;

  explicit Bench(std::uint8_t maxTouches = 10, std::uint8_t smoothing = 6) {
    EXPECT_EQ(Create(kDefaultWork, maxTouches), 0);
    Prepare(smoothing);
  }
  void Prepare(std::uint8_t smoothing) {
    u = St().core.u;
    St().core.smoothingSteps = smoothing;
  }
  engine::EngineStateCore& Core() { return St().core; }

  // The frame's first stage, the candidates as the ghost stage leaves them.
  void Begin(const std::vector<Cand>& cands, std::uint8_t interval) {
    EngineState& st = St();
    st.core.frameInterval = interval;
    st.core.frameData = Ref<std::uint8_t>(h.current->data);
    EngineE::AgeTracks(st);
    Arena().shadowMark = static_cast<std::uint32_t>(Arena().low);
    st.core.touchCandidates = Ref<engine::TouchCandidate>{};
    for (auto it = cands.rbegin(); it != cands.rend(); ++it)
      ASSERT_TRUE(support::LayTouchCandidate(st.core, {it->x, it->y, 2 * u, 2 * u, 0, it->exclusive, it->exclusive}));
  }
  void Frame(const std::vector<Cand>& cands, std::uint8_t interval = 10, drawing::DisplayList* list = nullptr) {
    Begin(cands, interval);
    EngineE::UpdateTracks(St(), image.data(), list, params.data());
  }
  void Frames(int n, const std::vector<Cand>& cands) {
    for (int i = 0; i < n; ++i) Frame(cands);
  }

  std::vector<TrackH*> Tracks() { return support::TrackList<TrackH>(Core()); }
  TrackH& Only() {
    const auto all = Tracks();
    EXPECT_EQ(all.size(), 1u);
    return *all.at(0);
  }
  FilterBlock* Pen(const TrackH& t) { return Arena().At(Ref<FilterBlock>(t.tail.filter)); }

  // A ReleasedPoint at (x, y), as a short touch leaves one.
  void LayReleasedPoint(std::int32_t x, std::int32_t y) {
    engine::EngineArena& a = Arena();
    const std::uint32_t off = engine::ArenaTake(a, engine::FreeList::LowRecord);
    ASSERT_NE(off, 0u);
    engine::ReleasedPoint& r = *a.At(Ref<engine::ReleasedPoint>{off});
    r.x = engine::Low16(x);
    r.y = engine::Low16(y);
    r.age = 0;
    r.spare = 0;
    r.next = Ref<engine::ReleasedPoint>(Core().releasedPoints);
    Core().releasedPoints = Ref<engine::ReleasedPoint>{off};
  }
};

// Matched while never down, a Track sits on its candidate's centre and its
// pen starts over there: after this frame's filter step the pen's samples
// and path point are the centre, the sums two centres, the weight 2.
TEST(EngineETracker, ATrackNeverDownFollowsItsCentreAndRestartsItsPen) {
  Bench b;
  const std::int32_t u = b.u;
  const Cand none{1000, 1000, 0};  // no exclusive Shadow: never down
  b.Frame({none});
  ASSERT_NE(b.Pen(b.Only()), nullptr);
  // Each move within the pairing window of the Track's hits.
  const struct {
    std::int32_t x, y;
  } moves[] = {{1000 + 2 * u, 990}, {1000 + 4 * u, 1000}, {1000 + 5 * u + 1, 1003}, {1000 + 3 * u, 1000}};
  for (const auto [x, y] : moves) {
    SCOPED_TRACE(x);
    b.Frame({Cand{x, y, 0}});
    TrackH& t = b.Only();
    const engine::TrackHead& h = t.head;
    EXPECT_EQ(h.flags, 0);
    for (const std::int32_t v : std::initializer_list<std::int32_t>{h.currentX, h.averageX, h.predictedX, h.anchorX})
      EXPECT_EQ(v, x);
    for (const std::int32_t v : std::initializer_list<std::int32_t>{h.currentY, h.averageY, h.predictedY, h.anchorY})
      EXPECT_EQ(v, y);
    EXPECT_EQ(h.speed, 0);
    const FilterBlock* pen = b.Pen(t);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->moving, 0);
    for (const std::int32_t v : std::initializer_list<std::int32_t>{pen->ax, pen->bx, pen->ex, pen->tx})
      EXPECT_EQ(v, x);
    for (const std::int32_t v : std::initializer_list<std::int32_t>{pen->ay, pen->by, pen->ey, pen->ty})
      EXPECT_EQ(v, y);
    EXPECT_EQ(pen->sx, 2 * x);
    EXPECT_EQ(pen->sy, 2 * y);
    EXPECT_EQ(pen->n, 2);
    EXPECT_EQ(pen->tau, 10u);
  }
}

// A down touch's pen stays still while its sample moves less than 2u from
// its path point, adding a sample and a weight each frame; a move of 3u
// starts it. Frames of 5 ms keep it below the 50 ms wait.
TEST(EngineETracker, AStillPenStaysStillWithinTwoUnits) {
  struct Case {
    const char* name;
    std::int32_t units;  // the move after the first frame, in u
    bool moves;
  };
  for (const Case c : {Case{"a move of u", 1, false}, Case{"a move of 3u", 3, true}}) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.Frame({Cand{}}, 5);
    ASSERT_TRUE(b.Only().head.flags & engine::kTrackDown);
    bool moved = false;
    for (int i = 0; i < 6 && !moved; ++i) {
      const std::int32_t before = b.Pen(b.Only())->n;
      b.Frame({Cand{1000 + c.units * b.u, 1000}}, 5);
      const FilterBlock& pen = *b.Pen(b.Only());
      moved = pen.moving != 0;
      if (!moved) {
        EXPECT_EQ(pen.n, before + 1) << "frame " << i;
      }
    }
    EXPECT_EQ(moved, c.moves);
  }
}

// A still pen starts moving at 50 ms of stillness unless a ReleasedPoint
// lies near; at 30 ms it waits either way.
TEST(EngineETracker, TheReleasedPointTestWaitsFiftyMilliseconds) {
  struct Case {
    const char* name;
    bool releasedPointNear;
    int stillMs;
    bool moving;
  };
  const Case cases[] = {
      {"30 ms, nothing near", false, 30, false},  {"30 ms, a point near", true, 30, false},
      {"50 ms, nothing near", false, 50, true},   {"50 ms, a point near", true, 50, false},
      {"190 ms, a point near", true, 190, false}, {"200 ms, a point near", true, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    if (c.releasedPointNear) b.LayReleasedPoint(1000 + b.u, 1000);
    b.Frame({Cand{}});  // the pen is made, still, at 0 ms
    for (int ms = 10; ms < c.stillMs; ms += 10) b.Frame({Cand{}});
    ASSERT_EQ(b.Pen(b.Only())->moving, 0);
    b.Frame({Cand{}});
    EXPECT_EQ(b.Pen(b.Only())->moving != 0, c.moving);
  }
}

// The cells of a ring after appending (10, 20) three times, then (11, 20):
// a new ring holds its first point twice, every further point adds a cell.
TEST(EngineETracker, AnEqualOutputPointIsAppendedAgain) {
  Bench b;
  TrackH t{};
  for (int i = 0; i < 3; ++i) engine::e::FilterE::Append(t, 10, 20, b.Arena(), nullptr);
  engine::e::FilterE::Append(t, 11, 20, b.Arena(), nullptr);
  std::vector<std::pair<int, int>> cells;
  const Ref<engine::PolygonVertex> newest = t.tail.path;
  Ref<engine::PolygonVertex> c = newest;
  do {
    c = b.Arena().At(c)->next;
    cells.emplace_back(b.Arena().At(c)->x, b.Arena().At(c)->y);
  } while (c != newest && cells.size() < 10);
  const std::vector<std::pair<int, int>> want = {{10, 20}, {10, 20}, {10, 20}, {10, 20}, {11, 20}};
  EXPECT_EQ(cells, want);
}

// Pair records: first whole 20-byte records in the frame's data, one byte
// per beam, then at the arena's low end.
TEST(EngineETracker, PairsAreCarvedFromTheFrameDataFirst) {
  Engine e;
  imageb::Layout l;
  l.beams = 100;
  e.image = imageb::Image(l);
  ASSERT_EQ(e.Create(), 0);
  const std::uint16_t beams = e.St().core.frameBeams;
  ASSERT_GE(beams, 40);
  const std::uint16_t beamCounts[] = {beams, 39, 20, 19, 0};
  for (const std::uint16_t n : beamCounts) {
    SCOPED_TRACE(n);
    Bench b(10, 0);
    b.image = e.image;
    ASSERT_EQ(b.Create(), 0);
    b.Prepare(0);
    const std::vector<Cand> four = {Cand{1000, 1000}, Cand{1000 + b.u, 1000}, Cand{1000, 1000 + b.u},
                                    Cand{1000 + b.u, 1000 + b.u}};
    b.Frame(four);
    ASSERT_EQ(b.Tracks().size(), 4u);
    b.Begin(four, 10);
    b.Core().frameBeams = n;
    auto f = engine::MakeFrame<engine::e::TrackPolicyE>(b.St(), b.image.data(), nullptr, nullptr);
    engine::BuildPairs(f);
    const std::uint32_t data = b.h.current->data.Off(), low = b.Arena().shadowMark;
    std::uint32_t inData = 0, atLow = 0, total = 0;
    for (auto* p = f.PairAt(Ref<engine::CandidateTrackPair>(b.Core().pairs).off); p != nullptr && total < 100;
         p = f.PairAt(p->nextOfFrame.Off())) {
      const std::uint32_t at = b.Arena().RefOf(p).off;
      ++total;
      if (at >= data && at + sizeof(*p) <= data + n) ++inData;
      if (at >= low && at + sizeof(*p) <= static_cast<std::uint32_t>(b.Arena().low)) ++atLow;
    }
    EXPECT_EQ(total, 16u);
    EXPECT_EQ(inData, std::min<std::uint32_t>(n / 20u, total));
    EXPECT_EQ(atLow, total - inData);
  }
}

// Engine B's assignment: a touching Track whose nearest candidate a young
// Track took first wins it back (its age halved exceeds the holder's and the
// holder is not 16 times nearer), though both are equally exclusive.
TEST(EngineETracker, ATouchingTrackTakesItsNearestCandidateFromAYoungerHolder) {
  Bench b;
  const std::int32_t u = b.u;
  b.Frames(20, {Cand{1000, 1000}});
  b.Frame({Cand{1000, 1000}, Cand{1000 + 4 * u, 1000}});  // a young Track beyond the old one's window
  ASSERT_EQ(b.Tracks().size(), 2u);
  b.Frame({Cand{1000 + 5 * u / 2, 1000}});  // nearer the young one
  TrackH* old = nullptr;
  for (TrackH* t : b.Tracks())
    if (t->head.id == 1) old = t;
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->head.misses, 0);
  EXPECT_EQ(old->head.currentX, 1000 + 5 * u / 2);
}

template <typename Node>
int RingSize(const Node* newest) {
  int n = 0;
  for (const Node* c = newest; c != nullptr && n < 100;) {
    ++n;
    c = c->next;
    if (c == newest) break;
  }
  return n;
}

// Over three frames of one still touch, unsmoothed: from level 2 each
// Track's cross and its trace, whose outline takes every output point,
// equal ones too; at level 4 the predictions' crosses as well.
TEST(EngineETracker, TracksAreDrawnWithTheirTraces) {
  struct Case {
    std::uint8_t level;
    int arms, pathPoints, outlinePoints;
  };
  for (const Case c : {Case{1, 0, 0, 0}, Case{2, 6, 3, 3}, Case{4, 10, 3, 3}}) {
    SCOPED_TRACE(int(c.level));
    Bench b(10, 0);
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections, "e-test");
    list.detailLevel = c.level;
    for (int i = 0; i < 3; ++i) b.Frame({Cand{}}, 10, &list);
    EXPECT_EQ(list.armCount(), c.arms);
    const drawing::TouchTrace* trace = list.traces();
    if (c.pathPoints == 0) {
      EXPECT_EQ(trace, nullptr);
      continue;
    }
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->key, static_cast<const void*>(&b.Only()));
    EXPECT_EQ(trace->next, nullptr);
    EXPECT_EQ(RingSize(trace->path), c.pathPoints);
    EXPECT_EQ(RingSize(trace->outline), c.outlinePoints);
    EXPECT_EQ(trace->outline->x, 1000);
    EXPECT_EQ(trace->outline->y, 1000);
  }
}

struct StateAndId {
  int state, id;
  bool operator==(const StateAndId&) const = default;
};

// The beam reset ends new and confirmed Tracks, loses one waiting for its
// id, and leaves a touching one; the hold-off then sends no candidates, so
// the touch is lost after four misses, its id comes back through states
// 7 to 9, and a touch after the hold-off gets it again.
TEST(EngineETracker, DuringTheBeamResetHoldOffATouchIsLostAndItsIdReturns) {
  Bench b(1);
  const Cand touching{1000, 1000}, waiting{3000, 1000, 3}, confirmed{5000, 1000, 0};
  b.Frames(20, {touching, waiting, confirmed});
  b.Frame({touching, waiting, confirmed, Cand{7000, 1000}});
  auto seen = [&](std::int32_t x) -> StateAndId {
    for (TrackH* t : b.Tracks())
      if (std::abs(t->head.currentX - x) < b.u) return {t->head.state, t->head.id};
    return {-1, -1};
  };
  ASSERT_EQ(seen(1000), (StateAndId{3, 1}));
  ASSERT_EQ(seen(3000), (StateAndId{2, 255}));
  ASSERT_EQ(seen(5000), (StateAndId{1, 255}));
  ASSERT_EQ(seen(7000), (StateAndId{0, 255}));
  EngineE::ResetBeams(b.St());
  EXPECT_EQ(seen(1000), (StateAndId{3, 1}));
  EXPECT_EQ(seen(3000), (StateAndId{7, 255}));
  EXPECT_EQ(seen(5000), (StateAndId{255, 255}));
  EXPECT_EQ(seen(7000), (StateAndId{255, 255}));
  const std::vector<StateAndId> lost = {{3, 1}, {3, 1}, {3, 1}, {7, 1}, {8, 1}, {9, 1}, {-1, -1}};
  for (std::size_t i = 0; i < lost.size(); ++i) {
    b.Frame({});
    EXPECT_EQ(seen(1000), lost[i]) << "frame " << i;
  }
  EXPECT_TRUE(b.Tracks().empty());
  EXPECT_EQ(b.St().ringFree, 1);
  b.Frames(3, {touching});
  EXPECT_EQ(seen(1000), (StateAndId{3, 1}));
}

// ProcessFrame runs both stages: with no candidates from the frame a touch
// is lost and freed, its id goes back and the frame answers 105.
TEST(EngineETracker, ProcessFrameAgesAndUpdatesTheTracks) {
  Bench b(2);
  b.Frames(20, {Cand{}});
  ASSERT_EQ(b.Only().head.id, 1);
  const std::vector<std::uint8_t> lit(static_cast<std::uint16_t>(b.Core().frameBeams), 200);
  for (int i = 0; i < 10; ++i) b.Engine::Frame(lit);
  EXPECT_TRUE(b.Tracks().empty());
  EXPECT_EQ(b.St().ringFree, 2);
  EXPECT_EQ(EngineE::ProcessFrame(b.h, nullptr), engine::result::kNoCandidateA);
}

// Fingers come and go over a thousand frames while Configure lowers the
// maximum: no two Tracks ever hold one id, none holds an id past the
// maximum, and every id is either held or free in the ring.
TEST(EngineETracker, LoweringTheMaximumKeepsIdsUnique) {
  Bench b(6);
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  bool on[6] = {};
  std::uint8_t maximum = 6;
  const struct {
    int frame;
    std::uint8_t value;
  } lowerings[] = {{250, 4}, {500, 2}, {750, 3}};
  int lowered = 0, touching = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    for (const auto& l : lowerings)
      if (l.frame == frame) {
        imageb::Params p;
        p.options = {4, 1, l.value};
        ASSERT_EQ(b.Configure(p), 0);
        b.Prepare(6);
        maximum = l.value;
        ++lowered;
      }
    if (frame % 4 == 0)
      for (bool& f : on)
        if (next() % 5 == 0) f = !f;
    std::vector<Cand> cands;
    for (int i = 0; i < 6; ++i)
      if (on[i]) cands.push_back(Cand{1000 * (i + 1) + static_cast<std::int32_t>(next() % 9) - 4, 1000});
    b.Frame(cands);
    std::vector<int> held;
    for (TrackH* t : b.Tracks())
      if (t->head.id != engine::kNoTouchId) held.push_back(t->head.id);
    touching += held.empty() ? 0 : 1;
    std::sort(held.begin(), held.end());
    ASSERT_EQ(std::adjacent_find(held.begin(), held.end()), held.end()) << "frame " << frame;
    for (const int id : held) ASSERT_TRUE(id >= 1 && id <= maximum) << "frame " << frame << ", id " << id;
    ASSERT_EQ(held.size() + b.St().ringFree, maximum) << "frame " << frame;
  }
  EXPECT_EQ(lowered, 3);
  EXPECT_GT(touching, 500);
}

}  // namespace
}  // namespace enginee_test
