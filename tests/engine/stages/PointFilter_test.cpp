// The point filter and the path rings on Tracks laid by hand into real
// engines (their unit u = 40, smoothing steps 6, frame interval 10 ms), driven
// frame by frame. Expected points are worked out by hand from the filter's
// rules, with every quotient truncated toward zero.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "../support/Scene.h"
#include "drawing/DisplayList.h"
#include "engine/a/PoliciesA.h"
#include "engine/h/PoliciesH.h"
#include "engine/stages/PointFilter.h"
#include "support/FakeSections.h"

namespace {

using namespace engine;

struct XY {
  int x, y;
  bool operator==(const XY&) const = default;
};
void PrintTo(const XY& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
using Points = std::vector<XY>;

template <typename E>
struct Rig {
  using Track = std::conditional_t<std::is_same_v<E, EngineA>, TrackA, TrackH>;
  static constexpr const char* kSeries = std::is_same_v<E, EngineA> ? "R7A2" : "R8A1";

  scene::Scene<E> sc{*sim::DescribeSeries(kSeries)};
  EngineStateCore& c = sc.Core();
  EngineArena& a = sc.Arena();
  std::uint32_t trackOff = ArenaTake(a, FreeList::LowTrack);
  Track& t = *a.At(Ref<Track>{trackOff});
  std::size_t seen = 0;

  Rig() {
    EXPECT_EQ(sc.CreateResult(), 0);
    EXPECT_EQ(int(c.u), 40);
    EXPECT_EQ(int(c.smoothingSteps), 6);
    EXPECT_EQ(int(c.frameInterval), 10);
    std::memset(&t, 0, sizeof(Track));
    t.head.state = track_state::kDownWithId;
    t.head.id = 1;
    t.head.flags = kTrackDown;
    Place(1000, 1000, 0);
  }
  // Current, average and predicted position at once, as a steady finger leaves them.
  void Place(int x, int y, int speed) {
    t.head.currentX = Low16(x), t.head.averageX = Low16(x), t.head.predictedX = Low16(x);
    t.head.currentY = Low16(y), t.head.averageY = Low16(y), t.head.predictedY = Low16(y);
    t.head.speed = static_cast<std::uint16_t>(speed);
  }
  Points Path() const {
    Points out;
    const Ref<PolygonVertex> newest = t.tail.path;
    if (!newest) return out;
    Ref<PolygonVertex> c0 = a.At(newest)->next;
    for (int guard = 0; guard < 1000; ++guard) {
      const PolygonVertex& v = *a.At(c0);
      out.push_back({v.x, v.y});
      if (c0 == newest) break;
      c0 = v.next;
    }
    return out;
  }
  // One filter run; the points it appended.
  Points Frame(drawing::DisplayList* list = nullptr) {
    FilterTrack(sc.State(), t, sc.Image(), list);
    const Points p = Path();
    Points added(p.begin() + static_cast<std::ptrdiff_t>(std::min(seen, p.size())), p.end());
    seen = p.size();
    return added;
  }
  FilterBlock* Block() { return a.At(Ref<FilterBlock>(t.tail.filter)); }
  ReleasedPoint& Released(int x, int y) {
    const std::uint32_t off = ArenaTake(a, FreeList::LowRecord);
    ReleasedPoint& r = *a.At(Ref<ReleasedPoint>{off});
    r.x = Low16(x), r.y = Low16(y), r.age = 100, r.spare = 0;
    r.next = Ref<ReleasedPoint>(c.releasedPoints);
    c.releasedPoints = Ref<ReleasedPoint>{off};
    return r;
  }
  int FreeCount(FreeList l) const {
    int n = 0;
    for (std::uint32_t b = a.freeHead[static_cast<int>(l)]; b != 0 && n < 1000; b = dev::LoadU32(a.Base() + b)) ++n;
    return n;
  }
  // Leaves room for exactly `cells` 8-byte cells and nothing on the free lists.
  void RoomFor(int cells) {
    for (auto& h : a.freeHead) h = 0;
    a.top = static_cast<std::uint32_t>(a.low) + 8u * static_cast<std::uint32_t>(cells);
  }
};

struct Row {
  int x;
  int speed;
  bool down;
  std::uint8_t state;
  Points added;
};

template <typename E>
void RunRows(Rig<E>& r, const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Row& row = rows[i];
    r.Place(row.x, 1000, row.speed);
    r.t.head.flags = row.down ? kTrackDown : 0;
    r.t.head.state = row.state;
    EXPECT_EQ(r.Frame(), row.added);
  }
}

// A still finger settles for 60 ms and starts moving at its mean; then moves
// of growing speed give one, then two intermediate points per frame, and the
// lift makes the last, unlimited step and frees the block.
TEST(PointFilter, EngineASettlesThenStepsWithIntermediatePoints) {
  Rig<EngineA> r;
  RunRows(r, {{1000, 0, true, 3, {}}});
  ASSERT_NE(r.Block(), nullptr);
  const std::uint32_t block = Ref<FilterBlock>(r.t.tail.filter).off;
  RunRows(r, {
                 {1000, 0, true, 3, {}},
                 {1000, 0, true, 3, {}},
                 {1000, 0, true, 3, {}},
                 {1000, 0, true, 3, {}},
                 {1000, 0, true, 3, {}},
                 {1000, 0, true, 3, {{1000, 1000}}},  // 60 ms settled: the mean
             });
  EXPECT_EQ(static_cast<std::uint16_t>(r.Block()->limit), 19);
  RunRows(r, {
                 // m = 62: one intermediate point.
                 {1100, 100, true, 3, {{1004, 1000}, {1021, 1000}}},
                 {1200, 100, true, 3, {{1041, 1000}, {1077, 1000}}},
                 // m = 212 > 3u: two.
                 {1400, 200, true, 3, {{1108, 1000}, {1147, 1000}, {1200, 1000}}},
                 // Lifted: the whole way to the target at once.
                 {1400, 200, false, 4, {{1261, 1000}, {1331, 1000}, {1414, 1000}}},
             });
  EXPECT_EQ(Ref<FilterBlock>(r.t.tail.filter).off, 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(r.a.freeHead[static_cast<int>(FreeList::LowTrack)]), block);
  // Nothing more for a Track that is not down.
  RunRows(r, {{1400, 0, false, 4, {}}});
  EXPECT_EQ(r.Block(), nullptr);
}

// Engine H settles only within u/4 of the first point, after 25 ms; its
// rings start with the point twice.
TEST(PointFilter, EngineHSettlesCloserAndSooner) {
  {
    Rig<EngineH> r;
    RunRows(r, {
                   {1000, 0, true, 3, {}},
                   {1000, 0, true, 3, {}},
                   {1000, 0, true, 3, {}},
                   {1000, 0, true, 3, {{1000, 1000}, {1000, 1000}}},
               });
  }
  // The first stage moves 20 from the first point: engine A still settles,
  // engine H moves at once from the settled mean.
  Rig<EngineA> a;
  RunRows(a, {{1000, 0, true, 3, {}}, {1030, 30, true, 3, {}}});
  EXPECT_EQ(static_cast<std::uint8_t>(a.Block()->moving), 0);
  Rig<EngineH> h;
  RunRows(h, {{1000, 0, true, 3, {}}, {1030, 30, true, 3, {{1010, 1000}, {1010, 1000}}}});
  EXPECT_EQ(static_cast<std::uint8_t>(h.Block()->moving), 1);
}

// Engine H holds a settling filter whose mean lies near a released point
// for up to 200 ms, so a tap there can land on it; engine A does not wait.
TEST(PointFilter, EngineHKeepsSettlingNearAReleasedPointUpTo200ms) {
  auto firstOutput = [](auto& r, bool released) {
    if (released) r.Released(1010, 1000);
    for (int frame = 0; frame < 40; ++frame)
      if (!r.Frame().empty()) return frame;
    return -1;
  };
  {
    Rig<EngineH> r;
    EXPECT_EQ(firstOutput(r, false), 3);
  }
  {
    Rig<EngineH> r;
    EXPECT_EQ(firstOutput(r, true), 20);  // tau reaches 200 ms
  }
  {
    Rig<EngineA> r;
    EXPECT_EQ(firstOutput(r, true), 6);
  }
}

// The end of a settling filter: the mean of its points, or the released
// point that mean lies near, which is then used up.
TEST(PointFilter, SettlingFilterHandsOverToANearReleasedPoint) {
  struct Case {
    const char* name;
    XY released;
    bool noDistance;  // the configuration flag that makes the distance 0
    std::uint8_t state;
    XY expect;
    bool usedUp;
    std::uint8_t misses;
  };
  // The settled points are 1000, 1004 and then A = 1006: mean (4016 / 4) = 1004.
  const Case cases[] = {
      {"lost, near", {1034, 1020}, false, 7, {1034, 1020}, true, 255},
      {"lifted, near", {1034, 1020}, false, 4, {1034, 1020}, true, 2},
      {"lost, sum of distances reaches 3u/2", {1034, 1030}, false, 7, {1004, 1000}, false, 2},
      {"lost, x distance reaches 3u/2", {1064, 1000}, false, 7, {1004, 1000}, false, 2},
      {"lost, on the point but the distance is 0", {1004, 1000}, true, 7, {1004, 1000}, false, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Rig<EngineA> r;
    ReleasedPoint& far = r.Released(3000, 3000);
    ReleasedPoint& rp = r.Released(k.released.x, k.released.y);
    if (k.noDistance) r.c.releasedPointDistance = 0;
    RunRows(r, {{1000, 0, true, 3, {}}, {1006, 6, true, 3, {}}, {1006, 0, true, 3, {}}});
    EXPECT_EQ(static_cast<std::int32_t>(r.Block()->n), 3);
    r.t.head.misses = 2;
    r.t.head.state = k.state;
    r.t.head.flags = k.state == 7 ? kTrackDown : 0;
    EXPECT_EQ(r.Frame(), Points{k.expect});
    EXPECT_EQ(static_cast<std::uint16_t>(rp.age), k.usedUp ? 0xFFFF : 100);
    EXPECT_EQ(static_cast<std::uint16_t>(far.age), 100);
    EXPECT_EQ(static_cast<std::uint8_t>(r.t.head.misses), k.misses);
    EXPECT_EQ(r.Block(), nullptr);
  }
}

TEST(PointFilter, ReleasedPointNearFindsTheFirstInTheList) {
  Rig<EngineA> r;
  EXPECT_FALSE(ReleasedPointNear(r.c, 1000, 1000));
  ReleasedPoint& second = r.Released(1000, 1030);
  ReleasedPoint& first = r.Released(1020, 1000);
  EXPECT_EQ(r.a.At(ReleasedPointNear(r.c, 1000, 1000)), &first);
  EXPECT_EQ(r.a.At(ReleasedPointNear(r.c, 990, 1040)), &second);  // 70 from the first
  EXPECT_FALSE(ReleasedPointNear(r.c, 1000, 1100));
}

// A moving filter waits for a small overshoot of the limit before pulling
// its target; engine A follows the speed every frame the target holds,
// engine H only every 25 ms.
TEST(PointFilter, MovingFilterWaitsAndFollowsTheSpeed) {
  struct Expect {
    int tx;
    int n;
    unsigned tau;
  };
  auto run = [](auto& r, const std::vector<Expect>& frames) {
    r.Frame();  // takes the block
    FilterBlock& b = *r.Block();
    b.moving = 1;
    b.ex = 1000, b.ey = 1000;
    b.tx = 1015, b.ty = 1000;  // h = 15, limit 5: wait (20 + 5 - 15) x 33 / 20 = 16 ms
    b.limit = 5;
    b.n = 0;
    r.t.head.misses = 1;   // unmatched: the stages and the limit hold
    r.t.head.speed = 100;  // v = 160
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      r.Frame();
      EXPECT_EQ(static_cast<std::int16_t>(b.tx), frames[i].tx);
      EXPECT_EQ(static_cast<std::int32_t>(b.n), frames[i].n);
      EXPECT_EQ(static_cast<std::uint32_t>(b.tau), frames[i].tau);
    }
  };
  Rig<EngineA> a;
  run(a, {{1015, 0, 10}, {1005, 80, 0}, {1005, 120, 0}, {1005, 140, 0}, {1005, 150, 0}, {1005, 155, 0}});
  Rig<EngineH> h;
  run(h, {{1015, 0, 10}, {1005, 80, 0}, {1005, 80, 10}, {1005, 80, 20}, {1005, 120, 0}, {1005, 120, 10}});
}

// Without smoothing, and without room for a filter block, the raw
// positions are the path.
TEST(PointFilter, RawPositionsWithoutSmoothingOrBlock) {
  for (const bool noRoom : {false, true}) {
    SCOPED_TRACE(noRoom ? "no room for a block" : "smoothing off");
    Rig<EngineA> r;
    if (noRoom) {
      r.RoomFor(7);  // a block needs 68 bytes
    } else {
      r.c.smoothingSteps = 0;
    }
    RunRows(r, {
                   {1000, 0, true, 3, {{1000, 1000}}},
                   {1010, 10, true, 3, {{1010, 1000}}},
                   {1030, 20, true, 3, {{1030, 1000}}},
               });
    EXPECT_EQ(r.Block(), nullptr);
  }
}

TEST(PathRing, EngineARingAndItsOutlinePoints) {
  testsupport::FakeSections sections;
  drawing::DisplayList list(sections);
  Rig<EngineA> r;
  list.detailLevel = 1;
  AppendPathPointA(r.t, 10, 20, r.a, &list);
  const Ref<PolygonVertex> first = r.t.tail.path;
  ASSERT_TRUE(first);
  EXPECT_EQ(Ref<PolygonVertex>(r.a.At(first)->next), first);  // one cell linked to itself
  EXPECT_EQ(list.traces(), nullptr);
  list.detailLevel = 2;
  AppendPathPointA(r.t, 11, 21, r.a, &list);
  AppendPathPointA(r.t, 12, 22, r.a, &list);
  EXPECT_EQ(r.Path(), (Points{{10, 20}, {11, 21}, {12, 22}}));
  ASSERT_NE(list.traces(), nullptr);
  EXPECT_EQ(list.traces()->key, &r.t);
  const drawing::TraceOutlinePoint* newest = list.traces()->outline;
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->x, 12);
  EXPECT_EQ(newest->next->x, 11);  // the oldest
  EXPECT_EQ(newest->next->next, newest);
  // No room: neither a cell nor an outline point.
  r.RoomFor(0);
  AppendPathPointA(r.t, 13, 23, r.a, &list);
  EXPECT_EQ(r.Path().size(), 3u);
  EXPECT_EQ(list.traces()->outline, newest);
}

