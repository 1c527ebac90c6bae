// The scan-pattern reader against images written by hand: one golden image
// per section-2 form, a refusal for every check, and the image-level rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "device/ByteOrder.h"
#include "sensor/ScanPattern.h"
#include "sensor/scanpattern_images.h"
#include "support/ExactBytes.h"

using namespace sensor;
using namespace spimages;

namespace {

// Cuts the finished R7A2 image back into its three sections by fixed offsets. They follow from the
// image's layout: a 30-byte head, then 97, 100 and 60 bytes, so section 2 starts at 30 + 97 = 127,
// section 3 at 227, and the image ends at 287. A change to the size of any R7A2 section must be
// carried into these numbers, and into the cases below that patch the head directly.
Sections Split(const Image& img) {
  auto part = [&](std::size_t o, std::size_t l) { return Image(img.begin() + o, img.begin() + o + l); };
  return {part(30, 97), part(127, 100), part(227, 60)};
}

Sections R7A2Sections() { return Split(R7A2Image()); }

// One row of an expected beam table. The row's position in the list matters as well, because
// ExpectBeams requires it to equal the beam's tableIndex.
struct ExpectedBeam {
  std::uint16_t first, second;
  std::int16_t distance;
  std::array<std::uint8_t, 4> drive;
  std::uint8_t level;
  std::uint32_t value;  // first four value bytes, little-endian
};

// Compares the complete beam table, so unlike ExpectNodes the list must be exhaustive. It has to
// return void because ASSERT_EQ leaves a function with a plain return. That return ends only this
// helper: the calling test carries on after a size mismatch, while the loop below is kept from
// indexing past the shorter list.
void ExpectBeams(const ScanPattern& m, const std::vector<ExpectedBeam>& want) {
  ASSERT_EQ(m.beams.size(), want.size());
  EXPECT_EQ(m.geometry.beamCount, want.size());
  EXPECT_EQ(m.geometry.frameLength, want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("beam " + std::to_string(i));
    const Beam& b = m.beams[i];
    EXPECT_EQ(b.tableIndex, i);
    EXPECT_EQ(b.first, want[i].first);
    EXPECT_EQ(b.second, want[i].second);
    EXPECT_EQ(b.distance, want[i].distance);
    EXPECT_EQ(b.drive, want[i].drive);
    EXPECT_EQ(b.level, want[i].level);
    // Only the first four value bytes are compared here. Golden tests whose images fill the whole
    // value check byte 15 separately.
    EXPECT_EQ(dev::LoadU32(b.value.data()), want[i].value);
  }
}

// Copies the beams attached to one node in the order the model yields them. Tests compare the
// result as a sequence, so a change of sort order fails just as a missing beam does.
std::vector<std::uint32_t> ListOf(const ScanPattern& m, std::uint16_t node) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t b : NodeBeams(m, m.nodes[node])) out.push_back(b);
  return out;
}

// Follows the chain from the group's firstBeam through nextInGroup until kNone. There is no bound
// on the walk, so it relies on the reader never linking a beam back into its own chain.
std::vector<std::uint32_t> GroupBeams(const ScanPattern& m, std::uint32_t g) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t b = m.groups[g].firstBeam; b != kNone; b = m.beams[b].nextInGroup) out.push_back(b);
  return out;
}

// Lists the nodes by following next from ringStart. The walk takes exactly as many steps as there
// are nodes instead of waiting to return to the start, so a ring that closes too early shows up as
// repeated indices and cannot hang the test.
std::vector<std::uint16_t> RingOrder(const ScanPattern& m) {
  std::vector<std::uint16_t> out;
  std::uint16_t n = m.ringStart;
  for (std::size_t i = 0; i < m.nodes.size(); ++i, n = m.nodes[n].next) out.push_back(n);
  return out;
}

// Expected address, board place and flags of a single node. The flags are compared as a whole
// byte, so a row also proves that no other flag is set.
struct ExpectedNode {
  std::uint16_t index;
  std::uint8_t flags;
  std::uint8_t chip, channel, boardId, boardPosition, boardOrdinal;
};

// Checks only the nodes listed, which lets a test pick the corners and board ends where numbering
// can go wrong. An index must be below the node count, since it is used without a check.
void ExpectNodes(const ScanPattern& m, const std::vector<ExpectedNode>& want) {
  for (const ExpectedNode& w : want) {
    SCOPED_TRACE("node " + std::to_string(w.index));
    const SensorNode& n = m.nodes[w.index];
    EXPECT_EQ(n.flags, w.flags);
    EXPECT_EQ(n.chip, w.chip);
    EXPECT_EQ(n.channel, w.channel);
    EXPECT_EQ(n.boardId, w.boardId);
    EXPECT_EQ(n.boardPosition, w.boardPosition);
    EXPECT_EQ(n.boardOrdinal, w.boardOrdinal);
  }
}

