// Engine D's tracker steps on hand-built Tracks: ageing and prediction, the
// tap memory, the ids round robin within the touch rectangles, touch-down
// and lift, the bounded path of a Track that never goes down, the touch view.
#include <gtest/gtest.h>

#include <vector>

#include "EngineDTracksFixture.h"

namespace engined_test {
namespace {

// Each Track starts in a different state and carries an id, three flags and a busy filter, so one
// ageing step shows both where a state leads and what it wipes.
TEST(EngineDTracks, AgeingStepsTheStatesAndFreesTheEnded) {
  Tracks e;
  const std::vector<std::uint8_t> states = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255};
  for (std::uint8_t s : states) {
    TrackD& t = e.Add({.state = s});
    t.id = 3;
    t.flags = trackd::kDownFlag | trackd::kWentDown | trackd::kMoved;
    t.filterRecord.historyCount = 4;
    t.filterRecord.curvePosition = 7;
  }
  const std::uint32_t lowBefore = e.A().low;
  e.Age();
  // States 0 to 3 hold, 4 and 5 step on to 5 and 6, 6 returns to 2, and 7 and 8 become 8 and 9.
  // The Tracks in 9 and 255 leave the list, so nine remain of eleven.
  const std::vector<std::uint8_t> after = {0, 1, 2, 3, 5, 6, 2, 8, 9};
  ASSERT_EQ(e.Count(), static_cast<int>(after.size()));
  int i = 0;
  for (TrackD* t = e.First(); t != nullptr; t = e.Next(*t), ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t->state, after[i]);
    if (i == 6) {
      // Back from the lift: no id, only the down bit, the filter idle.
      EXPECT_EQ(t->id, 0);
      EXPECT_EQ(static_cast<std::uint32_t>(t->flags), trackd::kDownFlag);
      EXPECT_EQ(t->filterRecord.historyCount, 0);
      EXPECT_EQ(t->filterRecord.curvePosition, trackd::kNoCurve);
    } else if (i <= 3) {
      // Ageing drops kWentDown, which marks the frame of the touch-down alone, and leaves kMoved
      // in place.
      EXPECT_EQ(static_cast<std::uint32_t>(t->flags), trackd::kDownFlag | trackd::kMoved);
    } else {
      EXPECT_EQ(t->id, 3);
    }
  }
  // The two freed blocks come back from the free list before the low end grows.
  EXPECT_NE(engine::ArenaTake(e.A(), engine::FreeList::LowTrack), 0u);
  EXPECT_NE(engine::ArenaTake(e.A(), engine::FreeList::LowTrack), 0u);
  EXPECT_EQ(e.A().low, lowBefore);
}

TEST(EngineDTracks, TheLowEndStartsAgainWhenNoTrackIsLeft) {
  Tracks e;
  const std::uint32_t base = e.A().low;
  TrackD& t = e.Add({.state = 9});
  e.Output(t, 1, 2);
  e.Age();
  EXPECT_EQ(e.Count(), 0);
  EXPECT_EQ(e.A().low, base);
  // The free list has to be emptied together with the reset of the low end. A block left in it
  // would lie above low and could be handed out twice, once from the list and once by growth.
  EXPECT_EQ(e.A().freeHead[static_cast<int>(engine::FreeList::LowTrack)], 0u);
}

TEST(EngineDTracks, OutputRingKeepsOnlyTheNewestFromTouchingOn) {
  Tracks e;
  TrackD& down = e.Add({.state = 2});
  TrackD& touching = e.Add({.state = 3});
  // An age of 500 is past the 200 ms limit for a tap, so this release leaves the tap memory alone.
  TrackD& released = e.Add({.state = 7, .age = 500});
  for (TrackD* t : {&down, &touching, &released})
    for (std::int16_t k = 0; k < 3; ++k) e.Output(*t, k, k);
  // State 2 gives up its whole ring, while states 3 and 7 keep one point. The points were added
  // with x 0, 1 and 2, so the survivor must have x 2.
  e.Age();
  EXPECT_EQ(e.Ring(Ref<OutputPointD>(down.output)), 0);
  EXPECT_EQ(e.Ring(Ref<OutputPointD>(touching.output)), 1);
  EXPECT_EQ(e.A().At(Ref<OutputPointD>(touching.output))->x, 2);
  EXPECT_EQ(e.Ring(Ref<OutputPointD>(released.output)), 1);
}

