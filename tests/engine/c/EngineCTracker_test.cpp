// Engine C's tracker over hand-laid TouchCandidates: the state machine, the
// misses before loss, the order of the ids from the ring, the hold timer, a
// held finger's reported point, and the tracker core run with engine E's
// differences, and the beams held under used Shadows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCFixture.h"
#include "engine/c/TrackerC.h"
#include "engine/stages/TrackRecord.h"
#include "engine/stages/ShadowExtract.h"
#include "engine/stages/TrackerCoreOf.h"
#include "support/LaidCandidates.h"

namespace {

using namespace enginec_test;
using engine::TrackH;

constexpr int kNone = -1;

struct Cand {
  std::int32_t x = 1000, y = 1000;
  std::uint8_t kind = 0;  // below 0x40 a crossing; 0x40 / 0x80 one axis
  std::uint8_t exclusive = 6;
};

struct Bench : Engine {
  std::int32_t u = 0;

  explicit Bench(std::uint8_t maxTouches = 10, std::uint8_t smoothing = 0) {
    EXPECT_EQ(Create(kDefaultWork, maxTouches), 0);
    EXPECT_EQ(EngineC::Configure(h), 0);
    engine::EngineStateCore& s = St().core;
    u = s.u;
    s.smoothingSteps = smoothing;
    s.frameData = Ref<std::uint8_t>(h.current->data);
  }
  engine::EngineStateCore& Core() { return St().core; }

  template <typename Update>
  void FrameWith(const std::vector<Cand>& cands, Update update, std::uint8_t interval = 10) {
    EngineState& st = St();
    st.core.frameInterval = interval;
    EngineC::AgeTracks(st);
    Arena().shadowMark = static_cast<std::uint32_t>(Arena().low);
    st.core.touchCandidates = Ref<engine::TouchCandidate>{};
    for (auto it = cands.rbegin(); it != cands.rend(); ++it)
      ASSERT_TRUE(
          support::LayTouchCandidate(st.core, {it->x, it->y, 2 * u, 2 * u, it->kind, it->exclusive, it->exclusive}));
    update(st);
  }
  void Frame(const std::vector<Cand>& cands, std::uint8_t interval = 10) {
    FrameWith(
        cands, [&](EngineState& st) { EngineC::UpdateTracks(st, image.data(), nullptr, params.data()); }, interval);
  }
  void Frames(int n, const std::vector<Cand>& cands) {
    for (int i = 0; i < n; ++i) Frame(cands);
  }