// Short aliases so that each node row below fits on one line; they are combined with |, for
// example B | E | P2 for a side-B emitter in the second part.
constexpr std::uint8_t A = kNodeSideA, B = kNodeSideB, C = kNodeSideC, D = kNodeSideD, E = kNodeEmitter,
                       P2 = kNodeSecondPart, X = kNodeDisabled;

}  // namespace

// Series 1 (and 7, the same beams with section 3 in engine G's form):
// nodes, ring, addresses, beams, groups and the ungrouped beam in the middle.
class R7A2Golden : public ::testing::TestWithParam<std::uint8_t> {};

// Parameter 7 swaps in a differently built image, yet every expectation below is shared. A
// difference between the two section-3 forms that leaks into the model therefore fails for one
// parameter only.
TEST_P(R7A2Golden, LoadsTheExpectedModel) {
  const Image img = GetParam() == 7 ? Assemble(R7G0Sections(kR7A2Groups)) : R7A2Image();
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(img, m));
  ASSERT_EQ(m.nodes.size(), 12u);
  // With X = 4 and Y = 2 the twelve nodes are numbered C 0-1, D 2-3, A 4-7, B 8-11, while the
  // array is indexed in the order A, B, C, D.
  EXPECT_EQ(m.sideFirst, (std::array<std::uint16_t, 4>{4, 8, 0, 2}));
  // The ring visits C, A, D, B, and walks C and B downwards. Node numbers and ring positions
  // therefore differ: the ring starts at node 1, not at node 0.
  EXPECT_EQ(RingOrder(m), (std::vector<std::uint16_t>{1, 0, 4, 5, 6, 7, 2, 3, 11, 10, 9, 8}));
  // Opposite nodes share the same offset on facing sides: C0 and D0 are 0 and 2, D1 and C1 are 3
  // and 1, A2 and B2 are 6 and 10.
  EXPECT_EQ(m.nodes[0].opposite, 2);
  EXPECT_EQ(m.nodes[3].opposite, 1);
  EXPECT_EQ(m.nodes[6].opposite, 10);
  // Board positions count along the ring, not by node number. On side B the ring runs downwards,
  // so node 11 is position 0 of board 4 and node 8 is position 3, while their channels run the
  // other way, 3 and 0. The ordinal restarts for the second part: boards 1 and 3 are both 0,
  // boards 2 and 4 both 1.
  ExpectNodes(m, {
                     {0, C, 0, 1, 1, 1, 0},
                     {1, C, 0, 0, 1, 0, 0},
                     {2, D | E | P2, 0, 1, 3, 0, 0},
                     {3, D | E | P2, 0, 0, 3, 1, 0},
                     {4, A, 0, 0, 2, 0, 1},
                     {7, A, 0, 3, 2, 3, 1},
                     {8, B | E | P2, 0, 0, 4, 3, 1},
                     {11, B | E | P2, 0, 3, 4, 0, 1},
                 });
  // Between facing sides the distance is the first node's offset on its side minus the second's:
  // beam 2 joins A3 and B2, giving 3 - 2 = 1. The first node is not tied to a role. In beam 0 it
  // is the receiver on A, in beam 3 the emitter on D.
  ExpectBeams(m, {
                     {4, 8, 0, {1, 2, 3, 4}, 1, 0x10},
                     {5, 9, 0, {1, 2, 3, 4}, 0, 1},
                     {7, 10, 1, {1, 2, 3, 4}, 7, 0x0FFFFFFF},
                     {2, 0, 0, {5, 6, 7, 8}, 2, 5},
                     {3, 1, 0, {5, 6, 7, 8}, 0, 0},
                     {1, 11, 1, {5, 6, 7, 8}, 0, 2},  // receiver by board 0xFF: C1, first in the ring
                 });
  ASSERT_EQ(m.groups.size(), 3u);
  // Axis 0 starts at group 0 and reaches group 1 through nextInAxis; axis 1 starts at group 2.
  // Groups are stored in one array for both axes, so the axis can only be told from these chains.
  EXPECT_EQ(m.axisFirst, (std::array<std::uint32_t, 2>{0, 2}));
  EXPECT_EQ(m.groups[0].nextInAxis, 1u);
  EXPECT_EQ(GroupBeams(m, 0), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(GroupBeams(m, 1), (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(GroupBeams(m, 2), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(m.groups[1].kind, 7);
  EXPECT_EQ(m.groups[2].level, 2);
  // Beam 2 is in no group: it keeps table index and frame byte 2 but leaves its nodes.
  EXPECT_EQ(m.beams[2].group, kNone);
  // Nodes 7 and 10 are the ends of ungrouped beam 2 and no other beam uses them, so empty lists
  // prove that it was detached from both ends.
  EXPECT_TRUE(ListOf(m, 7).empty());
  EXPECT_TRUE(ListOf(m, 10).empty());
  // Node 1 closes beam 4 as its second node and opens beam 5 as its first, so a node's list must
  // collect beams from either end.
  EXPECT_EQ(ListOf(m, 1), (std::vector<std::uint32_t>{4, 5}));
  EXPECT_EQ(ListOf(m, 11), (std::vector<std::uint32_t>{5}));
}

INSTANTIATE_TEST_SUITE_P(Types1And7, R7A2Golden, ::testing::Values(1, 7));

TEST(ScanPatternGolden, R7C1) {
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(Assemble(R7C1Sections()), m));
  ExpectBeams(m, {{4, 8, 0, {1, 2, 3, 4}, 0, 3}, {2, 0, 0, {1, 2, 3, 4}, 1, 0}});
}

class R7D1Golden : public ::testing::TestWithParam<std::uint8_t> {};

// Types 3 and 5 are built from the same helper and must give the same model; the type is the only
// thing that varies.
TEST_P(R7D1Golden, LoadsTheExpectedModel) {
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(Assemble(R7D1Sections(GetParam())), m));
  ExpectNodes(m, {
                     {0, A, 0, 0, 1, 0, 0},       // receiver (0, 0)
                     {7, A | E, 0, 64, 1, 7, 0},  // a = 7: emitter (0, 64)
                     {15, B, 0, 1, 2, 0, 0},      // a = 8: receiver (0, 1); part bit cleared
                     {8, B | E, 1, 64, 2, 7, 0},  // a = 15: emitter (1, 64)
                 });
  // Drive bytes 0 and 1 keep the emitter side's defaults D0 and D3.
  ExpectBeams(m, {{0, 8, 0, {0x0A, 0x0D, 0x22, 0x33}, 0, 0},
                  {7, 15, 0, {0x0A, 0x0D, 0x22, 0x33}, 0, 0},
                  {4, 15, -3, {0x0A, 0x0D, 0x22, 0x33}, 0, 0}});
  EXPECT_EQ(ListOf(m, 15), (std::vector<std::uint32_t>{2}));  // beam 1 is in no group
}

INSTANTIATE_TEST_SUITE_P(Types3And5, R7D1Golden, ::testing::Values(3, 5));

TEST(ScanPatternGolden, R7J0SortsByTheSignedDistance) {
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(Assemble(R7J0Sections()), m));
  ExpectNodes(m, {
                     {0, A, 4, 0, 0, 0, 0},
                     {1, A | E, 0x10, 0, 0, 1, 0},
                     {17, B, 4, 4, 1, 0, 0},
                     {9, B | E, 20, 7, 1, 8, 0},
                 });
  ExpectBeams(m, {{0, 9, 0, {0x0A, 0x0D, 0x55, 0x44}, 0, 0},
                  {1, 17, -7, {0x0A, 0x0D, 0x55, 0x44}, 0, 0},
                  {0, 2, -15, {0x0A, 0x0D, 0x55, 0x44}, 0, 0}});
  // Beam 2 has distance -15 and beam 0 has distance 0, so signed order puts beam 2 first. Compared
  // as unsigned 16-bit values, -15 would be 65521 and the order would flip.
  EXPECT_EQ(ListOf(m, 0), (std::vector<std::uint32_t>{2, 0}));
}