TEST(PathRing, EngineBNewRingHoldsThePointTwiceWhenItFits) {
  struct Case {
    int room;
    Points ring;
  };
  const Case cases[] = {{0, {}}, {1, {{5, 6}}}, {2, {{5, 6}, {5, 6}}}, {3, {{5, 6}, {5, 6}}}};
  for (const Case& k : cases) {
    SCOPED_TRACE("room for " + std::to_string(k.room));
    Rig<EngineH> r;
    r.RoomFor(k.room);
    AppendPathPoint(5, 6, r.t, r.a);
    EXPECT_EQ(r.Path(), k.ring);
  }
  Rig<EngineH> r;
  AppendPathPoint(5, 6, r.t, r.a);
  AppendPathPoint(7, 8, r.t, r.a);
  EXPECT_EQ(r.Path(), (Points{{5, 6}, {5, 6}, {7, 8}}));
  EXPECT_EQ(static_cast<std::int16_t>(r.a.At(Ref<PolygonVertex>(r.t.tail.path))->x), 7);
}

TEST(PathRing, TrimAndFreeGiveCellsBack) {
  Rig<EngineA> r;
  for (int i = 0; i < 4; ++i) AppendPathPointA(r.t, Low16(i), 0, r.a, nullptr);
  TrimPathToNewest(r.t.tail.path, r.a);
  EXPECT_EQ(r.Path(), (Points{{3, 0}}));
  EXPECT_EQ(r.FreeCount(FreeList::LowCell), 3);
  // Freed cells are taken again before the low end grows.
  const std::uint32_t low = r.a.low;
  AppendPathPointA(r.t, 4, 0, r.a, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(r.a.low), low);
  FreePath(r.t.tail.path, r.a);
  EXPECT_FALSE(Ref<PolygonVertex>(r.t.tail.path));
  EXPECT_EQ(r.FreeCount(FreeList::LowCell), 4);
  TrimPathToNewest(r.t.tail.path, r.a);  // no ring: nothing to do
  FreePath(r.t.tail.path, r.a);
  EXPECT_EQ(r.FreeCount(FreeList::LowCell), 4);
  r.Frame();
  ASSERT_NE(r.Block(), nullptr);
  FreeFilter(r.t.tail.filter, r.a);
  EXPECT_EQ(r.Block(), nullptr);
  EXPECT_EQ(r.FreeCount(FreeList::LowTrack), 1);
}

