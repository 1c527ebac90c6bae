// Engine C's Create over hand-written type-4 images: what it refuses with
// which result, the records it reads, and the state a created engine starts in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "EngineCFixture.h"
#include "engine/stages/ScanSections.h"

namespace {

using namespace enginec_test;
using imagec::Layout;

// One row edits a default Layout before it is turned into image bytes, so a row names only what
// differs from an accepted image. The name becomes the suffix of a test's name, which gtest
// requires to be unique and free of spaces and punctuation.
struct CreateCase {
  const char* name;
  std::function<void(Layout&)> change;
  std::uint8_t result;
};

class CreateResult : public ::testing::TestWithParam<CreateCase> {};

// The image is replaced before Create runs, because Create hands the engine raw pointers into the
// fixture's vectors.
TEST_P(CreateResult, IsTheFormatsAnswer) {
  Layout l;
  GetParam().change(l);
  Engine e;
  e.image = imagec::Image(l);
  EXPECT_EQ(e.Create(), GetParam().result);
  // The host takes a set state as a working engine: only success sets it.
  EXPECT_EQ(e.h.state != nullptr, GetParam().result == 0);
}

// Result 3 answers a wrong format, revision or section marker, and 4 answers contents that do not
// fit: counts, offsets, ranges or missing end entries. Limits are tested from both sides: drive
// bytes 8 and 32 pass where 9 and 33 fail, and 16 x 8 = 128 cells pass where 43 x 3 = 129 fail.
// The 256-cell row matters on its own, since that product is 0 when kept in eight bits. Group
// kinds 0, 7 and 10 pass, while 8, 9 and 11 fail.
INSTANTIATE_TEST_SUITE_P(
    Images, CreateResult,
    ::testing::Values(
        CreateCase{"Good", [](Layout&) {}, 0}, CreateCase{"Format6", [](Layout& l) { l.format = 6; }, 3},
        CreateCase{"Revision2", [](Layout& l) { l.revision = 2; }, 3},
        CreateCase{"ListStartsWithTheEnd", [](Layout& l) { l.blocks[1].beams = 0, l.axis1.pop_back(); }, 4},
        CreateCase{"EndOnlyInTheFirstWord", [](Layout& l) { l.blocks[0].endWord2 = 0x0007; }, 4},
        CreateCase{"EndOnlyInTheSecondWord", [](Layout& l) { l.blocks[0].endWord0 = 0x0207; }, 4},
        CreateCase{"ListOffsetNegative", [](Layout& l) { l.blocks[0].listOffset = 0x80000000; }, 4},
        CreateCase{"ListPastTheSection", [](Layout& l) { l.blocks[1].listOffset = 200; }, 4},
        CreateCase{"DriveSelectNine", [](Layout& l) { l.blocks[0].drive[0] = 9; }, 4},
        CreateCase{"BoardIdNine", [](Layout& l) { l.blocks[0].drive[1] = 9; }, 4},
        CreateCase{"DriveLevel33", [](Layout& l) { l.blocks[1].drive[3] = 33; }, 4},
        CreateCase{"DriveLimitsHold", [](Layout& l) { l.blocks[0].drive[0] = 8, l.blocks[0].drive[2] = 32; }, 0},
        CreateCase{"Section3Marker", [](Layout& l) { l.s3Marker = 0xB1; }, 3},
        CreateCase{"UnitZero", [](Layout& l) { l.u = 0; }, 4}, CreateCase{"DivisorZero", [](Layout& l) { l.d = 0; }, 4},
        CreateCase{"HeadShort", [](Layout& l) { l.headLength = 29; }, 4},
        CreateCase{"BodyMarker", [](Layout& l) { l.tableMarker = 0xB0B1; }, 3},
        CreateCase{"BodyShort", [](Layout& l) { l.columns = 0, l.bodyDelta = -1; }, 4},
        CreateCase{"CellRecordsShort", [](Layout& l) { l.bodyDelta = -1; }, 4},
        CreateCase{"NoColumns", [](Layout& l) { l.columns = 0; }, 0},
        CreateCase{"Cells128", [](Layout& l) { l.columns = 16, l.rows = 8; }, 0},
        CreateCase{"Cells129", [](Layout& l) { l.columns = 43, l.rows = 3; }, 4},
        CreateCase{"Cells256", [](Layout& l) { l.columns = 16, l.rows = 16; }, 4},
        CreateCase{"CosineZero", [](Layout& l) { l.zeroCosine = 45; }, 4},
        CreateCase{"AnglePastTheCosines", [](Layout& l) { l.angleAt = 100, l.angleValue = 46; }, 4},
        CreateCase{"GroupBeamCount", [](Layout& l) { l.beamsDelta = 1; }, 4},
        CreateCase{"FlagsWithoutBit7", [](Layout& l) { l.axis0[1].flags = 0x40; }, 4},
        CreateCase{"Kind8", [](Layout& l) { l.axis1[0].kind = 8; }, 4},
        CreateCase{"Kind9", [](Layout& l) { l.axis1[0].kind = 9; }, 4},
        CreateCase{"Kind11", [](Layout& l) { l.axis1[0].kind = 11; }, 4},
        CreateCase{"Kinds0_7_10", [](Layout& l) { l.axis0[0].kind = 0, l.axis0[1].kind = 7, l.axis1[1].kind = 10; }, 0},
        CreateCase{"MarkMissing", [](Layout& l) { l.axis0[0].mark = 0xFFFD; }, 4},
        CreateCase{"IndexPastTheBeams", [](Layout& l) { l.axis1[1].entries[1].index = 10; }, 4},
        CreateCase{"EmptyGroup", [](Layout& l) { l.axis1[1].entries.clear(); }, 4},
        CreateCase{"LastGroupWithoutEndEntry", [](Layout& l) { l.axis1[1].endEntry = false; }, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// At 60 bytes nothing may be written, so each byte must still hold the fixture's fill. At 61 the
// result is the same 5, but only the null state is checked, not the buffer's contents.
TEST(EngineCCreate, BufferNoLargerThanTheArenaHeadIsRefusedUntouched) {
  Engine e;
  EXPECT_EQ(e.Create(60), 5);
  EXPECT_TRUE(std::all_of(e.buffer.begin(), e.buffer.end(), [](std::uint8_t b) { return b == 0x0F; }));
  EXPECT_EQ(e.h.state, nullptr);
  EXPECT_EQ(e.Create(61), 5);
  EXPECT_EQ(e.h.state, nullptr);
}

// Every size from a little room upwards: where Configure finds no room for the
// ring, the engine still exists and its frames and answer are reset, never the
// buffer's fill bytes.
TEST(EngineCCreate, ConfigureWithoutRoomStillResetsTheFrames) {
  // Guards against an empty test: if no size gave result 5 together with a state, the loop would
  // check nothing and still pass without the final expectation.
  bool seen = false;
  // The search stops at the first size that matches. A fresh Engine per size keeps one attempt's
  // state from reaching the next.
  for (std::int32_t size = 200; size < 20000 && !seen; ++size) {
    Engine e;
    const std::uint8_t r = e.Create(size);
    // Result 5 comes in two forms. With a null state there was no room for the engine itself; with
    // a state set, the engine was built and only the later step failed. The second form is the one
    // wanted here.
    if (r != 5 || e.h.state == nullptr) continue;
    seen = true;
    SCOPED_TRACE(size);
    // The expected values differ from the fill: a byte left alone would read 0x0F = 15 and a
    // status word 0x0F0F0F0F, so neither can pass for 255 or 0xFFFFFFFF.
    for (const engine::EngineFrame* f : {e.h.current, e.h.spare}) {
      EXPECT_EQ(f->scanMode, 255);
      for (const auto& w : f->status) EXPECT_EQ(static_cast<std::uint32_t>(w), 0xFFFFFFFFu);
    }
    EXPECT_EQ(e.St().fullScan, 255);
    EXPECT_EQ(static_cast<std::uint32_t>(e.St().resultZoneMask[0]), 0xFFFFFFFFu);
    // Offsets count from the start of the buffer, and 0 stands for no record, so this says the
    // track list is empty.
    EXPECT_EQ(Ref<engine::Track>(e.St().core.tracks).off, 0u);
  }
  EXPECT_TRUE(seen);
}

TEST(EngineCCreate, ReadsTheBlocksIntoRecordsAndTheHandle) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(e.h.section2Head[0], 0x21);
  EXPECT_EQ(e.h.section2Head[1], 0x43);
  EXPECT_EQ(e.h.section2Head[2], 0x65);
  EXPECT_EQ(e.h.section2Head[3], 2);
  EXPECT_EQ(static_cast<std::uint16_t>(e.St().core.totalBeams), 10);
  // Must be an ASSERT: with offset 0 the pointer below would read the start of the buffer as if it
  // were records.
  ASSERT_NE(e.h.blockRecords, 0u);
  const std::uint8_t* r = e.buffer.data() + e.h.blockRecords;
  // Record 0: drive 1, 1, 16, 16; five entries from image offset 38 + 20.
  // Record 1: the third and fourth drive bytes swapped (written 2, 2, 16, 16).
  const std::uint8_t want[32] = {1, 1, 16, 16, 5, 0, 0, 0, 58,  0, 0, 0, 0, 0, 0, 0,
                                 2, 2, 16, 16, 5, 0, 0, 0, 190, 0, 0, 0, 0, 0, 0, 0};
  // The second list offset follows from the first: five entries and an end entry of 22 bytes each
  // take 132 bytes, and 58 + 132 = 190. The zeros count too, because the buffer was filled with
  // 0x0F and any byte Create left unwritten would show up as 15.
  EXPECT_TRUE(std::equal(want, want + 32, r));
}

// Needs two different values, since the default blocks carry 16 in both places and a missing swap
// would go unnoticed there.
TEST(EngineCCreate, RecordsKeepTheThirdAndFourthDriveBytesSwapped) {
  Layout l;
  l.blocks[0].drive[2] = 3, l.blocks[0].drive[3] = 7;
  Engine e;
  e.image = imagec::Image(l);
  ASSERT_EQ(e.Create(), 0);
  const std::uint8_t* r = e.buffer.data() + e.h.blockRecords;
  EXPECT_EQ(r[2], 7);
  EXPECT_EQ(r[3], 3);
}

TEST(EngineCCreate, AnOffsetTableIsTakenOnlyWhenTheHandleAsks) {
  for (bool asked : {false, true}) {
    Engine e;
    // The handle is filled by hand because the fixture's Create starts from a blank handle and
    // would wipe the flags set here.
    e.h = engine::EngineHandleLarge{};
    Layout l;
    e.image = imagec::Image(l);
    e.buffer.assign(kDefaultWork, 0x0F);
    e.h.maxTouches = 10;
    e.h.flags = asked ? 1 : 0;
    e.h.image = e.image.data();
    e.h.imageLength = static_cast<std::int32_t>(e.image.size());
    e.h.params = e.params.data();
    e.h.paramsLength = static_cast<std::int32_t>(e.params.size());
    ASSERT_EQ(EngineC::Create(e.h, e.buffer.data(), kDefaultWork), 0);
    const auto& rec = *reinterpret_cast<const engine::BeamBlockRecord*>(e.buffer.data() + e.h.blockRecords);
    // The image is the same in both rounds, so the flag alone decides whether the record gets a
    // table; offset 0 means it has none.
    EXPECT_EQ(Ref<std::int32_t>(rec.offsets).off != 0, asked);
  }
}

// The ids go into the second drive byte of the first `blocks` blocks. byte11 and sides are what a
// successful Create must leave, and are not looked at when result is not 0.
struct GroupingCase {
  std::uint8_t ids[3];
  int blocks;
  int result;
  std::uint8_t byte11;
  std::uint8_t sides[3];
};

TEST(EngineCCreate, BoardGroupingNamesTwoSides) {
  // The first id met becomes side 0 and a different one side 1. For ids 5, 2, 5 the sides are 0,
  // 1, 0 and the byte is 0x25: the first id in the low four bits, the second in the high four.
  // With a single id both halves hold it, as in 0x33. A third distinct id has no side left and
  // gives result 4.
  const GroupingCase cases[] = {
      {{3, 3, 3}, 2, 0, 0x33, {0, 0, 0}},
      {{5, 2, 5}, 3, 0, 0x25, {0, 1, 0}},
      {{1, 2, 4}, 3, 4, 0, {0, 0, 0}},
  };
  for (const GroupingCase& c : cases) {
    SCOPED_TRACE(int(c.ids[0]) * 100 + c.ids[1] * 10 + c.ids[2]);
    Layout l;
    l.blocks = {};
    for (int k = 0; k < c.blocks; ++k) l.blocks.push_back(imagec::Block{{1, c.ids[k], 16, 16}, 4});
    // Both groups use beams 0 to 7 only, which exist with two blocks (8 beams) as well as with
    // three (12). The refusal in the last row therefore cannot come from a beam index out of
    // range.
    l.axis0 = {imagec::Group{0x80, 1, 0xFFFE, imagec::Beams({0, 1, 2, 3}), true}};
    l.axis1 = {imagec::Group{0x80, 4, 0xFFFE, imagec::Beams({4, 5, 6, 7}), true}};
    Engine e;
    e.image = imagec::Image(l);
    // The last argument is the handle's deviceByte32; 0x10 asks for the grouping, and the call
    // with 0x00 after the loop is its counterpart.
    ASSERT_EQ(e.Create(kDefaultWork, 10, 0x10), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(e.h.section2Head[0], c.byte11);
    // Records are 16 bytes apart and the side replaces the id in byte 1 of each.
    for (int k = 0; k < c.blocks; ++k) EXPECT_EQ(e.buffer[e.h.blockRecords + 16u * k + 1], c.sides[k]) << k;
  }
  // Without the request the ids stay and byte 11 is the head's.
  Engine plain;
  ASSERT_EQ(plain.Create(kDefaultWork, 10, 0x00), 0);
  EXPECT_EQ(plain.h.section2Head[0], 0x21);
  EXPECT_EQ(plain.buffer[plain.h.blockRecords + 16 + 1], 2);
}

TEST(EngineCCreate, TheSectionMustHoldSixteenBytesABlock) {
  // Eight blocks that share one list of one beam: their heads and the list
  // fill 4 + 64 + 44 bytes, less than 4 + 16 x 8.
  Layout l;
  l.blocks.assign(8, imagec::Block{{1, 1, 16, 16}, 0});
  l.blocks[0].beams = 1;
  // Each block points at offset 68, just behind the 4-byte head and eight 8-byte block heads, so
  // all of them read the same list.
  for (auto& b : l.blocks) b.listOffset = 4 + 8 * 8;
  l.blocks.resize(8);
  l.axis0 = {imagec::Group{0x80, 1, 0xFFFE, imagec::Beams({0, 1, 2, 3, 4, 5, 6, 7}), true}};
  l.axis1 = {};
  // The writer puts one list per block; only the first one is named.
  std::vector<std::uint8_t> s2 = imagec::Section2(l);
  // Cuts off the lists written for the other blocks. The 44 bytes kept are one beam entry and one
  // end entry of 22 bytes each.
  s2.resize(4 + 64 + 44);
  // The section has 112 bytes and needs 4 + 16 x 8 = 132. With 19 more it has 131 and is refused;
  // with 20 it fits exactly.
  for (int extra : {0, 19, 20}) {
    SCOPED_TRACE(extra);
    std::vector<std::uint8_t> section = s2;
    section.resize(section.size() + static_cast<std::size_t>(extra), 0);
    Layout groups = l;
    groups.blocks = {imagec::Block{{1, 1, 16, 16}, 8}};  // the groups' beam count: 8
    const std::vector<std::uint8_t> s3 = imagec::Section3(groups);
    // The image is put together by hand so that the altered section 2 goes in as it is. Section 2
    // lands at 30 + kSection1Length, which has to agree with the kSection2At written into the
    // header.
    std::vector<std::uint8_t> img(30 + imagec::kSection1Length, 0);
    img.insert(img.end(), section.begin(), section.end());
    img.insert(img.end(), s3.begin(), s3.end());
    const auto put = [&](int at, std::uint32_t v) { dev::StoreU32(img.data() + at, v); };
    img[0] = 7, img[1] = 1;
    // The header holds the total size at 2, then an offset and a length for each of the three
    // sections from 6 on. They are taken from the real vector sizes, so the padding is counted in
    // section 2 and moves section 3 along.
    put(2, static_cast<std::uint32_t>(img.size()));
    put(6, 30), put(10, imagec::kSection1Length);
    put(14, imagec::kSection2At), put(18, static_cast<std::uint32_t>(section.size()));
    put(22, static_cast<std::uint32_t>(imagec::kSection2At + section.size())),
        put(26, static_cast<std::uint32_t>(s3.size()));
    Engine e;
    e.image = img;
    EXPECT_EQ(e.Create(), extra >= 20 ? 0 : 4);
    if (extra >= 20) {
      // The shared beam counts once for each block that names it, hence 8 and not 1.
      EXPECT_EQ(static_cast<std::uint16_t>(e.St().core.totalBeams), 8);
    }
  }
}

TEST(EngineCCreate, StartsWithEveryBeamUnstableAndTheFramesReset) {
  Layout l;
  l.axis1[1].entries.pop_back();  // beam 9 in no group
  Engine e;
  e.image = imagec::Image(l);
  imageb::Params p;
  p.flags = 0x400;  // the reset rule on
  e.params = imagec::ParamsBlock(p);
  ASSERT_EQ(e.Create(), 0);
  // Beams 0 to 8 belong to a group; beam 9 differs from them by the extra bit 0x10000000.
  for (std::uint32_t b = 0; b < 9; ++b) EXPECT_EQ(e.Word(b), 0x20000000u) << b;
  EXPECT_EQ(e.Word(9), 0x30000000u);
  for (const engine::EngineFrame* f : {e.h.current, e.h.spare}) {
    EXPECT_EQ(f->marker, 0x7B);
    EXPECT_EQ(f->scanMode, 255);
    EXPECT_EQ(static_cast<std::uint16_t>(f->beamCount), 10);
    for (const auto& w : f->status) EXPECT_EQ(static_cast<std::uint32_t>(w), 0xFFFFFFFFu);
    const std::uint8_t* data = engine::FrameBytes(const_cast<engine::EngineFrame*>(f));
    // Ten bytes, one for each beam in beamCount; they must be cleared, as the fill would otherwise
    // look like a measurement of 15.
    EXPECT_TRUE(std::all_of(data, data + 10, [](std::uint8_t b) { return b == 0; }));
  }
  const EngineState& s = e.St();
  EXPECT_EQ(s.core.frameInterval, 10);
  EXPECT_EQ(s.statusState, 255);
  EXPECT_EQ(static_cast<std::uint16_t>(s.statusHoldOff), 5000);
  EXPECT_EQ(static_cast<std::int32_t>(s.core.beamResetHoldOff), 5000);
  // Equals the maxTouches of 10 passed by the fixture: no id has been handed out yet.
  EXPECT_EQ(s.ringFree, 10);
  EXPECT_EQ(s.zoneCellCount, 8);
  // Inner area: the active rectangle less 15u = 600 on each side.
  EXPECT_EQ(static_cast<std::int16_t>(s.innerX1), -160 + 600);
  // The margin is wider than this small test area, so the edges pass each other: innerX1 is 440
  // and innerY2 is -520. The values are expected as computed, without clamping.
  EXPECT_EQ(static_cast<std::int16_t>(s.innerY2), 80 - 600);
}

// Open ends from the first and last entries against the active rectangle
// (x -160..160, y -80..80), never for an axis' first group or kinds 1 and 4.
TEST(EngineCCreate, OpenEndsOfTheLaterGroupsOfAnAxis) {
  // a0 and a1 are the low-end values of the first entry, b0 and b1 the high-end values of the last
  // one. An end counts as open, 0x40 low or 0x80 high, as soon as one of its two values stops
  // short of the edge: -150 with -160 is open, -160 with -170 is not.
  struct Case {
    std::uint8_t kind;
    bool first;
    std::int16_t a0, a1, b0, b1;
    std::uint8_t low, high;
  };
  const Case cases[] = {
      {2, false, -150, -160, 160, 160, 0x40, 0}, {2, false, -160, -160, 160, 159, 0, 0x80},
      {3, false, -160, -170, 170, 170, 0, 0},    {2, true, -150, -150, 150, 150, 0, 0},
      {1, false, -150, -150, 150, 150, 0, 0},    {5, false, -70, -80, 80, 80, 0x40, 0},
      {6, false, -80, -80, 79, 80, 0, 0x80},     {7, false, -80, -79, 0, 0, 0x40, 0x80},
      {10, false, -90, -90, 90, 90, 0, 0},       {0, false, -159, -160, 160, 160, 0x40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind) * 10 + c.first);
    Layout l;
    imagec::Group g{0x80, c.kind, 0xFFFE, {imagec::Entry{c.a0, c.a1, 0, 0, 4}}, true};
    // The unused ends are left 0, which is well inside the rectangle. Taking the low end from the
    // last entry or the high end from the first would thus report an open end and fail the closed
    // rows.
    if (c.kind != 1) g.entries = {imagec::Entry{c.a0, c.a1, 0, 0, 3}, imagec::Entry{0, 0, c.b0, c.b1, 4}};
    if (c.first) {
      // A kind 1 group fills the other place on the axis, so there are two groups in either order
      // and g0->next can be followed below.
      l.axis0 = {imagec::Group{0x80, c.kind, 0xFFFE, g.entries, true},
                 imagec::Group{0x80, 1, 0xFFFE, imagec::Beams({0, 1, 2}), true}};
    } else {
      l.axis0 = {imagec::Group{0x80, 1, 0xFFFE, imagec::Beams({0, 1, 2}), true}, g};
      // Both ends of this entry stop short of the edges, so the expected zeros come from the kind
      // and not from the values.
      if (c.kind == 1) l.axis0[1].entries = {imagec::Entry{c.a0, c.a1, c.b0, c.b1, 3}, imagec::Entry{0, 0, 0, 0, 4}};
    }
    Engine e;
    e.image = imagec::Image(l);
    ASSERT_EQ(e.Create(), 0);
    const std::uint32_t first = Ref<engine::ScanGroup>(e.St().core.firstGroup[0]).off;
    const auto* g0 = reinterpret_cast<const engine::LongScanGroup*>(e.buffer.data() + first);
    const auto* g1 = reinterpret_cast<const engine::LongScanGroup*>(e.buffer.data() +
                                                                    Ref<engine::LongScanGroup>(g0->next).off);
    const engine::LongScanGroup& probe = c.first ? *g0 : *g1;
    EXPECT_EQ(probe.kind, c.kind);
    EXPECT_EQ(probe.lowOpen, c.low);
    EXPECT_EQ(probe.highOpen, c.high);
  }
}

// Two kinds of offset meet here: next and outline count from the work buffer, while firstEntry and
// lastEntry count from the image.
TEST(EngineCCreate, GroupsChainPerAxisWithTheirEntriesAndStartQuad) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  const std::uint8_t* base = e.buffer.data();
  // Section 3 starts at 38 + section 2 (20 + 6 x 22 x 2 = 284 bytes); its
  // groups after 4 + 30 + 346 + 8 x 32 bytes and the 4-byte count head.
  const std::uint32_t groupsAt = 38 + 284 + 4 + 30 + 346 + 256 + 4;
  std::vector<std::uint32_t> firsts, lasts;
  std::vector<int> kinds;
  for (int axis = 0; axis < 2; ++axis)
    for (std::uint32_t off = Ref<engine::ScanGroup>(e.St().core.firstGroup[axis]).off; off != 0;) {
      const auto& g = *reinterpret_cast<const engine::LongScanGroup*>(base + off);
      kinds.push_back(g.kind);
      firsts.push_back(g.firstEntry);
      lasts.push_back(g.lastEntry);
      // The start quad is stored inside the group record itself, 48 bytes in, and not taken
      // separately from the arena.
      EXPECT_EQ(Ref<engine::ShadowQuad>(g.outline).off, off + 48u);
      off = Ref<engine::LongScanGroup>(g.next).off;
    }
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 4, 5}));
  // Heads of 20 bytes, entries of 16: groups of 4, 1, 3 and 2 beams.
  const std::uint32_t g0 = groupsAt, g1 = g0 + 20 + 16 * 5, g2 = g1 + 20 + 16 * 2, g3 = g2 + 20 + 16 * 4;
  EXPECT_EQ(firsts, (std::vector<std::uint32_t>{g0 + 20, g1 + 20, g2 + 20, g3 + 20}));
  // lastEntry names the last real beam, not the end entry behind it: four beams give 3 x 16 = 48
  // past the first, and a single beam makes both offsets equal.
  EXPECT_EQ(lasts, (std::vector<std::uint32_t>{g0 + 20 + 48, g1 + 20, g2 + 20 + 32, g3 + 20 + 16}));
  // Kind 1's start quad lies on the horizontal side lines: y2 at P0 and P3.
  const auto& q = reinterpret_cast<const engine::LongScanGroup*>(base +
                                                                 Ref<engine::ScanGroup>(e.St().core.firstGroup[0]).off)
                      ->outlineRecord;
  EXPECT_EQ(static_cast<std::int16_t>(q.p0y), 120);
  EXPECT_EQ(static_cast<std::int16_t>(q.p1y), -120);
  // The difference of the two y values above: 120 - (-120) = 240.
  EXPECT_EQ(static_cast<std::int16_t>(q.dy1), 240);
}

}  // namespace
