// R7G0 (series type 7): section 2 as R7A2's blocks of codes, one board id
// per board; a zone grid of 28 cells, the most the status word carries; the
// device scans the level and cells the engine's status word asks for and
// reports them back in the frame's own status word.
#include "sim/SeriesLayout.h"

#include <cstddef>

namespace sim {

namespace {

std::uint8_t BoardNumber(int k) { return static_cast<std::uint8_t>(k); }

// A paired copy of a straight group: each emitter lights its own receiver
// and, as a sub-beam, the next one; the list ends with a plain beam.
SimGroup PairedCopy(SeriesDescription& d, const SimGroup& straight) {
  SimGroup g = straight;
  g.flags = 0x02;  // one sub-beam after a plain beam
  g.refs.clear();
  const auto first = static_cast<std::uint16_t>(d.beams.size());
  const std::size_t n = straight.refs.size();
  for (std::size_t k = 0; k < n; ++k) {
    const SimBeam plain = d.beams[straight.refs[k] & 0x3FFF];
    d.beams.push_back(SimBeam{plain.emitter, plain.receiver, plain.level, 0});
    g.refs.push_back(static_cast<std::uint16_t>(d.beams.size() - 1));
    if (k + 1 == n) break;
    const SimBeam next = d.beams[straight.refs[k + 1] & 0x3FFF];
    d.beams.push_back(SimBeam{plain.emitter, next.receiver, plain.level, 0});
    g.refs.push_back(static_cast<std::uint16_t>((d.beams.size() - 1) | 1u << 14));
  }
  for (std::size_t b = first; b < d.beams.size(); ++b) d.beams[b].value = b & 0x0FFFFFFF;
  SimBlock blk;
  blk.drive = {static_cast<std::uint8_t>(g.axis + 1), static_cast<std::uint8_t>(g.axis + 1), 16, 16};
  blk.firstBeam = first;
  blk.beamCount = static_cast<std::uint16_t>(d.beams.size() - first);
  d.blocks.push_back(blk);
  return g;
}

}  // namespace

SeriesDescription DescribeR7G0(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7G0", 7, layout::EightChannelAddress, BoardNumber, 7, 4};
  SeriesDescription d = layout::Build(kWiring, shape);
  // The straight groups at scan level 0, the slanted ones at level 1: a
  // device asked for level 0 scans the straight ones only.
  for (SimGroup& g : d.groups) g.level = g.kind == 1 || g.kind == 4 ? 0 : 1;
  d.answer = ScanAnswer::StatusWord;
  return d;
}

SeriesDescription DescribeR7G0SubBeams(const FrameShape& shape) {
  SeriesDescription d = DescribeR7G0(shape);
  std::vector<SimGroup> groups;
  for (std::uint8_t axis = 0; axis < 2; ++axis) {
    const SimGroup* straight = nullptr;
    for (const SimGroup& g : d.groups) {
      if (g.axis != axis) continue;
      groups.push_back(g);
      if (g.kind == 1 || g.kind == 4) straight = &g;
    }
    if (straight != nullptr) groups.push_back(PairedCopy(d, *straight));
  }
  d.groups = std::move(groups);
  return d;
}

namespace layout {

// 16-element boards, as R7A2's: the frame's 16-bit coordinates bound it.
FrameShape LargestR7G0() { return FrameShape{4, 510, 300, 16, {3, 6}}; }

}  // namespace layout

}  // namespace sim