// Type-9 codes name no board: at 37 elements board 0's 37th element takes
// the receiver address (4, 4) of board 1's first, which a code names.
TEST(ScanPatternGolden, R7J0RefusesABoardWhoseAddressesRepeat) {
  // 36 is the largest count at which the two boards' addresses stay apart, so the pair of runs
  // pins the limit from both sides.
  for (const int n : {36, 37}) {
    char boards[16];
    // Each triplet ends in the element count in hex: 36 gives "000024 010024" and 37 gives "000025
    // 010025". The text is 13 characters plus the terminator, within the 16-byte buffer.
    std::snprintf(boards, sizeof boards, "00%02X%02X 01%02X%02X", 0, n, 0, n);
    Sections s = R7J0Sections();
    // X follows n, so two boards of n elements always fill a two-sided frame exactly. Without
    // that, the 37 case could be refused for its layout and would say nothing about addresses.
    s.s1 = HeadSection(9, static_cast<std::uint16_t>(n), 1, boards, 2);
    ScanPattern m;
    EXPECT_EQ(LoadScanPattern(Assemble(s), m), n == 36) << n;
  }
}

TEST(ScanPatternGolden, R7E1EnablesNamedNodesAndReadsTheLongForm) {
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(Assemble(R7E1Sections(4)), m));
  ExpectNodes(m, {
                     {0, A | E, 0, 2, 1, 0, 0},  // disabled by the head's end count, enabled by beam 1
                     {1, A | E | X, 0xFF, 0xFF, 1, 1, 0},
                     {5, A, 0, 0, 1, 5, 0},
                     {6, B | E | P2 | X, 0, 3, 2, 5, 0},  // still disabled: no beam names it
                     {10, B | E | P2, 0, 5, 2, 1, 0},
                     {11, B | P2, 0, 1, 2, 0, 0},
                 });
  ExpectBeams(m, {{5, 10, 1, {1, 2, 3, 4}, 3, 0x04030201}, {0, 11, -5, {1, 2, 3, 4}, 0, 0}});
  // The first four bytes were matched by ExpectBeams; the last of the sixteen shows that the long
  // form's value is read to its full length.
  EXPECT_EQ(m.beams[0].value[15], 0x10);
  ASSERT_EQ(m.groups.size(), 1u);
  EXPECT_EQ(m.groups[0].flags, 0x80);
  EXPECT_EQ(GroupBeams(m, 0), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(m.beams[1].stepKind, 5);  // a long-form kind above 3 is a full step
}

