// The loader against the walk-based loader it replaced (scanpattern_reference.h):
// the same answer and the same model, field by field, for every generated
// series shape, the hand-written images of every section-2 form, mutations of
// both, and a crafted worst case (one emitter in every beam, receivers deep in
// the ring). The full-size worst case loads too, its lists as one-by-one inserts
// would have left them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>

#include "device/ByteOrder.h"
#include "sensor/ScanPattern.h"
#include "sensor/scanpattern_images.h"
#include "sensor/scanpattern_reference.h"
#include "sim/ScanPatternGen.h"

using namespace sensor;

namespace {

auto Fields(const DeviceHead& h) {
  return std::tie(h.word1, h.word5, h.flags, h.seriesType, h.byte14, h.ringStart, h.firstPartCount, h.x, h.y, h.byte23,
                  h.byte24, h.word25, h.word27, h.drive, h.elementSize, h.elementGap, h.xStartDisabled, h.xEndDisabled,
                  h.yStartDisabled, h.yEndDisabled, h.xStartEdge, h.xEndEdge, h.yStartEdge, h.yEndEdge, h.words56,
                  h.bytes72, h.marginYBefore, h.marginYAfter, h.marginXBefore, h.marginXAfter);
}
auto Fields(const BoardTriplet& b) { return std::tie(b.id, b.number, b.count); }
auto Fields(const SensorNode& n) {
  return std::tie(n.position, n.index, n.opposite, n.boardPosition, n.boardOrdinal, n.boardId, n.boardNumber,
                  n.boardSize, n.chip, n.channel, n.flags, n.firstCell, n.next, n.previous);
}
auto Fields(const Beam& b) {
  return std::tie(b.drive, b.first, b.second, b.distance, b.tableIndex, b.stepKind, b.level, b.value, b.group,
                  b.nextInGroup);
}
auto Fields(const ScanGroup& g) {
  return std::tie(g.flags, g.kind, g.level, g.axis, g.firstBeam, g.lastBeam, g.nextInAxis);
}
auto Fields(const BeamCell& c) { return std::tie(c.beam, c.next); }
auto Fields(const SensorGeometry& g) {
  return std::tie(g.elementCount, g.beamCount, g.frameLength, g.elementSize, g.elementGap, g.outerYMin, g.outerYMax,
                  g.outerXMin, g.outerXMax, g.rowsYMin, g.rowsYMax, g.rowsXMin, g.rowsXMax, g.activeX, g.activeY,
                  g.activeWidth, g.activeHeight, g.activeWidthHead, g.activeHeightHead, g.gridColumns, g.gridRows);
}

template <class T>
void ExpectSameRecords(const std::vector<T>& want, const std::vector<T>& got, const char* what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    if (Fields(want[i]) != Fields(got[i])) {
      ADD_FAILURE() << what << " " << i << " differs";
      return;
    }
}

void ExpectSameModel(const ScanPattern& want, const ScanPattern& got) {
  EXPECT_EQ(want.hasHead, got.hasHead);
  EXPECT_TRUE(Fields(want.head) == Fields(got.head));
  for (std::size_t i = 0; i < kMaxBoards; ++i) EXPECT_TRUE(Fields(want.head.boards[i]) == Fields(got.head.boards[i]));
  EXPECT_TRUE(Fields(want.geometry) == Fields(got.geometry));
  EXPECT_EQ(want.sideFirst, got.sideFirst);
  EXPECT_EQ(want.sideLength, got.sideLength);
  EXPECT_EQ(want.ringStart, got.ringStart);
  ExpectSameRecords(want.nodes, got.nodes, "node");
  ExpectSameRecords(want.beams, got.beams, "beam");
  ExpectSameRecords(want.cells, got.cells, "cell");
  EXPECT_EQ(want.freeCell, got.freeCell);
  ExpectSameRecords(want.groups, got.groups, "group");
  EXPECT_EQ(want.axisFirst, got.axisFirst);
  EXPECT_EQ(want.axisLast, got.axisLast);
}

// Loads with both loaders; true when the image loaded.
bool ExpectSameLoad(const std::vector<std::uint8_t>& image) {
  ScanPattern want, got;
  const bool w = oldload::OldLoadScanPattern(image, want);
  const bool g = LoadScanPattern(image, got);
  EXPECT_EQ(w, g);
  ExpectSameModel(want, got);
  return g;
}

std::vector<std::uint8_t> Generated(const std::string& series, const sim::FrameShape& shape) {
  const auto desc = sim::DescribeSeries(series, shape);
  return desc ? sim::BuildScanPattern(*desc) : std::vector<std::uint8_t>{};
}

const char* const kSeries[] = {"R7A2", "R7C1", "R7E1", "R8A1"};

TEST(LoaderAgainstWalks, EveryGeneratedShape) {
  for (const char* series : kSeries) {
    std::vector<sim::FrameShape> shapes;
    for (std::uint8_t sides : {2, 3, 4})
      for (std::uint8_t gap : {0, 6}) {
        sim::FrameShape s;
        s.sides = sides;
        s.gap = gap;
        shapes.push_back(s);
      }
    const sim::FrameShape largest = *sim::LargestShape(series);
    for (int step = 1; step <= 4; ++step) {
      sim::FrameShape s = largest;
      s.x = static_cast<std::uint16_t>(largest.x * step / 4 / largest.boardSize * largest.boardSize);
      s.y = static_cast<std::uint16_t>(largest.y * step / 4 / largest.boardSize * largest.boardSize);
      if (step == 4) s = largest;
      shapes.push_back(s);
    }
    for (const sim::FrameShape& shape : shapes) {
      SCOPED_TRACE(std::string(series) + " " + std::to_string(shape.sides) + " sides, " + std::to_string(shape.x) +
                   " x " + std::to_string(shape.y));
      const std::vector<std::uint8_t> image = Generated(series, shape);
      if (image.empty()) continue;  // the series' code fields do not hold this shape
      EXPECT_TRUE(ExpectSameLoad(image));
    }
  }
}

// Hand-written images cover the section-2 forms the generator does not write
// (series 3 to 7 and 9); byte mutations cover the refusals part way through.
TEST(LoaderAgainstWalks, EveryFormAndMutations) {
  using namespace spimages;
  std::vector<Image> images = {R7A2Image(),
                               Assemble(R7C1Sections()),
                               Assemble(R7D1Sections(3)),
                               Assemble(R7D1Sections(5)),
                               Assemble(R7J0Sections()),
                               Assemble(R7E1Sections(4)),
                               Assemble(R7E1Sections(6)),
                               Assemble(R8A1Sections())};
  for (const char* series : kSeries) images.push_back(Generated(series, {}));
  std::mt19937 rng(30);
  for (std::size_t k = 0; k < images.size(); ++k) {
    SCOPED_TRACE("image " + std::to_string(k));
    EXPECT_TRUE(ExpectSameLoad(images[k]));
    for (int round = 0; round < 200; ++round) {
      Image mutated = images[k];
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) {
        // Mostly past the image head, where the readers are.
        const std::size_t at = 30 + rng() % (mutated.size() - 30);
        mutated[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : mutated[at] ^ (1u << (rng() % 8)));
      }
      ExpectSameLoad(mutated);
      if (HasFailure()) return;
    }
  }
}

