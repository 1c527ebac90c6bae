// The engines' reading of sections 2 and 3, against images written byte by
// byte: one table of broken images and their result codes, then what a good
// image becomes (zone grids, beam words, steps, outlines, edge bytes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/a/EngineA.h"
#include "engine/h/EngineH.h"
#include "engine/stages/ScanSections.h"
#include "../support/EngineFixture.h"
#include "../support/SectionImage.h"

using namespace engine;
using enginefixture::Made;
using sectionimage::ForH;
using sectionimage::ImageLayout;

namespace {

// Sets bit 14 of a beam reference, which marks it as a sub-beam. A run is a row of such references
// standing between plain ones, so SubBeam(1) is 0x4001 and still names beam 1.
std::uint16_t SubBeam(std::uint16_t index) { return static_cast<std::uint16_t>(index | 0x4000); }

}  // namespace

// Each case changes one thing in a fresh default layout and has both engines read it, so a row
// shows where their rules agree and where they part. An image with 16 x 8 zones, for instance,
// gives 4 in A but 0 in H.
TEST(EngineSections, MutatedImagesGiveTheirResults) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture; a change has to be written
    // out with constants.
    void (*mutate)(ImageLayout&);
    // The expected result codes of engines A and H. 0 means the image was read; in this table a
    // wrong block marker gives 3 and the other refusals give 4.
    std::uint8_t a, h;
  };
  const Case cases[] = {
      {"the image as written", [](ImageLayout&) {}, 0, 0},
      {"grid 16 x 16", [](ImageLayout& s) { s.columns = 16, s.zoneRows = 16; }, 4, 4},
      {"grid 20 x 13", [](ImageLayout& s) { s.columns = 20, s.zoneRows = 13; }, 4, 4},
      {"grid 29 x 1: above A's 28, within H's 128", [](ImageLayout& s) { s.columns = 29, s.zoneRows = 1; }, 4, 0},
      {"grid 16 x 8", [](ImageLayout& s) { s.columns = 16, s.zoneRows = 8; }, 4, 0},
      {"no columns", [](ImageLayout& s) { s.columns = 0; }, 0, 0},
      {"zone records short of the grid", [](ImageLayout& s) { s.zoneRecords = 27; }, 0, 4},
      {"table block marker", [](ImageLayout& s) { s.tableMarker = 0xB0B1; }, 3, 3},
      {"a zero cosine", [](ImageLayout& s) { s.zeroCosine = 45; }, 4, 4},
      {"angle index 46", [](ImageLayout& s) { s.angleAt = 251, s.angleValue = 46; }, 4, 4},
      {"angle index 45", [](ImageLayout& s) { s.angleAt = 0, s.angleValue = 45; }, 0, 0},
      {"divisor 0", [](ImageLayout& s) { s.d = 0; }, 4, 4},
      {"unit 0", [](ImageLayout& s) { s.u = 0; }, 4, 4},
      {"geometry head of 29 bytes", [](ImageLayout& s) { s.headLength = 29; }, 4, 4},
      {"drive byte 0 = 9", [](ImageLayout& s) { s.blocks[1].drive[0] = 9; }, 4, 4},
      {"drive byte 2 = 33", [](ImageLayout& s) { s.blocks[0].drive[2] = 33; }, 4, 4},
      {"drive byte 3 = 33", [](ImageLayout& s) { s.blocks[0].drive[3] = 33; }, 4, 4},
      {"drive bytes at their limits",
       [](ImageLayout& s) {
         // The highest values that pass beside the rows above: 8 where 9 is refused in byte 0, and
         // 32 where 33 is refused in bytes 2 and 3.
         s.blocks[0] = {{8, 8, 32, 32}, 4};
       },
       0, 0},
      {"section-3 beam count one more", [](ImageLayout& s) { s.beamCountDelta = 1; }, 4, 4},
      {"section-3 beam count one less", [](ImageLayout& s) { s.beamCountDelta = -1; }, 4, 4},
      {"only the end mark", [](ImageLayout& s) { s.groups[1].refs.clear(); }, 4, 4},
      {"reference past the beams", [](ImageLayout& s) { s.groups[1].refs[3] = 8; }, 4, 4},
      {"group mark", [](ImageLayout& s) { s.groups[0].mark = 0xFFFD; }, 4, 4},
      {"kind 0", [](ImageLayout& s) { s.groups[0].kind = 0; }, 4, 4},
      {"kind 11", [](ImageLayout& s) { s.groups[1].kind = 11; }, 4, 4},
      {"long-form flag", [](ImageLayout& s) { s.groups[0].flags = 0x80; }, 4, 0},
      {"list without its end mark", [](ImageLayout& s) { s.groups[1].endMark = false; }, 4, 4},
      {"last group cut short", [](ImageLayout& s) { s.truncate = 6; }, 4, 4},
      {"a group more than the data",
       [](ImageLayout& s) {
         // Appending an element of the same vector is well defined even if the vector has to grow.
         s.groups.push_back(s.groups[1]);
         s.truncate = 18;
       },
       4, 4},
      // Paired runs: bit 1 allows one sub-beam, bit 2 alone up to two.
      {"run of one, flag 2",
       [](ImageLayout& s) {
         // Reference 1 is the only marked one between plain 0 and 2, a run of length one, which is
         // all that flag 2 admits.
         s.groups[0].flags = 2, s.groups[0].refs = {0, SubBeam(1), 2, 3};
       },
       0, 0},
      {"run of two, flag 2",
       [](ImageLayout& s) {
         s.groups[0].flags = 2, s.groups[0].refs = {0, SubBeam(1), SubBeam(2), 3};
       },
       4, 4},
      {"run of two, flag 4",
       [](ImageLayout& s) {
         s.groups[0].flags = 4, s.groups[0].refs = {0, SubBeam(1), SubBeam(2), 3};
       },
       0, 0},
      {"run of one, flag 4",
       [](ImageLayout& s) {
         s.groups[0].flags = 4, s.groups[0].refs = {0, SubBeam(1), 2, 3};
       },
       0, 0},
      {"run of three, flag 4",
       [](ImageLayout& s) {
         // The plain 0 at the end keeps the run from being last, which is refused for its own
         // reason, so only the length of three can fail here. Beam 0 is reused because the default
         // layout ends at beam 7.
         s.groups[0].flags = 4, s.groups[0].refs = {0, SubBeam(1), SubBeam(2), SubBeam(3), 0};
       },
       4, 4},
      {"run of two, flags 6",
       [](ImageLayout& s) {
         // With both bits set the stricter limit of bit 1 holds: the same run of two passes with
         // flag 4 alone.
         s.groups[0].flags = 6, s.groups[0].refs = {0, SubBeam(1), SubBeam(2), 3};
       },
       4, 4},
      {"run without a flag",
       [](ImageLayout& s) {
         // The flags stay as the layout has them, so even a run of one, which flags 2 and 4
         // accept, is refused.
         s.groups[0].refs = {0, SubBeam(1), 2, 3};
       },
       4, 4},
      {"run at the end",
       [](ImageLayout& s) {
         // A run needs a plain reference after it; here the end mark follows at once.
         s.groups[0].flags = 2, s.groups[0].refs = {0, 1, 2, SubBeam(3)};
       },
       4, 4},
      {"run first",
       [](ImageLayout& s) {
         // A run also needs a plain reference before it to belong to.
         s.groups[0].flags = 2, s.groups[0].refs = {SubBeam(0), 1, 2, 3};
       },
       4, 4},
      {"run after a one-sided step",
       [](ImageLayout& s) {
         // Bit 15 makes reference 1 one-sided. The run that follows has a legal length and
         // position, so the refusal comes from the step before it.
         s.groups[0].flags = 2, s.groups[0].refs = {0, static_cast<std::uint16_t>(1 | 0x8000), SubBeam(2), 3};
       },
       4, 4},
  };
  for (const Case& c : cases) {
    // A new layout for each case, so that no change carries over into the next row.
    ImageLayout s;
    c.mutate(s);
    Made<EngineA> a(s);
    // ForH derives H's form from the layout already changed, so the mutation has to come before
    // this call.
    Made<EngineH> h(ForH(s));
    EXPECT_EQ(a.result, c.a) << "A: " << c.what;
    EXPECT_EQ(h.result, c.h) << "H: " << c.what;
    // Only a read image hands out an engine.
    EXPECT_EQ(a.handle.state != nullptr, c.a == 0) << "A: " << c.what;
    EXPECT_EQ(h.handle.state != nullptr, c.h == 0) << "H: " << c.what;
  }
}