  std::vector<TrackH*> Tracks() { return support::TrackList<TrackH>(Core()); }
  TrackH* At(std::int32_t x) {
    for (TrackH* t : Tracks())
      if (std::abs(t->head.currentX - x) < u) return t;
    return nullptr;
  }
  const engine::PolygonVertex* Output(const TrackH& t) {
    return Arena().At(Ref<engine::PolygonVertex>{static_cast<std::uint32_t>(t.tail.pairsOrOutput)});
  }
};

struct StateAndId {
  int state, id;
  bool operator==(const StateAndId&) const = default;
};

StateAndId Seen(Bench& b) {
  const auto all = b.Tracks();
  if (all.empty()) return {kNone, kNone};
  EXPECT_EQ(all.size(), 1u);
  return {all[0]->head.state, all[0]->head.id};
}

struct Script {
  const char* name;
  bool quickDown;
  std::vector<std::vector<Cand>> frames;
  std::vector<StateAndId> seen;  // the only Track after each frame
};

TEST(EngineCTracker, StateMachineFollowsTheScript) {
  const Cand strong{}, two{1000, 1000, 0, 2}, three{1000, 1000, 0, 3}, weak{1000, 1000, 0, 1}, none{1000, 1000, 0, 0};
  const Cand axis{1000, 1000, 0x40, 6}, fragment{1000, 1000, 1, 5};
  const std::vector<Script> scripts = {
      {"a strong crossing is down at once, confirmed at its third hit, lost on its second miss",
       false,
       {{strong}, {strong}, {strong}, {}, {}, {}, {}, {}},
       {{0, 255}, {0, 255}, {3, 1}, {3, 1}, {7, 1}, {8, 1}, {9, 1}, {kNone, kNone}}},
      {"seen once with exclusive count 2: never down, ends unmatched",
       false,
       {{two}, {}, {}},
       {{0, 255}, {255, 255}, {kNone, kNone}}},
      {"seen once with exclusive count 3: down, and waits for its id when unmatched",
       false,
       {{three}, {}},
       {{0, 255}, {3, 1}}},
      {"a weak crossing goes down at its fourth hit past 20 ms",
       false,
       {{weak}, {weak}, {weak}, {weak}},
       {{0, 255}, {0, 255}, {1, 255}, {3, 1}}},
      {"without exclusive Shadows: confirmed, never down, lost like any other",
       false,
       {{none}, {none}, {none}, {}, {}},
       {{0, 255}, {0, 255}, {1, 255}, {1, 255}, {7, 255}}},
      {"a fragment of exclusive count 5 goes down at once",
       false,
       {{fragment}, {fragment}, {fragment}},
       {{0, 255}, {0, 255}, {3, 1}}},
      {"a single-axis find needs more than 60 ms",
       false,
       {{axis}, {axis}, {axis}, {axis}, {axis}, {axis}, {axis}, {axis}},
       {{0, 255}, {0, 255}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {3, 1}}},
      {"quick down: a crossing has its id in its first frame", true, {{weak}}, {{3, 1}}},
      {"quick down: a single-axis find needs more than 60 ms and five hits",
       true,
       {{axis}, {axis}, {axis}, {axis}, {axis}, {axis}, {axis}, {axis}},
       {{1, 255}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {1, 255}, {3, 1}}},
  };
  for (const Script& sc : scripts) {
    Bench b;
    b.St().quickDown = sc.quickDown ? 1 : 0;
    for (std::size_t i = 0; i < sc.frames.size(); ++i) {
      b.Frame(sc.frames[i]);
      EXPECT_EQ(Seen(b), sc.seen[i]) << sc.name << ", frame " << i;
    }
  }
}

TEST(EngineCTracker, LostOnTheSecondMissBefore100MsOfAgeElseOnTheFourth) {
  struct Case {
    int held, missesToLoss;
  };
  for (const Case c : {Case{5, 2}, Case{10, 2}, Case{11, 4}, Case{30, 4}}) {
    Bench b;
    b.Frames(c.held, {Cand{}});
    for (int m = 1; m <= c.missesToLoss; ++m) {
      b.Frame({});
      EXPECT_EQ(b.Tracks()[0]->head.state, m < c.missesToLoss ? 3 : 7) << "held " << c.held << ", miss " << m;
    }
  }
}

TEST(EngineCTracker, IdsGoByExclusiveCountAndWaitInState2ForTheRing) {
  Bench b(2);
  const Cand six{1000, 1000, 0, 6}, four{2000, 1000, 0, 4}, three{3000, 1000, 0, 3};
  b.Frames(3, {three, six, four});
  EXPECT_EQ(b.At(1000)->head.id, 1);
  EXPECT_EQ(b.At(2000)->head.id, 2);
  EXPECT_EQ(b.At(3000)->head.state, engine::track_state::kDown);
  EXPECT_EQ(b.St().ringFree, 0);
  // The first finger lifts: its id comes back through states 7 to 9 and goes
  // to the one that waited.
  for (int i = 0; i < 6; ++i) b.Frame({three, four});
  EXPECT_EQ(b.At(1000), nullptr);
  ASSERT_NE(b.At(3000), nullptr);
  EXPECT_EQ(b.At(3000)->head.state, engine::track_state::kDownWithId);
  EXPECT_EQ(b.At(3000)->head.id, 1);
}

TEST(EngineCTracker, IdsReturnBehindTheFreeOnesInRingOrder) {
  Bench b(3);
  b.Frames(3, {Cand{1000, 1000}, Cand{2000, 1000, 0, 5}});
  EXPECT_EQ(b.At(1000)->head.id, 1);
  EXPECT_EQ(b.At(2000)->head.id, 2);
  for (int i = 0; i < 6; ++i) b.Frame({Cand{2000, 1000, 0, 5}});
  b.Frames(3, {Cand{2000, 1000, 0, 5}, Cand{3000, 1000}});
  b.Frames(3, {Cand{2000, 1000, 0, 5}, Cand{3000, 1000}, Cand{4000, 1000}});
  EXPECT_EQ(b.At(3000)->head.id, 3);
  EXPECT_EQ(b.At(4000)->head.id, 1);
}

TEST(EngineCTracker, HoldTimerLiftsAStillTouchAndReturnsItsId) {
  Bench b(2);
  b.Core().deadContactTime = 100;
  b.Frames(3, {Cand{}});
  ASSERT_EQ(Seen(b), (StateAndId{3, 1}));
  int frames = 0;
  while (b.Tracks()[0]->head.state == 3 && frames < 50) {
    b.Frame({Cand{}});
    ++frames;
  }
  EXPECT_GE(b.Tracks()[0]->head.stillTime, 100u);
  EXPECT_EQ(b.Tracks()[0]->head.state, engine::track_state::kLifted);
  EXPECT_EQ(b.Tracks()[0]->head.flags, 0);
  // Id 1 goes back at state 6. Back in state 1 the Track follows the touch
  // but keeps its hold timer, so the still contact stays up and takes no
  // new id however long it lies there.
  const std::vector<StateAndId> after = {{5, 1}, {6, 1}, {1, 255}};
  for (const StateAndId& want : after) {
    b.Frame({Cand{}});
    EXPECT_EQ(Seen(b), want);
  }
  for (int i = 0; i < 30; ++i) b.Frame({Cand{}});
  EXPECT_EQ(Seen(b), (StateAndId{1, 255}));
  EXPECT_EQ(b.Tracks()[0]->head.flags, 0);
  EXPECT_GE(b.Tracks()[0]->head.stillTime, 100u);
  EXPECT_EQ(b.St().ringFree, 2);
}

// A tap shorter than 500 ms leaves a ReleasedPoint at its last output
// point once its Track is freed; it ages by the frame interval and goes
// once older than 800 ms. A longer touch leaves none.
TEST(EngineCTracker, ReleasedPointOfAShortTapLivesFor800Ms) {
  for (const int frames : {5, 60}) {
    Bench b;
    b.Frames(frames, {Cand{}});
    ASSERT_EQ(b.Tracks().size(), 1u);
    ASSERT_EQ(b.Tracks()[0]->head.state, engine::track_state::kDownWithId) << frames;
    for (int n = 0; n < 10 && !b.Tracks().empty(); ++n) b.Frame({});
    ASSERT_TRUE(b.Tracks().empty()) << frames;
    auto point = [&] { return b.Arena().At(Ref<engine::ReleasedPoint>(b.Core().releasedPoints)); };
    if (frames == 60) {
      EXPECT_EQ(point(), nullptr);
      continue;
    }
    ASSERT_NE(point(), nullptr);
    EXPECT_EQ(point()->x, 1000);
    EXPECT_EQ(point()->y, 1000);
    int last = -1, n = 0;
    for (; point() != nullptr && n < 200; ++n) {
      last = point()->age;
      b.Frame({});
    }
    EXPECT_EQ(last, 810);  // the first age above 800: freed on the next frame
  }
}

TEST(EngineCTracker, CoastingMovesAQuarterTowardThePrediction) {
  Bench b;
  b.Frames(3, {Cand{1000, 1000}});
  b.Frames(3, {Cand{1100, 1000}});
  TrackH& t = *b.Tracks()[0];
  const std::int32_t smoothed = t.head.averageX, d = t.head.predictedX - smoothed;
  ASSERT_GT(d, 0);
  b.Frame({});
  EXPECT_EQ(t.head.averageX, smoothed + d / 4);
  EXPECT_EQ(t.head.predictedX, smoothed + d / 4 + d);
  EXPECT_EQ(t.head.currentX, t.head.averageX);
}

// A touch down in its first frame and missing in its second goes to state 2
// (and takes its id) without a miss counted. The pen takes no sample in that
// frame: its gain stays as the pen began, and grows in the next that matches.
TEST(EngineCTracker, PenSmoothsOnlyInAFrameThatMatched) {
  Bench b(10, 6);
  b.Frame({Cand{}});
  TrackH& t = *b.Tracks()[0];
  ASSERT_EQ(Seen(b), (StateAndId{0, 255}));
  ASSERT_EQ(t.head.flags, engine::kTrackDown);
  const auto* pen = b.Arena().At(Ref<engine::FilterBlock>(t.tail.filter));
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(static_cast<int>(pen->limit), 0);
  b.Frame({});
  ASSERT_EQ(Seen(b), (StateAndId{3, 1}));
  ASSERT_EQ(t.head.misses, 0);
  EXPECT_EQ(static_cast<int>(pen->limit), 0);
  b.Frame({Cand{}});
  ASSERT_EQ(Seen(b), (StateAndId{3, 1}));
  EXPECT_EQ(static_cast<int>(pen->limit), static_cast<std::int16_t>(b.St().pathGainStep) / 2);
}

TEST(EngineCTracker, HeldFingerReportsWithinHalfAUnitAndLiftingFreesItsId) {
  Bench b(10, 6);
  const Cand finger{1234, 987};
  for (int i = 0; i < 30; ++i) b.Frame({finger});
  ASSERT_EQ(Seen(b), (StateAndId{3, 1}));
  const engine::PolygonVertex* out = b.Output(*b.Tracks()[0]);
  ASSERT_NE(out, nullptr);
  EXPECT_LE(std::abs(out->x - finger.x), b.u / 2);
  EXPECT_LE(std::abs(out->y - finger.y), b.u / 2);
  EXPECT_EQ(EngineC::FrameResult(b.St()), 0);
  // Older than 100 ms: lost at the fourth miss, then states 8, 9 and freed.
  for (int i = 0; i < 7; ++i) b.Frame({});
  EXPECT_TRUE(b.Tracks().empty());
  EXPECT_EQ(b.St().ringFree, 10);
  EXPECT_EQ(EngineC::FrameResult(b.St()), engine::result::kNoCandidateA);
}

// The cells of a ring after appending (10, 20) three times, then (11, 20).
template <typename F>
int CellsAfterAppends(engine::EngineArena& a) {
  TrackH t{};
  for (int i = 0; i < 3; ++i) F::Append(t, 10, 20, a, nullptr);
  F::Append(t, 11, 20, a, nullptr);
  int cells = 0;
  const Ref<engine::PolygonVertex> newest = t.tail.path;
  Ref<engine::PolygonVertex> c = newest;
  do {
    ++cells;
    c = a.At(c)->next;
  } while (c != newest && cells < 10);
  return cells;
}

TEST(EngineCTracker, AnEqualPointIsNotAppendedTwice) {
  Bench b;
  EXPECT_EQ(CellsAfterAppends<engine::c::FilterC>(b.Arena()), 3);  // a new ring holds its first point twice
}

// The core with engine E's differences (its own pairing, the still distance
// 2u, 50 ms before the released-point test, duplicate points, pens restarted
// and still times cleared until down, a sample smoothed without a miss),
// over engine C's layout.
struct FilterE : engine::c::FilterC {
  static constexpr std::uint32_t kSettleMs = 50;
  static constexpr bool kAppendsDuplicates = true;
  static constexpr bool kSmoothsOnMatch = false;
  static void Append(TrackH& t, std::int64_t x, std::int64_t y, engine::EngineArena& a, drawing::DisplayList* list) {
    engine::AppendOutputPointOf<FilterE>(t, engine::Low16(x), engine::Low16(y), a, list);
  }
};

struct TrackPolicyE : engine::c::TrackPolicyC {
  using Filter = FilterE;
  static constexpr bool kDropsShadowsBeforePairing = true;
  static constexpr bool kRestartsPenUntilDown = true;
  static constexpr bool kKeepsStillTimeUntilDown = false;
  static constexpr bool kStealsOnExclusive = false;
  static std::int32_t AssignUnit(const State& s) { return static_cast<std::int16_t>(s.core.threeUnit); }
  static engine::PairWindow PairWindowOf(State& s, const engine::TrackHead& h, std::int32_t) {
    engine::PairWindow w;
    w.gate = engine::SpeedGate(h, static_cast<std::int16_t>(s.core.threeUnit), 10 * std::int32_t{s.core.u});
    w.gateX = w.fromX = h.predictedX;
    w.gateY = w.fromY = h.predictedY;
    w.bySum = true;
    return w;
  }
  template <typename Frame>
  static void PairTracks(Frame& f) {
    engine::BuildPairs(f);
    engine::AssignPairsOf(f);
  }
  static engine::FilterDistances Distances(const State& s) {
    engine::FilterDistances k = TrackPolicyC::Distances(s);
    k.startRadius = static_cast<std::int16_t>(s.stillDistance);
    return k;
  }
};

TEST(EngineCTracker, CoreRunsWithEnginesEDifferences) {
  Bench b(10, 6);
  auto update = [&](EngineState& st) { engine::UpdateTracksCoreOf<TrackPolicyE>(st, b.image.data(), nullptr); };
  // A pen whose sample moves by u stays still under the 2u still distance,
  // and after 40 ms it still waits for 50.
  for (int i = 0; i < 3; ++i) b.FrameWith({Cand{1000, 1000}}, update);
  for (int i = 0; i < 2; ++i) b.FrameWith({Cand{1000 + b.u, 1000}}, update);
  ASSERT_EQ(Seen(b), (StateAndId{3, 1}));
  const auto* pen = b.Arena().At(Ref<engine::FilterBlock>(b.Tracks()[0]->tail.filter));
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(pen->moving, 0);
  EXPECT_EQ(CellsAfterAppends<FilterE>(b.Arena()), 5);
}

}  // namespace