TEST(EngineDTracks, PredictionTruncatesEachTermTowardZero) {
  Tracks e;
  TrackD& t = e.Add({.state = 3, .x = 1000, .y = 2000});
  t.velocityX = 64;        // 64 x 10 / 32 = 20
  t.accelerationX = 2048;  // 2048 x 100 / 2048 = 100
  t.velocityY = -33;       // -330 / 32 = -10.3 -> -10
  t.accelerationY = -21;   // -2100 / 2048 = -1.02 -> -1
  t.sinceUpdate = 30;
  e.Age(10);
  EXPECT_EQ(t.predictedX, 1120);
  // Rounding down would give -11 and -2, hence 1987; cutting each term toward zero gives 1989.
  EXPECT_EQ(t.predictedY, 2000 - 10 - 1);
  // The prediction looks ahead by the frame interval of 10 alone. The time since the update grows
  // beside it and does not enter the sum unless a jump is pending.
  EXPECT_EQ(t.sinceUpdate, 40);
}

TEST(EngineDTracks, APendingJumpIsPredictedAndWidensTheTracksLookAhead) {
  Tracks e;
  TrackD& t = e.Add({.state = 3, .x = 1000, .y = 1000});
  t.velocityX = 32;
  // The value from before this frame is the one halved. With 30 the look-ahead would be 25 and the
  // predicted x 1025.
  t.sinceUpdate = 20;
  engine::d::JumpRecordD& j = t.filterRecord.jump;
  j.baseX = 3000;
  j.baseY = 500;
  j.velocityY = 64;
  // The jump record lies inside the Track's own block, so the reference is valid as long as the
  // Track is. The record is predicted over the plain interval: 64 x 10 / 32 = 20.
  t.pendingJump = Ref<engine::d::JumpRecordD>{e.A().RefOf(&j).off};
  e.Age(10);
  EXPECT_EQ(j.predictedX, 3000);
  EXPECT_EQ(j.predictedY, 500 + 20);
  // t = 10 + 20 / 2.
  EXPECT_EQ(t.predictedX, 1000 + 20);
}

// At most one of arms and clears is set. With neither, the remembered point must stay and the
// countdown just runs.
struct TapCase {
  const char* name;
  std::uint32_t age;
  bool moved;
  bool output;
  bool memoryOn;
  std::int16_t x;
  std::uint16_t countdownBefore;
  bool arms;
  bool clears;
};