// Here the chip follows the board's ordinal within its part: nodes 4 and 11 sit on second boards
// and expect chip 1, whereas the series-1 image expects chip 0 for the same nodes.
TEST(ScanPatternGolden, R8A1) {
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(Assemble(R8A1Sections()), m));
  ExpectNodes(m, {
                     {1, C, 0, 0, 1, 0, 0},
                     {4, A, 1, 0, 2, 0, 1},
                     {3, D | E | P2, 0, 0, 3, 1, 0},
                     {11, B | E | P2, 1, 3, 4, 0, 1},
                 });
  ExpectBeams(m, {{4, 8, 0, {1, 1, 0x22, 0x33}, 2, 0xDDCCBBAA},
                  {3, 1, 0, {5, 6, 0x66, 0x77}, 0, 0},
                  {7, 11, 0, {1, 1, 0x22, 0x33}, 7, 0}});
  EXPECT_EQ(m.beams[0].value[15], 0x11);
}

// Same-side beams: every reader, series 8 too, passes (emitter, receiver);
// AddBeam keeps that order on sides C and D.
TEST(ScanPatternGolden, SameSideBeamsOnCAndD) {
  struct Case {
    std::uint8_t type;
    std::uint16_t firstPart;
    std::string section2;
    std::uint16_t first, second;
    std::int16_t distance;
  };
  // One block in the series-1 form. Byte 3 is the block count, and the 16-byte block head ends at
  // 4 + 16 = 20 (0x14), which is where the attribute list starts. One beam needs two 4-byte
  // attribute entries, its own and a closing zero, so the codes start at 28 (0x1C). A change in
  // the number of beams moves both offsets.
  const std::string block1 = "000000 01 01020304 14000000 1C000000 0100 0000 00000000 00000000";
  // The series-8 head has no offsets: four drive bytes and a beam count of 1. The entries follow
  // directly, 22 bytes each: two node words plus the 18 bytes of zeros18. The closing entry end8
  // has the same size.
  const std::string block8 = "000000 01 01020304 0100";
  const std::string end8 = "FFFF FFFF 000000000000000000000000000000000000";
  const std::string zeros18 = "00 00 00000000000000000000000000000000";
  const Case cases[] = {
      {1, 1, block1 + "00010001 FFFFFFFF", 0, 1, 6},           // C0 emits to C1
      {1, 7, block1 + "00030003 FFFFFFFF", 3, 2, 6},           // D1 emits to D0
      {8, 1, block8 + "0010 0010" + zeros18 + end8, 0, 1, 6},  // board 1: word bit 12
      {8, 7, block8 + "0050 0050" + zeros18 + end8, 3, 2, 6},  // board 3: word bits 12, 14
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.section2);
    // The group counts in section 3 are 00 for axis 0 and 01 for axis 1, because beams on sides C
    // and D belong to axis 1. Its single group names beam 0.
    Sections s{HeadSection(c.type, 4, 2, kFourSidedBoards, 4), Hex(c.section2),
               Hex("B0 02 0400 08 28 B0B0 0040 0100 00 01 00 04 00 00 0000 0000 FEFF 0000 FFFF")};
    // Offset 17 of section 1 holds firstPart. Moving it between 1 and 7 changes which nodes emit,
    // so a same-side pair on C and one on D can both be reached with the same boards.
    Put16(s.s1, 17, c.firstPart);
    ScanPattern m;
    ASSERT_TRUE(LoadScanPattern(Assemble(s), m));
    ASSERT_EQ(m.beams.size(), 1u);
    EXPECT_EQ(m.beams[0].first, c.first);
    EXPECT_EQ(m.beams[0].second, c.second);
    EXPECT_EQ(m.beams[0].distance, c.distance);
  }
}

