// Engine B's Configure: the block's bounds, the mapping of its bytes into the
// state, the calibration and touch-rectangle areas and the option walk.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "EngineBFixture.h"
#include "engine/stages/EngineParams.h"
#include "engine/b/FreeIdRing.h"

namespace engineb_test {
namespace {

using imageb::CalRect;
using imageb::Params;
using imageb::TouchRect;

// Fixture for these tests. googletest builds a new one for each TEST_F, so nothing carries over
// between tests. Inside a test, though, the table loops configure one engine again and again, so
// every row also checks that a new block replaces the values left by the row before. If Create
// fails, the ASSERT in SetUp keeps the test body from running.
struct Configured : ::testing::Test {
  Engine e;
  void SetUp() override { ASSERT_EQ(e.Create(), 0); }
  // Reaches the core part of the state. Fields such as entryFloor, ringFree and calAreas lie in
  // the outer state and are read through e.St() instead.
  engine::EngineStateCore& S() { return e.St().core; }
};

// Separates the two refusals: 101 for a block that is absent or has the wrong marker, 103 for a
// count above 32 or a total that disagrees with the records or the buffer.
TEST_F(Configured, MarkerCountsAndLengthBoundaries) {
  struct Case {
    const char* what;
    std::function<void(Params&)> change;
    std::uint8_t expected;
  };
  // One CalRect and two TouchRects need 28 + 60 + 2 x 9 = 106 bytes. That total is accepted
  // exactly, and a declared 105 is refused.
  const auto rects = [](Params& p) {
    p.calRects = {CalRect{}};
    p.touchRects = {TouchRect{0, 100, 0, 100, 1}, TouchRect{0, 100, 0, 100, 1}};
  };
  // The rows with 33 records declare 2000 bytes more than those records take, so length cannot be
  // the cause of their 103; only the count can. The row with 32 of each adds exactly 60 x 32 + 9 x
  // 32 = 2208 bytes and must pass.
  const Case cases[] = {
      {"marker", [](Params& p) { p.marker = 0xB3; }, 101},
      {"33 CalRects", [](Params& p) { p.calCount = 33, p.totalDelta = 60 * 33 + 2000; }, 103},
      {"33 TouchRects", [](Params& p) { p.touchCount = 33, p.totalDelta = 9 * 33 + 2000; }, 103},
      {"32 of each", [](Params& p) { p.calCount = 32, p.touchCount = 32, p.totalDelta = 60 * 32 + 9 * 32; }, 0},
      {"28 + 60a + 9b exactly", rects, 0},
      {"one byte short", [&](Params& p) { rects(p), p.totalDelta = -1; }, 103},
      {"a total past the block's buffer", [](Params& p) { p.totalDelta = 1; }, 103},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params p;
    c.change(p);
    std::vector<std::uint8_t> block = imageb::Block(p);
    // A total past what was written still has its bytes in the buffer, except
    // in the case that asks for a total past the buffer.
    const int written = static_cast<int>(block.size());
    // The added records are zero bytes. A delta of 1 is left out on purpose: its declared total
    // must stay one byte beyond the real buffer.
    if (p.totalDelta > 1) block.resize(static_cast<std::size_t>(written + p.totalDelta), 0);
    // The handle holds a bare pointer into e.params, so the vector has to be assigned first. The
    // assignment may reallocate, and a pointer taken earlier would dangle.
    e.params = block;
    e.h.params = e.params.data();
    e.h.paramsLength = static_cast<std::int32_t>(e.params.size());
    EXPECT_EQ(EngineB::Configure(e.h), c.expected);
  }
  // With no block there is no marker to read, so the answer is the same 101 as for a wrong marker.
  e.h.params = nullptr;
  e.h.paramsLength = 0;
  EXPECT_EQ(EngineB::Configure(e.h), 101);
}

TEST_F(Configured, StepAndPercentBytes) {
  struct Case {
    std::uint8_t byte, value;
  };
  // Bytes 1 to 7 map to 8 - byte, so 1 gives 7 and 7 gives 1. From 8 up to 254 the result stays at
  // 1. The two ends are special: 0 gives 0, and 255 gives 6, the value DeriveConstants sets.
  const Case steps[] = {{0, 0}, {255, 6}, {1, 7}, {4, 4}, {7, 1}, {8, 1}, {254, 1}};
  for (const Case& c : steps) {
    Params p;
    p.step = c.byte;
    ASSERT_EQ(e.Configure(p), 0);
    // int{} makes a failure print the byte as a number; streamed as it is, a uint8_t would come
    // out as a character.
    EXPECT_EQ(static_cast<std::uint8_t>(S().smoothingSteps), c.value) << int{c.byte};
  }
  // Between 11 and 89 the level is percent x 128 / 100 rounded down: 11 gives 14, 50 gives 64, 89
  // gives 113. Exactly 10 and 90 have fixed levels, 32 and 76, which the formula would not give
  // (12 and 115). Values outside 10 to 90 give 38, not the 64 that DeriveConstants leaves.
  const Case percents[] = {{90, 76}, {10, 32}, {0, 38}, {100, 38}, {50, 64}, {11, 14}, {89, 113}, {9, 38}, {91, 38}};
  for (const Case& c : percents) {
    Params p;
    p.percent = c.byte;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(S().detectionLevel), c.value) << int{c.byte};
  }
  // Byte 10 is not this engine's.
  Params p;
  p.percent = 90;
  std::vector<std::uint8_t> block = imageb::Block(p);
  // If this byte were taken as the percentage, the level would become 32. The block is patched
  // after it is built, which is why the handle is filled by hand here.
  block[10] = 10;
  e.params = block;
  e.h.params = e.params.data();
  ASSERT_EQ(EngineB::Configure(e.h), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(S().detectionLevel), 76);
}

// Each size is multiplied by 10u / d = 400 / 8 = 50 twice, dividing after each step. The entry
// limits are tighter than the plain ones by u^2: 12500 + 1600 = 14100 below and 50000 - 1600 =
// 48400 above. A ceiling of at most 2u^2 is halved for entry instead.
TEST_F(Configured, SizeLimits) {
  // u = 40, d = 8: u^2 = 1600, 2u^2 = 3200.
  struct Case {
    const char* what;
    std::uint16_t minSize, maxSize;
    std::uint32_t flags;
    // The floors are 16 bits wide and the ceilings 32, so only a floor wraps: 500000 is stored as
    // 41248 and its entry floor as 42848. A ceiling of 0xFFFFFFFF means no upper limit.
    std::uint16_t floor, entryFloor;
    std::uint32_t ceiling, entryCeiling;
  };
  const Case cases[] = {
      // 5 x 400 / 8 = 250; 250 x 400 / 8 = 12500. 20 x 400 / 8 x 400 / 8 = 50000.
      {"floor and ceiling", 5, 20, 0, 12500, 14100, 50000, 48400},
      // 1 x 400 / 8 x 400 / 8 = 2500, not above 2u^2: halved.
      {"a ceiling of at most 2u^2", 0, 1, 0, 0, 1600, 2500, 1250},
      // 200 x 400 / 8 = 10000; 10000 x 400 / 8 = 500000, kept to 16 bits.
      {"a floor past 16 bits", 200, 0, 0, static_cast<std::uint16_t>(500000), static_cast<std::uint16_t>(500000 + 1600),
       0xFFFFFFFFu, 0xFFFFFFFFu},
      {"maximum 0", 0, 0, 0, 0, 1600, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"maximum 0xFFFF", 0, 0xFFFF, 0, 0, 1600, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {"no ceiling by flag", 0, 20, 0x100000, 0, 1600, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params p;
    p.minSize = c.minSize;
    p.maxSize = c.maxSize;
    p.flags = c.flags;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint16_t>(S().minArea), c.floor);
    EXPECT_EQ(static_cast<std::uint16_t>(e.St().entryFloor), c.entryFloor);
    EXPECT_EQ(static_cast<std::uint32_t>(S().maxArea), c.ceiling);
    EXPECT_EQ(static_cast<std::uint32_t>(e.St().entryCeiling), c.entryCeiling);
  }
}

// An option is a tag, a length and a value. Tag 2 carries a little-endian u16 that is stored times
// 1000, so {3, 0} gives 3000. A tag with the high bit set has a u16 length in place of the
// one-byte length. A damaged tail ends the walk without an error, and options read before it stay
// in force.
TEST_F(Configured, TheOptionWalk) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> options;
    std::uint32_t timeOut;
    std::uint8_t maxTouches;
  };
  // In the long-form row the skipped value {2, 2, 3} itself looks like the start of a tag 2 field.
  // A walk that stepped only over the head would read 3, 2 as 515 and store 515000 instead of
  // 5000.
  const Case cases[] = {
      {"tag 2 of value 3", {2, 2, 3, 0}, 3000, 10},
      {"tag 2 of another length", {2, 3, 3, 0, 0}, 0, 10},
      {"a long-form field stepped over by its u16 length", {0x80, 3, 0, 2, 2, 3, 2, 2, 5, 0}, 5000, 10},
      {"a short field of another tag", {7, 1, 9, 2, 2, 1, 0}, 1000, 10},
      {"a value past the end", {2, 2, 3}, 0, 10},
      {"a long-form head past the end", {2, 2, 4, 0, 0x81, 1}, 4000, 10},
      {"a lone byte", {2, 2, 4, 0, 2}, 4000, 10},
      {"tag 4 lowers the maximum", {4, 1, 3}, 0, 3},
      {"tag 4 never raises it", {4, 1, 12}, 0, 10},
      {"tag 4 never makes it 0", {4, 1, 0}, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params p;
    p.options = c.options;
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(S().deadContactTime), c.timeOut);
    EXPECT_EQ(static_cast<std::uint8_t>(S().maxTouches), c.maxTouches);
    // The handle keeps the device's value; the ring holds the state's ids.
    EXPECT_EQ(e.h.maxTouches, 10);
    // The ring must be filled from the maximum after the options have lowered it. Filled from the
    // handle's 10, it would hand out ids above the state's limit.
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().ringFree), c.maxTouches);
  }
}