TEST(EngineDTracks, TapMemory) {
  const TapCase cases[] = {
      {"a quick still tap arms it", 199, false, true, true, 50, 0, true, false},
      {"a tap of 200 ms does not", 200, false, true, true, 50, 0, false, false},
      {"a moved tap does not", 150, true, true, true, 50, 0, false, false},
      {"no output point, nothing to remember", 150, false, false, true, 50, 0, false, false},
      {"the memory switched off", 150, false, true, false, 50, 0, false, false},
      {"a second tap on the remembered point clears it", 150, false, true, true, 40, 400, false, true},
      {"a second tap elsewhere arms it again", 150, false, true, true, 60, 400, true, false},
  };
  for (const TapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tracks e;
    EngineState& st = e.St();
    // The remembered point is (40, 70), and each tap has y 70, so x alone decides the distance: 40
    // lies on the point and 60 is 20 away. With a countdown of 0 nothing is remembered, whatever
    // these fields hold.
    st.tapX = 40;
    st.tapY = 70;
    st.tapCountdown = c.countdownBefore;
    // A squared distance of zero is the switch that turns the memory off.
    if (!c.memoryOn) st.tapDistanceSq = 0;
    TrackD& t = e.Add({.state = 7, .age = c.age});
    if (c.moved) t.flags = trackd::kMoved;
    if (c.output) e.Output(t, c.x, 70);
    // A tap is judged on the step from state 7 to 8, from its age, its moved flag and its newest
    // output point.
    e.Age(10);
    EXPECT_EQ(t.state, 8);
    // The countdown is unsigned and stops at 0. Without the comparison, 0 less 10 would wrap to
    // 65526.
    const std::uint16_t fallen = c.countdownBefore > 10 ? c.countdownBefore - 10 : 0;
    if (c.arms) {
      EXPECT_EQ(st.tapX, c.x);
      // The full 700 remains, not 690, so the countdown is lowered before the new tap is stored.
      EXPECT_EQ(st.tapCountdown, 700);
    } else if (c.clears) {
      EXPECT_EQ(st.tapCountdown, 0);
    } else {
      EXPECT_EQ(st.tapX, 40);
      EXPECT_EQ(st.tapCountdown, fallen);
    }
  }
}

// The counter is the last id given out, and the search starts one above it. An id of 0 means that
// none was free.
struct IdCase {
  std::uint8_t maxTouches;
  std::uint8_t counter;
  std::vector<std::uint8_t> held;
  std::uint8_t id;
  std::uint8_t counterAfter;
};

TEST(EngineDTracks, IdsRoundRobinSkippingLiveOnes) {
  const IdCase cases[] = {
      {3, 0, {}, 1, 1},        {3, 1, {}, 2, 2}, {3, 3, {}, 1, 1},  // after the maximum comes 1
      {3, 1, {2}, 3, 3},                                            // a live id is skipped
      {3, 3, {1, 2}, 3, 3},                                         // round to the only free one
      {3, 2, {1, 2, 3}, 0, 2},                    // none free: the counter comes round to where it was
      {0, 0, {}, 0, 0},        {2, 9, {}, 1, 1},  // a counter above a lowered maximum
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << int(c.maxTouches) << " counter " << int(c.counter));
    Tracks e(c.maxTouches);
    e.St().core.lastTouchId = c.counter;
    // State 7 is a released touch, and it still blocks its id. With maximum 3, counter 1 and id 2
    // held, the search passes 2 and gives 3.
    for (std::uint8_t id : c.held) e.Add({.state = 7, .id = id});
    EXPECT_EQ(EngineD::AllocateId(e.St()), c.id);
    EXPECT_EQ(e.St().core.lastTouchId, c.counterAfter);
  }
}

TEST(EngineDTracks, AThirdDownTrackWaitsUntilAnIdIsFreeAndGetsTheCountersNext) {
  Tracks e(2);
  TrackD& one = e.Add({.state = 3, .id = 1});
  e.Add({.state = 3, .id = 2});
  TrackD& third = e.Add({.state = 2});
  e.St().core.lastTouchId = 2;
  EngineD::AssignIds(e.St());
  EXPECT_EQ(third.state, 2);
  EXPECT_EQ(third.id, 0);
  // Ageing removes a Track in state 9 and so frees id 1. The reference must not be used after
  // that, because its block is back on the free list. The counter stands at the maximum of 2, so
  // the next id is 1.
  one.state = 9;  // its touch ends
  e.Age();
  EngineD::AssignIds(e.St());
  EXPECT_EQ(third.state, 3);
  EXPECT_EQ(third.id, 1);
  EXPECT_EQ(e.St().core.lastTouchId, 1);
}