namespace {

// The image is stored as a function, so each case is built only when its turn comes in the loop;
// the name identifies the case when an expectation fails.
struct Refusal {
  const char* name;
  std::function<Image()> image;
};

// Rebuilds the image from its sections after a change to one of them.
Image With(Sections s, const std::function<void(Sections&)>& change) {
  // The sections were passed by value, so edits stay within this case.
  change(s);
  return Assemble(s);
}

Image R7A2With(const std::function<void(Sections&)>& change) { return With(R7A2Sections(), change); }

// Patches the assembled bytes, which lets a head disagree with the sections it describes. Changes
// to a section's content go through R7A2With, before assembly.
Image R7A2Head(const std::function<void(Image&)>& change) {
  Image img = R7A2Image();
  change(img);
  return img;
}

// One group on axis 0 over the six beams of the series-1 image; references
// little-endian, step kind in the top bits (0140 = kind 1, beam 1).
Image R7A2OneGroup(const char* flags, const char* refs) {
  // The group counts 01 00 put the single group on axis 0. The caller's flags become the first
  // byte of the group head, ahead of kind 1, and its references sit between the 0xFFFE and 0xFFFF
  // marks.
  return R7A2With([&](Sections& s) {
    s.s3 = Hex(std::string("B0 02 0400 08 28 B0B0 0040 0600 01 00") + flags + "01 00 00 0000 0000 FEFF" + refs +
               "FFFF");
  });
}

// Every entry departs from an image that TheBaseImagesLoad shows to be accepted, so a refusal is
// owed to the change named. When a base image changes shape, recheck the byte offsets used here: a
// patch that lands in another field may still be refused, but for a different reason.
const Refusal kRefusals[] = {
    // image head and section bounds
    {"buffer of 30 bytes", [] { return R7A2Head([](Image& i) { i.resize(30); }); }},
    {"format byte not 7", [] { return R7A2Head([](Image& i) { i[0] = 6; }); }},
    {"total length 30", [] { return R7A2Head([](Image& i) { Put32(i, 2, 30); }); }},
    {"total beyond the buffer", [] { return R7A2Head([](Image& i) { Put32(i, 2, 288); }); }},
    {"negative section-1 length", [] { return R7A2Head([](Image& i) { Put32(i, 10, 0xFFFFFFFF); }); }},
    {"negative section-2 length", [] { return R7A2Head([](Image& i) { Put32(i, 18, 0xFFFFFFFF); }); }},
    {"negative section-3 length", [] { return R7A2Head([](Image& i) { Put32(i, 26, 0xFFFFFFFF); }); }},
    {"section 1 inside the head", [] { return R7A2Head([](Image& i) { Put32(i, 6, 29); }); }},
    {"section 1 overlaps section 2", [] { return R7A2Head([](Image& i) { Put32(i, 10, 98); }); }},
    {"section 2 overlaps section 3", [] { return R7A2Head([](Image& i) { Put32(i, 18, 101); }); }},
    {"section 3 past the total", [] { return R7A2Head([](Image& i) { Put32(i, 26, 61); }); }},
    {"section-1 end that wraps 32 bits", [] { return R7A2Head([](Image& i) { Put32(i, 10, 0x7FFFFFFF); }); }},
    {"section-2 end that wraps 32 bits",
     [] {
       return R7A2Head([](Image& i) {
         // Offset and length together give 0xFFFFFFE0, which is -32 as a signed 32-bit number. An
         // end computed in that width would compare as lying below the total length, so the bounds
         // check must not wrap.
         Put32(i, 14, 0x7FFFFFF0);
         Put32(i, 18, 0x7FFFFFF0);
       });
     }},
    // section 1
    {"section 1 of 84 bytes", [] { return R7A2With([](Sections& s) { s.s1.resize(84); }); }},
    {"section 1 byte 0 not 0", [] { return R7A2With([](Sections& s) { s.s1[0] = 1; }); }},
    {"triplets past section 1", [] { return R7A2With([](Sections& s) { s.s1[84] = 5; }); }},
    {"element total 0", [] { return R7A2With([](Sections& s) { s.s1[87] = 0; }); }},
    {"X = 0", [] { return R7A2With([](Sections& s) { Put16(s.s1, 19, 0); }); }},
    {"Y = 0", [] { return R7A2With([](Sections& s) { Put16(s.s1, 21, 0); }); }},
    {"ring start = T", [] { return R7A2With([](Sections& s) { Put16(s.s1, 15, 12); }); }},
    {"X start disabled = X", [] { return R7A2With([](Sections& s) { Put16(s.s1, 40, 4); }); }},
    {"X end disabled = X", [] { return R7A2With([](Sections& s) { Put16(s.s1, 42, 4); }); }},
    {"X start edge = X", [] { return R7A2With([](Sections& s) { Put16(s.s1, 48, 4); }); }},
    {"X end edge = X", [] { return R7A2With([](Sections& s) { Put16(s.s1, 50, 4); }); }},
    {"Y start disabled = Y", [] { return R7A2With([](Sections& s) { Put16(s.s1, 44, 2); }); }},
    {"Y end disabled = Y", [] { return R7A2With([](Sections& s) { Put16(s.s1, 46, 2); }); }},
    {"Y start edge = Y", [] { return R7A2With([](Sections& s) { Put16(s.s1, 52, 2); }); }},
    {"Y end edge = Y", [] { return R7A2With([](Sections& s) { Put16(s.s1, 54, 2); }); }},
    {"T fits no side layout", [] { return R7A2With([](Sections& s) { Put16(s.s1, 19, 3); }); }},
    {"board across a corner",
     [] { return R7A2With([](Sections& s) { s.s1 = HeadSection(1, 4, 2, "010003 020003 030002 040004", 4); }); }},
    {"last board past the ring start",
     [] {
       return R7A2With([](Sections& s) {
         // The counts add up to the required 12, so only their placement is wrong. From ring
         // position 3 the boards fill three elements of A, two of D, four of B and one of C; the
         // last board then takes C's remaining element and crosses the corner into A.
         s.s1 = HeadSection(1, 4, 2, "020003 030002 040004 010001 050002", 5);
         Put16(s.s1, 15, 3);
       });
     }},
    {"element size 0", [] { return R7A2With([](Sections& s) { s.s1[38] = 0; }); }},
    // section 2, series 1 and 2
    {"section 2 of 3 bytes", [] { return R7A2With([](Sections& s) { s.s2.resize(3); }); }},
    {"block heads past section 2", [] { return R7A2With([](Sections& s) { s.s2[3] = 7; }); }},
    {"attribute list among the block heads", [] { return R7A2With([](Sections& s) { Put32(s.s2, 8, 35); }); }},
    {"attribute list runs into the codes", [] { return R7A2With([](Sections& s) { Put32(s.s2, 8, 40); }); }},
    {"code list past section 2", [] { return R7A2With([](Sections& s) { Put32(s.s2, 28, 90); }); }},
    {"attribute end that wraps 32 bits", [] { return R7A2With([](Sections& s) { Put32(s.s2, 24, 0xFFFFFFF0); }); }},
    {"end code among the M codes", [] { return R7A2With([](Sections& s) { Put32(s.s2, 56, 0xFFFFFFFF); }); }},
    {"code naming no node", [] { return R7A2With([](Sections& s) { Put32(s.s2, 52, 0x04000900); }); }},
    {"code naming a disabled node", [] { return R7A2With([](Sections& s) { Put16(s.s1, 40, 1); }); }},
    {"beam between two edge elements", [] { return R7A2With([](Sections& s) { Put16(s.s1, 48, 1); }); }},
    {"code list without its end", [] { return R7A2With([](Sections& s) { Put32(s.s2, 64, 0); }); }},
    {"attribute end entry not 0", [] { return R7A2With([](Sections& s) { Put32(s.s2, 48, 1); }); }},
    {"R7C1 attribute end entry not 0", [] { return With(R7C1Sections(), [](Sections& s) { Put32(s.s2, 28, 2); }); }},
    // series 3, 5, 9
    {"R7D1 section of 3 bytes", [] { return With(R7D1Sections(3), [](Sections& s) { s.s2.resize(3); }); }},
    {"R7D1 without end mark", [] { return With(R7D1Sections(3), [](Sections& s) { s.s2.resize(8); }); }},
    {"R7F1 without end mark", [] { return With(R7D1Sections(5), [](Sections& s) { s.s2.resize(8); }); }},
    {"R7D1 receiver off the opposite board",
     [] { return With(R7D1Sections(3), [](Sections& s) { Put16(s.s2, 4, 0x0440); }); }},
    {"R7J0 section of 5 bytes", [] { return With(R7J0Sections(), [](Sections& s) { s.s2.resize(5); }); }},
    {"R7J0 without end mark", [] { return With(R7J0Sections(), [](Sections& s) { s.s2.resize(10); }); }},
    // Engine F counts its beams from the section's length.
    {"R7J0 with a word after the end mark",
     [] { return With(R7J0Sections(), [](Sections& s) {
            s.s2.insert(s.s2.end(), {0, 0});
          }); }},
    // series 4 and 6
    {"R7E1 block heads past the section", [] { return With(R7E1Sections(4), [](Sections& s) { s.s2[3] = 8; }); }},
    {"R7E1 first entry past the section",
     [] { return With(R7E1Sections(4), [](Sections& s) { Put32(s.s2, 8, 40); }); }},
    {"R7E1 without end mark", [] { return With(R7E1Sections(4), [](Sections& s) { s.s2.resize(56); }); }},
    {"R7E1 receiver word without bit 9",
     [] { return With(R7E1Sections(4), [](Sections& s) { Put16(s.s2, 12, 0x0040); }); }},
    {"R7E1 emitter word with bit 9",
     [] { return With(R7E1Sections(4), [](Sections& s) { Put16(s.s2, 14, 0x8285); }); }},
    {"R7E1 emitter word naming the other part",
     [] { return With(R7E1Sections(4), [](Sections& s) { Put16(s.s2, 14, 0x0085); }); }},
    // series 8
    {"R8A1 block heads past the section", [] { return With(R8A1Sections(), [](Sections& s) { s.s2[3] = 20; }); }},
    {"R8A1 head index k = N", [] { return With(R8A1Sections(), [](Sections& s) { s.s2[21] = 2; }); }},
    {"R8A1 closing entry inside the counts",
     [] {
       return With(R8A1Sections(), [](Sections& s) {
         // Two 6-byte heads after the first 4 bytes put the entries at 16, and at 22 bytes each
         // the third starts at 60. Writing the closing mark there contradicts the block counts,
         // which still include that entry.
         Put16(s.s2, 60, 0xFFFF);
         Put16(s.s2, 62, 0xFFFF);
       });
     }},
    {"R8A1 entries past the section", [] { return With(R8A1Sections(), [](Sections& s) { Put16(s.s2, 14, 3); }); }},
    {"R8A1 missing closing entry", [] { return With(R8A1Sections(), [](Sections& s) { s.s2.resize(82); }); }},
    {"R8A1 short closing entry", [] { return With(R8A1Sections(), [](Sections& s) { s.s2.resize(103); }); }},
    {"R8A1 closing entry not 0xFFFF twice",
     [] { return With(R8A1Sections(), [](Sections& s) { Put16(s.s2, 84, 0); }); }},
    // section 3
    {"section 3 of 3 bytes", [] { return R7A2With([](Sections& s) { s.s3.resize(3); }); }},
    {"layout marker not 0xB0", [] { return R7A2With([](Sections& s) { s.s3[0] = 0xB1; }); }},
    {"tables past section 3", [] { return R7A2With([](Sections& s) { Put16(s.s3, 2, 60); }); }},
    {"divisor 0", [] { return R7A2With([](Sections& s) { s.s3[4] = 0; }); }},
    {"unit 0", [] { return R7A2With([](Sections& s) { s.s3[5] = 0; }); }},
    {"cosine entry 0", [] { return R7A2With([](Sections& s) { Put16(s.s3, 8, 0); }); }},
    {"group head past section 3", [] { return R7A2With([](Sections& s) { s.s3[12] = 3; }); }},
    // The image ends inside the first group's 12-byte head (section 3 is last).
    {"group head of 10 bytes", [] { return R7A2With([](Sections& s) { s.s3.resize(14 + 10); }); }},
    {"group head of 11 bytes", [] { return R7A2With([](Sections& s) { s.s3.resize(14 + 11); }); }},
    {"short form without 0xFFFE", [] { return R7A2With([](Sections& s) { Put16(s.s3, 22, 0xFFFD); }); }},
    {"first reference is the end mark", [] { return R7A2With([](Sections& s) { Put16(s.s3, 24, 0xFFFF); }); }},
    {"reference to no beam", [] { return R7A2With([](Sections& s) { Put16(s.s3, 24, 9); }); }},
    {"beam twice in one group", [] { return R7A2With([](Sections& s) { Put16(s.s3, 26, 0); }); }},
    {"beam in two groups", [] { return R7A2With([](Sections& s) { Put16(s.s3, 40, 0); }); }},
    {"references without end mark", [] { return R7A2With([](Sections& s) { s.s3.resize(58); }); }},
    {"kind 1 without flags", [] { return R7A2OneGroup("00", "0000 0140"); }},
    {"only kind-1 steps", [] { return R7A2OneGroup("02", "0040"); }},
    {"flags 1 and 2: two kind-1 steps", [] { return R7A2OneGroup("06", "0000 0140 0240"); }},
    {"flag 2: three kind-1 steps", [] { return R7A2OneGroup("04", "0000 0140 0240 0340"); }},
    {"long form without 0xFFFE", [] { return With(R7E1Sections(4), [](Sections& s) { Put16(s.s3, 32, 0); }); }},
    {"long form first entry is the end",
     [] { return With(R7E1Sections(4), [](Sections& s) { Put16(s.s3, 48, 0xFFFF); }); }},
    {"long form without end entry",
     [] { return With(R7E1Sections(4), [](Sections& s) { s.s3.resize(s.s3.size() - 16); }); }},
};

}  // namespace

