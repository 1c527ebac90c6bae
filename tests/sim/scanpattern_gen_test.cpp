// The generator's images against the production reader: they load, every node
// gets the address the series description gave it, and every grouped beam's
// band on both sides, stepped from its group's start, is the band of its
// nodes. Also the large pattern and the mutation run.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "device/ByteOrder.h"
#include "sensor/ScanPattern.h"
#include "sensor/scanpattern_images.h"
#include "engine/kernel/BeamGeometry.h"
#include "sim/ScanPatternGen.h"
#include "support/ExactBytes.h"

using namespace sensor;

namespace {

sim::ElementRef RefOf(const ScanPattern& m, std::uint16_t node) {
  const std::uint8_t side = NodeSide(m.nodes[node]);
  return {static_cast<sim::Side>(side), static_cast<std::uint16_t>(node - m.sideFirst[side])};
}

struct Case {
  const char* series;
  std::uint8_t sides;
  std::uint8_t gap = 0;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.series << ", " << int{c.sides} << " sides, gap " << int{c.gap};
}

class GeneratedPattern : public ::testing::TestWithParam<Case> {};

TEST_P(GeneratedPattern, LoadsAndAgreesWithItsDescription) {
  sim::FrameShape shape;
  shape.sides = GetParam().sides;
  shape.gap = GetParam().gap;
  const auto desc = sim::DescribeSeries(GetParam().series, shape);
  ASSERT_TRUE(desc.has_value());
  const std::vector<std::uint8_t> image = sim::BuildScanPattern(*desc);
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(image, m));
  EXPECT_EQ(m.head.seriesType, sensor::SeriesType{desc->seriesType});
  EXPECT_EQ(m.SideCount(), desc->sides);
  ASSERT_EQ(m.beams.size(), desc->beams.size());
  EXPECT_EQ(m.geometry.frameLength, desc->beams.size());
  ASSERT_EQ(m.groups.size(), desc->groups.size());
  EXPECT_GE(desc->groups.size(), desc->sides == 2 ? 3u : 6u);

  // Every node: the role and address the description wired.
  for (const SensorNode& n : m.nodes) {
    const sim::SimElement& e = desc->Element(RefOf(m, n.index));
    SCOPED_TRACE("node " + std::to_string(n.index));
    EXPECT_EQ((n.flags & kNodeEmitter) != 0, e.emitter);
    EXPECT_EQ(n.chip, e.chip);
    EXPECT_EQ(n.channel, e.channel);
    EXPECT_EQ(n.boardId, e.boardId);
    EXPECT_EQ(n.flags & kNodeDisabled, 0);
  }

  for (std::size_t g = 0; g < m.groups.size(); ++g) {
    const sim::SimGroup& sg = desc->groups[g];
    EXPECT_EQ(m.groups[g].kind, sg.kind);
    EXPECT_EQ(m.groups[g].axis, sg.axis);
    const engine::beams::Steps steps = engine::beams::StepsOf(desc->geometry.unit, desc->geometry.gap, sg.flags,
                                                              sg.kind);
    // Side B lies on the outer y minimum, A on the maximum, C on the outer x minimum, D on the maximum.
    const sim::SimGeometry& geo = desc->geometry;
    const engine::beams::SideLine one = engine::beams::SideOf(
        sg.kind, 1, {geo.outerXMin, geo.outerXMax, geo.outerYMin, geo.outerYMax});
    auto onSideOne = [&](sim::Side side) {
      const bool alongX = side == sim::Side::A || side == sim::Side::B;
      const std::int32_t at = side == sim::Side::A   ? geo.outerYMax
                              : side == sim::Side::B ? geo.outerYMin
                              : side == sim::Side::C ? geo.outerXMin
                                                     : geo.outerXMax;
      return alongX == one.alongX && at == one.at;
    };
    std::size_t k = 0;
    std::int32_t k1 = 0, k2 = 0;  // how often each side stepped
    for (std::uint32_t b = m.groups[g].firstBeam; b != kNone; b = m.beams[b].nextInGroup, ++k) {
      const Beam& beam = m.beams[b];
      const bool firstOnOne = onSideOne(RefOf(m, beam.first).side);
      const sim::ElementRef end1 = RefOf(m, firstOnOne ? beam.first : beam.second);
      const sim::ElementRef end2 = RefOf(m, firstOnOne ? beam.second : beam.first);
      // The band the engines give the reference on each side is its node's element.
      EXPECT_EQ(engine::beams::BandOf(steps, sg.start1, 1, k1).Low(), sim::ElementLowEdge(*desc, end1))
          << "group " << g << " beam " << b;
      EXPECT_EQ(engine::beams::BandOf(steps, sg.start2, 2, k2).Low(), sim::ElementLowEdge(*desc, end2))
          << "group " << g << " beam " << b;
      ASSERT_LT(k, sg.refs.size());
      EXPECT_EQ(beam.stepKind, sg.refs[k] >> 14);
      if (beam.stepKind != 3) ++k1;
      if (beam.stepKind != 2) ++k2;
    }
    EXPECT_EQ(k, sg.refs.size());
  }
  for (const Beam& b : m.beams) EXPECT_NE(b.group, kNone);
}