TEST(EngineDTracks, TheOldestDownTrackIsPromotedFirst) {
  Tracks e(1);
  TrackD& young = e.Add({.state = 2, .age = 50});
  TrackD& old = e.Add({.state = 2, .age = 90});
  TrackD& asOld = e.Add({.state = 2, .age = 90});
  // There is one id for three waiting Tracks. Age 90 beats 50, and between the two of age 90 the
  // one earlier in the list wins.
  EngineD::AssignIds(e.St());
  EXPECT_EQ(old.state, 3);
  EXPECT_EQ(asOld.state, 2);
  EXPECT_EQ(young.state, 2);
  // Every Track's frame mark is down or spent: the ones tried are 0.
  EXPECT_EQ(old.candidateWord.raw[3], 0);
  EXPECT_EQ(asOld.candidateWord.raw[3], 0);
}

TEST(EngineDTracks, AFullRectangleLiftsTheLatestComerAndLetsItBackThreeFramesLater) {
  Tracks e;
  e.AddRect(0, 0, 2000, 2000, 1);
  TrackD& stayed = e.Add({.state = 3, .id = 1, .x = 500, .y = 500, .previousX = 490, .previousY = 500});
  // On the edge counts as inside; it came in from outside.
  TrackD& came = e.Add({.state = 3, .id = 2, .x = 2000, .y = 500, .previousX = 2001, .previousY = 500});
  // Both Tracks are inside a rectangle that takes one. The second was at x 2001 a frame ago,
  // outside the right edge of 2000, so it is the newcomer and is the one lifted, not the one
  // already there.
  EngineD::AssignIds(e.St());
  EXPECT_EQ(stayed.state, 3);
  EXPECT_EQ(came.state, 4);
  // The lift takes three ageing steps, 4 to 5 to 6 to 2, and the last one takes the id away.
  for (int k = 0; k < 3; ++k) e.Age();
  EXPECT_EQ(came.state, 2);
  EXPECT_EQ(came.id, 0);
  // Still inside and the rectangle full: no id.
  EngineD::AssignIds(e.St());
  EXPECT_EQ(came.state, 2);
  // Out of it, the id comes.
  came.baseX = 2001;
  EngineD::AssignIds(e.St());
  EXPECT_EQ(came.state, 3);
}

TEST(EngineDTracks, WithNoNewcomerTheFirstTouchingTracksAreLifted) {
  Tracks e;
  e.AddRect(0, 0, 2000, 2000, 1);
  TrackD& a = e.Add({.state = 3, .id = 1, .x = 500, .y = 500, .previousX = 500, .previousY = 500});
  TrackD& b = e.Add({.state = 3, .id = 2, .x = 600, .y = 500, .previousX = 600, .previousY = 500});
  // Both previous points are inside as well, so neither counts as a newcomer and the list order
  // decides. One lift brings the count down to the limit, so the second Track keeps its touch.
  EngineD::AssignIds(e.St());
  EXPECT_EQ(a.state, 4);
  EXPECT_EQ(b.state, 3);
}