// Checks that apply to only one engine's form of section 2, and so have no second column of
// results.
TEST(EngineSections, SectionTwoChecksOfEachEngine) {
  struct Case {
    const char* what;
    void (*mutate)(ImageLayout&);
    std::uint8_t result;
  };
  const Case aCases[] = {
      {"attribute list entry M not 0", [](ImageLayout& s) { s.attributeEnd = 1; }, 4},
      {"code list entry M not 0xFFFFFFFF", [](ImageLayout& s) { s.codeEnd = 0xFFFFFFFE; }, 4},
      {"block of no beams",
       [](ImageLayout& s) {
         // A block without beams is legal and adds nothing to the beam count, so the groups'
         // references stay valid.
         s.blocks.push_back({{1, 1, 16, 16}, 0});
       },
       0},
  };
  for (const Case& c : aCases) {
    ImageLayout s;
    c.mutate(s);
    EXPECT_EQ(Made<EngineA>(s).result, c.result) << c.what;
  }
  // The default layout has two blocks, numbered 0 and 1. An entry naming 1 is therefore the last
  // valid one, and 2 is one past the end.
  const Case hCases[] = {
      {"entry naming block N", [](ImageLayout& s) { s.entryBlockOverride = 2; }, 4},
      {"entry naming the last block", [](ImageLayout& s) { s.entryBlockOverride = 1; }, 0},
      {"no closing entry", [](ImageLayout& s) { s.closingEntry = false; }, 4},
  };
  for (const Case& c : hCases) {
    // Unlike in the table for both engines, the change is made after ForH, directly on the form
    // that H reads.
    ImageLayout s = ForH({});
    c.mutate(s);
    EXPECT_EQ(Made<EngineH>(s).result, c.result) << c.what;
  }
  // Engine H keeps where section 2's heads and entries start.
  Made<EngineH> h(ForH({}));
  // Both values are offsets into the image, counted from the start of section 2: the heads begin 4
  // bytes in and the entries 12 bytes after them.
  EXPECT_EQ(h.handle.firstBlockHead, h.image.s2 + 4);
  EXPECT_EQ(h.handle.firstBeamEntry, h.image.s2 + 4 + 12);
  EXPECT_EQ(h.handle.section2Head[0], 3);
}

