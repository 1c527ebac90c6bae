// The ageing and the ids run for the family's later copy too: here over a
// Track and state of its shape (positions in its current position, the
// filter's history count as its reset, a tap gate, an anchor timer and size
// limits, strict rectangles with their cells at the low end, the top end left
// alone), beside engine D's, one test per difference.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "EngineDTracksFixture.h"

namespace engined_test {
namespace {

using engine::EngineStateCore;
using engine::Le;
using engine::LeRef;

#pragma pack(push, 1)
struct JumpG {
  Le<std::uint32_t> word;
  LeRef<engine::Polygon> keptPolygon;
  Le<std::uint32_t> centre;
  Le<std::int16_t> centreX, centreY, centreWidth, centreHeight;
  Le<std::uint32_t> centreArea;
  Le<std::int16_t> velocityX, velocityY, accelerationX, accelerationY;
  Le<std::uint16_t> time, stepEstimate;
  Le<std::int16_t> baseX, baseY;  // its position, the smoothed centre
  Le<std::int16_t> predictedX, predictedY;
};

struct TrackG {
  Le<std::uint8_t> misses, strong, exclusive, accepted;
  Le<std::uint8_t> state, id, framesWithCandidate, framesMissed;
  Le<std::uint32_t> flags, age, anchorTimer;
  Le<std::int16_t> anchorX, anchorY, velocityX, velocityY, accelerationX, accelerationY;
  Le<std::uint16_t> sinceUpdate, stepEstimate;
  Le<std::int16_t> previousX, previousY, currentX, currentY, predictedX, predictedY;
  Le<std::uint16_t> slowTime;
  Le<std::int16_t> outputX, outputY;
  Le<std::uint8_t> stepTime, nodeFlags, historyCount, historyIndex, placement, previousStepTime, previousFlags, holdGain;
  Le<std::int16_t> meanStep, historyX[4], historyY[4], limitedX, limitedY, holdRadius, lastStepX, lastStepY, smoothX,
      smoothY;
  Le<std::int16_t> width, height;
  Le<std::uint32_t> area;
  LeRef<engine::Polygon> keptPolygon;
  LeRef<JumpG> pendingJump;
  Le<std::uint32_t> path;
  LeRef<engine::d::OutputPointD> output;
  Le<std::uint32_t> acceptedPairs;
  Le<std::uint32_t> listOrRects;
  LeRef<TrackG> next;
  std::uint8_t pad[2];
};

struct StateG {
  EngineStateCore core;
  Le<std::int16_t> tapX, tapY;
  Le<std::uint16_t> tapHoldOff;
  Le<std::int32_t> tapGate, optionTimer;
  Le<std::uint32_t> minSizeLimit, maxSizeLimit;
  LeRef<TouchRectAreaD> touchRects;
};
#pragma pack(pop)
static_assert(sizeof(TrackG) == 132);
static_assert(offsetof(TrackG, accepted) == 3);

struct TracksPolicyG {
  using State = StateG;
  using Track = TrackG;
  using Jump = JumpG;
  using Rect = TouchRectAreaD;
  static EngineStateCore& Core(State& s) { return s.core; }
  static Ref<Rect> FirstRect(State& s) { return s.touchRects; }
  static std::int32_t X(const Track& t) { return t.currentX; }
  static std::int32_t Y(const Track& t) { return t.currentY; }
  static std::int32_t PreviousX(const Track& t) { return t.previousX; }
  static std::int32_t PreviousY(const Track& t) { return t.previousY; }
  static std::uint8_t& FrameMark(Track& t) { return t.accepted.raw[0]; }
  static constexpr bool kRectEdgesInside = false;
  static constexpr bool kStartsFrameTop = false;
  static constexpr bool kRectCellsAtLowEnd = true;
  static bool TapOn(const State& s) { return s.tapGate > 0; }
  static Le<std::int16_t>& TapX(State& s) { return s.tapX; }
  static Le<std::int16_t>& TapY(State& s) { return s.tapY; }
  static Le<std::uint16_t>& TapCountdown(State& s) { return s.tapHoldOff; }
  static void ResetFilter(Track& t) { t.historyCount = 255; }
  static void FreeTrack(State& s, Track& t) {
    engine::EngineArena& a = engine::StateArena(s.core);
    engine::ArenaFree(a, engine::FreeList::LowTrack, a.RefOf(&t).off);
  }
  static bool HeldTooLong(const State& s, const Track& t) { return t.anchorTimer > static_cast<std::uint32_t>(static_cast<std::int32_t>(s.optionTimer)); }
  static bool SizeFits(const State& s, const Track& t) { return s.minSizeLimit <= t.area && t.area <= s.maxSizeLimit; }
};

// The later copy's state in engine D's arena, its core copied from D's.
struct TracksG : Tracks {
  explicit TracksG(std::uint8_t maxTouches = 10) : Tracks(maxTouches) {
    const std::uint32_t off = engine::ArenaTakeConfig(A(), sizeof(StateG));
    g = reinterpret_cast<StateG*>(buffer.data() + off);
    std::memset(g, 0, sizeof *g);
    std::memcpy(&g->core, &St().core, sizeof(EngineStateCore));
    g->core.self = off;
    g->core.tracks = Ref<engine::Track>{};
    g->tapGate = 1;
    g->optionTimer = -1;
    g->maxSizeLimit = 0xFFFFFFFFu;
  }
  StateG* g = nullptr;
  TrackG& AddG(std::uint8_t state, std::int16_t x, std::int16_t y, std::int16_t px, std::int16_t py) {
    const std::uint32_t off = engine::ArenaTake(A(), engine::FreeList::LowTrack);
    auto& t = *reinterpret_cast<TrackG*>(buffer.data() + off);
    std::memset(&t, 0, sizeof t);
    t.state = state;
    t.currentX = x;
    t.currentY = y;
    t.previousX = px;
    t.previousY = py;
    t.age = 100;
    t.next = engine::FirstTrack<TrackG>(g->core);
    g->core.tracks = Ref<engine::Track>{off};
    return t;
  }
};

TEST(TracksShared, OnlyOneEngineCountsATrackOnARectanglesEdge) {
  // D: on the edge is inside, so the rectangle is over its limit.
  Tracks d;
  d.AddRect(0, 0, 2000, 2000, 1);
  TrackD& dIn = d.Add({.state = 3, .id = 1, .x = 500, .y = 500, .previousX = 500, .previousY = 500});
  TrackD& dEdge = d.Add({.state = 3, .id = 2, .x = 2000, .y = 500, .previousX = 2010, .previousY = 500});
  EngineD::AssignIds(d.St());
  EXPECT_EQ(dIn.state, 3);
  EXPECT_EQ(dEdge.state, 4);

  // The later copy: the edge is outside.
  TracksG g;
  g.g->touchRects = Ref<TouchRectAreaD>{g.A().RefOf(&g.AddRect(0, 0, 2000, 2000, 1)).off};
  TrackG& gEdge = g.AddG(3, 2000, 500, 2010, 500);
  TrackG& gIn = g.AddG(3, 500, 500, 500, 500);
  gEdge.id = 2;
  gIn.id = 1;
  engine::d::AssignIdsOf<TracksPolicyG>(*g.g);
  EXPECT_EQ(gIn.state, 3);
  EXPECT_EQ(gEdge.state, 3);
}

TEST(TracksShared, RectangleCellsComeBackAtTheLowEndOrLiveInTheFrameTop) {
  Tracks d;
  d.AddRect(0, 0, 2000, 2000, 3);
  TrackD& dt = d.Add({.state = 2, .x = 500, .y = 500});
  const std::uint32_t dLow = d.A().low, dTop = d.A().top;
  EngineD::AssignIds(d.St());
  EXPECT_EQ(dt.state, 3);
  EXPECT_EQ(d.A().low, dLow);
  EXPECT_LT(d.A().top, dTop);  // the frame's until the next ageing

  TracksG g;
  g.g->touchRects = Ref<TouchRectAreaD>{g.A().RefOf(&g.AddRect(0, 0, 2000, 2000, 3)).off};
  TrackG& gt = g.AddG(2, 500, 500, 500, 500);
  const std::uint32_t gLow = g.A().low, gTop = g.A().top;
  engine::d::AssignIdsOf<TracksPolicyG>(*g.g);
  EXPECT_EQ(gt.state, 3);
  EXPECT_EQ(g.A().low, gLow);
  EXPECT_EQ(g.A().top, gTop);
  EXPECT_EQ(gt.listOrRects, 0u);
}

TEST(TracksShared, OnlyDsAgeingStartsTheFramesTopEnd) {
  Tracks d;
  d.Add({.state = 3});
  d.A().top = d.A().top - 64;
  d.Age();
  EXPECT_EQ(d.A().top, d.A().frameMark);

  TracksG g;
  g.AddG(3, 0, 0, 0, 0);
  const std::uint32_t top = g.A().top - 64;
  g.A().top = top;
  engine::d::AgeTracksOf<TracksPolicyG>(*g.g);
  EXPECT_EQ(g.A().top, top);
}

TEST(TracksShared, TheLaterCopyPredictsFromItsCurrentPositionAndResetsItsHistory) {
  TracksG g;
  TrackG& t = g.AddG(6, 100, 200, 0, 0);
  t.velocityX = 32;
  t.historyCount = 3;
  t.flags = trackd::kDownFlag | trackd::kMoved;
  g.g->core.frameInterval = 10;
  engine::d::AgeTracksOf<TracksPolicyG>(*g.g);
  EXPECT_EQ(t.state, 2);
  EXPECT_EQ(t.historyCount, 255);
  EXPECT_EQ(static_cast<std::uint32_t>(t.flags), trackd::kDownFlag);
  EXPECT_EQ(t.predictedX, 110);
  EXPECT_EQ(t.predictedY, 200);
}

TEST(TracksShared, TheLaterCopysIdsSkipOnItsAnchorTimerAndSizeLimits) {
  TracksG g(4);
  g.g->optionTimer = 1000;
  g.g->minSizeLimit = 10;
  g.g->maxSizeLimit = 100;
  TrackG& held = g.AddG(2, 0, 0, 0, 0);
  held.anchorTimer = 1001;
  held.area = 50;
  TrackG& small = g.AddG(2, 0, 0, 0, 0);
  small.area = 9;
  TrackG& fits = g.AddG(2, 0, 0, 0, 0);
  fits.area = 100;
  engine::d::AssignIdsOf<TracksPolicyG>(*g.g);
  EXPECT_EQ(held.state, 2);
  EXPECT_EQ(small.state, 2);
  EXPECT_EQ(fits.state, 3);
  EXPECT_EQ(fits.id, 1);
}

}  // namespace
}  // namespace engined_test