// Ids start at 1. Once all three are taken the ring answers kNoFreeId, and an id given back can be
// taken again.
TEST_F(Configured, TheRingTakesTheLoweredMaximumInOrder) {
  Params p;
  p.options = {4, 1, 3};
  ASSERT_EQ(e.Configure(p), 0);
  EngineState& st = e.St();
  EXPECT_EQ(engine::b::TakeFreeId(st), 1);
  EXPECT_EQ(engine::b::TakeFreeId(st), 2);
  EXPECT_EQ(engine::b::TakeFreeId(st), 3);
  EXPECT_EQ(engine::b::TakeFreeId(st), engine::b::kNoFreeId);
  engine::b::ReturnFreeId(st, 2);
  EXPECT_EQ(engine::b::TakeFreeId(st), 2);
}

// Plain copies of the compared fields, so the expectations can index the areas by position instead
// of following the arena's links.
struct AreaView {
  std::int16_t left, right, top, bottom;
  std::uint8_t index, maxContacts;
};

std::vector<AreaView> Sorted(Engine& e) {
  std::vector<AreaView> out;
  engine::EngineArena& a = e.Arena();
  // The links are arena references, not pointers, so each has to be resolved through the arena.
  // The walk ends when At yields nullptr.
  for (const engine::TouchRectArea* t = a.At(Ref<engine::TouchRectArea>(e.St().core.sortedTouchRects)); t != nullptr;
       t = a.At(Ref<engine::TouchRectArea>(t->next)))
    out.push_back({t->left, t->right, t->top, t->bottom, t->index, t->maxContacts});
  return out;
}