TEST(ScanPatternRefusals, EveryCheckRefusesTheImage) {
  for (const Refusal& r : kRefusals) {
    ScanPattern m;
    const Image image = r.image();
    // The temporary made by ExactBytes lives until the end of this statement, so the span stays
    // valid for the whole call. Storing the span in a variable first would leave it dangling.
    EXPECT_FALSE(LoadScanPattern(testsupport::ExactBytes(image).span(), m)) << r.name;
  }
}

// The last two images fix the accepted side of the run rules. Flag 04 allows two kind-1 steps in a
// row; flag 02 allows one, but several such runs may occur if a full step separates them, as beam
// 2 does between beams 1 and 3.
TEST(ScanPatternRefusals, TheBaseImagesLoad) {
  const Image images[] = {R7A2Image(),
                          Assemble(R7C1Sections()),
                          Assemble(R7D1Sections(3)),
                          Assemble(R7D1Sections(5)),
                          Assemble(R7J0Sections()),
                          Assemble(R7E1Sections(4)),
                          Assemble(R8A1Sections()),
                          R7A2OneGroup("04", "0000 0140 0240"),
                          R7A2OneGroup("02", "0000 0140 0200 0340")};
  for (std::size_t i = 0; i < std::size(images); ++i) {
    ScanPattern m;
    EXPECT_TRUE(LoadScanPattern(testsupport::ExactBytes(images[i]).span(), m)) << i;
  }
}

