// Engine B's tracker over scripted TouchCandidates: the state machine, the
// miss and time-out rules, the size windows, the pairing gate and the steal
// rule, released points and the order of the ids from the ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>

#include "EngineBTrackFixture.h"
#include "engine/b/FreeIdRing.h"
#include "engine/b/TrackerB.h"
#include "engine/stages/EngineAccess.h"

namespace engineb_test {
namespace {

using engine::TrackHead;
namespace ts = engine::track_state;

constexpr int kNone = -1;

struct StateAndId {
  int state, id;
  bool operator==(const StateAndId&) const = default;
};

StateAndId Seen(TrackBench& b) {
  const auto all = b.Tracks();
  if (all.empty()) return {kNone, kNone};
  EXPECT_EQ(all.size(), 1u);
  return {all[0]->head.state, all[0]->head.id};
}

const Cand kStrong{0, 0};
const Cand kWeak{0, 0, 0, 0, 0, 1};
const Cand kNoExclusive{0, 0, 0, 0, 0, 0};
const Cand kSingleAxis{0, 0, 0, 0, 0x40, 6};
const Cand kThree{0, 0, 0, 0, 0, 3};

struct Script {
  const char* name;
  std::vector<std::vector<Cand>> frames;
  std::vector<StateAndId> seen;  // the only Track after each frame
};

TEST(EngineBTracker, StateMachineFollowsTheScript) {
  const std::vector<Script> scripts = {
      {"a strong crossing touches down at once, is lost on its second miss and frees its id",
       {{kStrong}, {kStrong}, {}, {}, {}, {}, {}},
       {{2, 1}, {3, 1}, {3, 1}, {7, 1}, {8, 1}, {9, 1}, {kNone, kNone}}},
      {"a weak crossing goes down after four frames and 20 ms",
       {{kWeak}, {kWeak}, {kWeak}, {kWeak}},
       {{0, 255}, {0, 255}, {0, 255}, {2, 1}}},
      {"without exclusive Shadows it is confirmed but never down, and ends when unmatched",
       {{kNoExclusive}, {kNoExclusive}, {kNoExclusive}, {kNoExclusive}, {}, {}},
       {{0, 255}, {0, 255}, {0, 255}, {1, 255}, {255, 255}, {kNone, kNone}}},
      {"a single-axis candidate needs four frames however exclusive",
       {{kSingleAxis}, {kSingleAxis}, {kSingleAxis}, {kSingleAxis}},
       {{0, 255}, {0, 255}, {0, 255}, {2, 1}}},
      {"a new Track unmatched without the down flag ends", {{kWeak}, {}, {}}, {{0, 255}, {255, 255}, {kNone, kNone}}},
      {"a new down Track unmatched is confirmed and touches down", {{kThree}, {}}, {{0, 255}, {2, 1}}},
  };
  for (const Script& sc : scripts) {
    SCOPED_TRACE(sc.name);
    TrackBench b;
    for (std::size_t i = 0; i < sc.frames.size(); ++i) {
      b.Frame(sc.frames[i]);
      const StateAndId got = Seen(b);
      EXPECT_EQ(got, sc.seen[i]) << "frame " << i + 1 << ": state " << got.state << " id " << got.id;
    }
  }
}

TEST(EngineBTracker, MissesBeforeLossDependOnAgeAt100Ms) {
  struct Row {
    int matchedFrames, missesToLoss;
  } rows[] = {{3, 2}, {10, 2}, {11, 4}, {30, 4}};  // age 10 ms per frame after the first
  for (const Row& r : rows) {
    SCOPED_TRACE("matched frames " + std::to_string(r.matchedFrames));
    TrackBench b;
    b.Frames(r.matchedFrames, {kStrong});
    for (int m = 1; m <= r.missesToLoss; ++m) {
      b.Frame({});
      EXPECT_EQ(Seen(b).state, m < r.missesToLoss ? 3 : 7) << "miss " << m;
    }
  }
}

TEST(EngineBTracker, StillTouchIsLiftedByTheTimeOutAndTouchesDownAgain) {
  TrackBench b;
  b.Core().deadContactTime = 100;
  int frame = 0;
  for (; frame < 30 && Seen(b).state != ts::kLifted; ++frame) b.Frame({kStrong});
  // Still from its second frame: 100 ms after ten more.
  EXPECT_EQ(frame, 11);
  ASSERT_EQ(Seen(b), (StateAndId{4, 1}));
  EXPECT_EQ(b.Only()->head.flags, 0);
  b.Frame({kStrong});
  EXPECT_EQ(Seen(b), (StateAndId{5, 1}));
  b.Frame({kStrong});
  EXPECT_EQ(Seen(b), (StateAndId{6, 1}));
  // State 6 returns id 1 and confirms; the still time starts again, so it
  // goes down at once with the next id of the ring.
  b.Frame({kStrong});
  EXPECT_EQ(Seen(b), (StateAndId{2, 2}));
}

TEST(EngineBTracker, SizeWindows) {
  struct Row {
    const char* name;
    std::int32_t side;
    std::uint16_t entryFloor;
    std::uint32_t entryCeiling;
    StateAndId seen;
  } rows[] = {
      {"inside both windows", 80, 1600, 7000, {3, 1}},
      {"above the entry ceiling: waits confirmed", 90, 1600, 7000, {1, 255}},
      {"below the entry floor: waits confirmed", 80, 7000, 9000, {1, 255}},
      {"above the size ceiling: lifted once confirmed", 110, 1600, 7000, {4, 255}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TrackBench b;
    b.Core().maxArea = 10000;
    b.St().entryFloor = r.entryFloor;
    b.St().entryCeiling = r.entryCeiling;
    b.Frames(2, {Cand{0, 0, r.side, r.side}});
    EXPECT_EQ(Seen(b), r.seen);
  }
}

TEST(EngineBTracker, GrowingPastTheSizeCeilingLiftsATouch) {
  TrackBench b;
  b.Core().maxArea = 10000;
  b.Frames(3, {Cand{0, 0, 80, 80}});
  ASSERT_EQ(Seen(b), (StateAndId{3, 1}));
  b.Frame({Cand{0, 0, 110, 110}});
  EXPECT_EQ(Seen(b), (StateAndId{4, 1}));
}

TEST(EngineBTracker, SpeedGate) {
  struct Row {
    std::uint16_t speed;
    std::uint8_t matches;
    std::int32_t gate;
  } rows[] = {
      {0, 1, ((3 * 400 >> 2) >> 1) + 120},  // 270
      {0, 3, ((400 >> 2) >> 1) + 120},      // 170
      {0, 4, 120},
      {10, 4, 80 + 120},
      {100, 4, 400 + 120},                          // 10u caps 8 x speed
      {10, 2, (((2 * 400 >> 2) + 80) >> 1) + 120},  // 260
  };
  for (const Row& r : rows) {
    TrackHead h{};
    h.speed = r.speed;
    h.matches = r.matches;
    EXPECT_EQ(engine::SpeedGate(h, 120, 400), r.gate) << "speed " << r.speed << " matches " << int{r.matches};
  }
}

// Tracks set up by hand for the pairing rules: still (speed 0) and matched
// long enough that the gate is 3u = 120 by |dx| + |dy|.
TrackH& AddTrack(TrackBench& b, std::int16_t x, std::int16_t y, std::uint16_t age,
                 std::uint8_t state = ts::kDownWithId) {
  engine::EngineArena& a = b.Arena();
  const std::uint32_t off = engine::ArenaTake(a, engine::FreeList::LowTrack);
  EXPECT_NE(off, 0u);
  std::memset(a.Base() + off, 0, sizeof(TrackH));
  TrackH& t = *a.At(Ref<TrackH>{off});
  t.head.state = state;
  t.head.id = 255;
  t.head.flags = engine::kTrackDown;
  t.head.matches = 10;
  t.head.age = age;
  t.head.anchorX = t.head.currentX = t.head.averageX = t.head.predictedX = x;
  t.head.anchorY = t.head.currentY = t.head.averageY = t.head.predictedY = y;
  t.next = engine::FirstTrack<TrackH>(b.Core());
  b.Core().tracks = Ref<engine::Track>{off};
  return t;
}

engine::TouchCandidate* MatchOf(TrackBench& b, TrackH& t) {
  return b.Arena().At(Ref<engine::TouchCandidate>(t.tail.match));
}
engine::TouchCandidate* FirstCand(TrackBench& b) {
  return b.Arena().At(Ref<engine::TouchCandidate>(b.Core().touchCandidates));
}

TEST(EngineBTracker, PairsWithinTheGateBySumInAscendingOrder) {
  TrackBench b;
  TrackH& t = AddTrack(b, 0, 0, 500, ts::kLost);  // lost Tracks are paired too
  // 119 and 120 by |dx| + |dy|; two at equal distance keep their list order.
  b.Lay({Cand{60, 59}, Cand{60, 60}, Cand{-30, 0}, Cand{0, 30}, Cand{10, 0}});
  engine::b::BuildTrackPairs(b.St(), b.image.data());
  std::vector<std::pair<int, int>> order;
  engine::EngineArena& a = b.Arena();
  for (auto* p = a.At(Ref<engine::CandidateTrackPair>(t.tail.pairsOrOutput)); p != nullptr;
       p = a.At(Ref<engine::CandidateTrackPair>(p->nextOfTrack))) {
    const auto& c = *a.At(Ref<engine::TouchCandidate>(p->candidate));
    const auto& box = *a.At(Ref<engine::TouchBox>(c.box));
    order.emplace_back(box.centreX, box.centreY);
  }
  const std::vector<std::pair<int, int>> want = {{10, 0}, {-30, 0}, {0, 30}, {60, 59}};
  EXPECT_EQ(order, want);
  // The global list holds the same pairs in the same order.
  int n = 0;
  for (auto* p = a.At(Ref<engine::CandidateTrackPair>(b.Core().pairs)); p != nullptr;
       p = a.At(Ref<engine::CandidateTrackPair>(p->nextOfFrame)))
    ++n;
  EXPECT_EQ(n, 4);
}

TEST(EngineBTracker, StealRuleTakesFromAClearlyYoungerHolderNotTooMuchNearer) {
  struct Row {
    const char* name;
    std::int16_t takerX, holderX;
    std::uint16_t takerAge, holderAge;
    bool takes;
  } rows[] = {
      {"half its age exceeds the holder's", -50, 20, 400, 100, true},
      {"half its age is at most the holder's", -50, 20, 200, 100, false},
      {"the holder is more than 16 times nearer", -50, 10, 400, 100, false},
      {"16 times the holder's distance equals its own", -40, 10, 400, 100, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TrackBench b;
    TrackH& holder = AddTrack(b, r.holderX, 0, r.holderAge);
    TrackH& taker = AddTrack(b, r.takerX, 0, r.takerAge);
    b.Lay({Cand{0, 0}});
    engine::b::BuildTrackPairs(b.St(), b.image.data());
    engine::b::AssignPairs(b.St(), b.image.data());
    engine::TouchCandidate* c = FirstCand(b);
    EXPECT_EQ(MatchOf(b, taker), r.takes ? c : nullptr);
    EXPECT_EQ(MatchOf(b, holder), r.takes ? nullptr : c);
  }
}

TEST(EngineBTracker, AssignmentOfTouchingTracksToExclusiveCandidates) {
  // A touching Track on a barely exclusive candidate moves to a much more
  // exclusive free one whose box lies within 4u.
  {
    TrackBench b;
    TrackH& t = AddTrack(b, 0, 0, 200);
    b.Lay({Cand{0, 0, 0, 0, 0, 1}, Cand{60, 0, 0, 0, 0, 3}});
    engine::b::BuildTrackPairs(b.St(), b.image.data());
    engine::b::AssignPairs(b.St(), b.image.data());
    EXPECT_EQ(b.Arena().At(Ref<engine::TouchBox>(MatchOf(b, t)->box))->centreX, 60);
  }
  // An old touching Track that lost its nearest to another Track takes the
  // first free candidate of its wide gate with more than two exclusive
  // Shadows, though beyond the 3u of the nearest rule.
  {
    TrackBench b;
    TrackH& old = AddTrack(b, -50, 0, 1500);
    old.head.matches = 1;
    TrackH& other = AddTrack(b, 0, 0, 1200);
    b.Lay({Cand{0, 0}, Cand{-50, 150, 0, 0, 0, 2}, Cand{-50, -160, 0, 0, 0, 3}});
    engine::b::BuildTrackPairs(b.St(), b.image.data());
    engine::b::AssignPairs(b.St(), b.image.data());
    EXPECT_EQ(b.Arena().At(Ref<engine::TouchBox>(MatchOf(b, other)->box))->centreX, 0);
    ASSERT_NE(MatchOf(b, old), nullptr);
    EXPECT_EQ(b.Arena().At(Ref<engine::TouchBox>(MatchOf(b, old)->box))->centreY, -160);
  }
}

TEST(EngineBTracker, ShortTapLeavesAReleasedPointFor800Ms) {
  struct Row {
    int heldFrames;
    int releasedPoints;
  } rows[] = {{5, 1}, {50, 1}, {51, 0}};  // age 490 and 500 ms at the end
  for (const Row& r : rows) {
    SCOPED_TRACE("held " + std::to_string(r.heldFrames));
    TrackBench b;
    b.Frames(r.heldFrames, {kStrong});
    int frames = 0;
    while (!b.Tracks().empty() && frames < 10) b.Frame({}), ++frames;
    ASSERT_TRUE(b.Tracks().empty());
    EXPECT_EQ(b.ReleasedPoints(), r.releasedPoints);
    if (r.releasedPoints == 0) continue;
    b.Frames(81, {});  // aged to 810 ms
    EXPECT_EQ(b.ReleasedPoints(), 1);
    b.Frame({});
    EXPECT_EQ(b.ReleasedPoints(), 0);
  }
}

int IdAt(TrackBench& b, std::int32_t x) {
  for (TrackH* t : b.Tracks())
    if (std::abs(t->head.currentX - x) < b.u) return t->head.id;
  return kNone;
}

TEST(EngineBTracker, IdsComeInRingOrder) {
  TrackBench b(3);
  const Cand a{-200, 0, 0, 0, 0, 7}, c{100, 0}, d{-200, 0}, e{0, 200};
  // Near each other the new Tracks wait 20 ms; the more exclusive goes first.
  b.Frames(5, {a, c});
  EXPECT_EQ(IdAt(b, -200), 1);
  EXPECT_EQ(IdAt(b, 100), 2);
  b.Frames(6, {c});  // id 1 returns
  EXPECT_EQ(IdAt(b, -200), kNone);
  b.Frames(5, {c, d});
  EXPECT_EQ(IdAt(b, -200), 3);
  b.Frames(5, {c, d, e});
  EXPECT_EQ(IdAt(b, 0), 1);
}

TEST(EngineBTracker, NoTouchesAllowedGivesNoIdsAndResult105) {
  TrackBench b(0);
  for (int i = 0; i < 10; ++i) {
    b.Frame({kStrong});
    EXPECT_EQ(EngineB::FrameResult(b.St()), 105);
  }
  ASSERT_NE(b.Only(), nullptr);
  EXPECT_EQ(b.Only()->head.id, 255);
  EXPECT_EQ(b.Only()->head.state, ts::kConfirmed);
}

TEST(EngineBTracker, HeldFingerReportsNearItsCandidateAndReturnsItsId) {
  TrackBench b(10, 6);
  const std::int32_t x = 30, y = -20;
  int reported = 0;
  for (int i = 0; i < 30; ++i) {
    // Jitter of a few units, as a real finger shows.
    b.Frame({Cand{x + (i % 3) - 1, y + (i % 2)}});
    engine::TrackValue v[2];
    ASSERT_EQ(engine::CoreTrackValues<TrackH>(b.Core(), std::span<engine::TrackValue>(v)), 1u);
    EXPECT_EQ(v[0].id, 1);
    EXPECT_TRUE(v[0].down);
    EXPECT_EQ(EngineB::FrameResult(b.St()), 0);
    if (!v[0].reports) continue;
    ++reported;
    EXPECT_LE(std::abs(v[0].reportX - x), b.u);
    EXPECT_LE(std::abs(v[0].reportY - y), b.u);
  }
  // Smoothing holds the first point back for 25 ms, then every frame reports.
  EXPECT_GE(reported, 26);
  int frames = 0;
  while (!b.Tracks().empty() && frames < 10) b.Frame({}), ++frames;
  EXPECT_EQ(EngineB::FrameResult(b.St()), 105);
  EXPECT_EQ(static_cast<int>(b.St().ringFree), 10);
  // The id went back behind the nine free ones: the next touch gets 2.
  EXPECT_EQ(engine::b::TakeFreeId(b.St()), 2);
}

}  // namespace
}  // namespace engineb_test