// With grouping on, the distinct values of drive byte 1 are numbered in order of appearance and
// packed into the head byte, the first in the low half and the second in the high half. For 3, 6,
// 3 that gives 0x63 and the numbers 0, 1, 0. A single value fills both halves, as 5, 5 gives 0x55.
// A third distinct value does not fit and gives 4.
TEST(EngineSections, GroupingByDriveByte1) {
  struct Case {
    std::vector<std::uint8_t> values;
    std::uint8_t result, head;
    std::vector<std::uint8_t> renumbered;
  };
  const Case cases[] = {
      {{5, 5}, 0, 0x55, {0, 0}},
      {{3, 6, 3}, 0, 0x63, {0, 1, 0}},
      {{3, 6, 7}, 4, 0, {}},
  };
  for (const Case& c : cases) {
    ImageLayout s;
    s.blocks.clear();
    for (std::uint8_t v : c.values) s.blocks.push_back({{1, v, 16, 16}, 4});
    // The second group is moved to the second block's beams 4-7; with three blocks it also takes
    // 8-11, so that the third block is listed too.
    s.groups[1].refs = {4, 5, 6, 7};
    if (c.values.size() == 3) s.groups[1].refs.insert(s.groups[1].refs.end(), {8, 9, 10, 11});
    // The same image read without grouping must succeed, which proves that the refusal of 3, 6, 7
    // comes from the grouping and not from the layout.
    Made<EngineA> off(s);
    ASSERT_EQ(off.result, 0);
    EXPECT_EQ(off.handle.section2Head[0], 0);  // grouping off: the head byte as read
    Made<EngineA> a(s, 0x10);
    EXPECT_EQ(a.result, c.result);
    // A refused image has no block records to look at.
    if (c.result != 0) continue;
    EXPECT_EQ(a.handle.section2Head[0], c.head);
    // blockRecords is an offset into the engine's buffer, not a pointer.
    const auto* rec = reinterpret_cast<const BlockRecord*>(a.buffer.data() + a.handle.blockRecords);
    for (std::size_t k = 0; k < c.renumbered.size(); ++k) {
      EXPECT_EQ(static_cast<std::uint8_t>(rec[k].drive1), c.renumbered[k]);
      // Only drive byte 1 is rewritten; its neighbours in the record must keep the values from the
      // image.
      EXPECT_EQ(static_cast<std::uint8_t>(rec[k].drive2), 16);
      EXPECT_EQ(static_cast<std::uint16_t>(rec[k].beamCount), 4);
    }
  }
}