// A refusal does not clear the model. Nodes and geometry are already filled in when the type at
// offset 13 is examined, while addresses, emitter flags and beams are still unset. Callers must go
// by the return value and not by whether the model looks populated.
TEST(ScanPatternRefusals, AnUnknownSeriesIsRefusedAfterTheRingIsBuilt) {
  for (std::uint8_t type : {0, 10}) {
    ScanPattern m;
    EXPECT_FALSE(LoadScanPattern(R7A2With([&](Sections& s) { s.s1[13] = type; }), m));
    ASSERT_EQ(m.nodes.size(), 12u);
    EXPECT_EQ(m.nodes[4].chip, 0xFF);
    EXPECT_EQ(m.nodes[4].flags & kNodeEmitter, 0);
    EXPECT_NE(m.geometry.elementSize, 0);
    EXPECT_TRUE(m.beams.empty());
  }
}

TEST(ScanPatternImageRules, HeadVariantsTheHostAccepts) {
  const std::function<Image()> accepted[] = {
      [] { return R7A2Head([](Image& i) { i[1] = 0; }); },           // byte 1 is not tested
      [] { return R7A2Head([](Image& i) { i.push_back(0xEE); }); },  // buffer longer than the total
      [] {                                                           // a gap between sections 2 and 3
        Image i = R7A2Image();
        // The extra byte lands where section 3 used to begin, pushing it from 227 to 228 and the
        // total from 287 to 288. Both head fields have to follow, or the image would be refused
        // for its bounds instead of testing the gap.
        i.insert(i.begin() + 227, 0xEE);
        Put32(i, 2, 288);
        Put32(i, 22, 228);
        return i;
      },
  };
  for (const auto& make : accepted) {
    ScanPattern m;
    EXPECT_TRUE(LoadScanPattern(make(), m));
  }
}

