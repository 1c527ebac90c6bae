// Engine G's Tracks as the beam reset and the host see them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "EngineGFixture.h"
#include "engine/g/TrackG.h"
#include "engine/stages/Tracker.h"

namespace engineg_test {
namespace {

using engine::g::TrackG;

TrackG& AddTrack(Engine& e, std::uint8_t state, std::int16_t x = 0, std::int16_t y = 0) {
  engine::EngineArena& a = e.Arena();
  const std::uint32_t off = engine::ArenaTake(a, engine::FreeList::LowTrack);
  EXPECT_NE(off, 0u);
  auto& t = *a.At(Ref<TrackG>{off});
  std::memset(&t, 0, sizeof t);
  t.state = state;
  t.currentX = x;
  t.currentY = y;
  t.next = engine::FirstTrack<TrackG>(e.St().core);
  e.St().core.tracks = Ref<engine::Track>{off};
  return t;
}

TEST(EngineGTracks, TheBeamResetDropsUnconfirmedTracksAndReleasesConfirmedOnes) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  const std::array<std::pair<std::uint8_t, std::uint8_t>, 6> cases{
      {{0, 255}, {1, 255}, {2, 7}, {3, 3}, {4, 4}, {7, 7}}};
  std::array<TrackG*, cases.size()> t{};
  for (std::size_t i = 0; i < cases.size(); ++i) t[i] = &AddTrack(e, cases[i].first);
  EngineG::ResetBeams(e.St());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(t[i]->state, cases[i].second) << "state " << int(cases[i].first);
}

TEST(EngineGTracks, TheHostSeesTheTracksInListOrder) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  TrackG& older = AddTrack(e, 2, 10, 20);
  older.flags = engine::g::track_g::kTouching;
  TrackG& newer = AddTrack(e, 3, -5, 7);
  newer.id = 4;
  newer.velocityX = -3;
  newer.velocityY = 2;
  std::array<engine::TrackValue, 1> out{};
  ASSERT_EQ(EngineG::TrackValues(e.St(), out), 2u);  // counts past a short span
  EXPECT_EQ(out[0].key, e.Arena().RefOf(&newer).off);
  EXPECT_EQ(out[0].id, 4);
  EXPECT_EQ(out[0].x, -5);
  EXPECT_EQ(out[0].speed, 5);
  EXPECT_FALSE(out[0].reports);
  std::array<engine::TrackValue, 2> both{};
  EngineG::TrackValues(e.St(), both);
  EXPECT_EQ(both[1].id, engine::kNoTouchId);
  EXPECT_TRUE(both[1].down);
  EXPECT_EQ(both[1].y, 20);
}

// The ids go on round robin across a reconfiguration: Reset drops the
// Tracks but not the id handed out last (only the frames' reset clears it).
TEST(EngineGTracks, IdsGoOnRoundRobinAfterAReconfiguration) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.lastTouchId), 0);
  auto idOfNewTouch = [&] {
    TrackG& t = AddTrack(e, 2, 100, 100);
    t.flags = engine::g::track_g::kTouching;
    EngineG::AssignIds(e.St());
    EXPECT_EQ(t.state, 3);
    return int{t.id};
  };
  EXPECT_EQ(idOfNewTouch(), 1);
  ASSERT_EQ(e.Configure(Flags(0x400)), 0);
  EXPECT_FALSE(engine::FirstTrack<TrackG>(e.St().core));
  EXPECT_EQ(idOfNewTouch(), 2);
}

// Below the pull radius the centre first goes toward the current position
// (halfway at step 0), then toward the prediction by the weight (u/4)^2.
TEST(EngineGTracks, TheSmoothingPullsSmallStepsBackThenBlendsWithThePrediction) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& s = e.St();
  s.pullRadius = 12;
  s.smoothWeight = 100;
  TrackG& t = AddTrack(e, 3, 0, 0);
  t.predictedX = 0;
  t.predictedY = 0;
  struct Case {
    std::int32_t step, x, y, wantX, wantY;
  };
  // Step 0: (40, 0) -> (20, 0), e = 400: (400 x 20) / 500 = 16.
  // Step 6: a quarter of the way back: (40, 0) -> (30, 0), e = 900: 27.
  // Step 12, at the radius: no pull, e = 1600: 37 (truncated).
  for (const Case c : {Case{0, 40, 0, 16, 0}, Case{6, 40, 0, 27, 0}, Case{12, 40, 0, 37, 0}, Case{0, -40, 0, -16, 0}}) {
    std::int32_t x = c.x, y = c.y;
    EngineG::SmoothTowardPrediction(c.step, x, y, t, s);
    EXPECT_EQ(x, c.wantX) << "step " << c.step;
    EXPECT_EQ(y, c.wantY) << "step " << c.step;
  }
}

