// R7E2 (series type 6): R7E1's boards, codes and staircase groups. Each
// group carries a level: the straight one bit 0 of its axis's nibble, the
// slanted pairs the next bits out, so that a scan mode can leave the steeper
// pairs out. Its boards hold 96 elements, so a side keeps its receivers
// twelve apart (the host thins out receivers closer than six on type 6).
// The device scans what the engine's scan mode and zone mask ask for.
#include <algorithm>

#include "sim/SeriesLayout.h"

namespace sim {

SeriesDescription DescribeR7E2(const FrameShape& shape) {
  static constexpr layout::Wiring kWiring{"R7E2",
                                          6,
                                          layout::EightChannelAddress,
                                          layout::BoardZero,
                                          8,
                                          5,
                                          layout::TwelfthReceives,
                                          layout::TwelfthReceivesGroups,
                                          nullptr,
                                          96,
                                          1};
  SeriesDescription d = layout::Build(kWiring, shape);
  // Groups in the order the staircases make them: the straight one, then
  // each rising and falling pair.
  int inAxis[2] = {0, 0};
  for (SimGroup& g : d.groups) {
    const int k = inAxis[g.axis & 1]++;
    const int bit = std::min(3, (k + 1) / 2);
    g.level = static_cast<std::uint8_t>((1 << bit) << (4 * (g.axis & 1)));
  }
  d.answer = ScanAnswer::ModeAndMask;
  return d;
}

namespace layout {

// As R7E1's.
FrameShape LargestR7E2() { return LargestR7E1(); }

}  // namespace layout

}  // namespace sim