// Beams named by some group lose bit 0x10000000, while the others keep it. Both engines must come
// to the same words.
TEST(EngineSections, BeamWordsKeepTheUngroupedBitOnlyOnUnlistedBeams) {
  ImageLayout s;
  // 4 + 6 = 10 beams, while the default groups name only 0-7.
  s.blocks[1].count = 6;  // beams 8 and 9 are in no group
  Made<EngineA> a(s);
  ASSERT_EQ(a.result, 0);
  // Create ends with the beam reset: every beam unstable, the ungrouped bit kept.
  for (std::uint32_t b = 0; b < 10; ++b) EXPECT_EQ(a.Word(b), b < 8 ? 0x20000000u : 0x30000000u) << b;
  // beamWordsLast points at the last word, not past it: 9 * 4 = 36 bytes after the first.
  EXPECT_EQ(Ref<std::uint32_t>(a.State().core.beamWordsLast).off,
            Ref<std::uint32_t>(a.State().core.beamWordsFirst).off + 36);
  Made<EngineH> h(ForH(s));
  ASSERT_EQ(h.result, 0);
  for (std::uint32_t b = 0; b < 10; ++b) EXPECT_EQ(h.Word(b), b < 8 ? 0x20000000u : 0x30000000u) << b;
}

// Checks the cells that A computes itself: bounds widened by 10u on each side, one mask bit per
// cell, and references to a row flag and a column flag that the cells of a row or column share.
TEST(EngineSections, ZoneGridOfEngineA) {
  Made<EngineA> a(ImageLayout{});
  ASSERT_EQ(a.result, 0);
  EngineStateA& s = a.State();
  const auto* cells = reinterpret_cast<const ZoneCellA*>(a.buffer.data() +
                                                         Ref<std::uint8_t>(s.core.zoneCellsFirst).off);
  // The end reference is one past the last cell, 7 * 4 = 28 cells on.
  ASSERT_EQ(Ref<std::uint8_t>(s.core.zoneCellsEnd).off - Ref<std::uint8_t>(s.core.zoneCellsFirst).off,
            28u * sizeof(ZoneCellA));
  const std::uint32_t flags = Ref<std::uint8_t>(s.core.zoneFlagsFirst).off;
  // One flag for each of the 4 rows, then one for each of the 7 columns.
  EXPECT_EQ(Ref<std::uint8_t>(s.core.zoneFlagsEnd).off, flags + 11);
  // Active area x -160, y -80, 320 x 160 in 7 x 4 cells of 45 x 40; 10u = 400.
  struct Expect {
    int k;
    std::int16_t left, top, right, bottom;
  };
  // Cell 0 spans x -160 to -115, widened to -560 and 285. Cell 6 starts at -160 + 6 * 45 = 110,
  // giving -290, but 7 * 45 = 315 falls short of the width of 320, so the last column is stretched
  // to the area's edge: 160 + 400 = 560, not 555. Cell 27 is in row 3, with top -80 + 120 - 400 =
  // -360.
  for (const Expect e :
       {Expect{0, -560, -480, 285, 360}, Expect{6, -290, -480, 560, 360}, Expect{27, -290, -360, 560, 480}}) {
    const ZoneCellA& c = cells[e.k];
    // Cell k owns bit k + 1, so bit 0 belongs to no cell, and cell 27, the last, has bit 28.
    EXPECT_EQ(static_cast<std::uint32_t>(c.mask), 2u << e.k);
    EXPECT_EQ(static_cast<std::int16_t>(c.left), e.left) << e.k;
    EXPECT_EQ(static_cast<std::int16_t>(c.top), e.top) << e.k;
    EXPECT_EQ(static_cast<std::int16_t>(c.right), e.right) << e.k;
    EXPECT_EQ(static_cast<std::int16_t>(c.bottom), e.bottom) << e.k;
    EXPECT_EQ(Ref<std::uint8_t>(c.rowFlag).off, flags + static_cast<std::uint32_t>(e.k / 7));
    // The column flags follow the 4 row flags: cell 27 uses row flag 3 and column flag 4 + 6 = 10,
    // the last of the 11.
    EXPECT_EQ(Ref<std::uint8_t>(c.columnFlag).off, flags + 4u + static_cast<std::uint32_t>(e.k % 7));
  }
  EXPECT_EQ(static_cast<std::uint32_t>(cells[27].mask), 0x10000000u);
  EXPECT_EQ(static_cast<std::int16_t>(s.activeRight), 160);
  EXPECT_EQ(static_cast<std::int16_t>(s.activeBottom), 80);
  // -160 + 400 = 240 and 80 - 400 = -320. The shrink is larger than this small area, so the inner
  // bounds pass its opposite edges.
  EXPECT_EQ(static_cast<std::int16_t>(s.innerXMin), 240);  // row bounds shrunk by 10u
  EXPECT_EQ(static_cast<std::int16_t>(s.innerYMax), -320);

  ImageLayout none;
  // Zero columns is a valid image without zones: creation succeeds, and the references to cells
  // and flags stay null.
  none.columns = 0;
  Made<EngineA> empty(none);
  ASSERT_EQ(empty.result, 0);
  EXPECT_EQ(Ref<std::uint8_t>(empty.State().core.zoneCellsFirst).off, 0u);
  EXPECT_EQ(Ref<std::uint8_t>(empty.State().core.zoneFlagsFirst).off, 0u);
}

