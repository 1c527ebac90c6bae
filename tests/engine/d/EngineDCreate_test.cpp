// Engine D's Create over hand-written images: its refusals, the records it
// reads (levels, group bits, open ends, beam words) and the frame exchange
// with the host.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EngineDFixture.h"

namespace {

using namespace engined_test;
using engine::d::ScanGroupD;
using imagec::Layout;
namespace bw = engine::beamword;

// One refusal or acceptance: `change` edits a default Layout before the image is built from it,
// and `result` is the status byte Create must then return, 0 for success. The "Good" row changes
// nothing, so it proves the default itself is accepted and the other rows differ from it by their
// edit alone.
struct CreateCase {
  const char* name;
  std::function<void(Layout&)> change;
  std::uint8_t result;
};

class CreateResult : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateResult, IsTheFormatsAnswer) {
  Layout l;
  // The edit has to come before LevelImage, which turns the Layout into the bytes Create reads; a
  // later change to `l` would not reach the engine.
  GetParam().change(l);
  Engine e;
  e.image = LevelImage(l);
  EXPECT_EQ(e.Create(), GetParam().result);
}

// Several rows come in pairs on the two sides of a limit: u of 1 is refused and 2 accepted; with
// no columns the body passes at its full length and is refused with bodyDelta -1; 16 x 8 = 128
// cells pass while 12 x 11 = 132 do not. The marker rows answer 3, the other refusals 4. The names
// become part of the test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Images, CreateResult,
    ::testing::Values(
        CreateCase{"Good", [](Layout&) {}, 0}, CreateCase{"Section3Marker", [](Layout& l) { l.s3Marker = 0xB1; }, 3},
        CreateCase{"HeadShort", [](Layout& l) { l.headLength = 29; }, 4},
        CreateCase{"UnitOne", [](Layout& l) { l.u = 1; }, 4}, CreateCase{"UnitTwo", [](Layout& l) { l.u = 2; }, 0},
        CreateCase{"DivisorZero", [](Layout& l) { l.d = 0; }, 4},
        CreateCase{"WidthZero", [](Layout& l) { l.grid[2] = 0; }, 4},
        CreateCase{"HeightNegative", [](Layout& l) { l.grid[3] = -1; }, 4},
        CreateCase{"BodyMarker", [](Layout& l) { l.tableMarker = 0xB0B1; }, 3},
        CreateCase{"Body345", [](Layout& l) { l.columns = 0, l.bodyDelta = -1; }, 4},
        CreateCase{"Body346NoGrid", [](Layout& l) { l.columns = 0; }, 0},
        CreateCase{"NoRows", [](Layout& l) { l.rows = 0; }, 0},
        CreateCase{"CellRecordsShort", [](Layout& l) { l.bodyDelta = -1; }, 4},
        CreateCase{"Cells16x8", [](Layout& l) { l.columns = 16, l.rows = 8; }, 0},
        CreateCase{"Cells12x11", [](Layout& l) { l.columns = 12, l.rows = 11; }, 4},
        CreateCase{"Cells16x16", [](Layout& l) { l.columns = 16, l.rows = 16; }, 4},
        CreateCase{"GroupBeamCount", [](Layout& l) { l.beamsDelta = 1; }, 4},
        CreateCase{"FlagsWithoutBit7", [](Layout& l) { l.axis0[1].flags = 0x7F; }, 4},
        CreateCase{"Kind8", [](Layout& l) { l.axis1[0].kind = 8; }, 4},
        CreateCase{"Kind9", [](Layout& l) { l.axis1[0].kind = 9; }, 4},
        CreateCase{"Kind11", [](Layout& l) { l.axis1[1].kind = 11; }, 4},
        CreateCase{
            "Kinds0_3_6_7_10",
            [](Layout& l) { l.axis0[0].kind = 0, l.axis0[1].kind = 7, l.axis1[0].kind = 6, l.axis1[1].kind = 10; }, 0},
        CreateCase{"StartMarkMissing", [](Layout& l) { l.axis0[0].mark = 0xFFFF; }, 4},
        CreateCase{"IndexPastTheBeams", [](Layout& l) { l.axis1[1].entries[1].index = 10; }, 4},
        // An empty group is refused as the host's reader refuses it.
        CreateCase{"EmptyGroup", [](Layout& l) { l.axis1[1].entries.clear(); }, 4},
        CreateCase{"LastGroupWithoutEndEntry", [](Layout& l) { l.axis1[1].endEntry = false; }, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks one axis's linked list in list order. The pointers lead into the engine's arena, so they
// are valid only while `e` lives, and an axis without groups gives an empty vector.
std::vector<const ScanGroupD*> Groups(Engine& e, int axis) {
  std::vector<const ScanGroupD*> out;
  // The core state holds the head as a reference to the shared ScanGroup type; rebuilding it from
  // the same offset as a ScanGroupD reference gives access to Engine D's own fields. A null
  // reference ends the walk.
  for (Ref<ScanGroupD> r{Ref<engine::ScanGroup>(e.St().core.firstGroup[axis]).off}; r; r = e.Arena().At(r)->next)
    out.push_back(e.Arena().At(r));
  return out;
}

TEST(EngineDCreate, GroupBitsLeaveOutTheLastGroupOfEachAxis) {
  Layout l;
  l.axis0 = {imagec::Group{0x80, 1, 0xFFFE, imagec::Beams({0, 1, 2}), true},
             imagec::Group{0x80, 2, 0xFFFE, imagec::Beams({3}), true},
             imagec::Group{0x80, 3, 0xFFFE, imagec::Beams({4}), true}};
  Engine e;
  // The levels are handed out in image order, axis 0 first: 1, 2, 4 go to its three groups and
  // 0x10, 0x20 to the two of axis 1.
  e.image = LevelImage(l, {0x01, 0x02, 0x04, 0x10, 0x20});
  ASSERT_EQ(e.Create(), 0);
  // 0x01 | 0x02 = 0x03, with the last group's 0x04 left out; on axis 1 the last group's 0x20 is
  // missing in the same way, which leaves 0x10.
  EXPECT_EQ(e.St().groupBits[0], 0x03);
  EXPECT_EQ(e.St().groupBits[1], 0x10);
  const auto g0 = Groups(e, 0), g1 = Groups(e, 1);
  // The sizes are asserted, not just expected, because the indexing below would run past the end
  // of a shorter list.
  ASSERT_EQ(g0.size(), 3u);
  ASSERT_EQ(g1.size(), 2u);
  EXPECT_EQ((std::vector<int>{g0[0]->level, g0[1]->level, g0[2]->level, g1[0]->level, g1[1]->level}),
            (std::vector<int>{1, 2, 4, 0x10, 0x20}));
}

TEST(EngineDCreate, BeamWordsKeepTheUngroupedBitOnlyOutsideTheGroups) {
  Layout l;
  l.axis1[1].entries = imagec::Beams({8});  // beam 9 in no group
  Engine e;
  e.image = LevelImage(l);
  ASSERT_EQ(e.Create(), 0);
  // The whole word is compared, so besides the flags this also demands that the remaining bits
  // start at zero.
  for (std::uint32_t b = 0; b < 10; ++b) EXPECT_EQ(e.Word(b), bw::kUnstable | (b == 9 ? bw::kUngrouped : 0u)) << b;
}

// Active rectangle x -160..160, y -80..80; axis 0 groups open by x, axis 1 by y.
TEST(EngineDCreate, OpenEndsByKind) {
  // `near` and `far` are the two ends given to the group's beams along the axis in question. `low`
  // and `high` are the expected record bytes: the kind itself, plus 0x40 when the low end is open
  // or 0x80 when the high end is.
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool first;
    std::int16_t near, far;  // both sides alike
    std::uint8_t low, high;
  };
  // Kind 5 shows the y range at work: ends at -50 and 50 lie inside -80..80 and give 5 | 0x40 and
  // 5 | 0x80, while ends on the edges give plain 5. Kind 2 does the same against -160..160, except
  // as the first group of its axis, where even -100..100 stays closed.
  const Case cases[] = {
      {"kind 1 never", 1, false, -100, 100, 1, 1},
      {"kind 2 first of axis never", 2, true, -100, 100, 2, 2},
      {"kind 2 inside", 2, false, -100, 100, 2 | 0x40, 2 | 0x80},
      {"kind 2 to the edges", 2, false, -160, 160, 2, 2},
      {"kind 5 inside", 5, false, -50, 50, 5 | 0x40, 5 | 0x80},
      {"kind 5 to the edges", 5, false, -80, 80, 5, 5},
      {"kind 4 never", 4, false, -50, 50, 4, 4},
      {"kind 7 high always", 7, true, -160, -150, 7, 7 | 0x80},
      {"kind 7 low inside", 7, true, -150, -150, 7 | 0x40, 7 | 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout l;
    // Of the kinds in the table, 1, 2 and 7 are placed on axis 0, and 4 and 5 on axis 1.
    const bool axis0 = c.kind <= 3 || c.kind == 7;
    auto& groups = axis0 ? l.axis0 : l.axis1;
    // A reference into `l`, so the edits below reach the image. Taking groups[1] relies on the
    // default Layout having two groups on each axis.
    imagec::Group& g = c.first ? groups[0] : groups[1];
    g.kind = c.kind;
    // Each entry gets the same ends on both sides, so the answer does not depend on which beam or
    // side decides for the group.
    for (auto& en : g.entries) en.a0 = en.a1 = c.near, en.b0 = en.b1 = c.far;
    Engine e;
    e.image = LevelImage(l);
    ASSERT_EQ(e.Create(), 0);
    // The vector from Groups is a temporary, but the record it points to lies in the arena of `e`
    // and outlives it.
    const ScanGroupD* rec = Groups(e, axis0 ? 0 : 1)[c.first ? 0 : 1];
    EXPECT_EQ(rec->lowOpen, c.low);
    EXPECT_EQ(rec->highOpen, c.high);
  }
}

TEST(EngineDCreate, FramesStartWithTheResetAnswer) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(static_cast<std::int32_t>(e.St().core.beamResetHoldOff), -1);  // no flag 0x400
  EXPECT_EQ(e.St().beamResetTimers[0], 3000);
  EXPECT_EQ(e.St().beamResetTimers[1], 1500);
  EXPECT_EQ(e.St().core.frameInterval, 10);
  // Both buffers are checked because FeedFrame swaps them: either one can be the next to carry the
  // answer.
  for (const engine::EngineFrame* f : {e.h.current, e.h.spare}) {
    EXPECT_EQ(f->marker, 0x7B);
    EXPECT_EQ(f->scanMode, 255);
    EXPECT_EQ(f->beamCount, 10);
    for (const auto& w : f->status) EXPECT_EQ(static_cast<std::uint32_t>(w), 0xFFFFFFFFu);
  }
}

// When Configure has no room, Create still ends with ResetFrames: the device
// is never sent the buffer's fill bytes as scan mode, mask or timers.
TEST(EngineDCreate, ConfigureWithoutRoomStillResetsTheFrames) {
  // Guards against an empty pass: if no size led to the wanted failure, the loop would check
  // nothing, and the last line of the test would fail.
  bool seen = false;
  imageb::Params p;
  p.flags = 0x800080;  // the largest report block
  const std::vector<std::uint8_t> block = imagec::ParamsBlock(p);
  // The size that leaves room for the state but not for the configuration is not written down but
  // searched for in steps of 4, so the test survives changes in record sizes. The search stops at
  // the first hit.
  for (std::int32_t size = 400; size < 20000 && !seen; size += 4) {
    Engine e;
    e.params = block;
    // Result 5 alone is not enough: without a state there is nothing for the checks below to read.
    // Each round starts with a fresh Engine, so a failed attempt leaves nothing behind.
    if (e.Create(size) != 5 || e.h.state == nullptr) continue;
    seen = true;
    SCOPED_TRACE(size);
    EXPECT_EQ(e.St().scanModeOut, 255);
    EXPECT_EQ(e.St().beamResetTimers[0], 3000);
    for (const engine::EngineFrame* f : {e.h.current, e.h.spare}) {
      EXPECT_EQ(f->scanMode, 255);
      for (const auto& w : f->status) EXPECT_EQ(static_cast<std::uint32_t>(w), 0xFFFFFFFFu);
    }
  }
  EXPECT_TRUE(seen);
}

// The device's frame head bytes written by hand: 0x7B, scan mode, beams,
// stamp, four mask words.
void Fill(engine::EngineFrame* f, std::uint8_t mode, std::uint32_t stamp, std::uint32_t mask0) {
  // Writes through bytes instead of the struct's fields, so a field that moved in EngineFrame
  // would make the tests fail rather than move along unnoticed.
  std::uint8_t* p = reinterpret_cast<std::uint8_t*>(f);
  const std::uint8_t head[24] = {0x7B,
                                 mode,
                                 10,
                                 0,
                                 static_cast<std::uint8_t>(stamp),
                                 static_cast<std::uint8_t>(stamp >> 8),
                                 static_cast<std::uint8_t>(stamp >> 16),
                                 static_cast<std::uint8_t>(stamp >> 24),
                                 static_cast<std::uint8_t>(mask0),
                                 static_cast<std::uint8_t>(mask0 >> 8),
                                 static_cast<std::uint8_t>(mask0 >> 16),
                                 static_cast<std::uint8_t>(mask0 >> 24),
                                 0x22,
                                 0,
                                 0,
                                 0,
                                 0x33,
                                 0,
                                 0,
                                 0,
                                 0x44,
                                 0,
                                 0,
                                 0x80};
  // Just the 24 head bytes are replaced; what follows them in the frame stays as it was.
  std::copy(head, head + 24, p);
}

TEST(EngineDCreate, FeedFrameTakesScanModeAndMaskAndAnswersInTheRetiredFrame) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  // Set before FeedFrame, which writes the answer during the call. Mask words 1 and 2 are left
  // alone and keep the all-ones value from creation.
  e.St().scanModeOut = 0x21;
  e.St().resultZoneMask[0] = 0x0000F00Fu;
  e.St().resultZoneMask[3] = 0x12345678u;
  // The pointers are kept from before the call, since afterwards `current` and `spare` have
  // changed places.
  engine::EngineFrame* fresh = e.h.spare;
  engine::EngineFrame* old = e.h.current;
  Fill(fresh, 0x12, 1000, 0x000000FFu);
  ASSERT_EQ(EngineD::FeedFrame(e.h), 0);
  EXPECT_EQ(e.h.current, fresh);
  EXPECT_EQ(e.h.spare, old);
  EXPECT_EQ(e.St().scanModeIn, 0x12);
  EXPECT_EQ((std::vector<std::uint32_t>{e.St().frameZoneMask[0], e.St().frameZoneMask[1], e.St().frameZoneMask[2],
                                        e.St().frameZoneMask[3]}),
            (std::vector<std::uint32_t>{0xFF, 0x22, 0x33, 0x80000044u}));
  const std::uint8_t* r = reinterpret_cast<const std::uint8_t*>(old);
  // Entry k stands for byte k + 1 of the frame. The six zeros at 1 to 6 are placeholders for the
  // beam count and stamp and are not compared. From 7 on come mask word 0 with its low byte first
  // (0x0F, 0xF0, 0, 0), word 1 and the first half of word 2.
  const std::uint8_t answer[17] = {0x21, 0, 0, 0, 0, 0, 0, 0x0F, 0xF0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(answer, answer + 1, r + 1));
  EXPECT_TRUE(std::equal(answer + 7, answer + 17, r + 8));
  // Mask word 3 starts at byte 8 + 3 x 4 = 20, again low byte first.
  const std::uint8_t last[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_TRUE(std::equal(last, last + 4, r + 20));
}

TEST(EngineDCreate, FrameIntervalTakesOnlyStepsOf1To254) {
  struct Step {
    std::uint32_t stamp;
    std::int32_t interval;
  };
  // From stamp 0 after creation: 1000 is too far; then +7, +254, +255, back, equal.
  const Step steps[] = {{1000, 10}, {1007, 7}, {1261, 254}, {1516, 254}, {1500, 254}, {1500, 254}, {1501, 1}};
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  for (const Step& s : steps) {
    // `spare` is read anew in each round because FeedFrame has just swapped the buffers.
    Fill(e.h.spare, 255, s.stamp, 0xFFFFFFFFu);
    EngineD::FeedFrame(e.h);
    EXPECT_EQ(e.St().core.frameInterval, s.interval) << s.stamp;
    // Checked after refused steps too: if the time stayed at the last accepted stamp, one long gap
    // would make the later intervals too large as well.
    EXPECT_EQ(static_cast<std::uint32_t>(e.St().core.frameTime), s.stamp);
  }
}

}  // namespace
