// The sensor model's rules on heads built directly: ring and parts, the
// address rules (values worked out by hand from the rules), thinning, odd and
// end elements, geometry numbers and AddBeam's refusals, orientation,
// distances and list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sensor/SensorModel.h"

using namespace sensor;

namespace {

ScanPattern Frame(std::uint8_t type, std::uint16_t x, std::uint16_t y, std::vector<BoardTriplet> boards,
                  std::uint16_t s = 0, std::uint16_t f = 0) {
  ScanPattern m;
  m.head.seriesType = SeriesType{type};
  m.head.x = x;
  m.head.y = y;
  m.head.ringStart = s;
  m.head.firstPartCount = f;
  for (std::size_t i = 0; i < boards.size(); ++i) m.head.boards[i] = boards[i];
  EXPECT_TRUE(BuildNodeRing(m));
  return m;
}

// Four sides, X = 4, Y = 2: nodes C0 C1 D0 D1 A0..A3 B0..B3 = 0..11.
ScanPattern FourSided(std::uint16_t f = 0) {
  return Frame(1, 4, 2, {{1, 0, 2}, {2, 0, 4}, {3, 0, 2}, {4, 0, 4}}, 0, f);
}

int SecondPartCount(const ScanPattern& m) {
  int n = 0;
  for (const SensorNode& node : m.nodes) n += (node.flags & kNodeSecondPart) ? 1 : 0;
  return n;
}

std::vector<std::uint32_t> ListOf(const ScanPattern& m, std::uint16_t node) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t b : NodeBeams(m, m.nodes[node])) out.push_back(b);
  return out;
}

}  // namespace

TEST(SensorModelRing, TwoSidedStartsAtA0AndTakesXForF) {
  ScanPattern m = Frame(1, 4, 1, {{1, 0, 4}, {2, 0, 4}});
  EXPECT_EQ(m.ringStart, 0);
  EXPECT_EQ(SecondPartCount(m), 4);
  EXPECT_EQ(m.nodes[4].flags & kNodeEmitter, kNodeEmitter);  // B0 in the second part

  ScanPattern r = Frame(1, 4, 1, {{1, 0, 4}, {2, 0, 4}}, 3);
  EXPECT_EQ(r.ringStart, 3);  // A3
  // First part from A3: A3, B3, B2, B1; second part: B0, A0, A1, A2.
  for (std::uint16_t n : {3, 7, 6, 5}) EXPECT_EQ(r.nodes[n].flags & kNodeSecondPart, 0) << n;
  for (std::uint16_t n : {4, 0, 1, 2}) EXPECT_EQ(r.nodes[n].flags & kNodeSecondPart, kNodeSecondPart) << n;
}

TEST(SensorModelRing, FourSidedStartsAtCsLastNode) {
  ScanPattern m = FourSided();
  EXPECT_EQ(m.ringStart, 1);
  EXPECT_EQ(SecondPartCount(m), 6);  // T / 2
  EXPECT_EQ(m.nodes[0].opposite, 2);
  EXPECT_EQ(m.nodes[9].opposite, 5);
}

TEST(SensorModelRing, ThreeSidedFacesAndFirstPart) {
  // Y = 2, X = 4, T = 10, X + Y = 6.
  const std::vector<BoardTriplet> boards = {{1, 0, 2}, {2, 0, 4}, {3, 0, 4}};
  ScanPattern m = Frame(1, 4, 2, boards);
  EXPECT_EQ(m.nodes[0].opposite, 5);  // C0 faces A3
  EXPECT_EQ(m.nodes[1].opposite, 5);
  EXPECT_EQ(SecondPartCount(m), 4);  // F = X + Y - 0
  // S = 2 < X + Y: F = 4 (the parts follow F, whatever the boards).
  m = Frame(1, 4, 2, {{1, 0, 4}, {2, 0, 4}, {3, 0, 2}}, 2);
  EXPECT_EQ(SecondPartCount(m), 6);
  m = Frame(1, 4, 2, {{1, 0, 2}, {2, 0, 4}, {3, 0, 4}}, 7);  // S >= X + Y: F = 6 + 3 = 9
  EXPECT_EQ(SecondPartCount(m), 1);

  // A side-C beam measures its distance from A3: C0 with B2, forward A3 > B3 > B2.
  m = Frame(1, 4, 2, boards);
  const std::uint32_t b = AddBeam(m, 8, 0);  // emitter B2, receiver C0
  ASSERT_NE(b, kNone);
  EXPECT_EQ(m.beams[b].first, 0);
  EXPECT_EQ(m.beams[b].distance, 2);
}