// H's cells hold the image offsets of the table's own 32-byte zone records. 16 x 8 = 128 cells is
// the largest grid it accepts.
TEST(EngineSections, ZoneGridOfEngineHPointsAtTheTableRecords) {
  ImageLayout s = ForH({});
  s.columns = 16;
  s.zoneRows = 8;
  Made<EngineH> h(s);
  ASSERT_EQ(h.result, 0);
  const EngineStateCore& c = h.State().core;
  const auto* cells = reinterpret_cast<const ZoneCellH*>(h.buffer.data() + Ref<std::uint8_t>(c.zoneCellsFirst).off);
  // The first, second and last cell check both the base and the stride: record 127 lies 346 + 4064
  // = 4410 bytes into the block.
  for (int k : {0, 1, 127})
    EXPECT_EQ(static_cast<std::uint32_t>(cells[k].record), h.image.Block() + 346u + 32u * k) << k;
  EXPECT_EQ(static_cast<std::uint32_t>(c.cosineTable), h.image.Block() + 2);
  EXPECT_EQ(static_cast<std::uint32_t>(c.angleIndexTable), h.image.Block() + 94);
  // Cell 17 of a grid 16 wide is row 1, column 1. Its column flag comes after the 8 row flags.
  EXPECT_EQ(Ref<std::uint8_t>(cells[17].rowFlag).off, Ref<std::uint8_t>(c.zoneFlagsFirst).off + 1);
  EXPECT_EQ(Ref<std::uint8_t>(cells[17].columnFlag).off, Ref<std::uint8_t>(c.zoneFlagsFirst).off + 8 + 1);
}