// For u below 4 the weight is 0: a still finger's centre right on the
// prediction must neither divide by zero nor move.
TEST(EngineGTracks, TheSmoothingWithNoWeightLeavesACentreOnThePrediction) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& s = e.St();
  s.pullRadius = 0;
  s.smoothWeight = 0;
  TrackG& t = AddTrack(e, 3, 50, 60);
  t.predictedX = 50;
  t.predictedY = 60;
  std::int32_t x = 50, y = 60;
  EngineG::SmoothTowardPrediction(5, x, y, t, s);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 60);
  x = 58;  // off the prediction, no weight: the centre as located
  EngineG::SmoothTowardPrediction(5, x, y, t, s);
  EXPECT_EQ(x, 58);
}

// Without a Candidate a Track moves with its cluster's down companions:
// (n x its position + their last steps + its prediction) / (n + 1).
TEST(EngineGTracks, ACoastingTrackMovesWithItsDownCompanions) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  TrackG& t = AddTrack(e, 3, 100, 50);
  t.predictedX = 110;
  t.predictedY = 50;
  t.sinceUpdate = 16;
  TrackG& a = AddTrack(e, 3, 204, 0);
  a.previousX = 200;
  a.flags = engine::g::track_g::kTouching;
  TrackG& b = AddTrack(e, 2, 306, 0);
  b.previousX = 300;
  b.flags = engine::g::track_g::kTouching;
  TrackG& up = AddTrack(e, 3, 450, 0);  // not down: no companion
  up.previousX = 400;
  TrackG& gone = AddTrack(e, 7, 550, 0);  // released: no companion
  gone.previousX = 500;
  gone.flags = engine::g::track_g::kTouching;
  int appended = 0;
  auto cluster = [&](auto f) {
    for (const TrackG* c : {&t, &a, &b, &up, &gone}) f(*c);
  };
  EngineG::CoastTrack(t, e.St(), cluster, [&] {
    ++appended;
    EXPECT_EQ(t.sinceUpdate, 16);  // the path point still sees the elapsed time
  });
  EXPECT_EQ(t.currentX, 106);  // (2 x 100 + 4 + 6 + 110) / 3
  EXPECT_EQ(t.currentY, 50);
  EXPECT_EQ(t.previousX, 100);
  EXPECT_EQ(t.velocityX, 6);  // (6 x 32 / 16 + 0) / 2
  EXPECT_EQ(t.accelerationX, 12);
  EXPECT_EQ(t.sinceUpdate, 0);
  EXPECT_EQ(appended, 1);

  // Alone it goes to its prediction and keeps its velocity.
  TrackG& lone = AddTrack(e, 3, 10, 10);
  lone.predictedX = 14;
  lone.predictedY = 8;
  lone.velocityX = 5;
  EngineG::CoastTrack(
      lone, e.St(), [](auto) {}, [] {});
  EXPECT_EQ(lone.currentX, 14);
  EXPECT_EQ(lone.currentY, 8);
  EXPECT_EQ(lone.velocityX, 5);
}

// The slow time starts below the lower bound, runs on up to the upper one
// and stops above it; a still Track's count stops at 0x7FFF.
TEST(EngineGTracks, TheSlowTimeStartsBelowTheLowerBoundAndEndsAboveTheUpperOne) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& s = e.St();
  s.core.frameInterval = 10;
  s.sixtyUPerDSq = 100;          // speed 10
  s.hundredTwentyUPerDSq = 400;  // speed 20
  struct Case {
    std::uint16_t slow;
    std::int32_t vx, vy;
    std::uint16_t want;
  };
  const Case cases[] = {
      {0, 6, 7, 10},                                   // 85 < 100: starts
      {0, 6, 8, 0},                                    // 100: not below
      {30, 12, 16, 40},                                // 400: not above, runs on
      {30, 12, 17, 0},                                 // 433: moving again
      {0x7FFF, 0, 0, 0x7FFF}, {0x7FFE, 0, 0, 0x8008},  // grows while below 0x7FFF
  };
  for (const Case& c : cases)
    EXPECT_EQ(EngineG::NextSlowTime(c.slow, c.vx, c.vy, s), c.want) << c.slow << " v " << c.vx << "," << c.vy;
}

}  // namespace
}  // namespace engineg_test