namespace {

struct AddressCase {
  const char* name;
  std::uint8_t type;
  std::uint16_t x, y;
  std::uint8_t boardId, number, count, position;
  bool secondPart;
  bool emitter, disabled;
  std::uint8_t chip, channel;
};

// e = number + count - position - 1; with count 1 and position 0, e = number.
constexpr AddressCase kAddresses[] = {
    {"type 1 emitter", 1, 0, 0, 0, 8, 16, 0, true, true, false, 2, 7},
    {"type 1 receiver", 1, 0, 0, 0, 8, 16, 3, false, false, false, 1, 3},
    {"type 8 emitter", 8, 0, 0, 0, 8, 4, 0, true, true, false, 1, 3},
    {"type 8 receiver", 8, 0, 0, 0, 6, 8, 5, false, false, false, 1, 5},
    {"type 3, a = 8", 3, 0, 0, 0, 8, 9, 0, false, false, false, 0, 1},
    {"type 3, a = 9", 3, 0, 0, 0, 8, 9, 1, false, true, false, 1, 1},
    {"type 3, a = 15", 3, 0, 0, 0, 8, 9, 7, false, true, false, 1, 64},
    {"type 5, second part cleared", 5, 0, 0, 0, 0, 9, 0, true, false, false, 0, 0},
    {"type 9 (40,20) board 1 pos 0", 9, 40, 20, 1, 0, 9, 0, false, false, false, 4, 4},
    {"type 9 (40,20) board 1 pos 1", 9, 40, 20, 1, 0, 9, 1, false, true, false, 20, 0},
    {"type 9 (40,20) board 0 pos 10", 9, 40, 20, 0, 0, 18, 10, false, true, false, 0x11, 0},
    {"type 9 (40,20) board 2 pos 9", 9, 40, 20, 2, 0, 18, 9, false, false, false, 2, 1},
    {"type 9 (40,20) board 3 pos 9", 9, 40, 20, 3, 0, 18, 9, false, false, false, 3, 0},
    {"type 9 (40,20) board 5 pos 1", 9, 40, 20, 5, 0, 18, 1, false, true, false, 28, 0},
    {"type 9 (33,27) board 2 pos 9", 9, 33, 27, 2, 0, 18, 9, false, false, false, 0, 1},
    {"type 9 (36,30) board 1 pos 10", 9, 36, 30, 1, 0, 18, 10, false, true, false, 5, 0},
    {"type 9 (45,26) board 1 pos 0", 9, 45, 26, 1, 0, 18, 0, false, false, false, 0, 7},
    {"type 9 (44,27) board 1 pos 9", 9, 44, 27, 1, 0, 18, 9, false, false, false, 1, 4},
    {"type 9 (39,25) board 3 pos 0", 9, 39, 25, 3, 0, 18, 0, false, false, false, 0, 3},
    {"type 9 (39,25) board 3 pos 11", 9, 39, 25, 3, 0, 18, 11, false, true, false, 12, 1},
    {"type 9 (32,18) board 3 pos 2", 9, 32, 18, 3, 0, 18, 2, false, true, false, 10, 1},
    {"type 9 (32,18) board 1 pos 9", 9, 32, 18, 1, 0, 18, 9, false, false, false, 1, 5},
    {"type 4 variant 0 e = 12", 4, 0, 0, 0x00, 12, 1, 0, false, false, false, 0, 1},
    {"type 4 variant 0 e = 13", 4, 0, 0, 0x00, 13, 1, 0, false, true, false, 0, 6},
    {"type 4 variant 0 e = 14", 4, 0, 0, 0x00, 14, 1, 0, false, true, true, 0xFF, 0xFF},
    {"type 4 variant 0 e = 25", 4, 0, 0, 0x00, 25, 1, 0, false, true, false, 1, 4},
    {"type 6 variant 10 e = 2", 6, 0, 0, 0xA3, 2, 1, 0, false, true, false, 6, 0},
    {"type 6 variant 10 e = 4", 6, 0, 0, 0xA3, 4, 1, 0, false, true, false, 6, 1},
    {"type 6 variant 10 e = 26", 6, 0, 0, 0xA3, 26, 1, 0, false, true, false, 6, 2},
    {"variant 10, 14-rule e = 14", 4, 0, 0, 0xA0, 14, 1, 0, false, false, false, 0, 1},
    {"variant 10, 14-rule e = 15", 4, 0, 0, 0xA0, 15, 1, 0, false, true, false, 0, 7},
    {"variant 1 e = 65", 4, 0, 0, 0x10, 65, 1, 0, false, false, false, 0, 5},
    {"variant 1 e = 66", 4, 0, 0, 0x10, 66, 1, 0, false, true, false, 6, 4},
    {"variant 2 e = 88", 4, 0, 0, 0x20, 88, 1, 0, false, false, false, 0, 7},
    {"variant 3 e = 86", 4, 0, 0, 0x30, 86, 1, 0, false, true, false, 6, 4},
    {"variant 4 e = 64", 4, 0, 0, 0x40, 64, 1, 0, false, false, false, 0, 5},
    {"variant 5 e = 51", 4, 0, 0, 0x50, 51, 1, 0, false, false, false, 0, 4},
    {"variant 6 e = 54", 4, 0, 0, 0x60, 54, 1, 0, false, true, false, 6, 4},
    {"variant 7 e = 42", 4, 0, 0, 0x70, 42, 1, 0, false, false, false, 0, 3},
    {"variant 8 e = 84", 4, 0, 0, 0x80, 84, 1, 0, false, true, true, 0xFF, 0xFF},
    {"variant 9 e = 41", 4, 0, 0, 0x90, 41, 1, 0, false, false, false, 0, 3},
    {"variant 11 e = 68", 4, 0, 0, 0xB0, 68, 1, 0, false, false, false, 0, 5},
    {"variant 12 e = 88", 4, 0, 0, 0xC0, 88, 1, 0, false, true, true, 0xFF, 0xFF},
    {"variant 13 e = 27", 4, 0, 0, 0xD0, 27, 1, 0, false, false, false, 0, 2},
    {"variant 14 e = 0", 4, 0, 0, 0xE0, 0, 1, 0, false, false, false, 0, 0},
    {"variant 14 e = 49", 4, 0, 0, 0xE0, 49, 1, 0, false, false, false, 0, 3},
    {"variant 14 e = 97", 4, 0, 0, 0xE0, 97, 1, 0, false, false, false, 0, 6},
    {"variant 14 e = 114", 4, 0, 0, 0xE0, 114, 1, 0, false, false, false, 0, 7},
    {"variant 14 c = 0", 4, 0, 0, 0xE0, 255, 1, 0, false, true, false, 24, 5},
    {"variant 14 c = 3", 4, 0, 0, 0xE0, 2, 1, 0, false, true, false, 0, 1},
    {"variant 14 c = 8", 4, 0, 0, 0xE0, 7, 1, 0, false, true, false, 0, 5},
    {"variant 14 c = 9", 4, 0, 0, 0xE0, 8, 1, 0, false, true, true, 0xFF, 0xFF},
    {"variant 14 c = 20", 4, 0, 0, 0xE0, 19, 1, 0, false, true, false, 1, 2},
    {"variant 14 c = 92", 4, 0, 0, 0xE0, 91, 1, 0, false, true, false, 5, 2},
    {"variant 14 c = 93", 4, 0, 0, 0xE0, 92, 1, 0, false, true, false, 5, 3},
    {"variant 14 c = 96", 4, 0, 0, 0xE0, 95, 1, 0, false, true, false, 5, 5},
    {"variant 14 c = 101", 4, 0, 0, 0xE0, 100, 1, 0, false, true, true, 0xFF, 0xFF},
    {"variant 14 c = 104", 4, 0, 0, 0xE0, 103, 1, 0, false, true, false, 6, 1},
    {"variant 14 c = 107", 4, 0, 0, 0xE0, 106, 1, 0, false, true, false, 6, 3},
    {"variant 14 c = 108", 4, 0, 0, 0xE0, 107, 1, 0, false, true, true, 0xFF, 0xFF},
    {"variant 14 c = 110", 4, 0, 0, 0xE0, 109, 1, 0, false, true, false, 6, 5},
    {"variant 14 c = 113", 4, 0, 0, 0xE0, 112, 1, 0, false, true, false, 6, 7},
    {"variant 14 c = 134", 4, 0, 0, 0xE0, 133, 1, 0, false, true, false, 9, 3},
    {"variant 15 e = 56", 4, 0, 0, 0xF0, 56, 1, 0, false, false, false, 14, 2},
    {"variant 15 e = 3", 4, 0, 0, 0xF0, 3, 1, 0, false, true, false, 0, 2},
    {"variant 15 e = 7", 4, 0, 0, 0xF0, 7, 1, 0, false, true, false, 0, 5},
    {"variant 15 e = 8", 4, 0, 0, 0xF0, 8, 1, 0, false, true, true, 0xFF, 0xFF},
    {"variant 15 c = 133", 4, 0, 0, 0xF0, 132, 1, 0, false, true, false, 8, 4},
    {"variant 15 c = 135", 4, 0, 0, 0xF0, 134, 1, 0, false, true, false, 8, 6},
    {"variant 15 c = 136", 4, 0, 0, 0xF0, 135, 1, 0, false, false, false, 14, 5},
    {"variant 15 c = 137", 4, 0, 0, 0xF0, 136, 1, 0, false, true, false, 8, 7},
    {"variant 15 c = 138", 4, 0, 0, 0xF0, 137, 1, 0, false, false, true, 0xFF, 0xFF},
    {"variant 15 c = 141", 4, 0, 0, 0xF0, 140, 1, 0, false, true, false, 9, 2},
    {"variant 15 c = 145", 4, 0, 0, 0xF0, 144, 1, 0, false, true, false, 9, 5},
    {"variant 15 c = 150", 4, 0, 0, 0xF0, 149, 1, 0, false, true, false, 10, 1},
    {"variant 15 c = 153", 4, 0, 0, 0xF0, 152, 1, 0, false, false, true, 0xFF, 0xFF},
    {"variant 15 c = 154", 4, 0, 0, 0xF0, 153, 1, 0, false, true, false, 10, 4},
    {"variant 15 c = 163", 4, 0, 0, 0xF0, 162, 1, 0, false, false, false, 14, 6},
    {"variant 15 c = 185", 4, 0, 0, 0xF0, 184, 1, 0, false, false, true, 0xFF, 0xFF},
    {"variant 15 c = 186", 4, 0, 0, 0xF0, 185, 1, 0, false, true, false, 12, 4},
    {"variant 15 c = 189", 4, 0, 0, 0xF0, 188, 1, 0, false, false, false, 14, 7},
    {"variant 15 c = 190", 4, 0, 0, 0xF0, 189, 1, 0, false, true, false, 12, 7},
    {"variant 15 c = 191", 4, 0, 0, 0xF0, 190, 1, 0, false, false, true, 0xFF, 0xFF},
    {"type 0: no rule", 0, 0, 0, 0, 0, 4, 0, false, false, false, 0xFF, 0xFF},
    {"type 10: no rule", 10, 0, 0, 0, 0, 4, 0, true, false, false, 0xFF, 0xFF},
};

}  // namespace