// The edge bytes carry the group's kind, with 0x40 added to the low one or 0x80 to the high one
// when that end is open. One side falling short of the row bounds is enough: kind 6 from -40 and
// -80 is open low through side 1 alone.
TEST(EngineSections, StepsOutlinesAndOpenEndsPerKind) {
  // Outer x -200/200, y -120/120; row x -160/160, y -80/80. Each kind's group
  // is second on its axis after a plain kind-1 or kind-4 group.
  struct Case {
    std::uint8_t kind;
    // Where side 1 and side 2 of the group begin; four references of 40 each make them 160 long.
    std::int16_t start1, start2;
    std::uint8_t low, high;
  };
  const Case cases[] = {
      {2, -160, -160, 0x02, 0x82},                         // ends at -160 + 4 * 40 = 0 < 160: open high
      {2, -120, -160, 0x42, 0x82}, {3, 0, 0, 0x43, 0x03},  // ends at 160 and 160
      {5, -80, -80, 0x05, 0x05},   {5, -120, -80, 0x05, 0x85},
      {6, -40, -80, 0x46, 0x06},  // ends at 120 and 80
      {7, -160, -80, 0x07, 0x87},  {7, -150, -80, 0x47, 0x87},
      {8, -80, -160, 0x48, 0x88},                           // ends at 80 and 0: open high by side 2
      {9, -160, 80, 0x49, 0x89},   {9, 0, 80, 0x49, 0x09},  // side 2 walks down to -80: not above the row bound
      {10, 80, -160, 0x0A, 0x8A},                           // side 1 walks down from 80
      {10, 40, -160, 0x4A, 0x8A},
  };
  for (const Case& c : cases) {
    ImageLayout s;
    // Kinds 4 to 8 lie on axis 1, the others on axis 0. A wrong axis would make Group(axis, 1)
    // below look up another group.
    const std::uint8_t axis = (c.kind >= 4 && c.kind <= 8) ? 1 : 0;
    // The third block supplies beams 8-11 for the added group, which therefore shares none with
    // the default groups.
    s.blocks = {{{1, 1, 16, 16}, 4}, {{2, 2, 16, 16}, 4}, {{1, 1, 16, 16}, 4}};
    s.groups.push_back({axis, 0, c.kind, 3, c.start1, c.start2, 0xFFFE, {8, 9, 10, 11}, true});
    Made<EngineA> a(s);
    ASSERT_EQ(a.result, 0) << int(c.kind);
    const ScanGroup& g = a.Group(axis, 1);
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " start " + std::to_string(c.start1));
    EXPECT_EQ(static_cast<std::uint8_t>(g.lowEdge), c.low);
    EXPECT_EQ(static_cast<std::uint8_t>(g.highEdge), c.high);
    EXPECT_EQ(static_cast<std::uint16_t>(g.beamCount), 4);
    // The level sits in the top three bits: 3 << 29 = 0x60000000. The state keeps the highest one
    // among the groups.
    EXPECT_EQ(static_cast<std::uint32_t>(g.levelWord), 0x60000000u);
    EXPECT_EQ(static_cast<std::uint32_t>(a.State().highestGroupLevel), 0x60000000u);
    // The outline reference points back into the same group, at its embedded record.
    EXPECT_EQ(Ref<ShadowQuad>(g.outline).off, a.Arena().RefOf(&g.outlineRecord).off);
    // The first group of each axis is never open at either end for kinds 1 and 4.
    EXPECT_EQ(static_cast<std::uint8_t>(a.Group(0).lowEdge), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(a.Group(1).highEdge), 4);
    const ShadowQuad& q = g.outlineRecord;
    // Unwraps the stored field to a plain integer, so that the checks compare and print ordinary
    // numbers.
    auto v = [](const Le<std::int16_t>& f) { return static_cast<std::int16_t>(f); };
    // Only the coordinates that the kind pins to the outer bounds are checked. Kinds 2 and 3 run
    // between y 120 and -120, hence dy 120 - (-120) = 240; kinds 5 and 6 run between x -200 and
    // 200, hence dx -400. Kinds 7 to 10 touch one x bound and one y bound, and that x bound also
    // lands in min or max.
    switch (c.kind) {
      case 2:
      case 3:
        EXPECT_EQ(v(q.p0y), 120);
        EXPECT_EQ(v(q.p1y), -120);
        EXPECT_EQ(v(q.p2y), -120);
        EXPECT_EQ(v(q.p3y), 120);
        EXPECT_EQ(v(q.dy1), 240);
        EXPECT_EQ(v(q.dy2), 240);
        break;
      case 5:
      case 6:
        EXPECT_EQ(v(q.p0x), -200);
        EXPECT_EQ(v(q.p1x), 200);
        EXPECT_EQ(v(q.p2x), 200);
        EXPECT_EQ(v(q.p3x), -200);
        EXPECT_EQ(v(q.dx1), -400);
        EXPECT_EQ(v(q.dx2), -400);
        break;
      case 7:
        EXPECT_EQ(v(q.p0x), -200);
        EXPECT_EQ(v(q.p1y), -120);
        EXPECT_EQ(v(q.p3x), -200);
        EXPECT_EQ(v(q.min), -200);
        break;
      case 8:
        EXPECT_EQ(v(q.p0y), 120);
        EXPECT_EQ(v(q.p2x), 200);
        EXPECT_EQ(v(q.p3y), 120);
        EXPECT_EQ(v(q.max), 200);
        break;
      case 9:
        EXPECT_EQ(v(q.p0x), 200);
        EXPECT_EQ(v(q.p2y), -120);
        EXPECT_EQ(v(q.p3x), 200);
        EXPECT_EQ(v(q.max), 200);
        break;
      case 10:
        EXPECT_EQ(v(q.p0y), 120);
        EXPECT_EQ(v(q.p1x), -200);
        EXPECT_EQ(v(q.p3y), 120);
        EXPECT_EQ(v(q.min), -200);
        break;
      default: break;
    }
  }
}

