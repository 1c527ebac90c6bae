// Engine G's own output step: the hold radius and the intermediate point.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "EngineGFixture.h"
#include "engine/g/OutputG.h"
#include "engine/stages/PathFilterOf.h"

namespace engineg_test {
namespace {

using engine::g::TrackG;
using Points = std::vector<std::pair<int, int>>;

struct Output : Engine {
  TrackG t{};
  Points emitted;
  Output() {
    EXPECT_EQ(Create(), 0);
    std::memset(&t, 0, sizeof t);
    St().filterHalf = 4;
    St().filterReach = 6;
  }
  void From(std::int16_t sx, std::int16_t px, std::int16_t radius) {
    t.smoothX = t.limitedX = sx;
    t.smoothY = t.limitedY = t.outputY = 100;
    t.outputX = px;
    t.holdRadius = radius;
  }
  void Step() {
    engine::g::ApplyOutputStep(t, St(), h.image, [&](std::int16_t x, std::int16_t y) { emitted.emplace_back(x, y); });
  }
};

// A point inside the hold radius: the gain grows by the step time, the
// radius it is held at shrinks with it, and S goes at most halfway to L.
TEST(EngineGOutput, ARestingTouchsOutputStaysPutThenCreepsAtMostHalfwayToTheTarget) {
  Output o;
  o.From(100, 110, 20);
  o.t.previousStepTime = 32;
  const int want[] = {100, 100, 101, 103};  // held at 16, 12, then drawn to 102 and 106
  for (int k = 0; k < 4; ++k) {
    o.Step();
    EXPECT_EQ(o.t.smoothX, want[k]) << "step " << k;
    EXPECT_EQ(o.t.holdGain, 32 * (k + 1));
  }
  EXPECT_EQ(o.t.limitedX, 106);
  EXPECT_EQ(o.emitted.size(), 4u);  // one point a step
  o.Step();
  EXPECT_EQ(o.t.holdGain, 128);  // capped
}

// S' = (S + L) / 2 truncated toward zero never closes the last unit to L:
// an output that comes from beyond the hold radius to a point that has
// stopped stays one unit outside the radius (P - S = r + 1), so the hold
// gain that would draw it in never starts, and it rests r + 1 short of the
// point, whichever side it comes from.
TEST(EngineGOutput, AnOutputComingFromBeyondTheHoldRadiusRestsOneUnitOutsideIt) {
  struct Case {
    std::int16_t sx, px;
  };
  for (const Case c : {Case{100, 140}, Case{-100, -140}}) {
    SCOPED_TRACE(c.px);
    Output o;
    o.From(c.sx, c.px, 24);
    o.t.previousStepTime = 10;
    for (int k = 0; k < 60; ++k) o.Step();
    const int toward = c.px > c.sx ? 1 : -1;
    EXPECT_EQ(o.t.smoothX, c.px - toward * 25);
    EXPECT_EQ(o.t.limitedX, c.px - toward * 24);
    EXPECT_EQ(o.t.holdGain, 0);
  }
}

// With a fast node the hold floor m = u/2 doubles: the radius never shrinks below it.
TEST(EngineGOutput, AFastNodeDoublesTheHoldFloor) {
  Output o;
  o.From(100, 106, 20);
  o.t.previousStepTime = 128;
  o.t.previousFlags = 16;  // m = 8: o = 20 - 12 = 8 > e = 6, L stays
  o.Step();
  EXPECT_EQ(o.t.smoothX, 100);
  Output slow;
  slow.From(100, 106, 20);
  slow.t.previousStepTime = 128;  // m = 4: o = 4 < 6, L = 106 - 6 x 4 / 6 = 102
  slow.Step();
  EXPECT_EQ(slow.t.smoothX, 101);
}

// Outside the radius the gain is gone and L is P drawn back by r; a way to L
// longer than 3u/2 goes through an intermediate point first.
TEST(EngineGOutput, OutsideTheRadiusTheTargetIsDrawnBackAndLongStepsGetAnIntermediatePoint) {
  struct Case {
    std::int16_t radius, px;
    Points want;
    int lastStep;
  };
  const Case cases[] = {
      {0, 140, {{106, 100}, {123, 100}}, 17},   // L = P; M = (100 + 2 x 110) / 3
      {10, 140, {{104, 100}, {117, 100}}, 13},  // L = P - 10; M = (100 + 2 x 107) / 3
      {10, 115, {{102, 100}}, 2},               // L = 105: 5 is within 3u/2
  };
  for (const Case& c : cases) {
    Output o;
    o.From(100, c.px, c.radius);
    o.t.holdGain = 50;
    o.Step();
    EXPECT_EQ(o.t.holdGain, 0);
    EXPECT_EQ(o.emitted, c.want) << "r " << c.radius << " P " << c.px;
    EXPECT_EQ(o.t.lastStepX, c.lastStep);
  }
}

}  // namespace
}  // namespace engineg_test

namespace engineg_test {
namespace {

// While the history fills, the hold radius follows the step's speed against
// B = 30u/d: (B - v) x (3u/2) / B below it, 0 above; a node seen by one axis
// only counts its speed per 8 ms. B = 0 and a 0 ms step divide by nothing.
TEST(EngineGOutput, TheHoldRadiusFollowsTheSpeedWhileTheHistoryFills) {
  struct Case {
    std::int16_t step;  // |P - H|
    std::uint8_t flags, ms;
    std::int16_t b, want;
  };
  const Case cases[] = {
      {5, 0, 10, 30, 2},   // v = 16: 14 x 6 / 30
      {5, 16, 10, 30, 5},  // v = 4: 26 x 6 / 30
      {10, 0, 10, 30, 0},  // v = 32: at or above B
      {5, 0, 0, 30, 0},    // 0 ms counts 1 ms: v = 160
      {5, 0, 10, 0, 0},    // no B: no hold
  };
  for (const Case& c : cases) {
    Output o;
    o.St().filterStep2 = c.b;
    o.St().filterReach2 = 6;
    o.From(100, static_cast<std::int16_t>(100 + c.step), 0);
    o.t.historyCount = 1;
    o.t.historyIndex = 0;
    o.t.historyX[0] = 100;
    o.t.historyY[0] = 100;
    o.t.stepTime = c.ms;
    o.t.nodeFlags = c.flags;
    engine::PathFilterOf<engine::g::TrackLayoutG>(o.St(), o.h.image, nullptr).FilterStep(o.t);
    EXPECT_EQ(o.t.holdRadius, c.want) << "step " << c.step << " flags " << int(c.flags) << " ms " << int(c.ms) << " B "
                                      << c.b;
    EXPECT_EQ(o.t.historyCount, 2);
    EXPECT_EQ(o.t.previousStepTime, c.ms);  // not halved
    EXPECT_EQ(o.t.previousFlags, c.flags);
    EXPECT_EQ(o.t.meanStep, c.step);
  }
}

}  // namespace
}  // namespace engineg_test