INSTANTIATE_TEST_SUITE_P(Series, GeneratedPattern,
                         ::testing::Values(Case{"R7A2", 2}, Case{"R7A2", 3}, Case{"R7A2", 4}, Case{"R7C1", 2},
                                           Case{"R7C1", 3}, Case{"R7C1", 4}, Case{"R8A1", 2}, Case{"R8A1", 3},
                                           Case{"R8A1", 4}, Case{"R7A2", 4, 6}, Case{"R8A1", 3, 6}, Case{"R7F1", 2},
                                           Case{"R7F1", 4}, Case{"R7F1", 4, 6}),
                         [](const auto& info) {
                           return std::string(info.param.series) + "_" + std::to_string(info.param.sides) + "sides" +
                                  (info.param.gap ? "_gap" + std::to_string(info.param.gap) : "");
                         });

TEST(GeneratedPatternFormat, EngineFacingFields) {
  const sim::SeriesDescription d = sim::DescribeR8A1();
  const std::vector<std::uint8_t> img = sim::BuildScanPattern(d);
  const std::size_t o3 = dev::LoadU32(img.data() + 22);
  EXPECT_EQ(img[1], 1);
  EXPECT_EQ(img[o3 + 1], 30);  // geometry head length
  const std::size_t l = dev::LoadU16(img.data() + o3 + 2);
  EXPECT_EQ(l, 346u + 32u * 16 * 8);
  const std::uint8_t* block = img.data() + o3 + 4 + 30;
  EXPECT_EQ(dev::LoadU16(block), 0xB0B0);
  EXPECT_EQ(dev::LoadU16(block + 2), 16384);       // cos 0
  EXPECT_EQ(dev::LoadU16(block + 2 + 90), 11585);  // cos 45
  EXPECT_EQ(block[94 + 0], 0);
  EXPECT_EQ(block[94 + 251], 44);  // atan(251 / 256) = 44.4 degrees
  // Section-3 beam count equals the beams of section 2.
  EXPECT_EQ(dev::LoadU16(block + l), d.beams.size());
}

TEST(GeneratedPatternSize, FourThousandBeamsLoad) {
  sim::FrameShape shape;
  shape.x = 510;
  shape.y = 300;
  shape.slants = {3, 6};
  const sim::SeriesDescription d = sim::DescribeR7A2(shape);
  ASSERT_GE(d.beams.size(), 4000u);
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(sim::BuildScanPattern(d), m));
  EXPECT_EQ(m.beams.size(), d.beams.size());
  EXPECT_EQ(m.nodes.size(), 2u * (510 + 300));
}

TEST(GeneratedPatternSize, EachSeriesAtItsLargestSizeLoads) {
  for (const char* series : {"R7A2", "R7C1", "R7E1", "R8A1", "R7E2"}) {
    SCOPED_TRACE(series);
    const sim::SeriesDescription d = *sim::DescribeSeries(series, *sim::LargestShape(series));
    EXPECT_GE(d.beams.size(), 3800u);
    ScanPattern m;
    ASSERT_TRUE(LoadScanPattern(sim::BuildScanPattern(d), m));
    EXPECT_EQ(m.beams.size(), d.beams.size());
  }
}

