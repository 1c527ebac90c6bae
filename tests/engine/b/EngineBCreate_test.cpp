// Engine B's Create over one hand-written type-5 image and its mutations,
// the buffer sweep, and what the groups and the handle hold afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "EngineBFixture.h"
#include "device/ByteOrder.h"
#include "engine/kernel/ClipLine.h"
#include "engine/kernel/EngineTypes.h"
#include "engine/b/FreeIdRing.h"
#include "sensor/ScanPattern.h"

namespace engineb_test {
namespace {

using imageb::Group;
using imageb::Layout;

// One row of the mutation table: change edits a default Layout before it is turned into bytes, and
// expected is Create's result code. The text in what names the row in a failure trace.
struct CreateCase {
  const char* what;
  std::function<void(Layout&)> change;
  std::uint8_t expected;
};

TEST(EngineBCreate, ResultsOverMutationsOfOneImage) {
  // A wrong format, revision or marker byte gives 3, while wrong sizes, offsets or values in a
  // recognised image give 4. Several rows sit one step past a limit, such as angle index 46
  // against 45, so an off-by-one in a check shows up here. The rows expecting 0 matter as much,
  // since they pin what Create must go on accepting.
  const CreateCase cases[] = {
      {"the image as written", [](Layout&) {}, 0},
      {"format byte", [](Layout& l) { l.format = 6; }, 3},
      {"revision byte", [](Layout& l) { l.revision = 2; }, 3},
      {"section 3 marker", [](Layout& l) { l.s3Marker = 0xB1; }, 3},
      {"table marker", [](Layout& l) { l.tableMarker = 0xB0B1; }, 3},
      {"total past the image", [](Layout& l) { l.totalDelta = 1; }, 4},
      {"total below the head", [](Layout& l) { l.totalDelta = -100000; }, 4},
      {"section 2 before byte 30", [](Layout& l) { l.s2Offset = 29; }, 4},
      {"section 2 shorter than 4", [](Layout& l) { l.s2Length = 3; }, 4},
      {"section 3 before section 2 ends", [](Layout& l) { l.s3Offset = 30 + imageb::kSection1Length + 2 * 10 + 3; }, 4},
      {"section 3 past the total", [](Layout& l) { l.s3LengthDelta = 1; }, 4},
      {"odd section 2", [](Layout& l) { l.section2Odd = true; }, 4},
      {"section 2 without its end mark", [](Layout& l) { l.section2Last = 0xFFFE; }, 4},
      {"head shorter than 30", [](Layout& l) { l.headLength = 29; }, 4},
      {"body shorter than 346", [](Layout& l) { l.bodyLength = 345; }, 4},
      {"section 3 shorter than 4 + h + L",
       [](Layout& l) { l.cut = static_cast<int>(imageb::Section3(Layout{}).size()) - (4 + 30 + 346) + 1; }, 4},
      {"divisor 0", [](Layout& l) { l.d = 0; }, 4},
      {"unit 0", [](Layout& l) { l.u = 0; }, 4},
      {"equal frame y lines", [](Layout& l) { l.frameY[1] = l.frameY[0]; }, 4},
      {"equal frame x lines", [](Layout& l) { l.frameX[1] = l.frameX[0]; }, 4},
      {"a cosine of 0", [](Layout& l) { l.zeroCosine = 17; }, 4},
      {"an angle index past the cosine table", [](Layout& l) { l.angleAt = 100, l.angleValue = 46; }, 4},
      {"the last angle index", [](Layout& l) { l.angleAt = 100, l.angleValue = 45; }, 0},
      {"block beam count differs", [](Layout& l) { l.blockBeamsDelta = 1; }, 4},
      {"kind 7", [](Layout& l) { l.axis1[1].kind = 7; }, 4},
      {"an axis-1 kind among the axis-0 groups", [](Layout& l) { l.axis0[1].kind = 4; }, 4},
      {"an axis-0 kind among the axis-1 groups", [](Layout& l) { l.axis1[0].kind = 0; }, 4},
      {"kind 0 among the axis-0 groups", [](Layout& l) { l.axis0[1].kind = 0; }, 0},
      {"group mark", [](Layout& l) { l.axis0[0].mark = 0xFFFD; }, 4},
      {"empty list", [](Layout& l) { l.axis1[1].entries.clear(); }, 4},
      {"step kind 01", [](Layout& l) { l.axis0[0].entries[2] = 0x4002; }, 4},
      {"step kinds 10 and 11",
       [](Layout& l) {
         // The top two bits of an entry are its step kind and the low 14 its beam index: 0x8001 is
         // kind 10 on beam 1, 0xC002 is kind 11 on beam 2. Kind 01, as in 0x4002 above, is the one
         // refused.
         l.axis0[0].entries = {0, 0x8001, 0xC002, 3};
       },
       0},
      {"index = beam count", [](Layout& l) { l.axis1[0].entries[1] = 10; }, 4},
      {"index in bits 0-13 only", [](Layout& l) { l.axis1[0].entries[1] = 0xC007; }, 0},
      {"entry list running past the block", [](Layout& l) { l.axis1[1].endMark = false; }, 4},
      {"fewer than 12 bytes for a group",
       [](Layout& l) {
         // The counts promise a third axis-1 group while the bytes still hold two, so the walk
         // reaches the end of the block with no room for a 10-byte group head and one 2-byte
         // entry.
         l.counts = {2, 3};
       },
       4},
      {"trailing bytes that are no cluster block",
       [](Layout& l) {
         // Bytes after the groups that do not start with 'D' leave the result at 0. The rows below
         // show the same for a block that does start with 'D' but is damaged: a bad trailer never
         // fails Create.
         l.trailer = {'X', 1, 0, 0, 9};
       },
       0},
      {"a sound cluster block", [](Layout& l) { l.trailer = {'D', 1, 1, 0, 0x03, 1, 10, 0}; }, 0},
      {"a cluster running past the end", [](Layout& l) { l.trailer = {'D', 1, 1, 0, 0x03, 9, 10, 0}; }, 0},
      {"a cluster offset after its block", [](Layout& l) { l.trailer = {'D', 1, 1, 0, 0x03, 1, 0xFF, 0x7F}; }, 0},
      {"a cluster count past the clusters",
       [](Layout& l) {
         // The two count bytes claim 65535 clusters with a single byte left behind them, and
         // Create must still succeed.
         l.trailer = {'D', 1, 0xFF, 0xFF, 0x03};
       },
       0},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Layout and Engine per row keep one row's change from leaking into the next.
    Layout l;
    c.change(l);
    Engine e;
    e.image = imageb::Image(l);
    EXPECT_EQ(e.Create(), c.expected);
    // For the codes in this table the state pointer is set exactly on success. That does not
    // extend to code 5, which can be returned after the state was built.
    EXPECT_EQ(e.h.state != nullptr, c.expected == 0);
  }
}

// This is the reverse of the "total past the image" row: there the stated total grows by one, here
// the buffer shrinks by one and the total stays.
TEST(EngineBCreate, AnImageBufferShorterThanItsTotalIsMalformed) {
  // The total still names the byte that is gone: nothing past the buffer is read.
  Engine e;
  e.image.pop_back();
  EXPECT_EQ(e.Create(), 4);
}

// The group block of exactly its head is the last section 3 both the engine
// and the sensor model's reader take: 8 + h + L bytes. One byte less, neither.
TEST(EngineBCreate, SectionThreeEndsAtTheGroupHeadInTheEngineAndTheReaderAlike) {
  for (const int cut : {0, 1}) {
    SCOPED_TRACE(cut);
    Layout l;
    // With no groups on either axis the group block is just its 4-byte head, which makes this the
    // shortest section 3 that can pass.
    l.axis0.clear();
    l.axis1.clear();
    l.cut = cut;
    Engine e;
    e.image = imageb::Image(l);
    const std::vector<std::uint8_t> s3 = imageb::Section3(l);
    // 4 bytes of section head, 30 of head, 346 of body and 4 of group block head make 384; with
    // cut 1 the section has 383.
    ASSERT_EQ(s3.size(), static_cast<std::size_t>(8 + 30 + 346 - cut));
    EXPECT_EQ(e.Create(), cut == 0 ? 0 : 4);
    // The reader gets section 3 alone, the engine the whole image holding the same bytes, so the
    // two length checks must agree. Changing the limit in one of them breaks this test.
    sensor::ScanPattern model;
    EXPECT_EQ(sensor::ReadScanGroups(std::span<const std::uint8_t>(s3), model), cut == 0);
  }
}

// Header, state, clip context, beam words, groups, the frame pair and the
// ring of 10 ids: every size short of it gives 5, every size from it 0.
TEST(EngineBCreate, BufferSweep) {
  constexpr std::uint32_t kBeams = 10, kGroups = 4, kRing = 10;
  // The sum has no allowance for alignment, so padding added to any area makes the sweep fail at
  // size need. A new area in Create or Configure has to be added here and to Tight in
  // EngineBFrames_test.cpp.
  const std::uint32_t need = 60 + 244 + static_cast<std::uint32_t>(sizeof(engine::ClipContext)) + 6 * kBeams +
                             kGroups * static_cast<std::uint32_t>(sizeof(engine::b::ScanGroup)) +
                             2 * (28 + 2 * kBeams) + kRing;
  for (std::uint32_t size = 0; size < need + 64; ++size) {
    Engine e;
    const std::uint8_t r = e.Create(static_cast<std::int32_t>(size));
    // Stops at the first wrong size, since one shifted limit would otherwise report a long run of
    // failures.
    ASSERT_EQ(r, size < need ? 5 : 0) << size;
  }
}

TEST(EngineBCreate, TheHandleAndTheStateHoldWhatTheImageGives) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  EngineState& st = e.St();
  const engine::EngineStateCore& s = st.core;
  // The state sits at the very top of the buffer.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&st) - e.buffer.data(), kDefaultWork - 244);
  EXPECT_EQ(e.h.section2Head[0], 0x21);
  EXPECT_EQ(e.h.section2Head[1], 0x43);
  // The beam list starts after section 2's two head bytes, the same two that the handle keeps in
  // section2Head.
  EXPECT_EQ(e.h.beamList, 30u + imageb::kSection1Length + 2);
  EXPECT_EQ(dev::LoadU16(e.image.data() + e.h.beamList), 0x0100);
  EXPECT_EQ(static_cast<std::uint8_t>(s.d), 8);
  EXPECT_EQ(static_cast<std::uint8_t>(s.u), 40);
  EXPECT_EQ(static_cast<std::int16_t>(s.outerXa), -200);  // frame x, side 2
  EXPECT_EQ(static_cast<std::int16_t>(s.outerXb), 200);
  EXPECT_EQ(static_cast<std::int16_t>(s.outerYa), -120);  // frame y, side 1
  EXPECT_EQ(static_cast<std::int16_t>(s.outerYb), 120);
  EXPECT_EQ(static_cast<std::int16_t>(s.rowXMin), -160);
  EXPECT_EQ(static_cast<std::int16_t>(s.rowYMax), 80);
  // The width is the distance between the active x lines: 160 - (-160) = 320.
  EXPECT_EQ(static_cast<std::int16_t>(s.activeWidth), 320);
  EXPECT_EQ(static_cast<std::uint8_t>(s.zoneColumns), 0);
  EXPECT_EQ(static_cast<std::uint16_t>(s.totalBeams), 10);
  const engine::EngineGeometry g = EngineB::Geometry(st);
  // Two bytes per reading: 10 beams give a frame of 20 bytes.
  EXPECT_EQ(g.frameLength, 20);
  EXPECT_EQ(g.beamCount, 10);
  // Section 2 takes 24 bytes: 2 of head, 10 beam entries of 2 bytes and the 2-byte end mark.
  const std::uint32_t s3 = 30 + imageb::kSection1Length + 24;
  EXPECT_EQ(static_cast<std::uint32_t>(s.cosineTable), s3 + 4 + 30 + 2);
  // The cosine table spans 94 - 2 = 92 bytes, or 46 two-byte values, which is why 45 is the last
  // angle index Create accepts.
  EXPECT_EQ(static_cast<std::uint32_t>(s.angleIndexTable), s3 + 4 + 30 + 94);
  // The frame pair: marker and data aimed at each frame's own bytes.
  for (engine::EngineFrame* f : {e.h.current, e.h.spare}) {
    EXPECT_EQ(static_cast<std::uint8_t>(f->marker), 0x7B);
    EXPECT_EQ(Ref<std::uint8_t>(f->data).off, static_cast<std::uint32_t>(engine::FrameBytes(f) - e.buffer.data()));
    // Despite its name the field holds the byte length of the readings, 20 for 10 beams.
    EXPECT_EQ(static_cast<std::uint16_t>(f->beamCount), 20);
  }
  // The spare frame lies directly below the current one, 28 bytes of header plus 20 of data apart.
  // A write past the spare's data would land in the current frame's header.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(e.h.spare) - reinterpret_cast<std::uint8_t*>(e.h.current), -(28 + 20));
  const engine::BeamStates b = EngineB::BeamStatesOf(st);
  EXPECT_EQ(b.stride, 6u);
  EXPECT_EQ(b.base - e.buffer.data(), Ref<std::uint32_t>(s.beamWordsFirst).off);
  // beamWordsLast refers to the last record itself, not to one past it: 9 strides of 6 bytes after
  // the first.
  EXPECT_EQ(Ref<std::uint32_t>(s.beamWordsLast).off - Ref<std::uint32_t>(s.beamWordsFirst).off, 6u * 9);
}

// A copy of the group fields the tests compare. The two edge bytes hold the group's kind in their
// low bits, with 0x40 added to low and 0x80 to high when the end is flagged: kind 2 becomes 0x42
// and 0x82.
struct GroupView {
  std::uint16_t pitch, width, half;
  std::uint8_t low, high;
};

// Follows the next references from the axis's first group until one resolves to null, so the
// result keeps list order and index 0 is the first group.
std::vector<GroupView> Groups(Engine& e, int axis) {
  std::vector<GroupView> out;
  engine::EngineArena& a = e.Arena();
  for (const engine::b::ScanGroup* g = a.At(engine::b::FirstGroup(e.St(), axis)); g != nullptr;
       g = a.At(Ref<engine::b::ScanGroup>(g->next)))
    out.push_back({g->pitch, g->beamWidth, g->halfWidth, g->lowEdge, g->highEdge});
  return out;
}

TEST(EngineBCreate, EndFlagsOnlyForLaterGroupsOfTheOpenKinds) {
  struct Case {
    const char* what;
    std::function<void(Layout&)> change;
    std::uint8_t low0, high0, low1, high1;  // the second group of each axis
  };
  const Case cases[] = {
      // kind 2 starting one unit above active x low -160, ending at -40 < 160.
      {"kinds 2 and 5 inside", [](Layout&) {}, 0x42, 0x82, 0x45, 0x85},
      {"kind 0 as kind 2", [](Layout& l) { l.axis0[1].kind = 0; }, 0x40, 0x80, 0x45, 0x85},
      {"kinds 1 and 4 never", [](Layout& l) { l.axis0[1].kind = 1, l.axis1[1].kind = 4; }, 0x01, 0x01, 0x04, 0x04},
      {"a start on the low line, an end on the high line",
       [](Layout& l) {
         // Both ends lie exactly on the active lines, and a group on the line counts as not
         // inside, so neither flag is set.
         l.axis0[1].start1 = l.axis0[1].start2 = -160;
         // Beams 6 and 7 are listed by an axis-1 group as well; Create accepts a beam listed by
         // more than one group.
         l.axis0[1].entries = {4, 5, 0, 1, 2, 3, 6, 7};  // 8 steps of 40 from -160 end at 160
       },
       0x02, 0x02, 0x45, 0x85},
      {"one side inside is enough",
       [](Layout& l) {
         // start1 lies on -80 and start2 one past it, and both flags are still set.
         l.axis1[1].start1 = -80;
         l.axis1[1].start2 = -79;
       },
       0x42, 0x82, 0x45, 0x85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l;
    c.change(l);
    Engine e;
    e.image = imageb::Image(l);
    ASSERT_EQ(e.Create(), 0);
    const std::vector<GroupView> a0 = Groups(e, 0), a1 = Groups(e, 1);
    // The size is asserted because the checks below index the second group.
    ASSERT_EQ(a0.size(), 2u);
    ASSERT_EQ(a1.size(), 2u);
    // The first group of each axis starts inside the active rectangle too, and gets nothing.
    EXPECT_EQ(a0[0].low, 1);
    EXPECT_EQ(a0[0].high, 1);
    EXPECT_EQ(a1[0].low, 4);
    EXPECT_EQ(a1[0].high, 4);
    EXPECT_EQ(a0[1].low, c.low0);
    EXPECT_EQ(a0[1].high, c.high0);
    EXPECT_EQ(a1[1].low, c.low1);
    EXPECT_EQ(a1[1].high, c.high1);
  }
}

// The first groups in the test above are of kinds 1 and 4, which get no flags in any position.
// Here the first group has kind 2 and starts at -120, inside the active rectangle, so its bare 2
// shows that position in the list alone withholds the flags.
TEST(EngineBCreate, TheFirstGroupGetsNoFlagEvenStartingInside) {
  Layout l;
  l.axis0[0].kind = 2;
  l.axis0[0].start1 = l.axis0[0].start2 = -120;
  Engine e;
  e.image = imageb::Image(l);
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(Groups(e, 0)[0].low, 2);
  EXPECT_EQ(Groups(e, 0)[0].high, 2);
}

TEST(EngineBCreate, WidthsAndThePitchFollowTheWidthByteAndTheFlags) {
  // Pitch is u plus the width byte: 40 + 9 = 49. The half width rounds down, 9 / 2 = 4. With width
  // byte 0, flag 0x04 makes the beam width u itself, 40, while pitch and half width stay as they
  // were.
  struct Case {
    std::uint8_t width, flags;
    // The two edge values in want only complete the initialiser; the loop compares pitch, width
    // and half.
    GroupView want;
  };
  // With a width byte the beams step u plus that byte, as the beam geometry has it.
  const Case cases[] = {{0, 0, {40, 0, 0, 1, 1}}, {0, 0x04, {40, 40, 0, 1, 1}}, {9, 0, {49, 9, 4, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.width) * 256 + c.flags);
    Layout l;
    l.width = c.width;
    l.axis0[0].flags = c.flags;
    Engine e;
    e.image = imageb::Image(l);
    ASSERT_EQ(e.Create(), 0);
    const GroupView g = Groups(e, 0)[0];
    EXPECT_EQ(g.pitch, c.want.pitch);
    EXPECT_EQ(g.width, c.want.width);
    EXPECT_EQ(g.half, c.want.half);
  }
}

TEST(EngineBCreate, GroupsKeepTheirEntriesAndTheirFrameQuad) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  engine::EngineArena& a = e.Arena();
  const engine::b::ScanGroup& g0 = *a.At(engine::b::FirstGroup(e.St(), 0));
  const engine::b::ScanGroup& g1 = *a.At(engine::b::FirstGroup(e.St(), 1));
  // Entries as image offsets: group 0's first entry after the 4-byte block head and its 10-byte head.
  const std::uint32_t block = 30 + imageb::kSection1Length + 24 + 4 + 30 + 346;
  EXPECT_EQ(static_cast<std::uint32_t>(g0.firstRef), block + 4 + 10);
  // lastRef is the offset of the last entry, not of the end: four 2-byte entries put it 6 bytes
  // after the first.
  EXPECT_EQ(static_cast<std::uint32_t>(g0.lastRef), block + 4 + 10 + 6);
  EXPECT_EQ(dev::LoadU16(e.image.data() + static_cast<std::uint32_t>(g1.firstRef)), 6);
  EXPECT_EQ(Ref<engine::ShadowQuad>(g0.outline).off,
            static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(&g0.outlineRecord) - e.buffer.data()));
  // Axis 0 runs between the frame's y lines, axis 1 between its x lines.
  const engine::ShadowQuad& q0 = g0.outlineRecord;
  EXPECT_EQ(static_cast<std::int16_t>(q0.p0y), 120);
  EXPECT_EQ(static_cast<std::int16_t>(q0.p3y), 120);
  EXPECT_EQ(static_cast<std::int16_t>(q0.p1y), -120);
  EXPECT_EQ(static_cast<std::int16_t>(q0.p2y), -120);
  // The deltas are the start point minus the end point, 120 - (-120) = 240. The same order makes
  // dx1 on axis 1 negative: -200 - 200 = -400.
  EXPECT_EQ(static_cast<std::int16_t>(q0.dy1), 240);
  EXPECT_EQ(static_cast<std::int16_t>(q0.dy2), 240);
  const engine::ShadowQuad& q1 = g1.outlineRecord;
  EXPECT_EQ(static_cast<std::int16_t>(q1.p0x), -200);
  EXPECT_EQ(static_cast<std::int16_t>(q1.p3x), -200);
  EXPECT_EQ(static_cast<std::int16_t>(q1.p1x), 200);
  EXPECT_EQ(static_cast<std::int16_t>(q1.dx1), -400);
  // Every listed beam loses its ungrouped flag; a beam no group lists keeps it.
  Layout l;
  // Relisting the axis-1 groups as 6, 7 and 8 leaves beam 9 in no group.
  l.axis1[1].entries = {8};
  l.axis1[0].entries = {6, 7};
  Engine f;
  f.image = imageb::Image(l);
  ASSERT_EQ(f.Create(), 0);
  const engine::BeamStates b = EngineB::BeamStatesOf(f.St());
  // Each beam record is 6 bytes with its 32-bit word first; bit 0x10000000 of that word is the
  // ungrouped flag.
  for (std::uint32_t i = 0; i < 10; ++i)
    EXPECT_EQ(dev::LoadU32(b.base + 6 * i) & 0x10000000u, i == 9 ? 0x10000000u : 0u) << i;
}

}  // namespace
}  // namespace engineb_test