namespace {

// A start marker holds a group's first three beams, an end marker its last
// three, a run its beams and three on each side within the group; unused
// Shadows hold nothing.
TEST(EngineCTracker, TouchedBeamsAroundUsedShadowsWait) {
  Bench b;
  engine::EngineStateCore& s = b.Core();
  engine::EngineArena& a = b.Arena();
  auto entries = [](const engine::LongScanGroup& g) {
    return static_cast<int>((static_cast<std::uint32_t>(g.lastEntry) - static_cast<std::uint32_t>(g.firstEntry)) / 16 +
                            1);
  };
  engine::LongScanGroup* g = nullptr;
  for (auto* q = a.At(Ref<engine::LongScanGroup>{s.firstGroup[0].Off()}); q != nullptr && g == nullptr;
       q = a.At(Ref<engine::LongScanGroup>(q->next)))
    if (entries(*q) >= 4) g = q;
  ASSERT_NE(g, nullptr);
  const int n = entries(*g);
  const std::uint32_t first = g->firstEntry;
  const std::uint32_t off = engine::ArenaTakeLow(a, sizeof(engine::Shadow));
  ASSERT_NE(off, 0u);
  auto& sh = *a.At(Ref<engine::Shadow>{off});
  g->firstShadow = Ref<engine::Shadow>{off};
  g->shadowCount = 1;
  g->shadowedNext = Ref<engine::LongScanGroup>{};
  s.groupsProcessed[0] = Ref<engine::ScanGroup>{a.RefOf(g).off};
  s.groupsProcessed[1] = Ref<engine::ScanGroup>{};
  struct Case {
    const char* name;
    std::uint8_t users, flags;
    std::uint16_t run;
    int at;  // entry of the run, -1 none
    bool (*held)(int k, int n);
  };
  const Case cases[] = {
      {"start marker", 1, 0x50, 0, -1, [](int k, int) { return k < 3; }},
      {"end marker", 2, 0x90, 0, -1, [](int k, int n) { return k >= n - 3; }},
      {"run at the last beam", 1, 0, 1, 3, [](int k, int) { return k >= 0; }},
      {"unused run", 0, 0, 1, 0, [](int, int) { return false; }},
  };
  auto beamAt = [&](int k) { return dev::LoadU16(b.image.data() + first + 16 * k + 14); };
  for (const Case& c : cases) {
    std::memset(static_cast<void*>(&sh), 0, sizeof(sh));
    sh.useCount = c.users;
    sh.flags = c.flags;
    sh.blockedCount = c.run;
    sh.firstBeam = c.at < 0 ? 0 : first + 16 * static_cast<std::uint32_t>(c.at);
    for (int k = 0; k < n; ++k) b.SetWord(beamAt(k), 0x00420000u);
    engine::c::MarkTouchedBeams(b.St(), b.image.data());
    for (int k = 0; k < n; ++k)
      EXPECT_EQ(b.Word(beamAt(k)), c.held(k, n) ? engine::beamword::kHold : 0x00420000u)
          << c.name << ", entry " << k << " of " << n;
  }
}

}  // namespace