// The output point walks the ring one point per frame and stays on the
// newest; a Track without an id, or with an icon group, reports none.
TEST(OutputPoint, WalksTheRingFromTheNewest) {
  Rig<EngineA> r;
  auto reported = [&]() -> XY {
    SetOutputPoint(r.t, r.a);
    const std::uint32_t off = r.t.tail.pairsOrOutput;
    if (off == 0) return {-1, -1};
    const PolygonVertex& v = *r.a.At(Ref<PolygonVertex>{off});
    return {v.x, v.y};
  };
  EXPECT_EQ(reported(), (XY{-1, -1}));  // no path yet
  AppendPathPointA(r.t, 1, 0, r.a, nullptr);
  EXPECT_EQ(reported(), (XY{1, 0}));
  AppendPathPointA(r.t, 2, 0, r.a, nullptr);
  AppendPathPointA(r.t, 3, 0, r.a, nullptr);
  EXPECT_EQ(reported(), (XY{2, 0}));
  EXPECT_EQ(reported(), (XY{3, 0}));
  EXPECT_EQ(reported(), (XY{3, 0}));  // the newest holds
  AppendPathPointA(r.t, 4, 0, r.a, nullptr);
  AppendPathPointA(r.t, 5, 0, r.a, nullptr);
  EXPECT_EQ(reported(), (XY{4, 0}));
  // The last reported cell trimmed away: from the newest again.
  TrimPathToNewest(r.t.tail.path, r.a);
  AppendPathPointA(r.t, 6, 0, r.a, nullptr);
  EXPECT_EQ(reported(), (XY{6, 0}));
  r.t.iconGroup = 255;
  EXPECT_EQ(reported(), (XY{-1, -1}));
  r.t.iconGroup = 0;
  r.t.head.id = kNoTouchId;
  EXPECT_EQ(reported(), (XY{-1, -1}));

  // Engine H has no icon groups: every Track with an id reports.
  Rig<EngineH> h;
  AppendPathPoint(9, 9, h.t, h.a);
  SetOutputPoint(h.t, h.a);
  EXPECT_EQ(static_cast<std::uint32_t>(h.t.tail.pairsOrOutput), Ref<PolygonVertex>(h.t.tail.path).off);
}

}  // namespace