// Shows how unit, gap and pairing flags split into step, extra step and half step, and how
// references are counted as positions.
TEST(EngineSections, StepsByGapAndPairing) {
  struct Case {
    std::uint8_t u, gap, flags;
    std::vector<std::uint16_t> refs;
    std::uint16_t p0, p1;
    std::int16_t p2;
    std::uint16_t positions;
  };
  // Without gap or pairing the step is the whole unit. Pairing halves it with the odd part in the
  // first half, 41 = 21 + 20, and a half step of 10. A gap takes the place of that split: 40 and 6
  // with no half step, flag or not. Two sub-beams in a row share one position, so the five
  // references of the flag 4 row count as 4.
  const Case cases[] = {
      {40, 0, 0, {8, 9, 10, 11}, 40, 0, 0, 4},
      {41, 0, 2, {8, SubBeam(9), 10, SubBeam(11), 12}, 21, 20, 10, 5},
      {40, 0, 4, {8, SubBeam(9), SubBeam(10), 11, 12}, 20, 20, 10, 4},
      {40, 6, 2, {8, SubBeam(9), 10, SubBeam(11), 12}, 40, 6, 0, 5},
      {40, 6, 0, {8, 9, 10, 11}, 40, 6, 0, 4},
  };
  for (const Case& c : cases) {
    ImageLayout s;
    s.u = c.u;
    s.gap = c.gap;
    // Five beams in the third block cover references up to 12; the rows that stop at 11 just leave
    // beam 12 unlisted.
    s.blocks = {{{1, 1, 16, 16}, 4}, {{2, 2, 16, 16}, 4}, {{1, 1, 16, 16}, 5}};
    s.groups.push_back({0, c.flags, 2, 0, -160, -160, 0xFFFE, c.refs, true});
    Made<EngineH> h(ForH(s));
    ASSERT_EQ(h.result, 0);
    const ScanGroup& g = h.Group(0, 1);
    EXPECT_EQ(static_cast<std::uint16_t>(g.step), c.p0);
    EXPECT_EQ(static_cast<std::uint16_t>(g.extraStep), c.p1);
    EXPECT_EQ(static_cast<std::int16_t>(g.halfStep), c.p2);
    EXPECT_EQ(static_cast<std::uint16_t>(g.beamCount), c.positions);
    // firstRef and lastRef are image offsets of 2-byte references, and lastRef is inclusive. It
    // follows the number of references, not of positions: five references put it 8 bytes on, even
    // where only 4 positions are counted.
    const std::uint32_t first = static_cast<std::uint32_t>(g.firstRef);
    EXPECT_EQ(dev::LoadU16(h.image.bytes.data() + first), c.refs.front());
    EXPECT_EQ(static_cast<std::uint32_t>(g.lastRef), first + 2u * static_cast<std::uint32_t>(c.refs.size() - 1));
  }
}

// With an element gap every reference steps u + gap: a kind-2 group of 8
// references from the row start ends exactly at the row end (closed) when the
// pitch is 40 + 6; a pitch of u alone would leave its high end open.
TEST(EngineSections, ElementGapStepsTheFullPitch) {
  ImageLayout s;
  s.u = 40;
  s.gap = 6;
  s.rows[0] = -184;
  s.rows[1] = 184;  // 8 x 46
  s.blocks = {{{1, 1, 16, 16}, 4}, {{2, 2, 16, 16}, 4}, {{1, 1, 16, 16}, 8}};
  s.groups.push_back({0, 0, 2, 0, -184, -138, 0xFFFE, {8, 9, 10, 11, 12, 13, 14, 15}, true});
  // From -190 the eight steps end at -190 + 368 = 178, short of 184, so the high end opens. The
  // low end stays closed, as the start is not above the row bound. Both starts given to the group
  // above are overwritten here.
  for (const std::int16_t start : {std::int16_t{-184}, std::int16_t{-190}}) {
    s.groups.back().start1 = start;
    s.groups.back().start2 = start;
    Made<EngineA> a(s);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(static_cast<std::uint8_t>(a.Group(0, 1).highEdge), start == -184 ? 0x02 : 0x82) << start;
  }
}
