// The generator's section-2 forms of the code-table series (types 3, 5, 9)
// and the entry-block series (types 4, 6), and the section-3 forms of the
// engines that read them: small descriptions wired by hand after the
// series' address rules, their bytes written out by hand, and the sensor
// model reading every beam back to the elements the description named.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "device/ByteOrder.h"
#include "sensor/ScanPattern.h"
#include "sensor/scanpattern_images.h"
#include "sim/FingerModel.h"
#include "sim/ScanPatternGen.h"
#include "sim/SeriesLayout.h"

using namespace sensor;

namespace {

using sim::Side;

struct Wire {
  Side side;
  std::uint16_t index;
  std::uint8_t board, chip, channel;
  bool emitter;
};

// A two-sided frame of x elements a side; boards are (id, number, count) in
// ring order from A0 (along A, then B from its last element back). The
// first ring part is side A.
sim::SeriesDescription TwoSided(std::uint8_t type, std::uint16_t x, std::vector<sim::SimBoard> boards,
                                const std::vector<Wire>& wires) {
  sim::SeriesDescription d;
  d.name = "test";
  d.seriesType = type;
  d.sides = 2;
  d.x = x;
  d.y = 1;
  d.firstPartCount = x;
  d.driveDefaults = {1, 2, 0, 3, 4, 8, 9, 12, 13};
  d.margins = {10, 10, 10, 10};
  d.boards = std::move(boards);
  d.elements[int(Side::A)].resize(x);
  d.elements[int(Side::B)].resize(x);
  for (const Wire& w : wires)
    d.elements[int(w.side)][w.index] = {w.board, w.chip, w.channel, w.emitter, w.side == Side::B};
  sim::layout::SetGeometry(d, 0, 0);
  return d;
}

// Beams in table order, one group of them (step kinds as given).
void AddGroup(sim::SeriesDescription& d, std::uint8_t kind,
              const std::vector<std::pair<sim::ElementRef, sim::ElementRef>>& ends, std::uint16_t stepKind) {
  sim::SimGroup g;
  g.kind = kind;
  // Kinds 1-3: side 1 is side B's line.
  const sim::ElementRef first = ends[0].first.side == Side::B ? ends[0].first : ends[0].second;
  const sim::ElementRef second = ends[0].first.side == Side::B ? ends[0].second : ends[0].first;
  g.start1 = static_cast<std::int16_t>(sim::ElementLowEdge(d, first));
  g.start2 = static_cast<std::int16_t>(sim::ElementLowEdge(d, second));
  for (const auto& [em, rc] : ends) {
    sim::SimBeam b;
    b.emitter = em;
    b.receiver = rc;
    b.level = 3;
    b.value = 0x0A0B0C00u + static_cast<std::uint32_t>(d.beams.size());
    g.refs.push_back(static_cast<std::uint16_t>(d.beams.size() | stepKind << 14));
    d.beams.push_back(b);
  }
  d.groups.push_back(std::move(g));
}

sim::ElementRef A(std::uint16_t i) { return {Side::A, i}; }
sim::ElementRef B(std::uint16_t i) { return {Side::B, i}; }

// Types 3 and 5: board 1 (number 0) on A, board 2 (number 8) on B. Every
// eighth address (number + position) receives on chip 0, the others emit
// with one-hot channels: A0 and B7 receive. Each side's emitters fan into
// the receiver on the board facing them.
sim::SeriesDescription R7D1Like(std::uint8_t type) {
  std::vector<Wire> w = {{Side::A, 0, 1, 0, 0, false}, {Side::B, 7, 2, 0, 1, false}};
  for (std::uint16_t i = 1; i < 8; ++i) {
    w.push_back({Side::A, i, 1, 0, static_cast<std::uint8_t>(1u << (i - 1)), true});
    w.push_back({Side::B, static_cast<std::uint16_t>(7 - i), 2, 1, static_cast<std::uint8_t>(1u << (i - 1)), true});
  }
  sim::SeriesDescription d = TwoSided(type, 8, {{1, 0, 8}, {2, 8, 8}}, w);
  std::vector<std::pair<sim::ElementRef, sim::ElementRef>> toA, toB;
  for (std::uint16_t i = 0; i < 7; ++i) toA.push_back({B(i), A(0)});
  for (std::uint16_t i = 1; i < 8; ++i) toB.push_back({A(i), B(7)});
  AddGroup(d, 1, toA, 2);  // only side 1 (B) steps
  AddGroup(d, 1, toB, 3);  // only side 2 (A) steps
  d.blocks.push_back({{0, 0, 0x22, 0x33}, 0, static_cast<std::uint16_t>(d.beams.size())});
  return d;
}

// Type 9 on a frame without a table of its own: board 0 on A, board 1 on B,
// one receiver (A0 at chip 4 channel 0, B8 at chip 4 channel 4) and eight
// emitters (chips 16 and 20) each; the board is not in the codes.
sim::SeriesDescription R7J0Like() {
  std::vector<Wire> w = {{Side::A, 0, 0, 4, 0, false}, {Side::B, 8, 1, 4, 4, false}};
  for (std::uint16_t i = 1; i < 9; ++i) {
    w.push_back({Side::A, i, 0, 16, static_cast<std::uint8_t>(i - 1), true});
    w.push_back({Side::B, static_cast<std::uint16_t>(8 - i), 1, 20, static_cast<std::uint8_t>(i - 1), true});
  }
  sim::SeriesDescription d = TwoSided(9, 9, {{0, 0, 9}, {1, 0, 9}}, w);
  std::vector<std::pair<sim::ElementRef, sim::ElementRef>> toA, toB;
  for (std::uint16_t i = 0; i < 8; ++i) toA.push_back({B(i), A(0)});
  for (std::uint16_t i = 1; i < 9; ++i) toB.push_back({A(i), B(8)});
  AddGroup(d, 1, toA, 2);
  AddGroup(d, 1, toB, 3);
  d.blocks.push_back({{0, 0, 0x55, 0x44}, 0, static_cast<std::uint16_t>(d.beams.size())});
  return d;
}

// Types 4 and 6, board variant 0: id 1 (number 0) on A, id 2 (number 7) on
// B, six elements each. From the board's far end every twelfth address
// receives, the odd ones emit and the even ones have no address: A5 and B5
// receive; B lies in the second ring part. One long-form group holds both
// fans (its entries carry each beam's band edges).
sim::SeriesDescription R7E1Like(std::uint8_t type) {
  constexpr std::uint8_t kNone = 0xFF;
  const std::vector<Wire> w = {
      {Side::A, 0, 1, 0, 2, true},         {Side::A, 1, 1, kNone, kNone, true}, {Side::A, 2, 1, 0, 1, true},
      {Side::A, 3, 1, kNone, kNone, true}, {Side::A, 4, 1, 0, 0, true},         {Side::A, 5, 1, 0, 0, false},
      {Side::B, 5, 2, 0, 1, false},        {Side::B, 4, 2, 0, 5, true},         {Side::B, 3, 2, kNone, kNone, true},
      {Side::B, 2, 2, 0, 4, true},         {Side::B, 1, 2, kNone, kNone, true}, {Side::B, 0, 2, 0, 3, true}};
  sim::SeriesDescription d = TwoSided(type, 6, {{1, 0, 6}, {2, 7, 6}}, w);
  AddGroup(d, 1, {{B(0), A(5)}, {B(2), A(5)}, {B(4), A(5)}, {A(0), B(5)}, {A(2), B(5)}, {A(4), B(5)}}, 0);
  d.blocks.push_back({{1, 2, 3, 4}, 0, 3});
  d.blocks.push_back({{5, 6, 7, 8}, 3, 3});
  return d;
}

std::vector<std::uint8_t> SectionOf(const std::vector<std::uint8_t>& image, int k) {
  const std::size_t o = dev::LoadU32(image.data() + 6 + 8 * k);
  const std::size_t l = dev::LoadU32(image.data() + 10 + 8 * k);
  return {image.begin() + static_cast<std::ptrdiff_t>(o), image.begin() + static_cast<std::ptrdiff_t>(o + l)};
}

sim::ElementRef RefOf(const ScanPattern& m, std::uint16_t node) {
  const std::uint8_t side = NodeSide(m.nodes[node]);
  return {static_cast<Side>(side), static_cast<std::uint16_t>(node - m.sideFirst[side])};
}

// A 22-byte entry after its two words: level 3, a byte not read, the
// value's four bytes (0x0A0B0C00 plus the beam) and twelve zeros.
std::string Tail(int beam) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " 03 00 %02X0C0B0A 000000000000000000000000 ", beam);
  return buf;
}

