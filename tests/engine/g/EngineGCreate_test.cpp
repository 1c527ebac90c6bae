// Engine G's creation: the readers' refusals, the records they leave (block
// records and boards, zone cells, groups with their pitches and levels,
// beam words) and the frames' first answer.
#include <gtest/gtest.h>

#include <functional>

#include "EngineGFixture.h"

namespace engineg_test {
namespace {

using sectionimage::Group;
using sectionimage::ImageLayout;

ImageLayout With(const std::function<void(ImageLayout&)>& change) {
  ImageLayout l;
  change(l);
  return l;
}

// Axis 0's group with the given flags and references (beams 0..3 of 8).
ImageLayout Refs(std::uint8_t flags, std::vector<std::uint16_t> refs) {
  return With([&](ImageLayout& l) {
    l.groups[0].flags = flags;
    l.groups[0].refs = std::move(refs);
  });
}

TEST(EngineGCreate, TheReadersRefusals) {
  struct Case {
    const char* what;
    ImageLayout layout;
    std::uint8_t result;
  };
  const Case cases[] = {
      {"the default image", ImageLayout{}, 0},
      {"no zone grid", With([](ImageLayout& l) { l.columns = 0; }), 0},
      {"28 cells in one row", With([](ImageLayout& l) { l.columns = 28, l.zoneRows = 1; }), 0},
      {"29 cells", With([](ImageLayout& l) { l.columns = 29, l.zoneRows = 1; }), 4},
      {"a cell without its record", With([](ImageLayout& l) { l.zoneRecords = 27; }), 4},
      {"the body marker", With([](ImageLayout& l) { l.tableMarker = 0xB0B1; }), 3},
      {"a head of 29 bytes", With([](ImageLayout& l) { l.headLength = 29; }), 4},
      {"divisor 0", With([](ImageLayout& l) { l.d = 0; }), 4},
      {"touch width 0", With([](ImageLayout& l) { l.active[2] = 0; }), 4},
      {"touch height below 0", With([](ImageLayout& l) { l.active[3] = -1; }), 4},
      {"a drive byte above 8", With([](ImageLayout& l) { l.blocks[0].drive[0] = 9; }), 4},
      {"a drive level above 32", With([](ImageLayout& l) { l.blocks[1].drive[3] = 33; }), 4},
      {"an attribute list not ended by 0", With([](ImageLayout& l) { l.attributeEnd = 1; }), 4},
      {"a code list not ended by 0xFFFFFFFF", With([](ImageLayout& l) { l.codeEnd = 0; }), 4},
      {"the groups' beam count", With([](ImageLayout& l) { l.beamCountDelta = 1; }), 4},
      {"flags bit 7", With([](ImageLayout& l) { l.groups[1].flags = 0x80; }), 4},
      {"kind 0", With([](ImageLayout& l) { l.groups[0].kind = 0; }), 4},
      {"kind 11", With([](ImageLayout& l) { l.groups[1].kind = 11; }), 4},
      {"kind 10", With([](ImageLayout& l) { l.groups[1].kind = 10; }), 0},
      {"no group mark", With([](ImageLayout& l) { l.groups[0].mark = 0xFFFD; }), 4},
      {"an index past the beams", Refs(0, {0, 8}), 4},
      {"an empty list", Refs(0, {}), 4},
      {"no end mark", With([](ImageLayout& l) { l.groups[1].endMark = false; }), 4},
      {"a beam in two groups", With([](ImageLayout& l) {
         l.groups[1].refs = {4, 5, 0};
       }),
       4},
      // Sub-beam runs: at most one with flag bit 1 (which wins), at most two
      // with bit 2; each after a reference that stepped both sides, never
      // ending the list.
      {"bit 1, a run of 1", Refs(0x02, {0, 0x4001, 2}), 0},
      {"bit 1, a run of 2", Refs(0x02, {0, 0x4001, 0x4002, 3}), 4},
      {"bit 2, a run of 2", Refs(0x04, {0, 0x4001, 0x4002, 3}), 0},
      {"bit 2, a run of 1", Refs(0x04, {0, 0x4001, 3}), 0},
      {"bits 1 and 2, a run of 2", Refs(0x06, {0, 0x4001, 0x4002, 3}), 4},
      {"no flag, a run of 1", Refs(0, {0, 0x4001, 3}), 4},
      {"a run after a side-1 step", Refs(0x02, {0x8000, 0x4001, 3}), 4},
      {"a run after a side-2 step", Refs(0x02, {0xC000, 0x4001, 3}), 4},
      {"a run first in the list", Refs(0x02, {0x4001, 0, 3}), 4},
      {"a run ending the list", Refs(0x02, {0, 0x4001}), 4},
      {"section 3 ends in the group head", With([](ImageLayout& l) { l.truncate = 20; }), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e(c.layout);
    EXPECT_EQ(e.Create(), c.result);
  }
}

// Every size below the least that holds the creation records gives 5.
TEST(EngineGCreate, AWorkBufferTooSmallForTheRecords) {
  std::int32_t least = 0;
  for (std::int32_t size = 61; size < 8000 && least == 0; ++size) {
    Engine e;
    if (e.Create(size) == 0) least = size;
  }
  ASSERT_GT(least, 1000);
  for (const std::int32_t size : {0, 60, 61, least / 2, least - 1}) {
    Engine e;
    EXPECT_EQ(e.Create(size), 5) << size;
  }
  // Room for the records but not for a report block: Create answers 5, and
  // the frames still carry the idle answer, not the buffer's fill.
  Engine e;
  e.params = ParamsG(Flags(0x800400));
  ASSERT_EQ(e.Create(least), 5);
  ASSERT_NE(e.h.state, nullptr);
  for (engine::EngineFrame* f : {e.h.current, e.h.spare})
    EXPECT_EQ(dev::LoadU32(reinterpret_cast<const std::uint8_t*>(f) + 8), 0xFFFFFFFEu);
  EXPECT_EQ(static_cast<std::uint32_t>(e.St().modeWord), 0xE0000000u);
}

// The block records (20 bytes from the handle's offset), the first-met
// board as 0, and the handle's head byte as both boards.
TEST(EngineGCreate, BlockRecordsAndBoards) {
  struct Case {
    std::uint8_t board0, board1, grouping;
    std::uint8_t result, head, side0, side1;
  };
  for (const Case c : {Case{5, 3, 0x10, 0, 0x35, 0, 1}, Case{4, 4, 0x10, 0, 0x44, 0, 0}, Case{5, 3, 0, 0, 0, 5, 3}}) {
    ImageLayout l;
    l.blocks[0].drive[1] = c.board0;
    l.blocks[1].drive[1] = c.board1;
    Engine e(l);
    e.h = EngineG::Handle{};
    e.buffer.assign(kDefaultWork, 0x0F);
    EngineG::Handle& h = e.h;
    h.deviceByte32 = c.grouping;
    h.maxTouches = 10;
    h.image = e.image.data();
    h.imageLength = static_cast<std::int32_t>(e.image.size());
    h.params = e.params.data();
    h.paramsLength = static_cast<std::int32_t>(e.params.size());
    ASSERT_EQ(EngineG::Create(h, e.buffer.data(), kDefaultWork), c.result);
    EXPECT_EQ(h.section2Head[0], c.head);
    EXPECT_EQ(h.section2Head[3], 2);
    const std::uint8_t* rec = e.buffer.data() + h.blockRecords;
    EXPECT_EQ(rec[1], c.side0);
    EXPECT_EQ(rec[20 + 1], c.side1);
    EXPECT_EQ(dev::LoadU16(rec + 4), 4);
    // The lists' image offsets: attributes right after the 2 block heads.
    EXPECT_EQ(dev::LoadU32(rec + 8), sectionimage::Build(l).s2 + 4 + 32);
  }
}

TEST(EngineGCreate, AThirdBoardIsRefused) {
  ImageLayout l;
  l.blocks.push_back(sectionimage::Block{{3, 3, 16, 16}, 2});
  l.groups[1].refs = {4, 5, 6, 7, 8, 9};
  Engine e(l);
  ASSERT_EQ(e.Create(), 0);  // without grouping the board bytes are kept
  e.buffer.assign(kDefaultWork, 0x0F);
  e.h.deviceByte32 = 0x10;
  EXPECT_EQ(EngineG::Create(e.h, e.buffer.data(), kDefaultWork), 4);
}

// The geometry's areas, the cells linked to their records and flag bytes,
// the beam words and the first answer in both frames.
TEST(EngineGCreate, WhatCreationLeaves) {
  Engine e;
  ASSERT_EQ(e.Create(), 0);
  const EngineState& st = e.St();
  // Rows x -160..160, y -80..80; u = 40.
  EXPECT_EQ(std::vector<int>({st.innerY0, st.innerY1, st.innerX0, st.innerX1}), std::vector<int>({-60, 60, -140, 140}));
  EXPECT_EQ(std::vector<int>({st.centralY0, st.centralY1, st.centralX0, st.centralX1}),
            std::vector<int>({320, -320, 240, -240}));
  const sectionimage::Image img = sectionimage::Build(ImageLayout{});
  const std::uint32_t cells = Ref<std::uint8_t>(st.core.zoneCellsFirst).off;
  ASSERT_EQ(Ref<std::uint8_t>(st.core.zoneCellsEnd).off - cells, 28u * 16u);
  const std::uint32_t flags = Ref<std::uint8_t>(st.core.zoneFlagsFirst).off;
  for (std::uint32_t k : {0u, 9u, 27u}) {
    const std::uint8_t* cell = e.buffer.data() + cells + 16 * k;
    EXPECT_EQ(dev::LoadU16(cell), 0);                           // hits
    EXPECT_EQ(dev::LoadU32(cell + 4), flags + 4 + k % 7) << k;  // column flag after the 4 row flags
    EXPECT_EQ(dev::LoadU32(cell + 8), flags + k / 7) << k;
    EXPECT_EQ(dev::LoadU32(cell + 12), img.Block() + 346 + 32 * k) << k;
  }
  // The flag block holds 11 bytes, rounded to 12.
  EXPECT_EQ(cells - flags, 12u);
  for (std::uint32_t b = 0; b < 8; ++b) EXPECT_EQ(e.Word(b), 0x20000000u) << b;
  for (engine::EngineFrame* f : {e.h.current, e.h.spare}) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(f);
    EXPECT_EQ(raw[0], 0x7B);
    EXPECT_EQ(dev::LoadU16(raw + 2), 8);
    EXPECT_EQ(dev::LoadU32(raw + 8), 0xFFFFFFFEu);  // level 7, every cell
    EXPECT_EQ(dev::LoadU32(raw + 24), Ref<std::uint8_t>(f->data).off);
    EXPECT_EQ(Ref<std::uint8_t>(f->data).off, static_cast<std::uint32_t>(raw + 28 - e.buffer.data()));
  }
  EXPECT_EQ(static_cast<std::int32_t>(dev::LoadI32(e.buffer.data())), 132);  // the Track size
}

TEST(EngineGCreate, UngroupedBeamsAndTheHighestLevel) {
  ImageLayout l;
  l.groups[0].refs = {0, 1};
  l.groups[0].level = 3;
  l.groups[1].level = 5;
  Engine e(l);
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(e.St().maxGroupLevel), 5u << 29);
  EXPECT_EQ(static_cast<std::uint32_t>(e.Group(0).levelWord), 3u << 29);
  EXPECT_EQ(e.Word(1), 0x20000000u);
  EXPECT_EQ(e.Word(2), 0x30000000u);
  EXPECT_EQ(e.Word(3), 0x30000000u);
}

// (a, b, c) by the gap byte and the sub-beam flags; a run of sub-beams
// counts as one position.
TEST(EngineGCreate, PitchesAndPositions) {
  struct Case {
    const char* what;
    std::uint8_t gap, flags, kind;
    std::vector<std::uint16_t> refs;
    int a, b, c, positions;
  };
  const Case cases[] = {
      {"plain", 0, 0, 4, {4, 5, 6, 7}, 40, 0, 0, 4},
      {"a gap", 6, 0x02, 4, {4, 0x4005, 6, 7}, 40, 6, 0, 4},
      {"sub-beams", 0, 0x04, 4, {4, 0x4005, 0x4006, 7}, 20, 20, 10, 3},
      {"kind 9", 0, 0, 9, {4, 5, 6, 7}, 40, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageLayout l;
    l.gap = c.gap;
    l.groups[1].flags = c.flags;
    l.groups[1].kind = c.kind;
    l.groups[1].refs = c.refs;
    Engine e(l);
    ASSERT_EQ(e.Create(), 0);
    const engine::g::ScanGroupG& g = e.Group(1);
    EXPECT_EQ(std::vector<int>({g.step, g.extraStep, g.halfStep, g.beamCount}),
              std::vector<int>({c.a, c.b, c.c, c.positions}));
  }
}

// Open ends from the final positions, for a second group of an axis; the
// first group of kinds 2 and 3 never opens.
TEST(EngineGCreate, OpenEnds) {
  ImageLayout l;
  l.groups[0].kind = 2;
  l.groups[0].start1 = -120;  // inside the rows' -160
  l.groups.push_back(Group{0, 0, 3, 0, -120, -160, 0xFFFE, {4, 5}, true});
  l.groups[1].refs = {6, 7};
  Engine e(l);
  ASSERT_EQ(e.Create(), 0);
  EXPECT_EQ(e.Group(0, 0).lowEdge, 2);
  EXPECT_EQ(e.Group(0, 0).highEdge, 2);
  // Starts -120 > -160: open low; ends -120 + 80 and -160 + 80 below 160: open high.
  EXPECT_EQ(e.Group(0, 1).lowEdge, 3 | 0x40);
  EXPECT_EQ(e.Group(0, 1).highEdge, 3 | 0x80);
}

}  // namespace
}  // namespace engineg_test
