// Engine B's path smoother: step 0, the start of a still touch and its
// hold-back near a ReleasedPoint, a tap that lands on a ReleasedPoint, the
// dead zone, and the curve steps against values worked out by hand.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "EngineBTrackFixture.h"
#include "engine/b/TrackerB.h"
#include "engine/stages/EngineAccess.h"
#include "engine/stages/PointFilter.h"

namespace engineb_test {
namespace {

using Points = std::vector<std::pair<int, int>>;
namespace ts = engine::track_state;

std::pair<int, int> Newest(TrackBench& b, const TrackH& t) {
  const Points p = b.Path(t);
  return p.empty() ? std::pair<int, int>{-9999, -9999} : p.back();
}

engine::FilterBlock& SmootherOf(TrackBench& b, TrackH& t) {
  engine::FilterBlock* f = b.Arena().At(Ref<engine::FilterBlock>(t.tail.filter));
  EXPECT_NE(f, nullptr);
  return *f;
}

TEST(EngineBPath, StepZeroAppendsTheOutputPoint) {
  TrackBench b(10, 0);
  for (int i = 0; i < 8; ++i) {
    b.Frame({Cand{13 * i, -7 * i}});
    TrackH* t = b.Only();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Newest(b, *t), (std::pair<int, int>{t->head.currentX, t->head.currentY})) << "frame " << i + 1;
  }
}

TEST(EngineBPath, StillTouchStartsAfter25MsUnlessAReleasedPointHoldsIt) {
  struct Row {
    const char* name;
    int releasedPointAge;  // -1: none
    int firstPointFrame;
  } rows[] = {
      {"no released point: 25 ms of samples", -1, 4},
      {"a released point near: held back until 200 ms", 0, 21},
      {"a released point that ages out first", 750, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TrackBench b(10, 6);
    if (r.releasedPointAge >= 0) {
      b.PushReleasedPoint(50, -20);
      b.Arena().At(Ref<engine::ReleasedPoint>(b.Core().releasedPoints))->age = static_cast<std::uint16_t>(
          r.releasedPointAge);
    }
    int first = 0;
    for (int i = 1; i <= 30 && first == 0; ++i) {
      b.Frame({Cand{30, -20}});
      if (!b.Path(*b.Only()).empty()) first = i;
    }
    EXPECT_EQ(first, r.firstPointFrame);
    EXPECT_EQ(Newest(b, *b.Only()), (std::pair<int, int>{30, -20}));
    // Started with A, B, C and P on the point: nothing more is appended.
    const std::uint32_t newest = Ref<engine::PolygonVertex>(b.Only()->tail.path).off;
    b.Frames(5, {Cand{30, -20}});
    EXPECT_EQ(Ref<engine::PolygonVertex>(b.Only()->tail.path).off, newest);
  }
}

TEST(EngineBPath, QuickSecondTapTakesTheReleasedPointAndLeavesNone) {
  TrackBench b(10, 6);
  auto tap = [&](std::int32_t x) {
    b.Frames(2, {Cand{x, -20}});
    b.Frame({});
    b.Frame({});  // lost: the smoother ends before it started
    ASSERT_NE(b.Only(), nullptr);
    ASSERT_EQ(b.Only()->head.state, ts::kLost);
  };
  tap(30);
  EXPECT_EQ(Newest(b, *b.Only()), (std::pair<int, int>{30, -20}));
  b.Frames(3, {});
  EXPECT_TRUE(b.Tracks().empty());
  ASSERT_EQ(b.ReleasedPoints(), 1);
  // 20 units away, within the re-touch distance 2u: the tap lands on the
  // first tap's point and consumes it.
  tap(50);
  EXPECT_EQ(Newest(b, *b.Only()), (std::pair<int, int>{30, -20}));
  EXPECT_EQ(b.Only()->head.misses, engine::kTookReleasedPoint);
  b.Frames(3, {});
  EXPECT_TRUE(b.Tracks().empty());
  EXPECT_EQ(b.ReleasedPoints(), 0);
}

TEST(EngineBPath, ReleasedPointsWithinTheRetouchDistance) {
  TrackBench b;
  b.PushReleasedPoint(100, 100);
  b.PushReleasedPoint(300, 100);  // first in the list
  const std::int32_t reach = 2 * b.u;
  EXPECT_TRUE(engine::b::FindReleasedPoint(100 + reach - 1, 100, b.St()));
  EXPECT_FALSE(engine::b::FindReleasedPoint(100 + reach, 100, b.St()));
  EXPECT_FALSE(engine::b::FindReleasedPoint(100 + reach / 2, 100 + reach / 2, b.St()));
  EXPECT_EQ(b.Arena().At(engine::b::FindReleasedPoint(300, 100 + reach / 2, b.St()))->x, 300);
}

TEST(EngineBPath, DeadZoneHoldsJitterAndFastMotionHalvesTheGain) {
  TrackBench b(10, 6);
  b.Frames(15, {Cand{0, 0}});
  TrackH& t = *b.Only();
  engine::FilterBlock& f = SmootherOf(b, t);
  ASSERT_EQ(f.moving, 1);
  const std::int16_t cx = f.tx, cy = f.ty;
  EXPECT_GT(static_cast<std::uint16_t>(f.limit), 10);
  for (int i = 0; i < 10; ++i) {
    b.Frame({Cand{(i % 2) * 6 - 3, (i % 3) * 3 - 3}});
    EXPECT_EQ(static_cast<std::int16_t>(f.tx), cx);
    EXPECT_EQ(static_cast<std::int16_t>(f.ty), cy);
  }
  // Moving 60 units a frame: once v = speed x 16 / interval reaches 2u the
  // gain only halves.
  int halved = 0;
  for (int i = 1; i <= 12; ++i) {
    const std::uint16_t before = f.limit;
    b.Frame({Cand{60 * i, 0}});
    // The ring was cut back to last frame's newest cell: the Track reports
    // the first cell appended after it, or that cell when none was.
    const Points path = b.Path(t);
    ASSERT_FALSE(path.empty());
    engine::TrackValue tv[1];
    ASSERT_EQ(engine::CoreTrackValues<TrackH>(b.Core(), std::span<engine::TrackValue>(tv)), 1u);
    ASSERT_TRUE(tv[0].reports);
    EXPECT_EQ((std::pair<int, int>{tv[0].reportX, tv[0].reportY}), path[path.size() > 1 ? 1 : 0]) << "frame " << i;
    const std::int32_t v = std::int32_t{static_cast<std::uint16_t>(t.head.speed)} * 16 / 10;
    if (v < 2 * b.u) continue;
    EXPECT_EQ(static_cast<std::uint16_t>(f.limit), before >> 1) << "frame " << i;
    ++halved;
  }
  EXPECT_GE(halved, 5);
  EXPECT_EQ(static_cast<std::uint16_t>(f.limit), 0);
}

// A touch that moves off before its smoother started starts at once and keeps
// the time its samples took; that time counts toward the wait of the first
// pull of C.
TEST(EngineBPath, MovingOffBeforeTheStartKeepsTheTimerForTheFirstPull) {
  TrackBench b(10, 6);
  b.Frames(3, {Cand{0, 0}});  // made, then two samples: 20 ms
  TrackH& t = *b.Only();
  engine::FilterBlock& f = SmootherOf(b, t);
  ASSERT_EQ(f.moving, 0);
  ASSERT_EQ(static_cast<std::uint32_t>(f.tau), 20u);
  b.Frame({Cand{100, 0}});  // F0 66 away: 2d is past the start radius
  ASSERT_EQ(f.moving, 1);
  EXPECT_EQ(static_cast<std::uint32_t>(f.tau), 20u);
  // F2 14 from C with a gain of 10: e = 4, a wait of (20 - 4) x 33 / 20 = 26
  // ms, which 20 + 10 reaches (10 alone would not). No filter run (a miss).
  const std::int16_t cx = f.tx;
  f.ex = engine::Low16(cx - 14), f.ey = f.ty;
  f.limit = 10;
  t.head.misses = 1;
  t.head.speed = 0;
  engine::b::UpdateTrackPath(t, b.St(), b.image.data());
  EXPECT_EQ(static_cast<std::int16_t>(f.tx), cx - 14 + 14 * 10 / 14);
  EXPECT_EQ(static_cast<std::uint32_t>(f.tau), 0u);
}

struct StepRow {
  const char* name;
  std::uint8_t state;  // 7: the last step, to the end of the curve
  std::int32_t count;
  Points abcp;  // A, B, C, P
  Points appended;
};

TEST(EngineBPath, SmoothPathStepGoldenSequences) {
  const StepRow rows[] = {
      // L = 200, f = L above 3u = 120: the half-way point (Q = (100, 0)), then the end.
      {"last step along x", 7, 0, {{0, 0}, {100, 0}, {200, 0}, {0, 0}}, {{50, 0}, {125, 0}}},
      // L = 140: Q1 (40, 0), Q2 (80, 30), Q (60, 15); then A' = C.
      {"last step round a corner", 7, 0, {{0, 0}, {80, 0}, {80, 60}, {0, 0}}, {{30, 7}, {55, 33}}},
      // f = min(200, ((10 x 10 >> 4) + (200 x 6 >> 3)) >> 1) = 78: no half-way
      // point; B' = 139, A1 = 39, A' = 78. The second: L = 122, f = 48, A' = 126.
      {"speed-limited steps", 3, 10, {{0, 0}, {100, 0}, {200, 0}, {0, 0}}, {{39, 0}, {82, 0}}},
      {"no length: P halves toward A", 3, 10, {{10, 10}, {10, 10}, {10, 10}, {0, 0}}, {{5, 5}, {7, 7}}},
      {"no length and P on A: nothing", 3, 10, {{10, 10}, {10, 10}, {10, 10}, {10, 10}}, {}},
  };
  for (const StepRow& r : rows) {
    SCOPED_TRACE(r.name);
    TrackBench b(10, 6);
    ASSERT_EQ(EngineB::VectorLength(100, 0, b.St(), b.image.data()), 100);
    ASSERT_EQ(EngineB::VectorLength(0, 60, b.St(), b.image.data()), 60);
    b.Frame({Cand{0, 0}});
    TrackH& t = *b.Only();
    engine::FilterBlock& f = SmootherOf(b, t);
    engine::AppendPathPoint(999, 999, t, b.Arena());
    f.moving = 1;
    f.sx = r.abcp[0].first, f.sy = r.abcp[0].second;
    f.px = engine::Low16(r.abcp[1].first), f.py = engine::Low16(r.abcp[1].second);
    f.tx = engine::Low16(r.abcp[2].first), f.ty = engine::Low16(r.abcp[2].second);
    f.ox = engine::Low16(r.abcp[3].first), f.oy = engine::Low16(r.abcp[3].second);
    // F2 on C and no gain: C stays; a miss keeps the filter off.
    f.ex = f.tx, f.ey = f.ty;
    f.limit = 0;
    f.n = r.count;
    f.tau = 0;
    t.head.state = r.state;
    t.head.misses = 1;
    t.head.speed = 0;
    const int calls = r.state == 7 ? 1 : 2;
    for (int i = 0; i < calls; ++i) engine::b::UpdateTrackPath(t, b.St(), b.image.data());
    Points got = b.Path(t);
    got.erase(got.begin(), got.begin() + 2);
    EXPECT_EQ(got, r.appended);
    EXPECT_EQ(Ref<engine::FilterBlock>(t.tail.filter).off != 0, r.state <= 3) << "a lifted Track's smoother is freed";
  }
}

}  // namespace
}  // namespace engineb_test