// The TouchRects start after the CalRect bytes even when flag 0x800 is clear and those CalRects go
// unused. Skipping the 60 bytes only under the flag would read the TouchRects from the wrong
// place.
TEST_F(Configured, TouchRectsFollowTheCalRectsWithOrWithoutTheirFlag) {
  for (const std::uint32_t flags : {0u, 0x800u}) {
    SCOPED_TRACE(flags);
    Params p;
    p.flags = flags;
    p.calRects = {CalRect{}};
    p.touchRects = {
        TouchRect{16384, 32767, 0, 16384, 3},  // device 0..160 x -80..0
        TouchRect{0, 16384, 16384, 32767, 4},  // -160..0
        TouchRect{100, 100, 0, 1000, 5},       // left = right: not used
        TouchRect{0, 8192, 0, 100, 6},         // equal left edge: after the earlier one
        TouchRect{0, 100, 100, 100, 7},        // top = bottom: not used
    };
    ASSERT_EQ(e.Configure(p), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.St().core.touchRectCount), 3);
    const std::vector<AreaView> got = Sorted(e);
    ASSERT_EQ(got.size(), 3u);
    // 16384 x 320 / 32767 = 160; 8192 x 320 / 32767 = 80; 16384 x 160 / 32767 = 80.
    EXPECT_EQ(got[0].left, -160);
    EXPECT_EQ(got[0].right, 0);
    EXPECT_EQ(got[0].top, 0);
    EXPECT_EQ(got[0].bottom, 80);
    EXPECT_EQ(got[0].index, 1);
    EXPECT_EQ(got[0].maxContacts, 4);
    EXPECT_EQ(got[1].left, -160);
    EXPECT_EQ(got[1].right, -80);
    // The index counts accepted rectangles, not places in the block: this one is fourth in the
    // block but third accepted, hence 2. It is given before sorting, which is why the list runs 1,
    // 2, 0.
    EXPECT_EQ(got[1].index, 2);
    EXPECT_EQ(got[1].maxContacts, 6);
    EXPECT_EQ(got[2].left, 0);
    EXPECT_EQ(got[2].right, 160);
    EXPECT_EQ(got[2].top, -80);
    EXPECT_EQ(got[2].bottom, 0);
    EXPECT_EQ(got[2].index, 0);
    EXPECT_EQ(got[2].maxContacts, 3);
    // The CalRect counts only under its flag.
    EXPECT_EQ(Ref<engine::CalAreaB>(e.St().calAreas).off != 0, flags != 0);
  }
}