// The largest generated R7A2 frame with its beam table replaced: `beams` beams
// from the emitter deepest in the ring to receivers near the ring's end, each
// receiver many times over, so every insert walks past all its equals. Section 3 stays; it groups the first few
// thousand beams and the rest are dropped again.
std::vector<std::uint8_t> CraftedWorstCase(std::uint32_t beams) {
  const sim::SeriesDescription d = sim::DescribeR7A2(*sim::LargestShape("R7A2"));
  const std::vector<std::uint8_t> base = sim::BuildScanPattern(d);
  ScanPattern m;
  EXPECT_TRUE(LoadScanPattern(base, m));
  // Ring order from the ring start: the last emitter, and the last receivers.
  std::vector<std::uint16_t> ring;
  for (std::uint16_t n = m.ringStart; ring.size() < m.nodes.size(); n = m.nodes[n].next) ring.push_back(n);
  std::uint16_t emitter = kNoNode;
  std::vector<std::uint16_t> receivers;
  for (auto it = ring.rbegin(); it != ring.rend(); ++it) {
    const SensorNode& n = m.nodes[*it];
    if (n.flags & (kNodeDisabled | kNodeEdge)) continue;
    if (n.flags & kNodeEmitter) {
      if (emitter == kNoNode) emitter = *it;
    } else if (receivers.size() < 64) {
      receivers.push_back(*it);
    }
  }
  EXPECT_NE(emitter, kNoNode);
  auto code = [&](std::uint16_t e, std::uint16_t r) {
    const SensorNode& en = m.nodes[e];
    const SensorNode& rn = m.nodes[r];
    return std::uint32_t{en.boardId} << 24 | std::uint32_t{en.chip} << 19 | std::uint32_t{en.channel} << 16 |
           std::uint32_t{rn.boardId} << 8 | std::uint32_t{rn.chip} << 3 | rn.channel;
  };
  std::vector<std::uint32_t> codes;
  for (std::uint32_t i = 0; i < beams; ++i) codes.push_back(code(emitter, receivers[i * receivers.size() / beams]));

  // One block: drive bytes, attribute list, code list.
  spimages::Image s2(4 + 16, 0);
  s2[3] = 1;
  const auto attr = static_cast<std::uint32_t>(s2.size());
  const auto codeAt = attr + 4 * (beams + 1);
  s2[4] = 1, s2[5] = 2, s2[6] = 3, s2[7] = 4;
  spimages::Put32(s2, 8, attr);
  spimages::Put32(s2, 12, codeAt);
  spimages::Put16(s2, 16, beams);
  s2.resize(codeAt + 4 * (beams + 1), 0);
  for (std::uint32_t i = 0; i < beams; ++i) {
    spimages::Put32(s2, attr + 4 * i, (i % 8) << 29 | (i << 1));
    spimages::Put32(s2, codeAt + 4 * i, codes[i]);
  }
  spimages::Put32(s2, codeAt + 4 * beams, 0xFFFFFFFF);

  const std::uint32_t o1 = dev::LoadU32(base.data() + 6), l1 = dev::LoadU32(base.data() + 10);
  const std::uint32_t o3 = dev::LoadU32(base.data() + 22), l3 = dev::LoadU32(base.data() + 26);
  spimages::Sections s{{base.begin() + o1, base.begin() + o1 + l1}, s2, {base.begin() + o3, base.begin() + o3 + l3}};
  return spimages::Assemble(s);
}