TEST(SensorModelAddresses, EveryRule) {
  for (const AddressCase& c : kAddresses) {
    SCOPED_TRACE(c.name);
    ScanPattern m;
    m.head.seriesType = SeriesType{c.type};
    m.head.x = c.x;
    m.head.y = c.y;
    SensorNode n;
    n.boardId = c.boardId;
    n.boardNumber = c.number;
    n.boardSize = c.count;
    n.boardPosition = c.position;
    n.flags = c.secondPart ? kNodeSecondPart : 0;
    SetNodeAddress(m, n);
    EXPECT_EQ((n.flags & kNodeEmitter) != 0, c.emitter);
    EXPECT_EQ((n.flags & kNodeDisabled) != 0, c.disabled);
    EXPECT_EQ(n.chip, c.chip);
    EXPECT_EQ(n.channel, c.channel);
    if (c.type == 4 || c.type == 6) {
      EXPECT_EQ(n.boardId, c.boardId & 0x0F);
    }
  }
}

namespace {

// A two-sided frame of 16 elements per side whose flags the test sets: every
// element an enabled emitter except the live receivers given, on side B
// (walked first to last) or mirrored on side A (walked last to first).
std::vector<int> Thin(Side side, std::vector<int> receivers, std::vector<int> disabled, int n = 16) {
  ScanPattern m;
  m.nodes.resize(2 * n);
  m.sideFirst[SideA] = 0;
  m.sideFirst[SideB] = static_cast<std::uint16_t>(n);
  m.sideLength[SideA] = m.sideLength[SideB] = static_cast<std::uint16_t>(n);
  auto at = [&](int i) -> SensorNode& { return m.nodes[m.sideFirst[side] + (side == SideA ? n - 1 - i : i)]; };
  for (SensorNode& node : m.nodes) node.flags = kNodeEmitter;
  for (int i : receivers) at(i).flags = 0;
  for (int i : disabled) at(i).flags |= kNodeDisabled;
  ThinReceivers(m);
  std::vector<int> out;
  for (int i = 0; i < n; ++i)
    if ((at(i).flags & kNodeDisabled) && std::find(disabled.begin(), disabled.end(), i) == disabled.end())
      out.push_back(i);
  return out;
}

}  // namespace