// One CalRect worked by hand (u 40, d 8, logical space -160, -80, 320 x 160).
// Scale: 8191 / (100 + 1920) = 4.
// First origin ((16384 - 16000) x 320 / 32767 - 160, 16384 x 160 / 32767 - 80) = (-157, 0);
// horizontal vector (32000 x 320 / 32767, 0) = (312, 0).
// Second origin (16384 x 320 / 32767 - 160, 32384 x 160 / 32767 - 80) = (0, 78);
// vertical vector (0, -32000 x 160 / 32767) = (0, -156).
// Lengths 312 and 156, halves 156 and 78, less the 3u margin halved 96 and 18.
// Horizontal sign: 78 x 312 - 157 x 0 > 0, negated; vertical: 0 - (-157) x (-156) < 0, negated.
// Centre (960, 540) x 4. Left limit 40 x 10 x 960 / (8 x 156) = 307, + 960 = 1267, x 4;
// right 40 x -20 x 960 / 1248 = -615 -> 345; top 40 x 5 x 540 / (8 x 78) = 173 -> 713;
// bottom -173 -> 367. Monitor (100, 200, 1920, 1080) x 4.
TEST_F(Configured, ConvertCalRectGolden) {
  // In touch, the first pair is a centre and the next two pairs are half-axis vectors. An axis
  // starts at the centre minus its vector and runs for twice that vector, which is where 16384 -
  // 16000 and 32000 above come from.
  Params p;
  p.flags = 0x800;
  p.calRects = {CalRect{}};
  ASSERT_EQ(e.Configure(p), 0);
  EXPECT_EQ(static_cast<std::uint16_t>(S().calAreaScale), 4);
  const engine::CalAreaB* a = e.Arena().At(Ref<engine::CalAreaB>(e.St().calAreas));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Ref<engine::CalAreaB>(a->next).off, 0u);
  // The bottom extent stands before the top one here, and want32 follows the same order. Extents,
  // centre and monitor values are all stored times the scale, for example 1267 x 4 = 5068.
  const std::int32_t i32[] = {a->centreX,   a->centreY,  a->leftExtent, a->rightExtent,  a->bottomExtent,
                              a->topExtent, a->monitorX, a->monitorY,   a->monitorWidth, a->monitorHeight};
  const std::int32_t want32[] = {3840, 2160, 5068, 1380, 1468, 2852, 400, 800, 7680, 4320};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(i32[i], want32[i]) << i;
  EXPECT_EQ(static_cast<std::uint8_t>(a->monitorRotation), 1);
  const std::int16_t i16[] = {a->hStartX, a->hStartY, a->hDeltaX, a->hDeltaY, a->vStartX, a->vStartY, a->vDeltaX,
                              a->vDeltaY, a->hLength, a->vLength, a->hHalf,   a->vHalf,   a->hLimit,  a->vLimit};
  // Only the two lengths carry the orientation sign. The halves and the limits stay positive, so
  // -312 goes with 156 and 96.
  const std::int16_t want16[] = {-157, 0, 312, 0, 0, 78, 0, -156, -312, -156, 156, 78, 96, 18};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(i16[i], want16[i]) << i;
}

