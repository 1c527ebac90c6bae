// R7G0 (series type 7): section 2 as R7A2's blocks of codes, one board id
// per board; a zone grid of 28 cells, the most the status word carries; the
// device scans the level and cells the engine's status word asks for and
// reports them back in the frame's own status word.
#include "sim/SeriesLayout.h"

namespace sim {

namespace {

std::uint8_t BoardNumber(int k) { return static_cast<std::uint8_t>(k); }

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

namespace layout {

// 16-element boards, as R7A2's: the frame's 16-bit coordinates bound it.
FrameShape LargestR7G0() { return FrameShape{4, 510, 300, 16, {3, 6}}; }

}  // namespace layout

}  // namespace sim
