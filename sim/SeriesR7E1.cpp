// R7E1 (series type 4): every board carries both roles by its own periodic
// rule (counted from its far end: a receiver every 12 elements, emitters at
// the odd places between, the even ones unused), 3-bit board ids, chips and
// channels in each ring part. The beams run between facing sides from an
// emitter to a receiver, grouped by how far along the side they slant. The
// device scans what the engine's scan mode and zone mask ask for.
#include <algorithm>
#include <cstdlib>

#include "sim/SeriesLayout.h"

namespace sim {

namespace {

constexpr std::uint8_t kNoAddress = 0xFF;  // an unused element: no code names it

std::uint8_t BoardNumber(int) { return 0; }

void Place(int pos, int count, int number, SimElement& el) {
  const int e = (number + count - pos - 1) & 0xFF;
  const int r = e % 12, q = e / 12;
  el.emitter = (r & 1) != 0;
  if (r == 0) {
    el.chip = 0;
    el.channel = static_cast<std::uint8_t>(q);
  } else if (el.emitter) {
    const int h = (r >> 1) + 6 * q;
    el.chip = static_cast<std::uint8_t>(h >> 3);
    el.channel = static_cast<std::uint8_t>(h & 7);
  } else {
    el.chip = kNoAddress;
    el.channel = kNoAddress;
  }
}

bool Live(const SimElement& e) { return e.chip != kNoAddress; }

// Side `one` index i with side `two` index i + s, for each offset s: a
// beam wherever one end emits and the other receives.
void AddSlantGroups(SeriesDescription& d, std::uint8_t axis, std::uint8_t straightKind, Side one, Side two,
                    const std::vector<int>& offsets) {
  const int n = std::min(d.SideLength(one), d.SideLength(two));
  for (int s : offsets) {
    SimGroup g;
    g.axis = axis;
    g.kind = static_cast<std::uint8_t>(straightKind + (s > 0 ? 1 : s < 0 ? 2 : 0));
    const auto first = static_cast<std::uint16_t>(d.beams.size());
    for (int i = std::max(0, -s); i < n && i + s < n; ++i) {
      const ElementRef a{one, static_cast<std::uint16_t>(i)}, b{two, static_cast<std::uint16_t>(i + s)};
      const SimElement &ea = d.Element(a), &eb = d.Element(b);
      if (!Live(ea) || !Live(eb) || ea.emitter == eb.emitter) continue;
      SimBeam beam;
      beam.emitter = ea.emitter ? a : b;
      beam.receiver = ea.emitter ? b : a;
      beam.value = d.beams.size() & 0x0FFFFFFF;
      g.refs.push_back(static_cast<std::uint16_t>(d.beams.size()));
      d.beams.push_back(beam);
    }
    if (g.refs.empty()) continue;
    g.start1 = static_cast<std::int16_t>(ElementLowEdge(d, d.beams[first].emitter));
    g.start2 = static_cast<std::int16_t>(ElementLowEdge(d, d.beams[first].receiver));
    d.groups.push_back(std::move(g));
    SimBlock blk;
    blk.drive = {static_cast<std::uint8_t>(axis + 1), static_cast<std::uint8_t>(axis + 1), 16, 16};
    blk.firstBeam = first;
    blk.beamCount = static_cast<std::uint16_t>(d.beams.size() - first);
    d.blocks.push_back(blk);
  }
}

// Every slant up to one period of the rule or a twelfth of the side, and the
// shape's longer ones.
std::vector<int> Offsets(int n, const std::vector<int>& slants) {
  std::vector<int> out = {0};
  for (int s = 1; s <= std::max(11, n / 12); ++s) out.insert(out.end(), {s, -s});
  for (int s : slants)
    if (std::abs(s) > std::max(11, n / 12)) out.insert(out.end(), {std::abs(s), -std::abs(s)});
  return out;
}

void Groups(SeriesDescription& d, const FrameShape& shape) {
  AddSlantGroups(d, 0, 1, Side::B, Side::A, Offsets(d.x, shape.SlantsOf(0)));
  if (d.sides == 4) AddSlantGroups(d, 1, 4, Side::D, Side::C, Offsets(d.y, shape.SlantsOf(1)));
}

}  // namespace

SeriesDescription DescribeR7E1(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7E1", 4, layout::EightChannelAddress, BoardNumber, 8, 5, Place, Groups};
  SeriesDescription d = layout::Build(kWiring, shape);
  d.answer = ScanAnswer::ModeAndMask;
  return d;
}

namespace layout {

// Eight boards of 96 elements in each ring part (3-bit ids; eight receivers
// and 48 emitter places a board).
FrameShape LargestR7E1() { return FrameShape{4, 384, 384, 96, {3, 6}}; }

}  // namespace layout

}  // namespace sim