TEST(SensorModelThinning, DisablesCrowdedReceivers) {
  // The receiver at 4 of 0, 4, 6: gap 4 to 0, next gap 2 is not above 0xFFFF.
  EXPECT_EQ(Thin(SideB, {0, 4, 6}, {}, 10), (std::vector<int>{4}));
  EXPECT_EQ(Thin(SideA, {0, 4, 6}, {}, 10), (std::vector<int>{4}));
  // 9's neighbour 10 is disabled, so p = 6 is disabled instead.
  EXPECT_EQ(Thin(SideB, {0, 6, 9, 13}, {10}), (std::vector<int>{6}));
  // 8's neighbour 7 is disabled and so is p's: p jumps to q, nothing changes.
  EXPECT_EQ(Thin(SideB, {0, 6, 8, 12}, {7}), (std::vector<int>{}));
  // Gaps of 6 and more are kept.
  EXPECT_EQ(Thin(SideB, {0, 6, 12}, {}), (std::vector<int>{}));
}

// Series 6 from its board list: 32 one-element boards of variant 0, so each
// element's e is its board number (12-rule: 0 a receiver, 1 an emitter). Ring
// A0..A15 then B15..B0. Receivers on A at 0, 6, 8, 14 and on B at 1, 7, 9, 15.
// A, walked 14 8 6 0: 8 is 6 from 14 (previous gap 6); 6 is 2 from 8, and the
// next receiver 0 is 6 beyond it: equal gaps disable 6, not 8. B, walked
// 1 7 9 15, the same: 9 goes.
TEST(SensorModelThinning, EqualGapsDisableTheCloseReceiverFromTheBoardList) {
  const std::vector<int> receiversA = {0, 6, 8, 14}, receiversB = {1, 7, 9, 15};
  auto isIn = [](const std::vector<int>& v, int i) { return std::find(v.begin(), v.end(), i) != v.end(); };
  std::vector<BoardTriplet> boards;
  for (int i = 0; i < 16; ++i) boards.push_back({1, static_cast<std::uint8_t>(isIn(receiversA, i) ? 0 : 1), 1});
  for (int i = 15; i >= 0; --i) boards.push_back({2, static_cast<std::uint8_t>(isIn(receiversB, i) ? 0 : 1), 1});
  const ScanPattern m = Frame(6, 16, 1, boards);
  for (Side side : {SideA, SideB}) {
    SCOPED_TRACE(side == SideA ? "side A" : "side B");
    std::vector<int> receivers, disabled;
    for (int i = 0; i < 16; ++i) {
      const SensorNode& n = m.nodes[m.sideFirst[side] + i];
      if (!(n.flags & kNodeEmitter)) receivers.push_back(i);
      if (n.flags & kNodeDisabled) disabled.push_back(i);
    }
    EXPECT_EQ(receivers, side == SideA ? receiversA : receiversB);
    EXPECT_EQ(disabled, (std::vector<int>{side == SideA ? 6 : 9}));
  }
  // The same walks on flags set directly.
  EXPECT_EQ(Thin(SideB, {1, 7, 9, 15}, {}), (std::vector<int>{9}));
  EXPECT_EQ(Thin(SideA, {1, 7, 9, 15}, {}), (std::vector<int>{9}));
}