TEST(ScanPatternImageRules, OnlyTheFirst128TripletsCount) {
  // 130 one-element boards fit in the section; 128 of them make a two-sided
  // frame of X = 64, the last two would make T = 130.
  std::string triplets;
  for (int i = 0; i < 130; ++i) triplets += "000001";
  Image s1 = HeadSection(1, 64, 1, triplets, 130);
  ScanPattern m;
  ASSERT_TRUE(ReadDeviceHead(s1, m));
  // The total needs its own check because the head would be valid either way: 128 is a two-sided
  // frame of X = 64, and 130 = 2 * (64 + 1) would fit a four-sided one with Y = 1.
  EXPECT_EQ(ElementTotal(m.head), 128u);
  EXPECT_EQ(m.head.boards[127].count, 1);
}

TEST(ScanPatternImageRules, ValidateDeviceHeadLayouts) {
  // Sets only the fields the layout check is exercised on; boards beyond the given counts keep
  // their default. The counts are listed in ring order starting at s.
  auto head = [](std::uint16_t x, std::uint16_t y, std::uint16_t s, std::vector<std::uint8_t> counts) {
    DeviceHead h;
    h.x = x;
    h.y = y;
    h.ringStart = s;
    for (std::size_t i = 0; i < counts.size(); ++i) h.boards[i].count = counts[i];
    return h;
  };
  struct Case {
    const char* name;
    DeviceHead head;
    bool valid;
  };
  // With X = 4 and Y = 2 the total selects the layout: 10 elements make three sides, 12 make four.
  // The ring order is C, A, D, B with 2, 4, 2 and 4 elements, and no board may span two sides.
  // Starting at S = 3 leaves three elements of A, then D, B and C, and A's first element last,
  // hence 3, 2, 4, 2, 1. S = 11 starts on B's last element, hence 1, 2, 4, 2, 3.
  const Case cases[] = {
      {"two sides", head(4, 1, 0, {2, 2, 4}), true},
      {"two sides, Y = 0", head(4, 0, 0, {4, 4}), false},
      {"three sides", head(4, 2, 0, {2, 4, 4}), true},
      {"three sides, board across C and A", head(4, 2, 0, {3, 3, 4}), false},
      {"four sides", head(4, 2, 0, {2, 4, 2, 4}), true},
      {"four sides, S in A: start side filled last", head(4, 2, 3, {3, 2, 4, 2, 1}), true},
      {"four sides, S in A: across C and A", head(4, 2, 3, {3, 2, 4, 1, 2}), false},
      {"four sides, S in A: across A and D", head(4, 2, 3, {2, 3, 3, 2, 2}), false},
      {"four sides, S = T - 1", head(4, 2, 11, {1, 2, 4, 2, 3}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateDeviceHead(c.head), c.valid) << c.name;
}
