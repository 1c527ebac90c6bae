// The ageing and the ids run for the family's later copy too: here over its
// own Track, state and policy (positions in its current position, the
// filter's history count as its reset, a tap gate, an anchor timer and size
// limits, strict rectangles with their cells at the low end, the top end left
// alone), beside engine D's, one test per difference.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "EngineDTracksFixture.h"
#include "engine/g/PoliciesG.h"

namespace engined_test {
namespace {

using engine::EngineStateCore;
using engine::g::TouchRectAreaG;
using engine::g::TrackG;
using engine::g::TracksPolicyG;
using StateG = engine::g::EngineState;

// The later copy's state in engine D's arena, its core copied from D's.
struct TracksG : Tracks {
  explicit TracksG(std::uint8_t maxTouches = 10) : Tracks(maxTouches) {
    const std::uint32_t off = engine::ArenaTakeConfig(A(), sizeof(StateG));
    g = reinterpret_cast<StateG*>(buffer.data() + off);
    std::memset(g, 0, sizeof *g);
    std::memcpy(&g->core, &St().core, sizeof(EngineStateCore));
    g->core.self = off;
    g->core.tracks = Ref<engine::Track>{};
    g->core.deadContactTime = 0xFFFFFFFFu;
    g->tapGate = 1;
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
  void AddRectG(std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b, std::uint8_t maxContacts) {
    const std::uint32_t off = engine::ArenaTakeConfig(A(), sizeof(TouchRectAreaG));
    ASSERT_NE(off, 0u);
    auto& rect = *reinterpret_cast<TouchRectAreaG*>(buffer.data() + off);
    rect = TouchRectAreaG{};
    rect.left = l;
    rect.top = t;
    rect.right = r;
    rect.bottom = b;
    rect.maxContacts = maxContacts;
    rect.next = Ref<TouchRectAreaG>(g->touchRects);
    g->touchRects = Ref<TouchRectAreaG>{off};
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
  g.AddRectG(0, 0, 2000, 2000, 1);
  TrackG& gEdge = g.AddG(3, 2000, 500, 2010, 500);
  TrackG& gIn = g.AddG(3, 500, 500, 500, 500);
  gEdge.id = 2;
  gIn.id = 1;
  engine::AssignRectIdsOf<TracksPolicyG>(*g.g);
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
  g.AddRectG(0, 0, 2000, 2000, 3);
  TrackG& gt = g.AddG(2, 500, 500, 500, 500);
  const std::uint32_t gLow = g.A().low, gTop = g.A().top;
  engine::AssignRectIdsOf<TracksPolicyG>(*g.g);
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
  engine::AgeJumpTracksOf<TracksPolicyG>(*g.g);
  EXPECT_EQ(g.A().top, top);
}

TEST(TracksShared, TheLaterCopyPredictsFromItsCurrentPositionAndResetsItsHistory) {
  TracksG g;
  TrackG& t = g.AddG(6, 100, 200, 0, 0);
  t.velocityX = 32;
  t.historyCount = 3;
  t.flags = trackd::kDownFlag | trackd::kMoved;
  g.g->core.frameInterval = 10;
  engine::AgeJumpTracksOf<TracksPolicyG>(*g.g);
  EXPECT_EQ(t.state, 2);
  EXPECT_EQ(t.historyCount, 255);
  EXPECT_EQ(static_cast<std::uint32_t>(t.flags), trackd::kDownFlag);
  EXPECT_EQ(t.predictedX, 110);
  EXPECT_EQ(t.predictedY, 200);
}

TEST(TracksShared, TheLaterCopysIdsSkipOnItsAnchorTimerAndSizeLimits) {
  TracksG g(4);
  g.g->core.deadContactTime = 1000;
  g.g->minSizeLimit = 10;
  g.g->maxSizeLimit = 100;
  TrackG& held = g.AddG(2, 0, 0, 0, 0);
  held.anchorTimer = 1001;
  held.area = 50;
  TrackG& small = g.AddG(2, 0, 0, 0, 0);
  small.area = 9;
  TrackG& fits = g.AddG(2, 0, 0, 0, 0);
  fits.area = 100;
  engine::AssignRectIdsOf<TracksPolicyG>(*g.g);
  EXPECT_EQ(held.state, 2);
  EXPECT_EQ(small.state, 2);
  EXPECT_EQ(fits.state, 3);
  EXPECT_EQ(fits.id, 1);
}

}  // namespace
}  // namespace engined_test