TEST(SensorModelRing, OddAndEndElements) {
  auto disabledOn = [](const ScanPattern& m, Side s, std::uint8_t flag) {
    std::vector<int> out;
    for (int i = 0; i < m.sideLength[s]; ++i)
      if (m.nodes[m.sideFirst[s] + i].flags & flag) out.push_back(i);
    return out;
  };
  for (std::uint8_t type : {1, 3}) {
    ScanPattern m;
    m.head.seriesType = SeriesType{type};
    m.head.flags = 0x2 | 0x8;  // bits 1-2 = 1, bits 3-4 = 1
    m.head.x = 12;
    m.head.y = 10;
    for (int i = 0; i < 4; ++i) m.head.boards[i].count = i % 2 ? 12 : 10;
    ASSERT_TRUE(BuildNodeRing(m));
    if (type == 1) {
      // Types 1 and 3 share the same nodes apart from roles; only type 1 thins.
      for (Side s : {SideA, SideB}) EXPECT_EQ(disabledOn(m, s, kNodeDisabled), (std::vector<int>{3, 5, 7}));
      for (Side s : {SideC, SideD}) EXPECT_EQ(disabledOn(m, s, kNodeDisabled), (std::vector<int>{3, 5}));
    } else {
      for (Side s : {SideA, SideB, SideC, SideD}) EXPECT_TRUE(disabledOn(m, s, kNodeDisabled).empty());
    }
  }
  ScanPattern m;
  m.head.seriesType = SeriesType::R7A2;
  m.head.x = 8;
  m.head.y = 6;
  m.head.xStartDisabled = 2;
  m.head.xEndDisabled = 1;
  m.head.xStartEdge = 1;
  m.head.xEndEdge = 3;
  m.head.yStartDisabled = 1;
  m.head.yEndEdge = 2;
  for (int i = 0; i < 4; ++i) m.head.boards[i].count = i % 2 ? 8 : 6;
  ASSERT_TRUE(BuildNodeRing(m));
  EXPECT_EQ(disabledOn(m, SideA, kNodeDisabled), (std::vector<int>{0, 1, 7}));
  EXPECT_EQ(disabledOn(m, SideB, kNodeEdge), (std::vector<int>{0, 5, 6, 7}));
  EXPECT_EQ(disabledOn(m, SideC, kNodeDisabled), (std::vector<int>{0}));
  EXPECT_EQ(disabledOn(m, SideD, kNodeEdge), (std::vector<int>{4, 5}));
}