// Two blocks: B0, B2, B4 into A5, then A0, A2, A4 into B5; each ends with a
// whole entry of 0xFFFF words.
std::string R7E1Bytes() {
  return "000000 02  01020304 14000000  05060708 6C000000"
         "4002 8380" +
         Tail(0) + "4002 8480" + Tail(1) + "4002 8580" + Tail(2) +
         "FFFF FFFF 000000000000000000000000000000000000"
         "8182 4200" +
         Tail(3) + "8182 4100" + Tail(4) + "8182 4000" + Tail(5) + "FFFF FFFF 000000000000000000000000000000000000";
}

const char* const kR7D1Bytes = "33 22  C008 A008 9008 8808 8408 8208 8108  0124 0224 0424 0824 1024 2024 4024  FFFF";

struct Case {
  const char* name;
  sim::SeriesDescription (*describe)();
  std::string section2;     // by hand, from the form
  bool writesDriveBytes01;  // the form carries drive bytes 0 and 1
  bool writesLevels;        // and the level and value bytes
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"R7D1", [] { return R7D1Like(3); }, kR7D1Bytes, false, false},
    {"R7F1", [] { return R7D1Like(5); }, kR7D1Bytes, false, false},
    {"R7J0", R7J0Like,
     "0000 44 55  2712 2612 2512 2412 2312 2212 2112 2012  0092 0192 0292 0392 0492 0592 0692 0792  FFFF", false,
     false},
    {"R7E1", [] { return R7E1Like(4); }, R7E1Bytes(), true, true},
    {"R7E2", [] { return R7E1Like(6); }, R7E1Bytes(), true, true},
};

