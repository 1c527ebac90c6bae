// Engine D's point filter: raw output at step 0, the latency window of
// unreliable points, the averaged start of a still touch, the curve to a
// moved target, the snap of a quick re-tap, and the frame's first output.
#include <gtest/gtest.h>

#include <vector>

#include "EngineDTracksFixture.h"
#include "drawing/DisplayList.h"
#include "support/FakeSections.h"
#include "engine/d/PointFilterD.h"

namespace engined_test {
namespace {

using engine::d::AddPathPoint;
using engine::d::FilterPoints;

struct Filter : Tracks {
  Filter() { St().core.smoothingSteps = 6; }
  void Points(TrackD& t, const std::vector<std::pair<int, int>>& xy, std::uint16_t interval = 10,
              bool reliable = true) {
    for (const auto& [x, y] : xy) AddPathPoint(St(), t, x, y, interval, reliable);
  }
  void Run() { FilterPoints(St(), image.data(), nullptr); }
  std::vector<std::pair<int, int>> Outputs(const TrackD& t) {
    std::vector<std::pair<int, int>> v;
    const Ref<OutputPointD> newest = t.output;
    if (!newest) return v;
    Ref<OutputPointD> c = A().At(newest)->next;
    for (;;) {
      const OutputPointD& p = *A().At(c);
      v.emplace_back(p.x, p.y);
      if (c == newest) break;
      c = p.next;
    }
    return v;
  }
};

TEST(EngineDPointFilter, StepZeroOutputsThePathPointsExactly) {
  Filter e;
  e.St().core.smoothingSteps = 0;
  TrackD& touching = e.Add({.state = 3});
  TrackD& confirmed = e.Add({.state = 1});
  const std::vector<std::pair<int, int>> path = {{10, 20}, {13, 19}, {-7, 400}};
  e.Points(touching, path, 10, false);
  e.Points(confirmed, path);
  e.Run();
  EXPECT_EQ(e.Outputs(touching), path);
  EXPECT_EQ(e.Ring(Ref<PathPointD>(touching.path)), 0);
  EXPECT_EQ(e.Ring(Ref<PathPointD>(confirmed.path)), 0);  // dropped at step 0
  EXPECT_TRUE(e.Outputs(confirmed).empty());
}

TEST(EngineDPointFilter, WithAStepATrackNotDownKeepsItsPath) {
  Filter e;
  TrackD& confirmed = e.Add({.state = 1});
  TrackD& down = e.Add({.state = 2});
  e.Points(confirmed, {{1, 1}, {2, 2}});
  e.Points(down, {{1, 1}, {2, 2}});
  e.Run();
  EXPECT_EQ(e.Ring(Ref<PathPointD>(confirmed.path)), 2);
  EXPECT_EQ(e.Ring(Ref<PathPointD>(down.path)), 0);
}

TEST(EngineDPointFilter, AStillTouchOutputsItsMeanAfter100MsOr60Points) {
  struct Case {
    std::uint16_t interval;
    int firstOutputAt;  // the point whose frame gives the first output
  };
  // The fourth point, no farther off than the others, skips the average:
  // 11 more points past the first make 100 ms, 60 more make 61 points.
  const Case cases[] = {{10, 13}, {1, 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    Filter e;
    TrackD& t = e.Add({.state = 3});
    int frame = 0;
    while (e.Outputs(t).empty() && frame < 200) {
      e.Points(t, {{1000, 2000}}, c.interval);
      e.Run();
      ++frame;
    }
    EXPECT_EQ(frame, c.firstOutputAt);
    EXPECT_EQ(e.Outputs(t), (std::vector<std::pair<int, int>>{{1000, 2000}}));
  }
}

TEST(EngineDPointFilter, AMoveBeyondTheStartRadiusCurvesFromTheMeanToThePoint) {
  Filter e;
  TrackD& t = e.Add({.state = 3});
  for (int k = 0; k < 3; ++k) {
    e.Points(t, {{1000, 1000}});
    e.Run();
  }
  ASSERT_TRUE(e.Outputs(t).empty());
  // 100u/d is 500 here.
  e.Points(t, {{1600, 1000}});
  e.Run();
  const auto first = e.Outputs(t);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], (std::pair<int, int>{1000, 1000}));
  for (int frame = 0; frame < 60; ++frame) e.Run();  // nothing new: the output runs on to the curve's end
  int last = 1000;
  for (const auto& [x, y] : e.Outputs(t)) {
    EXPECT_GE(x, last);
    EXPECT_LE(x, 1600);
    EXPECT_EQ(y, 1000);
    last = x;
  }
  // Each output goes two thirds of the way to the curve.
  EXPECT_GT(last, 1500);
}

TEST(EngineDPointFilter, UnreliablePointsWaitForTheLatencyWindow) {
  Filter e;
  TrackD& t = e.Add({.state = 3});
  e.Points(t, {{1, 0}, {2, 0}, {3, 0}}, 10, false);
  e.Run();
  // 20 ms after the oldest: still waiting.
  EXPECT_EQ(t.filterRecord.historyCount, 0);
  EXPECT_EQ(e.Ring(Ref<PathPointD>(t.path)), 3);
  e.Points(t, {{4, 0}, {5, 0}, {6, 0}, {7, 0}}, 10, false);
  e.Run();
  // 60 ms: the oldest go until 40 ms follow the first kept, which starts.
  EXPECT_EQ(t.filterRecord.historyCount, 1);
  EXPECT_EQ(t.filterRecord.historyX[0], 3);
  EXPECT_EQ(e.Ring(Ref<PathPointD>(t.path)), 4);
  // A reliable point takes everything up to it.
  e.Points(t, {{8, 0}}, 10, true);
  e.Run();
  EXPECT_EQ(t.filterRecord.historyCount, 4);
  EXPECT_EQ(e.Ring(Ref<PathPointD>(t.path)), 0);
}

TEST(EngineDPointFilter, AQuickReTapSnapsToTheRememberedTap) {
  struct Case {
    const char* name;
    std::int16_t tapX;
    std::uint16_t countdown;
    bool memoryOn;
    int outX;
  };
  // 100u/d is 500 here.
  const Case cases[] = {
      {"within 100u/d while it counts down", 1499, 300, true, 1499},
      {"100u/d away", 1500, 300, true, 1000},
      {"its countdown over", 1010, 0, true, 1000},
      {"the memory off", 1010, 300, false, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filter e;
    EngineState& st = e.St();
    TrackD& t = e.Add({.state = 3});
    for (int k = 0; k < 3; ++k) {
      e.Points(t, {{1000, 700}});
      e.Run();
    }
    st.tapX = c.tapX;
    st.tapY = 700;
    st.tapCountdown = c.countdown;
    if (!c.memoryOn) st.tapDistanceSq = 0;
    t.state = 7;
    e.Run();
    EXPECT_EQ(e.Outputs(t), (std::vector<std::pair<int, int>>{{c.outX, 700}}));
  }
}

TEST(EngineDPointFilter, EachTouchingTrackPointsToItsFirstOutputOfTheFrame) {
  Filter e;
  e.St().core.smoothingSteps = 0;
  TrackD& t = e.Add({.state = 3});
  TrackD& onIcon = e.Add({.state = 3});
  onIcon.iconGroup = 1;
  onIcon.icon = 2;
  // Outside every group (255) or beside a group's icons: not on an icon.
  TrackD& outside = e.Add({.state = 3});
  outside.iconGroup = 255;
  e.Points(t, {{1, 1}, {2, 2}});
  e.Points(onIcon, {{1, 1}});
  e.Points(outside, {{1, 1}});
  e.Run();
  EXPECT_NE(outside.listOrRects, 0u);
  ASSERT_NE(t.listOrRects, 0u);
  EXPECT_EQ(e.A().At(Ref<OutputPointD>{t.listOrRects})->x, 1);
  EXPECT_EQ(onIcon.listOrRects, 0u);
  e.Age();  // the newest is kept
  e.Points(t, {{3, 3}});
  e.Run();
  EXPECT_EQ(e.A().At(Ref<OutputPointD>{t.listOrRects})->x, 3);
  // Nothing new: its only point.
  e.Age();
  e.Run();
  EXPECT_EQ(e.A().At(Ref<OutputPointD>{t.listOrRects})->x, 3);
}

struct Arm {
  int x, y, dx1, dy1, dx2, dy2;
  std::uint32_t colour;
  bool operator==(const Arm&) const = default;
};

// The crosses follow the filter: the curve's points only while the filter
// holds points and a curve runs, the jump's prediction only while one waits.
TEST(EngineDPointFilter, PointMarksByLevel) {
  for (const int level : {1, 2, 4}) {
    Filter e;
    TrackD& running = e.Add({.state = 2, .x = 100, .y = 200});
    auto& r = running.filterRecord;
    r.historyCount = 3;
    r.curvePosition = 5;
    r.p0X = 10, r.p0Y = 20, r.p1X = 30, r.p1Y = 40, r.p2X = 50, r.p2Y = 60;
    r.jump.predictedX = 70, r.jump.predictedY = 80;
    running.pendingJump = e.A().RefOf(&r.jump);
    TrackD& noCurve = e.Add({.state = 2, .x = -5, .y = 7});
    noCurve.filterRecord.historyCount = 3;
    noCurve.filterRecord.p0X = 11;
    TrackD& idle = e.Add({.state = 2, .x = 300, .y = -400});
    idle.filterRecord.curvePosition = 0;
    idle.filterRecord.p0X = 12;
    testsupport::FakeSections sections;
    drawing::DisplayList list(sections);
    list.detailLevel = static_cast<std::uint8_t>(level);
    FilterPoints(e.St(), e.image.data(), &list);
    std::vector<Arm> got;
    for (const drawing::DisplayArm* a = list.arms(); a != nullptr; a = a->next)
      got.push_back({a->x, a->y, a->dx1, a->dy1, a->dx2, a->dy2, a->colour});
    std::vector<Arm> want;
    const auto cross = [&](int x, int y, std::uint32_t c) {
      want.push_back({x, y, 5, 0, -5, 0, c});
      want.push_back({x, y, 0, 5, 0, -5, c});
    };
    if (level >= 2) {
      cross(10, 20, 0xFF0000FFu);
      cross(30, 40, 0xFFFFFF00u);
      cross(50, 60, 0xFF0000FFu);
      cross(70, 80, 0xFF00FFFFu);
      cross(100, 200, 0xFFFFFFFFu);
      cross(-5, 7, 0xFFFFFFFFu);
      cross(300, -400, 0xFFFFFFFFu);
    }
    EXPECT_EQ(got, want) << level;
  }
}

}  // namespace
}  // namespace engined_test