// One sample head: s = 5, g = 1, X = 96, Y = 54, margins 2, 2, 3, 3. p =
// (5 x 32767 / 3) / 581 = 93: element size 64, gap and margins from the raw p.
TEST(SensorModelGeometry, SampleHeadNumbers) {
  ScanPattern m;
  DeviceHead& h = m.head;
  h.seriesType = SeriesType::R7A2;
  h.elementSize = 5;
  h.elementGap = 1;
  h.x = 96;
  h.y = 54;
  h.marginYBefore = h.marginYAfter = 2;
  h.marginXBefore = h.marginXAfter = 3;
  ASSERT_TRUE(BuildGeometry(m));
  const SensorGeometry& g = m.geometry;
  EXPECT_EQ(g.elementSize, 64);
  EXPECT_EQ(g.elementGap, 18);  // 93 x 1 / 5; the clamped size would give 12
  EXPECT_EQ(g.rowsXMin, -3927);
  EXPECT_EQ(g.rowsXMax, 3927);
  EXPECT_EQ(g.rowsYMin, -2205);
  EXPECT_EQ(g.rowsYMax, 2205);
  EXPECT_EQ(g.outerYMin, -2242);
  EXPECT_EQ(g.outerYMax, 2242);
  EXPECT_EQ(g.outerXMin, -3982);
  EXPECT_EQ(g.outerXMax, 3982);
  EXPECT_EQ(g.activeX, -3927);
  EXPECT_EQ(g.activeWidth, 7854);
  EXPECT_EQ(g.activeHeight, 4410);
  EXPECT_EQ(g.activeWidthHead, 613);
  EXPECT_EQ(g.activeHeightHead, 344);
  EXPECT_EQ(g.gridColumns, 7);
  EXPECT_EQ(g.gridRows, 4);

  h.seriesType = SeriesType::R8A1;  // base 128: stops at 14 columns of 561 against 9 rows of 490
  ASSERT_TRUE(BuildGeometry(m));
  EXPECT_EQ(m.geometry.gridColumns, 14);
  EXPECT_EQ(m.geometry.gridRows, 9);
  h.seriesType = SeriesType::R7D1;
  ASSERT_TRUE(BuildGeometry(m));
  EXPECT_EQ(m.geometry.gridColumns, 0);

  // End elements narrow the active area by whole steps (step 82).
  h.seriesType = SeriesType::R7A2;
  h.xStartDisabled = 1;
  h.xStartEdge = 2;
  h.yEndDisabled = 3;
  ASSERT_TRUE(BuildGeometry(m));
  EXPECT_EQ(m.geometry.activeX, -3927 + 164);
  EXPECT_EQ(m.geometry.activeWidth, 7854 - 164);
  EXPECT_EQ(m.geometry.activeHeight, 4410 - 246);

  h.elementSize = 0;
  EXPECT_FALSE(BuildGeometry(m));
}