class CodedForms : public ::testing::TestWithParam<Case> {};

TEST_P(CodedForms, SectionTwoIsTheFormAndReadsBackBeamForBeam) {
  const Case& c = GetParam();
  const sim::SeriesDescription d = c.describe();
  const std::vector<std::uint8_t> image = sim::BuildScanPattern(d);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(SectionOf(image, 1), spimages::Hex(c.section2));

  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(image, m));
  EXPECT_EQ(m.head.seriesType, sensor::SeriesType{d.seriesType});
  ASSERT_EQ(m.beams.size(), d.beams.size());
  ASSERT_EQ(m.groups.size(), d.groups.size());
  for (std::size_t i = 0; i < d.beams.size(); ++i) {
    SCOPED_TRACE("beam " + std::to_string(i));
    const Beam& beam = m.beams[i];
    const bool firstEmits = (m.nodes[beam.first].flags & kNodeEmitter) != 0;
    EXPECT_EQ(RefOf(m, firstEmits ? beam.first : beam.second), d.beams[i].emitter);
    EXPECT_EQ(RefOf(m, firstEmits ? beam.second : beam.first), d.beams[i].receiver);
    EXPECT_NE(beam.group, kNone);
    std::size_t block = 0;
    while (block + 1 < d.blocks.size() && i >= d.blocks[block + 1].firstBeam) ++block;
    const auto& drive = d.blocks[block].drive;
    EXPECT_EQ(beam.drive[2], drive[2]);
    EXPECT_EQ(beam.drive[3], drive[3]);
    if (c.writesDriveBytes01) {
      EXPECT_EQ(beam.drive[0], drive[0]);
      EXPECT_EQ(beam.drive[1], drive[1]);
    }
    if (c.writesLevels) {
      EXPECT_EQ(beam.level, d.beams[i].level);
      EXPECT_EQ(dev::LoadU32(beam.value.data()), d.beams[i].value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Series, CodedForms, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a code cannot say is refused, never written as another element.
TEST(CodedForms, CodesThatWouldNameAnotherElementAreRefused) {
  struct Change {
    const char* what;
    sim::SeriesDescription (*describe)();
    void (*change)(sim::SeriesDescription&);
  };
  const Change changes[] = {
      {"receiver not on the board facing the emitter", [] { return R7D1Like(3); },
       [](sim::SeriesDescription& d) { d.beams[0].receiver = B(7); }},
      {"emitter channel past 7 bits", [] { return R7D1Like(5); },
       [](sim::SeriesDescription& d) { d.elements[int(Side::A)][7].channel = 128; }},
      {"receiver off chip 0", [] { return R7D1Like(3); },
       [](sim::SeriesDescription& d) { d.elements[int(Side::A)][0].chip = 1; }},
      {"two drive pairs in one code table", [] { return R7D1Like(3); },
       [](sim::SeriesDescription& d) {
         d.blocks[0].beamCount = 7;
         d.blocks.push_back({{0, 0, 0x22, 0x34}, 7, 7});
       }},
      {"two emitters alike where the board is not compared", R7J0Like,
       [](sim::SeriesDescription& d) { d.elements[int(Side::B)][0].chip = 16; }},
      {"emitter chip past 5 bits", R7J0Like, [](sim::SeriesDescription& d) { d.elements[int(Side::B)][0].chip = 32; }},
      {"board id past 3 bits", [] { return R7E1Like(4); },
       [](sim::SeriesDescription& d) { d.elements[int(Side::A)][5].boardId = 8; }},
      {"two receivers alike in one ring part", [] { return R7E1Like(6); },
       [](sim::SeriesDescription& d) { d.elements[int(Side::A)][1] = d.elements[int(Side::A)][5]; }},
  };
  for (const Change& c : changes) {
    sim::SeriesDescription d = c.describe();
    ASSERT_FALSE(sim::BuildScanPattern(d).empty()) << c.what;
    c.change(d);
    EXPECT_TRUE(sim::BuildScanPattern(d).empty()) << c.what;
  }
  // The same receiver in the other ring part is another element to these codes.
  sim::SeriesDescription d = R7E1Like(4);
  d.elements[int(Side::B)][3] = d.elements[int(Side::A)][5];
  d.elements[int(Side::B)][3].secondPart = true;
  EXPECT_FALSE(sim::BuildScanPattern(d).empty());
}

// The finger model lays each beam of a fan (one side stepping) and of the
// long form (band edges in the entries) between its own two elements: a
// speck halfway between their centres lies on it.
TEST(CodedForms, EveryBeamLiesBetweenItsElements) {
  for (const sim::SeriesDescription& d :
       {R7D1Like(5), R7J0Like(), R7E1Like(4), sim::DescribeR7F1(sim::FrameShape{2})}) {
    SCOPED_TRACE(int(d.seriesType));
    const sim::FingerModel model(d);
    const sim::SimGeometry& g = d.geometry;
    auto centre = [&](sim::ElementRef e) {
      const double along = sim::ElementLowEdge(d, e) + g.unit / 2.0;
      return sim::PointF{along, double(e.side == Side::A ? g.outerYMax : g.outerYMin)};
    };
    for (std::size_t i = 0; i < d.beams.size(); ++i) {
      const sim::PointF a = centre(d.beams[i].emitter), b = centre(d.beams[i].receiver);
      EXPECT_GT(model.Coverage(i, {(a.x + b.x) / 2, (a.y + b.y) / 2, 1}), 0) << "beam " << i;
      // And not a pitch beside it.
      EXPECT_EQ(model.Coverage(i, {(a.x + b.x) / 2 + g.unit, (a.y + b.y) / 2, 1}), 0) << "beam " << i;
    }
  }
}

// Section 3 after the tables, by hand: the short form of the engines without
// a zone grid with the cluster block behind its groups, and the long form.
TEST(ScanLayoutForms, ShortFormWithClustersAndLongForm) {
  sim::SeriesDescription d = R7D1Like(3);
  d.clusters = {{0x12, {{0, 0}, {0, 1}}}, {0x02, {{1, 6}}}};
  std::vector<std::uint8_t> s3 = SectionOf(sim::BuildScanPattern(d), 2);
  ASSERT_GE(s3.size(), 4u + 30 + 346);
  EXPECT_EQ(s3[0], 0xB0);
  EXPECT_EQ(s3[1], 30);
  EXPECT_EQ(dev::LoadU16(s3.data() + 2), 346);  // no zone cells
  EXPECT_EQ(s3[4 + 28], 0);
  EXPECT_EQ(s3[4 + 29], 0);
  const std::vector<std::uint8_t> groups(s3.begin() + 4 + 30 + 346, s3.end());
  // Rows from -160, pitch 40: B0 and A0 start at -160, B7 at 120, A1 at -120.
  EXPECT_EQ(groups, spimages::Hex("0E00 02 00"
                                  "00 01 00 00 60FF 60FF FEFF 0080 0180 0280 0380 0480 0580 0680 FFFF"
                                  "00 01 00 00 7800 88FF FEFF 07C0 08C0 09C0 0AC0 0BC0 0CC0 0DC0 FFFF"
                                  "44 01 0200 12 02 0E00 1000 02 01 3400"));

  sim::SeriesDescription e = R7E1Like(4);
  e.groups[0].level = 0x21;
  e.groups[0].flags = 0x02;
  s3 = SectionOf(sim::BuildScanPattern(e), 2);
  const std::vector<std::uint8_t> longForm(s3.begin() + 4 + 30 + 346, s3.end());
  // Pitch 40, rows from -120; side 1 is side B's line. Entries: near and far
  // edges on sides 1 and 2, the steps (each side's band width, twice).
  EXPECT_EQ(longForm, spimages::Hex("0600 01 00"
                                    "82 01 21 00  88FF 5000 00000000000000000000 FEFF"
                                    "88FF 5000 B0FF 7800  28 28 28 28  00 00 0000"  // B0 > A5
                                    "D8FF 5000 0000 7800  28 28 28 28  00 00 0100"  // B2 > A5
                                    "2800 5000 5000 7800  28 28 28 28  00 00 0200"  // B4 > A5
                                    "5000 88FF 7800 B0FF  28 28 28 28  00 00 0300"  // A0 > B5
                                    "5000 D8FF 7800 0000  28 28 28 28  00 00 0400"  // A2 > B5
                                    "5000 2800 7800 5000  28 28 28 28  00 00 0500"  // A4 > B5
                                    "0000000000000000000000000000 FFFF"));
}

}  // namespace