TEST_F(Configured, CalRectSignsFollowTheAxesOrientation) {
  struct Case {
    std::int16_t hdx, vdy;
    std::int16_t hLength, vLength;
  };
  // Mirroring one axis keeps both lengths positive; both mirrored is a half turn.
  const Case cases[] = {{16000, -16000, -312, -156}, {-16000, -16000, 312, 156}, {-16000, 16000, -312, -156}};
  for (const Case& c : cases) {
    // The sum is only a label that differs for each row: 16000, -48000 and -16000.
    SCOPED_TRACE(c.hdx * 2 + c.vdy);
    Params p;
    p.flags = 0x800;
    CalRect r;
    r.touch[2] = c.hdx;
    r.touch[5] = c.vdy;
    p.calRects = {r};
    ASSERT_EQ(e.Configure(p), 0);
    const engine::CalAreaB* a = e.Arena().At(Ref<engine::CalAreaB>(e.St().calAreas));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<std::int16_t>(a->hLength), c.hLength);
    EXPECT_EQ(static_cast<std::int16_t>(a->vLength), c.vLength);
  }
}

// 102 is a partial result, unlike 101 and 103: the bad rectangle is dropped and the rest of the
// block still takes effect. The bad one is placed first, so a conversion that stopped at it would
// leave the list empty.
TEST_F(Configured, InvalidCalRectsAreSkippedWith102) {
  struct Case {
    const char* what;
    std::function<void(CalRect&)> change;
  };
  const Case cases[] = {
      {"rotation 4", [](CalRect& r) { r.rotate = 4; }},
      {"monitor width 49", [](CalRect& r) { r.monitor[2] = 49; }},
      {"virtual height 49", [](CalRect& r) { r.virt[3] = 49; }},
      {"a (0,0) horizontal vector", [](CalRect& r) { r.touch[2] = 0, r.touch[3] = 0; }},
      {"a (0,0) vertical vector", [](CalRect& r) { r.touch[4] = 0, r.touch[5] = 0; }},
      // 2 x 50 x 320 / 32767 = 0: a half length of 0 would divide the stretch limits.
      {"an axis shorter than 2 device units", [](CalRect& r) { r.touch[2] = 50; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params p;
    p.flags = 0x800;
    CalRect bad;
    c.change(bad);
    CalRect other;
    other.monitor[2] = 8000;  // scale 8191 / 8100 = 1
    p.calRects = {bad, CalRect{}, other};
    ASSERT_EQ(e.Configure(p), 102);
    // The valid ones are still converted, newest first, with the smallest scale.
    EXPECT_EQ(static_cast<std::uint16_t>(S().calAreaScale), 1);
    engine::EngineArena& a = e.Arena();
    const engine::CalAreaB* first = a.At(Ref<engine::CalAreaB>(e.St().calAreas));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<std::int32_t>(first->monitorWidth), 8000);
    const engine::CalAreaB* second = a.At(Ref<engine::CalAreaB>(first->next));
    ASSERT_NE(second, nullptr);
    // This rectangle alone would have scale 4 and store 7680. Finding 1920 shows that the shared
    // scale of 1 is applied to all records, including one that comes earlier in the block.
    EXPECT_EQ(static_cast<std::int32_t>(second->monitorWidth), 1920);
    EXPECT_EQ(Ref<engine::CalAreaB>(second->next).off, 0u);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(first) - reinterpret_cast<const std::uint8_t*>(second), 88);
  }
}