TEST(SensorModelGeometry, ElementSizeClamp) {
  // s = 1, g = 0, no margins, Y = 1: p = 10922 / X.
  struct Case {
    std::uint16_t x;
    std::uint8_t size;
  };
  for (Case c :
       {Case{100, 64}, Case{200, 54}, Case{682, 16}, Case{700, 16}, Case{1400, 14}, Case{4000, 4}, Case{8000, 3}}) {
    ScanPattern m;
    m.head.elementSize = 1;
    m.head.x = c.x;
    m.head.y = 1;
    ASSERT_TRUE(BuildGeometry(m));
    EXPECT_EQ(m.geometry.elementSize, c.size) << c.x;
  }
}

TEST(SensorModelBeams, Refusals) {
  ScanPattern m = FourSided();
  EXPECT_EQ(AddBeam(m, 4, 5), kNone);  // two receivers
  EXPECT_EQ(AddBeam(m, 8, 9), kNone);  // two emitters
  m.nodes[4].flags |= kNodeDisabled;
  EXPECT_EQ(AddBeam(m, 8, 4), kNone);
  m.nodes[5].flags |= kNodeEdge;
  m.nodes[9].flags |= kNodeEdge;
  EXPECT_EQ(AddBeam(m, 9, 5), kNone);
  m.nodes[9].flags &= static_cast<std::uint8_t>(~kNodeEdge);
  EXPECT_NE(AddBeam(m, 9, 5), kNone);  // one edge element is fine
  EXPECT_TRUE(m.beams.size() == 1 && m.geometry.beamCount == 1);
}

TEST(SensorModelBeams, OrientationAndDistance) {
  struct Case {
    const char* name;
    std::uint16_t emitter, receiver;
    std::uint16_t first;
    std::int16_t distance;
  };
  // Ring: C1 C0 A0 A1 A2 A3 D0 D1 B3 B2 B1 B0 (nodes 1 0 4 5 6 7 2 3 11 10 9 8).
  const Case cases[] = {
      {"B0 A0 facing", 8, 4, 4, 0},
      {"B1 A2: from A2's opposite B2 forward", 9, 6, 6, 1},
      {"B3 A0: from B0 backwards", 11, 4, 4, -3},
      {"D0 C1: D first", 2, 1, 2, -1},
      {"B0 C0: C first", 8, 0, 0, 5},
      {"D1 A0: A first", 3, 4, 4, -4},
      {"D1 C0", 3, 0, 3, 1},
  };
  for (const Case& c : cases) {
    ScanPattern m = FourSided();
    const std::uint32_t b = AddBeam(m, c.emitter, c.receiver);
    ASSERT_NE(b, kNone) << c.name;
    EXPECT_EQ(m.beams[b].first, c.first) << c.name;
    EXPECT_EQ(m.beams[b].distance, c.distance) << c.name;
  }
  // Same side: C keeps (emitter, receiver), and so does D.
  ScanPattern onC = FourSided(1);  // C1 receives, C0 emits
  std::uint32_t b = AddBeam(onC, 0, 1);
  ASSERT_NE(b, kNone);
  EXPECT_EQ(onC.beams[b].first, 0);
  EXPECT_EQ(onC.beams[b].distance, 6);
  ScanPattern onD = FourSided(7);  // D0 receives, D1 emits
  b = AddBeam(onD, 3, 2);
  ASSERT_NE(b, kNone);
  EXPECT_EQ(onD.beams[b].first, 3);
  EXPECT_EQ(onD.beams[b].distance, 6);
  // On A (and B) the pair is swapped: receiver A3 passed second comes first.
  ScanPattern onA = FourSided(5);  // A3 emits
  b = AddBeam(onA, 7, 4);
  ASSERT_NE(b, kNone);
  EXPECT_EQ(onA.beams[b].first, 4);
}