// A shape whose addresses the series' code fields cannot hold is refused,
// never written with codes that alias.
TEST(GeneratedPatternSize, ShapesBeyondTheCodeFieldsAreRefused) {
  struct Case {
    const char* series;
    std::uint16_t x, y;
    std::uint8_t boardSize;
    bool fits;
    int slant = 0;  // 0: the shape's
  };
  const Case cases[] = {
      {"R7C1", 240, 16, 16, true},   // 1 + 15 boards in each ring part
      {"R7C1", 256, 40, 16, false},  // 3 + 16 boards in one ring part: ids of 4 bits alias
      {"R7C1", 480, 288, 48, true},  {"R7C1", 480, 288, 49, false},  // a board number and position past 64 addresses
      {"R8A1", 200, 120, 16, false}, {"R8A1", 200, 40, 16, true},
      {"R7A2", 800, 10, 64, true},   {"R7A2", 1700, 10, 64, false},  // outer bounds past 16-bit coordinates
      {"R7F1", 192, 64, 16, true},   // boards of 64 whatever the shape says: 3 + 3 + 1 + 1
      {"R7F1", 256, 64, 16, false},  // ten boards: ids of 3 bits alias
  };
  for (const Case& c : cases) {
    sim::FrameShape shape;
    shape.x = c.x;
    shape.y = c.y;
    shape.boardSize = c.boardSize;
    if (c.slant != 0) shape.slants = {c.slant};
    const std::vector<std::uint8_t> img = sim::BuildScanPattern(*sim::DescribeSeries(c.series, shape));
    EXPECT_EQ(!img.empty(), c.fits) << c.series << " " << c.x << " x " << c.y << " boards of " << int(c.boardSize);
    ScanPattern m;
    if (!img.empty()) {
      EXPECT_TRUE(LoadScanPattern(img, m)) << c.series << " " << c.x;
    }
  }
}

// Truncations and byte changes of generated and hand-made images either load
// or are refused; under the sanitizers nothing reads out of bounds.
TEST(ScanPatternMutation, TruncationsAndFlips) {
  sim::FrameShape small;
  small.x = 8;
  small.y = 6;
  small.boardSize = 4;
  small.slants = {2};
  std::vector<std::vector<std::uint8_t>> bases;
  for (const char* series : {"R7A2", "R7C1", "R8A1"}) {
    for (std::uint8_t sides : {2, 3, 4}) {
      small.sides = sides;
      bases.push_back(sim::BuildScanPattern(*sim::DescribeSeries(series, small)));
    }
  }
  using namespace spimages;
  for (const Image& img : {R7A2Image(), Assemble(R7C1Sections()), Assemble(R7D1Sections(3)), Assemble(R7J0Sections()),
                           Assemble(R7E1Sections(6)), Assemble(R8A1Sections())})
    bases.push_back(img);

  std::mt19937 rng(12345);
  int loaded = 0;
  int refused = 0;
  ScanPattern m;
  std::vector<std::uint8_t> img;
  for (int i = 0; i < 100000; ++i) {
    const auto& base = bases[i % bases.size()];
    img = base;
    const int op = static_cast<int>(rng() % 4);
    if (op == 0) {
      img.resize(rng() % img.size());
    } else {
      const int flips = 1 + static_cast<int>(rng() % (op == 3 ? 8 : 2));
      for (int f = 0; f < flips; ++f) {
        const std::size_t at = rng() % img.size();
        img[at] = op == 1 ? static_cast<std::uint8_t>(img[at] ^ (1u << (rng() % 8))) : static_cast<std::uint8_t>(rng());
      }
    }
    (LoadScanPattern(testsupport::ExactBytes(img).span(), m) ? loaded : refused)++;
  }
  EXPECT_GT(loaded, 1000);
  EXPECT_GT(refused, 1000);
}

}  // namespace