TEST_F(Configured, TheStretchLimitHoldsForAWideVirtualScreen) {
  Params p;
  p.flags = 0x800;
  CalRect r;
  r.virt[2] = 2000000000;  // u x 127 x W/2 leaves 32 bits
  r.stretch[0] = 127;
  p.calRects = {r};
  ASSERT_EQ(e.Configure(p), 0);
  const engine::CalAreaB* a = e.Arena().At(Ref<engine::CalAreaB>(e.St().calAreas));
  ASSERT_NE(a, nullptr);
  // Scale 1; 40 x 127 x 10^9 / 1248 = 4070512820, + 10^9, kept to 32 bits.
  const std::int64_t limit = 40LL * 127 * 1000000000 / 1248 + 1000000000;
  EXPECT_EQ(static_cast<std::int32_t>(a->leftExtent), static_cast<std::int32_t>(static_cast<std::uint32_t>(limit)));
}

// Checks the values in place before any block is read, derived from u = 40. The maximum number of
// touches and the ring are still 0 here, so no id can be taken until Configure has filled them.
TEST_F(Configured, DeriveConstantsFromTheUnit) {
  EngineState& st = e.St();
  EngineB::DeriveConstants(st);
  const engine::EngineStateCore& s = st.core;
  EXPECT_EQ(static_cast<std::int16_t>(s.halfUnit), 20);
  EXPECT_EQ(static_cast<std::int16_t>(s.fiveHalfUnit), 100);
  EXPECT_EQ(static_cast<std::int16_t>(s.fiveUnit), 200);
  EXPECT_EQ(static_cast<std::int16_t>(s.threeHalfUnit), 60);
  EXPECT_EQ(static_cast<std::int16_t>(s.threeUnit), 120);
  EXPECT_EQ(static_cast<std::int16_t>(s.twoUnit), 80);  // the minimum Shadow width
  EXPECT_EQ(static_cast<std::int32_t>(s.unitSq), 1600);
  EXPECT_EQ(static_cast<std::int32_t>(s.twoUnitSq), 3200);
  EXPECT_EQ(static_cast<std::int32_t>(s.fourUnitSq), 6400);
  EXPECT_EQ(static_cast<std::uint16_t>(st.tenUnit), 400);
  const std::uint16_t path[] = {st.pathStartRadius,  st.pathSpeedLimit, st.pathGainStep,    st.pathDeadZone,
                                st.pathIntermediate, st.stillDistance,  st.retouchDistance, st.calAreaMargin};
  // In order: u/2, 2u, u/2, u/2, 3u, 2u, 2u and 3u. The last is the margin of 120 that shortens
  // the calibration axes, as in (312 - 120) / 2 = 96.
  const std::uint16_t want[] = {20, 80, 20, 20, 120, 80, 80, 120};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(path[i], want[i]) << i;
  EXPECT_EQ(static_cast<std::uint8_t>(s.detectionLevel), 64);
  EXPECT_EQ(static_cast<std::uint8_t>(s.smoothingSteps), 6);
  // No CalRect has been converted yet. The starting scale lies above anything 8191 / (100 + size)
  // can give, so the smallest real scale can replace it.
  EXPECT_EQ(static_cast<std::uint16_t>(s.calAreaScale), 0xFFFF);
  EXPECT_EQ(static_cast<std::uint32_t>(s.maxArea), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(st.entryCeiling), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<std::uint8_t>(s.maxTouches), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(st.ringFree), 0);
  // The arena is back at its creation marks: the configuration records are gone.
  const engine::EngineArena& a = e.Arena();
  EXPECT_EQ(static_cast<std::uint32_t>(a.top), static_cast<std::uint32_t>(a.creationMark));
  EXPECT_EQ(static_cast<std::uint32_t>(a.frameMark), static_cast<std::uint32_t>(a.creationMark));
  EXPECT_EQ(static_cast<std::uint32_t>(a.low), static_cast<std::uint32_t>(a.lowBase));
}

}  // namespace
}  // namespace engineb_test