TEST(SensorModelBeams, NodeListOrder) {
  ScanPattern m = FourSided();
  const std::uint32_t d1c1 = AddBeam(m, 3, 1);   // distance 0
  const std::uint32_t b0c1 = AddBeam(m, 8, 1);   // 4
  const std::uint32_t b3c1 = AddBeam(m, 11, 1);  // 1
  const std::uint32_t d0c1 = AddBeam(m, 2, 1);   // -1
  EXPECT_EQ(ListOf(m, 1), (std::vector<std::uint32_t>{d1c1, d0c1, b3c1, b0c1}));
  // Side D: descending.
  const std::uint32_t d1c0 = AddBeam(m, 3, 0);  // 1
  const std::uint32_t d1a0 = AddBeam(m, 3, 4);  // -4, listed by A0 first
  EXPECT_EQ(m.beams[d1a0].distance, -4);
  EXPECT_EQ(ListOf(m, 3), (std::vector<std::uint32_t>{d1a0, d1c0, d1c1}));
  // Equal keys: the newer beam goes after.
  const std::uint32_t first = AddBeam(m, 8, 4);
  const std::uint32_t second = AddBeam(m, 8, 4);
  EXPECT_EQ(ListOf(m, 4), (std::vector<std::uint32_t>{first, second, d1a0}));

  // Dropping unlinks only the beams without a group, and reuses their cells.
  m.beams[first].group = 0;
  DropUngroupedBeams(m);
  EXPECT_EQ(ListOf(m, 4), (std::vector<std::uint32_t>{first}));
  EXPECT_TRUE(ListOf(m, 1).empty());
  EXPECT_EQ(m.beams.size(), 8u);
  const std::size_t cells = m.cells.size();
  AddBeam(m, 9, 5);
  EXPECT_EQ(m.cells.size(), cells);
}

// Side D lists descend by key; a tie on the key puts the larger signed
// distance first whichever came first, and equal beams stay in arrival order.
TEST(SensorModelBeams, SideDTiesDescendBySignedDistance) {
  for (bool plusFirst : {true, false}) {
    SCOPED_TRACE(plusFirst ? "+1 added first" : "-1 added first");
    ScanPattern m = FourSided();
    m.nodes[8].flags &= static_cast<std::uint8_t>(~kNodeEmitter);  // B0 receives
    const auto addPlus = [&] { return AddBeam(m, 3, 0); };         // D1 C0: +1
    const auto addMinus = [&] { return AddBeam(m, 3, 8); };        // D1 B0: back from C1, -1
    const std::uint32_t d1c1 = AddBeam(m, 3, 1);                   // 0
    const std::uint32_t plus = plusFirst ? addPlus() : addMinus();
    const std::uint32_t minus = plusFirst ? addMinus() : addPlus();
    const std::uint32_t d1c0 = plusFirst ? plus : minus;
    const std::uint32_t d1b0 = plusFirst ? minus : plus;
    ASSERT_EQ(m.beams[d1c0].distance, 1);
    ASSERT_EQ(m.beams[d1b0].distance, -1);
    ASSERT_EQ(m.beams[d1b0].first, 3);
    const std::uint32_t again = AddBeam(m, 3, 0);  // equal to D1 C0: after it
    EXPECT_EQ(ListOf(m, 3), (std::vector<std::uint32_t>{d1c0, again, d1b0, d1c1}));
  }
}

TEST(SensorModelBeams, DriveSetFromTheChosenNode) {
  ScanPattern m = FourSided();
  m.head.drive = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  const std::uint32_t b = AddBeam(m, 3, 4);  // emitter D1 (Y side), receiver A0 (X side)
  EXPECT_EQ(m.beams[b].drive, (std::array<std::uint8_t, 4>{11, 14, 16, 18}));
  m.head.flags = 1;  // the receiver chooses
  const std::uint32_t r = AddBeam(m, 3, 5);
  EXPECT_EQ(m.beams[r].drive, (std::array<std::uint8_t, 4>{10, 13, 15, 17}));
}