TEST(LoaderAgainstWalks, CraftedWorstCase) { EXPECT_TRUE(ExpectSameLoad(CraftedWorstCase(12000))); }

// Every beam the device may name, all on one emitter: it loads (the walks took
// minutes here), and every node's list is its beams in the order one-by-one
// inserts give: by key, then distance, equal ones oldest first.
TEST(LoaderAgainstWalks, FullSizeWorstCaseLoads) {
  const std::vector<std::uint8_t> image = CraftedWorstCase(0xFFFF);
  ScanPattern m;
  ASSERT_TRUE(LoadScanPattern(image, m));
  ASSERT_EQ(m.beams.size(), 0xFFFFu);
  std::size_t listed = 0;
  for (const SensorNode& n : m.nodes) {
    std::vector<std::uint32_t> got;
    for (std::uint32_t b : NodeBeams(m, n)) got.push_back(b);
    std::vector<std::uint32_t> want;
    for (std::uint32_t b = 0; b < m.beams.size(); ++b)
      if (m.beams[b].group != kNone && (m.beams[b].first == n.index || m.beams[b].second == n.index)) want.push_back(b);
    const bool descending = NodeSide(n) == SideD;
    std::stable_sort(want.begin(), want.end(), [&](std::uint32_t x, std::uint32_t y) {
      const std::int32_t dx = m.beams[x].distance, dy = m.beams[y].distance;
      const auto kx = std::make_tuple(std::abs(dx), dx), ky = std::make_tuple(std::abs(dy), dy);
      return descending ? ky < kx : kx < ky;
    });
    ASSERT_EQ(got, want) << "node " << n.index;
    listed += got.size();
  }
  EXPECT_GT(listed, 0u);
  // Every dropped beam gave back its two cells.
  std::size_t free = 0;
  for (std::uint32_t c = m.freeCell; c != kNone; c = m.cells[c].next) ++free;
  EXPECT_EQ(free + listed, m.cells.size());
}

}  // namespace