TEST(EngineDTracks, LiftTimerAndSizeBounds) {
  struct Case {
    const char* name;
    std::int32_t liftTimer;
    std::uint32_t stillTime;
    std::uint32_t area;
    std::uint8_t after;
  };
  // The still time counts with this frame's 10 added: 9995 becomes 10005 and lifts, 9990 becomes
  // exactly 10000 and does not. The size bounds themselves are allowed, so 100 stays and 99 is
  // lifted. A timer of -1 never lifts, even at a huge still time.
  const Case cases[] = {
      {"still beyond 10 s", 10000, 9995, 400, 4}, {"still exactly 10 s", 10000, 9990, 400, 3},
      {"no lift timer", -1, 0xFFFFFF00u, 400, 3}, {"above the upper bound", -1, 0, 5001, 4},
      {"below the lower bound", -1, 0, 99, 4},    {"within the bounds", -1, 0, 100, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tracks e;
    EngineState& st = e.St();
    st.liftTimer = c.liftTimer;
    st.upperSizeBound = 5000;
    st.lowerSizeBound = 100;
    // UpdateTrackState is called without an ageing step before it, so the interval has to be set
    // by hand.
    st.core.frameInterval = 10;
    TrackD& t = e.Add({.state = 3, .id = 1, .area = c.area});
    t.stillTime = c.stillTime;
    t.candidateWord = 0x00040400u;  // strong 4, exclusive 4
    EngineD::UpdateTrackState(st, t, true, true);
    EXPECT_EQ(t.state, c.after);
  }
}

TEST(EngineDTracks, ALiftedStillTrackIsNotPromotedAgainUntilItMoves) {
  Tracks e;
  EngineState& st = e.St();
  st.liftTimer = 10000;
  TrackD& t = e.Add({.state = 2});
  // One past the timer is enough to hold back the promotion. Without this check a Track lifted for
  // standing still would be back in state 2 three frames later and get an id again at once.
  t.stillTime = 10001;
  EngineD::AssignIds(st);
  EXPECT_EQ(t.state, 2);
  t.stillTime = 0;  // it moved: the still time restarted
  EngineD::AssignIds(st);
  EXPECT_EQ(t.state, 3);
}

struct DownCase {
  const char* name;
  std::uint8_t misses, strong, exclusive;
  std::uint32_t ageBefore;  // the frame adds 10
  bool down;
};

TEST(EngineDTracks, TouchDownByMissesBand) {
  // Ages are compared after the frame's 10 is added, so 41 counts as 51 and passes 50, while 122
  // counts as 132 and fails. Half of 4 strong plus 1 is 3, which is enough without misses. With
  // misses the mean of misses and strong counts: for 1 and 4 it is 2, which 3 exceeds; for 2 and 4
  // it is 3, which 3 does not. A misses byte of 64 or 0x80 falls in the single-axis band.
  const DownCase cases[] = {
      {"no misses, exclusive half the strong plus 1", 0, 4, 3, 0, true},
      {"no misses, too few exclusive, young", 0, 4, 2, 0, false},
      {"no misses, older than 50 ms", 0, 4, 1, 41, true},
      {"no exclusive never", 0, 4, 0, 1000, false},
      {"single axis, older than 132 ms", 64, 4, 1, 123, true},
      {"single axis, 132 ms", 64, 4, 1, 122, false},
      {"single axis, 68 ms and exclusive above half plus 1", 0x80, 4, 4, 58, true},
      {"single axis, 67 ms", 0x80, 4, 4, 57, false},
      {"one miss, 3 strong all exclusive", 1, 3, 3, 0, true},
      {"one miss, 2 strong all exclusive", 1, 2, 2, 0, false},
      {"one miss, older, exclusive above the mean", 1, 4, 3, 41, true},
      {"one miss, older, exclusive at the mean", 2, 4, 3, 41, false},
  };
  for (const DownCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tracks e;
    EngineState& st = e.St();
    st.core.frameInterval = 10;
    TrackD& t = e.Add({.state = 1, .age = c.ageBefore});
    t.flags = 0;
    // The candidate word packs misses in its lowest byte, strong in the next and exclusive in the
    // third.
    t.candidateWord = c.misses | std::uint32_t{c.strong} << 8 | std::uint32_t{c.exclusive} << 16;
    EngineD::UpdateTrackState(st, t, true, true);
    EXPECT_EQ((t.flags & trackd::kDownFlag) != 0, c.down);
    EXPECT_EQ(t.state, c.down ? 2 : 1);
    // kWentDown comes in the same call as the down bit and the step to state 2, so all three are
    // expected together or not at all.
    EXPECT_EQ((t.flags & trackd::kWentDown) != 0, c.down);
  }
}

TEST(EngineDTracks, ConfirmationAndTheMergeSwitchesQuickDown) {
  Tracks e;
  EngineState& st = e.St();
  st.core.frameInterval = 10;
  TrackD& young = e.Add({.state = 0, .age = 0});
  young.flags = 0;
  young.candidateWord = 1 | 2u << 8 | 0u << 16;  // a miss, nothing exclusive
  EngineD::UpdateTrackState(st, young, true, true);
  EXPECT_EQ(young.state, 0);
  // The first call left the age at 10, too young for confirmation. From 30 the next call makes it
  // 40, past 33.
  young.age = 30;
  EngineD::UpdateTrackState(st, young, true, true);
  EXPECT_EQ(young.state, 1);  // older than 33 ms

  st.mergeClose = 1;
  TrackD& strong = e.Add({.state = 0, .age = 0});
  strong.flags = 0;
  // With 6 of 8 strong ones exclusive and the merge switch on, a Track of age 10 goes from state 0
  // to 2 in a single call, without stopping at 1.
  strong.candidateWord = 1 | 8u << 8 | 6u << 16;
  EngineD::UpdateTrackState(st, strong, true, true);
  EXPECT_EQ(strong.state, 2);
  EXPECT_EQ(static_cast<std::uint32_t>(strong.flags), trackd::kDownFlag | trackd::kWentDown);
}

TEST(EngineDTracks, UnmatchedTracksEndByStateAndMisses) {
  struct Case {
    std::uint8_t state;
    bool down;
    std::uint8_t missedBefore;
    bool anyShadow;
    std::uint8_t after;
  };
  // The third miss in a row is the one that counts: 1 missed before becomes 2 and the state holds,
  // 2 becomes 3 and it moves. State 0 ends on its first miss, and a frame without a Shadow sends
  // state 3 to 7 at once. A Track in the middle of a lift goes from 4, 5 or 6 to 7, 8 or 9.
  const Case cases[] = {
      {0, false, 0, true, 255}, {1, true, 0, true, 2},  {2, true, 0, true, 2}, {2, true, 2, true, 255},
      {3, true, 1, true, 3},    {3, true, 2, true, 7},  {4, true, 2, true, 7}, {5, true, 2, true, 8},
      {6, true, 2, true, 9},    {3, true, 0, false, 7}, {7, true, 5, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " missed " << int(c.missedBefore));
    Tracks e;
    TrackD& t = e.Add({.state = c.state});
    // This replaces the bit that Add derives from the state, because the case of state 1 with the
    // down bit set cannot be made otherwise.
    t.flags = c.down ? trackd::kDownFlag : 0;
    t.framesMissed = c.missedBefore;
    EngineD::UpdateTrackState(e.St(), t, false, c.anyShadow);
    EXPECT_EQ(t.state, c.after);
    // Once released, a Track is past counting misses, so above state 6 the number must stay as it
    // was.
    EXPECT_EQ(t.framesMissed, c.state > 6 ? c.missedBefore : c.missedBefore + 1);
  }
}

TEST(EngineDTracks, APathOfATrackThatNeverGoesDownStaysBounded) {
  Tracks e;
  EngineState& st = e.St();
  TrackD& t = e.Add({.state = 1});
  std::uint32_t low = 0;
  // A minute at 100 frames a second.
  for (int frame = 0; frame < 6000; ++frame) {
    engine::d::AddPathPoint(st, t, frame, 2 * frame, 10, false);
    // By frame 100 the ring has long been full. An equal low end after 6000 frames shows that each
    // new point reuses the room of a dropped one.
    if (frame == 100) low = e.A().low;
  }
  EXPECT_EQ(e.Ring(Ref<PathPointD>(t.path)), 16);
  EXPECT_EQ(e.A().low, low);
  const PathPointD& newest = *e.A().At(Ref<PathPointD>(t.path));
  EXPECT_EQ(newest.x, 5999);
  // Oldest first after the newest: the 16 latest, in order.
  EXPECT_EQ(e.A().At(Ref<PathPointD>(newest.next))->x, 5999 - 15);
}

TEST(EngineDTracks, PathPointReliability) {
  struct Case {
    const char* name;
    std::uint8_t misses, strong, exclusive, frames;
    std::uint32_t age, area;
    bool reliable;
  };
  // twoUnitSq of the default layout.
  Tracks probe;
  // The size threshold depends on the layout, so it is read from a configured engine. The same
  // engine then holds the Track of each case, which works because the check looks at the one Track
  // it is given.
  const std::uint32_t two = probe.St().twoUnitSq;
  // Three ways lead to a reliable point: at least 4 strong, all exclusive; more than 33 ms with 3
  // frames seen; or 6 strong with an area of at least the threshold. In the last, one exclusive is
  // enough without a miss, but with a miss 3 of 6 is only half and fails. The single-axis case
  // fails although its age, frames and area are all high.
  const Case cases[] = {
      {"all strong exclusive, 4", 0, 4, 4, 0, 0, 0, true},
      {"all strong exclusive, 3", 0, 3, 3, 0, 0, 0, false},
      {"34 ms and 3 frames", 1, 0, 0, 3, 34, 0, true},
      {"33 ms", 1, 0, 0, 3, 33, 0, false},
      {"6 strong, large, one exclusive, seen before", 0, 6, 1, 1, 0, two, true},
      {"6 strong, too small", 0, 6, 1, 1, 0, two - 1, false},
      {"6 strong, a miss, exclusive not above half", 1, 6, 3, 1, 0, two, false},
      {"single axis never", 64, 4, 4, 9, 1000, two, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackD& t = probe.Add({.state = 1, .age = c.age, .area = c.area});
    t.framesWithCandidate = c.frames;
    t.candidateWord = c.misses | std::uint32_t{c.strong} << 8 | std::uint32_t{c.exclusive} << 16;
    EXPECT_EQ(engine::d::PathPointReliable(probe.St(), t), c.reliable);
  }
}

TEST(EngineDTracks, BeamResetEndsTheTracksNotDown) {
  Tracks e;
  for (std::uint8_t s : {0, 1, 2, 3}) e.Add({.state = s});
  EngineD::ResetBeams(e.St());
  std::vector<int> states;
  for (TrackD* t = e.First(); t != nullptr; t = e.Next(*t)) states.push_back(t->state);
  // States 0 and 1 are marked 255 but stay in the list until the next ageing removes them. State 2
  // is released through 7, and a Track in state 3 keeps its touch.
  EXPECT_EQ(states, (std::vector<int>{255, 255, 7, 3}));
}

TEST(EngineDTracks, TheTouchViewReadsDsTrack) {
  Tracks e;
  TrackD& touching = e.Add({.state = 3, .id = 2, .x = 123, .y = -45});
  e.Add({.state = 2, .x = 7, .y = 8});
  e.Output(touching, 120, -40);
  // The view takes the reported point from this offset, not from the output ring, so it is set by
  // hand here. The second Track has none and therefore does not report.
  touching.listOrRects = Ref<OutputPointD>(touching.output).off;
  engine::TrackValue v[1];
  // The return value counts both Tracks although the span has room for one. A caller can tell from
  // it that the values were cut short.
  EXPECT_EQ(EngineD::TrackValues(e.St(), std::span<engine::TrackValue>(v, 1)), 2u);
  EXPECT_EQ(v[0].state, 3);
  EXPECT_EQ(v[0].id, 2);
  EXPECT_EQ(v[0].x, 123);
  EXPECT_EQ(v[0].y, -45);
  EXPECT_TRUE(v[0].down);
  EXPECT_TRUE(v[0].reports);
  // The reported position is the output point, (120, -40), and it may differ from the Track's own
  // position of (123, -45) in the same value.
  EXPECT_EQ(v[0].reportX, 120);
  EXPECT_EQ(v[0].reportY, -40);
  engine::TrackValue w[2];
  EngineD::TrackValues(e.St(), std::span<engine::TrackValue>(w, 2));
  // Inside the Track a missing id is 0; the view turns it into kNoTouchId.
  EXPECT_EQ(w[1].id, engine::kNoTouchId);
  EXPECT_FALSE(w[1].reports);
}

}  // namespace
}  // namespace engined_test
